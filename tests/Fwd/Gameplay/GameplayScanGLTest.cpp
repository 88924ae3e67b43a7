#include "Fwd/Gameplay/GameplayLightingNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Gameplay/Interface/LevelScene.h"
#include "Fwd/Gameplay/LevelBoundsObject.h"
#include "Fwd/GlobalIllumination/HalfFloatTestSupport.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "D3D11/TextureArray.h"
#include "D3D11/RenderTargetCache.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "D3D11/RenderTarget.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/ObjectNode.h"
#include "Resource/SubdivisionLevel.h"

// The gameplay light baker's visible-triangle scan and bake-set passes on
// the software rasteriser, over a level whose triangles are written
// straight into the octree's triangle buffer (world space = grid space):
// a floor, a table top over its middle, a triangle facing down and one
// standing on edge that no view sees.
namespace Halvenmark::Fwd {
namespace {

using Corner = std::array<float, 3>;

enum LevelTriangle : uint32_t
{
    kFloorA,
    kFloorB,
    kTableA,
    kTableB,
    kFacingDown,
    kOnEdge,
    kLevelTriangles
};

// Slots past the level's triangles whose counts the tests write.
constexpr uint32_t kSeenOnePercent = 10;
constexpr uint32_t kSeenThreePercent = 11;
constexpr uint32_t kSlots = 64;

// Corners wound so that the edge cross product points out of the face;
// every corner carries the face normal, n * 0.5 + 0.5 in 8 bits a
// component.
TriangleData MakeTriangle(const Corner& a, const Corner& b, const Corner& c)
{
    TriangleData t{};
    std::memcpy(t.m_v0, a.data(), 12);
    std::memcpy(t.m_v1, b.data(), 12);
    std::memcpy(t.m_v2, c.data(), 12);
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    uint32_t packed = 0;
    for (int i = 0; i < 3 && length > 0.0f; ++i)
        packed |= uint32_t(std::lround((n[i] / length * 0.5f + 0.5f) * 255.0f)) << (8 * i);
    t.m_normal0 = t.m_normal1 = t.m_normal2 = packed;
    return t;
}

std::vector<TriangleData> LevelTriangles()
{
    std::vector<TriangleData> t(kSlots);
    // Up-facing quads: cross(b - a, c - a) = +y for (x0, z0), (x0, z1), (x1, z0).
    t[kFloorA] = MakeTriangle({-2, 0, -2}, {-2, 0, 2}, {2, 0, -2});
    t[kFloorB] = MakeTriangle({2, 0, -2}, {-2, 0, 2}, {2, 0, 2});
    t[kTableA] = MakeTriangle({-0.5f, 1, -0.5f}, {-0.5f, 1, 0.5f}, {0.5f, 1, -0.5f});
    t[kTableB] = MakeTriangle({0.5f, 1, -0.5f}, {-0.5f, 1, 0.5f}, {0.5f, 1, 0.5f});
    t[kFacingDown] = MakeTriangle({1, 1.5f, 1}, {1.5f, 1.5f, 1}, {1, 1.5f, 1.5f});
    t[kOnEdge] = MakeTriangle({1.6f, 0.2f, 1}, {1.6f, 0.8f, 1}, {1.6f, 0.2f, 1.5f});
    return t;
}

class GameplayScanGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Puts the level's triangles into the baker's octree as a build would.
    bool InstallLevel(GameplayLightingNode& baker)
    {
        const std::vector<TriangleData> triangles = LevelTriangles();
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!buffer->Create(kSlots, sizeof(TriangleData), false, true, triangles.data()))
            return false;
        TriangleOctree& octree = *baker.GetOctree();
        octree.m_triangleBuffer = buffer;
        octree.m_triangleCount = kLevelTriangles;
        octree.GetSceneGeometry()->m_primitiveCount = kLevelTriangles;
        octree.GetSceneGeometry()->m_vertexCount = 3 * kLevelTriangles;
        baker.m_octreeBuilt = true;
        baker.m_levelBoundsMin = Core::Vector3(-2, 0, -2);
        baker.m_levelBoundsMax = Core::Vector3(2, 1.5f, 2);
        baker.m_lightmapWidth = baker.m_lightmapHeight = 32;
        baker.SubmitRenderJobs(m_ctx, nullptr);
        return baker.m_shader != nullptr;
    }

    static std::vector<uint32_t> Words(D3D11::StructuredBuffer* buffer)
    {
        std::vector<uint32_t> words;
        if (!buffer)
            return words;
        const void* data = buffer->LockDebugBuffer();
        if (!data)
            return words;
        words.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / 4);
        std::memcpy(words.data(), data, words.size() * 4);
        buffer->m_debugBuffer->Unlock();
        return words;
    }

    void WriteWords(D3D11::StructuredBuffer* buffer, const std::vector<uint32_t>& words)
    {
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, words.data(), 0, 0);
    }

    // An orthographic view of the level from straight below.
    static Core::Matrix ViewFromBelow(const GameplayLightingNode& baker)
    {
        const Core::Vector3 centre = (baker.m_levelBoundsMin + baker.m_levelBoundsMax) * 0.5f;
        Core::Matrix lookAt;
        lookAt.LookAt(centre, centre - Core::Vector3(0, 200, 0), Core::Vector3(0, 0, 1));
        Core::Matrix orthographic;
        orthographic.SetScaling(0.5f, 0.5f, 0.002f);
        return lookAt * orthographic;
    }

    // The scan, sets and atlas of the level seen from above only, then the
    // frame's rays.
    bool RaysFromAbove(GameplayLightingNode& baker, BakeRayBuffers& buffers)
    {
        if (!InstallLevel(baker))
            return false;
        baker.ComputeBakeSetTransform(0);
        baker.RenderTriangleVisibility(m_ctx, baker.m_bakeSetTransforms[0], false);
        baker.FindActiveTriangles(m_ctx);
        baker.AssignBakeSets(m_ctx);
        if (!baker.BuildBakedGeometry() || baker.m_bakeSetCount != 1)
            return false;
        baker.GetOctree()->SetShaderParameters(baker.m_shader);
        baker.SetBakeSetTables();
        return baker.GenerateBakeRays(m_ctx, buffers);
    }

    uint32_t RayCount(const GameplayLightingNode& baker)
    {
        uint32_t count = 0;
        const void* data = baker.GetCountBuffer()->LockDebugBuffer();
        if (!data)
            return 0;
        std::memcpy(&count, data, 4);
        baker.GetCountBuffer()->m_debugBuffer->Unlock();
        return count;
    }

    // Traces the frame's rays without lights: every covered texel's sample
    // is `colour` (red and blue share the first word, green the second),
    // one per ray.
    void ExpectEveryRayGathers(GameplayLightingNode& baker, BakeRayBuffers& buffers, const Corner& colour,
                               float tolerance)
    {
        const uint32_t count = RayCount(baker);
        ASSERT_GT(count, 0u);
        baker.FillLightBuffers(m_ctx);
        ASSERT_TRUE(baker.TraceBakeRays(m_ctx, nullptr, buffers));
        const std::vector<uint32_t> output = Words(buffers.m_output.Get());
        ASSERT_EQ(output.size(), 2u * 32u * 32u);
        uint32_t covered = 0;
        for (size_t texel = 0; texel < 32 * 32; ++texel)
        {
            if ((output[2 * texel + 1] >> 16) == 0)
                continue;
            ++covered;
            SCOPED_TRACE(testing::Message() << "texel " << texel);
            EXPECT_NEAR(Testing::HalfToFloat(output[2 * texel] & 0xFFFFu), colour[0], tolerance);
            EXPECT_NEAR(Testing::HalfToFloat(output[2 * texel] >> 16), colour[2], tolerance);
            EXPECT_NEAR(Testing::HalfToFloat(output[2 * texel + 1] & 0xFFFFu), colour[1], tolerance);
        }
        EXPECT_EQ(covered, count);
    }

    RenderContext m_ctx;
};

