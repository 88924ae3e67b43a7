/*
 * Checks how a light turns its settings and world matrix into a LightDescription record, and how
 * lights are copied, listed and gathered from a tree. The table-driven cases set fields on a fresh
 * light, run FillLightRecord and compare the record with worked values; some look at the light as
 * well, because filling writes corrected values back to it. The projection texture matrix is read
 * both from the light and from a record, and the two must agree. The tree tests check which lights
 * come out and in what order. The last test needs no light: it completes a record from its
 * transform alone.
 */
#include "Scenegraph/Objects/LightNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Scenegraph/AngleConstants.h"
#include "Scenegraph/Graph/Scene.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// A light whose end time is pushed out to kLongTime, so that the tests which render or gather at
// times such as 0.5 and 1.0 find it within its time range.
class LiveLight : public LightNode
{
public:
    LiveLight() { m_endTime = kLongTime; }
};

// Writes the scale straight into the world matrix, which is what the record is filled from here;
// the node's own transform envelopes are not touched.
void SetScale(Core::BaseNode& node, float x, float y, float z)
{
    node.m_worldMatrix.SetScaling(x, y, z);
}

// One row of the table: m_setup changes the light or the render manager before the record is
// filled, and m_check then gets that same light along with the record, so it can also see what
// filling wrote back.
struct LightCase
{
    const char* m_name;
    std::function<void(LightNode&, BaseRenderManager&)> m_setup;
    std::function<void(const LightNode&, const LightDescription&)> m_check;
};

