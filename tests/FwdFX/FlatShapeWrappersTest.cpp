/*
 * Checks two flat geometry wrappers, first as constructed and then after Initialise, when edits
 * must arrive in the engine node behind them. Most of these tests need no project and keep the
 * wrapper on the stack. The export test uses a project fixture, because it counts the resources in
 * the document's manager after two nodes have exported into one temporary folder.
 */
#include "FwdFX/GeometryII/FwdLumarcaGeometryNode.h"
#include "FwdFX/GeometryII/FwdPrimitive2DNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/TempFolder.h"

// The "Shape 2D" and "Lumarca Geometry" wrappers: their properties in order
// with their defaults, their queries, their values reaching the engine
// nodes, and the Lumarca node's compiled uber-shader export.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(FlatShapeWrappersTest, Shape2DDeclaresItsPropertiesAndMenus)
{
    FwdPrimitive2DNode wrapper;
    EXPECT_EQ(wrapper.GetName(), "Shape 2D");
    EXPECT_EQ(Testing::Declared(wrapper, "Attributes"),
              (std::vector<std::string>{"Shape Type = 0", "Inner Radius = 0", "Outer Radius = 1", "Softness = 0"}));
    EXPECT_EQ(Testing::Declared(wrapper, "Rendering"), (std::vector<std::string>{"Visible = 1", "Solid = 0"}));
    EXPECT_NE(wrapper.FindGroup("Material"), nullptr);
    // Each option reads "value:label" and they stand in menu order, which is not the order of the
    // values: Box, value 2, comes second and Line, value 5, third. The value is what gets stored,
    // so reordering the menu must not renumber it.
    EXPECT_EQ(Testing::Options(wrapper, "Attributes", "Shape Type"),
              "0:Circle|2:Box|5:Line|1:Ring|4:Box With Hole|3:Rounded Box|6:Chevron");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Shape Type").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Rendering", "Solid").m_widget, WrapperQueries::kWidgetSwitch);
}

TEST(FlatShapeWrappersTest, Shape2DValuesReachTheEngineNode)
{
    FwdPrimitive2DNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::Primitive2DNode& node = wrapper.GetNode();
    // The edit passes a float, and the engine must end up with the whole number 6, which the menu
    // shows as Chevron.
    Edit(wrapper, "Attributes", "Shape Type", 6.0f);
    EXPECT_EQ(node.m_primitiveType, 6);
    Testing::ExpectEditsReachEnvelopes(wrapper, "Attributes",
                                       {{"Inner Radius", 0.25f, &node.m_innerRadius},
                                        {"Outer Radius", 0.75f, &node.m_outerRadius},
                                        {"Softness", 0.125f, &node.m_softness}});
    Testing::ExpectEditsReachEnvelopes(wrapper, "Rendering", {{"Visible", 0.5f, &node.m_visible}});
}

TEST(FlatShapeWrappersTest, LumarcaDeclaresItsPropertiesAndCopiesThem)
{
    FwdLumarcaGeometryNode wrapper;
    EXPECT_EQ(wrapper.GetName(), "Lumarca Geometry");
    EXPECT_EQ(Testing::Declared(wrapper, "Attributes"),
              (std::vector<std::string>{"Structure Size X = 16", "Structure Size Y = 17", "Deepest Projection = 30",
                                        "Line Thickness = 4", "Line Depths = "}));
    EXPECT_EQ(Testing::Declared(wrapper, "Rendering"), (std::vector<std::string>{"Visible = 1"}));
    EXPECT_NE(wrapper.FindGroup("Material"), nullptr);
    FXBase::PropertyQuery animatable;
    animatable.m_kind = FXBase::kQueryAnimatable;
    animatable.m_property = wrapper.FindProperty("Attributes", "Line Thickness");
    // Set to true on purpose. The wrapper must both answer the query and clear the flag; if it
    // returned true without writing to it, the second check would fail.
    animatable.m_animatable = true;
    EXPECT_TRUE(wrapper.QueryProperty(animatable));
    EXPECT_FALSE(animatable.m_animatable);

    ASSERT_TRUE(wrapper.Initialise());
    Fwd::LumarcaGeneratorNode& node = wrapper.GetNode();
    // No edit has been made yet, so these are the declared defaults 16, 17, 30 and 4 as the engine
    // holds them after Initialise.
    EXPECT_FLOAT_EQ(node.m_structureSizeX, 16.0f);
    EXPECT_FLOAT_EQ(node.m_structureSizeY, 17.0f);
    EXPECT_FLOAT_EQ(node.m_deepestProjection, 30.0f);
    EXPECT_FLOAT_EQ(node.m_lineThickness, 4.0f);
    Edit(wrapper, "Attributes", "Line Thickness", 2.0f);
    EXPECT_FLOAT_EQ(node.m_lineThickness, 2.0f);
    FXBase::Property* depths = wrapper.FindProperty("Attributes", "Line Depths");
    ASSERT_NE(depths, nullptr);
    // Setting the text and telling the wrapper are two separate steps here, and the node is
    // checked after the second. It must receive the list as one unchanged string, spaces included.
    depths->SetValueString("1, 2, 3");
    wrapper.OnPropertyChanged(depths);
    EXPECT_EQ(node.m_lineDepthsText, "1, 2, 3");
    Testing::ExpectEditsReachEnvelopes(wrapper, "Rendering", {{"Visible", 0.5f, &node.m_visible}});
}

// Adds nothing to the fixture; it gives the project tests a suite name of their own, and
// m_document comes from the base.
class FlatShapeWrappersProjectTest : public Testing::ProjectFixture
{
};

// Lumarca nodes export the compiled material shader as the Shape 3D node
// does: one file and one resource for the project, however many export.
TEST_F(FlatShapeWrappersProjectTest, LumarcaNodesExportOneCompiledUbershader)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    FwdLumarcaGeometryNode first, second;
    first.ExportCompiledShaders(folder.Path(), 0);
    // The second export goes to the same folder with the same arguments, so it has to find the
    // first one's result and not add another resource.
    second.ExportCompiledShaders(folder.Path(), 0);
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    int32_t compiled = 0;
    // The comparison adds 1 for a match and 0 otherwise. Wrapping the id in std::string makes it
    // compare characters and not addresses.
    for (int32_t i = 0; i < manager.GetNumResources(); ++i)
        compiled += std::string(manager.GetResource(i)->GetClassId()) == FwdObjectNode::kCompiledResourceClassId;
    EXPECT_EQ(compiled, 1);
    // Asks only for a file of at least 16 bytes under this fixed name; its contents are not
    // compared.
    EXPECT_GE(TestSupport::TempFolder::Read(folder / "ObjNodeCompiled.ubc").size(), 16u);
}

} // namespace
} // namespace Halvenmark::FwdFX
