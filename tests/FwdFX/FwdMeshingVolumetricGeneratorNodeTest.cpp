/*
 * Takes the volume generator wrapper from its declared properties to the engine node embedded in
 * it and compares each stage with literal expectations. Property text goes in through the test
 * helpers or as project XML; the wrapper turns it into envelopes and plain members, which the
 * tests read back through GetNode(). The edit test calls Initialise() first, and the loading test
 * calls UpdateEngineNode() before it looks at the engine. No node is shared between tests, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
#include "Fwd/Meshing/MeshingVolumetricGeneratorNode.h"
#include "FwdFX/Meshing/FwdMeshingVolumetricGeneratorNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the volume generator: its table and defaults, the
// registry row, what an engine update writes and binds, the grid sizes it
// turns into cells, the answers it shares with the procedural root and its
// inert bake action.
namespace Halvenmark::FwdFX::VolumetricGeneratorWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kClassId = "63CC7C77-4FC1-45C3-8336-0010049DE02A";

TEST(FwdMeshingVolumetricGeneratorNodeTest, PropertiesAndDefaults)
{
    Core::Ref<FwdMeshingVolumetricGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingVolumetricGeneratorNode);
    // The whole vector is compared, so names, default text and order all count. Defaults are
    // compared as text, which makes "1.0" and "1" different here.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Grid Width = 256", "Grid Height = 256", "Grid Depth = 256", "Visible = 1.0",
                                        "Colour = 1,1,1,1", "Depth Alpha Scale = 3.0", "Shadow Absorb = 4.0",
                                        "Shadow Scatter = 0.3", "Shadow Area Scale = 1.0",
                                        "Shadow Tint Colour = 0.5,0.5,0.5,1", "Generator Shader = 0",
                                        "Render Shader = 0"}));
    // The engine node has an error offset but the document offers no property for it; the edit
    // test further down expects the engine's value to stay at 0.
    EXPECT_EQ(node->FindProperty(kAttributes, "Error Offset"), nullptr);
    EXPECT_EQ(node->GetName(), "Procedural Volume Generator");
    EXPECT_STREQ(node->GetNodeTypeName(), "Procedural Volume Generator");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    std::vector<std::string> actions;
    node->GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Bake Sequence"});
    // The action changes nothing.
    const std::vector<std::string> before = Testing::DeclaredProperties(*node);
    node->RunAction("Bake Sequence", nullptr);
    EXPECT_EQ(Testing::DeclaredProperties(*node), before);
}

TEST(FwdMeshingVolumetricGeneratorNodeTest, TheRegistryRowCreatesTheWrapper)
{
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Volume Generator");
    EXPECT_STREQ(row->description, "Volume Generator");
    EXPECT_STREQ(row->category, "Procedural::Render Nodes");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kClassId);
    // The registry hands back a base Node, and the cast shows which class it built. The raw
    // pointer is good only while `made` holds its reference.
    auto* wrapper = dynamic_cast<FwdMeshingVolumetricGeneratorNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // The id is a product of three primes and comes to 3438321, the same number the tracer test
    // expects from its engine node.
    EXPECT_EQ(wrapper->GetEngineNode()->GetNodeTypeId(), 3u * 601u * 1907u);
}

// A sixteenth of the stored size, unsigned, within 4 .. 64 cells.
TEST(FwdMeshingVolumetricGeneratorNodeTest, GridSizesBecomeClampedCells)
{
    struct Case
    {
        int32_t value;
        uint32_t cells;
    };
    // 160 / 16 = 10 passes through, 32 / 16 = 2 rises to 4, and 2048 / 16 = 128 falls to 64. The
    // last case shows the unsigned step: -16 read as 4294967280 gives 268435455 cells and ends at
    // 64, where a signed clamp would give 4.
    const Case cases[] = {{256, 16}, {32, 4}, {0, 4}, {160, 10}, {1024, 64}, {2048, 64}, {4000, 64}, {-16, 64}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FwdMeshingVolumetricGeneratorNode::GridCells(c.value), c.cells);
    }
}

TEST(FwdMeshingVolumetricGeneratorNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingVolumetricGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingVolumetricGeneratorNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingVolumetricGeneratorNode& engine = node->GetNode();
    // The wrapper's defaults replace the engine's.
    EXPECT_EQ(engine.m_gridCells[0], 16u);
    EXPECT_FLOAT_EQ(engine.m_depthAlphaScale.GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(engine.m_shadowAbsorb.GetValue(), 4.0f);
    EXPECT_FLOAT_EQ(engine.m_shadowTintColour.x, 0.5f);
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.m_renderShader, nullptr);

    // Each value differs from the property's default, so an edit that gets lost can't pass by
    // luck.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Visible", 0.0f, &engine.m_visible},
                                        {"Depth Alpha Scale", 9.0f, &engine.m_depthAlphaScale},
                                        {"Shadow Absorb", 0.25f, &engine.m_shadowAbsorb},
                                        {"Shadow Scatter", 2.0f, &engine.m_shadowScatter},
                                        {"Shadow Area Scale", 1.5f, &engine.m_shadowAreaScale}});
    struct Edit
    {
        const char* name;
        const char* value;
    };
    const Edit edits[] = {{"Grid Width", "64"},
                          {"Grid Height", "160"},
                          {"Grid Depth", "2048"},
                          {"Colour", "0.25,0.5,0.75,1"},
                          {"Shadow Tint Colour", "0.1,0.2,0.3,0.4"}};
    // The engine members are read straight after this loop with no update call, so loading a value
    // has to bring the engine up to date by itself. The sizes become 64 / 16 = 4, 160 / 16 = 10
    // and 2048 / 16 = 128, cut to 64.
    for (const Edit& edit : edits)
        Testing::Load(*node, kAttributes, edit.name, edit.value);
    EXPECT_EQ(engine.m_gridCells[0], 4u);
    EXPECT_EQ(engine.m_gridCells[1], 10u);
    EXPECT_EQ(engine.m_gridCells[2], 64u);
    EXPECT_FLOAT_EQ(engine.m_tintColour.y, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_shadowTintColour.w, 0.4f);
    EXPECT_FLOAT_EQ(engine.m_errorOffset.GetValue(), 0.0f);

    // A node of the shared prime handed in is written.
    Fwd::MeshingVolumetricGeneratorNode copy;
    // The copy has seen none of the edits; its 10 cells come from the Grid Height of 160 held by
    // the wrapper.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_gridCells[1], 10u);
    EXPECT_FLOAT_EQ(copy.m_tintColour.z, 0.75f);
}

// The procedural root's shared answers: the long list of grid sizes, colour
// widgets, shader resources for both shaders.
TEST(FwdMeshingVolumetricGeneratorNodeTest, SharesTheProceduralRootsAnswers)
{
    Core::Ref<FwdMeshingVolumetricGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingVolumetricGeneratorNode);
    // Each entry holds the size on both sides of its colon. These are document sizes, not cells:
    // 64 gives the smallest grid of 4 cells, while 1024, 1536 and 2048 all end at 64.
    const std::string sizes = "64:64|128:128|192:192|256:256|384:384|448:448|512:512|768:768|1024:1024|"
                              "1536:1536|2048:2048";
    for (const char* grid : {"Grid Width", "Grid Height", "Grid Depth"})
    {
        SCOPED_TRACE(grid);
        EXPECT_EQ(Testing::Options(*node, kAttributes, grid), sizes);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, grid).m_widget, FXBase::kWidgetChoice);
    }
    for (const char* colour : {"Colour", "Shadow Tint Colour"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, colour).m_widget, FXBase::kWidgetColour) << colour;
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Shadow Absorb").m_widget, FXBase::kWidgetNumber);
    for (const char* shader : {"Generator Shader", "Render Shader"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << shader;
    // The checks above compare by name and would still pass if the constants were renumbered;
    // these two hold the numbers themselves.
    EXPECT_EQ(FXBase::kWidgetColour, 1);
    EXPECT_EQ(FXBase::kWidgetChoice, 3);
}

using VolumetricGeneratorProjectTest = Testing::ProjectFixture;

// A project saved while the row made the placeholder loads into the wrapper
// with its stored values.
TEST_F(VolumetricGeneratorProjectTest, ProjectsLoadTheirStoredValues)
{
    // Both stored properties carry the same propertyType although one value is fractional, and
    // 0.25 must come through uncut.
    const std::string project =
        std::string("<Halvenmark version=\"1\">\n"
                    "<Scene name=\"S\" progress=\"0\" id=\"1\"><Layer name=\"3D\" guid=\"L-1\">\n"
                    "<Effect classId=\"") +
        kClassId +
        "\" name=\"Volume\" guid=\"E-1\" rect=\"0 0 130 22\">\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"0\">"
        "<PRP name=\"Grid Width\" propertyType=\"1\" numChannels=\"1\" value=\"128\"/>"
        "<PRP name=\"Shadow Absorb\" propertyType=\"1\" numChannels=\"1\" value=\"0.25\"/>"
        "</GRP></PropertyManager>\n"
        "</Effect>\n</Layer></Scene>\n</Halvenmark>\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), project.c_str(),
                                                        FXBase::DocumentLoader::kLoadFull, &context));
    FXBase::Scene* scene = m_document->GetScene(m_document->GetNumScenes() - 1);
    ASSERT_GE(scene->GetNumLayers(), 1);
    FXBase::Layer* layer = scene->GetLayer(0);
    ASSERT_GE(layer->GetNumNodes(), 1);
    auto* node = dynamic_cast<FwdMeshingVolumetricGeneratorNode*>(layer->GetNode(0));
    ASSERT_NE(node, nullptr);
    // Parsing the text before comparing leaves its exact form open: "128" and "128.0" would both
    // do.
    EXPECT_EQ(std::stoi(node->FindProperty(kAttributes, "Grid Width")->GetValueString()), 128);
    EXPECT_FLOAT_EQ(std::stof(node->FindProperty(kAttributes, "Shadow Absorb")->GetValueString()), 0.25f);
    // Null selects the embedded node, the one GetNode() returns. The stored 128 gives 128 / 16 = 8
    // cells, where the default of 256 would give 16.
    node->UpdateEngineNode(nullptr);
    EXPECT_EQ(node->GetNode().m_gridCells[0], 8u);
}

} // namespace Halvenmark::FwdFX::VolumetricGeneratorWrapperTests
