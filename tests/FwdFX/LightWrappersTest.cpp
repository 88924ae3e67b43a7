/*
 * Runs the light wrappers along two paths. The first tests build wrappers directly, initialise
 * them, edit properties and read the engine light node; the later ones assemble a small project as
 * XML text, load it and look up the light in the first layer. LightElement, Property and LayerWith
 * build the text, and ReadLight loads it into the fixture's document, returning a raw pointer to a
 * node reached through that document. Values held in envelopes are read after UpdateEnvelopes has
 * run, plain members straight after the edit.
 */
#include "FwdFX/Lighting/FwdLights.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The four light wrappers: what they declare, what reaches the light, what
// they answer the editor, and a light of a loaded project reaching the
// frame's light list and the forward-light buffer.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Shadow settings are declared in a group of their own, so a query or edit has to name this group
// rather than kAttributes to find them.
constexpr const char* kShadows = "Shadows";

TEST(LightWrappersTest, DefaultsReachTheLight)
{
    FwdLight light;
    EXPECT_EQ(light.GetName(), "Light");
    EXPECT_EQ(light.GetColour(), 0xAAFFAAu);
    ASSERT_TRUE(light.Initialise());
    Fwd::LightNode& node = light.GetNode();
    EXPECT_EQ(node.m_lightType, Scenegraph::LightNode::Spot);
    EXPECT_EQ(node.m_lightingModel, 1);
    EXPECT_EQ(node.m_parallelProjection, 0);
    EXPECT_EQ(node.m_shadowMapSize, 2048u);
    EXPECT_EQ(node.m_showLightCone, 1);
    EXPECT_EQ(node.m_name, "Light");
    Scenegraph::TransformState state;
    // Brightness, angles and distances are envelopes, so they are evaluated at time 0 before
    // m_currentValue is read. The type, model and size above are plain members and need no such
    // step.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_brightness.m_currentValue, 2.0f);
    EXPECT_FLOAT_EQ(node.m_coneAngle.m_currentValue, 80.0f);
    EXPECT_FLOAT_EQ(node.m_attenuation.m_currentValue, 30.0f);
    EXPECT_FLOAT_EQ(node.m_zBias.m_currentValue, 0.0f);
    EXPECT_FLOAT_EQ(node.m_projectionMapAmount.m_currentValue, 1.0f);

    // The last argument is the channel, counted from zero: channel 1 of "Colour" is green, which
    // is why m_colourG is read below.
    Edit(light, kAttributes, "Colour", 0.5f, 1);
    Edit(light, kAttributes, "Brightness", 3.0f);
    // The property stores the type's number, here 1 for Omni. The light starts as a Spot, so the
    // check below sees a real change.
    Edit(light, kAttributes, "Light Type", 1.0f);
    Edit(light, kShadows, "Invert Shadows", 5.0f);
    // The envelopes are evaluated again, so that the reads below see the edited curves and not the
    // values left by the first call.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_colourG.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(node.m_brightness.m_currentValue, 3.0f);
    EXPECT_EQ(node.m_lightType, Scenegraph::LightNode::Omni);
    // Flags are 0 or 1 whatever the property holds.
    EXPECT_EQ(node.m_invertShadows, 1);
}

