/*
 * Checks the mesh generator wrapper from its declared properties through to the engine node and
 * back from a stored project. Grid sides and buffer sizes are converted on the way: the static
 * functions GridCells and Capacity are tested alone first, and then again through loaded
 * properties. Switches arrive as integer members, and animated values as envelopes. The tests at
 * the end need a project document, one to resolve a shader by its resource id and one to load the
 * node from project text.
 */
#include "FwdFX/Meshing/FwdMeshingMeshGeneratorNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the mesh generator root: its properties, groups and
// defaults, the registry row and the projects that stored it, what an
// engine update writes and binds (grid sides, capacities), the answers
// and the listed action.
namespace Halvenmark::FwdFX::MeshGeneratorWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kMeshGeneratorClassId = "62DE7420-0C52-4AAE-B55F-B31845480A59";

TEST(FwdMeshingMeshGeneratorNodeTest, PropertiesGroupsAndDefaults)
{
    // The wrapper is used as constructed, without Initialise, so these are the declared values
    // alone.
    Core::Ref<FwdMeshingMeshGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingMeshGeneratorNode);
    // Order and text both count here. Visible is declared as 1.0 while Max Tessellation Factor is
    // 1, and the strings must match that exactly.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Generator Shader = 0",
                                        "Grid Width = 256",
                                        "Grid Height = 256",
                                        "Grid Depth = 256",
                                        "Error Tolerance = 0",
                                        "Smoothing Iterations = 0",
                                        "HQ Smoothing = 0",
                                        "Distance Field Normals = 0",
                                        "Seal Boundaries = 0",
                                        "Generate Colours = 0",
                                        "Generate UVs = 0",
                                        "Visible = 1.0",
                                        "Dynamic = 1.0",
                                        "Vertex Buffer Size (100,000s) = 0",
                                        "Triangle Buffer Size (100,000s) = 0",
                                        "Show Metrics = 0",
                                        "Tessellation Enabled = 0",
                                        "Max Tessellation Factor = 1"}));
    // The baked shader has a group of its own, so it does not appear among the attributes above.
    EXPECT_EQ(Testing::Declared(*node, "Internal"), std::vector<std::string>{"Baked Shader = 0"});
    // The expected count comes from the shared material table, so the test follows changes made
    // there.
    EXPECT_EQ(Testing::Declared(*node, "Material").size(), FXBase::MaterialPropertyGroup::GetRows().size());

    EXPECT_EQ(node->GetName(), "Procedural Meshing");
    EXPECT_STREQ(node->GetNodeTypeName(), "Procedural Meshing");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    EXPECT_EQ(node->GetEngineNode(), &node->GetNode());

    // "Bake Sequence" is listed and does nothing.
    std::vector<std::string> actions;
    node->GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Bake Sequence"});
    node->RunAction("Bake Sequence", nullptr);
    // The count must still be zero after the action, which shows that running it did not trigger a
    // generation.
    EXPECT_EQ(node->GetNode().m_generationCount, 0u);
}

// The row made the placeholder before; it now makes the wrapper under the
// same identifier.
TEST(FwdMeshingMeshGeneratorNodeTest, TheRegistryRowCreatesTheWrapper)
{
    // Found by class id. The check after it is an assertion that stops the test, because the lines
    // below read through the pointer.
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kMeshGeneratorClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Procedural Meshing");
    EXPECT_STREQ(row->description, "Procedural Meshing Node");
    EXPECT_STREQ(row->category, "Procedural::Render Nodes");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kMeshGeneratorClassId);
    // The row hands out a base class reference, so only the cast can show that the concrete
    // wrapper was made.
    auto* wrapper = dynamic_cast<FwdMeshingMeshGeneratorNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetEngineNode()->GetNodeTypeId(), 3438321u);
}

TEST(FwdMeshingMeshGeneratorNodeTest, GridSidesAndCapacitiesAsTheEngineTakesThem)
{
    struct GridRow
    {
        int32_t voxels;
        int32_t cells;
    };
    // A side in voxels becomes cells of 16 voxels, held to 4 to 64 cells. 160 gives 10 and 224
    // gives 14. 32 would give 2 and is raised to 4, while 2000 would give 125 and is cut to 64. A
    // negative side ends at the upper limit, not the lower: -16 gives 64.
    const GridRow grids[] = {{256, 16}, {32, 4}, {2000, 64}, {160, 10}, {224, 14}, {64, 4}, {1024, 64}, {-16, 64}};
    for (const GridRow& row : grids)
        EXPECT_EQ(FwdMeshingMeshGeneratorNode::GridCells(row.voxels), row.cells) << row.voxels;
    struct CapacityRow
    {
        int32_t blocks;
        uint32_t elements;
    };
    // One block is 102400 elements, although the property names speak of 100,000s. The result
    // stops at 16777216: 163 blocks give 16691200 and still fit, while 164 would give 16793600 and
    // are cut. Zero and negative counts give 0. For 40000 blocks and the largest int the product
    // no longer fits a signed 32-bit integer, yet the answer must still be the upper limit.
    const CapacityRow capacities[] = {{0, 0},           {-5, 0},          {1, 102400},          {163, 16691200},
                                      {164, 16777216},  {40000, 16777216}, {2147483647, 16777216}};
    for (const CapacityRow& row : capacities)
        EXPECT_EQ(FwdMeshingMeshGeneratorNode::Capacity(row.blocks), row.elements) << row.blocks;
}

TEST(FwdMeshingMeshGeneratorNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingMeshGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingMeshGeneratorNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingMeshGeneratorNode& engine = node->GetNode();
    // The declared side of 256 voxels, divided by 16.
    EXPECT_EQ(engine.m_gridCells[0], 16);
    // Zero does not mean an empty buffer. It leaves the size to the engine, whose VertexCapacity
    // then answers 4194304.
    EXPECT_EQ(engine.m_maxVertices, 0u);
    EXPECT_EQ(engine.VertexCapacity(), 4194304u);

    // Each row pairs a property and a new value with the envelope that must follow it. No value
    // equals its declared default, so a lost edit cannot pass.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Error Tolerance", 0.5f, &engine.m_errorTolerance},
                                        {"Smoothing Iterations", 2.7f, &engine.m_smoothingIterations},
                                        {"Visible", 0.0f, &engine.m_visible},
                                        {"Dynamic", 0.0f, &engine.m_dynamic},
                                        {"Max Tessellation Factor", 4.0f, &engine.m_maxTessellationFactor}});

    struct MemberRow
    {
        const char* property;
        const char* value;
        // A pointer to member lets one loop check each switch on the same engine node.
        int32_t Fwd::MeshingMeshGeneratorNode::*member;
    };
    const MemberRow members[] = {
        {"HQ Smoothing", "1", &Fwd::MeshingMeshGeneratorNode::m_hqSmoothing},
        {"Distance Field Normals", "1", &Fwd::MeshingMeshGeneratorNode::m_distanceFieldNormals},
        {"Seal Boundaries", "1", &Fwd::MeshingMeshGeneratorNode::m_sealBoundaries},
        {"Generate Colours", "1", &Fwd::MeshingMeshGeneratorNode::m_generateColours},
        {"Generate UVs", "1", &Fwd::MeshingMeshGeneratorNode::m_generateUVs},
        {"Show Metrics", "1", &Fwd::MeshingMeshGeneratorNode::m_showMetrics},
        {"Tessellation Enabled", "1", &Fwd::MeshingMeshGeneratorNode::m_tessellationEnabled},
    };
    for (const MemberRow& row : members)
    {
        SCOPED_TRACE(row.property);
        // The member is checked for 0 before the load, so the 1 afterwards must come from this
        // property and not from an earlier row.
        EXPECT_EQ(engine.*row.member, 0);
        Testing::Load(*node, row.property, row.value);
        EXPECT_EQ(engine.*row.member, 1);
    }

    // 32 and 2000 are not in the option list, but stored text can still hold them, so the limits
    // apply on loading as well. The three sides become 10, 4 and 64 cells, in the order width,
    // height, depth.
    Testing::Load(*node, "Grid Width", "160");
    Testing::Load(*node, "Grid Height", "32");
    Testing::Load(*node, "Grid Depth", "2000");
    EXPECT_EQ(engine.m_gridCells[0], 10);
    EXPECT_EQ(engine.m_gridCells[1], 4);
    EXPECT_EQ(engine.m_gridCells[2], 64);
    // One value on each side of the limit: 163 blocks pass in full and 164 are cut to 16777216.
    Testing::Load(*node, "Vertex Buffer Size (100,000s)", "163");
    Testing::Load(*node, "Triangle Buffer Size (100,000s)", "164");
    EXPECT_EQ(engine.m_maxVertices, 16691200u);
    EXPECT_EQ(engine.m_maxTriangles, 16777216u);
    // A negative count replaces the earlier 16691200 with 0, so the engine falls back to its own
    // capacity instead of seeing a huge unsigned number.
    Testing::Load(*node, "Vertex Buffer Size (100,000s)", "-5");
    EXPECT_EQ(engine.m_maxVertices, 0u);
    EXPECT_EQ(engine.VertexCapacity(), 4194304u);

    Testing::Edit(*node, "Material", "Alpha", 0.25f);
    EXPECT_FLOAT_EQ(engine.m_materialParameters.m_alpha.GetValue(), 0.25f);

    // A generator handed in is written.
    Fwd::MeshingMeshGeneratorNode copy;
    // The copy was never edited, so its values show that an update writes the wrapper's present
    // state: 10 cells from the width of 160, the cut triangle count and the switch set in the
    // loop.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_gridCells[0], 10);
    EXPECT_EQ(copy.m_maxTriangles, 16777216u);
    EXPECT_EQ(copy.m_sealBoundaries, 1);
}

