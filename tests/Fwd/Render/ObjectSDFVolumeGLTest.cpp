/*
 * Checks how a signed distance field is built from an object layer's triangles and how built
 * fields are cached. The first two tests call static helpers and need no device. The others use a
 * fixture that builds spheres as object layers, generates fields from them on a D3D11 device and
 * reads voxels back. Fields are generated either directly through a volume and a render context,
 * or through ObjectSDFCache, which finds them by layer and size. The fixture's device counts
 * frames, which shows whether a cache request opened one of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MeshTestHandler.h"

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::Test::MeshTestHandler;

// Each test sphere is centred on the origin, so the exact distance at a point is its length minus
// this radius.
constexpr float kRadius = 0.5f;

// Counts the frames the field cache opens around its generations.
class CountingRenderDevice : public D3D11::RenderDevice
{
public:
    // The count goes up before the base call, so a frame that fails to begin is counted too.
    bool BeginFrame() override
    {
        ++m_begun;
        return D3D11::RenderDevice::BeginFrame();
    }
    bool EndFrame() override
    {
        ++m_ended;
        return D3D11::RenderDevice::EndFrame();
    }
    int m_begun = 0;
    int m_ended = 0;
};

class ObjectSDFVolumeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Device() downcasts the fixture's render device to the counting type, so this override must
    // keep returning that type.
    std::unique_ptr<D3D11::RenderDevice> CreateRenderDevice() override
    {
        return std::make_unique<CountingRenderDevice>();
    }

    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device the handler stays null, which is why each test of this fixture checks
        // NoDevice() first and skips.
        if (NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new MeshTestHandler);
    }

    void TearDown() override
    {
        // The order matters: cached fields go while their layers and the device still exist, then
        // the context lets go of its bindings, then the layers are destroyed, and the base class
        // closes the device last.
        ObjectSDFCache::Clear();
        if (m_context)
            m_context->ClearState();
        m_layers.clear();
        m_handler = nullptr;
        D3D11GLTest::TearDown();
    }

    CountingRenderDevice& Device() { return static_cast<CountingRenderDevice&>(*m_renderDevice); }

    // A layer holding the triangles over the points as its retained polygons
    // and as one mesh; its box is the points' bounds.
    ObjectLayer& MakeLayer(const std::vector<Core::Vector3>& points, const std::vector<uint32_t>& triangles)
    {
        auto layer = std::make_unique<ObjectLayer>();
        // The box starts inside out so that the first point replaces both corners. An empty point
        // list would leave it inside out.
        Core::Vector3 low(1e30f, 1e30f, 1e30f);
        Core::Vector3 high(-1e30f, -1e30f, -1e30f);
        std::vector<float> positions;
        std::vector<uint32_t> sources;
        for (const Core::Vector3& p : points)
        {
            HalvenmarkResource::RetainedVertex v;
            v.position[0] = p.x;
            v.position[1] = p.y;
            v.position[2] = p.z;
            layer->m_retainedVertices.push_back(v);
            positions.insert(positions.end(), {p.x, p.y, p.z});
            // The size before the push is the point's own index, so the stream reads 0, 1, 2 and
            // so on, and each mesh vertex names the retained vertex at the same position.
            sources.push_back(static_cast<uint32_t>(sources.size()));
            low = Core::Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Core::Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        layer->m_boundsMin = low;
        layer->m_boundsMax = high;
        // Mesh draws pull their corners through the layer's retained polygons.
        auto indices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
        // One polygon of three corners per triangle; the index list must hold a multiple of three
        // entries.
        std::vector<int32_t> counts(triangles.size() / 3, 3);
        std::vector<int32_t> corners(triangles.begin(), triangles.end());
        // EXPECT is used here because ASSERT can only return from a void function, and this one
        // returns a reference.
        EXPECT_TRUE(indices->Assign(counts, corners));
        EXPECT_TRUE(indices->LinkPolygons());
        layer->m_retainedVertexIndices = std::move(indices);
        auto* mesh = new Mesh(layer.get());
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        auto* geometry = static_cast<MeshGeometry*>(m_handler->CreateMeshGeometry(mesh, level));
        // The strides are in bytes: three floats for a position, one 32-bit index for a source
        // point.
        Core::BaseVertexBuffer* positionStream = m_handler->MakeStream(positions, 12);
        Core::BaseVertexBuffer* sourceStream = m_handler->MakeStream(sources, 4);
        geometry->SetStream(positionStream, HalvenmarkResource::StreamPosition);
        geometry->SetStream(sourceStream, HalvenmarkResource::StreamSourcePoint);
        // The local references are dropped once the geometry has been given both streams.
        positionStream->Release();
        sourceStream->Release();
        geometry->SetIndexBuffer(m_handler->MakeIndices(triangles));
        geometry->m_triangleCount = static_cast<uint32_t>(triangles.size() / 3);
        geometry->m_vertexCount = static_cast<uint32_t>(points.size());
        level->m_geometries.Add(geometry);
        // The GPU resources are created last, when the streams, indices and counts are in place.
        mesh->CreateGPUResources();
        layer->AddMesh(mesh);
        // The vector owns the layer through a pointer, so the returned reference survives later
        // growth of the vector and ends when m_layers is cleared.
        m_layers.push_back(std::move(layer));
        return *m_layers.back();
    }

    // A sphere of rings x segments quads, each split in two, wound so the
    // cross product of its edges points outwards.
    ObjectLayer& MakeSphere(uint32_t rings, uint32_t segments)
    {
        // Needs at least two rings, as the caps index ring 1 and ring rings - 1. The points are
        // the top pole, then rings - 1 circles, then the bottom pole: 16 x 24 gives 2 + 15 * 24 =
        // 362 points.
        std::vector<Core::Vector3> points;
        std::vector<uint32_t> triangles;
        const float pi = 3.14159265f;
        points.push_back(Core::Vector3(0, kRadius, 0));
        for (uint32_t r = 1; r < rings; ++r)
        {
            const float theta = pi * float(r) / float(rings);
            for (uint32_t s = 0; s < segments; ++s)
            {
                const float phi = 2.0f * pi * float(s) / float(segments);
                points.push_back(Core::Vector3(kRadius * std::sin(theta) * std::cos(phi), kRadius * std::cos(theta),
                                               kRadius * std::sin(theta) * std::sin(phi)));
            }
        }
        points.push_back(Core::Vector3(0, -kRadius, 0));
        const uint32_t bottom = static_cast<uint32_t>(points.size() - 1);
        // Index of a point on circle r, counted from 1 because index 0 is the top pole. The modulo
        // closes each circle: with 6 segments, ring(2, 7) is 1 + 6 + 1 = 8, the same point as
        // ring(2, 1).
        auto ring = [&](uint32_t r, uint32_t s) { return 1 + (r - 1) * segments + s % segments; };
        for (uint32_t s = 0; s < segments; ++s)
        {
            // Each segment adds one triangle at either pole and two for every pair of neighbouring
            // circles between them. For 4 x 6 that makes 12 + 24 = 36 triangles.
            triangles.insert(triangles.end(), {0, ring(1, s + 1), ring(1, s)});
            triangles.insert(triangles.end(), {bottom, ring(rings - 1, s), ring(rings - 1, s + 1)});
            for (uint32_t r = 1; r + 1 < rings; ++r)
            {
                triangles.insert(triangles.end(), {ring(r, s), ring(r, s + 1), ring(r + 1, s)});
                triangles.insert(triangles.end(), {ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)});
            }
        }
        return MakeLayer(points, triangles);
    }

    std::vector<float> ReadField(const ObjectSDFVolume& volume)
    {
        // Stays empty when the volume has no field, so callers compare the size before they index
        // it.
        std::vector<float> values;
        if (!volume.m_distanceField)
            return values;
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_distanceField->m_texture.Get(), 0);
        // Each voxel is read as one 32-bit float. The sphere test indexes the result with x
        // running fastest, then y, then z.
        values.resize(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    Core::Ref<MeshTestHandler> m_handler;
    std::vector<std::unique_ptr<ObjectLayer>> m_layers;
};

TEST(ObjectSDFVolumeTest, BlurPassesFollowTheFieldSizeUpToTheCap)
{
    struct Case
    {
        uint32_t w, h, d, passes;
    };
    // Half the mean edge, rounded down and capped at 64, gives these counts. For 32, 64 and 128
    // the sum of 224 divided by 6 is 37; 256 would give 128 and meets the cap; a single voxel
    // gives 0.
    const Case cases[] = {{64, 64, 64, 32}, {256, 256, 256, 64}, {32, 64, 128, 37}, {1, 1, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ObjectSDFVolume::BlurPassCount(c.w, c.h, c.d), c.passes) << c.w << " " << c.h << " " << c.d;
}

// The inverse of the transform spans the box padded by the band, so a box
// that is a single point still gets a cube twice the band wide.
TEST(ObjectSDFVolumeTest, TheTransformMapsThePaddedBoxOntoTheUnitCube)
{
    // With a band of 0.2 the box around this point runs from 0.8 to 1.2 in x, 1.8 to 2.2 in y and
    // 2.8 to 3.2 in z. Without the padding its size would be zero and the transform could not be
    // inverted.
    const float point[3] = {1.0f, 2.0f, 3.0f};
    const Core::Matrix toUnit = ObjectSDFVolume::ComputeSDFTransform(point, point, 0.2f);
    Core::Matrix toBox;
    toBox.Invert(toUnit, true);
    Core::Vector3 low;
    Core::Vector3 high;
    // The unit cube's two opposite corners are taken back through the inverse and must land on the
    // padded box's low and high corners.
    Core::Vector3TransformPoint(low, Core::Vector3(0, 0, 0), toBox);
    Core::Vector3TransformPoint(high, Core::Vector3(1, 1, 1), toBox);
    EXPECT_NEAR(low.x, 0.8f, 1e-5f);
    EXPECT_NEAR(low.z, 2.8f, 1e-5f);
    EXPECT_NEAR(high.x - low.x, 0.4f, 1e-5f);
    EXPECT_NEAR(high.y - low.y, 0.4f, 1e-5f);
    EXPECT_NEAR(high.z - low.z, 0.4f, 1e-5f);
}

// Near the surface every value lies within a voxel of the sphere's own
// distance, inside ones are negative, and the far corners are reached by
// the spreading passes.
TEST_F(ObjectSDFVolumeGLTest, ASphereGivesItsSignedDistanceNearTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectLayer& sphere = MakeSphere(16, 24);
    ObjectSDFVolume volume;
    ASSERT_NE(ObjectSDFVolume::GetSharedShader(), nullptr);
    // Checked before generating, so that an effect that failed to compile is reported as such and
    // not as a wrong field.
    ASSERT_NE(ObjectSDFVolume::GetSharedShader()->GetEffect(), nullptr) << "the field effect did not compile";
    RenderContext ctx;
    constexpr uint32_t n = 32;
    volume.Generate(ctx, &sphere, n, n, n, 0.2f);
    ASSERT_NE(volume.m_distanceField, nullptr);
    EXPECT_EQ(volume.m_blurPasses, 16u);
    const std::vector<float> field = ReadField(volume);
    ASSERT_EQ(field.size(), size_t(n) * n * n);
    // The padded box is 1.4 wide, from -0.7 to 0.7, which makes a voxel 0.04375 wide at 32 voxels
    // an edge.
    const float size = 2.0f * (kRadius + 0.2f);
    const float voxel = size / float(n);
    int nearChecked = 0;
    int insideChecked = 0;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
            {
                // Values are compared at voxel centres, hence the half: index 0 lies at about
                // -0.678, not at -0.7.
                const Core::Vector3 p(-kRadius - 0.2f + (float(x) + 0.5f) * voxel,
                                      -kRadius - 0.2f + (float(y) + 0.5f) * voxel,
                                      -kRadius - 0.2f + (float(z) + 0.5f) * voxel);
                const float exact = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - kRadius;
                const float value = field[(size_t(z) * n + y) * n + x];
                ASSERT_TRUE(std::isfinite(value));
                // No voxel centre is farther than about 0.68 from the surface, so a magnitude of
                // 10 can only be a voxel no pass has written a distance to.
                ASSERT_LT(std::fabs(value), 10.0f) << x << " " << y << " " << z << " was never reached";
                if (std::fabs(exact) < 1.5f * voxel)
                {
                    ++nearChecked;
                    // The tolerance also absorbs the flat facets: a chord between neighbouring
                    // equator points dips about 0.004 below the true sphere, a tenth of a voxel.
                    ASSERT_NEAR(value, exact, voxel) << x << " " << y << " " << z;
                }
                if (exact < -1.5f * voxel)
                {
                    ++insideChecked;
                    ASSERT_LT(value, 0.0f) << x << " " << y << " " << z;
                }
            }
    // Guards against the loop passing without having compared anything. Both groups hold several
    // thousand voxels at this size.
    EXPECT_GT(nearChecked, 500);
    EXPECT_GT(insideChecked, 500);
}

TEST_F(ObjectSDFVolumeGLTest, AFieldUsesASliceVolumeOfItsLargestEdge)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectLayer& sphere = MakeSphere(4, 6);
    ObjectSDFVolume volume;
    RenderContext ctx;
    // Three different edges show a swapped axis in the texture description, and only the largest
    // of them fits the expected slice size.
    volume.Generate(ctx, &sphere, 32, 64, 128, 0.2f);
    ASSERT_NE(volume.m_distanceField, nullptr);
    EXPECT_EQ(volume.m_sliceSize, 128u);
    EXPECT_EQ(volume.m_distanceField->m_desc.width, 32u);
    EXPECT_EQ(volume.m_distanceField->m_desc.height, 64u);
    EXPECT_EQ(volume.m_distanceField->m_desc.depth, 128u);
    EXPECT_EQ(volume.m_blurPasses, 37u);
    // Only the field stays locked: the slice volume, the raster target and
    // every spreading volume went back.
    volume.Release();
    // This walk comes after Release(), so the field's own entry must be unlocked by now as well.
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    for (D3D11::RenderTargetCache::CacheEntryList* pool : {&cache.m_volumeTextures, &cache.m_renderTargets})
        for (int32_t i = 0; i < pool->GetCount(); ++i)
            EXPECT_FALSE((*pool)[i]->IsLocked());
    // The only volume has been released, and the shared shader has to be gone with it.
    EXPECT_EQ(ObjectSDFVolume::GetSharedShader(), nullptr);
}

TEST_F(ObjectSDFVolumeGLTest, TheCacheBuildsOneFieldPerLayerAndSizeAndDropsThemWithTheLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectLayer& sphere = MakeSphere(4, 6);
    ObjectSDFVolume* first = ObjectSDFCache::FindOrCreate(&sphere, 16, 16, 16);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->m_distanceField, nullptr);
    // Outside a frame the cache opened its own.
    EXPECT_EQ(Device().m_begun, 1);
    EXPECT_EQ(Device().m_ended, 1);
    EXPECT_EQ(ObjectSDFCache::FindOrCreate(&sphere, 16, 16, 16), first);
    ASSERT_TRUE(Device().BeginFrame());
    ObjectSDFVolume* second = ObjectSDFCache::FindOrCreate(&sphere, 8, 8, 8);
    // The two are the cache's frame for the first field and the one this test opened. The repeated
    // 16 x 16 x 16 request in between added none.
    EXPECT_EQ(Device().m_begun, 2) << "inside a frame no frame of its own";
    ASSERT_TRUE(Device().EndFrame());
    EXPECT_NE(second, first);
    EXPECT_EQ(ObjectSDFCache::GetEntryCount(), 2);
    // A null layer or a zero edge yields null and must not leave an entry behind.
    EXPECT_EQ(ObjectSDFCache::FindOrCreate(nullptr, 8, 8, 8), nullptr);
    EXPECT_EQ(ObjectSDFCache::FindOrCreate(&sphere, 0, 8, 8), nullptr);

    // Destroying the layer empties its cache entries, so first and second must not be used from
    // here on.
    m_layers.clear();
    EXPECT_EQ(ObjectSDFCache::GetEntryCount(), 0);
    EXPECT_EQ(ObjectSDFCache::GetSlotCount(), 2) << "slots of a removed layer stay, empty";
}

TEST_F(ObjectSDFVolumeGLTest, RequestsInsideAFrameOpenNoFrameAndEachResolutionGetsItsOwnEntry)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectLayer& sphere = MakeSphere(4, 6);
    using Size = std::array<uint32_t, 3>;
    // Sizes that differ on one axis only are different fields.
    const Size sizes[] = {{16, 16, 16}, {16, 16, 8}, {16, 8, 16}, {8, 16, 16}};
    // The baselines are taken after this call, so the test's own frame is not counted as one of
    // the cache's.
    ASSERT_TRUE(Device().BeginFrame());
    const int begun = Device().m_begun;
    const int ended = Device().m_ended;
    std::vector<ObjectSDFVolume*> made;
    for (const Size& s : sizes)
    {
        ObjectSDFVolume* entry = ObjectSDFCache::FindOrCreate(&sphere, s[0], s[1], s[2]);
        ASSERT_NE(entry, nullptr);
        // The last three sizes all hold 2048 voxels, so a cache that told fields apart by their
        // volume would hand out an earlier entry here.
        EXPECT_EQ(std::count(made.begin(), made.end(), entry), 0) << s[0] << "x" << s[1] << "x" << s[2];
        EXPECT_EQ(entry->m_width, s[0]);
        EXPECT_EQ(entry->m_height, s[1]);
        EXPECT_EQ(entry->m_depth, s[2]);
        made.push_back(entry);
    }
    EXPECT_EQ(Device().m_begun, begun) << "the frame in progress serves the generations";
    EXPECT_EQ(Device().m_ended, ended);
    EXPECT_EQ(ObjectSDFCache::GetEntryCount(), int32_t(std::size(sizes)));
    // Asked again in any order, each size answers its own entry.
    for (size_t i = std::size(sizes); i-- > 0;)
        EXPECT_EQ(ObjectSDFCache::FindOrCreate(&sphere, sizes[i][0], sizes[i][1], sizes[i][2]), made[i]);
    // The repeated requests must not have taken further slots.
    EXPECT_EQ(ObjectSDFCache::GetSlotCount(), int32_t(std::size(sizes)));
    ASSERT_TRUE(Device().EndFrame());
}

} // namespace
} // namespace Halvenmark::Fwd
