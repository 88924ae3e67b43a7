/*
 * Drives control node wrappers through loaded text, property edits and mouse events, then reads
 * the result from the engine node behind the wrapper. The region tests follow a point count or a
 * click into the Points group and on to the engine's own count; the two agree from 1 to 32 and
 * differ at zero. RegionEditingTest adds a current document, a selection and forced modifier keys,
 * which are process-wide and so must be put back after a test. The remaining tests check which
 * node a time stretch update writes, when an OSC value goes out and how a spin rate arrives.
 */
#include "FwdFX/Modifiers/FwdControlNodes.h"

#include <gtest/gtest.h>

#include <memory>

#include "Core/Net/OscHandler.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Platform/Window/KeyboardState.h"
#include "Scenegraph/Modifiers/MathModifierNode.h"
#include "Scenegraph/Graph/TransformState.h"

// The control node wrappers: time stretch, 2D region, OSC output and the
// wheel controller.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Edit;
using Testing::kAttributes;
using Testing::Load;

// Counts by looking up the names "Point 0" to "Point 39", since the wrapper's own count is not
// what is being tested. A missing group counts as 0, and a gap in the numbering does not stop the
// count.
int32_t CountPointProperties(FwdRegion2DNode& node)
{
    FXBase::PropertyGroup* group = node.FindGroup("Points");
    if (!group)
        return 0;
    int32_t count = 0;
    // The range runs past the limit of 32 on purpose: if a count of 40 were not clamped, Point 32
    // to Point 39 would be found and the result would be 40.
    for (int32_t slot = 0; slot < 40; ++slot)
    {
        if (group->FindPropertyByString("Point " + std::to_string(slot)))
            ++count;
    }
    return count;
}

TEST(ControlNodeWrappersTest, NumPointsMakesOneToThirtyTwoPointProperties)
{
    struct Case
    {
        const char* count;
        int32_t properties;
        int32_t enginePoints;
    };
    // Zero is the odd case: one point property remains although the engine gets no points. At the
    // other end, 40 is cut to 32 on both sides.
    for (const Case& c : {Case{"0", 1, 0}, Case{"1", 1, 1}, Case{"5", 5, 5}, Case{"40", 32, 32}})
    {
        Core::Ref<FwdRegion2DNode> node = Core::MakeRefAdopted(new FwdRegion2DNode());
        Load(*node, "Num Points", c.count);
        EXPECT_EQ(CountPointProperties(*node), c.properties) << c.count;
        EXPECT_EQ(node->GetNode().GetNumPoints(), c.enginePoints) << c.count;
    }
}

TEST(ControlNodeWrappersTest, LoweringTheCountDeletesTheLaterPoints)
{
    Core::Ref<FwdRegion2DNode> node = Core::MakeRefAdopted(new FwdRegion2DNode());
    Load(*node, "Num Points", "5");
    ASSERT_TRUE(node->Initialise());
    // Going from 5 to 3 must remove the highest slots, Point 3 and Point 4, and leave Point 0 to
    // Point 2 in place, so that the numbering stays without gaps.
    Edit(*node, kAttributes, "Num Points", 3.0f);
    EXPECT_EQ(CountPointProperties(*node), 3);
    EXPECT_EQ(node->FindProperty("Points", "Point 3"), nullptr);
    EXPECT_EQ(node->FindProperty("Points", "Point 4"), nullptr);
    EXPECT_NE(node->FindProperty("Points", "Point 2"), nullptr);
    EXPECT_EQ(node->GetNode().GetNumPoints(), 3);
}

