/*
 * Follows the volumetric tracer wrapper from declared defaults, through edits or project XML, to
 * the MeshingVolumetricRendererNode embedded in it. Two kinds of engine state are read back: plain
 * members, which an engine update writes, and envelopes, whose current value comes from
 * GetValue(). UpdateEngineNode() writes a renderer handed to it and otherwise falls back on the
 * embedded node. The steps of the long edit test depend on their order, since its last checks use
 * values left behind by earlier edits.
 */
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
#include "Fwd/Meshing/MeshingVolumeNode.h"
#include "Fwd/Meshing/MeshingVolumetricRendererNode.h"
#include "FwdFX/Meshing/FwdMeshingVolumetricTracerNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the volumetric renderer: its table and defaults,
// the registry row, what an engine update writes and binds (the shadow map
// clamps among it), the property answers and a project that stored the
// row's values before the wrapper existed.
namespace Halvenmark::FwdFX::VolumetricTracerWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kTracerClassId = "9D7D74B9-A5D9-45FC-8AD3-27421A60A5E2";

TEST(FwdMeshingVolumetricTracerNodeTest, PropertiesAndDefaults)
{
    Core::Ref<FwdMeshingVolumetricTracerNode> node = Core::MakeRefAdopted(new FwdMeshingVolumetricTracerNode);
    std::vector<std::string> declared = Testing::DeclaredProperties(*node);
    // Entries declared ahead of "Visible" are dropped and so not checked here. If "Visible" were
    // missing or had another default, find() would return the end, the whole list would be erased
    // and the comparison with the 26 entries would fail.
    declared.erase(declared.begin(), std::find(declared.begin(), declared.end(), "Attributes / Visible = 1.0"));
    EXPECT_EQ(declared, (std::vector<std::string>{"Attributes / Visible = 1.0",
                                                  "Attributes / Alpha = 1.0",
                                                  "Attributes / Colour = 1,1,1,1",
                                                  "Attributes / Depth Alpha Scale = 3.0",
                                                  "Attributes / Max Depth = 10.0",
                                                  "Attributes / Num Slices = 64",
                                                  "Attributes / Error Tolerance = 0",
                                                  "Attributes / Coarse Alpha Threshold = 4",
                                                  "Attributes / Fine Alpha Threshold = 2",
                                                  "Attributes / Shadow Area = 1.0",
                                                  "Attributes / Shadow Max Distance = 10.0",
                                                  "Attributes / Direct Illumination Intensity = 1.0",
                                                  "Attributes / Shadow Absorb = 4.0",
                                                  "Attributes / Shadow Scatter = 0.3",
                                                  "Attributes / Shadow Tint Colour = 0.5,0.5,0.5,1",
                                                  "Attributes / Shadow Map Size = 512",
                                                  "Attributes / Shadow Map Slices = 256",
                                                  "Attributes / Ambient Tint Colour = 0.5,0.5,0.5,1",
                                                  "Attributes / Ambient Absorb = 0.2",
                                                  "Attributes / Ambient Intensity = 0.2",
                                                  "Attributes / Static Shadows = 0",
                                                  "Attributes / Apply Shadows To Solid Objects = 0",
                                                  "Attributes / Apply Shadows From Solid Objects = 0",
                                                  "Attributes / Generator Shader = 0",
                                                  "Attributes / Render Shader = 0",
                                                  "Internal / Baked Shader = 0"}));
    // A new tracer carries the same node name as the volume generator; the type name on the next
    // line is what differs.
    EXPECT_EQ(node->GetName(), "Procedural Volume Generator");
    EXPECT_STREQ(node->GetNodeTypeName(), "Procedural Volume Tracer");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
}

TEST(FwdMeshingVolumetricTracerNodeTest, TheRegistryRowCreatesTheWrapper)
{
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kTracerClassId));
    ASSERT_NE(row, nullptr);
    // The row's position is fixed as well as its content, so a row inserted ahead of it shifts the
    // index and fails here.
    EXPECT_EQ(Testing::RowIndexOf(kTracerClassId), 221);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Volumetric Tracer");
    EXPECT_STREQ(row->description, "Volume Tracer");
    EXPECT_STREQ(row->category, "WIP");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kTracerClassId);
    auto* wrapper = dynamic_cast<FwdMeshingVolumetricTracerNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // 3438321 is 3 * 601 * 1907, the id the generator test expects from its own engine node. The
    // id alone therefore doesn't tell the two wrappers apart; the cast above does.
    EXPECT_EQ(wrapper->GetEngineNode()->GetNodeTypeId(), 3438321u);
}

TEST(FwdMeshingVolumetricTracerNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingVolumetricTracerNode> node = Core::MakeRefAdopted(new FwdMeshingVolumetricTracerNode);
    // Initialise() alone has to carry the defaults into the engine: no edit or explicit update
    // comes before the checks that follow.
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingVolumetricRendererNode& engine = node->GetNode();
    // The wrapper's defaults replace the engine's own.
    EXPECT_FLOAT_EQ(engine.m_depthAlphaScale.GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(engine.m_shadowAbsorb.GetValue(), 4.0f);
    EXPECT_FLOAT_EQ(engine.m_shadowArea.GetValue(), 1.0f);
    EXPECT_EQ(engine.m_volumeSlices, 64);
    EXPECT_FLOAT_EQ(engine.m_shadowColour.x, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_ambientColour.y, 0.5f);

    // Fourteen properties are paired with the address of the envelope that should receive them.
    // Each value differs from its default, so an edit that misses its own envelope shows up.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Visible", 0.5f, &engine.m_visible},
                                        {"Alpha", 0.75f, &engine.m_alpha},
                                        {"Depth Alpha Scale", 8.0f, &engine.m_depthAlphaScale},
                                        {"Max Depth", 12.0f, &engine.m_maxDepth},
                                        {"Error Tolerance", 0.01f, &engine.m_errorTolerance},
                                        {"Coarse Alpha Threshold", 3.0f, &engine.m_coarseAlphaThreshold},
                                        {"Fine Alpha Threshold", 1.5f, &engine.m_fineAlphaThreshold},
                                        {"Shadow Area", 2.0f, &engine.m_shadowArea},
                                        {"Shadow Max Distance", 9.0f, &engine.m_shadowMaxDistance},
                                        {"Direct Illumination Intensity", 1.5f, &engine.m_directIlluminationIntensity},
                                        {"Shadow Absorb", 2.5f, &engine.m_shadowAbsorb},
                                        {"Shadow Scatter", 0.1f, &engine.m_shadowScatter},
                                        {"Ambient Absorb", 0.4f, &engine.m_ambientAbsorb},
                                        {"Ambient Intensity", 0.3f, &engine.m_ambientIntensity}});

    // The shadow map's size and slices are clamped on their way in.
    const struct
    {
        const char* size;
        const char* slices;
        // Size is held to 64 .. 1024 and slices to 32 .. 512: 10 x 1 rises to 64 x 32, and 5000 x
        // 9999 falls to 1024 x 512. 300 x 100 passes unchanged, so nothing is rounded to a power
        // of two. That row has to stay last, because the check on the copied renderer further down
        // expects the size of 300 it leaves behind.
        int32_t expectedSize, expectedSlices;
    } clamps[] = {{"10", "1", 64, 32}, {"5000", "9999", 1024, 512}, {"300", "100", 300, 100}};
    for (const auto& c : clamps)
    {
        SCOPED_TRACE(std::string(c.size) + " x " + c.slices);
        Testing::Load(*node, kAttributes, "Shadow Map Size", c.size);
        Testing::Load(*node, kAttributes, "Shadow Map Slices", c.slices);
        // No UpdateEngineNode() call stands between the loads and these reads, so each load must
        // reach the engine, clamp included, on its own.
        EXPECT_EQ(engine.m_shadowMapSize, c.expectedSize);
        EXPECT_EQ(engine.m_shadowMapSlices, c.expectedSlices);
    }
    struct Edit
    {
        const char* name;
        const char* value;
    };
    // Num Slices goes in as 4 and is expected as 4; the floor of 32 belongs to the shadow map
    // slices alone.
    for (const Edit& e : {Edit{"Num Slices", "4"}, Edit{"Static Shadows", "1"},
                          Edit{"Apply Shadows To Solid Objects", "1"}, Edit{"Apply Shadows From Solid Objects", "1"},
                          Edit{"Colour", "0.25,0.5,0.75,1"}, Edit{"Shadow Tint Colour", "0.1,0.2,0.3,1"},
                          Edit{"Ambient Tint Colour", "0.9,0.8,0.7,1"}})
        Testing::Load(*node, kAttributes, e.name, e.value);
    EXPECT_EQ(engine.m_volumeSlices, 4);
    EXPECT_EQ(engine.m_staticShadows, 1);
    EXPECT_EQ(engine.m_applyShadowsToSolid, 1);
    EXPECT_EQ(engine.m_applyShadowsFromSolid, 1);
    // One component of each colour is compared, and in each case the loaded number differs from
    // the default (0.75 against 1, 0.2 and 0.9 against 0.5), so an untouched colour fails.
    EXPECT_FLOAT_EQ(engine.m_tintColour.z, 0.75f);
    EXPECT_FLOAT_EQ(engine.m_shadowColour.y, 0.2f);
    EXPECT_FLOAT_EQ(engine.m_ambientColour.x, 0.9f);
    // Without shader resources the node's own shaders stay in charge.
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.m_renderShader, nullptr);

    // A renderer handed in is written; a node of another prime is not, and
    // the embedded one is written instead.
    Fwd::MeshingVolumetricRendererNode copy;
    // The copy never received an edit, so 4 slices and a size of 300 show that one update carries
    // over values loaded at different times, not just the latest change.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_volumeSlices, 4);
    EXPECT_EQ(copy.m_shadowMapSize, 300);
    Fwd::MeshingVolumeNode other;
    // The member already holds 4 from the edits. Planting 99 makes the write visible; without it
    // the last check would pass even if the update did nothing.
    engine.m_volumeSlices = 99;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_volumeSlices, 4);
}

