/*
 * Checks the hot zone, VR controller and look-at trigger wrappers in both directions. Edits to
 * properties have to arrive in the engine node, for envelopes after UpdateEnvelopes has run.
 * Values set on the engine node or computed by it appear in the properties after the wrapper's
 * Update. The tests play the engine's part by writing its outputs directly, so no headset or
 * controller is needed.
 */
#include "FwdFX/Interactive/FwdHotZoneNode.h"
#include "FwdFX/Interactive/FwdVRNodes.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The interactive wrappers: their rows create them, their settings reach
// the engine nodes and the engine's outputs come back as read-only values.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::CreateRow;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Options;

constexpr const char* kRenderingGroup = "Rendering";

TEST(InteractiveWrappersTest, RowsCreateTheWrappersWithTheirNamesAndColour)
{
    Core::Ref<FXBase::Node> controller = CreateRow(123);
    Core::Ref<FXBase::Node> trigger = CreateRow(124);
    Core::Ref<FXBase::Node> zone = CreateRow(125);
    // The casts tie each row number to its wrapper class. They are fatal checks, because a null
    // here would make the name checks below dereference it.
    ASSERT_NE(dynamic_cast<FwdVRTouchControllerNode*>(controller.Get()), nullptr);
    ASSERT_NE(dynamic_cast<FwdVRLookatTriggerNode*>(trigger.Get()), nullptr);
    ASSERT_NE(dynamic_cast<FwdHotZoneNode*>(zone.Get()), nullptr);
    EXPECT_EQ(controller->GetName(), "VR Controller");
    EXPECT_EQ(trigger->GetName(), "VR Look-At Trigger");
    EXPECT_EQ(zone->GetName(), "Hot Zone");
    EXPECT_EQ(zone->GetColour(), 16755370u);
    EXPECT_EQ(trigger->GetColour(), 16755370u);
}

TEST(InteractiveWrappersTest, TheHotZoneShowsItsOutputsAndIsValidOnlyWithTestPoints)
{
    FwdHotZoneNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // A hot zone with no points to test has nothing to do, so it reports itself as invalid until
    // one is added.
    EXPECT_FALSE(wrapper.IsValid());
    EXPECT_EQ(Options(wrapper, kAttributes, "Shape"), "0:Box 3D|1:Box 2D|2:Sphere|3:Circle");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Shape").m_widget, 3);
    // The edit passes the option's value, so 2 selects the sphere.
    Edit(wrapper, kAttributes, "Shape", 2.0f);
    EXPECT_EQ(wrapper.GetNode().m_shape, 2);

    // Lives on the stack, and being declared after the wrapper it is destroyed before it.
    Scenegraph::Node point;
    wrapper.GetNode().m_testPoints.AddNode(&point);
    EXPECT_TRUE(wrapper.IsValid());
    // RunTest computes the hits inside the engine node; the properties show them only after the
    // Update that follows. With a single zone and a single point inside it, both outputs read 1.
    wrapper.GetNode().RunTest();
    wrapper.Update(FXBase::UpdateContext{});
    EXPECT_EQ(wrapper.FindProperty(kAttributes, "Current Hit Zone")->GetValueString(), "1.000000");
    EXPECT_EQ(wrapper.FindProperty(kAttributes, "Any Zone Hit")->GetValueString(), "1.000000");
    // Takes the local point out of the list while it still exists, so the wrapper's destructor
    // doesn't meet a pointer to a dead node.
    wrapper.GetNode().m_testPoints.ClearNodes();
}

