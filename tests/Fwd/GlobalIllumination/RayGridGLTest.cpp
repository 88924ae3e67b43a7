#include "Fwd/GlobalIllumination/RayGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/GridBuildTestEffect.h"
#include "Fwd/GlobalIllumination/GridListChecks.h"
#include "Fwd/GlobalIllumination/RaytracerTestLayers.h"
#include "Fwd/GlobalIllumination/TriangleOctreeTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The ray grid built on the software rasteriser with a build effect of the
// tests' own: the pyramid's offsets against a CPU prefix sum in the
// pyramid's child order, the lists against a CPU triangle-box test, the
// list room, the grid transform and the cache entries of two generations.

namespace Halvenmark::Fwd {
namespace {

using RaytracerTesting::Point;
using RaytracerTesting::TriangleCorners;
constexpr uint32_t kN = RayGrid::kGridSize;

Core::Matrix Identity()
{
    Core::Matrix m;
    m.SetIdentity();
    return m;
}

Point ToGrid(const Core::Matrix& m, const Point& p)
{
    const Fwd::Test::Vec3 g = Fwd::Test::Transform(m, Fwd::Test::Vec3{p[0], p[1], p[2]}, 1.0f);
    return {g[0], g[1], g[2]};
}

class RayGridGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_effect = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        const std::string text = RaytracerTesting::kGridBuildTestEffect;
        ASSERT_TRUE(m_effect->CreateFromMemory("GridBuildTestEffect", text.c_str(), text.size(), &includes, nullptr, 0))
            << m_effect->GetLastError();
        ASSERT_NE(m_effect->GetTechniqueByName("HistopyramidCountUp"), nullptr);
    }
    void TearDown() override
    {
        BaseGeometry::UnbindAll();
        m_effect = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    std::vector<uint32_t> ReadLevel(D3D11::VolumeTexture* volume, uint32_t level)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), level);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
    std::vector<uint32_t> ReadWords(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffer->m_buffer.Get());
    }

    std::unique_ptr<RayGrid> Generate(const HalvenmarkResource::ObjectLayer& layer)
    {
        auto grid = std::make_unique<RayGrid>();
        grid->Build(layer, Identity());
        grid->m_shader = m_effect;
        grid->Generate(m_ctx);
        return grid;
    }

    Core::Ref<BaseShader> m_effect;
    RenderContext m_ctx;
};

// Level 0 of the offset pyramid is the exclusive prefix sum of the counts
// in the pyramid's child order, and the lists hold every (triangle,
// overlapped cell) pair exactly once.
TEST_F(RayGridGLTest, TheListsHoldEveryOverlappedCellOnceAtThePyramidsOffsets)
{
    if (NoDevice())
        GTEST_SKIP();
    // Small enough that the lists' 16 P entries hold every pair, one of
    // them across many cells.
    std::vector<TriangleCorners> triangles = RaytracerTesting::RandomTriangles(60, 21, 0.05f, 0.95f, 0.04f);
    triangles.push_back({Point{0.1f, 0.1f, 0.2f}, Point{0.5f, 0.2f, 0.3f}, Point{0.3f, 0.4f, 0.25f}});
    const auto layer = RaytracerTesting::MakeTriangleLayer(triangles);
    const std::unique_ptr<RayGrid> grid = Generate(*layer);
    ASSERT_TRUE(grid->m_cellCountPyramid && grid->m_cellOffsetPyramid);
    ASSERT_TRUE(grid->m_cellIndexBuffer && grid->m_cellOccupyCountBuffer);
    EXPECT_EQ(grid->m_gridSize, kN);

    RaytracerTesting::GridReadBack r;
    r.n = kN;
    r.counts = ReadLevel(grid->m_cellCountPyramid.Get(), 0);
    r.offsets = ReadLevel(grid->m_cellOffsetPyramid.Get(), 0);
    r.occupied = ReadWords(grid->m_cellOccupyCountBuffer.Get());
    r.entries = ReadWords(grid->m_cellIndexBuffer.Get());
    std::vector<Fwd::Test::Triangle> gridTriangles;
    for (const TriangleCorners& t : triangles)
    {
        Fwd::Test::Triangle g;
        for (int k = 0; k < 3; ++k)
        {
            const Point p = ToGrid(grid->m_gridTransform, t[size_t(k)]);
            g[size_t(k)] = Fwd::Test::Vec3{p[0], p[1], p[2]};
        }
        gridTriangles.push_back(g);
    }
    const uint32_t running = RaytracerTesting::ExpectListsMatch(r, gridTriangles);
    EXPECT_LE(running, uint32_t(r.entries.size())) << "the lists' room holds every pair";
    const std::vector<uint32_t> top = ReadLevel(grid->m_cellCountPyramid.Get(), RayGrid::kPyramidLevels - 1);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0], running) << "the top of the count pyramid holds every entry";
    const std::vector<uint32_t>& counts = r.counts;
    // Each direction's lists repeat the cell's.
    const std::vector<uint32_t> directional = ReadWords(grid->m_directionalOccupyCountBuffer.Get());
    ASSERT_EQ(directional.size(), size_t(6 * RayGrid::kCellCount));
    for (uint32_t cell = 0; cell < RayGrid::kCellCount; cell += 97)
        EXPECT_EQ(directional[cell * 6 + 5], counts[cell]) << cell;
}