// From above the table hides a sixteenth of the floor; from below only the
// down-facing triangle shows (the others face away and are culled). The
// triangle on edge covers no pixel. Seen in 1% of its pixels a triangle is
// inactive, in 3% active.
TEST_F(GameplayScanGLTest, ViewsCountCoveredAndFrontMostPixelsPerTriangle)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    ASSERT_TRUE(InstallLevel(baker));
    baker.ComputeBakeSetTransform(0);
    baker.RenderTriangleVisibility(m_ctx, baker.m_bakeSetTransforms[0], false);
    baker.RenderTriangleVisibility(m_ctx, ViewFromBelow(baker), false);
    std::vector<uint32_t> visible = Words(baker.GetTriangleVisibleBuffer());
    std::vector<uint32_t> onScreen = Words(baker.GetTriangleOnScreenBuffer());
    ASSERT_EQ(visible.size(), kSlots);
    ASSERT_EQ(onScreen.size(), kSlots);
    // 64 x 64 pixels over the 4 x 4 floor: the table's 16 x 16 pixels hide
    // 128 of each floor triangle's 2048.
    for (uint32_t floor : {kFloorA, kFloorB})
    {
        EXPECT_NEAR(double(onScreen[floor]), 2048.0, 64.0) << floor;
        EXPECT_NEAR(double(onScreen[floor] - visible[floor]), 128.0, 16.0) << floor;
    }
    for (uint32_t shown : {kTableA, kTableB, kFacingDown})
    {
        EXPECT_GT(onScreen[shown], 0u) << shown;
        EXPECT_EQ(visible[shown], onScreen[shown]) << shown;
    }
    EXPECT_EQ(onScreen[kOnEdge], 0u);
    EXPECT_EQ(visible[kOnEdge], 0u);

    visible[kSeenOnePercent] = 1;
    onScreen[kSeenOnePercent] = 100;
    visible[kSeenThreePercent] = 3;
    onScreen[kSeenThreePercent] = 100;
    WriteWords(baker.GetTriangleVisibleBuffer(), visible);
    WriteWords(baker.GetTriangleOnScreenBuffer(), onScreen);
    baker.FindActiveTriangles(m_ctx);
    const std::vector<uint32_t> active = Words(baker.GetTriangleActiveBuffer());
    ASSERT_EQ(active.size(), kSlots);
    for (uint32_t slot = 0; slot < kSlots; ++slot)
    {
        const bool want = slot < kOnEdge || slot == kSeenThreePercent;
        EXPECT_EQ(active[slot], want ? 1u : 0u) << slot;
    }

    // The first view from above claims the floor (15/16 unoccluded) and the
    // table; nothing looks up, so the down-facing triangle and the active
    // slot without geometry wait for the 95th view, which claims whatever
    // is left; the 96th claims none. The inactive ones get no set.
    baker.AssignBakeSets(m_ctx);
    const std::vector<uint32_t> sets = Words(baker.GetTriangleBakeSetBuffer());
    ASSERT_EQ(sets.size(), kSlots);
    const struct
    {
        uint32_t slot, set;
    } claims[] = {{kFloorA, 1},          {kFloorB, 1},          {kTableA, 1},
                  {kTableB, 1},          {kFacingDown, 95},     {kOnEdge, 0},
                  {kSeenOnePercent, 0},  {kSeenThreePercent, 95}};
    for (const auto& c : claims)
        EXPECT_EQ(sets[c.slot], c.set) << c.slot;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        EXPECT_LT(sets[slot], 96u) << slot;
    // The scan's own result stays.
    EXPECT_EQ(Words(baker.GetTriangleActiveBuffer()), active);

    // The sets are measured from the read-back: the top view's spans the
    // whole floor; the 95th view looks along -x, so its flat triangle is
    // edge on, its bounds are empty and it makes no record.
    ASSERT_TRUE(baker.BuildBakedGeometry());
    ASSERT_EQ(baker.m_bakeSetCount, 1u);
    EXPECT_EQ(baker.m_bakeSets[0].m_setIndex, 0u);
    for (uint32_t j = 0; j < GameplayLightingNode::kBakeSetCount; ++j)
        EXPECT_EQ(baker.m_bakeSetToRecord[j], j == 0 ? 0 : -1) << j;
    EXPECT_NEAR(baker.m_bakeSets[0].m_projectedOffset.x, 0.0f, 1e-5f);
    EXPECT_NEAR(baker.m_bakeSets[0].m_projectedOffset.y, 0.0f, 1e-5f);
    EXPECT_NEAR(baker.m_bakeSets[0].m_projectedSize.x, 1.0f, 1e-5f);
    EXPECT_NEAR(baker.m_bakeSets[0].m_projectedSize.y, 1.0f, 1e-5f);
    const float border = 2.0f / 32.0f;
    const BakeSetRecord& record = baker.m_bakeSets[0];
    EXPECT_NEAR(record.m_atlasOffset.x, border, 1e-6f);
    EXPECT_NEAR(record.m_atlasOffset.y, border, 1e-6f);
    EXPECT_LE(record.m_atlasOffset.x + record.m_atlasSize.x, 1.0f - border + 1e-6f);
    EXPECT_LE(record.m_atlasOffset.y + record.m_atlasSize.y, 1.0f - border + 1e-6f);
}

