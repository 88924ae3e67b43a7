/*
 * Exercises the Shape 3D wrapper from creation to export. Construction declares the properties,
 * queries are answered about them, and edits travel on to the engine node the wrapper holds.
 * Whether a property applies depends on the current Shape Type, so that edit has to come before
 * the question. The export test alone runs in a project fixture, because it reads the resource
 * manager of the fixture's document.
 */
#include "FwdFX/GeometryII/FwdPrimitive3DNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/Resources/CompiledUbershaderResource.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"
#include "TestSupport/TempFolder.h"

// The "Shape 3D" wrapper: its row, its properties in order with their
// defaults, its option lists and queries, its values reaching the engine
// node, and the compiled uber-shader it exports.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// Key by which CreateRowOf finds the row; a FwdPrimitive3DNode is expected behind it.
constexpr const char* kClassId = "5C4F85F2-C5EE-491A-94C6-2403EC4F6297";

TEST(Primitive3DWrapperTest, TheRowCreatesTheWrapper)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kClassId);
    auto* wrapper = dynamic_cast<FwdPrimitive3DNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName(), "Shape 3D");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Shape 3D");
    EXPECT_EQ(wrapper->GetEngineNode(), &wrapper->GetNode());
}

TEST(Primitive3DWrapperTest, PropertiesInOrderWithTheirDefaults)
{
    FwdPrimitive3DNode wrapper;
    // Declared gives one text per property, name and value, and the vectors are compared whole, so
    // an added, missing, moved or re-defaulted property fails the test.
    EXPECT_EQ(Testing::Declared(wrapper, "Attributes"),
              (std::vector<std::string>{"Shape Type = 0", "Radius = 1", "Inner Radius = 0.5", "Bevel Radius = 0.1",
                                        "Start Angle = 0", "End Angle = 360", "Size X = 1", "Size Y = 1",
                                        "Size Z = 1", "Subdivisions X = 20", "Subdivisions Y = 20", "Axis = 1",
                                        "Line Thickness = 0.1", "Line Array Radial = 0",
                                        "Normal Smoothing Angle = 89"}));
    EXPECT_EQ(Testing::Declared(wrapper, "Rendering"),
              (std::vector<std::string>{"Visible = 1", "Solid = 0", "Tessellation Enabled = 0",
                                        "Max Tessellation Factor = 1", "Subdivision Near Distance = 0",
                                        "Subdivision Distance = 15", "Reveal = 1", "Reveal Back = 0"}));
    EXPECT_EQ(Testing::Declared(wrapper, "UV Output"),
              (std::vector<std::string>{"UV Scale X = 1", "UV Scale Y = 1", "UV Offset X = 0", "UV Offset Y = 0"}));
    FXBase::PropertyGroup* uvOutput = wrapper.FindGroup("UV Output");
    ASSERT_NE(uvOutput, nullptr);
    // This group starts folded; for the two groups below only their presence is checked.
    EXPECT_FALSE(uvOutput->GetExpanded());
    EXPECT_NE(wrapper.FindGroup("Lines"), nullptr);
    EXPECT_NE(wrapper.FindGroup("Material"), nullptr);
}

TEST(Primitive3DWrapperTest, QueriesAnswerListsWidgetsRangesAndApplicability)
{
    FwdPrimitive3DNode wrapper;
    // The text holds value:label pairs in list order, and that order is not numeric: the third
    // entry, Rounded Box, has value 9. Code that took the list index 2 for a shape type would get
    // Plane instead.
    EXPECT_EQ(Testing::Options(wrapper, "Attributes", "Shape Type"),
              "0:Sphere|1:Box|9:Rounded Box|2:Plane|3:Cylinder|12:Rounded Cylinder|10:Capsule|4:Line|"
              "5:Line Array|6:Curved Plane|7:Circle|8:Ring|11:Torus");
    EXPECT_EQ(Testing::Options(wrapper, "Attributes", "Axis"), "0:X|1:Y|2:Z");
    for (const char* name : {"Shape Type", "Axis"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", name).m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Rendering", "Solid").m_widget, WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Line Array Radial").m_widget,
              WrapperQueries::kWidgetSwitch);
    const FXBase::PropertyQuery range = Ask(wrapper, FXBase::kQueryRange, "Attributes", "End Angle");
    EXPECT_FLOAT_EQ(range.m_min, 0.0f);
    EXPECT_FLOAT_EQ(range.m_max, 360.0f);
    // Filled in by hand so that m_animatable starts as true; the false read afterwards must then
    // come from the wrapper. The true returned by QueryProperty says that it gave an answer.
    FXBase::PropertyQuery animatable;
    animatable.m_kind = FXBase::kQueryAnimatable;
    animatable.m_property = wrapper.FindProperty("Attributes", "Radius");
    animatable.m_animatable = true;
    EXPECT_TRUE(wrapper.QueryProperty(animatable));
    EXPECT_FALSE(animatable.m_animatable);

    struct Case
    {
        int32_t shapeType;
        const char* property;
        bool applies;
    };
    // Pairs that differ in one part show what decides the answer: Radius applies to shape 0 but
    // not to 1, and Line Array Radial to 5 but not to 4.
    for (const Case& c : {Case{0, "Radius", true}, Case{1, "Radius", false}, Case{1, "Size Z", true},
                          Case{8, "Start Angle", true}, Case{0, "Start Angle", false},
                          Case{11, "Inner Radius", true}, Case{12, "Bevel Radius", true}, Case{4, "Line Thickness", true},
                          Case{5, "Line Array Radial", true}, Case{4, "Line Array Radial", false},
                          Case{3, "Subdivisions X", true}})
    {
        // The cases share one check, so a failure message needs the shape type and property name
        // to tell them apart.
        SCOPED_TRACE(testing::Message() << c.shapeType << " " << c.property);
        // Each case sets the shape type first, so none depends on the one before it.
        Edit(wrapper, "Attributes", "Shape Type", float(c.shapeType));
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryFlag14, "Attributes", c.property).m_kind14Flag, c.applies);
    }
}

