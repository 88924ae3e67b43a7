/*
 * Checks what a light hands to the renderer and to the editor. A test sets the current values of
 * the light's animated inputs, submits it, and reads the one LightDescription that
 * SubmitRenderJobs appended to the context's light list. Point cache lookup is called directly,
 * with the candidates linked to the light or listed in the context. Gizmo drawing leaves its
 * traces in two places, the recording renderer's call log and the light's own list of draw
 * records, and both are compared. The manager and context are shared by the submissions within a
 * test, so leftovers have to be cleared between them.
 */
#include "Fwd/Cameras/LightNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"
#include "Scenegraph/TestNodes.h"

// The render-side light without a device: which lights add a record, what
// the record holds, where the point cache comes from, and the gizmo.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::LightDescription;

using Scenegraph::Testing::kLongTime;

// A node whose end time is far off, so that it counts as active at the times the tests use.
// Without it a submission could be skipped for its time range and not for the property under test.
template <typename T>
struct Live : T
{
    Live() { this->m_endTime = kLongTime; }
};

// Writes the current values directly, so no animation curve has to be evaluated before the light
// reads them.
void SetColour(LightNode& light, float r, float g, float b, float brightness)
{
    light.m_colourR.m_currentValue = r;
    light.m_colourG.m_currentValue = g;
    light.m_colourB.m_currentValue = b;
    light.m_brightness.m_currentValue = brightness;
}

class LightNodeTest : public testing::Test
{
protected:
    // The records one submission appends.
    int32_t Submit(LightNode& light)
    {
        // The list is emptied first, so the count belongs to this submission alone and entry 0 is
        // the record it just added.
        m_ctx.m_lightList.Clear();
        light.SubmitRenderJobs(m_ctx, &m_manager);
        return m_ctx.m_lightList.GetCount();
    }

    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST_F(LightNodeTest, OnlyALitColourAddsARecord)
{
    // One colour and brightness with the number of records expected from it, either 0 or 1.
    struct Case
    {
        const char* name;
        float r, g, b, brightness;
        int32_t records;
    };
    // The magnitude of the channel sum has to exceed 0.001, and equality is not enough. Brightness
    // is judged on its own as well: white at -2 gives a sum far beyond the threshold in magnitude
    // and still adds nothing, while a red of -1 at brightness 1 does add a record.
    const Case cases[] = {
        {"white", 1, 1, 1, 1, 1},
        {"brightness 0", 1, 1, 1, 0, 0},
        {"negative brightness", 1, 1, 1, -2, 0},
        // The channels cancel: the sum is what counts.
        {"red and minus green", 1, -1, 0, 1, 0},
        {"just above the threshold", 0.0011f, 0, 0, 1, 1},
        {"at the threshold", 0.001f, 0, 0, 1, 0},
        {"negative sum beyond it", -1, 0, 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Live<LightNode> light;
        SetColour(light, c.r, c.g, c.b, c.brightness);
        EXPECT_EQ(Submit(light), c.records);
    }
    Live<LightNode> off;
    off.m_enabled = 0;
    EXPECT_EQ(Submit(off), 0);
}

TEST_F(LightNodeTest, TheRecordCarriesLinearColourAndTheBrightness)
{
    Live<LightNode> light;
    light.m_lightType = Scenegraph::LightNode::Omni;
    SetColour(light, 0.25f, 0.25f, 0.25f, 2.0f);
    // With the linear conversion off the channels are just colour times brightness, 0.25 * 2 =
    // 0.5, and the brightness itself travels in the fourth component.
    m_manager.m_linearColour = 0;
    ASSERT_EQ(Submit(light), 1);
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_colour[0], 0.5f);
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_colour[3], 2.0f);

    m_manager.m_linearColour = 1;
    ASSERT_EQ(Submit(light), 1);
    const LightDescription& linear = m_ctx.m_lightList[0];
    // The power applies to the product, not to the colour before brightness: 0.5 to the power 2.2
    // is about 0.218. The fourth component is not converted and stays 2.
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(linear.m_colour[c], std::pow(0.5f, 2.2f)) << c;
    EXPECT_FLOAT_EQ(linear.m_colour[3], 2.0f);

    // A light that takes colour away stays finite in linear space.
    SetColour(light, 2.0f, -1.0f, 0.0f, 1.0f);
    // The channels sum to 1, so the light is still submitted. A negative base with the exponent
    // 2.2 gives NaN, which is why the green channel has to pass through unconverted as -1 while
    // red becomes 2 to the power 2.2.
    ASSERT_EQ(Submit(light), 1);
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_colour[1], -1.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_colour[0], std::pow(2.0f, 2.2f));
}