// The sets' bounds come from the corners of their triangles taken back from
// grid space to world space and through each set's projection; triangles
// without a set, and values past the last set, take no part.
TEST(GameplayAtlasMeasureTest, SetBoundsAreTheProjectedCornersOfTheirTriangles)
{
    GameplayLightingNode baker;
    baker.m_levelBoundsMin = Core::Vector3(-2, 0, -2);
    baker.m_levelBoundsMax = Core::Vector3(2, 1.5f, 2);
    baker.m_lightmapWidth = baker.m_lightmapHeight = 256;
    for (uint32_t i = 0; i < GameplayLightingNode::kBakeSetCount; ++i)
        baker.ComputeBakeSetTransform(i);
    // Grid space halves world space: world corner (x, y, z) is stored as
    // (x, y, z) / 2.
    baker.GetOctree()->m_worldToGridTransform.SetScaling(0.5f, 0.5f, 0.5f);
    std::vector<TriangleData> triangles = LevelTriangles();
    for (TriangleData& t : triangles)
        for (float* corner : {t.m_v0, t.m_v1, t.m_v2})
            for (int a = 0; a < 3; ++a)
                corner[a] *= 0.5f;
    // The table top from above (set 0), the floor from view 8 (+x: edge on,
    // so its bounds are empty and it makes no record), the down-facing
    // triangle in a set number past the last.
    std::vector<uint32_t> sets(triangles.size(), 0);
    sets[kTableA] = sets[kTableB] = 1;
    sets[kFloorA] = 9;
    sets[kFacingDown] = 97;
    (void)baker.PackLightmapAtlas(triangles.data(), sets.data(), kLevelTriangles);
    ASSERT_EQ(baker.m_bakeSetCount, 1u);
    const BakeSetRecord& table = baker.m_bakeSets[0];
    EXPECT_EQ(table.m_setIndex, 0u);
    // x and z in [-0.5, 0.5] at 0.5 per unit: [0.375, 0.625] on both axes.
    EXPECT_NEAR(table.m_projectedOffset.x, 0.375f, 1e-5f);
    EXPECT_NEAR(table.m_projectedOffset.y, 0.375f, 1e-5f);
    EXPECT_NEAR(table.m_projectedSize.x, 0.25f, 1e-5f);
    EXPECT_NEAR(table.m_projectedSize.y, 0.25f, 1e-5f);
    EXPECT_NEAR(table.m_area, 0.0625f, 1e-5f);
}

// The second and later views from above see what the first one claimed
// no more: with the table claimed first by a direction that hides half of
// the floor's share, the floor waits for a later view of the same
// direction.
TEST_F(GameplayScanGLTest, AnOccludedTriangleIsClaimedByALaterViewOfTheSameDirection)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    ASSERT_TRUE(InstallLevel(baker));
    // A wide table: 3 x 3 of the 4 x 4 floor, so each floor triangle is
    // far below 90% unoccluded while the table is there.
    std::vector<TriangleData> triangles = LevelTriangles();
    triangles[kTableA] = MakeTriangle({-1.5f, 1, -1.5f}, {-1.5f, 1, 1.5f}, {1.5f, 1, -1.5f});
    triangles[kTableB] = MakeTriangle({1.5f, 1, -1.5f}, {-1.5f, 1, 1.5f}, {1.5f, 1, 1.5f});
    m_context->UpdateSubresource(baker.GetOctree()->m_triangleBuffer->m_buffer.Get(), 0, nullptr, triangles.data(),
                                 0, 0);
    baker.ComputeBakeSetTransform(0);
    baker.RenderTriangleVisibility(m_ctx, baker.m_bakeSetTransforms[0], false);
    baker.FindActiveTriangles(m_ctx);
    baker.AssignBakeSets(m_ctx);
    const std::vector<uint32_t> sets = Words(baker.GetTriangleBakeSetBuffer());
    ASSERT_EQ(sets.size(), kSlots);
    EXPECT_EQ(sets[kTableA], 1u);
    EXPECT_EQ(sets[kTableB], 1u);
    EXPECT_EQ(sets[kFloorA], 2u);
    EXPECT_EQ(sets[kFloorB], 2u);
}

struct RayRecord
{
    float position[3];
    float direction[3];
    uint32_t location;
    uint32_t triangle;
};
static_assert(sizeof(RayRecord) == 32);

// Every texel of the top view's atlas rectangle becomes one ray: its
// position lies on the triangle the texel shows (the table where it hides
// the floor), lifted along the normal, its direction is that normal, and
// its position maps back to its own texel through the set's lightmap
// coordinates. The dispatch runs one thread per ray.
TEST_F(GameplayScanGLTest, AtlasTexelsBecomeOneRayEachOnTheTriangleTheyShow)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    BakeRayBuffers buffers;
    ASSERT_TRUE(RaysFromAbove(baker, buffers));
    const uint32_t count = RayCount(baker);
    const BakeSetRecord& record = baker.m_bakeSets[0];
    const double texels = double(record.m_atlasSize.x) * 32.0 * double(record.m_atlasSize.y) * 32.0;
    EXPECT_NEAR(double(count), texels, 2.0 * 32.0 * double(record.m_atlasSize.x) + 1.0);
    ASSERT_GT(count, 0u);
    const std::vector<uint32_t> dispatch = Words(baker.GetDispatchArguments()->GetWritableBuffer());
    ASSERT_GE(dispatch.size(), 3u);
    EXPECT_EQ(dispatch[0], (count + 63) / 64);
    EXPECT_EQ(dispatch[1], 1u);
    EXPECT_EQ(dispatch[2], 1u);

    const void* rayData = buffers.m_rays->LockDebugBuffer();
    ASSERT_NE(rayData, nullptr);
    std::vector<RayRecord> rays(count);
    std::memcpy(rays.data(), rayData, count * sizeof(RayRecord));
    buffers.m_rays->m_debugBuffer->Unlock();
    std::vector<bool> seen(32 * 32, false);
    uint32_t onTable = 0;
    for (const RayRecord& ray : rays)
    {
        const uint32_t x = ray.location & 0xFFFFu, y = ray.location >> 16;
        SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
        ASSERT_LT(x, 32u);
        ASSERT_LT(y, 32u);
        EXPECT_FALSE(seen[y * 32 + x]);
        seen[y * 32 + x] = true;
        ASSERT_LT(ray.triangle, uint32_t(kFacingDown));
        const bool table = ray.triangle == kTableA || ray.triangle == kTableB;
        onTable += table ? 1 : 0;
        EXPECT_NEAR(ray.position[1], (table ? 1.0f : 0.0f) + 0.001f, 1e-4f);
        EXPECT_NEAR(ray.direction[0], 0.0f, 0.01f);
        // The normal target holds half floats.
        EXPECT_NEAR(ray.direction[1], 1.0f, 1e-3f);
        EXPECT_NEAR(ray.direction[2], 0.0f, 0.01f);
        const Core::Vector2 uv =
            baker.LightmapCoordinate(Core::Vector3(ray.position[0], ray.position[1], ray.position[2]), 0);
        EXPECT_NEAR(uv.x * 32.0f, float(x) + 0.5f, 0.75f);
        EXPECT_NEAR(uv.y * 32.0f, float(y) + 0.5f, 0.75f);
    }
    // The table covers a sixteenth of the rectangle.
    EXPECT_NEAR(double(onTable), texels / 16.0, texels / 64.0);
}

