#include "Fwd/GlobalIllumination/TriangleOctree.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderContext.h"

// The triangle octree's one level built on the software rasteriser from
// geometry the test writes: the grid-space records, the cells each
// triangle's bounds touch with their lists and texels, the box mapping, and
// the builds that hold nothing.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kGrid = TriangleOctree::kGridSize;

struct Record
{
    float v[9];
    float uv[6];
    uint32_t material, objectTriangle, colours[3], normals[3], object;
};
static_assert(sizeof(Record) == TriangleOctree::kTriangleBytes);

class TriangleOctreeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_input.AddNode(&m_object.m_shape);
        m_octree = std::make_unique<TriangleOctree>();
    }

    void TearDown() override
    {
        m_octree.reset();
        m_input.ClearNodes();
        m_object.Clear();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> ReadTexels(Platform::Gpu::Resource* resource)
    {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context, resource, 0);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    Fwd::Test::TestTriangleShape m_object;
    ObjectNodeInput m_input{"Object Nodes", Core::kManyLinkInput};
    RenderContext m_ctx;
    std::unique_ptr<TriangleOctree> m_octree;
};

// The quad -1..1 at z = 0 in the unit box lies at grid z 0.5: the padded
// bounds of both triangles touch every x and y cell of the two slices
// either side of it (31 and 32) and nothing else. Each such cell lists
// both triangles and points at its own texel.
TEST_F(TriangleOctreeGLTest, AQuadFillsTheTwoSlicesAroundItsPlane)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(TriangleOctree::GetSharedShader(), nullptr);
    m_object.SetTriangles({{-1, -1, 0, 1, -1, 0, 1, 1, 0}, {-1, -1, 0, 1, 1, 0, -1, 1, 0}});
    ASSERT_TRUE(m_octree->Generate(m_ctx, &m_input, true));
    EXPECT_TRUE(m_octree->IsBuilt());
    EXPECT_EQ(m_octree->m_numTriangles, 2u);
    EXPECT_EQ(m_octree->m_numLevels, 1u);
    EXPECT_EQ(m_octree->m_brickSize, 1u);
    EXPECT_EQ(m_octree->m_baseLevelSize, kGrid);
    EXPECT_EQ(m_octree->m_numFilledCells, kGrid * kGrid * 2);
    EXPECT_EQ(m_octree->m_numCellEntries, kGrid * kGrid * 4);

    const std::vector<Record> records = Read<Record>(m_octree->m_triangleBuffer.Get());
    ASSERT_EQ(records.size(), 2u);
    const float expected[9] = {0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(records[0].v[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(records[1].objectTriangle, 1u);
    EXPECT_EQ(records[1].object, 0u);
    // Face normal +z packed as 0.5 + 0.5 n.
    EXPECT_EQ(records[0].normals[0], 0x00FF8080u);

    const auto bricks = ReadTexels<uint32_t>(m_octree->m_brickIndexTexture->m_texture.Get());
    const auto offsets = ReadTexels<uint32_t>(m_octree->m_cellTriangleOffsetTexture->m_texture.Get());
    const auto counts = ReadTexels<uint32_t>(m_octree->m_cellTriangleCountTexture->m_texture.Get());
    const auto lists = Read<uint32_t>(m_octree->m_cellTriangleIndexBuffer.Get());
    ASSERT_EQ(bricks.size(), size_t(kGrid) * kGrid * kGrid);
    ASSERT_EQ(counts.size(), size_t(kGrid) * kGrid * kGrid);
    for (uint32_t z = 0; z < kGrid; ++z)
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
            {
                const uint32_t brick = bricks[(z * kGrid + y) * kGrid + x];
                const uint32_t tx = x + z * kGrid;
                const size_t texel = size_t(y) * kGrid * kGrid + tx;
                if (z != 31 && z != 32)
                {
                    ASSERT_EQ(brick, TriangleOctree::kEmptyCell) << x << ", " << y << ", " << z;
                    ASSERT_EQ(counts[texel], 0u);
                    continue;
                }
                ASSERT_EQ(brick, tx | (y << 16)) << x << ", " << y << ", " << z;
                ASSERT_EQ(counts[texel], 2u);
                const uint32_t a = lists[offsets[texel]], b = lists[offsets[texel] + 1];
                ASSERT_EQ(a + b, 1u) << "both triangles, once each";
            }
}

// The grid follows the box under the context's world matrix: a box of
// half-size 2 about (1, 0, 0) takes the corner (-1, -2, -2) to grid 0 and
// (3, 2, 2) to grid 1; a triangle outside the box keeps its record and
// enters no cell.
TEST_F(TriangleOctreeGLTest, TheGridSpansTheBoxOfTheWorldMatrix)
{
    if (NoDevice())
        GTEST_SKIP();
    m_object.SetTriangles({{-1, -2, -2, 3, -2, -2, 3, 2, -2}, {10, 10, 10, 11, 10, 10, 10, 11, 10}});
    m_ctx.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    m_ctx.m_worldMatrix.m[3][0] = 1.0f;
    ASSERT_TRUE(m_octree->Generate(m_ctx, &m_input, true));
    const std::vector<Record> records = Read<Record>(m_octree->m_triangleBuffer.Get());
    const float expected[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(records[0].v[i], expected[i], 1e-6f) << i;
    EXPECT_NEAR(records[1].v[0], 2.75f, 1e-6f);
    const Core::Matrix round = m_octree->m_worldToGrid * m_octree->m_gridToWorld;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(round.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
    // The first triangle's bounds reach the bottom slice only (padding
    // included); the outer one none.
    EXPECT_EQ(m_octree->m_numFilledCells, kGrid * kGrid);
    EXPECT_EQ(m_octree->m_numCellEntries, kGrid * kGrid);
}

// Nothing linked, no triangles, or a box without volume build nothing and
// leave the octree empty; a full build writes over the last one's
// resources, a partial build keeps it, and ReleaseBuffers frees it.
TEST_F(TriangleOctreeGLTest, EmptyBuildsHoldNothingAndPartialBuildsKeepTheLast)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_FALSE(m_octree->Generate(m_ctx, nullptr, true));
    EXPECT_FALSE(m_octree->Generate(m_ctx, &m_input, true)) << "a source without geometry";
    EXPECT_FALSE(m_octree->IsBuilt());

    m_object.SetTriangles({{-1, -1, 0, 1, -1, 0, 1, 1, 0}});
    m_ctx.m_worldMatrix.SetScaling(1.0f, 0.0f, 1.0f);
    EXPECT_FALSE(m_octree->Generate(m_ctx, &m_input, true)) << "a flat box";
    m_ctx.m_worldMatrix.SetScaling(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    m_ctx.m_worldMatrix.m[3][0] = -3.4028235e38f;
    m_ctx.m_worldMatrix.m[0][0] = 3.4028235e38f * 2.0f;
    EXPECT_FALSE(m_octree->Generate(m_ctx, &m_input, true)) << "a box of infinite extent";
    EXPECT_FALSE(m_octree->IsBuilt());

    m_ctx.m_worldMatrix.SetIdentity();
    ASSERT_TRUE(m_octree->Generate(m_ctx, &m_input, true));
    const D3D11::StructuredBuffer* kept = m_octree->m_triangleBuffer.Get();
    const D3D11::VolumeTexture* bricks = m_octree->m_brickIndexTexture.Get();
    // A full build of as many triangles writes over the same resources.
    m_object.m_shape.m_worldMatrix.SetTranslation(0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(m_octree->Generate(m_ctx, &m_input, true));
    EXPECT_EQ(m_octree->m_triangleBuffer.Get(), kept);
    EXPECT_EQ(m_octree->m_brickIndexTexture.Get(), bricks);
    EXPECT_NEAR(Read<Record>(m_octree->m_triangleBuffer.Get())[0].v[0], 0.25f, 1e-6f) << "gathered again";
    m_object.Clear();
    EXPECT_TRUE(m_octree->Generate(m_ctx, &m_input, false));
    EXPECT_EQ(m_octree->m_triangleBuffer.Get(), kept);
    m_octree->ReleaseBuffers();
    EXPECT_FALSE(m_octree->IsBuilt());
    EXPECT_EQ(m_octree->m_numLevels, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