TEST(Primitive3DWrapperTest, ValuesReachTheEngineNode)
{
    FwdPrimitive3DNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::Primitive3DNode& node = wrapper.GetNode();
    // These values differ from the declared defaults, so a match cannot come from an edit that
    // failed to arrive: Inner Radius goes from 0.5 to 0.25, Axis from 1 to 2.
    Edit(wrapper, "Attributes", "Shape Type", 11.0f);
    Edit(wrapper, "Attributes", "Subdivisions X", 7.0f);
    Edit(wrapper, "Attributes", "Axis", 2.0f);
    Edit(wrapper, "Attributes", "Inner Radius", 0.25f);
    Edit(wrapper, "Attributes", "End Angle", 90.0f);
    Edit(wrapper, "Attributes", "Line Array Radial", 1.0f);
    Edit(wrapper, "Rendering", "Tessellation Enabled", 1.0f);
    EXPECT_EQ(node.m_shapeType, 11);
    EXPECT_EQ(node.m_subdivisionsX, 7);
    EXPECT_EQ(node.m_axis, 2);
    EXPECT_FLOAT_EQ(node.m_innerRadius, 0.25f);
    EXPECT_FLOAT_EQ(node.m_endAngle, 90.0f);
    EXPECT_EQ(node.m_lineArrayRadial, 1);
    EXPECT_EQ(node.m_tessellationEnabled, 1);
    // These values live in envelopes, so they go through a helper that takes property name, value
    // and target envelope, not through a direct comparison with a node field.
    Testing::ExpectEditsReachEnvelopes(wrapper, "Rendering",
                                       {{"Visible", 0.5f, &node.m_visible},
                                        {"Subdivision Distance", 12.0f, &node.m_subdivisionDistance},
                                        {"Reveal", 0.25f, &node.m_reveal},
                                        {"Reveal Back", 0.125f, &node.m_revealBack}});
    Testing::ExpectEditsReachEnvelopes(wrapper, "Attributes",
                                       {{"Normal Smoothing Angle", 30.0f, &node.m_normalSmoothingAngle}});
    Testing::ExpectEditsReachEnvelopes(wrapper, "UV Output",
                                       {{"UV Scale X", 2.0f, &node.m_uvOutputScaleX},
                                        {"UV Offset Y", 0.5f, &node.m_uvOutputOffsetY}});
    Testing::ExpectEditsReachEnvelopes(wrapper, "Lines",
                                       {{"Lines Visible", 1.0f, &node.m_lineParameters.m_linesVisible}});
}

// Counts over the whole manager, so the result covers resources from earlier exports into this
// document too.
int32_t CompiledResources(const FXBase::ResourceManager& manager)
{
    int32_t count = 0;
    // The id is wrapped in std::string so that == compares text; two plain C strings would compare
    // addresses.
    for (int32_t i = 0; i < manager.GetNumResources(); ++i)
        count += std::string(manager.GetResource(i)->GetClassId()) == FwdObjectNode::kCompiledResourceClassId;
    return count;
}

class Primitive3DWrapperProjectTest : public Testing::ProjectFixture
{
};

// Two Shape 3D nodes exporting into one folder add one resource, named
// relative to the folder; a folder that cannot take the file still gets it.
TEST_F(Primitive3DWrapperProjectTest, ExportingTwiceAddsOneCompiledUbershader)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    FwdPrimitive3DNode first;
    FwdPrimitive3DNode second;
    first.ExportCompiledShaders(folder.Path(), 0);
    // The second node exports into the same folder, so the count must stay at 1.
    second.ExportCompiledShaders(folder.Path(), 0);
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    EXPECT_EQ(CompiledResources(manager), 1);
    // Only the size on disk is checked, not the content.
    EXPECT_GE(TestSupport::TempFolder::Read(folder / "ObjNodeCompiled.ubc").size(), 16u);
    // Takes the last resource in the manager, expecting the exported one to have been added at the
    // end.
    auto* resource =
        dynamic_cast<FwdCompiledUbershaderResource*>(manager.GetResource(manager.GetNumResources() - 1));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->m_filename, "ObjNodeCompiled.ubc");

    std::vector<FXBase::Resource*> fresh;
    // The test does not create these nested folders. As the path differs from the first export's,
    // a second resource is due.
    const std::string missing = (std::filesystem::path(folder.Path()) / "no" / "such" / "folder").string();
    EXPECT_TRUE(first.ExportCompiledShaders(fresh, missing));
    // The vector receives just the resource of this call, while the manager still holds the
    // earlier one, hence 1 here and 2 below.
    EXPECT_EQ(fresh.size(), 1u);
    EXPECT_EQ(CompiledResources(manager), 2);
}

} // namespace
} // namespace Halvenmark::FwdFX