TEST_F(LightNodeTest, OnlyTheOmniAmbientLightKeepsItsAmbientColour)
{
    // Runs through the types by number, so that each one other than OmniAmbient is shown to get
    // the neutral ambient value of black with a fourth component of 1.
    for (int32_t type = 0; type <= 4; ++type)
    {
        SCOPED_TRACE(type);
        Live<LightNode> light;
        light.m_lightType = type;
        SetColour(light, 0.5f, 0.25f, 1.0f, 1.0f);
        ASSERT_EQ(Submit(light), 1);
        const float* ambient = m_ctx.m_lightList[0].m_ambientColour;
        if (type == Scenegraph::LightNode::OmniAmbient)
        {
            EXPECT_FLOAT_EQ(ambient[0], 0.5f);
            EXPECT_FLOAT_EQ(ambient[1], 0.25f);
            EXPECT_FLOAT_EQ(ambient[2], 1.0f);
        }
        else
        {
            EXPECT_EQ(std::vector<float>(ambient, ambient + 4), (std::vector<float>{0, 0, 0, 1}));
        }
        EXPECT_EQ(m_ctx.m_lightList[0].m_lightType, type);
        EXPECT_EQ(m_ctx.m_lightList[0].m_lightNode, &light);
    }
}

TEST_F(LightNodeTest, TheRecordTakesTheShadowTypeTexturesAndDirection)
{
    Live<LightNode> light;
    light.m_lightType = Scenegraph::LightNode::Spot;
    light.m_shadowMapKind = LightNode::kShadowMapVariance;
    // Made-up addresses that are only compared, never read through. Submission must therefore copy
    // the pointers without touching the textures.
    auto* projection = reinterpret_cast<D3D11::Texture*>(0x1000);
    auto* profile = reinterpret_cast<D3D11::Texture*>(0x2000);
    light.m_projectionTexture = projection;
    light.m_iesProfileTexture = profile;
    light.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    ASSERT_EQ(Submit(light), 1);
    const LightDescription& record = m_ctx.m_lightList[0];
    EXPECT_EQ(record.m_shadowMapKind, LightNode::kShadowMapVariance);
    EXPECT_EQ(record.m_projectionTexture, projection);
    EXPECT_EQ(record.m_iesLookupTexture, profile);
    EXPECT_FLOAT_EQ(record.m_position.x, 1.0f);
    EXPECT_FLOAT_EQ(record.m_position.z, 3.0f);
    // The light has a translation but no rotation, so it shines along positive z.
    EXPECT_FLOAT_EQ(record.m_direction.z, 1.0f);
    // The view matrix undoes the light's placement: its y of 2 appears as -2 in the translation
    // row.
    EXPECT_FLOAT_EQ(record.m_view.m[3][1], -2.0f);
    // The made-up pointers are taken out before the light is destroyed, so that its teardown never
    // meets them.
    light.m_projectionTexture = nullptr;
    light.m_iesProfileTexture = nullptr;
}

TEST_F(LightNodeTest, AMeshAreaLightRidesOnItsObjectButNotOnAPhotonVisualiser)
{
    Live<LightNode> light;
    light.m_lightType = LightNode::kMeshAreaLight;
    light.m_worldMatrix.SetTranslation(5.0f, 0.0f, 0.0f);

    Live<PhotonVisualiserNode> visualiser;
    visualiser.m_worldMatrix.SetTranslation(0.0f, 7.0f, 0.0f);
    // The controller accepts the visualiser as a link, so the position check below tests how the
    // light uses the node and not whether linking failed.
    ASSERT_TRUE(light.m_multiSourceController.AllowsNodeType(visualiser.GetNodeTypeId()));
    light.m_multiSourceController.AddNode(&visualiser);
    ASSERT_EQ(Submit(light), 1);
    // The light keeps its own x of 5; riding on the visualiser would have given (0, 7, 0).
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_position.x, 5.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_position.y, 0.0f);
    // Unlinked so that the object is the only node in the controller for the second half.
    light.m_multiSourceController.RemoveNode(&visualiser);

    Live<ObjectNode> object;
    object.m_worldMatrix.SetTranslation(0.0f, 0.0f, 9.0f);
    object.m_fertilizerTimeEnvelope.m_currentValue = 0.75f;
    object.m_fertilizerBackTimeEnvelope.m_currentValue = 0.25f;
    ASSERT_TRUE(light.m_multiSourceController.AllowsNodeType(object.GetNodeTypeId()));
    light.m_multiSourceController.AddNode(&object);
    ASSERT_EQ(Submit(light), 1);
    // Here the object's place replaces the light's: x drops from 5 to 0 and z becomes 9.
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_position.x, 0.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_position.z, 9.0f);
    // The object's two time envelopes come along in the record, forward time first and back time
    // second.
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_controllerValues[0], 0.75f);
    EXPECT_FLOAT_EQ(m_ctx.m_lightList[0].m_controllerValues[1], 0.25f);
    light.m_multiSourceController.RemoveNode(&object);
}