TEST(LightNodeTest, RecordEdgeCases)
{
    const LightCase cases[] = {
        {"a new light is a 90 degree spot of brightness 1 with an orthographic 200 x 200 shadow volume",
         [](LightNode&, BaseRenderManager&) {},
         [](const LightNode& light, const LightDescription& r) {
             EXPECT_EQ(r.m_lightType, LightNode::Spot);
             // The cone envelope holds degrees while the record holds radians: 90 becomes pi / 2.
             EXPECT_FLOAT_EQ(r.m_coneAngle, kPi / 2.0f);
             EXPECT_FLOAT_EQ(light.m_brightness.m_currentValue, 1.0f);
             // The spot gain of a 90 degree cone applies to colour and brightness.
             const float gain = 1.0f / (1.0f - 0.9f * std::cos(kPi / 4.0f));
             // With cos(45 degrees) = 0.7071 the divisor is 1 - 0.6364 = 0.3636, so a white light
             // of brightness 1 is recorded as about 2.75.
             EXPECT_NEAR(r.m_colour[0], gain, 1e-4f);
             EXPECT_NEAR(r.m_colour[3], gain, 1e-4f);
             EXPECT_FLOAT_EQ(r.m_projection.m[0][0], 2.0f / 200.0f);
             EXPECT_FLOAT_EQ(r.m_projection.m[1][1], 2.0f / 200.0f);
             // A zero here keeps z out of the resulting w, which is what makes the projection
             // orthographic; the perspective case further down expects 1 in the same place.
             EXPECT_FLOAT_EQ(r.m_projection.m[2][3], 0.0f);
             EXPECT_EQ(r.m_shadowMapSize, 2048u);
             EXPECT_EQ(r.m_setting, 3);
             EXPECT_FLOAT_EQ(r.m_factor, 1.0f);
             EXPECT_EQ(r.m_lightNode, &light);
             EXPECT_EQ(r.m_owner, &light);
             EXPECT_EQ(r.m_rendererIndex, -1);
             EXPECT_FLOAT_EQ(r.m_secondColour[3], 1.0f);
             EXPECT_FLOAT_EQ(r.m_ambientColour[0], 0.0f);
         }},
        {"negative brightness is black",
         [](LightNode& l, BaseRenderManager&) {
             // The brightness must be held at 0 before it scales the colour; otherwise -2 would
             // give negative light. The fourth component carries the brightness and has to be 0
             // too.
             l.m_brightness.m_currentValue = -2.0f;
             l.m_lightType = LightNode::Omni;
         },
         [](const LightNode&, const LightDescription& r) {
             for (float c : r.m_colour)
                 EXPECT_FLOAT_EQ(c, 0.0f);
         }},
        {"a 0 degree spot is ten times brighter",
         [](LightNode& l, BaseRenderManager&) { l.m_coneAngle.m_currentValue = 0.0f; },
         [](const LightNode&, const LightDescription& r) {
             // cos(0) is 1, so the gain is 1 / (1 - 0.9) = 10. The factor 0.9 keeps the divisor
             // from reaching zero for a closed cone.
             EXPECT_NEAR(r.m_colour[0], 10.0f, 1e-3f);
             EXPECT_NEAR(r.m_colour[3], 10.0f, 1e-3f);
         }},
        {"a 180 degree spot is unchanged",
         [](LightNode& l, BaseRenderManager&) { l.m_coneAngle.m_currentValue = 180.0f; },
         [](const LightNode&, const LightDescription& r) {
             // Half of 180 degrees is 90, whose cosine is 0, so the divisor and the gain are both
             // 1. The tolerance absorbs the rounding of that cosine.
             EXPECT_NEAR(r.m_colour[1], 1.0f, 1e-5f);
             EXPECT_NEAR(r.m_colour[3], 1.0f, 1e-5f);
         }},
        {"the inner cone is capped at 0.9 x the cone",
         [](LightNode& l, BaseRenderManager&) { l.m_innerConeAngle.m_currentValue = 85.0f; },
         [](const LightNode&, const LightDescription& r) {
             // The limit is 0.9 x 90 = 81 degrees, so the requested 85 comes out as 81 degrees,
             // about 1.414 radians.
             EXPECT_FLOAT_EQ(r.m_innerConeAngle, 0.9f * kPi / 2.0f);
         }},
        {"attenuation 0 gives 0.1, far 10.11, inner 0",
         [](LightNode& l, BaseRenderManager&) { l.m_attenuation.m_currentValue = 0.0f; },
         [](const LightNode&, const LightDescription& r) {
             // An attenuation of 0 is raised to a small positive value, so the far distance stays
             // positive as well.
             EXPECT_FLOAT_EQ(r.m_attenuation, 0.1f);
             EXPECT_FLOAT_EQ(r.m_farDistance, 10.11f);
             EXPECT_FLOAT_EQ(r.m_innerAttenuation, 0.0f);
         }},
        {"inner attenuation is capped at 0.98 x attenuation",
         [](LightNode& l, BaseRenderManager&) { l.m_innerAttenuation.m_currentValue = 99.5f; },
         [](const LightNode&, const LightDescription& r) { EXPECT_FLOAT_EQ(r.m_innerAttenuation, 98.0f); }},
        {"a shadow map of 100 becomes 128",
         [](LightNode& l, BaseRenderManager&) { l.m_shadowMapSize = 100; },
         [](const LightNode& l, const LightDescription& r) {
             // The size is rounded up to a power of two and stored back on the light, not just in
             // the record: 100 lies between 64 and 128 and becomes 128.
             EXPECT_EQ(l.m_shadowMapSize, 128u);
             EXPECT_EQ(r.m_shadowMapSize, 128u);
         }},
        {"a shadow map of 10000 becomes 8192",
         [](LightNode& l, BaseRenderManager&) { l.m_shadowMapSize = 10000; },
         [](const LightNode& l, const LightDescription& r) {
             // The next power of two above 10000 is 16384, so here the upper bound of 8192 decides
             // the result.
             EXPECT_EQ(l.m_shadowMapSize, 8192u);
             EXPECT_EQ(r.m_shadowMapSize, 8192u);
         }},
        {"a point-based caster scaled by 0.01 gets map size 8 and its grid sizes",
         [](LightNode& l, BaseRenderManager&) {
             l.m_castsShadows = 1;
             l.m_shadowMapKind = LightNode::kPointBasedShadows;
             l.m_shadowGridSize = 7;
             l.m_samplingGridSize = 3;
             SetScale(l, 0.01f, 0.01f, 0.01f);
         },
         [](const LightNode&, const LightDescription& r) {
             // For a point-based caster the map size follows the light's scale rather than
             // m_shadowMapSize, which would have given the default 2048. A scale of 0.01 gives 8,
             // and the next case gets 256 from a scale of 3.
             EXPECT_EQ(r.m_shadowMapSize, 8u);
             EXPECT_EQ(r.m_shadowGridSize, 7);
             EXPECT_EQ(r.m_samplingGridSize, 3);
             EXPECT_EQ(r.m_shadowed, 1);
         }},
        {"a point-based caster scaled by 3 gets map size 256",
         [](LightNode& l, BaseRenderManager&) {
             l.m_castsShadows = 1;
             l.m_shadowMapKind = LightNode::kPointBasedShadows;
             SetScale(l, 3.0f, 3.0f, 3.0f);
         },
         [](const LightNode&, const LightDescription& r) {
             EXPECT_EQ(r.m_shadowMapSize, 256u);
             EXPECT_FLOAT_EQ(r.m_scale.x, 3.0f);
             // The transform carries no scale.
             EXPECT_NEAR(r.m_transform.m[0][0], 1.0f, 1e-6f);
         }},
        {"an area light scaled (1, 5, 1) gets half extents 10 and a 20 x 20 projection",
         [](LightNode& l, BaseRenderManager&) {
             l.m_lightType = LightNode::Area;
             SetScale(l, 1.0f, 5.0f, 1.0f);
         },
         [](const LightNode& l, const LightDescription& r) {
             // The scale of 5 along y enlarges neither half extent. The projection then spans
             // twice the half extent, 20, hence 2 / 20 on both axes.
             EXPECT_FLOAT_EQ(l.m_halfWidth, 10.0f);
             EXPECT_FLOAT_EQ(l.m_halfHeight, 10.0f);
             EXPECT_FLOAT_EQ(r.m_projection.m[0][0], 2.0f / 20.0f);
             EXPECT_FLOAT_EQ(r.m_projection.m[1][1], 2.0f / 20.0f);
             Core::Matrix unscaled;
             float maxScale = 0.0f;
             Core::Vector3 scales;
             l.GetUnscaledTransform(unscaled, maxScale, scales, l.m_worldMatrix);
             // The largest scale is reported as 1 although y is 5, so y takes no part in it; the 5
             // is still returned in the separate scales.
             EXPECT_FLOAT_EQ(maxScale, 1.0f);
             EXPECT_FLOAT_EQ(scales.y, 5.0f);
         }},
        {"a directional caster is not shadowed",
         [](LightNode& l, BaseRenderManager&) {
             // The caster flag is set on purpose: the light type alone must keep a directional
             // light from being marked as shadowed.
             l.m_lightType = LightNode::Directional;
             l.m_castsShadows = 1;
         },
         [](const LightNode&, const LightDescription& r) { EXPECT_EQ(r.m_shadowed, 0); }},
        {"a non-caster is not shadowed and keeps the default grid sizes",
         [](LightNode& l, BaseRenderManager&) {
             // These are the same point-based settings as in the caster case, but without
             // m_castsShadows. The record must ignore them and keep 32, 2 and the ordinary map
             // size.
             l.m_shadowMapKind = LightNode::kPointBasedShadows;
             l.m_shadowGridSize = 7;
             l.m_samplingGridSize = 3;
         },
         [](const LightNode&, const LightDescription& r) {
             EXPECT_EQ(r.m_shadowed, 0);
             EXPECT_EQ(r.m_shadowGridSize, 32);
             EXPECT_EQ(r.m_samplingGridSize, 2);
             EXPECT_EQ(r.m_shadowMapSize, 2048u);
         }},
        {"the linear flag raises colour to 2.2, not brightness",
         [](LightNode& l, BaseRenderManager& rm) {
             // The switch belongs to the render manager, not to the light, which is why the setup
             // functions receive both.
             rm.m_linearColour = 1;
             l.m_lightType = LightNode::OmniAmbient;
             l.m_colourR.m_currentValue = 0.5f;
         },
         [](const LightNode&, const LightDescription& r) {
             EXPECT_NEAR(r.m_colour[0], std::pow(0.5f, 2.2f), 1e-6f);
             EXPECT_NEAR(r.m_colour[0], 0.2176f, 1e-4f);
             // Green stays at 1 because 1 to any power is 1; only the halved red shows the
             // conversion.
             EXPECT_FLOAT_EQ(r.m_colour[1], 1.0f);
             EXPECT_FLOAT_EQ(r.m_colour[3], 1.0f);
             // This light type also fills the ambient colour, with the already converted value;
             // the default spot in the first case leaves ambient red at 0.
             EXPECT_FLOAT_EQ(r.m_ambientColour[0], r.m_colour[0]);
         }},
        {"a cleared parallel flag gives a perspective projection",
         [](LightNode& l, BaseRenderManager&) { l.m_parallelProjection = 0; },
         [](const LightNode&, const LightDescription& r) {
             // A 1 here copies the view-space z into w, so the later division by w shrinks distant
             // points.
             EXPECT_FLOAT_EQ(r.m_projection.m[2][3], 1.0f);
             EXPECT_NEAR(r.m_projection.m[1][1], 1.0f, 1e-5f); // 1 / tan(45 degrees)
         }},
    };
    for (const LightCase& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Everything is created anew for each case, since filling a record changes the light and
        // the setups change the manager.
        LiveLight light;
        BaseRenderManager rm;
        RenderContext ctx;
        c.m_setup(light, rm);
        LightDescription record;
        light.FillLightRecord(ctx, &rm, record);
        c.m_check(light, record);
    }
}

