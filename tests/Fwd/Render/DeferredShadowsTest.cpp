/*
 * Checks the shadow mathematics of the deferred renderer on the CPU, without a graphics device.
 * Each test builds its input by hand, calls one or two static helpers of DeferredRenderer and
 * compares the answer with values worked out from geometry. Transform applies the resulting
 * matrices to points or directions and ExpectVector compares the outcome. The jitter test also
 * steers a RenderContext, because the offset depends on its accumulation flag and sub-frame
 * number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Objects/LightNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

// Multiplies a row vector by the matrix, so the translation sits in the fourth row. Pass w = 1 for
// a point and w = 0 for a direction, which drops the translation. The result is not divided by w:
// a caller with a perspective matrix takes outW and divides itself.
Core::Vector3 Transform(const Core::Matrix& m, const Core::Vector3& p, float w, float* outW = nullptr)
{
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + w * m.m[3][c];
    if (outW)
        *outW = r[3];
    return {r[0], r[1], r[2]};
}

void ExpectVector(const Core::Vector3& got, const Core::Vector3& want, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A spot light at the origin shining down +z, 10 units long, with a cone of
// 0.5 radians either side.
Scenegraph::LightDescription Spot(float zBias)
{
    Scenegraph::LightDescription light;
    light.m_lightType = 2;
    light.m_direction = Core::Vector3(0.0f, 0.0f, 1.0f);
    light.m_attenuation = 10.0f;
    light.m_coneAngle = 0.5f;
    light.m_zBias = zBias;
    return light;
}

// The distance to the cone is to its surface: a camera on the surface (or
// the apex) takes the plain bias, one far outside five times it.
TEST(DeferredShadowsTest, DepthBiasGrowsFivefoldAwayFromTheCone)
{
    const float zBias = 3.0f;
    const float base = zBias * 0.00001f;
    struct Case
    {
        const char* where;
        Core::Vector3 camera;
        float factor;
    };
    // The expected factor is 1 + 4 * min(d / 10, 1), with d the distance to the cone's surface.
    // Five units behind the apex, d is 5, which gives 1 + 4 * 0.5 = 3; from 10 units on it stays
    // at 5.
    const Case cases[] = {
        {"on the surface", {0.0f, 5.0f * std::sin(0.5f), 5.0f * std::cos(0.5f)}, 1.0f},
        {"at the apex", {0.0f, 0.0f, 0.0f}, 1.0f},
        // 5 sin(0.5) from the surface: e = 1 - 0.5 sin(0.5).
        {"on the axis", {0.0f, 0.0f, 5.0f}, 1.0f + 4.0f * 0.5f * std::sin(0.5f)},
        {"one attenuation away", {0.0f, 0.0f, -10.0f}, 5.0f},
        {"far away", {0.0f, 100.0f, -100.0f}, 5.0f},
        {"half an attenuation behind", {0.0f, 0.0f, -5.0f}, 3.0f},
    };
    // The tolerance scales with the base bias of 0.00003; a fixed one such as 1e-5 would swallow a
    // third of the value under test.
    for (const Case& c : cases)
        EXPECT_NEAR(DeferredRenderer::ComputeShadowDepthBias(c.camera, Spot(zBias)), base * c.factor, base * 1e-4f)
            << c.where;
}

TEST(DeferredShadowsTest, ShadowMatrixMapsClipSpaceIntoTheMapWithAHalfTexelOffsetAndTheBias)
{
    const Core::Matrix identity;
    const uint32_t size = 512;
    const float bias = 0.002f;
    const Core::Matrix shadow = DeferredRenderer::BuildShadowMatrix(identity, identity, size, bias);
    const float half = 0.5f / float(size);
    struct Case
    {
        Core::Vector3 clip;
        Core::Vector3 map;
    };
    // Expected: x goes to 0.5 + 0.5x plus half a texel, y to 0.5 - 0.5y minus half a texel, since
    // y is flipped, and z loses the bias. For a map of 512, half a texel is 0.5 / 512, about
    // 0.00098.
    const Case cases[] = {
        {{-1.0f, 1.0f, 0.25f}, {0.0f + half, 0.0f - half, 0.25f - bias}},
        {{1.0f, -1.0f, 1.0f}, {1.0f + half, 1.0f - half, 1.0f - bias}},
        {{0.0f, 0.0f, 0.5f}, {0.5f + half, 0.5f - half, 0.5f - bias}},
    };
    for (const Case& c : cases)
        ExpectVector(Transform(shadow, c.clip, 1.0f), c.map);

    // The light's view and projection come first.
    Core::Matrix view;
    // Depth 2.5 moves to 0.5 only if the view is applied; with no bias passed, nothing else may
    // shift it.
    view.SetTranslation(0.0f, 0.0f, -2.0f);
    const Core::Matrix composed = DeferredRenderer::BuildShadowMatrix(view, identity, size, 0.0f);
    ExpectVector(Transform(composed, {0.0f, 0.0f, 2.5f}, 1.0f), {0.5f + half, 0.5f - half, 0.5f});
}

// Face rotations in slice order: where the face's view axis (+z) and its
// up (+y) and right (+x) land in the world, the cube-face axes of Direct3D.
TEST(DeferredShadowsTest, CubeFaceRotationsFollowTheCubeFaceAxes)
{
    struct Face
    {
        Core::Vector3 forward;
        Core::Vector3 up;
        Core::Vector3 right;
    };
    // In each row, right is the cross product of up and forward, so a changed row has to keep that
    // relation or the face comes out mirrored.
    const Face faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}, {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},
    };
    for (int face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        Core::Matrix rotation;
        DeferredRenderer::BuildCubeFaceRotation(rotation, face);
        ExpectVector(Transform(rotation, {0, 0, 1}, 0.0f), faces[face].forward);
        ExpectVector(Transform(rotation, {0, 1, 0}, 0.0f), faces[face].up);
        ExpectVector(Transform(rotation, {1, 0, 0}, 0.0f), faces[face].right);
    }
}

TEST(DeferredShadowsTest, JitterMovesTheMapByAtMostTwoTexelsPerSubFrame)
{
    Core::Matrix projection;
    Core::MatrixPerspectiveFov(projection, 1.0f, 1.0f, 0.01f, 50.0f);
    RenderContext ctx;
    const uint32_t size = 256;
    const Core::Vector3 point(0.3f, -0.2f, 7.0f);
    float w = 0.0f;
    // Keeps the undivided result and its w, as the comparisons below need the position after the
    // perspective divide.
    const Core::Vector3 still = Transform(projection, point, 1.0f, &w);

    ctx.m_accumulate = false;
    // Without accumulation the projection must come back unjittered.
    ExpectVector(Transform(DeferredRenderer::JitterShadowProjection(projection, ctx, size), point, 1.0f), still);

    ctx.m_accumulate = true;
    std::set<std::pair<float, float>> offsets;
    for (int32_t frame = 0; frame < 16; ++frame)
    {
        ctx.m_accumulatedFrames = frame;
        float jw = 0.0f;
        const Core::Vector3 moved =
            Transform(DeferredRenderer::JitterShadowProjection(projection, ctx, size), point, 1.0f, &jw);
        // Texels of the map: clip space spans the map's edge twice over.
        const float dx = (moved.x / jw - still.x / w) * float(size) * 0.5f;
        const float dy = (moved.y / jw - still.y / w) * float(size) * 0.5f;
        // For 256 texels the scale is 128, so the limit of two texels is a clip-space shift of
        // 1/64. The factor 1.0001 leaves room for float rounding.
        EXPECT_LE(std::fabs(dx), 2.0f * 1.0001f) << frame;
        EXPECT_LE(std::fabs(dy), 2.0f * 1.0001f) << frame;
        // Jitter may slide the map sideways only; a change in depth would act like an extra bias.
        EXPECT_NEAR(moved.z / jw, still.z / w, 1e-6f);
        offsets.insert({dx, dy});
        // The same sub-frame always moves the same way.
        const Core::Vector3 again =
            Transform(DeferredRenderer::JitterShadowProjection(projection, ctx, size), point, 1.0f);
        ExpectVector(again, moved, 0.0f);
    }
    // The set compares floats exactly, so at least 13 of the 16 sub-frames need offsets of their
    // own.
    EXPECT_GT(offsets.size(), 12u) << "sub-frames should move the map differently";
}

TEST(DeferredShadowsTest, ZBiasIsTheNodesScaledAndZeroWithoutANode)
{
    Scenegraph::LightNode node;
    node.m_zBias.m_currentValue = 2.5f;
    Scenegraph::LightDescription light;
    light.m_lightNode = &node;
    // The helper scales the node's current value by a hundredth: 2.5 becomes 0.025.
    EXPECT_FLOAT_EQ(DeferredRenderer::ComputeShadowZBias(light), 0.025f);

    TestSupport::ReportCapture reports;
    light.m_lightNode = nullptr;
    // A non-zero bias in the description itself would show up in the result if the helper fell
    // back on it when the node is absent.
    light.m_zBias = 7.0f;
    EXPECT_EQ(DeferredRenderer::ComputeShadowZBias(light), 0.0f);
    bool asserted = false;
    // Other reports may occur as well; the assertion only has to be among them.
    for (const TestSupport::CapturedReport& report : reports.Take())
        asserted = asserted || report.condition == "lightNode != 0";
    EXPECT_TRUE(asserted);
}

} // namespace
} // namespace Halvenmark::Fwd