static_assert(sizeof(ShaderStructures::DeferredLight) == 480 &&
              offsetof(ShaderStructures::DeferredLightBuffer, m_numLights) == 61440);
static_assert(sizeof(ShaderStructures::DirectionalLight) == 64 &&
              offsetof(ShaderStructures::DirectionalLightBuffer, m_numDirectionalLights) == 8192);

// The bake's light records: point lights and directional lights of the
// list in order, in the octree's grid space (here half of world space),
// directions normalised, other kinds left out, at most 128 of each.
TEST(GameplayLightRecordsTest, PointAndDirectionalLightsAreRecordedInGridSpace)
{
    GameplayLightingNode baker;
    baker.GetOctree()->m_worldToGridTransform.SetScaling(0.5f, 0.5f, 0.5f);
    baker.GetOctree()->m_worldToGridTransform.m[3][0] = 0.25f;
    Core::Array<Scenegraph::LightDescription> lights;
    Scenegraph::LightDescription point;
    point.m_lightType = 1;
    point.m_position = Core::Vector3(1, 2, 3);
    point.m_direction = Core::Vector3(0, 0, 4);
    point.m_colour[0] = 2.0f;
    point.m_attenuation = 7.0f;
    point.m_scatteringIntensity = 3.0f;
    Scenegraph::LightDescription sun;
    sun.m_lightType = 0;
    sun.m_direction = Core::Vector3(0, -2, 0);
    sun.m_colour[1] = 0.5f;
    Scenegraph::LightDescription spot;
    spot.m_lightType = 2;
    lights.Add(spot);
    lights.Add(point);
    lights.Add(sun);
    auto points = std::make_unique<ShaderStructures::DeferredLightBuffer>();
    auto suns = std::make_unique<ShaderStructures::DirectionalLightBuffer>();
    baker.FillLightRecords(lights, *points, *suns);
    ASSERT_EQ(points->m_numLights, 1u);
    ASSERT_EQ(suns->m_numDirectionalLights, 1u);
    const ShaderStructures::DeferredLight& p = points->m_lights[0];
    EXPECT_FLOAT_EQ(p.m_position.x, 0.75f);
    EXPECT_FLOAT_EQ(p.m_position.y, 1.0f);
    EXPECT_FLOAT_EQ(p.m_position.z, 1.5f);
    EXPECT_FLOAT_EQ(p.m_direction.z, 1.0f);
    EXPECT_FLOAT_EQ(p.m_colour.x, 2.0f);
    EXPECT_FLOAT_EQ(p.m_attenuationOuter, 7.0f);
    EXPECT_FLOAT_EQ(p.m_scatterAmount, 9.0f);
    EXPECT_EQ(p.m_lightType, 0u);
    const ShaderStructures::DirectionalLight& s = suns->m_directionalLights[0];
    EXPECT_FLOAT_EQ(s.m_direction.y, -1.0f);
    EXPECT_FLOAT_EQ(s.m_colour.y, 0.5f);
    EXPECT_FLOAT_EQ(s.m_shadowFadeAmount, 0.0f);

    for (int i = 0; i < 130; ++i)
        lights.Add(point);
    baker.FillLightRecords(lights, *points, *suns);
    EXPECT_EQ(points->m_numLights, 128u);
    EXPECT_EQ(suns->m_numDirectionalLights, 1u);
}

