/*
 * Edits the wrapper by property group and name, then reads the engine node it holds to see what
 * arrived. One test obtains the wrapper through the effect class table; the other two construct it
 * directly, and the one that reads the engine node calls Initialise first.
 */
#include "FwdFX/Geometry/FwdLinesFromImageGeometryNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Lines From Image wrapper: its row, its settings, visibility and
// material reaching the engine node, and the generator shader's classes.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(LinesFromImageWrapperTest, RowCreatesTheWrapper)
{
    // The table returns an untyped pointer that is cast without a check and adopted here, so the
    // dynamic_cast below is what proves the row makes this type.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 23)), Core::AdoptRef);
    auto* lines = dynamic_cast<FwdLinesFromImageGeometryNode*>(node.Get());
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->GetName(), "Lines");
    EXPECT_STREQ(lines->GetNodeTypeName(), "Lines From Image");
}

TEST(LinesFromImageWrapperTest, SettingsVisibilityAndMaterialReachTheEngineNode)
{
    FwdLinesFromImageGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::LinesFromImageGeometryNode& node = wrapper.GetNode();
    Edit(wrapper, "Attributes", "Smooth Iterations", 3);
    Edit(wrapper, "Rendering", "Visible", 0.0f);
    Edit(wrapper, FwdLinesFromImageGeometryNode::kMaterialGroup, "Lit", 1);
    EXPECT_EQ(node.m_smoothIterations, 3);
    EXPECT_EQ(node.m_materialBlock.m_lit, 1);
    EXPECT_EQ(node.m_generatorShader, nullptr);
    // Smooth iterations and the lit flag can be read straight after the edit, but visibility is
    // read as an envelope's current value, so UpdateEnvelopes runs at time 0 first.
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_visible.m_currentValue, 0.0f);
}

TEST(LinesFromImageWrapperTest, GeneratorShaderTakesShaderResources)
{
    FwdLinesFromImageGeometryNode wrapper;
    const auto classes =
        Ask(wrapper, FXBase::kQueryResourceClasses, "Rendering", "Generator Shader").m_resourceClassIds;
    // Stops here on an empty answer, since the next line indexes the first class.
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
}

} // namespace
} // namespace Halvenmark::FwdFX
