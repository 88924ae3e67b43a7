/*
 * Runs the modifier wrapper over three kinds of engine node, a post effect, a video node and a
 * scene-graph node, and checks what each receives from edits, updates and events. TestModifier is
 * a template on the engine type, so the same wrapper code meets all three and differences come
 * from the engine's kind. Most tests clear an engine flag, perform one step and look at the flag
 * again, because a flag once set would hide whether the step had any effect.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// A modifier wrapper with one setting of its own.
template <typename Engine>
class TestModifier : public Testing::TestWrapper<FwdBaseModifier, Engine>
{
public:
    // The base class depends on a template parameter, so the inherited function is found only when
    // called through this.
    TestModifier() { this->AddFloatProperty("Attributes", "Amount", "0.5", &m_amount); }

    float m_amount = 0.0f;
};

using PostModifier = TestModifier<Testing::CountingEngineNode<Fwd::BasePostProcessNode>>;
using VideoModifier = TestModifier<Fwd::VideoProcessingBaseNode>;
using SceneModifier = TestModifier<Scenegraph::Node>;

// Returns the segment after giving it to the node, so a test can move the range later through the
// same pointer.
FXBase::TimeSegment* AddSegment(FXBase::Node& node, int32_t start, int32_t end)
{
    auto* segment = new FXBase::TimeSegment();
    segment->SetRange(start, end);
    node.GetTime().AddSegment(segment);
    return segment;
}

TEST(FwdBaseModifierTest, NewModifierDeclaresNothingAndHasNoTransform)
{
    Core::Ref<PostModifier> node = Core::MakeRefAdopted(new PostModifier());
    std::string name;
    EXPECT_EQ(node->GetName(name), "Node");
    EXPECT_STREQ(node->GetNodeTypeName(), "Node");
    EXPECT_EQ(node->GetTransformMode(), 0);
    // The single group comes from the "Amount" setting that TestModifier adds, so the base
    // contributes no group, not even a transform.
    ASSERT_EQ(node->GetNumGroups(), 1);
    EXPECT_EQ(node->GetGroup(0)->GetName(), "Attributes");
    EXPECT_EQ(Ask(*node, FXBase::kQueryStep, "Attributes", "Amount").m_step, 0.01f);
}

TEST(FwdBaseModifierTest, MovedTimeSegmentMarksThePostEffectChangedAtTheNextUpdate)
{
    Core::Ref<PostModifier> node = Core::MakeRefAdopted(new PostModifier());
    FXBase::TimeSegment* segment = AddSegment(*node, 0, 500);
    ASSERT_TRUE(node->Initialise());
    // The range is written by the first update, which therefore counts as
    // a change.
    EXPECT_EQ(node->m_engine.m_endTime, 0);
    node->Update(FXBase::UpdateContext());
    EXPECT_EQ(node->m_engine.m_endTime, 500);
    EXPECT_TRUE(node->m_engine.m_changed);

    // The second update runs with an unchanged range and must leave the flag alone; otherwise the
    // effect would count as changed on each update.
    node->m_engine.m_changed = false;
    node->Update(FXBase::UpdateContext());
    EXPECT_FALSE(node->m_engine.m_changed);

    // Moving the segment does not notify the engine. The next update finds that 0 to 500 has
    // become 100 to 600, writes the new range and sets the flag.
    segment->SetRange(100, 600);
    EXPECT_FALSE(node->m_engine.m_changed);
    node->Update(FXBase::UpdateContext());
    EXPECT_TRUE(node->m_engine.m_changed);
    EXPECT_EQ(node->m_engine.m_startTime, 100);
}

TEST(FwdBaseModifierTest, EveryEditMarksThePostEffectChangedOnceInitialised)
{
    Core::Ref<PostModifier> node = Core::MakeRefAdopted(new PostModifier());
    // Before Initialise the edit arrives in the bound member and goes no further, so the engine
    // flag stays clear.
    Edit(*node, "Attributes", "Amount", 0.75f);
    EXPECT_EQ(node->m_amount, 0.75f);
    EXPECT_FALSE(node->m_engine.m_changed);

    ASSERT_TRUE(node->Initialise());
    EXPECT_TRUE(node->m_engine.m_changed);
    // Initialise has set the flag itself, so it is cleared to make the next result depend on the
    // edit alone.
    node->m_engine.m_changed = false;
    // The same value again still counts.
    Edit(*node, "Attributes", "Amount", 0.75f);
    EXPECT_TRUE(node->m_engine.m_changed);
}

TEST(FwdBaseModifierTest, HidingAVideoNodeForcesOneUpdate)
{
    Core::Ref<VideoModifier> node = Core::MakeRefAdopted(new VideoModifier());
    AddSegment(*node, 0, 500);
    ASSERT_TRUE(node->Initialise());
    // Lets the first update write the time range, then clears the flag, so that what follows is
    // due to the visibility change.
    node->Update(FXBase::UpdateContext());
    node->m_engine.m_forcedUpdate = false;

    node->SetVisible(false);
    node->Update(FXBase::UpdateContext());
    EXPECT_TRUE(node->m_engine.m_forcedUpdate);
    EXPECT_FALSE(node->m_engine.HasActiveFlag());
    node->m_engine.m_forcedUpdate = false;
    // The node is still hidden but its state has not changed since the last update, so no second
    // forced update may follow.
    node->Update(FXBase::UpdateContext());
    EXPECT_FALSE(node->m_engine.m_forcedUpdate);
    // Edits of a video node's settings do not force it: its own wrapper
    // family decides.
    Edit(*node, "Attributes", "Amount", 0.1f);
    EXPECT_FALSE(node->m_engine.m_forcedUpdate);
}

TEST(FwdBaseModifierTest, OnlyASceneGraphEngineNodeReceivesTheName)
{
    Core::Ref<SceneModifier> scene = Core::MakeRefAdopted(new SceneModifier());
    scene->SetName("Overlay");
    ASSERT_TRUE(scene->Initialise());
    EXPECT_EQ(scene->m_engine.m_name, "Overlay");
    // SetName alone is not what the test relies on: the edit after it triggers the engine update,
    // and that carries the new name over.
    scene->SetName("Renamed");
    Edit(*scene, "Attributes", "Amount", 0.2f);
    EXPECT_EQ(scene->m_engine.m_name, "Renamed");

    // A post effect is no scene-graph node: it has no name to receive and
    // its engine update only marks it changed.
    Core::Ref<PostModifier> post = Core::MakeRefAdopted(new PostModifier());
    // The null result is how the engine node is told apart from a scene-graph one, so Initialise
    // has to cope with it and still mark the effect changed.
    EXPECT_EQ(Scenegraph::Node::AsTransformable(&post->m_engine), nullptr);
    post->SetName("Blur");
    ASSERT_TRUE(post->Initialise());
    EXPECT_TRUE(post->m_engine.m_changed);
}

TEST(FwdBaseModifierTest, EventsReachTheEngineHooks)
{
    Core::Ref<PostModifier> node = Core::MakeRefAdopted(new PostModifier());
    FXBase::TimeEvent time;
    FXBase::ResetStateEvent reset;
    FXBase::OutOfRangeEvent outOfRange;
    FXBase::StopEvent stop;
    // The element type is spelled out because the four addresses point to different event classes.
    for (FXBase::Event* event : std::initializer_list<FXBase::Event*>{&time, &reset, &outOfRange, &stop})
        node->HandleEvent(event);
    EXPECT_EQ(node->m_engine.m_timeEvents, 1);
    // The totals are taken after all four events, so they do not show which event caused which
    // reset.
    EXPECT_EQ(node->m_engine.m_resets, 2);
}

TEST(FwdBaseModifierTest, PostProcessStandInStartsWithItsDefaults)
{
    Fwd::BasePostProcessNode node;
    EXPECT_TRUE(node.IsAKindOf(Fwd::BasePostProcessNode::m_nodeTypeId));
    // A post effect is not a scene-graph node by type id either, which agrees with the null
    // conversion tested above.
    EXPECT_FALSE(node.IsAKindOf(Scenegraph::Node::m_nodeTypeId));
    EXPECT_EQ(node.m_blendModeColour, 1);
    EXPECT_EQ(node.m_blendModeAlpha, 0);
    // 15 is binary 1111, so the four lowest bits of the mask start set.
    EXPECT_EQ(node.m_channelMask, 15u);
    EXPECT_FALSE(node.m_changed);
    EXPECT_EQ(node.m_active.GetValue(), 1.0f);
    EXPECT_EQ(node.m_blendAmount.GetValue(), 1.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