uint32_t BakeHash(uint32_t k)
{
    k = (k << 13) ^ k;
    return (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

// Each texel faces a point light with nothing between it and the light:
// its sample is the light's colour times the cosine towards the light's
// position jittered by the ray's hashes, as a CPU reference of the same
// arithmetic computes it; the path leaves the level and, with a light in
// the level, adds nothing from the environment. The composite adds one
// sample to every covered texel of the accumulation.
TEST_F(GameplayScanGLTest, ASampleFacingAPointLightIsItsColourTimesTheJitteredCosine)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    BakeRayBuffers buffers;
    ASSERT_TRUE(RaysFromAbove(baker, buffers));
    const uint32_t count = RayCount(baker);
    ASSERT_GT(count, 0u);
    Scenegraph::LightDescription light;
    light.m_lightType = 1;
    light.m_position = Core::Vector3(0.3f, 2.0f, 0.2f);
    const float colour[3] = {1.0f, 0.5f, 0.25f};
    std::memcpy(light.m_colour, colour, sizeof(colour));
    m_ctx.m_lightList.Add(light);
    baker.FillLightBuffers(m_ctx);
    constexpr int32_t kSeed = 4242;
    baker.m_shader->SetIntParam("BASERANDOMSEED", kSeed);
    ASSERT_TRUE(baker.TraceBakeRays(m_ctx, nullptr, buffers));

    const void* rayData = buffers.m_rays->LockDebugBuffer();
    ASSERT_NE(rayData, nullptr);
    std::vector<RayRecord> rays(count);
    std::memcpy(rays.data(), rayData, count * sizeof(RayRecord));
    buffers.m_rays->m_debugBuffer->Unlock();
    const std::vector<uint32_t> output = Words(buffers.m_output.Get());
    ASSERT_EQ(output.size(), 2u * 32u * 32u);
    for (uint32_t index = 0; index < count; ++index)
    {
        const RayRecord& ray = rays[index];
        SCOPED_TRACE(testing::Message() << "ray " << index);
        const uint32_t s = index + uint32_t(kSeed);
        double q[3] = {0.3, 2.0, 0.2};
        const uint32_t offsets[3] = {17, 191, 1337};
        double l[3], length = 0.0;
        for (int a = 0; a < 3; ++a)
        {
            q[a] += double(BakeHash(7 * s + offsets[a])) * 9.31322619e-13;
            l[a] = q[a] - double(ray.position[a]);
            length += l[a] * l[a];
        }
        double cosine = 0.0;
        for (int a = 0; a < 3; ++a)
            cosine += double(ray.direction[a]) * l[a] / std::sqrt(length);
        cosine = std::clamp(cosine, 0.0, 1.0);
        const size_t element = 2 * (size_t(ray.location & 0xFFFFu) + size_t(ray.location >> 16) * 32);
        const float red = Testing::HalfToFloat(output[element] & 0xFFFFu);
        const float blue = Testing::HalfToFloat(output[element] >> 16);
        const float green = Testing::HalfToFloat(output[element + 1] & 0xFFFFu);
        EXPECT_NEAR(red, colour[0] * cosine, 2e-3 * colour[0] * cosine + 1e-4);
        EXPECT_NEAR(green, colour[1] * cosine, 2e-3 * colour[1] * cosine + 1e-4);
        EXPECT_NEAR(blue, colour[2] * cosine, 2e-3 * colour[2] * cosine + 1e-4);
        EXPECT_EQ(output[element + 1] >> 16, 0x3C00u);
    }

    baker.CompositeBakeFrame(m_ctx, buffers);
    ASSERT_NE(baker.GetAccumulationTarget(), nullptr);
    const std::vector<uint8_t> bytes = Read(*baker.GetAccumulationTarget()->m_texture);
    ASSERT_EQ(bytes.size(), 32u * 32u * 16u);
    std::vector<float> accumulated(bytes.size() / 4);
    std::memcpy(accumulated.data(), bytes.data(), bytes.size());
    const RayRecord& first = rays[0];
    const size_t texel = size_t(first.location & 0xFFFFu) + size_t(first.location >> 16) * 32;
    EXPECT_NEAR(accumulated[texel * 4 + 3], 1.0f, 1e-5f);
    EXPECT_NEAR(accumulated[texel * 4], Testing::HalfToFloat(output[2 * texel] & 0xFFFFu), 1e-5f);
    // The atlas border is covered by no ray and gains nothing.
    EXPECT_NEAR(accumulated[3], 1e-6f, 1e-7f);
    ASSERT_NE(baker.GetLightmapTarget(), nullptr);
}

// Without lights the environment is the white cube at brightness 1: every
// path leaves the level at once (nothing to hit), so each sample is the
// first bounce's throughput 0.636942685 on every channel.
TEST_F(GameplayScanGLTest, WithoutLightsEveryEscapingPathGathersTheWhiteEnvironment)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    BakeRayBuffers buffers;
    ASSERT_TRUE(RaysFromAbove(baker, buffers));
    ExpectEveryRayGathers(baker, buffers, {0.636942685f, 0.636942685f, 0.636942685f}, 1e-3f);
}

// A linked, active skybox replaces the white cube: escaping paths gather
// its colour times its brightness; an inactive skybox, or
// one that has not drawn its cube yet, leaves the default in place. Of
// two usable skyboxes the last linked one wins.
TEST_F(GameplayScanGLTest, ALinkedSkyboxLightsEscapingPathsWithItsCubeAndBrightness)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    BakeRayBuffers buffers;
    ASSERT_TRUE(RaysFromAbove(baker, buffers));
    ASSERT_NE(m_ctx.Services(), nullptr);
    auto makeSky = [&](SkyboxNode& sky, const std::array<float, 4>& colour, float brightness) {
        sky.m_skyboxResolution = 1;
        sky.m_brightness.SetValue(brightness);
        sky.m_brightness.Update(0.0f);
        sky.SetActiveFlag(true);
        sky.AcquireCubeMaps(*m_ctx.Services()->Cache());
        ASSERT_NE(sky.GetEnvironmentCubeMap(), nullptr);
        m_context->ClearRenderTargetView(sky.GetEnvironmentCubeMap()->m_renderTargetView.Get(), colour.data());
    };
    SkyboxNode unused;
    unused.SetActiveFlag(true);
    SkyboxNode inactive;
    SkyboxNode first;
    SkyboxNode last;
    makeSky(inactive, {9, 9, 9, 1}, 1.0f);
    inactive.SetActiveFlag(false);
    makeSky(first, {1, 1, 1, 1}, 3.0f);
    makeSky(last, {0.5f, 0.25f, 1.0f, 1.0f}, 2.0f);
    baker.m_skyboxInput.AddNode(&first);
    baker.m_skyboxInput.AddNode(&last);
    baker.m_skyboxInput.AddNode(&inactive);
    baker.m_skyboxInput.AddNode(&unused);

    const auto environment = baker.FindBakeEnvironment(m_ctx);
    EXPECT_EQ(environment.m_cube, last.GetEnvironmentCubeMap());
    EXPECT_FLOAT_EQ(environment.m_brightness, 2.0f);

    constexpr float kThroughput = 0.636942685f * 2.0f;
    ExpectEveryRayGathers(baker, buffers, {kThroughput * 0.5f, kThroughput * 0.25f, kThroughput}, 2e-3f);

    // Only skyboxes that cannot light: the white default returns.
    GameplayLightingNode fallback;
    fallback.m_skyboxInput.AddNode(&inactive);
    fallback.m_skyboxInput.AddNode(&unused);
    const auto defaults = fallback.FindBakeEnvironment(m_ctx);
    EXPECT_EQ(defaults.m_cube, fallback.GetDefaultSkyCube());
    EXPECT_FLOAT_EQ(defaults.m_brightness, 1.0f);
}

// The colour a cube of one colour per face shows in direction d, as the
// major axis picks the face (+X, -X, +Y, -Y, +Z, -Z).
Corner FaceColourIn(const std::array<Corner, 6>& faces, const float (&d)[3])
{
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    if (ax >= ay && ax >= az)
        return faces[d[0] > 0 ? 0 : 1];
    if (ay >= az)
        return faces[d[1] > 0 ? 2 : 3];
    return faces[d[2] > 0 ? 4 : 5];
}

