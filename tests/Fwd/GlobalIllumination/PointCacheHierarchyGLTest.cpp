#include "Fwd/GlobalIllumination/PointCacheNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The point cache's aggregate hierarchy on the software rasteriser: known
// points in two neighbouring fine cells, sorted and lit by hand, give one
// aggregate a cell at level 0 and their maximum above it.

namespace Halvenmark::Fwd {
namespace {

// The smallest grid the node's levels stop at is 8 cells; 32 gives three
// levels (32, 16, 8) and keeps the volumes small under the sanitizers.
constexpr uint32_t kGrid = 32;
constexpr uint32_t kCapacity = 128;
constexpr uint32_t kPointsPerCell = 32;

// Half floats of the plain values the test uses (normal numbers only).
uint16_t Half(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if ((bits & 0x7FFFFFFF) == 0)
        return 0;
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
    return uint16_t(sign | (uint32_t(exponent) << 10) | ((bits >> 13) & 0x3FF));
}

float FromHalf(uint16_t half)
{
    if ((half & 0x7FFF) == 0)
        return 0.0f;
    const uint32_t bits = (uint32_t(half & 0x8000) << 16) | (uint32_t(((half >> 10) & 0x1F) - 15 + 127) << 23) |
                          (uint32_t(half & 0x3FF) << 13);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

struct Light
{
    uint32_t m_words[2];
};

// As the deferred renderer packs point light: red | green << 16, then
// blue | alpha << 16.
Light PackLight(float r, float g, float b, float a)
{
    return {{uint32_t(Half(r)) | (uint32_t(Half(g)) << 16), uint32_t(Half(b)) | (uint32_t(Half(a)) << 16)}};
}

struct Rgba
{
    float r, g, b, a;
};

Rgba UnpackLight(const Light& light)
{
    return {FromHalf(uint16_t(light.m_words[0])), FromHalf(uint16_t(light.m_words[0] >> 16)),
            FromHalf(uint16_t(light.m_words[1])), FromHalf(uint16_t(light.m_words[1] >> 16))};
}

uint32_t PackTen(uint32_t x, uint32_t y, uint32_t z)
{
    return x | (y << 10) | (z << 20);
}

class PointCacheHierarchyGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<PointCacheNode>();
        m_node->m_shader = m_node->GetShader();
        ASSERT_NE(m_node->m_shader, nullptr);
        m_node->m_gridResolution = kGrid;
        m_node->m_coarseGridResolution = kGrid / 4;
    }