// Gives a test an initialised region node that is selected in the current document, with the
// modifier keys under the test's control.
class RegionEditingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
        m_node = Core::MakeRefAdopted(new FwdRegion2DNode());
        ASSERT_TRUE(m_node->Initialise());
        m_document->AddToSelection(m_node.Get());
        // Forces the keys up so that a key really held on the machine running the tests cannot
        // change what a click does. TearDown passes nullopt to drop the override again.
        Platform::OverrideAltKeyHeld(false);
        Platform::OverrideShiftKeyHeld(false);
        Platform::OverrideCtrlKeyHeld(false);
    }
    void TearDown() override
    {
        Platform::OverrideAltKeyHeld(std::nullopt);
        Platform::OverrideShiftKeyHeld(std::nullopt);
        Platform::OverrideCtrlKeyHeld(std::nullopt);
        // The order undoes SetUp: the selection was given the node, so it is emptied before the
        // fixture lets go of the node, and the document stops being current before it is
        // destroyed.
        m_document->ClearSelection();
        m_node = nullptr;
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
    }
    // Sends a press and a release at the same place, so that no drag is left open for the next
    // click. The Shift and Ctrl overrides are not reset here; they stay as passed until another
    // call or TearDown changes them.
    void Click(float x, float y, bool shift, bool ctrl)
    {
        Platform::OverrideShiftKeyHeld(shift);
        Platform::OverrideCtrlKeyHeld(ctrl);
        FXBase::MouseEvent down;
        down.m_x = x;
        down.m_y = y;
        down.m_leftButton = true;
        m_node->HandleEvent(&down);
        FXBase::MouseEvent up;
        up.m_x = x;
        up.m_y = y;
        m_node->HandleEvent(&up);
    }

    std::unique_ptr<FXBase::Document> m_document;
    Core::Ref<FwdRegion2DNode> m_node;
};

TEST_F(RegionEditingTest, ShiftClicksAddPointsUpToThirtyTwo)
{
    Click(0.5f, 0.25f, true, false);
    ASSERT_EQ(m_node->GetNumPoints(), 1);
    EXPECT_EQ(m_node->GetPoint(0)[0], 0.5f);
    EXPECT_EQ(m_node->GetSelectedPoint(), 0);
    EXPECT_EQ(m_node->GetNode().GetNumPoints(), 1);
    // Adds 31 points to the first one, at x from -0.85 to 0.65 in steps of 0.05, which makes
    // exactly 32. The click after the loop would be the 33rd and must change nothing.
    for (int32_t i = 1; i < 32; ++i)
        Click(-0.9f + 0.05f * static_cast<float>(i), -0.5f, true, false);
    ASSERT_EQ(m_node->GetNumPoints(), 32);
    Click(0.9f, 0.9f, true, false);
    EXPECT_EQ(m_node->GetNumPoints(), 32);
    EXPECT_EQ(CountPointProperties(*m_node), 32);
}

TEST_F(RegionEditingTest, CtrlClickDeletesOnlyANearPoint)
{
    Click(0.0f, 0.0f, true, false);
    Click(0.5f, 0.5f, true, false);
    ASSERT_EQ(m_node->GetNumPoints(), 2);
    // These two clicks bracket the pick distance: 0.03 away from the point at the origin misses,
    // 0.01 away hits.
    Click(0.03f, 0.0f, false, true);
    EXPECT_EQ(m_node->GetNumPoints(), 2);
    Click(0.01f, 0.0f, false, true);
    ASSERT_EQ(m_node->GetNumPoints(), 1);
    // The point that was second has moved down to index 0, and the selection is cleared to -1 so
    // that it does not pass to a neighbour.
    EXPECT_EQ(m_node->GetPoint(0)[0], 0.5f);
    EXPECT_EQ(m_node->GetSelectedPoint(), -1);
}

