#include "Fwd/GlobalIllumination/PointBasedGINode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/HalfToFloat.h"
#include "Fwd/GlobalIllumination/PointBasedGITestCache.h"

// The hemisphere rasteriser of the point hierarchy on the software
// rasteriser, over a cache made by hand: up to eight points with a
// six-level hierarchy of aggregates above them on a 32-cell grid (levels
// of 1 to 32 cells a side), and samples whose frames the test builds. The
// raster holds two slots of 8 x 8 texels.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kTile = 8;
constexpr uint32_t kSlots = 2;
constexpr float kReach = 2.0f;

using Test::HandMadeCache;
using Test::kEmptyTexel;
using Test::kGrid;
using Test::kNothing;
using Test::SampleRecord;
using Test::TestPoint;

class PointBasedGIRasteriserGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<PointBasedGINode>();
        ASSERT_NE(m_node->m_shader, nullptr);
        m_node->m_gridResolution = kGrid;
        m_node->m_refineCapacity = 4096;
        // Far enough that the cells around the sample refine down to
        // their points (a reach of 1 keeps even the second level's cells,
        // half a grid wide, as splats).
        m_node->m_maxSampleDistance.m_currentValue = kReach;
        m_cache = m_renderDevice->m_renderTargetCache.Get();
    }

    void TearDown() override
    {
        if (m_node && m_node->m_shader)
            for (const char* semantic : {"POINTBUFFER", "LIGHTRESULTBUFFER", "HIERARCHYTEXTURE", "CELLOFFSETCOUNTBUFFER",
                                         "SAMPLECOUNTBUFFER", "SAMPLETRANSFORMBUFFER", "SAMPLEINFOBUFFER",
                                         "RASTERTEXTURE"})
                Shader().SetParam(semantic, static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
        m_raster.Reset();
        m_buffers.clear();
        m_uploaded.reset();
        m_node.reset();
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    BaseShader& Shader() { return *m_node->m_shader; }

    template <typename T>
    D3D11::StructuredBuffer* Buffer(const std::vector<T>& items, uint32_t stride, bool writable = false)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        const uint32_t count = uint32_t(items.size() * sizeof(T) / stride);
        EXPECT_TRUE(buffer->Create(count, stride, false, writable, items.data()));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    // Binds the cache's published resources as the node binds a point
    // cache's.
    void BindCache(const HandMadeCache& cache)
    {
        // The new cache is bound before the last one goes.
        auto next = std::make_unique<Fwd::Test::UploadedPointCache>(cache, *m_context);
        Shader().SetParam("POINTBUFFER", next->m_points.Get());
        Shader().SetParam("LIGHTRESULTBUFFER", next->m_light.Get());
        Shader().SetUIntParam("POINTCAPACITY", uint32_t(cache.m_points.size()));
        Shader().SetParam("HIERARCHYTEXTURE", next->m_hierarchy.Get());
        Shader().SetParam("CELLOFFSETCOUNTBUFFER", next->m_cells.Get());
        m_uploaded = std::move(next);
    }

    // The samples' transforms at grid points g with normals m.
    D3D11::StructuredBuffer* Transforms(const std::vector<std::pair<Core::Vector3, Core::Vector3>>& samples)
    {
        std::vector<float> rows;
        for (const auto& [g, m] : samples)
        {
            const Core::Matrix s = PointBasedGINode::SampleTransform(g, m);
            rows.insert(rows.end(), s.Data(), s.Data() + 16);
        }
        return Buffer(rows, 64);
    }

    D3D11::StructuredBuffer* Count(uint32_t samples)
    {
        return Buffer(std::vector<uint32_t>{samples, 0, 0, 0}, 4);
    }

    D3D11::TextureLease NewRaster()
    {
        return m_cache->LeaseTexture(kTile * kSlots, kTile, Format::R32_Uint, Format::R32_Uint, 1, true,
                                     Format::R32_Uint);
    }

    std::vector<uint32_t> ReadRaster(D3D11::Texture* raster)
    {
        const std::vector<uint8_t> bytes = Read(*raster);
        std::vector<uint32_t> texels(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
        return texels;
    }

    // Texels of slot `slot` of a 16 x 8 raster.
    static std::vector<uint32_t> SlotTexels(const std::vector<uint32_t>& raster, uint32_t slot)
    {
        std::vector<uint32_t> texels;
        for (uint32_t y = 0; y < kTile; ++y)
            for (uint32_t x = 0; x < kTile; ++x)
                texels.push_back(raster[y * kTile * kSlots + slot * kTile + x]);
        return texels;
    }

    // The sample under test sits just below the surface of the grid's
    // middle (z = -0.02) and looks along +z; its frame is the grid's own,
    // shifted.
    static std::pair<Core::Vector3, Core::Vector3> LookingUp()
    {
        return {Core::Vector3(0.0f, 0.0f, -0.02f), Core::Vector3(0.0f, 0.0f, 1.0f)};
    }

    // Rasterises and dilates the samples over the cache; the dilated raster.
    std::vector<uint32_t> Rasterise(const HandMadeCache& cache,
                                    const std::vector<std::pair<Core::Vector3, Core::Vector3>>& samples)
    {
        BindCache(cache);
        m_transforms = Transforms(samples);
        m_count = Count(uint32_t(samples.size()));
        m_raster = NewRaster();
        EXPECT_TRUE(m_raster);
        m_node->EvaluateSamples(m_raster.Get(), m_ctx, m_transforms, m_count, kTile, 0);
        m_node->DilateAoSamples(m_raster, m_ctx, kTile);
        return ReadRaster(m_raster.Get());
    }

    // Reduces the current raster; the sample records afterwards and the
    // result texture's texels.
    std::vector<SampleRecord> Reduce(uint32_t samples, std::vector<uint16_t>& resultTexels)
    {
        std::vector<uint32_t> info;
        for (uint32_t i = 0; i < samples; ++i)
            info.insert(info.end(), {i, 1u});
        D3D11::StructuredBuffer* infoBuffer = Buffer(info, 8);
        D3D11::StructuredBuffer* data =
            Buffer(std::vector<SampleRecord>(samples, SampleRecord{}), sizeof(SampleRecord), true);
        D3D11::TextureLease result = m_cache->LeaseTexture(4, 4, Format::R16G16B16A16_Float,
                                                           Format::R16G16B16A16_Float, 1, true,
                                                           Format::R16G16B16A16_Float);
        EXPECT_TRUE(result);
        const float zero[4] = {};
        result->ClearUAVFloat(zero);
        Shader().SetWritable("RWSAMPLEDATABUFFER", data);
        m_node->ReduceAoSamples(m_raster.Get(), m_ctx, kTile, infoBuffer, result.Get(), 0);
        Shader().SetWritable("RWSAMPLEDATABUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        const std::vector<uint8_t> texels = Read(*result);
        resultTexels.resize(texels.size() / 2);
        std::memcpy(resultTexels.data(), texels.data(), texels.size());
        return Platform::Gpu::Test::ReadBufferAs<SampleRecord>(m_device, m_context, data->m_buffer.Get());
    }

    // Uploads a raster of two slots for the steps after the rasterisation,
    // with `samples` of its slots in use.
    void UploadRaster(const std::vector<uint32_t>& texels, uint32_t samples)
    {
        m_raster = NewRaster();
        ASSERT_TRUE(m_raster);
        m_context->UpdateSubresource(m_raster->m_texture.Get(), 0, nullptr, texels.data(), kTile * kSlots * 4, 0);
        Shader().SetParam("SAMPLECOUNTBUFFER", Count(samples));
        Shader().SetUIntParam("SAMPLEINDEXOFFSET", 0u);
    }

    RenderContext m_ctx;
    std::unique_ptr<PointBasedGINode> m_node;
    D3D11::RenderTargetCache* m_cache = nullptr;
    D3D11::TextureLease m_raster;
    D3D11::StructuredBuffer* m_transforms = nullptr;
    D3D11::StructuredBuffer* m_count = nullptr;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
    std::unique_ptr<Fwd::Test::UploadedPointCache> m_uploaded;
};

#define SKIP_WITHOUT_DEVICE()                                                                                          \
    if (IsSkipped() || NoDevice())                                                                                     \
    GTEST_SKIP()

TEST_F(PointBasedGIRasteriserGLTest, AnEmptyHierarchyLeavesEveryTexelEmptyAndEveryResultBlack)
{
    SKIP_WITHOUT_DEVICE();
    const HandMadeCache cache({});
    const std::vector<uint32_t> raster =
        Rasterise(cache, {LookingUp(), {Core::Vector3(0.5f, 0.5f, 0.5f), Core::Vector3(0.0f, 1.0f, 0.0f)}});
    for (uint32_t texel : raster)
        ASSERT_EQ(texel, kEmptyTexel);
    std::vector<uint16_t> texels;
    const std::vector<SampleRecord> records = Reduce(2, texels);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(records[i].m_result[0], 0.0f);
        EXPECT_EQ(records[i].m_result[1], 0.0f);
        EXPECT_EQ(records[i].m_result[2], 0.0f);
        EXPECT_EQ(records[i].m_result[3], 1.0f);
        // Sample i's pixel is (i, 1) of the result texture.
        const size_t at = (size_t(1) * 4 + i) * 4;
        EXPECT_EQ(HalvenmarkResource::HalfToFloat(texels[at + 3]), 1.0f);
        EXPECT_EQ(HalvenmarkResource::HalfToFloat(texels[at]), 0.0f);
    }
}

// One fine cell straddles the sample's plane: its centre lies behind the
// sample (w < 0), so it and every cell above it are refined down to their
// points, and only the point in front of the sample is drawn.
TEST_F(PointBasedGIRasteriserGLTest, ACellBehindTheSampleIsRefinedAndOnlyItsPointsInFrontAreDrawn)
{
    SKIP_WITHOUT_DEVICE();
    const HandMadeCache cache({{{0.03f, 0.03f, -0.005f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.5f, 0.25f}},
                               {{0.03f, 0.03f, -0.05f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.5f, 0.25f}}});
    const float front[3] = {0.03f, 0.03f, -0.005f};
    ASSERT_EQ(cache.m_cells[HandMadeCache::CellIndex(front, kGrid) * 2 + 1], 2u);
    const std::vector<uint32_t> raster = Rasterise(cache, {LookingUp()});
    std::set<uint32_t> seen;
    for (uint32_t texel : SlotTexels(raster, 0))
        seen.insert(texel & kNothing);
    EXPECT_EQ(seen, (std::set<uint32_t>{0u, kNothing}));
}

TEST_F(PointBasedGIRasteriserGLTest, OfTwoSplatsOfEqualClosenessTheLargerIndexStays)
{
    SKIP_WITHOUT_DEVICE();
    // Near enough for its cell to be refined into its points.
    const TestPoint p{{0.05f, -0.05f, 0.12f}, {0.0f, 0.0f, -1.0f}, {0.5f, 0.5f, 0.5f}};
    const HandMadeCache cache({p, p});
    const std::vector<uint32_t> raster = Rasterise(cache, {LookingUp()});
    uint32_t drawn = 0;
    for (uint32_t texel : SlotTexels(raster, 0))
        if ((texel & kNothing) != kNothing)
        {
            EXPECT_EQ(texel & kNothing, 1u);
            ++drawn;
        }
    EXPECT_GE(drawn, 1u);
}

TEST_F(PointBasedGIRasteriserGLTest, OnlyPointsFacingTheSampleOrEdgeOnAreDrawn)
{
    SKIP_WITHOUT_DEVICE();
    const struct
    {
        float normal[3];
        bool drawn;
    } cases[] = {
        {{0.0f, 0.0f, -1.0f}, true},
        {{1.0f, 0.0f, 0.0f}, true},
        {{0.0f, 0.7071f, -0.7071f}, true},
        {{0.0f, 0.0f, 1.0f}, false},
        {{0.6f, 0.0f, 0.8f}, false},
        {{0.0f, 0.1f, 0.995f}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.normal[2]);
        const TestPoint p{{0.05f, -0.05f, 0.12f}, {c.normal[0], c.normal[1], c.normal[2]}, {1.0f, 1.0f, 1.0f}};
        const std::vector<uint32_t> raster = Rasterise(HandMadeCache({p}), {LookingUp()});
        const std::vector<uint32_t> slot = SlotTexels(raster, 0);
        const bool drawn = std::any_of(slot.begin(), slot.end(), [](uint32_t t) { return (t & kNothing) == 0; });
        EXPECT_EQ(drawn, c.drawn);
    }
}

// Weak texels take the strongest of their more than two strong in-tile
// neighbours; the tile's first row and column count, the next tile's
// texels do not.
TEST_F(PointBasedGIRasteriserGLTest, AWeakTexelTakesTheStrongestOfMoreThanTwoStrongNeighbours)
{
    SKIP_WITHOUT_DEVICE();
    auto texel = [](uint32_t weight, uint32_t index) { return (weight << 24) | index; };
    const struct
    {
        const char* name;
        uint32_t x, y;
        std::vector<std::pair<int, int>> strong; // offsets of the 101 neighbours
        uint32_t own;
        bool takes;
    } cases[] = {
        {"three of 101", 3, 3, {{-1, 0}, {1, 1}, {0, -1}}, texel(99, 5), true},
        {"two of 101", 3, 3, {{-1, 0}, {1, 1}}, texel(99, 5), false},
        {"row and column 0 count", 1, 1, {{-1, -1}, {-1, 0}, {0, -1}}, texel(99, 5), true},
        {"strong texel copied", 3, 3, {{-1, 0}, {1, 1}, {0, -1}}, texel(100, 5), false},
        {"the next tile's texels do not count", 8, 3, {{-1, 0}, {-1, 1}, {-1, -1}}, texel(99, 5), false},
        {"empty texel filled", 4, 4, {{-1, 0}, {1, 0}, {0, 1}, {0, -1}}, kEmptyTexel, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> texels(kTile * kSlots * kTile, kEmptyTexel);
        uint32_t strongest = 0;
        uint32_t index = 10;
        for (const auto& [dx, dy] : c.strong)
        {
            const uint32_t value = texel(101, index++);
            texels[(c.y + dy) * kTile * kSlots + (c.x + dx)] = value;
            strongest = std::max(strongest, value);
        }
        texels[c.y * kTile * kSlots + c.x] = c.own;
        UploadRaster(texels, 2);
        m_node->DilateAoSamples(m_raster, m_ctx, kTile);
        const std::vector<uint32_t> dilated = ReadRaster(m_raster.Get());
        EXPECT_EQ(dilated[c.y * kTile * kSlots + c.x], c.takes ? std::max(strongest, c.own) : c.own);
        // Strong texels are copied as they are.
        for (const auto& [dx, dy] : c.strong)
            EXPECT_EQ(dilated[(c.y + dy) * kTile * kSlots + (c.x + dx)],
                      texels[(c.y + dy) * kTile * kSlots + (c.x + dx)]);
    }
}

// Eight points spread over the hemisphere at several distances, some seen
// as cells and some as points: the reduction is the mean over the tile of
// each texel's light times min(1.2 closeness / 255, 1)^2, computed here on
// the read-back tile.
TEST_F(PointBasedGIRasteriserGLTest, TheReductionIsTheWeightedMeanOfTheTilesLight)
{
    SKIP_WITHOUT_DEVICE();
    const std::vector<TestPoint> points = {
        {{-0.40f, -0.40f, 0.55f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},
        {{-0.38f, -0.41f, 0.56f}, {0.0f, 0.0f, -1.0f}, {0.5f, 0.0f, 0.0f}},
        {{0.30f, -0.35f, 0.62f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
        {{0.45f, 0.40f, 0.75f}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 2.0f}},
        {{-0.35f, 0.45f, 0.20f}, {0.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 0.0f}},
        {{0.05f, 0.02f, 0.08f}, {0.0f, 0.0f, -1.0f}, {0.25f, 0.5f, 1.0f}},
        {{0.06f, 0.04f, 0.09f}, {0.0f, 0.0f, -1.0f}, {3.0f, 0.0f, 0.5f}},
        {{-0.10f, 0.15f, 0.90f}, {0.0f, 0.0f, -1.0f}, {0.75f, 0.75f, 0.75f}},
    };
    // The points must lie grouped by fine cell; this order does.
    const HandMadeCache cache(points);
    const std::vector<uint32_t> raster =
        Rasterise(cache, {LookingUp(), {Core::Vector3(0.1f, 0.0f, -0.05f), Core::Vector3(0.0f, 0.0f, 1.0f)}});
    std::vector<uint16_t> texels;
    const std::vector<SampleRecord> records = Reduce(2, texels);
    for (uint32_t slot = 0; slot < 2; ++slot)
    {
        SCOPED_TRACE(slot);
        double sum[3] = {};
        uint32_t seen = 0;
        for (uint32_t texel : SlotTexels(raster, slot))
        {
            const uint32_t index = texel & kNothing;
            if (index == kNothing)
                continue;
            ++seen;
            const float w = std::pow(std::min(float(texel >> 24) * 1.2f / 255.0f, 1.0f), 2.0f);
            for (int c = 0; c < 3; ++c)
                sum[c] += std::floor(cache.Light(index, c) * w * 65536.0);
        }
        EXPECT_GT(seen, 0u);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(records[slot].m_result[c], sum[c] / 64.0 / 65536.0, 1e-5) << c;
        EXPECT_EQ(records[slot].m_result[3], 1.0f);
    }
    // Both points and aggregates were seen.
    std::set<uint32_t> indices;
    for (uint32_t texel : raster)
        indices.insert(texel & kNothing);

    EXPECT_TRUE(std::any_of(indices.begin(), indices.end(), [](uint32_t i) { return i < 8; }));
    EXPECT_TRUE(std::any_of(indices.begin(), indices.end(), [](uint32_t i) { return i >= 8 && i != kNothing; }));
}

// 64 texels of light 2048 at full weight sum to 2^33 in 16.16: held, the
// slot saturates near 1024 instead of wrapping to 0.
TEST_F(PointBasedGIRasteriserGLTest, ASlotOfBrightLightSaturatesRatherThanWraps)
{
    SKIP_WITHOUT_DEVICE();
    const TestPoint bright{{0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, -1.0f}, {2048.0f, 1024.0f, 1.0f}};
    const HandMadeCache cache({bright});
    BindCache(cache);
    std::vector<uint32_t> texels(kTile * kSlots * kTile, kEmptyTexel);
    for (uint32_t y = 0; y < kTile; ++y)
        for (uint32_t x = 0; x < kTile; ++x)
            texels[y * kTile * kSlots + x] = (255u << 24) | 0u;
    UploadRaster(texels, 1);
    std::vector<uint16_t> result;
    const std::vector<SampleRecord> records = Reduce(1, result);
    EXPECT_GT(records[0].m_result[0], 1023.9f);
    EXPECT_LE(records[0].m_result[0], 1024.0f);
    EXPECT_GT(records[0].m_result[1], 1023.9f);
    EXPECT_NEAR(records[0].m_result[2], 1.0f, 1e-4f);
}

} // namespace
} // namespace Halvenmark::Fwd