    void TearDown() override
    {
        m_node.reset();
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    template <typename T>
    D3D11::StructuredBuffer* Upload(const std::vector<T>& items, uint32_t elements)
    {
        std::vector<T> padded(elements, T{});
        std::copy(items.begin(), items.end(), padded.begin());
        Core::Ref<D3D11::StructuredBuffer> upload(new D3D11::StructuredBuffer, Core::AdoptRef);
        EXPECT_TRUE(upload->Create(elements, sizeof(T), false, false, padded.data()));
        D3D11::StructuredBuffer* buffer =
            m_renderDevice->m_renderTargetCache->GetStructuredBuffer(elements, sizeof(T), false, false);
        EXPECT_NE(buffer, nullptr);
        if (buffer)
            m_context->CopyResource(buffer->m_buffer.Get(), upload->m_buffer.Get());
        return buffer;
    }

    std::vector<uint32_t> ReadLevel(uint32_t level)
    {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, m_node->m_hierarchyTexture->m_texture.Get(), level);
        std::vector<uint32_t> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    static uint32_t At(const std::vector<uint32_t>& level, uint32_t side, uint32_t x, uint32_t y, uint32_t z)
    {
        return level[(size_t(z) * side + y) * side + x];
    }

    RenderContext m_ctx;
    std::unique_ptr<PointCacheNode> m_node;
};

TEST(PointCacheHierarchyTest, LevelsHalveDownToEightCells)
{
    EXPECT_EQ(PointCacheNode::HierarchyLevelCount(256), 6u);
    std::vector<uint32_t> sides;
    for (uint32_t level = 0; level < PointCacheNode::HierarchyLevelCount(256); ++level)
        sides.push_back(256u >> level);
    EXPECT_EQ(sides, (std::vector<uint32_t>{256, 128, 64, 32, 16, 8}));
    EXPECT_EQ(PointCacheNode::HierarchyLevelCount(32), 3u);
    EXPECT_EQ(PointCacheNode::HierarchyLevelCount(8), 1u);
}

// 32 points in fine cell (2, 2, 2) and 32 in (3, 2, 2): level 0 holds one
// aggregate each with the cell's mean normalised position and normal and its
// mean light at alpha 0; both fall in level-1 cell (1, 1, 1), which takes the
// per-channel maximum of their light at alpha 1; other cells hold 0.
TEST_F(PointCacheHierarchyGLTest, AggregatesTakeTheMeanBelowAndTheMaximumAbove)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Fine cell c covers q from c x 65535 / 32 on: 2048 q a cell.
    std::vector<PBGIPoint> points;
    std::vector<Light> lights;
    double sumPosition[2][3] = {};
    double sumNormal[2][3] = {};
    for (uint32_t cell = 0; cell < 2; ++cell)
        for (uint32_t k = 0; k < kPointsPerCell; ++k)
        {
            const uint32_t qx = (2 + cell) * 2048 + 100 + k * 50;
            const uint32_t qy = 2 * 2048 + 300 + k * 20;
            const uint32_t qz = 2 * 2048 + 1000 - k * 10;
            PBGIPoint p;
            p.m_position[0] = qx | (qy << 16);
            p.m_position[1] = qz | (7u << 16);
            p.m_colour = 0x12345;
            const uint32_t nx = cell == 0 ? 1023 : 511, ny = 511 + k, nz = 100 + 10 * k;
            p.m_normal = PackTen(nx, ny, nz);
            points.push_back(p);
            // Cell 0 is brighter in red, cell 1 in green and blue.
            lights.push_back(cell == 0 ? PackLight(2.0f, 0.25f, 0.5f, 1.0f) : PackLight(0.5f, 1.0f, 1.5f, 1.0f));
            const uint32_t q[3] = {qx, qy, qz};
            const uint32_t n[3] = {nx, ny, nz};
            for (int a = 0; a < 3; ++a)
            {
                sumPosition[cell][a] += double(q[a]) / 65535.0;
                sumNormal[cell][a] += double(n[a]) * (2.0 / 1023.0) - 1.0;
            }
        }
    // The points as the sort leaves them, the light as the lighting writes it.
    m_node->m_pointBuffer = Upload(points, kCapacity);
    m_node->m_pointCountBuffer = Upload(std::vector<uint32_t>{uint32_t(points.size()), 0, 0, 0}, 4);
    m_node->UpdatePointDispatch();
    m_node->SortPointsIntoCells(m_ctx);
    ASSERT_NE(m_node->m_cellOffsetCount, nullptr);
    // The sort moved the points; light them again in their new order.
    std::vector<PBGIPoint> sorted =
        Platform::Gpu::Test::ReadBufferAs<PBGIPoint>(m_device, m_context, m_node->m_pointBuffer->m_buffer.Get());
    std::vector<Light> sortedLights;
    for (size_t i = 0; i < points.size(); ++i)
        sortedLights.push_back(((sorted[i].m_position[0] & 0xFFFF) >> 11) == 2 ? lights[0] : lights.back());
    m_node->m_lightResultBuffer = Upload(sortedLights, kCapacity);

    m_node->AccumulateCellPointsOctree(m_ctx);
    ASSERT_NE(m_node->m_hierarchyTexture, nullptr);
    EXPECT_EQ(m_node->m_hierarchyTexture->m_desc.mipLevels, 3u);