// The pre-integration's CPU reference at direction n: 33 x 65 turned
// samples, each clamped to [0, 3], averaged.
Corner PreIntegrated(const std::array<Corner, 6>& faces, const Corner& n)
{
    double sum[3] = {};
    double count = 0;
    for (int p = -16; p <= 16; ++p)
    {
        const double a = 0.0441875 * p;
        for (int q = -32; q <= 32; ++q)
        {
            const double b = 0.04375 * q;
            const float d[3] = {float(n[0] * std::cos(b) - n[2] * std::sin(b)),
                                float(n[0] * std::sin(a) * std::sin(b) + n[1] * std::cos(a) +
                                      n[2] * std::sin(a) * std::cos(b)),
                                float(n[0] * std::cos(a) * std::sin(b) - n[1] * std::sin(a) +
                                      n[2] * std::cos(a) * std::cos(b))};
            const Corner c = FaceColourIn(faces, d);
            for (int k = 0; k < 3; ++k)
                sum[k] += std::clamp(double(c[k]), 0.0, 3.0);
            count += 1;
        }
    }
    return {float(sum[0] / (count + 0.0001)), float(sum[1] / (count + 0.0001)), float(sum[2] / (count + 0.0001))};
}

// One full-face draw fills all six faces of the diffuse cube. Around each
// face's centre the four texels average to the CPU reference of the cone
// about the face's directions N +- U/64 +- V/64 (y negated), which no row
// order changes; the capture's 5 on the last face is clamped to 3.
TEST_F(GameplayScanGLTest, PreIntegrationAveragesTheCaptureOverAClampedConePerFace)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    baker.SubmitRenderJobs(m_ctx, nullptr);
    ASSERT_NE(baker.m_shader, nullptr);
    ASSERT_NE(m_ctx.Services(), nullptr);
    D3D11::RenderTargetCache& cache = *m_ctx.Services()->Cache();
    const auto format = Platform::Gpu::Format::R32G32B32A32_Float;
    D3D11::TextureArrayLease capture = cache.LeaseTextureArray(64, 64, 6, format, format, true, 1, false, 0, 0);
    D3D11::TextureArrayLease diffuse = cache.LeaseTextureArray(64, 64, 6, format, format, true, 1, false, 0, 0);
    ASSERT_TRUE(capture && diffuse);
    ASSERT_EQ(capture->m_sliceRenderTargets.size(), 6u);
    const std::array<Corner, 6> faces = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {5, 5, 5}}};
    for (size_t f = 0; f < 6; ++f)
    {
        capture->m_sliceRenderTargets[f]->Clear(faces[f][0], faces[f][1], faces[f][2], 1.0f);
        diffuse->m_sliceRenderTargets[f]->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    }
    baker.PreIntegrateProbe(m_ctx, capture.Get(), diffuse.Get(), Core::Vector3());

    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float us[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
    const float vs[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, -1, 0}};
    for (uint32_t f = 0; f < 6; ++f)
    {
        SCOPED_TRACE(testing::Message() << "face " << f);
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, diffuse->m_texture.Get(), f);
        ASSERT_EQ(bytes.size(), size_t(64 * 64 * 16));
        std::vector<float> texels(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), bytes.size());
        Corner got{};
        Corner want{};
        for (int dx : {0, 1})
            for (int dy : {0, 1})
            {
                const size_t texel = size_t(31 + dy) * 64 + size_t(31 + dx);
                EXPECT_FLOAT_EQ(texels[texel * 4 + 3], 1.0f);
                const float x = dx ? 1.0f / 64 : -1.0f / 64;
                const float y = dy ? 1.0f / 64 : -1.0f / 64;
                Corner n{};
                for (int k = 0; k < 3; ++k)
                    n[k] = normals[f][k] + us[f][k] * x + vs[f][k] * y;
                n[1] = -n[1];
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (float& c : n)
                    c /= length;
                const Corner reference = PreIntegrated(faces, n);
                for (int k = 0; k < 3; ++k)
                {
                    got[k] += texels[texel * 4 + size_t(k)] * 0.25f;
                    want[k] += reference[k] * 0.25f;
                }
            }
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 0.02f) << "channel " << k;
    }
}

// Without draw calls the capture stays black: the probe's coefficients
// become zero, the probe is the current one, both 64 x 64 float cubes are
// kept, and the camera the capture turned about comes back.
TEST_F(GameplayScanGLTest, ABakedProbeOfAnEmptySceneIsBlackAndKeepsItsCaptures)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    GameplayLightingNode baker;
    baker.SubmitRenderJobs(m_ctx, nullptr);
    ASSERT_NE(baker.m_shader, nullptr);
    Gameplay::LightProbe probe;
    probe.m_position = Core::Vector3(1, 2, 3);
    for (Core::Vector4& c : probe.m_coefficients)
        c = Core::Vector4(7, 7, 7, 7);
    baker.m_probes.Add(probe);
    baker.m_probes.Add(probe);
    m_ctx.m_view.SetTranslation(4, 5, 6);
    MatrixPerspectiveFov(m_ctx.m_projection, 1.0f, 1.5f, 0.1f, 10.0f);
    const Core::Matrix view = m_ctx.m_view;
    const Core::Matrix projection = m_ctx.m_projection;
    baker.BakeProbe(m_ctx, nullptr, 1);
    EXPECT_EQ(baker.m_currentProbe, 1);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_FLOAT_EQ(baker.m_probes[1].m_coefficients[i].x, 0.0f) << i;
        EXPECT_FLOAT_EQ(baker.m_probes[1].m_coefficients[i].w, 1.0f) << i;
        EXPECT_FLOAT_EQ(baker.m_probes[0].m_coefficients[i].x, 7.0f) << i;
    }
    for (D3D11::TextureArray* cube : {baker.GetProbeCubeMap(), baker.GetDiffuseProbeCubeMap()})
    {
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(cube->m_desc.width, 64u);
        EXPECT_EQ(cube->m_desc.arraySize, 6u);
        EXPECT_EQ(cube->m_desc.format, Platform::Gpu::Format::R32G32B32A32_Float);
    }
    EXPECT_EQ(std::memcmp(&m_ctx.m_view, &view, sizeof(view)), 0);
    EXPECT_EQ(std::memcmp(&m_ctx.m_projection, &projection, sizeof(projection)), 0);
}

