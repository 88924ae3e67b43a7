/*
 * The wrapper is tested from three sides: created from its class id, asked about its declared
 * properties, and edited so that the values show up in the engine node it owns. The first test
 * also fixes the engine node's type id and the node types its inputs accept. The property test
 * needs no Initialise, whereas the test of values calls it before editing.
 */
#include "FwdFX/GeometryII/FwdCombineGeometryNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/NodeInput.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperTestSupport.h"

// The "Combine Geometry" wrapper: its row, its properties with their
// defaults, the resource classes it offers, and its values reaching the
// engine node, with the engine node's type and inputs.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;

constexpr const char* kClassId = "7FE431EF-E6A2-4DA6-A738-8EC1A8D25F71";

TEST(CombineGeometryWrapperTest, TheRowCreatesTheWrapperAndItsEngineNode)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kClassId);
    // This pointer and the engine reference taken from it do not keep anything alive; both depend
    // on the Ref above.
    auto* wrapper = dynamic_cast<FwdCombineGeometryNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName(), "Combine Geometry");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Combine Geometry");
    Fwd::CombineGeometryNode& engine = wrapper->GetNode();
    EXPECT_EQ(wrapper->GetEngineNode(), &engine);
    // A node type id is the base node's id times a factor of its own. The same product is passed
    // to AllowsNodeType below, which is how the test shows that one combine node may feed another.
    EXPECT_EQ(engine.GetNodeTypeId(), Scenegraph::Node::m_nodeTypeId * 2153u);

    Core::NodeInput* inputs[8] = {};
    // Only the first two inputs and their order are fixed here; further inputs may follow them
    // without failing the test.
    ASSERT_GE(engine.GetInputs(inputs, 8), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Geometry Sources");
    EXPECT_STREQ(inputs[1]->GetName(), "Material");
    // Cloners and geometry nodes, a combine node among them, may be linked.
    EXPECT_TRUE(engine.m_geometrySources.AllowsNodeType(Scenegraph::Node::m_nodeTypeId * 1447u));
    EXPECT_TRUE(engine.m_geometrySources.AllowsNodeType(Scenegraph::Node::m_nodeTypeId * 2153u));
    // The hidden input is stricter than the visible one: it refuses the 1447 type that "Geometry
    // Sources" accepts.
    EXPECT_FALSE(engine.m_hiddenSources.AllowsNodeType(Scenegraph::Node::m_nodeTypeId * 1447u));
    EXPECT_TRUE(engine.m_materialInput.AllowsNodeType(1667u));
    EXPECT_STREQ(engine.m_hiddenSources.GetName(), "Geometry Sources (Hidden Input)");
}

TEST(CombineGeometryWrapperTest, PropertiesWithTheirDefaultsAndResourceClasses)
{
    FwdCombineGeometryNode wrapper;
    // Each entry is a property's name with its default, and the whole list is compared. Adding,
    // renaming or reordering a property, or changing a default, therefore means updating this
    // list. For "Lines" and "Material" only the presence of the group is checked.
    EXPECT_EQ(Testing::Declared(wrapper, "Attributes"),
              (std::vector<std::string>{"Generator Shader = 0", "Render Shader = 0"}));
    EXPECT_EQ(Testing::Declared(wrapper, "Rendering"), (std::vector<std::string>{"Visible = 1"}));
    EXPECT_NE(wrapper.FindGroup("Lines"), nullptr);
    EXPECT_NE(wrapper.FindGroup("Material"), nullptr);
    // The two shader properties offer different resource classes, so a generator shader and a
    // render shader are not interchangeable in the editor.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Generator Shader").m_resourceClassIds,
              (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Render Shader").m_resourceClassIds,
              (std::vector<std::string>{"E7D95F1F-F293-4266-B369-EC3C5865317C"}));
}

TEST(CombineGeometryWrapperTest, ValuesReachTheEngineNode)
{
    FwdCombineGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::CombineGeometryNode& node = wrapper.GetNode();
    // Each entry names a property, the value to set and the engine envelope that must receive it.
    // 0.5 differs from the default of 1, so an edit that never arrived would be noticed.
    Testing::ExpectEditsReachEnvelopes(wrapper, "Rendering", {{"Visible", 0.5f, &node.m_visible}});
    Testing::ExpectEditsReachEnvelopes(wrapper, "Lines",
                                       {{"Lines Visible", 1.0f, &node.m_lineParameters.m_linesVisible}});
    // Without a "Generator Shader" the built-in effect serves (none without
    // a device).
    EXPECT_EQ(node.m_generatorShader, node.GetDefaultGeneratorShader());
    EXPECT_EQ(node.GetGeneratorShader(), node.GetDefaultGeneratorShader());
}

} // namespace
} // namespace Halvenmark::FwdFX