    const std::vector<uint32_t> level0 = ReadLevel(0);
    const std::vector<uint32_t> level1 = ReadLevel(1);
    const std::vector<uint32_t> level2 = ReadLevel(2);
    ASSERT_EQ(level0.size(), size_t(kGrid) * kGrid * kGrid);
    ASSERT_EQ(level1.size(), size_t(kGrid / 2) * (kGrid / 2) * (kGrid / 2));
    const std::vector<PBGIPoint> after =
        Platform::Gpu::Test::ReadBufferAs<PBGIPoint>(m_device, m_context, m_node->m_pointBuffer->m_buffer.Get());
    const std::vector<Light> light =
        Platform::Gpu::Test::ReadBufferAs<Light>(m_device, m_context, m_node->m_lightResultBuffer->m_buffer.Get());
    const std::vector<uint32_t> count =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, m_node->m_pointCountBuffer->m_buffer.Get());
    // Two aggregates at level 0, one each at levels 1 and 2.
    EXPECT_EQ(count[0], 64u + 4u);

    const Rgba expectedLight[2] = {{2.0f, 0.25f, 0.5f, 0.0f}, {0.5f, 1.0f, 1.5f, 0.0f}};
    for (uint32_t cell = 0; cell < 2; ++cell)
    {
        SCOPED_TRACE(testing::Message() << "fine cell " << 2 + cell);
        const uint32_t index = At(level0, kGrid, 2 + cell, 2, 2);
        ASSERT_GE(index, 64u);
        ASSERT_LT(index, 68u);
        const PBGIPoint& p = after[index];
        EXPECT_EQ(p.m_position[1] >> 16, 0xFFFFu);
        const uint32_t q[3] = {p.m_position[0] & 0xFFFF, p.m_position[0] >> 16, p.m_position[1] & 0xFFFF};
        const uint32_t n[3] = {p.m_normal & 0x3FF, (p.m_normal >> 10) & 0x3FF, (p.m_normal >> 20) & 0x3FF};
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(double(q[a]), sumPosition[cell][a] / kPointsPerCell * 65535.0, 1.5) << "axis " << a;
            EXPECT_NEAR(double(n[a]), (sumNormal[cell][a] / kPointsPerCell + 1.0) * 0.5 * 1023.0, 1.5)
                << "axis " << a;
        }
        const Rgba l = UnpackLight(light[index]);
        EXPECT_NEAR(l.r, expectedLight[cell].r, 1e-3f);
        EXPECT_NEAR(l.g, expectedLight[cell].g, 1e-3f);
        EXPECT_NEAR(l.b, expectedLight[cell].b, 1e-3f);
        EXPECT_EQ(l.a, 0.0f);
    }
    // Empty cells hold 0 at every level.
    EXPECT_EQ(At(level0, kGrid, 0, 0, 0), 0u);
    EXPECT_EQ(At(level0, kGrid, 4, 2, 2), 0u);
    EXPECT_EQ(At(level1, kGrid / 2, 0, 0, 0), 0u);
    EXPECT_EQ(At(level1, kGrid / 2, 2, 1, 1), 0u);

    const uint32_t parent = At(level1, kGrid / 2, 1, 1, 1);
    ASSERT_GE(parent, 64u);
    ASSERT_LT(parent, 68u);
    const Rgba l = UnpackLight(light[parent]);
    EXPECT_NEAR(l.r, 2.0f, 1e-3f);
    EXPECT_NEAR(l.g, 1.0f, 1e-3f);
    EXPECT_NEAR(l.b, 1.5f, 1e-3f);
    EXPECT_EQ(l.a, 1.0f);
    // Each child weighs one, whatever it aggregates.
    const uint32_t a0 = At(level0, kGrid, 2, 2, 2), a1 = At(level0, kGrid, 3, 2, 2);
    EXPECT_NEAR(double(after[parent].m_position[0] & 0xFFFF),
                0.5 * (double(after[a0].m_position[0] & 0xFFFF) + double(after[a1].m_position[0] & 0xFFFF)), 1.5);
    EXPECT_NE(At(level2, kGrid / 4, 0, 0, 0), 0u);
}