// An 8 x 8 grid scans four positions a frame: 16 frames, the 16th also
// marking the active triangles and assigning the sets; later frames scan
// no more. The level camera looks straight down on the floor, so the
// floor is active and the face turned down is not.
TEST_F(GameplayScanGLTest, AnEightByEightGridTakesSixteenFramesAndTheLastAssignsTheSets)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Gameplay::LevelSceneRoot root;
    Fwd::Test::LevelBoundsObject level({-2, 0, -2}, {2, 1.5f, 2});
    Gameplay::LevelCameraNode camera;
    camera.m_pitch[0] = camera.m_pitch[1] = 90.0f;
    camera.m_distance[0] = camera.m_distance[1] = 6.0f;
    camera.m_hasLevel = true;
    camera.m_levelMin = Core::Vector3(-2, 0, -2);
    camera.m_levelMax = Core::Vector3(2, 1.5f, 2);
    root.m_entries.Add({&level.node});
    root.AddChild(&camera);
    GameplayLightingNode baker;
    baker.m_lightmapWidth = baker.m_lightmapHeight = 32;
    baker.SetLevelScene(&root);
    ASSERT_EQ(baker.ScanCellCount(), 64u);
    ASSERT_TRUE(InstallLevel(baker));
    for (uint32_t frame = 1; frame <= 15; ++frame)
    {
        baker.RenderBake(m_ctx, nullptr);
        EXPECT_EQ(baker.m_scanPass, 4 * frame);
        EXPECT_EQ(baker.GetTriangleActiveBuffer(), nullptr);
    }
    baker.RenderBake(m_ctx, nullptr);
    EXPECT_EQ(baker.m_scanPass, 65u);
    ASSERT_NE(baker.GetTriangleActiveBuffer(), nullptr);
    ASSERT_NE(baker.GetTriangleBakeSetBuffer(), nullptr);
    const std::vector<uint32_t> active = Words(baker.GetTriangleActiveBuffer());
    ASSERT_EQ(active.size(), kSlots);
    EXPECT_EQ(active[kFloorA], 1u);
    EXPECT_EQ(active[kFloorB], 1u);
    // The cameras stand above the floor: the face turned down never shows.
    EXPECT_EQ(active[kFacingDown], 0u);
    // Then every frame accumulates: the frame counter moves on by three
    // and the refinement count by one.
    const uint32_t counter = baker.m_frameCounter;
    for (uint32_t frame = 1; frame <= 2; ++frame)
    {
        baker.RenderBake(m_ctx, nullptr);
        EXPECT_EQ(baker.m_scanPass, 65u);
        EXPECT_EQ(baker.m_frameCounter, counter + 3 * frame);
        EXPECT_EQ(baker.m_refinementIteration, frame);
    }
    // Past the 200th accumulation frame each frame also bakes the probe its
    // iteration picks: at 200 none, at 201 probe 201 mod 3 = 0, then 1.
    ASSERT_EQ(baker.m_probes.GetCount(), 0);
    for (int i = 0; i < 3; ++i)
        baker.m_probes.Add(Gameplay::LightProbe());
    baker.m_refinementIteration = 200;
    baker.RenderBake(m_ctx, nullptr);
    EXPECT_EQ(baker.m_currentProbe, -1);
    EXPECT_EQ(baker.GetProbeCubeMap(), nullptr);
    for (int32_t probe : {0, 1})
    {
        baker.RenderBake(m_ctx, nullptr);
        EXPECT_EQ(baker.m_currentProbe, probe);
        EXPECT_NE(baker.GetProbeCubeMap(), nullptr);
        EXPECT_NE(baker.GetDiffuseProbeCubeMap(), nullptr);
    }
    EXPECT_EQ(baker.m_refinementIteration, 203u);
    root.ClearChildren();
}

// A level object of one layer and one mesh whose geometries are fans
// around vertex 0 on the floor plane, with a second stream of vertex
// numbers; placed by a translation.
struct FanObject
{
    FanObject(HalvenmarkResource::Test::MeshTestHandler& handler, const std::vector<uint32_t>& fanSizes,
              float shift)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object);
        auto* layer = new ObjectLayer(object.Get());
        layer->m_layerNumber = 0;
        auto* mesh = new Mesh(layer);
        HalvenmarkResource::SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        for (uint32_t triangles : fanSizes)
        {
            auto* geometry = static_cast<MeshGeometry*>(handler.CreateMeshGeometry(mesh, level));
            std::vector<float> positions{0, 0, 0};
            std::vector<uint32_t> numbers{0};
            std::vector<uint32_t> indices;
            for (uint32_t v = 1; v <= triangles + 1; ++v)
            {
                positions.insert(positions.end(), {float(v), 0.0f, float(v % 2)});
                numbers.push_back(v);
            }
            for (uint32_t t = 0; t < triangles; ++t)
                indices.insert(indices.end(), {0, t + 1, t + 2});
            Core::BaseVertexBuffer* positionStream = handler.MakeStream(positions, 12);
            Core::BaseVertexBuffer* numberStream = handler.MakeStream(numbers, 4);
            geometry->SetStream(positionStream, HalvenmarkResource::StreamPosition);
            geometry->SetStream(numberStream, HalvenmarkResource::StreamSourcePoint);
            positionStream->Release();
            numberStream->Release();
            geometry->SetIndexBuffer(handler.MakeIndices(indices));
            geometry->m_triangleCount = triangles;
            geometry->m_vertexCount = triangles + 2;
            level->m_geometries.Add(geometry);
            geometries.push_back(geometry);
        }
        mesh->CreateGPUResources();
        layer->AddMesh(mesh);
        layer->m_boundsMin = Core::Vector3(0, 0, 0);
        layer->m_boundsMax = Core::Vector3(4, 1, 1);
        object->AddLayer(layer);
        slot = object.Get();
        node.m_object = &slot;
        node.m_layerIndex = 1;
        node.m_worldMatrix.SetTranslation(shift, 0.0f, 0.0f);
        node.SetActiveFlag(true);
    }
    // The octree's word for triangle t of geometry g.
    uint32_t Word(size_t g, uint32_t t) const { return ((geometries[g]->m_uniqueId & 0xFFFu) << 20) | t; }

    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    HalvenmarkResource::ObjectNode node;
    std::vector<MeshGeometry*> geometries;
};

template <typename T>
std::vector<T> StreamValues(const HalvenmarkResource::MeshGeometry& geometry, uint32_t slot, size_t perVertex)
{
    std::vector<T> values(size_t(geometry.m_vertexCount) * perVertex);
    const Core::BaseVertexBuffer* stream = geometry.GetStream(slot);
    if (!stream || !stream->GetSystemMemoryData() || stream->GetSize() < values.size() * sizeof(T))
        return {};
    std::memcpy(values.data(), stream->GetSystemMemoryData(), values.size() * sizeof(T));
    return values;
}

