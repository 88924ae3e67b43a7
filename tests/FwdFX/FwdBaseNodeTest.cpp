/*
 * Checks how a scene wrapper's properties reach its engine node. The fixture supplies an
 * uninitialised FwdNode; tests change its properties by group and name, then compare the engine's
 * inherit mask, envelopes, name and times. Edits made before Initialise stay in the wrapper until
 * that call pushes them, and later edits pass straight through. PlainEngineWrapper covers an
 * engine node without a transform, and the counting engine nodes show which events arrive at which
 * engine object. The last tests read answers to property queries and the results a node gives
 * outside a layer.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/Geometry/FwdNode.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::Number;

constexpr const char* kTransform = FwdBaseNode::kTransformGroup;
constexpr const char* kInherit = FwdBaseNode::kInheritGroup;

// A scene wrapper whose engine node is a plain scene-graph node without a
// transform, and which declares three-channel properties of its own.
class PlainEngineWrapper : public Testing::TestWrapper<FwdBaseNode, Testing::CountingEngineNode<Scenegraph::BaseNode>>
{
public:
    PlainEngineWrapper()
    {
        // The three calls share one array in steps of three: position takes elements 0 to 2,
        // rotation 3 to 5 and scale 6 to 8. Offsets and channel counts have to agree, or two
        // properties would share an element.
        AddFloatProperty("Attributes", "Position", "0,0,0", m_vector);
        AddFloatProperty("Attributes", "Rotation", "0,0,0", m_vector + 3);
        AddFloatProperty("Attributes", "Scale", "1,1,1", m_vector + 6);
    }

    // Member initialisers run before the constructor body, so the array is already zeroed when its
    // addresses are passed to AddFloatProperty.
    float m_vector[9] = {};
};

class FwdBaseNodeTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no edit carries over from one test to the
    // next. Initialise is left to the tests because several of them check the state before it.
    Core::Ref<FwdNode> m_node = Core::MakeRefAdopted(new FwdNode());
    Scenegraph::Node& Engine() { return m_node->GetNode(); }
};

TEST_F(FwdBaseNodeTest, NewNodeDeclaresTransformAndCollapsedInheritance)
{
    std::string name;
    EXPECT_EQ(m_node->GetName(name), "Node");
    EXPECT_STREQ(m_node->GetNodeTypeName(), "Node");
    EXPECT_EQ(m_node->GetTransformMode(), 1);
    ASSERT_GE(m_node->GetNumGroups(), 2);
    EXPECT_EQ(m_node->GetGroup(0)->GetName(), kTransform);
    EXPECT_EQ(m_node->GetGroup(1)->GetName(), kInherit);
    EXPECT_TRUE(m_node->GetGroup(0)->GetExpanded());
    EXPECT_FALSE(m_node->GetGroup(1)->GetExpanded());
    EXPECT_EQ(Number(*m_node, kTransform, "Scale Y")->GetChannelValue(0), 1.0f);
    EXPECT_EQ(Number(*m_node, kInherit, "Inherit Time")->GetChannelValue(0), 1.0f);

    // Both fields are zeroed so that the values checked after Initialise must have been written by
    // it and are not the engine node's own defaults. 511 is bits 0 to 8, the nine channel
    // switches; bit 9, World Position Only, stays clear because that flag starts at 0.
    Engine().m_inheritMask = 0;
    Engine().m_inheritTime = 0;
    ASSERT_TRUE(m_node->Initialise());
    EXPECT_EQ(Engine().m_inheritMask, 511u);
    EXPECT_EQ(Engine().m_inheritTime, 1);
    EXPECT_EQ(Engine().m_name, "Node");
    EXPECT_EQ(m_node->GetTransformValue(FwdBaseNode::kScaleY), 1.0f);
    EXPECT_EQ(m_node->GetInheritFlag(FwdBaseNode::kInheritTime), 1);
    EXPECT_EQ(m_node->GetInheritFlag(FwdBaseNode::kInheritWorldPositionOnly), 0);
}

TEST_F(FwdBaseNodeTest, InheritFlagsWriteOnlyTheirOwnMaskBit)
{
    struct Case
    {
        const char* name;
        float value;
        // Expected mask before the loop's two adjustments: bit 12 is added, and bit 4 is removed
        // unless the row itself edits Rotation Pitch.
        uint32_t mask;
    };
    const Case cases[] = {
        {"Scale Y", 0.0f, 511u & ~(1u << 7)},
        {"Position X", 0.0f, 510u},
        {"Rotation Bank", 0.0f, 511u & ~(1u << 5)},
        {"World Position Only", 1.0f, 1023u},
        {"World Position Only", 2.0f, 1023u},
        // A flag of 2 counts as on: only its own bit, nothing beside it.
        {"Rotation Pitch", 2.0f, 511u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<FwdNode> node = Core::MakeRefAdopted(new FwdNode());
        ASSERT_TRUE(node->Initialise());
        // Bits beyond the ten the wrapper owns are left alone.
        node->GetNode().m_inheritMask |= 1u << 12;
        // Pitch goes off first so that the second edit starts from a mask other than the default;
        // an edit that rebuilt the mask from defaults would bring bit 4 back. In the last row the
        // same flag goes from 0 to 2 and has to set bit 4 again.
        Edit(*node, kInherit, "Rotation Pitch", 0.0f);
        Edit(*node, kInherit, c.name, c.value);
        // Traced for Scale Y: 511 without bit 7 is 383, bit 12 makes it 4479, and taking out
        // pitch's bit 4 leaves 4463.
        uint32_t expected = c.mask | (1u << 12);
        if (std::string(c.name) != "Rotation Pitch")
            expected &= ~(1u << 4);
        EXPECT_EQ(node->GetNode().m_inheritMask, expected);
    }

    ASSERT_TRUE(m_node->Initialise());
    // The time flag has an engine field of its own, so switching it off must leave the mask at
    // 511.
    Edit(*m_node, kInherit, "Inherit Time", 0.0f);
    EXPECT_EQ(Engine().m_inheritTime, 0);
    EXPECT_EQ(Engine().m_inheritMask, 511u);
}

TEST_F(FwdBaseNodeTest, WorldPositionOnlyDisablesTheNineChannelSwitches)
{
    const char* channels[] = {"Position X", "Position Y", "Position Z", "Rotation Heading", "Rotation Pitch",
                              "Rotation Bank", "Scale X", "Scale Y", "Scale Z"};
    for (const char* name : channels)
        EXPECT_TRUE(Ask(*m_node, FXBase::kQueryFlag12, kInherit, name).m_kind12Flag) << name;
    // One edit changes the answers for nine other properties, so the query depends on the node's
    // current World Position Only value as well as on the property asked about. The node is not
    // initialised here: the answer comes from the wrapper side.
    Edit(*m_node, kInherit, "World Position Only", 1.0f);
    for (const char* name : channels)
        EXPECT_FALSE(Ask(*m_node, FXBase::kQueryFlag12, kInherit, name).m_kind12Flag) << name;
    EXPECT_TRUE(Ask(*m_node, FXBase::kQueryFlag12, kInherit, "World Position Only").m_kind12Flag);
    EXPECT_TRUE(Ask(*m_node, FXBase::kQueryFlag12, kInherit, "Inherit Time").m_kind12Flag);
    // The transform channels of the same names are not switches.
    EXPECT_TRUE(Ask(*m_node, FXBase::kQueryFlag12, kTransform, "Scale X").m_kind12Flag);
}

TEST_F(FwdBaseNodeTest, EditsReachTheEngineOnlyOnceInitialised)
{
    // The envelopes are fetched before Initialise and read after it, so binding has to write into
    // the engine's existing envelopes. Replacing them would leave these pointers without the new
    // values.
    Scenegraph::Envelope* positionX = Engine().GetTransformEnvelope(Scenegraph::Node::PositionX);
    Scenegraph::Envelope* pitch = Engine().GetTransformEnvelope(Scenegraph::Node::RotationPitch);
    Edit(*m_node, kTransform, "Position X", 5.0f);
    Edit(*m_node, kInherit, "Scale Z", 0.0f);
    EXPECT_EQ(m_node->GetTransformValue(FwdBaseNode::kPositionX), 5.0f);
    EXPECT_EQ(positionX->GetValue(), 0.0f);
    // The engine node starts at 511 by itself, so this shows that the Scale Z edit is still held
    // back.
    EXPECT_EQ(Engine().m_inheritMask, 511u);

    ASSERT_TRUE(m_node->Initialise());
    EXPECT_TRUE(m_node->IsInitialised());
    EXPECT_EQ(positionX->GetValue(), 5.0f);
    // Initialise pushes the earlier edit: without Scale Z's bit 8 the mask is 255.
    EXPECT_EQ(Engine().m_inheritMask, 511u & ~(1u << 8));

    Edit(*m_node, kTransform, "Position X", 7.0f);
    EXPECT_EQ(positionX->GetValue(), 7.0f);
    // Pitch is stored between position and heading but binds by name.
    Edit(*m_node, kTransform, "Rotation Pitch", 0.25f);
    EXPECT_EQ(m_node->GetTransformValue(FwdBaseNode::kRotationPitch), 0.25f);
    EXPECT_EQ(pitch->GetValue(), 0.25f);

    // Keys reach the engine through the shared set, without another edit.
    FXBase::PropertyNumber* property = Number(*m_node, kTransform, "Position X");
    // SetValuesAt works on the property directly, so the node is told with a single
    // OnPropertyChanged call once both keys are in place.
    const float keyValues[] = {1.0f};
    property->SetValuesAt(0, keyValues, true, 3, true);
    const float laterValues[] = {3.0f};
    property->SetValuesAt(100, laterValues, true, 3, true);
    m_node->OnPropertyChanged(property);
    EXPECT_EQ(positionX->GetKeyframes(), property->GetKeyframes());
    // Half a second is frame 50 of the hundredths the keys count.
    positionX->Update(0.5f);
    // Frame 50 lies halfway between the key of 1 at 0 and the key of 3 at 100, which gives 2.
    EXPECT_NEAR(positionX->GetCurrentValue(), 2.0f, 1e-4f);

    // A name change reaches the engine with the next engine update.
    m_node->SetName("Renamed");
    m_node->UpdateEngineNode(nullptr);
    EXPECT_EQ(Engine().m_name, "Renamed");
}

TEST_F(FwdBaseNodeTest, EngineNodeWithoutTransformGetsInheritanceOnly)
{
    Core::Ref<PlainEngineWrapper> node = Core::MakeRefAdopted(new PlainEngineWrapper());
    // Starting values that Initialise must replace: 0 becomes 511 without Scale X's bit 6, which
    // is 447, and 7 becomes 1. Initialise still succeeds although there is no transform to bind.
    node->m_engine.m_inheritMask = 0;
    node->m_engine.m_inheritTime = 7;
    Edit(*node, kInherit, "Scale X", 0.0f);
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(node->m_engine.m_inheritMask, 511u & ~(1u << 6));
    EXPECT_EQ(node->m_engine.m_inheritTime, 1);
    // Nothing was bound: the property's keys drive no engine envelope.
    FXBase::PropertyNumber* positionX = Number(*node, kTransform, "Position X");
    Edit(*node, kTransform, "Position X", 4.0f);
    EXPECT_EQ(node->m_engine.m_inheritMask, 511u & ~(1u << 6));
    EXPECT_EQ(positionX->GetChannelValue(0), 4.0f);

    // The transformable node's own engine update also leaves a foreign
    // engine node without name and bindings.
    Testing::CountingEngineNode<Scenegraph::BaseNode> foreign;
    foreign.m_inheritMask = 0;
    // m_node has not been initialised, so its own engine name is still empty. That it stays empty
    // shows the update went to the node passed in and not to the wrapper's own.
    m_node->UpdateEngineNode(&foreign);
    EXPECT_EQ(foreign.m_inheritMask, 511u);
    EXPECT_EQ(Engine().m_name, "");
}

TEST_F(FwdBaseNodeTest, EventsReachTheEngineHooks)
{
    Core::Ref<PlainEngineWrapper> node = Core::MakeRefAdopted(new PlainEngineWrapper());
    FXBase::TimeEvent time;
    FXBase::ResetStateEvent reset;
    FXBase::OutOfRangeEvent outOfRange;
    FXBase::StopEvent stop;
    node->HandleEvent(&time);
    EXPECT_EQ(node->m_engine.m_timeEvents, 1);
    EXPECT_EQ(node->m_engine.m_resets, 0);
    node->HandleEvent(&reset);
    // Reset and out-of-range events share the reset hook, hence the count of 2 below. The stop
    // event and the null event move neither counter.
    node->HandleEvent(&outOfRange);
    node->HandleEvent(&stop);
    node->HandleEvent(nullptr);
    EXPECT_EQ(node->m_engine.m_timeEvents, 1);
    EXPECT_EQ(node->m_engine.m_resets, 2);
}

// An engine node that counts its hooks; the copy an instance makes of it
// counts for itself.
template <typename Base>
class CloningCounter : public Testing::CountingEngineNode<Base>
{
public:
    // Returns the same type, so that the cast to Engine in ExpectInstanceEventsReachTheCopy
    // succeeds. The clone is a new object and takes over none of the source's counts.
    Core::BaseNode* CreateClone() override { return new CloningCounter(); }
};

// Sends events to an instance, then to its source, and checks that each counts only on its own
// engine node. It returns void because ASSERT_NE leaves the function with a plain return; a
// failure there ends this helper but not the calling test.
template <typename WrapperBase, typename Engine>
void ExpectInstanceEventsReachTheCopy()
{
    auto source = Core::MakeRefAdopted(new Testing::TestWrapper<WrapperBase, Engine>());
    Core::Ref<FXBase::Instance> instance(source->CreateInstance(), Core::AdoptRef);
    auto* copy = dynamic_cast<Engine*>(instance->GetEngineNode());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &source->m_engine);
    FXBase::ResetStateEvent reset;
    FXBase::TimeEvent time;
    instance->HandleEvent(&reset);
    instance->HandleEvent(&time);
    EXPECT_EQ(copy->m_resets, 1);
    EXPECT_EQ(copy->m_timeEvents, 1);
    EXPECT_EQ(source->m_engine.m_resets, 0);
    EXPECT_EQ(source->m_engine.m_timeEvents, 0);
    // The source's own events still reach its own engine node.
    source->HandleEvent(&reset);
    EXPECT_EQ(source->m_engine.m_resets, 1);
    EXPECT_EQ(copy->m_resets, 1);
}

TEST_F(FwdBaseNodeTest, AnInstancesEventsReachItsOwnEngineCopy)
{
    {
        // Each call has its own block so that its trace label is gone before the next one starts.
        SCOPED_TRACE("scene node");
        ExpectInstanceEventsReachTheCopy<FwdBaseNode, CloningCounter<Scenegraph::Node>>();
    }
    {
        SCOPED_TRACE("modifier");
        ExpectInstanceEventsReachTheCopy<FwdBaseModifier, CloningCounter<Scenegraph::Node>>();
    }
}

TEST_F(FwdBaseNodeTest, UpdateWritesTimeRangeAndActiveFlag)
{
    // The raw pointer is kept because the range is moved again below, after the segment has been
    // handed to the node. The node is not told of that change; its next Update picks it up.
    auto* segment = new FXBase::TimeSegment();
    segment->SetRange(100, 400);
    m_node->GetTime().AddSegment(segment);
    ASSERT_TRUE(m_node->Initialise());
    EXPECT_EQ(Engine().m_startTime, 100);
    EXPECT_EQ(Engine().m_endTime, 400);
    m_node->SetVisible(false);
    m_node->Update(FXBase::UpdateContext());
    EXPECT_FALSE(Engine().HasActiveFlag());
    m_node->SetVisible(true);
    segment->SetRange(200, 300);
    m_node->Update(FXBase::UpdateContext());
    EXPECT_TRUE(Engine().HasActiveFlag());
    EXPECT_EQ(Engine().m_startTime, 200);
    EXPECT_EQ(Engine().m_endTime, 300);
}

TEST_F(FwdBaseNodeTest, AnswersStepAngleSwitchAndChannelLabelQueries)
{
    // Every property, integer switches included, steps by 0.01.
    for (const char* group : {kTransform, kInherit})
        for (int32_t i = 0; i < m_node->FindGroup(group)->GetNumProperties(); ++i)
        {
            // Filled in by hand instead of through Ask because the return value of QueryProperty
            // is checked as well.
            FXBase::PropertyQuery query;
            query.m_kind = FXBase::kQueryStep;
            query.m_property = m_node->FindGroup(group)->GetProperty(i);
            EXPECT_TRUE(m_node->QueryProperty(query));
            EXPECT_EQ(query.m_step, 0.01f);
        }
    EXPECT_EQ(Ask(*m_node, FXBase::kQueryStep, "Attributes", "Transform Modifier Apply Mode").m_step, 0.01f);

    for (const char* name : {"Rotation Heading", "Rotation Pitch", "Rotation Bank"})
        EXPECT_TRUE(Ask(*m_node, FXBase::kQueryIsAngle, kTransform, name).m_isAngle) << name;
    EXPECT_FALSE(Ask(*m_node, FXBase::kQueryIsAngle, kTransform, "Position X").m_isAngle);
    EXPECT_EQ(Ask(*m_node, FXBase::kQueryWidget, kInherit, "Scale X").m_widget, 7);
    EXPECT_EQ(Ask(*m_node, FXBase::kQueryWidget, kInherit, "Inherit Time").m_widget, 7);
    // Scale X exists in both groups, so the answer has to go by group as well as by name.
    EXPECT_NE(Ask(*m_node, FXBase::kQueryWidget, kTransform, "Scale X").m_widget, 7);

    Core::Ref<PlainEngineWrapper> node = Core::MakeRefAdopted(new PlainEngineWrapper());
    using Labels = std::vector<std::string>;
    EXPECT_EQ(Ask(*node, FXBase::kQueryChannelLabels, "Attributes", "Position").m_channelLabels,
              (Labels{"X", "Y", "Z"}));
    EXPECT_EQ(Ask(*node, FXBase::kQueryChannelLabels, "Attributes", "Rotation").m_channelLabels,
              (Labels{"Pitch", "Heading", "Bank"}));
    EXPECT_EQ(Ask(*node, FXBase::kQueryChannelLabels, "Attributes", "Scale").m_channelLabels,
              (Labels{"X", "Y", "Z"}));
    // A property with a single channel is labelled with its own name.
    EXPECT_EQ(Ask(*node, FXBase::kQueryChannelLabels, kTransform, "Scale X").m_channelLabels, (Labels{"Scale X"}));
}

TEST_F(FwdBaseNodeTest, LayerRootHelpersAnswerEmptyWithoutALayer)
{
    // The node is in no layer, so the scale falls back to 2 and there is no camera. The camera
    // query accepts null and leaves the pointers empty.
    EXPECT_EQ(m_node->GetViewportScale(), 2.0f);
    EXPECT_EQ(m_node->GetCurrentCamera(), nullptr);
    FXBase::ViewportCameraProperties places;
    m_node->GetViewportCameraProperties(nullptr, places);
    EXPECT_EQ(places.posX, nullptr);
    EXPECT_EQ(places.extra, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
