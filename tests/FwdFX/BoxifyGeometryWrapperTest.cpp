/*
 * Creates the box converter wrapper through the class factory, then pushes two edited settings
 * into its engine node and reads them back after an envelope update. The editor's answers for the
 * choice list, the block size range and the shader class are checked on the same wrapper.
 */
#include "FwdFX/GeometryII/FwdBoxifyGeometryNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Convert Geometry To Boxes wrapper: its row, its settings on the
// engine node and its editor answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(BoxifyGeometryWrapperTest, RowCreatesTheWrapper)
{
    // The factory's result has to be cast to a node by hand. AdoptRef takes over the reference
    // that comes with it, so no extra one is added and the Ref frees the node at the end.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 68)), Core::AdoptRef);
    auto* boxes = dynamic_cast<FwdBoxifyGeometryNode*>(node.Get());
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->GetName(), "Convert Geometry To Boxes");
    EXPECT_STREQ(boxes->GetNodeTypeName(), "Convert Geometry To Boxes");
    // The engine node answers with the id of the plain scene node, not with one of its own.
    EXPECT_EQ(boxes->GetNode().GetNodeTypeId(), Scenegraph::Node::m_nodeTypeId);
}

TEST(BoxifyGeometryWrapperTest, SettingsAndAnswers)
{
    FwdBoxifyGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::BoxifyGeometryNode& node = wrapper.GetNode();
    Edit(wrapper, "Attributes", "Axis", 1);
    Edit(wrapper, "Attributes", "Block Size", 2.0f);
    wrapper.UpdateEngineNode(nullptr);
    // Stretches the node's time span before the envelopes are evaluated at time 0; the visible
    // envelope is expected to come out as 1.
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    // Fills the m_currentValue fields that are compared below, so it must come after
    // UpdateEngineNode has passed the settings on.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_EQ(node.m_axis, 1);
    EXPECT_FLOAT_EQ(node.m_blockSize.m_currentValue, 2.0f);
    EXPECT_FLOAT_EQ(node.m_visible.m_currentValue, 1.0f);
    // No shader was chosen, so neither an effect nor a shader may be set.
    EXPECT_EQ(node.m_effect, nullptr);
    EXPECT_EQ(node.m_shader, nullptr);

    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Axis").m_widget, FXBase::kWidgetChoice);
    const FXBase::PropertyQuery axes = Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Axis");
    // Fatal because entry 4 is read next. The list counts from 0, so "-Z" is the fifth of six.
    ASSERT_EQ(axes.m_options.size(), 6u);
    EXPECT_EQ(axes.m_options[4].label, "-Z");
    const FXBase::PropertyQuery range = Ask(wrapper, FXBase::kQueryRange, "Attributes", "Block Size");
    EXPECT_FLOAT_EQ(range.m_min, 1.0f);
    EXPECT_FLOAT_EQ(range.m_max, 8.0f);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Generator Shader").m_resourceClassIds.size(), 1u);
}

} // namespace
} // namespace Halvenmark::FwdFX