// A buffer with no room left for aggregates keeps no index in the cells and
// its count stays at the capacity.
TEST_F(PointCacheHierarchyGLTest, AggregatesThatDoNotFitAreLeftOut)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<PBGIPoint> points(8);
    for (uint32_t k = 0; k < 8; ++k)
    {
        points[k].m_position[0] = (5000 + k) | (5000u << 16);
        points[k].m_position[1] = 5000;
        points[k].m_normal = PackTen(511, 1023, 511);
    }
    m_node->m_pointBuffer = Upload(points, 8);
    m_node->m_pointCountBuffer = Upload(std::vector<uint32_t>{8, 0, 0, 0}, 4);
    m_node->UpdatePointDispatch();
    m_node->SortPointsIntoCells(m_ctx);
    m_node->m_lightResultBuffer = Upload(std::vector<Light>(8, PackLight(1, 1, 1, 1)), 8);
    m_node->AccumulateCellPointsOctree(m_ctx);
    ASSERT_NE(m_node->m_hierarchyTexture, nullptr);
    for (uint32_t level = 0; level < 3; ++level)
        for (uint32_t texel : ReadLevel(level))
            ASSERT_EQ(texel, 0u) << "level " << level;
    const std::vector<uint32_t> count =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, m_node->m_pointCountBuffer->m_buffer.Get());
    EXPECT_EQ(count[0], 8u);
}

// "Show Points" at "Debug Render Level" 3 draws the cells of hierarchy level
// 2, (256 >> 2)^3 of them at 36 vertices each; at level 0 the point discs,
// from the indirect arguments of the point count. Without "Apply Lighting"
// the lighting job builds no hierarchy.
TEST_F(PointCacheHierarchyGLTest, TheViewsDrawTheCellsOfTheShownLevelOrThePoints)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    m_node->m_endTime = 100000;
    m_node->m_gridResolution = 256;
    m_node->m_showPoints = 1;
    m_node->m_debugRenderLevel = 3;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_NE(m_node->m_cellGeometry, nullptr);
    EXPECT_EQ(m_node->m_cellGeometry->m_vertexCount, 64u * 64u * 64u * 36u);
    EXPECT_EQ(m_node->m_cellGeometry->m_primitiveCount, 64u * 64u * 64u * 12u);
    ASSERT_EQ(manager.m_effectElements.GetCount(), 1);
    auto* cells = static_cast<EffectRenderElement*>(manager.m_effectElements[0]);
    EXPECT_STREQ(cells->m_techniqueName, "VisualiseOctree");
    EXPECT_EQ(cells->m_geometry, m_node->m_cellGeometry.Get());
    ASSERT_EQ(m_ctx.m_pointCacheNodes.GetCount(), 1);
    EXPECT_EQ(m_ctx.m_pointCacheNodes[0], m_node.get());
    for (const char* technique : {"VisualisePoints", "VisualiseOctree", "GenerateHierarchyLevel0",
                                  "GenerateHierarchyLevel"})
        EXPECT_NE(m_node->m_shader->GetTechniqueByName(technique), nullptr)
            << technique << ": " << m_node->m_shader->GetLastError();

    RenderManager second;
    m_node->m_debugRenderLevel = 0;
    m_node->SubmitRenderJobs(m_ctx, &second);
    ASSERT_EQ(second.m_effectElements.GetCount(), 1);
    auto* discs = static_cast<EffectRenderElement*>(second.m_effectElements[0]);
    EXPECT_STREQ(discs->m_techniqueName, "VisualisePoints");
    EXPECT_EQ(m_node->m_pointGeometry->m_vertexCount, 8388608u);
    EXPECT_NE(discs->m_indirectArguments, nullptr);

    m_node->m_showPoints = 0;
    m_node->m_applyLighting = 0;
    m_node->m_pointBuffer = Upload(std::vector<PBGIPoint>(4), 4);
    m_node->m_pointCountBuffer = Upload(std::vector<uint32_t>{4, 0, 0, 0}, 4);
    m_node->ApplyLighting(m_ctx, &second);
    EXPECT_EQ(m_node->m_hierarchyTexture, nullptr);
    EXPECT_EQ(m_node->m_lightResultBuffer, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
