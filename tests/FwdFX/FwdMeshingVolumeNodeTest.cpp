/*
 * Checks the volume wrapper by its declared properties, by its answers to queries, and by what
 * edits leave in the embedded engine node. Properties are spread over several groups, so edits and
 * lookups name the group as well as the property. The engine tests go through Initialise() first,
 * while the older-project test loads a whole document and stops at the property values. Only that
 * last test needs ProjectFixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingVolumeNode.h"
#include "FwdFX/Meshing/FwdMeshingVolumeNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the volume root: its properties, groups and
// defaults, the registry row, older projects that kept everything under
// "Attributes", what an engine update writes and binds, and the property
// answers.
namespace Halvenmark::FwdFX::VolumeWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kVolumeClassId = "045B545E-D046-42EB-B06F-8699ABE200FD";

// Compares group, name and default of each property as one text, in declaration order, so moving a
// property to another group fails here as well as renaming it.
TEST(FwdMeshingVolumeNodeTest, PropertiesGroupsAndDefaults)
{
    Core::Ref<FwdMeshingVolumeNode> node = Core::MakeRefAdopted(new FwdMeshingVolumeNode);
    // After the base's transform groups.
    std::vector<std::string> declared = Testing::DeclaredProperties(*node);
    // Cuts off what comes before "Shader". If that entry is missing, find() returns the end, the
    // whole list is erased and the comparison below fails.
    declared.erase(declared.begin(), std::find(declared.begin(), declared.end(), "Attributes / Shader = 0"));
    EXPECT_EQ(declared,
              (std::vector<std::string>{
                  "Attributes / Shader = 0", "Attributes / Colour = 1,1,1,1", "Attributes / Visible = 1.0",
                  "Attributes / Distance Alpha Scale = 0.1", "Attributes / Sort Key Bias = 0",
                  "Attributes / Render To Screen = 1", "Attributes / Render Shadows = 1",
                  "Attributes / Render Ambient Occlusion = 1", "Lighting / Hemisphere Colour 0 = 0.5,0.5,0.5,1",
                  "Lighting / Hemisphere Colour 1 = 0.4,0.4,0.4,1", "Lighting / Shadow Absorb = 1",
                  "Lighting / Ambient Occlusion Distance = 0.6", "Lighting / Ambient Occlusion Amount = 0.7",
                  "Lighting / Lighting Brightness = 1", "Field Generation / Grid Width = 128",
                  "Field Generation / Grid Height = 128", "Field Generation / Grid Depth = 128",
                  "Field Generation / Previous Frame Feedback = 0", "Internal / Baked Shader = 0"}));
    // Three names are in use for this node: "Volume Root" here, "Procedural Volume" as the type
    // name, and "Volume Renderer" in the registry row.
    EXPECT_EQ(node->GetName(), "Volume Root");
    EXPECT_STREQ(node->GetNodeTypeName(), "Procedural Volume");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    for (const char* group : {"Field Generation", "Lighting"})
    {
        ASSERT_NE(node->FindGroup(group), nullptr);
        // The alias is what lets a stored "Attributes" group supply these two groups; the project
        // test at the end depends on it.
        EXPECT_TRUE(node->FindGroup(group)->HasAlias("Attributes")) << group;
    }
}

// The row is found by class id and then has to create this wrapper class. The cast gives null for
// any other class, and the assertion stops the test there.
TEST(FwdMeshingVolumeNodeTest, TheRegistryRowCreatesTheWrapper)
{
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kVolumeClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Volume Renderer");
    EXPECT_STREQ(row->description, "Meshing Volume Renderer Node");
    EXPECT_STREQ(row->category, "Test");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kVolumeClassId);
    auto* wrapper = dynamic_cast<FwdMeshingVolumeNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // 1188177 is 3 * 601 * 659, the same number that the procedural shading root's test expects,
    // so this id alone does not tell the two roots apart. The cast above does.
    EXPECT_EQ(wrapper->GetEngineNode()->GetNodeTypeId(), 1188177u);
}

// One node goes through defaults, envelope edits and integer edits, and the copy at the end is
// expected to receive the values that these edits left.
TEST(FwdMeshingVolumeNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingVolumeNode> node = Core::MakeRefAdopted(new FwdMeshingVolumeNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingVolumeNode& engine = node->GetNode();
    // Read before any edit, so these values come from Initialise() and match the defaults declared
    // by the properties.
    EXPECT_EQ(engine.m_gridWidth, 128u);
    EXPECT_FLOAT_EQ(engine.m_shadowAbsorb.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(engine.m_distanceAlphaScale.GetValue(), 0.1f);
    EXPECT_FLOAT_EQ(engine.m_hemisphereColour1.x, 0.4f);

    // The helper takes one group at a time, so there are three calls. Each value differs from its
    // default, such as 0.25 against 1 for "Shadow Absorb".
    Testing::ExpectEditsReachEnvelopes(*node, "Lighting",
                                       {{"Shadow Absorb", 0.25f, &engine.m_shadowAbsorb},
                                        {"Ambient Occlusion Distance", 0.001f, &engine.m_ambientOcclusionDistance},
                                        {"Ambient Occlusion Amount", 0.5f, &engine.m_ambientOcclusionAmount},
                                        {"Lighting Brightness", 2.0f, &engine.m_lightingBrightness}});
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Visible", 0.5f, &engine.m_visible},
                                        {"Distance Alpha Scale", 3.0f, &engine.m_distanceAlphaScale}});
    Testing::ExpectEditsReachEnvelopes(*node, "Field Generation",
                                       {{"Previous Frame Feedback", 0.75f, &engine.m_previousFrameFeedback}});

    struct IntEdit
    {
        const char* group;
        const char* name;
        const char* value;
    };
    // 100 is not among the offered grid sides of 64, 128 and 256, but loading does not hold values
    // to that list. The value 5 for a switch counts as on.
    const IntEdit edits[] = {{"Field Generation", "Grid Width", "64"}, {"Field Generation", "Grid Height", "100"},
                             {"Field Generation", "Grid Depth", "256"}, {kAttributes, "Sort Key Bias", "-150"},
                             {kAttributes, "Render To Screen", "0"},     {kAttributes, "Render Shadows", "0"},
                             {kAttributes, "Render Ambient Occlusion", "5"},
                             {kAttributes, "Colour", "0.25,0.5,0.75,1"}};
    for (const IntEdit& edit : edits)
        Testing::Load(*node, edit.group, edit.name, edit.value);
    EXPECT_EQ(engine.m_gridWidth, 64u);
    EXPECT_EQ(engine.m_gridHeight, 100u);
    EXPECT_EQ(engine.m_gridDepth, 256u);
    EXPECT_EQ(engine.m_sortKeyBias, -150);
    // One bias, two results: at -150 the main job's order is 0 while the shadow job's is 850, so a
    // change to how the bias is applied has to be checked against both jobs.
    EXPECT_EQ(engine.m_renderJob->GetOrder(), 0);
    EXPECT_EQ(engine.m_shadowRenderJob->GetOrder(), 850);
    EXPECT_FALSE(engine.m_renderToScreen);
    EXPECT_FALSE(engine.m_renderShadows);
    // The stored 5 becomes true; a comparison with exactly 1 would turn it off.
    EXPECT_TRUE(engine.m_renderAmbientOcclusion);
    // The second of 0.25, 0.5, 0.75 and 1. The four differ, so a neighbouring channel would not
    // match.
    EXPECT_FLOAT_EQ(engine.m_voxelColour.y, 0.5f);

    // A volume node handed in is written.
    Fwd::MeshingVolumeNode copy;
    // The copy never saw the edits, so 100 and -150 reach it through this call.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_gridHeight, 100u);
    EXPECT_EQ(copy.m_sortKeyBias, -150);
}

// These answers come from the wrapper's properties, so the node is not initialised.
TEST(FwdMeshingVolumeNodeTest, OptionListsWidgetsAndResourceClasses)
{
    Core::Ref<FwdMeshingVolumeNode> node = Core::MakeRefAdopted(new FwdMeshingVolumeNode);
    struct Row
    {
        const char* group;
        const char* name;
        std::string options;
        int32_t widget;
    };
    // The options column is value:label pairs joined by "|", and an empty text means that no
    // choices are offered. The widget is compared for every row, kWidgetNumber included.
    const Row rows[] = {
        {"Field Generation", "Grid Width", "64:64|128:128|256:256", FXBase::kWidgetChoice},
        {"Field Generation", "Grid Height", "64:64|128:128|256:256", FXBase::kWidgetChoice},
        {"Field Generation", "Grid Depth", "64:64|128:128|256:256", FXBase::kWidgetChoice},
        {kAttributes, "Colour", "", FXBase::kWidgetColour},
        {"Lighting", "Hemisphere Colour 0", "", FXBase::kWidgetColour},
        {"Lighting", "Hemisphere Colour 1", "", FXBase::kWidgetColour},
        {kAttributes, "Render To Screen", "", 7},
        {kAttributes, "Render Shadows", "", 7},
        {kAttributes, "Render Ambient Occlusion", "", 7},
        {kAttributes, "Sort Key Bias", "", FXBase::kWidgetNumber},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Testing::Options(*node, row.group, row.name), row.options);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, row.group, row.name).m_widget, row.widget);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // The class id is written out in full, so a changed constant in the code would not carry the
    // expectation along with it.
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, "Internal", "Baked Shader").m_resourceClassIds,
              std::vector<std::string>{"122FCA58-07E9-4190-A387-54E9AC92CD4B"});
}

using VolumeWrapperProjectTest = Testing::ProjectFixture;

// A project written before the lighting and field-generation groups were
// split keeps their properties under "Attributes"; the reader finds them
// through the groups' old name.
TEST_F(VolumeWrapperProjectTest, OlderProjectsKeepTheirLightingAndGridUnderAttributes)
{
    // "Grid Width" and "Shadow Absorb" sit in the old place and have to move to their new groups.
    // "Distance Alpha Scale" belongs to "Attributes" in both layouts, and shows that the alias
    // does not take away what stays there.
    const std::string project =
        std::string("<Halvenmark version=\"1\">\n"
                    "<Scene name=\"S\" progress=\"0\" id=\"1\"><Layer name=\"3D\" guid=\"L-1\">\n"
                    "<Effect classId=\"") +
        kVolumeClassId +
        "\" name=\"Volume\" guid=\"E-1\" rect=\"0 0 130 22\">\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"0\">"
        "<PRP name=\"Grid Width\" propertyType=\"1\" numChannels=\"1\" value=\"64\"/>"
        "<PRP name=\"Shadow Absorb\" propertyType=\"1\" numChannels=\"1\" value=\"0.25\"/>"
        "<PRP name=\"Distance Alpha Scale\" propertyType=\"1\" numChannels=\"1\" value=\"2\"/>"
        "</GRP></PropertyManager>\n"
        "</Effect>\n</Layer></Scene>\n</Halvenmark>\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), project.c_str(),
                                                        FXBase::DocumentLoader::kLoadFull, &context));
    // At least one scene is needed before 1 is subtracted from the count below. The last scene is
    // taken, so scenes already in the document do not matter.
    ASSERT_GE(m_document->GetNumScenes(), 1u);
    FXBase::Scene* scene = m_document->GetScene(m_document->GetNumScenes() - 1);
    ASSERT_GE(scene->GetNumLayers(), 1);
    FXBase::Layer* layer = scene->GetLayer(0);
    ASSERT_GE(layer->GetNumNodes(), 1);
    // Null if the loader made some other node for the class id; the assertion keeps the lookups
    // below from using it.
    auto* node = dynamic_cast<FwdMeshingVolumeNode*>(layer->GetNode(0));
    ASSERT_NE(node, nullptr);
    // The text is turned into a number before comparing, so "64" and "64.0" would both pass. Each
    // lookup names the new group, though the file has the value under "Attributes".
    EXPECT_EQ(std::stoi(node->FindProperty("Field Generation", "Grid Width")->GetValueString()), 64);
    EXPECT_FLOAT_EQ(std::stof(node->FindProperty("Lighting", "Shadow Absorb")->GetValueString()), 0.25f);
    // Must be the stored 2 and not the default of 0.1, which shows that the value was read from
    // the file.
    EXPECT_FLOAT_EQ(std::stof(node->FindProperty(kAttributes, "Distance Alpha Scale")->GetValueString()), 2.0f);
}

} // namespace Halvenmark::FwdFX::VolumeWrapperTests
