#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

// The point cache's two-level counting sort on the software rasteriser's
// compute path, read back and compared with the same sort done on the CPU.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kFine = PointCacheNode::kFineGridResolution;
constexpr uint32_t kCoarse = PointCacheNode::kCoarseGridResolution;

struct Cell
{
    uint32_t x, y, z;
};

PBGIPoint MakePoint(uint32_t qx, uint32_t qy, uint32_t qz, uint32_t tag)
{
    PBGIPoint p;
    p.m_position[0] = qx | (qy << 16);
    p.m_position[1] = qz | (tag << 16);
    p.m_colour = tag * 7u;
    p.m_normal = tag;
    return p;
}

Cell CellOf(const PBGIPoint& p, uint32_t resolution)
{
    return {PointCacheNode::CellOf(p.m_position[0] & 0xFFFF, resolution),
            PointCacheNode::CellOf(p.m_position[0] >> 16, resolution),
            PointCacheNode::CellOf(p.m_position[1] & 0xFFFF, resolution)};
}

uint32_t Index(const Cell& c, uint32_t resolution)
{
    return (c.z * resolution + c.y) * resolution + c.x;
}

class PointCacheNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<PointCacheNode>();
        ASSERT_NE(m_node->GetShader(), nullptr);
        m_node->m_shader = m_node->GetShader();
    }

    void TearDown() override
    {
        m_node.reset();
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    // A cache buffer holding the records, as point generation leaves it,
    // with `count` as its point count (which may exceed the capacity).
    void LoadPoints(const std::vector<PBGIPoint>& points, uint32_t capacity, uint32_t count)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        std::vector<PBGIPoint> padded(capacity, MakePoint(0, 0, 0, 0xFF));
        std::copy(points.begin(), points.begin() + std::min<size_t>(points.size(), capacity), padded.begin());
        Core::Ref<D3D11::StructuredBuffer> upload(new D3D11::StructuredBuffer, Core::AdoptRef);
        ASSERT_TRUE(upload->Create(capacity, sizeof(PBGIPoint), false, false, padded.data()));
        m_node->m_pointBuffer = cache.GetStructuredBuffer(capacity, sizeof(PBGIPoint), false, false);
        ASSERT_NE(m_node->m_pointBuffer, nullptr);
        m_context->CopyResource(m_node->m_pointBuffer->m_buffer.Get(), upload->m_buffer.Get());
        const uint32_t counts[4] = {count, 0, 0, 0};
        Core::Ref<D3D11::StructuredBuffer> countUpload(new D3D11::StructuredBuffer, Core::AdoptRef);
        ASSERT_TRUE(countUpload->Create(4, 4, false, false, counts));
        m_node->m_pointCountBuffer = cache.GetStructuredBuffer(4, 4, false, false);
        ASSERT_NE(m_node->m_pointCountBuffer, nullptr);
        m_context->CopyResource(m_node->m_pointCountBuffer->m_buffer.Get(), countUpload->m_buffer.Get());
        m_node->UpdatePointDispatch();
    }

    std::vector<uint32_t> ReadVolume(const D3D11::VolumeTexture* volume)
    {
        std::vector<uint32_t> values;
        if (!volume)
            return values;
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        values.resize(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    std::vector<PBGIPoint> ReadPoints()
    {
        return Platform::Gpu::Test::ReadBufferAs<PBGIPoint>(m_device, m_context,
                                                             m_node->m_pointBuffer->m_buffer.Get());
    }

    // Every cell's (offset, count) names a run holding exactly the points of
    // that cell, the runs are disjoint, and the fine cells of a coarse cell
    // lie inside the coarse cell's run.
    void ExpectSorted(const std::vector<PBGIPoint>& points)
    {
        const std::vector<uint32_t> fine = ReadVolume(m_node->m_cellOffsetCount);
        const std::vector<uint32_t> coarse = ReadVolume(m_node->m_coarseCellOffsetCount);
        ASSERT_EQ(fine.size(), size_t(kFine) * kFine * kFine * 2);
        ASSERT_EQ(coarse.size(), size_t(kCoarse) * kCoarse * kCoarse * 2);
        const std::vector<PBGIPoint> sorted = ReadPoints();

        std::vector<uint32_t> fineCounts(size_t(kFine) * kFine * kFine, 0);
        std::vector<uint32_t> coarseCounts(size_t(kCoarse) * kCoarse * kCoarse, 0);
        for (const PBGIPoint& p : points)
        {
            ++fineCounts[Index(CellOf(p, kFine), kFine)];
            ++coarseCounts[Index(CellOf(p, kCoarse), kCoarse)];
        }
        for (size_t i = 0; i < coarseCounts.size(); ++i)
            ASSERT_EQ(coarse[i * 2 + 1], coarseCounts[i]) << "coarse cell " << i;

        std::vector<int> claimed(sorted.size(), 0);
        for (const PBGIPoint& p : points)
        {
            const Cell cell = CellOf(p, kFine);
            const uint32_t index = Index(cell, kFine);
            const uint32_t offset = fine[index * 2];
            const uint32_t count = fine[index * 2 + 1];
            ASSERT_EQ(count, fineCounts[index]);
            ASSERT_LE(size_t(offset) + count, sorted.size());
            const Cell c = CellOf(p, kCoarse);
            const uint32_t coarseIndex = Index(c, kCoarse);
            EXPECT_GE(offset, coarse[coarseIndex * 2]);
            EXPECT_LE(offset + count, coarse[coarseIndex * 2] + coarse[coarseIndex * 2 + 1]);
            bool found = false;
            for (uint32_t k = offset; k < offset + count; ++k)
            {
                const Cell s = CellOf(sorted[k], kFine);
                EXPECT_EQ(Index(s, kFine), index) << "slot " << k;
                if (std::memcmp(&sorted[k], &p, sizeof(PBGIPoint)) == 0 && claimed[k] == 0 && !found)
                {
                    claimed[k] = 1;
                    found = true;
                }
            }
            EXPECT_TRUE(found) << "point tagged " << (p.m_position[1] >> 16) << " lost";
        }
    }

    RenderContext m_ctx;
    std::unique_ptr<PointCacheNode> m_node;
};

TEST_F(PointCacheNodeGLTest, SortGroupsEveryPointIntoItsCellsRun)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The grid's corners and edges (q = 0 and 65535 stay inside), several
    // points sharing a fine cell, fine cells sharing a coarse cell, and a
    // scatter.
    std::vector<PBGIPoint> points = {
        MakePoint(0, 0, 0, 1),           MakePoint(65535, 65535, 65535, 2), MakePoint(0, 65535, 0, 3),
        MakePoint(300, 300, 300, 4),     MakePoint(301, 299, 302, 5),       MakePoint(300, 300, 300, 6),
        MakePoint(1000, 300, 300, 7),    MakePoint(32767, 32768, 1, 8),     MakePoint(256, 256, 257, 9),
    };
    std::mt19937 random(47);
    std::uniform_int_distribution<uint32_t> coordinate(0, 65535);
    for (uint32_t tag = 10; tag < 200; ++tag)
        points.push_back(MakePoint(coordinate(random), coordinate(random), coordinate(random) & 0x0FFF, tag));
    LoadPoints(points, 512, static_cast<uint32_t>(points.size()));
    m_node->SortPointsIntoCells(m_ctx);
    ASSERT_NE(m_node->m_pointBuffer, nullptr);
    ExpectSorted(points);
}

