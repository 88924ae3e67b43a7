/*
 * Creates the Shatter 3D wrapper through its factory row, then edits it and checks the engine node
 * and the editor queries. Edits are followed by UpdateEngineNode(nullptr), which pushes the
 * settings to the wrapper's own node. The engine node remembers the shape type its pieces were
 * built for, and the tests use that field to tell a real change from a repeated push.
 */
#include "FwdFX/GeometryII/FwdShatterPrimitive3DNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The Shatter 3D wrapper: its row, its settings reaching the engine node
// through the setters (so only real changes rebuild), and its choices.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(ShatterPrimitive3DWrapperTest, RowCreatesTheWrapper)
{
    // The factory call answers through a general return type, so the result is cast back to a node
    // pointer, and its reference is adopted here. The dynamic_cast below then checks the actual
    // class.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 12)), Core::AdoptRef);
    auto* shatter = dynamic_cast<FwdShatterPrimitive3DNode*>(node.Get());
    ASSERT_NE(shatter, nullptr);
    EXPECT_EQ(shatter->GetName(), "Shatter 3D");
    EXPECT_STREQ(shatter->GetNodeTypeName(), "Shatter 3D");
    // No type prime of its own: the plain node's type code.
    EXPECT_EQ(shatter->GetNode().GetNodeTypeId(), Scenegraph::Node::m_nodeTypeId);
}

TEST(ShatterPrimitive3DWrapperTest, SettingsReachTheEngineNode)
{
    FwdShatterPrimitive3DNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ShatterPrimitive3DNode& node = wrapper.GetNode();
    // Pushes the defaults first, so the node is in step with the wrapper before it is marked as
    // built.
    wrapper.UpdateEngineNode(nullptr);
    EXPECT_EQ(node.m_numPieces, 100);
    EXPECT_EQ(node.m_numCuts, 30);
    EXPECT_FLOAT_EQ(node.m_thickness, 0.04f);
    // A built node keeps its pieces through an update without changes.
    node.m_builtShapeType = node.m_shapeType;
    wrapper.UpdateEngineNode(nullptr);
    // The default shape type is 0. Pushing the same values again must leave the mark at 0, or the
    // pieces would be rebuilt on each update.
    EXPECT_EQ(node.m_builtShapeType, 0);
    Edit(wrapper, "Attributes", "Shape Type", 1);
    Edit(wrapper, "Attributes", "Num Cuts", 12);
    Edit(wrapper, "Attributes", "Grouping Method", 1);
    Edit(wrapper, "Attributes", "Seed", 5);
    Edit(wrapper, "Rendering", "Thickness", 0.1f);
    wrapper.UpdateEngineNode(nullptr);
    EXPECT_EQ(node.m_shapeType, 1);
    EXPECT_EQ(node.m_numCuts, 12);
    EXPECT_EQ(node.m_groupingMethod, 1);
    EXPECT_EQ(node.m_seed, 5);
    EXPECT_FLOAT_EQ(node.m_thickness, 0.1f);
    // Real changes reset the mark to -1, which matches no offered shape and so asks for new
    // pieces.
    EXPECT_EQ(node.m_builtShapeType, -1);
}

TEST(ShatterPrimitive3DWrapperTest, ShapeAndGroupingAreDropDowns)
{
    FwdShatterPrimitive3DNode wrapper;
    for (const char* name : {"Shape Type", "Grouping Method"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", name).m_widget, FXBase::kWidgetChoice) << name;
    const FXBase::PropertyQuery shapes = Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Shape Type");
    // The size is asserted first because the entries are then read by index.
    ASSERT_EQ(shapes.m_options.size(), 3u);
    // The third choice carries the value 4 and not 2, so position and stored value must be kept
    // apart.
    EXPECT_EQ(shapes.m_options[2].value, 4);
    EXPECT_EQ(shapes.m_options[2].label, "Lightwave Object");
    const FXBase::PropertyQuery grouping = Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Grouping Method");
    ASSERT_EQ(grouping.m_options.size(), 2u);
    EXPECT_EQ(grouping.m_options[1].label, "Points");
}

} // namespace
} // namespace Halvenmark::FwdFX
