/*
 * Creates the Lines wrapper from its row, edits its properties and reads them back from the engine
 * node. It also checks where UpdateEngineNode writes: to the node passed in if that is a line
 * node, otherwise to the wrapper's own.
 */
#include "FwdFX/Geometry/FwdLineGeometryNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/TransformState.h"

// The Lines wrapper: its row, and its segment count, visibility and line
// settings reaching the engine node it is given or its own.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Edit;

TEST(LineGeometryWrapperTest, RowCreatesTheWrapper)
{
    // The call's result is not typed as a node, hence the cast; asked for the node field, row 16
    // yields a new object. AdoptRef makes the Ref take over the existing reference rather than add
    // one.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 16)), Core::AdoptRef);
    auto* lines = dynamic_cast<FwdLineGeometryNode*>(node.Get());
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->GetName(), "Lines");
    EXPECT_STREQ(lines->GetNodeTypeName(), "Lines");
    EXPECT_EQ(lines->GetEngineNode()->GetNodeTypeId(), 3u * 1987u);
}

TEST(LineGeometryWrapperTest, SubdivisionsVisibilityAndLineSettingsReachTheEngineNode)
{
    FwdLineGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::LineGeometryNode& node = wrapper.GetNode();
    Edit(wrapper, "Attributes", "Subdivisions", 4);
    Edit(wrapper, "Rendering", "Visible", 0.0f);
    Edit(wrapper, FwdLineGeometryNode::kLinesGroup, "Thick Lines", 1);
    // Channel 1 is the second colour component, so the value is expected at index 1 of
    // m_lineColour.
    Edit(wrapper, FwdLineGeometryNode::kLinesGroup, "Colour", 0.25f, 1);
    EXPECT_EQ(node.m_requestedSegments, 4);
    EXPECT_EQ(node.m_lineParameters.m_thickLines, 1);
    EXPECT_FLOAT_EQ(node.m_lineParameters.m_lineColour[1], 0.25f);
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    // Visibility is an envelope and is evaluated before it is read, unlike the segment count and
    // line settings checked above.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_visible.m_currentValue, 0.0f);
}

TEST(LineGeometryWrapperTest, AnEngineNodeOfAnotherKindLeavesTheOwnOneWritten)
{
    FwdLineGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, "Attributes", "Subdivisions", 3);
    Fwd::LineGeometryNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_requestedSegments, 3);
    // A base graph node has no line settings to receive, so the wrapper must fall back to its own
    // node.
    Scenegraph::Node plain;
    // The own node already held 3 from the edit. Clearing it first means that the 3 found below
    // can only have been written by this update.
    wrapper.GetNode().m_requestedSegments = 0;
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(wrapper.GetNode().m_requestedSegments, 3);
}

} // namespace
} // namespace Halvenmark::FwdFX