// The general light takes its type from a property, while these three wrappers arrive at theirs
// through Initialise alone, with no edit made.
TEST(LightWrappersTest, EachKindFixesItsTypeAndModel)
{
    FwdAmbientLight ambient;
    FwdAreaLight area;
    FwdDirectionalLight directional;
    // The casts give the entries one common pointer type; a braced list of three different pointer
    // types could not be deduced for the loop.
    for (FwdBaseNode* wrapper : {static_cast<FwdBaseNode*>(&ambient), static_cast<FwdBaseNode*>(&area),
                                 static_cast<FwdBaseNode*>(&directional)})
    {
        EXPECT_EQ(wrapper->GetColour(), 0xAAFFAAu);
        ASSERT_TRUE(wrapper->Initialise());
        // A new wrapper is named after its type, so the name and the type name agree until someone
        // renames the node.
        EXPECT_EQ(wrapper->GetName(), wrapper->GetNodeTypeName());
    }
    EXPECT_EQ(ambient.GetNode().m_lightType, Scenegraph::LightNode::OmniAmbient);
    EXPECT_EQ(area.GetNode().m_lightType, Scenegraph::LightNode::Area);
    EXPECT_EQ(area.GetNode().m_lightingModel, 1);
    EXPECT_EQ(area.GetNode().m_parallelProjection, 0);
    EXPECT_EQ(directional.GetNode().m_lightType, Scenegraph::LightNode::Directional);
    EXPECT_EQ(directional.GetNode().m_lightingModel, 1);
    // Parallel projection sets the directional light apart: it gets 1, while the area light and
    // the default spot light get 0.
    EXPECT_EQ(directional.GetNode().m_parallelProjection, 1);
    Scenegraph::TransformState state;
    ambient.GetNode().UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(ambient.GetNode().m_innerAttenuation.m_currentValue, 70.0f);
    // The ambient light starts at brightness 1, not at the 2 of the general light, so their
    // defaults must not be merged.
    EXPECT_FLOAT_EQ(ambient.GetNode().m_brightness.m_currentValue, 1.0f);
}

// The size is limited on its way to the node, at both ends: 64 is raised to 128, 10000 is lowered
// to 8192, and 1024 lies inside and passes unchanged. All three wrappers that are given the
// property must agree on these limits.
TEST(LightWrappersTest, ShadowMapSizesAreLimited)
{
    const std::pair<float, uint32_t> cases[] = {{64.0f, 128u}, {10000.0f, 8192u}, {1024.0f, 1024u}};
    for (const auto& [size, expected] : cases)
    {
        // Adds the size to any failure message, since the same checks run for each case.
        SCOPED_TRACE(size);
        // New wrappers are made for each size, so no result can be left over from the case before.
        FwdLight light;
        FwdAreaLight area;
        FwdDirectionalLight directional;
        for (FwdBaseNode* wrapper : {static_cast<FwdBaseNode*>(&light), static_cast<FwdBaseNode*>(&area),
                                     static_cast<FwdBaseNode*>(&directional)})
        {
            ASSERT_TRUE(wrapper->Initialise());
            Edit(*wrapper, kShadows, "Shadow Map Size", size);
        }
        EXPECT_EQ(light.GetNode().m_shadowMapSize, expected);
        EXPECT_EQ(area.GetNode().m_shadowMapSize, expected);
        EXPECT_EQ(directional.GetNode().m_shadowMapSize, expected);
    }
}

TEST(LightWrappersTest, AreaLightGridSizesAndSides)
{
    FwdAreaLight area;
    ASSERT_TRUE(area.Initialise());
    Fwd::LightNode& node = area.GetNode();
    EXPECT_EQ(node.m_shadowGridSize, 1);
    EXPECT_EQ(node.m_samplingGridSize, 2);
    EXPECT_EQ(node.m_singleSided, 0);
    Edit(area, kShadows, "Shadow Grid Size", 300.0f);
    // 300 is cut to 256, the largest shadow grid the node is given.
    EXPECT_EQ(node.m_shadowGridSize, 256);
    Edit(area, kShadows, "Sampling Grid Size", 9.0f);
    EXPECT_EQ(node.m_samplingGridSize, 9);
    // The property and the member have opposite senses: "Double Sided" 0 must give m_singleSided
    // 1. The check before any edit, which finds 0, matches a light that starts out double sided.
    Edit(area, kAttributes, "Double Sided", 0.0f);
    EXPECT_EQ(node.m_singleSided, 1);
    Edit(area, kAttributes, "Visible Surface", 1.0f);
    EXPECT_EQ(node.m_visibleSurface, 1);

    // The range answered to the editor is 8 to 45, but it does not bound what reaches the node:
    // the 256 above went through, and so did the starting value of 1. The limit in the wrapper and
    // the range for the editor are two separate rules.
    const FXBase::PropertyQuery range = Ask(area, FXBase::kQueryRange, kShadows, "Shadow Grid Size");
    EXPECT_FLOAT_EQ(range.m_min, 8.0f);
    EXPECT_FLOAT_EQ(range.m_max, 45.0f);
    // The grid sizes follow the point-based map type, not the shadow switch.
    EXPECT_FALSE(Ask(area, FXBase::kQueryFlag12, kShadows, "Shadow Grid Size").m_kind12Flag);
    // "Casts Shadows" is not edited in this test, so the flag turns true through the map type
    // alone. "Shadow Softness" stays off at the same setting, which shows that the type does not
    // switch on the whole group.
    Edit(area, kShadows, "Shadow Map Type", 5.0f);
    EXPECT_TRUE(Ask(area, FXBase::kQueryFlag12, kShadows, "Shadow Grid Size").m_kind12Flag);
    EXPECT_FALSE(Ask(area, FXBase::kQueryFlag12, kShadows, "Shadow Softness").m_kind12Flag);
    // There are four choices, yet 5 was a meaningful value above, so the stored number is not the
    // position in the list.
    EXPECT_EQ(Ask(area, FXBase::kQueryOptions, kShadows, "Shadow Map Type").m_options.size(), 4u);
}