TEST(LightNodeTest, SpotProjectionTextureMapsTheConeAxisToTheTextureCentre)
{
    LiveLight light;
    light.m_parallelProjection = 0;
    light.m_worldMatrix.SetTranslation(2.0f, 0.0f, 0.0f);
    // Must follow the changes to the projection flag and world matrix, so that the light's
    // matrices reflect them when the texture matrix is read.
    light.UpdateLightMatrices();
    Core::Matrix m;
    light.GetProjectionTextureMatrix(m);
    Core::Vector4 p;
    // The light sits at x = 2 and looks along +z, so (2, 0, 5) lies on its axis. After the
    // division by w it must land on (0.5, 0.5), the middle of a texture that runs from 0 to 1.
    Core::Vector4Transform(p, Core::Vector4(2.0f, 0.0f, 5.0f, 1.0f), m);
    EXPECT_NEAR(p.x / p.w, 0.5f, 1e-5f);
    EXPECT_NEAR(p.y / p.w, 0.5f, 1e-5f);

    // Other kinds answer the placing node's world matrix.
    Node placer;
    placer.m_worldMatrix.SetTranslation(0.0f, 7.0f, 0.0f);
    light.m_textureProjectionNode.AddNode(&placer);
    light.m_lightType = LightNode::Omni;
    // The matrix is returned as well as written to the argument; this check uses the returned one.
    EXPECT_EQ(light.GetProjectionTextureMatrix(m), placer.m_worldMatrix);
}