TEST(FwdMeshingMeshGeneratorNodeTest, OptionListsWidgetsAndResourceClasses)
{
    Core::Ref<FwdMeshingMeshGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingMeshGeneratorNode);
    // Each size is a multiple of 16 between 64 and 512, which gives 4 to 32 cells. A side chosen
    // from the list is therefore never changed by the limits.
    const std::string sizes = "64:64|128:128|160:160|192:192|224:224|256:256|320:320|384:384|448:448|512:512";
    struct Row
    {
        const char* name;
        std::string options;
        int32_t widget;
    };
    const Row rows[] = {
        {"Grid Width", sizes, 3},
        {"Grid Height", sizes, 3},
        {"Grid Depth", sizes, 3},
        {"Tessellation Enabled", "", 7},
        {"Seal Boundaries", "", 7},
        {"HQ Smoothing", "", 7},
        {"Distance Field Normals", "", 7},
        {"Generate Colours", "", 7},
        {"Generate UVs", "", 7},
        {"Show Metrics", "", 7},
        {"Smoothing Iterations", "", FXBase::kWidgetNumber},
    };
    for (const Row& row : rows)
    {
        // Names the property in a failure message, since all rows run through the same checks.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Testing::Options(*node, kAttributes, row.name), row.options);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, row.name).m_widget, row.widget);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Generator Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // A property that does not refer to a resource must answer with an empty list.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Grid Width").m_resourceClassIds.empty());
    // Only the first entry and its bar are compared, so the rest of the list is left open.
    EXPECT_EQ(Testing::Options(*node, "Material", "Alpha Mode").substr(0, 9), "0:Opaque|");
}

using MeshGeneratorWrapperProjectTest = Testing::ProjectFixture;

TEST_F(MeshGeneratorWrapperProjectTest, TheGeneratorShaderResourceBecomesTheTemplate)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    // An uncompiled shader is enough, because the test compares pointers and never draws.
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(5);
    // The resource must be in the document's manager before the property names it, since the id 5
    // is resolved there.
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    Core::Ref<FwdMeshingMeshGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingMeshGeneratorNode);
    ASSERT_TRUE(node->Initialise());
    auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(kAttributes, "Generator Shader"));
    ASSERT_NE(property, nullptr);
    // The declared id is 0, so the engine starts without a shader.
    EXPECT_EQ(node->GetNode().m_shader, nullptr);
    property->SetResourceId(5);
    // The property only stores the number. This call is what makes the node resolve it and pass
    // the shader on.
    node->OnPropertyChanged(property);
    EXPECT_EQ(node->GetNode().m_shader, instance.Get());
    // Back to no resource: the engine must drop the pointer and not keep the previous shader.
    property->SetResourceId(0);
    node->OnPropertyChanged(property);
    EXPECT_EQ(node->GetNode().m_shader, nullptr);
}

// A project that stored the node under the row's identifier loads it as the
// wrapper with its stored values.
TEST_F(MeshGeneratorWrapperProjectTest, StoredProjectsLoadTheWrapper)
{
    // The class id in the text selects the registry row that creates the node. Only three
    // properties are stored, each with a value other than its declared default, so reading the
    // default back would fail the checks below.
    const std::string project =
        std::string("<Halvenmark version=\"1\">\n"
                    "<Scene name=\"S\" progress=\"0\" id=\"1\"><Layer name=\"3D\" guid=\"L-1\">\n"
                    "<Effect classId=\"") +
        kMeshGeneratorClassId +
        "\" name=\"Mesh\" guid=\"E-1\" rect=\"0 0 130 22\">\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"0\">"
        "<PRP name=\"Grid Width\" propertyType=\"1\" numChannels=\"1\" value=\"128\"/>"
        "<PRP name=\"Seal Boundaries\" propertyType=\"1\" numChannels=\"1\" value=\"1\"/>"
        "<PRP name=\"Smoothing Iterations\" propertyType=\"1\" numChannels=\"1\" value=\"2\"/>"
        "</GRP></PropertyManager>\n"
        "</Effect>\n</Layer></Scene>\n</Halvenmark>\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), project.c_str(),
                                                        FXBase::DocumentLoader::kLoadFull, &context));
    // This must hold before the next line, where subtracting 1 from an unsigned count of zero
    // would wrap round.
    ASSERT_GE(m_document->GetNumScenes(), 1u);
    // The last scene is taken, so the test does not rely on the document being empty before the
    // load.
    FXBase::Scene* scene = m_document->GetScene(m_document->GetNumScenes() - 1);
    ASSERT_GE(scene->GetNumLayers(), 1);
    FXBase::Layer* layer = scene->GetLayer(0);
    ASSERT_GE(layer->GetNumNodes(), 1);
    // The cast fails if the loader made any other kind of node for this class id.
    auto* node = dynamic_cast<FwdMeshingMeshGeneratorNode*>(layer->GetNode(0));
    ASSERT_NE(node, nullptr);
    // The value text is parsed before comparing, so 128 and 128.0 would both be accepted.
    EXPECT_EQ(std::stoi(node->FindProperty(kAttributes, "Grid Width")->GetValueString()), 128);
    EXPECT_EQ(std::stoi(node->FindProperty(kAttributes, "Seal Boundaries")->GetValueString()), 1);
    EXPECT_FLOAT_EQ(std::stof(node->FindProperty(kAttributes, "Smoothing Iterations")->GetValueString()), 2.0f);
}

} // namespace Halvenmark::FwdFX::MeshGeneratorWrapperTests