TEST_F(LightNodeTest, TheLastActivePointCacheWinsThenTheScenesList)
{
    Live<LightNode> light;
    // With nothing linked, a null context is a valid argument and the answer is null.
    EXPECT_EQ(light.FindPointCacheNode(nullptr), nullptr);
    m_ctx.m_time = 1.0f;
    Live<PointCacheNode> first, second, late, off, scene;
    Live<Scenegraph::Node> plain;
    // Starts after the context's time of 1, so this cache is linked but not yet active.
    late.SetStartTime(500);
    off.m_enabled = 0;
    for (Core::BaseNode* node : {static_cast<Core::BaseNode*>(&first), static_cast<Core::BaseNode*>(&second),
                                 static_cast<Core::BaseNode*>(&late), static_cast<Core::BaseNode*>(&off),
                                 static_cast<Core::BaseNode*>(&plain)})
        light.m_pointCacheInput.AddNode(node);
    // The search goes by link order: second beats first because it comes later. The three nodes
    // linked after it do not count, being not yet started, disabled, and not a point cache.
    EXPECT_EQ(light.FindPointCacheNode(&m_ctx), &second);

    // With no linked cache that counts, the scene's nodes are searched.
    for (Core::BaseNode* node : {static_cast<Core::BaseNode*>(&first), static_cast<Core::BaseNode*>(&second)})
        light.m_pointCacheInput.RemoveNode(node);
    // The three that do not count are still linked, and there is no scene list yet, so both
    // sources come up empty.
    EXPECT_EQ(light.FindPointCacheNode(&m_ctx), nullptr);
    Core::Array<Scenegraph::BaseNode*> nodes;
    nodes.Add(&plain);
    nodes.Add(&scene);
    nodes.Add(&late);
    m_ctx.m_sceneNodes = &nodes;
    // A plain node and a cache that has not started are passed over in the scene's list too, by
    // the same rules as for links.
    EXPECT_EQ(light.FindPointCacheNode(&m_ctx), &scene);
    // The context belongs to the fixture and outlives the local array, so the pointer must not
    // stay behind.
    m_ctx.m_sceneNodes = nullptr;
}

