/*
 * Tests the wrapper of a geometry node that cuts and extrudes slices, from the factory table to
 * the engine node. The settings test edits two properties, pushes them with the wrapper's engine
 * update and then runs the engine node's own envelope update, since the values are read as the
 * envelopes' current ones. The other tests check the row's identity and the resource classes of
 * the two shader properties.
 */
#include "FwdFX/GeometryII/FwdDisplacementGeometryNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Slice Geometry wrapper: its row, its settings reaching the engine
// node's envelopes, and the resource classes its two shaders take.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(DisplacementGeometryWrapperTest, RowCreatesTheWrapper)
{
    // The table's result is reinterpreted as a node without any check, so the kind and the row
    // number 13 must keep naming a row that creates one. The Ref adopts the new object and
    // releases it at the end of the test.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 13)), Core::AdoptRef);
    auto* slice = dynamic_cast<FwdDisplacementGeometryNode*>(node.Get());
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->GetName(), "Slice Geometry");
    EXPECT_STREQ(slice->GetNodeTypeName(), "Slice Geometry");
    EXPECT_EQ(slice->GetNode().GetNodeTypeId(), Scenegraph::Node::m_nodeTypeId);
}

TEST(DisplacementGeometryWrapperTest, SettingsReachTheEngineNode)
{
    FwdDisplacementGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::DisplacementGeometryNode& node = wrapper.GetNode();
    Edit(wrapper, "Displacement", "Extrude Amount", 0.5f);
    Edit(wrapper, "Displacement", "Cuts Visible", 1.0f);
    wrapper.UpdateEngineNode(nullptr);
    // Puts the end time far beyond time 0, at which the envelopes are updated next; the node is
    // then expected to be visible.
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_visible.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(node.m_extrudeAmount.m_currentValue, 0.5f);
    // Thickness and scale were not edited, so 0.1 and 10 are the wrapper's defaults arriving by
    // the same path as the edited values.
    EXPECT_FLOAT_EQ(node.m_sliceThickness.m_currentValue, 0.1f);
    EXPECT_FLOAT_EQ(node.m_sliceScale.m_currentValue, 10.0f);
    EXPECT_FLOAT_EQ(node.m_cutsVisible.m_currentValue, 1.0f);
    // No "Displacement Shader": the node falls back on its built-in effect.
    EXPECT_EQ(node.m_effect, nullptr);
}

TEST(DisplacementGeometryWrapperTest, ShaderResourceClasses)
{
    FwdDisplacementGeometryNode wrapper;
    const FXBase::PropertyQuery shader = Ask(wrapper, FXBase::kQueryResourceClasses, "Rendering", "Shader");
    ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
    // The two shader properties are not interchangeable: this one takes an uber shader resource,
    // "Displacement Shader" the class checked below.
    EXPECT_EQ(shader.m_resourceClassIds[0], FXBase::UberShaderResource::kClassId);
    const FXBase::PropertyQuery effect =
        Ask(wrapper, FXBase::kQueryResourceClasses, "Displacement", "Displacement Shader");
    ASSERT_EQ(effect.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(effect.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
}

} // namespace
} // namespace Halvenmark::FwdFX