// The record's projection texture matrix of a spot is the one the light
// answers on its own, however its world matrix is scaled or placed.
TEST(LightNodeTest, SpotRecordsCarryTheLightsProjectionTextureMatrix)
{
    Node placer;
    placer.m_worldMatrix.SetTranslation(0.0f, 7.0f, 1.0f);
    struct Case
    {
        const char* name;
        Core::Vector3 scale;
        // When set, the light is linked to the placer, whose world matrix must not replace a
        // spot's own projection.
        bool placed;
    };
    const Case cases[] = {
        {"unscaled", {1.0f, 1.0f, 1.0f}, false},
        {"scaled unevenly", {0.5f, 3.0f, 2.0f}, false},
        {"flattened to nothing", {1.0f, 0.0f, 1.0f}, false},
        {"placed by another node", {2.0f, 2.0f, 2.0f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LiveLight light;
        light.m_lightType = LightNode::Spot;
        light.m_parallelProjection = 0;
        Core::Matrix scale, turn, place;
        scale.SetScaling(c.scale.x, c.scale.y, c.scale.z);
        turn.SetRotationXYZ(0.3f, -0.7f, 0.2f);
        place.SetTranslation(4.0f, -1.0f, 2.5f);
        // With row vectors the leftmost matrix acts first: scale, then turn, then placement. The
        // translation therefore stays (4, -1, 2.5), neither scaled nor turned.
        light.m_worldMatrix = scale * turn * place;
        if (c.placed)
            light.m_textureProjectionNode.AddNode(&placer);
        LightDescription record;
        light.FillRecordTransform(record);
        Core::Matrix expected;
        light.GetProjectionTextureMatrix(expected);
        // The tolerance is relative for large entries and absolute for small ones: an expected 250
        // may differ by 0.0025, while anything below 1 may differ by 0.00001.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(record.m_projectionTextureMatrix.m[r][k], expected.m[r][k],
                            1e-5f * std::max(1.0f, std::fabs(expected.m[r][k])))
                    << r << ", " << k;
    }
}

TEST(LightNodeTest, CopyToWritesTheLightTypeOnlyIntoALight)
{
    LiveLight light;
    light.m_lightType = LightNode::Area;
    light.m_castsShadows = 1;
    LiveLight other;
    light.CopyTo(&other);
    EXPECT_EQ(other.m_lightType, LightNode::Area);
    // The source casts shadows, yet the target keeps its own 0: of these two fields CopyTo carries
    // over only the light type.
    EXPECT_EQ(other.m_castsShadows, 0);
    Node plain;
    light.m_transform[Node::PositionX].m_value = 4.0f;
    light.CopyTo(&plain); // must not treat the plain node as a light
    EXPECT_EQ(plain.GetNodeTypeId(), 3u);
}

TEST(LightNodeTest, ListsAndIdentity)
{
    LiveLight light;
    // 87 is 3 x 29, and 3 is the id a plain Node reports in the test above; the Kinect skeleton's
    // 3 x 23 is built the same way.
    EXPECT_EQ(light.GetNodeTypeId(), 87u);
    EXPECT_TRUE(light.IsLightSource());
    EXPECT_EQ(light.m_targetNode.m_flag, 1);
    Core::NodeInput* inputs[16];
    // An assertion that stops the test, because the loop below reads seven entries of an array
    // that is not initialised.
    ASSERT_GE(light.GetInputs(inputs, 16), 7);
    const char* const inputNames[] = {"Affected Nodes", "Texture Projection Node", "Multi-Source Controller",
                                      "Excluded Nodes", "Transform Modifiers", "Target Node",
                                      "Local Transform Override"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), inputNames[i]);
    Core::Envelope* envelopes[64];
    Node plain;
    Core::Envelope* plainEnvelopes[64];
    // Counted against a plain node rather than as a fixed total, so the check covers the 15
    // envelopes a light adds whatever number Node itself has.
    EXPECT_EQ(light.GetEnvelopes(envelopes, 64), plain.GetEnvelopes(plainEnvelopes, 64) + 15);
    EXPECT_NE(light.GetEnvelope("Penumbra Falloff Power"), nullptr);
    EXPECT_NE(light.GetEnvelope("Colour"), nullptr);
    // A short list is filled, never overrun.
    EXPECT_EQ(light.GetEnvelopes(envelopes, 3), 3);
}