TEST(LightWrappersTest, WhatTheEditorIsToldFollowsTheTypeAndTheShadowSwitch)
{
    FwdLight light;
    ASSERT_TRUE(light.Initialise());
    // One question to the editor side: the light type to set first, the property to ask about, and
    // whether its flag must then be true.
    struct Case
    {
        float type;
        const char* group;
        const char* name;
        bool enabled;
    };
    // The rows run in order on one light, and each sets the type before asking. The cone and
    // projection settings are on for type 2, the Spot, while type 1, Omni, keeps brightness and
    // the shadow switch but loses the penumbra. "Casts Shadows" is left alone throughout, so the
    // shadow map size is still off in the last row.
    const Case cases[] = {
        {0, kAttributes, "Falloff Mode", false},
        {0, kAttributes, "Attenuation Distance", false},
        {0, kAttributes, "Light Cone Angle", false},
        {2, kAttributes, "Light Cone Angle", true},
        {2, kAttributes, "Projection Image", true},
        {2, kAttributes, "Falloff Power", true},
        {1, kAttributes, "Penumbra Falloff Power", false},
        {1, kAttributes, "Brightness", true},
        {1, kShadows, "Casts Shadows", true},
        {1, kShadows, "Shadow Map Size", false},
    };
    for (const Case& c : cases)
    {
        // The cast to int keeps the message short: std::to_string on a float would print 2.000000
        // instead of 2.
        SCOPED_TRACE(std::string(c.name) + " at type " + std::to_string(int(c.type)));
        Edit(light, kAttributes, "Light Type", c.type);
        EXPECT_EQ(Ask(light, FXBase::kQueryFlag12, c.group, c.name).m_kind12Flag, c.enabled);
    }
    // The light is still of type 1 from the last row, where the shadow map size was off. Only the
    // switch changes here, so it alone accounts for the new answer.
    Edit(light, kShadows, "Casts Shadows", 1.0f);
    EXPECT_TRUE(Ask(light, FXBase::kQueryFlag12, kShadows, "Shadow Map Size").m_kind12Flag);

    EXPECT_EQ(Ask(light, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(light, FXBase::kQueryWidget, kAttributes, "Light Type").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(light, FXBase::kQueryWidget, kShadows, "Soften Shadows").m_widget, 7);
    const FXBase::PropertyQuery types = Ask(light, FXBase::kQueryOptions, kAttributes, "Light Type");
    ASSERT_EQ(types.m_options.size(), 5u);
    EXPECT_EQ(types.m_options[0].label, "Spot");
    // Spot is listed first but stores 2. Positions and values differ, so code that handles a
    // choice must use the value and never the index.
    EXPECT_EQ(types.m_options[0].value, 2);
    EXPECT_EQ(types.m_options[4].label, "Omni-Ambient");
    const FXBase::PropertyQuery cone = Ask(light, FXBase::kQueryRange, kAttributes, "Light Inner Cone Angle");
    EXPECT_FLOAT_EQ(cone.m_max, 180.0f);
    EXPECT_EQ(Ask(light, FXBase::kQueryResourceClasses, kAttributes, "IES Profile").m_resourceClassIds,
              std::vector<std::string>{"46090D0A-7CF9-47CE-948C-787EB36A84D4"});
    EXPECT_EQ(Ask(light, FXBase::kQueryResourceClasses, kAttributes, "Projection Image").m_resourceClassIds,
              std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"});

    FwdAmbientLight ambient;
    // The ambient light answers true here without any type having been set, and before Initialise,
    // whereas the general light answered false for this property at type 0.
    EXPECT_TRUE(Ask(ambient, FXBase::kQueryFlag12, kAttributes, "Attenuation Distance").m_kind12Flag);
}

using LightProjectTest = Testing::ProjectFixture;

constexpr const char* kRootGuid = "R-1";

// Builds one light element. The properties go into the text as they are, so the caller must pass
// well-formed XML; an empty string gives a light with nothing stored, which the legacy test uses
// to see what loading fills in.
std::string LightElement(const char* classId, const char* guid, const std::string& properties)
{
    return std::string("<Effect classId=\"") + classId + "\" name=\"Lamp\" guid=\"" + guid +
           "\" rect=\"0 30 130 52\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "<PropertyManager>" +
           properties + "</PropertyManager>\n</Effect>\n";
}

// Builds a single-channel property entry. The value is text, as in a project file, so numbers are
// passed as strings and parsed by the loader.
std::string Property(const char* name, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// Puts the light in a layer next to a root effect. The root refers to its child by the guid "C-1",
// so the light passed in must carry that same guid to be linked beneath it.
std::string LayerWith(const std::string& light)
{
    return std::string("<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n"
                       "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
                       "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"") +
           kRootGuid +
           "\" rect=\"0 0 130 22\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n" +
           light + "</Layer>\n";
}

// The first light of the layer a project text of that version makes.
FwdLight* ReadLight(FXBase::Document* document, const std::string& light, int version)
{
    // The version is written on the outermost element, so a test can present the same light as an
    // older or a newer document.
    const std::string text = "<Halvenmark version=\"" + std::to_string(version) +
                             "\">\n<Scene name=\"S\" progress=\"0\" id=\"1\">\n" + LayerWith(light) +
                             "</Scene>\n</Halvenmark>\n";
    FXBase::LoadContext context;
    // A failed load and a document with no scenes both end in null, which callers have to check
    // before they use the light.
    if (!FXBase::DocumentLoader::LoadDocumentXml(document, text.c_str(), FXBase::DocumentLoader::kLoadFull, &context) ||
        document->GetNumScenes() == 0)
        return nullptr;
    // Takes the last scene, because one document may be read into several times, as the loop over
    // versions does, and the light wanted is the one from the latest text.
    FXBase::Scene* scene = document->GetScene(document->GetNumScenes() - 1);
    // A null scene and a scene with no layers both give a null layer, so GetLayer(0) is never
    // called on an empty list.
    FXBase::Layer* layer = scene && scene->GetNumLayers() > 0 ? scene->GetLayer(0) : nullptr;
    if (!layer)
        return nullptr;
    std::vector<FXBase::Node*> nodes;
    layer->CollectNodes(nodes);
    // The layer also holds the root effect, so the cast passes over any node that is not a
    // FwdLight.
    for (FXBase::Node* node : nodes)
        if (auto* found = dynamic_cast<FwdLight*>(node))
            return found;
    return nullptr;
}

constexpr const char* kLightClass = "D2719472-1EDD-40E0-A0EE-4AA2B46DD8F6";

TEST_F(LightProjectTest, OldDocumentsLoadLegacyLightingUnlessTheyStoreAModel)
{
    const std::string bare = LightElement(kLightClass, "C-1", "");
    const std::string stored = LightElement(
        kLightClass, "C-1", "<GRP name=\"Attributes\" expand=\"1\">" + Property("Lighting Model", "1") + "</GRP>");
    struct Case
    {
        const char* name;
        // A reference, not a copy: the strings named in the table must outlive it, which the two
        // locals above do.
        const std::string& text;
        int version;
        int32_t model;
    };
    // A stored model wins over the version. Version 0 with nothing stored falls back to model 0,
    // version 0 with a stored 1 keeps 1, and version 1 with nothing stored gets the default, 1.
    const Case cases[] = {
        {"version 0, no model", bare, 0, 0},
        {"version 0, stored model", stored, 0, 1},
        {"version 1, no model", bare, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FwdLight* light = ReadLight(m_document.get(), c.text, c.version);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetNode().m_lightingModel, c.model);
    }
    // A light that was never loaded gets model 1, so the legacy value comes from reading an old
    // document and not from the wrapper's own default.
    FwdLight fresh;
    ASSERT_TRUE(fresh.Initialise());
    EXPECT_EQ(fresh.GetNode().m_lightingModel, 1);
}

TEST_F(LightProjectTest, ShadowSettingsStoredUnderAttributesStillLoad)
{
    // Both settings are written under "Attributes", although the wrapper now declares them under
    // "Shadows". The size of 100 tests two things at once: it must be found in the old group and
    // then raised to the lower limit, giving 128.
    const std::string text = LightElement(
        kLightClass, "C-1",
        "<GRP name=\"Attributes\" expand=\"1\">" + Property("Casts Shadows", "1") +
            Property("Shadow Map Size", "100") + "</GRP>");
    FwdLight* light = ReadLight(m_document.get(), text, 1);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetNode().m_castsShadows, 1);
    EXPECT_EQ(light->GetNode().m_shadowMapSize, 128u);
}

TEST_F(LightProjectTest, ALightOfAProjectReachesTheFramesLightListAndTheForwardBuffer)
{
    const std::string text = LightElement(
        kLightClass, "C-1",
        "<GRP name=\"Attributes\" expand=\"1\">" + Property("Light Type", "1") + Property("Brightness", "0.5") +
            "</GRP>");
    FwdLight* light = ReadLight(m_document.get(), text, 1);
    ASSERT_NE(light, nullptr);
    FXBase::Layer* layer = light->GetLayer();
    ASSERT_NE(layer, nullptr);
    // The layer's root is the wrapper that gives access to the engine scene, so the light can be
    // followed from the document into a rendered frame.
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();

    Fwd::RenderContext ctx;
    ctx.m_time = 1.0f;
    // Rendering is what fills the context's light list; the count and the record below are read
    // from this same context.
    scene.RenderScene(ctx, false);
    ASSERT_EQ(ctx.m_lightList.GetCount(), 1);
    const Scenegraph::LightDescription& record = ctx.m_lightList[0];
    // The record points to the wrapper's own node, so the loaded light itself is in the frame, not
    // a copy of it.
    EXPECT_EQ(record.m_lightNode, &light->GetNode());
    EXPECT_EQ(record.m_lightType, Scenegraph::LightNode::Omni);
    // The stored brightness of 0.5 shows up in both the first and the fourth component of the
    // colour.
    EXPECT_FLOAT_EQ(record.m_colour[0], 0.5f);
    EXPECT_FLOAT_EQ(record.m_colour[3], 0.5f);

    Fwd::RenderManager* manager = scene.GetRenderManager();
    ASSERT_NE(manager, nullptr);
    // Held on the heap, which keeps the structure off the stack, and value-initialised by
    // make_unique before the manager fills it.
    auto buffer = std::make_unique<Fwd::ShaderStructures::ForwardLightingConstantBufferStruct>();
    // Takes the context that RenderScene has just filled, so it has to come after that call and
    // before EndFrame.
    manager->FillForwardLighting(ctx, *buffer);
    // An Omni light is counted as a point light, so the single light of the project gives exactly
    // 1.
    EXPECT_EQ(buffer->m_numPointLights, 1u);
    scene.EndFrame(ctx);
}

} // namespace
} // namespace Halvenmark::FwdFX