TEST_F(RegionEditingTest, DraggingMovesTheSelectedPointWithinTheScreen)
{
    Click(0.0f, 0.0f, true, false);
    FXBase::MouseEvent down;
    down.m_leftButton = true;
    m_node->HandleEvent(&down);
    FXBase::MouseEvent drag;
    drag.m_leftButton = true;
    drag.m_x = 1.5f;
    drag.m_y = -0.25f;
    m_node->HandleEvent(&drag);
    EXPECT_EQ(drag.GetNumRegionProperties(), 1);
    // The drag went to x = 1.5, which is held at the edge value 1.0, while y = -0.25 is in range
    // and passes unchanged.
    EXPECT_EQ(m_node->GetPoint(0)[0], 1.0f);
    EXPECT_EQ(m_node->GetPoint(0)[1], -0.25f);
    EXPECT_EQ(m_node->FindProperty("Points", "Point 0")->GetValueString().substr(0, 8), "1.000000");
    // The player's own window edits nothing.
    FXBase::MouseEvent own;
    own.m_leftButton = true;
    own.m_fromPlayer = true;
    own.m_x = 0.0f;
    m_node->HandleEvent(&own);
    EXPECT_EQ(m_node->GetPoint(0)[0], 1.0f);
}

TEST(ControlNodeWrappersTest, TimeStretchDrivesItsChildrenWhateverNodeItIsGiven)
{
    Core::Ref<FwdTimeStretchNode> wrapper = Core::MakeRefAdopted(new FwdTimeStretchNode());
    Load(*wrapper, "Time Modification Mode", "1");
    Load(*wrapper, "Affects LWS Only", "1");
    Scenegraph::MathModifierNode other;
    // The node handed in must stay untouched: the settings land in the wrapper's own node. This
    // differs from wrappers that write to a node they are given.
    wrapper->UpdateEngineNode(&other);
    EXPECT_EQ(wrapper->GetNode().m_remapsChildTime, 1);
    EXPECT_EQ(wrapper->GetNode().m_timeMode, 1);
    EXPECT_TRUE(wrapper->GetNode().m_childrenKeepIncomingTime);
    EXPECT_EQ(other.m_remapsChildTime, 0);
    wrapper->Update(FXBase::UpdateContext());
    EXPECT_TRUE(wrapper->GetNode().m_editorStretch);
}

TEST(ControlNodeWrappersTest, OSCOutputRegistersALoadedAddressAndSendsOnlyAboveHalf)
{
    Core::OscHandler handler;
    Core::Ref<FwdOSCOutputNode> wrapper = Core::MakeRefAdopted(new FwdOSCOutputNode());
    Load(*wrapper, "OSC Address", "/out/level");
    EXPECT_TRUE(handler.IsRegistered("/out/level"));
    EXPECT_EQ(wrapper->GetNode().GetAddress(), "/out/level");
    ASSERT_TRUE(wrapper->Initialise());
    Edit(*wrapper, kAttributes, "Value", 3.0f);
    // Exactly 0.5 does not count as active, so the last sent value stays 0 even though Value is 3.
    // Raising it to 0.75 lets the same Value through. The envelopes are updated after each edit
    // because Send works from the engine node and not from the property.
    Edit(*wrapper, kAttributes, "Send Active", 0.5f);
    Scenegraph::OSCOutputNode& node = wrapper->GetNode();
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    node.Send();
    EXPECT_EQ(node.m_lastSentValue, 0.0f);
    Edit(*wrapper, kAttributes, "Send Active", 0.75f);
    node.UpdateEnvelopes(state, 0.0f, 0);
    node.Send();
    EXPECT_EQ(node.m_lastSentValue, 3.0f);
}

TEST(ControlNodeWrappersTest, WheelControllerBindsSpinRate)
{
    Core::Ref<FwdWheelControllerNode> wrapper = Core::MakeRefAdopted(new FwdWheelControllerNode());
    Load(*wrapper, "Spin Rate", "2.5");
    ASSERT_TRUE(wrapper->Initialise());
    // The loaded 2.5 can be read from the envelope after Initialise, without a call to
    // UpdateEnvelopes.
    EXPECT_FLOAT_EQ(wrapper->GetNode().m_spinRate.m_value, 2.5f);
    EXPECT_EQ(wrapper->GetNodeShape(), 6);
}

} // namespace
} // namespace Halvenmark::FwdFX