TEST(InteractiveWrappersTest, TheControllerWritesItsTransformBackAsComputedValues)
{
    FwdVRTouchControllerNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // The entries follow the text order of their ids, which puts 10 between 1 and 2. An id is
    // therefore not its position in the list.
    EXPECT_EQ(Options(wrapper, kAttributes, "Controller Id"),
              "0:Left Touch Controller|1:Right Touch Controller|10:Oculus Remote|2:Vive Tracker 1|3:Vive Tracker "
              "2|4:Vive Tracker 3|5:Vive Tracker 4|6:Vive Tracker 5|7:Vive Tracker 6|8:Vive Tracker 7|9:Vive "
              "Tracker 8");
    // Shows that the id is passed on and not the position: the entry at position 10 has the id 9.
    Edit(wrapper, kAttributes, "Controller Id", 10.0f);
    EXPECT_EQ(wrapper.GetNode().m_controllerId, 10);
    // Stands in for tracking by setting the engine node's envelopes directly. One position and one
    // negative rotation check that both kinds are copied with their sign.
    wrapper.GetNode().GetTransformEnvelope(Scenegraph::Node::PositionY)->m_currentValue = 1.25f;
    wrapper.GetNode().GetTransformEnvelope(Scenegraph::Node::RotationBank)->m_currentValue = -0.5f;
    wrapper.Update(FXBase::UpdateContext{});
    EXPECT_EQ(wrapper.FindProperty("Transform", "Position Y")->GetValueString(), "1.250000");
    EXPECT_EQ(wrapper.FindProperty("Transform", "Rotation Bank")->GetValueString(), "-0.500000");
    // The transform is written by the engine node and so counts as computed, while the controller
    // id stays an ordinary setting.
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryComputedValue, "Transform", "Position X").m_kind13Flag);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryComputedValue, kAttributes, "Controller Id").m_kind13Flag);
}

TEST(InteractiveWrappersTest, TheTriggerBindsItsEnvelopesAndResetsOnEvents)
{
    FwdVRLookatTriggerNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::VRLookatTriggerNode& engine = wrapper.GetNode();
    Scenegraph::TransformState state;
    // Envelopes take over their property's value when they are updated, so m_currentValue is worth
    // reading only after this call. The same holds for the edits below, which need a second call.
    engine.UpdateEnvelopes(state, 0.0f, 0);
    // A new document node starts faster than the engine's own default.
    EXPECT_FLOAT_EQ(engine.m_lookatSpeedMultiplier.m_currentValue, 0.2f);
    EXPECT_FLOAT_EQ(engine.m_hitPointSize.m_currentValue, 0.1f);
    Edit(wrapper, kAttributes, "Required Hit Duration", 3.0f);
    Edit(wrapper, kRenderingGroup, "Show Hit Points", 1.0f);
    // The last argument picks the channel; channel 1 of the colour arrives as its y component.
    Edit(wrapper, kRenderingGroup, "Hit Point Colour", 0.25f, 1);
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(engine.m_requiredHitDuration.m_currentValue, 3.0f);
    EXPECT_EQ(engine.m_showHitPoints, 1);
    EXPECT_FLOAT_EQ(engine.m_hitPointColour.y, 0.25f);
    EXPECT_EQ(engine.m_checkControllers, 1);

    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kRenderingGroup, "Show Hit Points").m_widget, 7);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kRenderingGroup, "Hit Point Colour").m_widget, 1);
    // The flag follows "Show Hit Points": set for the hit point settings while it is on, cleared
    // once it is switched off.
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kRenderingGroup, "Hit Point Size").m_kind12Flag);
    Edit(wrapper, kRenderingGroup, "Show Hit Points", 0.0f);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryFlag12, kRenderingGroup, "Hit Point Alpha").m_kind12Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kRenderingGroup, "Hit Point Image").m_resourceClassIds,
              std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"});
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryComputedValue, kAttributes, "Current Value").m_kind13Flag);

    // Two different values, written straight to the outputs. Update brings the first to its
    // property, and the reset event must then clear both, not just the one shown here.
    engine.m_currentValue.m_value = 0.75f;
    engine.m_currentValueWithButton.m_value = 0.5f;
    wrapper.Update(FXBase::UpdateContext{});
    EXPECT_EQ(wrapper.FindProperty(kAttributes, "Current Value")->GetValueString(), "0.750000");
    FXBase::ResetStateEvent reset;
    wrapper.HandleEvent(&reset);
    EXPECT_EQ(engine.m_currentValue.m_value, 0.0f);
    EXPECT_EQ(engine.m_currentValueWithButton.m_value, 0.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