TEST(FwdMeshingVolumetricTracerNodeTest, WidgetsAndResourceClasses)
{
    Core::Ref<FwdMeshingVolumetricTracerNode> node = Core::MakeRefAdopted(new FwdMeshingVolumetricTracerNode);
    const struct
    {
        const char* name;
        // Kept as a plain integer so that the named constants and the bare 7 of the three switches
        // fit one column.
        int32_t widget;
    } rows[] = {
        {"Colour", FXBase::kWidgetColour},
        {"Shadow Tint Colour", FXBase::kWidgetColour},
        {"Ambient Tint Colour", FXBase::kWidgetColour},
        {"Static Shadows", 7},
        {"Apply Shadows To Solid Objects", 7},
        {"Apply Shadows From Solid Objects", 7},
        {"Num Slices", FXBase::kWidgetNumber},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, row.name).m_widget, row.widget);
    }
    for (const char* shader : {"Generator Shader", "Render Shader"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << shader;
    // "Baked Shader" has no class of its own.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryResourceClasses, "Internal", "Baked Shader").m_resourceClassIds.empty());
}

using VolumetricTracerProjectTest = Testing::ProjectFixture;

// A project that stored the row's values (read through the placeholder
// before the wrapper existed) now loads into the wrapper, values and all.
TEST_F(VolumetricTracerProjectTest, StoredValuesLoadIntoTheWrapper)
{
    // The three stored values all differ from their defaults (64, 512 and 4.0), and the size of
    // 2048 lies above the 1024 limit, so the load runs through the clamp too.
    const std::string project =
        std::string("<Halvenmark version=\"1\">\n"
                    "<Scene name=\"S\" progress=\"0\" id=\"1\"><Layer name=\"3D\" guid=\"L-1\">\n"
                    "<Effect classId=\"") +
        kTracerClassId +
        "\" name=\"Tracer\" guid=\"E-1\" rect=\"0 0 130 22\">\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"0\">"
        "<PRP name=\"Num Slices\" propertyType=\"1\" numChannels=\"1\" value=\"32\"/>"
        "<PRP name=\"Shadow Map Size\" propertyType=\"1\" numChannels=\"1\" value=\"2048\"/>"
        "<PRP name=\"Shadow Absorb\" propertyType=\"1\" numChannels=\"1\" value=\"0.25\"/>"
        "</GRP></PropertyManager>\n"
        "</Effect>\n</Layer></Scene>\n</Halvenmark>\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), project.c_str(),
                                                        FXBase::DocumentLoader::kLoadFull, &context));
    // The count is checked before 1 is taken from it, since with no scene the subtraction would
    // give no valid index.
    ASSERT_GE(m_document->GetNumScenes(), 1u);
    FXBase::Scene* scene = m_document->GetScene(m_document->GetNumScenes() - 1);
    ASSERT_GE(scene->GetNumLayers(), 1);
    FXBase::Layer* layer = scene->GetLayer(0);
    ASSERT_GE(layer->GetNumNodes(), 1);
    // A node of another class, such as a placeholder, makes the cast null, and the assertion ends
    // the test before the pointer is used.
    auto* node = dynamic_cast<FwdMeshingVolumetricTracerNode*>(layer->GetNode(0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::stoi(node->FindProperty(kAttributes, "Num Slices")->GetValueString()), 32);
    // Null selects the embedded node, so the results are read through GetNode().
    node->UpdateEngineNode(nullptr);
    EXPECT_EQ(node->GetNode().m_volumeSlices, 32);
    // The stored 2048 is cut to 1024 on its way to the engine, so the limit holds for loaded
    // projects as well as for edits.
    EXPECT_EQ(node->GetNode().m_shadowMapSize, 1024);
    // Shadow Absorb lives in an envelope, whose value is read after UpdateEnvelopes(); the two
    // members above needed just UpdateEngineNode(). The result of 0.25 in place of 4.0 shows the
    // stored value arrived.
    node->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node->GetNode().m_shadowAbsorb.GetValue(), 0.25f);
}

} // namespace Halvenmark::FwdFX::VolumetricTracerWrapperTests
