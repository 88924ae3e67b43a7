/*
 * Checks the motion and tracking modifier wrappers by initialising each one and comparing its
 * engine node with the expected defaults and edits. Values held in envelopes are mostly read
 * through EvaluateAt, while switches and the predictor's bound values are read directly. Data also
 * flows back once, when the proximity wrapper's Update shows the engine's value as a property. The
 * last test creates wrappers from fixed rows of the node table and checks their common base.
 */
#include "FwdFX/Modifiers/FwdMotionModifiers.h"

#include <gtest/gtest.h>

#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The motion and tracking modifier wrappers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Updates the node's envelopes at time 0 and returns what the given envelope then holds. The
// envelope must belong to that node, or the result is just whatever it held before. The node's end
// time stays at 100000 afterwards.
float EvaluateAt(Core::Envelope& envelope, Scenegraph::BaseNode& node)
{
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    return envelope.m_currentValue;
}

TEST(MotionModifierWrappersTest, SmoothingDefaultEvaluatesToTheDocumentValue)
{
    Core::Ref<FwdSpeedTrackingModifierNode> speed = Core::MakeRefAdopted(new FwdSpeedTrackingModifierNode());
    Core::Ref<FwdDirectionWeightedModifierNode> weighted =
        Core::MakeRefAdopted(new FwdDirectionWeightedModifierNode());
    ASSERT_TRUE(speed->Initialise());
    ASSERT_TRUE(weighted->Initialise());
    EXPECT_FLOAT_EQ(EvaluateAt(speed->GetNode().m_smoothing, speed->GetNode()), 0.7f);
    EXPECT_FLOAT_EQ(EvaluateAt(weighted->GetNode().m_smoothing, weighted->GetNode()), 0.7f);
    EXPECT_FLOAT_EQ(EvaluateAt(weighted->GetNode().m_coneAngle, weighted->GetNode()), 90.0f);
    Edit(*speed, kAttributes, "Smoothing", 0.25f);
    EXPECT_FLOAT_EQ(EvaluateAt(speed->GetNode().m_smoothing, speed->GetNode()), 0.25f);
    EXPECT_EQ(speed->GetNodeShape(), 6);
}

TEST(MotionModifierWrappersTest, EarlyTimeJumpsResetTheSpeedTracker)
{
    struct Case
    {
        double time;
        bool resets;
    };
    // The two times lie on either side of the limit: a jump to 10 clears the tracker, a jump to
    // 500 leaves it alone. Each case makes a new wrapper, so the first reset can't affect the
    // second.
    for (const Case& c : {Case{10.0, true}, Case{500.0, false}})
    {
        Core::Ref<FwdSpeedTrackingModifierNode> wrapper = Core::MakeRefAdopted(new FwdSpeedTrackingModifierNode());
        ASSERT_TRUE(wrapper->Initialise());
        // Both values start away from zero, so a reset can be told from a tracker that was not
        // touched.
        wrapper->GetNode().m_speed = 2.0f;
        wrapper->GetNode().m_distance = 4.0f;
        FXBase::TimeEvent jump;
        jump.m_time = c.time;
        wrapper->HandleEvent(&jump);
        // Comparing with the expected flag checks both directions: zero is required at 10 and
        // forbidden at 500.
        EXPECT_EQ(wrapper->GetNode().m_speed == 0.0f, c.resets) << c.time;
        EXPECT_EQ(wrapper->GetNode().m_distance == 0.0f, c.resets) << c.time;
    }
}

TEST(MotionModifierWrappersTest, ProximityAxisSwitchesReachTheEngineAtOnce)
{
    Core::Ref<FwdProximityModifierNode> wrapper = Core::MakeRefAdopted(new FwdProximityModifierNode());
    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_EQ(wrapper->GetNode().m_axes[1], 1);
    Edit(*wrapper, kAttributes, "Use Y Axis", 0.0f);
    // The switch is a plain integer, so it is read without updating envelopes. Index 1 is the Y
    // axis, and index 0 must keep its 1.
    EXPECT_EQ(wrapper->GetNode().m_axes[1], 0);
    EXPECT_EQ(wrapper->GetNode().m_axes[0], 1);
    EXPECT_FLOAT_EQ(EvaluateAt(wrapper->GetNode().m_outerDistance, wrapper->GetNode()), 10.0f);
    // Here the value goes from engine to property: Update copies the 0.5, and the text has six
    // decimals.
    wrapper->GetNode().m_value = 0.5f;
    wrapper->Update(FXBase::UpdateContext());
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Current Value")->GetValueString(), "0.500000");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryStep, "Transform", "Position X").m_step, 0.01f);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Use Z Axis").m_widget, 7);
}

TEST(MotionModifierWrappersTest, PredictorBindsItsRenamedSettings)
{
    Core::Ref<FwdMotionPredictorNode> wrapper = Core::MakeRefAdopted(new FwdMotionPredictorNode());
    ASSERT_TRUE(wrapper->Initialise());
    Scenegraph::MotionPredictorNode& node = wrapper->GetNode();
    // These read m_value, which Initialise has already set, so no envelope update is needed first.
    EXPECT_FLOAT_EQ(node.m_predictAmount.m_value, 1.0f);
    EXPECT_FLOAT_EQ(node.m_smoothing.m_value, 0.5f);
    EXPECT_FLOAT_EQ(node.m_maxStepDistance.m_value, 0.2f);
    Core::Ref<FwdMotionDirectionFollowerNode> follower = Core::MakeRefAdopted(new FwdMotionDirectionFollowerNode());
    EXPECT_TRUE(follower->Initialise());
    // The follower initialises successfully although it has no property groups at all.
    EXPECT_EQ(follower->GetNumGroups(), 0);
    EXPECT_EQ(follower->GetName(), "Motion Direction Follower");
}

TEST(MotionModifierWrappersTest, RowsCreateTheWrappers)
{
    for (int32_t row : {32, 33, 178, 182, 184})
    {
        const NodeTypeRow* entry = GetNodeTypeRow(row);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->built) << entry->name;
        // The new object's first reference is adopted, not added to, so the Ref's release at the
        // end of each pass destroys the node.
        Core::Ref<FXBase::Node> node(CreateNodeType(row), Core::AdoptRef);
        EXPECT_NE(dynamic_cast<FwdBaseModifier*>(node.Get()), nullptr) << entry->name;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