// The rebuild keeps the triangles that have a set: a vertex shared by the
// triangles of three sets becomes three vertices that differ only in their
// lightmap coordinates, positions move into world space, an active
// triangle without a set takes the last-chance set, and the others are
// dropped. A geometry without survivors is left out, but its layer still
// gets a layer and a child node; the level's own nodes stop drawing.
TEST_F(GameplayScanGLTest, TheRebuiltLevelSplitsSharedVerticesPerSetAndDropsTrianglesWithoutOne)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    auto handler = Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
    FanObject fans(*handler, {4, 2}, 0.5f);
    FanObject dropped(*handler, {1}, 0.0f);
    Gameplay::LevelSceneRoot root;
    root.m_entries.Add({&fans.node});
    root.m_entries.Add({&dropped.node});
    GameplayLightingNode baker;
    baker.CollectLevelObjects(&root);
    baker.m_levelBoundsMin = Core::Vector3(-4, -4, -4);
    baker.m_levelBoundsMax = Core::Vector3(4, 4, 4);
    baker.m_lightmapWidth = baker.m_lightmapHeight = 256;
    for (uint32_t i = 0; i < GameplayLightingNode::kBakeSetCount; ++i)
        baker.ComputeBakeSetTransform(i);
    // Octree triangles: the first fan's triangles 0-2 in sets 0, 8 and 9
    // (each facing its view), triangle 3 active without a set, the second
    // geometry's and the other object's inactive.
    std::vector<TriangleData> triangles;
    std::vector<uint32_t> active, sets;
    const auto add = [&](const TriangleData& t, uint32_t word, uint32_t isActive, uint32_t set) {
        triangles.push_back(t);
        triangles.back().m_objectTriangleIndex = word;
        active.push_back(isActive);
        sets.push_back(set);
    };
    add(MakeTriangle({-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}), fans.Word(0, 0), 1, 1);
    add(MakeTriangle({0, -1, -1}, {0, 1, -1}, {0, -1, 1}), fans.Word(0, 1), 1, 9);
    add(MakeTriangle({-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}), fans.Word(0, 2), 1, 10);
    add(MakeTriangle({-1, 1, 0}, {1, 1, 0}, {-1, 2, 0}), fans.Word(0, 3), 1, 0);
    add(MakeTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), fans.Word(1, 0), 0, 0);
    add(MakeTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), dropped.Word(0, 0), 0, 0);
    (void)baker.PackLightmapAtlas(triangles.data(), sets.data(), uint32_t(triangles.size()));
    ASSERT_EQ(baker.m_bakeSetCount, 3u);
    baker.RebuildLevelGeometry(triangles.data(), active.data(), sets.data(), uint32_t(triangles.size()));

    ASSERT_NE(baker.m_bakedObject.Get(), nullptr);
    ASSERT_EQ(baker.m_bakedObject->GetNumLayers(), 2);
    ASSERT_EQ(baker.m_bakedNodes.size(), 2u);
    EXPECT_EQ(baker.m_bakedNodes[0].m_source, &fans.node);
    EXPECT_EQ(baker.m_bakedNodes[1].m_source, &dropped.node);
    EXPECT_FALSE(fans.node.HasActiveFlag());
    EXPECT_FALSE(dropped.node.HasActiveFlag());
    const HalvenmarkResource::ObjectLayer* second = baker.m_bakedObject->GetLayer(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetNumMeshes(), 1);
    EXPECT_EQ(second->GetMesh(0)->GetLevel(0)->GetNumGeometries(), 0);

    const HalvenmarkResource::ObjectLayer* first = baker.m_bakedObject->GetLayer(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetNumMeshes(), 1);
    ASSERT_EQ(first->GetMesh(0)->GetLevel(0)->GetNumGeometries(), 1);
    const HalvenmarkResource::MeshGeometry& rebuilt = *first->GetMesh(0)->GetLevel(0)->GetGeometry(0);
    // Vertex 0 in four sets (0, 8, 9 and the last chance), 1 in one, 2-4 in
    // two, 5 in one: 12 vertices, 4 triangles.
    EXPECT_EQ(rebuilt.m_triangleCount, 4u);
    ASSERT_EQ(rebuilt.m_vertexCount, 12u);
    const std::vector<float> positions = StreamValues<float>(rebuilt, HalvenmarkResource::StreamPosition, 3);
    const std::vector<uint32_t> numbers = StreamValues<uint32_t>(rebuilt, HalvenmarkResource::StreamSourcePoint, 1);
    const std::vector<float> coordinates = StreamValues<float>(rebuilt, HalvenmarkResource::StreamUV1, 2);
    ASSERT_EQ(positions.size(), 36u);
    ASSERT_EQ(numbers.size(), 12u);
    ASSERT_EQ(coordinates.size(), 24u);
    std::vector<std::pair<float, float>> vertexZero;
    for (uint32_t v = 0; v < 12; ++v)
    {
        const uint32_t source = numbers[v];
        SCOPED_TRACE(testing::Message() << "vertex " << v << " copies " << source);
        const Core::Vector3 local(source == 0 ? 0.0f : float(source), 0.0f, source == 0 ? 0.0f : float(source % 2));
        EXPECT_FLOAT_EQ(positions[3 * v], local.x + 0.5f);
        EXPECT_FLOAT_EQ(positions[3 * v + 1], local.y);
        EXPECT_FLOAT_EQ(positions[3 * v + 2], local.z);
        if (source == 0)
            vertexZero.emplace_back(coordinates[2 * v], coordinates[2 * v + 1]);
    }
    // The copies of vertex 0 come first; three sets have records and the
    // last-chance set none (its coordinate is the origin), so all four
    // coordinates differ.
    ASSERT_EQ(vertexZero.size(), 4u);
    for (size_t a = 0; a < vertexZero.size(); ++a)
        for (size_t b = a + 1; b < vertexZero.size(); ++b)
            EXPECT_NE(vertexZero[a], vertexZero[b]) << a << ", " << b;
    const Core::Vector2 top = baker.LightmapCoordinate(Core::Vector3(0.5f, 0, 0), 0);
    EXPECT_NE(std::find(vertexZero.begin(), vertexZero.end(), std::make_pair(top.x, top.y)), vertexZero.end());
    EXPECT_NE(std::find(vertexZero.begin(), vertexZero.end(), std::make_pair(0.0f, 0.0f)), vertexZero.end());
    baker.ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