// P is the smallest power of two not below the triangle count, 1 for none;
// the lists have 16 P entries and the directional lists six times that.
TEST_F(RayGridGLTest, TheListRoomFollowsThePowerOfTwoOfTheTriangles)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t triangles, p, entries;
    };
    const Case cases[] = {{0, 1, 16}, {1, 1, 16}, {17, 32, 512}, {32, 32, 512}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.triangles);
        EXPECT_EQ(RayGrid::TrianglePowerOfTwo(c.triangles), c.p);
        const auto layer = RaytracerTesting::MakeTriangleLayer(RaytracerTesting::RandomTriangles(c.triangles, 4));
        const std::unique_ptr<RayGrid> grid = Generate(*layer);
        ASSERT_TRUE(grid->m_cellIndexBuffer && grid->m_directionalIndexBuffer);
        EXPECT_EQ(grid->m_cellIndexBuffer->m_elementCount, c.entries);
        EXPECT_EQ(grid->m_directionalIndexBuffer->m_elementCount, 6 * c.entries);
        EXPECT_EQ(grid->m_cellOccupyCountBuffer->m_elementCount, RayGrid::kCellCount);
        if (c.triangles == 0)
        {
            const std::vector<uint32_t> counts = ReadLevel(grid->m_cellCountPyramid.Get(), 0);
            EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](uint32_t v) { return v == 0; }));
        }
    }
}

// The box grows by 0.05 on every side, so a flat box is still 0.1 thick,
// and its middle maps to the grid's.
TEST_F(RayGridGLTest, TheGridTransformMapsTheGrownBoxOntoTheUnitCube)
{
    const float bounds[6] = {0, 0, 0, 1, 1, 0};
    const Core::Matrix m = GridBuildPasses::GridTransformOf(bounds);
    const Point middle = ToGrid(m, Point{0.5f, 0.5f, 0.0f});
    EXPECT_NEAR(middle[0], 0.5f, 1e-6f);
    EXPECT_NEAR(middle[1], 0.5f, 1e-6f);
    EXPECT_NEAR(middle[2], 0.5f, 1e-6f);
    const Point below = ToGrid(m, Point{-0.05f, -0.05f, -0.05f});
    const Point above = ToGrid(m, Point{1.05f, 1.05f, 0.05f});
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_NEAR(below[size_t(a)], 0.0f, 1e-5f);
        EXPECT_NEAR(above[size_t(a)], 1.0f, 1e-5f);
    }
}

// A second generation gives the first one's entries back before it takes
// its own, so it is handed the same ones and the cache does not grow; a
// generation without an effect holds nothing.
TEST_F(RayGridGLTest, GeneratingAgainReturnsTheEntriesFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    const auto layer = RaytracerTesting::MakeTriangleLayer(RaytracerTesting::RandomTriangles(9, 8));
    RayGrid grid;
    grid.Build(*layer, Identity());
    grid.m_shader = m_effect;
    grid.Generate(m_ctx);
    D3D11::RenderTargetCache* cache = m_ctx.Services()->Cache();
    ASSERT_NE(cache, nullptr);
    const int32_t buffers = cache->m_structuredBuffers.GetCount();
    const int32_t volumes = cache->m_volumeTextures.GetCount();
    const D3D11::StructuredBuffer* lists = grid.m_cellIndexBuffer.Get();
    const D3D11::VolumeTexture* offsets = grid.m_cellOffsetPyramid.Get();
    const D3D11::VolumeTexture* counts = grid.m_cellCountPyramid.Get();
    grid.Generate(m_ctx);
    EXPECT_EQ(grid.m_cellIndexBuffer.Get(), lists);
    EXPECT_EQ(grid.m_cellOffsetPyramid.Get(), offsets);
    EXPECT_EQ(grid.m_cellCountPyramid.Get(), counts);
    EXPECT_EQ(cache->m_structuredBuffers.GetCount(), buffers);
    EXPECT_EQ(cache->m_volumeTextures.GetCount(), volumes);

    grid.m_shader = nullptr;
    grid.Generate(m_ctx);
    EXPECT_FALSE(grid.m_cellIndexBuffer);
    EXPECT_FALSE(grid.m_cellCountPyramid);
    for (int32_t i = 0; i < cache->m_structuredBuffers.GetCount(); ++i)
        EXPECT_FALSE(cache->m_structuredBuffers[i]->IsLocked()) << i;
    for (int32_t i = 0; i < cache->m_volumeTextures.GetCount(); ++i)
        EXPECT_FALSE(cache->m_volumeTextures[i]->IsLocked()) << i;
}

// A handle gives its buffer back once, and an empty one gives nothing.
TEST_F(RayGridGLTest, ACachedBufferHandleReleasesItsLockOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetCache* cache = m_ctx.Services()->Cache();
    ASSERT_NE(cache, nullptr);
    CachedStructuredBufferHandle handle(cache->LeaseStructuredBuffer(64, 4, false, false));
    ASSERT_TRUE(handle);
    const int32_t last = cache->m_structuredBuffers.GetCount() - 1;
    EXPECT_TRUE(cache->m_structuredBuffers[last]->IsLocked());
    handle.Release();
    EXPECT_FALSE(handle);
    EXPECT_FALSE(cache->m_structuredBuffers[last]->IsLocked());
    handle.Release();
    EXPECT_EQ(cache->m_structuredBuffers[last]->lockCount, 0);
}

} // namespace
} // namespace Halvenmark::Fwd