TEST(LightNodeTest, RenderingAppendsOneRecordPerLightAndTheListGrows)
{
    LiveRoot root;
    LiveLight lights[20];
    for (LiveLight& light : lights)
        root.AddChild(&light);
    // One disabled light leaves 19 of 20 records and moves later ones up by one: record 3 belongs
    // to lights[4] and record 18 to lights[19].
    lights[3].m_subtreeEnabled = false;
    BuildPaths(root);
    RenderContext ctx;
    BaseRenderManager rm;
    SetFrameTime(ctx, 0.5f);
    RenderFrame(root, ctx, &rm);
    // Stops the test on a wrong count, since the checks below index up to record 18.
    ASSERT_EQ(ctx.m_lightList.GetCount(), 19);
    EXPECT_GE(ctx.m_lightList.GetCapacity(), 19);
    EXPECT_EQ(ctx.m_lightList[0].m_lightNode, &lights[0]);
    EXPECT_EQ(ctx.m_lightList[3].m_lightNode, &lights[4]);
    EXPECT_EQ(ctx.m_lightList[18].m_owner, &lights[19]);
}

TEST(LightNodeTest, CollectActiveLightsListsActiveEnabledCasters)
{
    LiveRoot root;
    Node group;
    group.SetEndTime(kLongTime);
    // Each light that must be left out fails a single condition: nonCaster lacks the shadow flag,
    // disabled has its subtree switched off, inactive has its active flag cleared and late has not
    // started yet.
    LiveLight caster, nonCaster, disabled, inactive, late, nested;
    caster.m_castsShadows = 1;
    inactive.m_castsShadows = 1;
    inactive.SetActiveFlag(false);
    disabled.m_castsShadows = 1;
    disabled.m_subtreeEnabled = false;
    late.m_castsShadows = 1;
    // The start of 500 is still ahead at the time 1.0 that is asked for below.
    late.SetStartTime(500);
    nested.m_castsShadows = 1;
    root.AddChild(&caster);
    root.AddChild(&nonCaster);
    root.AddChild(&disabled);
    root.AddChild(&inactive);
    root.AddChild(&late);
    root.AddChild(&group);
    group.AddChild(&nested);
    Scene scene;
    BaseNode* out[8] = {};
    // The count is both input and output: new entries go after those already counted. Starting at
    // 1 leaves out[0] alone, puts the two casters in slots 1 and 2 and ends at 3.
    int32_t count = 1;
    scene.CollectActiveLights(&root, 1.0f, out, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[1], &caster);
    EXPECT_EQ(out[2], &nested);

    count = 0;
    // The starting node is itself a light here, but it casts no shadows and has no children, so
    // nothing is added.
    scene.CollectActiveLights(&nonCaster, 1.0f, out, count);
    EXPECT_EQ(count, 0);
}

} // namespace
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Scenegraph {
namespace {

TEST(LightDescriptionTest, UpdateDirectionCompletesARecordFromItsTransform)
{
    LightDescription record;
    Core::MatrixRotationY(record.m_transform, 1.57079632679f);
    // Set after the rotation, which fills the whole matrix and would overwrite an earlier
    // translation.
    record.m_transform.m[3][0] = 4.0f;
    record.m_projection.SetScaling(2.0f, 2.0f, 1.0f);
    record.UpdateDirection();
    EXPECT_EQ(record.m_position, Core::Vector3(4.0f, 0.0f, 0.0f));
    // The third row, a quarter turn about y: +z turns to +x.
    EXPECT_NEAR(record.m_direction.x, 1.0f, 1e-6f);
    EXPECT_NEAR(record.m_direction.z, 0.0f, 1e-6f);
    // The view must be the inverse of the transform, so their product is the identity up to
    // rounding.
    const Core::Matrix identity = record.m_transform * record.m_view;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(identity.Data()[i], Core::Matrix().Data()[i], 1e-5f);
    // View comes before projection, as row vectors require. The scaling set above makes a swapped
    // order show, because it would leave the view's translation unscaled.
    EXPECT_EQ(record.m_viewProjection, record.m_view * record.m_projection);

    // A transform without a third row keeps a zero direction and a finite
    // view.
    LightDescription flat;
    // A z scale of 0 makes the third row all zeros: there is no length to normalise by and no
    // inverse to take for the view, so dividing blindly would give values that are not finite.
    flat.m_transform.SetScaling(1.0f, 1.0f, 0.0f);
    flat.UpdateDirection();
    EXPECT_EQ(flat.m_direction, Core::Vector3());
    EXPECT_TRUE(Testing::AllFinite(flat.m_view));
}

} // namespace
} // namespace Halvenmark::Scenegraph