TEST_F(LightNodeTest, InputsListTheImageAndPointCacheFirst)
{
    LightNode light;
    Core::NodeInput* inputs[64] = {};
    const int32_t count = light.GetInputs(inputs, 64);
    Scenegraph::LightNode base;
    Core::NodeInput* baseInputs[64] = {};
    // The derived light puts its two inputs in front of the inherited ones, so the base class's
    // count plus two is expected and its inputs move up by two places.
    EXPECT_EQ(count, base.GetInputs(baseInputs, 64) + 2);
    ASSERT_GE(count, 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Projection Image");
    EXPECT_STREQ(inputs[1]->GetName(), "Point Cache");
    EXPECT_STREQ(inputs[2]->GetName(), "Affected Nodes");
    // The type id has to stay a multiple of the light prime, since divisibility is how a node is
    // recognised as a light.
    EXPECT_EQ(light.GetNodeTypeId() % Scenegraph::kLightPrime, 0u);
}

// Every icon the gizmo asks for, with the square outlines and frustums.
class RecordingRenderer : public Scenegraph::EditorObjectRenderer
{
public:
    void DrawIcon(Scenegraph::RenderContext&, int32_t icon, const Core::Matrix&, int32_t mode, float scale) override
    {
        // Written as icon, mode and scale. The scale is cut to a whole number, so "icon 25 0 1"
        // matches any scale from 1 up to but not including 2.
        m_calls.push_back("icon " + std::to_string(icon) + " " + std::to_string(mode) + " " +
                          std::to_string(int(scale)));
    }
    void DrawFrustum(Scenegraph::RenderContext&, const Core::Matrix&, const Core::Vector4&) override
    {
        m_calls.push_back("frustum");
    }
    void DrawGridLines(Scenegraph::RenderContext&, const Core::Matrix&, const Core::Vector4&) override
    {
        m_calls.push_back("grid");
    }
    std::vector<std::string> m_calls;
};

TEST_F(LightNodeTest, GizmosByType)
{
    using Geometry = BoundingBoxRenderer::Geometry;
    constexpr Geometry kCone = BoundingBoxRenderer::kConeLines;
    constexpr Geometry kGrid = BoundingBoxRenderer::kGridLines;
    constexpr Geometry kCircle = BoundingBoxRenderer::kSphereCircle;
    // The renderer calls and the draw records expected for one light type. They are two separate
    // logs, so order is checked within each but not between them.
    struct Case
    {
        int32_t type;
        std::vector<std::string> calls;
        std::vector<Geometry> draws;
    };
    // Each type has its own icon. Type 0 shows nothing else; the others add three circles for the
    // sphere, and types 2 and 3 put a cone or a grid before them.
    const Case cases[] = {
        {0, {"icon 25 0 1"}, {}},
        {1, {"icon 23 0 1"}, {kCircle, kCircle, kCircle}},
        {2, {"frustum", "icon 21 0 1"}, {kCone, kCircle, kCircle, kCircle}},
        {3, {"grid", "icon 24 0 1"}, {kGrid, kCircle, kCircle, kCircle}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        LightNode light;
        RecordingRenderer recorder;
        light.m_editorRenderer = &recorder;
        light.m_lightType = c.type;
        SetColour(light, 0.25f, 0.5f, 1.0f, 3.0f);
        light.m_coneAngle.m_currentValue = 90.0f;
        light.m_attenuation.m_currentValue = 30.0f;
        light.m_innerAttenuation.m_currentValue = 2.0f;
        light.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        light.RenderGizmo(m_ctx);
        EXPECT_EQ(recorder.m_calls, c.calls);
        const Core::Array<BoundingBoxRenderer::DrawRecord>& draws = light.m_gizmoRenderer.GetDraws();
        ASSERT_EQ(draws.GetCount(), int32_t(c.draws.size()));
        for (int32_t i = 0; i < draws.GetCount(); ++i)
        {
            EXPECT_EQ(draws[i].m_geometry, c.draws[size_t(i)]) << i;
            // The gizmo shows the plain colour: with the brightness of 3 applied, green would be
            // 1.5. The last component is a fixed 0.5, so it is half transparent.
            EXPECT_FLOAT_EQ(draws[i].m_colour.y, 0.5f);
            EXPECT_FLOAT_EQ(draws[i].m_colour.w, 0.5f);
        }
        if (!c.draws.empty() && c.draws.back() == kCircle)
        {
            // The sphere sits at the light, as large as the outer distance.
            const Core::Matrix& circle = draws[draws.GetCount() - 1].m_world;
            // The rows of the matrix are the scaled axes, so the length of row 0 is the radius:
            // the outer 30, not the inner 2.
            EXPECT_NEAR(circle.GetRow3(0).Length(), 30.0f, 1e-4f);
            EXPECT_NEAR(circle.m[3][2], 3.0f, 1e-5f);
        }
        if (c.type == 2)
        {
            // tan(45 degrees) = 1: the cone is as wide as it is deep.
            EXPECT_NEAR(draws[0].m_world.m[0][0], 1.0f, 1e-5f);
            EXPECT_NEAR(draws[0].m_world.m[3][1], 2.0f, 1e-5f);
        }
        // This switch hides the whole gizmo, icon included. The test empties only the recorder, so
        // the zero count below also shows that RenderGizmo drops the draws of its previous call.
        light.m_showLightCone = 0;
        recorder.m_calls.clear();
        light.RenderGizmo(m_ctx);
        EXPECT_TRUE(recorder.m_calls.empty());
        EXPECT_EQ(light.m_gizmoRenderer.GetDraws().GetCount(), 0);
    }
}

TEST_F(LightNodeTest, TheSphereTakesTheInnerDistanceWhenItIsLarger)
{
    LightNode light;
    RecordingRenderer recorder;
    light.m_editorRenderer = &recorder;
    light.m_lightType = Scenegraph::LightNode::Omni;
    light.m_attenuation.m_currentValue = 1.0f;
    light.m_innerAttenuation.m_currentValue = 5.0f;
    light.RenderGizmo(m_ctx);
    ASSERT_EQ(light.m_gizmoRenderer.GetDraws().GetCount(), 3);
    // The inner distance counts with 0.001 added, so the radius is 5.001. The tolerance of 0.0001
    // is tight enough to reject a plain 5.
    EXPECT_NEAR(light.m_gizmoRenderer.GetDraws()[0].m_world.GetRow3(0).Length(), 5.001f, 1e-4f);
}

} // namespace
} // namespace Halvenmark::Fwd