TEST_F(PointCacheNodeGLTest, CountsPastTheCapacityAreHeldToIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // An append counter that ran past the buffer: only the records the
    // buffer holds are sorted, and no cell run reaches beyond it.
    std::vector<PBGIPoint> points;
    for (uint32_t tag = 1; tag <= 64; ++tag)
        points.push_back(MakePoint(tag * 1000, 40000 - tag * 500, tag * 300, tag));
    LoadPoints(points, 64, 1000);
    m_node->SortPointsIntoCells(m_ctx);
    ASSERT_NE(m_node->m_pointBuffer, nullptr);
    EXPECT_EQ(m_node->m_pointBuffer->m_elementCount, 64u);
    ExpectSorted(points);
}

TEST_F(PointCacheNodeGLTest, NoPointsLeaveTheCellsUnmade)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->SortPointsIntoCells(m_ctx);
    EXPECT_EQ(m_node->m_cellOffsetCount, nullptr);
    EXPECT_EQ(m_node->m_coarseCellOffsetCount, nullptr);
}

TEST(PointCacheNodeTest, SamplingSizeAndCapacityAreHeld)
{
    struct Case
    {
        float density;
        uint32_t size;
    };
    for (const Case& c : {Case{0.0f, 4}, Case{-1.0f, 4}, Case{1.0f, 512}, Case{4.0f, 2048}, Case{10.0f, 2048}})
    {
        SCOPED_TRACE(c.density);
        EXPECT_EQ(PointCacheNode::SamplingSize(c.density), c.size);
    }
    EXPECT_EQ(PointCacheNode::MaxPointsFromMillions(0), 0u);
    EXPECT_EQ(PointCacheNode::MaxPointsFromMillions(3), 3u << 20);
    EXPECT_EQ(PointCacheNode::MaxPointsFromMillions(-2), 0u);
    EXPECT_EQ(PointCacheNode::MaxPointsFromMillions(100000), 255u << 20);
    EXPECT_EQ(PointCacheNode::EncodeGridCoordinate(-1.0f), 0u);
    EXPECT_EQ(PointCacheNode::EncodeGridCoordinate(1.0f), 65535u);
    EXPECT_EQ(PointCacheNode::CellOf(65535, 256), 255u);
    EXPECT_EQ(PointCacheNode::CellOf(255, 256), 0u);
    EXPECT_EQ(PointCacheNode::CellOf(256, 256), 1u);
}

} // namespace
} // namespace Halvenmark::Fwd
