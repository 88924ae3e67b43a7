#include "Fwd/GlobalIllumination/TriangleOctree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/TriangleOctreeTestSupport.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The triangle octree built on the software rasteriser from geometry the
// test writes, read back and compared with CPU references: the records in
// grid space, the voxels and cells each triangle enters (against a CPU
// triangle-box test), the brick layout, the compacted lists, rays marched
// through the read-back structure against brute force, the capacity rules,
// the metrics ring and the released states.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kOctreeGrid = TriangleOctree::kGridSize;
constexpr uint32_t kOctreeCells = kOctreeGrid * TriangleOctree::kBrickSize;

// Everything of a build that the CPU checks read.
struct OctreeReadBack
{
    std::vector<uint32_t> bricks;     // per voxel, x fastest
    std::vector<uint32_t> offsets;    // cell textures, 4096 wide
    std::vector<uint32_t> counts;
    std::vector<uint32_t> reverseMap; // 256 wide
    std::vector<uint32_t> lists;      // the index buffer up to the last slot used
    std::vector<Fwd::Test::Triangle> triangles;
};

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
        if (m_octree)
        {
            m_octree->ReleaseBuffers();
            m_octree.reset();
        }
        m_input.ClearNodes();
        m_object.Clear();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> ReadTexels(Platform::Gpu::Resource* resource, uint32_t subresource = 0)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, resource, subresource);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
    // The first `count` words of a large buffer, through a staging copy of
    // that many.
    std::vector<uint32_t> ReadWords(D3D11::StructuredBuffer* buffer, uint32_t count)
    {
        return Fwd::Test::ReadLeadingWords(m_context, buffer, count);
    }

    OctreeReadBack ReadOctree()
    {
        OctreeReadBack r;
        r.bricks = ReadTexels<uint32_t>(m_octree->m_brickIndexTexture->m_texture.Get());
        r.offsets = ReadTexels<uint32_t>(m_octree->m_cellTriangleOffsetTexture->m_texture.Get());
        r.counts = ReadTexels<uint32_t>(m_octree->m_cellTriangleCountTexture->m_texture.Get());
        r.reverseMap = ReadTexels<uint32_t>(m_octree->m_brickReverseMapTexture->m_texture.Get());
        uint32_t used = 0;
        for (size_t i = 0; i < r.counts.size(); ++i)
            if (r.counts[i] > 0)
                used = std::max(used, r.offsets[i] + r.counts[i]);
        r.lists = ReadWords(m_octree->m_cellTriangleIndexBuffer.Get(), used);
        const std::vector<TriangleData> records = Read<TriangleData>(m_octree->m_triangleBuffer.Get());
        for (uint32_t i = 0; i < m_octree->m_triangleCount; ++i)
            r.triangles.push_back(Fwd::Test::CornersOf(records[i]));
        return r;
    }

    // Builds the triangles (world corners) in the unit box, so that world
    // p lies at grid (p + 1) / 2.
    bool Build(const std::vector<std::array<float, 9>>& world, bool lightCache = false)
    {
        m_object.SetTriangles(world);
        m_ctx.m_worldMatrix.SetIdentity();
        return m_octree->Generate(m_ctx, &m_input, true, lightCache);
    }

    Fwd::Test::TestTriangleShape m_object;
    ObjectNodeInput m_input{"Object Nodes", Core::kManyLinkInput};
    RenderContext m_ctx;
    std::unique_ptr<TriangleOctree> m_octree;
};

// A world triangle given in grid coordinates.
std::array<float, 9> GridTriangleToWorld(const Fwd::Test::Triangle& t)
{
    std::array<float, 9> w{};
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 3; ++a)
            w[c * 3 + a] = t[c][a] * 2.0f - 1.0f;
    return w;
}

// The voxels and cells a single-triangle build lists it in: the brick
// index names a brick whose texel block holds the cell's list.
TEST_F(TriangleOctreeGLTest, OneTriangleEntersExactlyTheCellsItOverlaps)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(TriangleOctree::GetSharedShader(), nullptr);
    struct Case
    {
        const char* name;
        Fwd::Test::Triangle grid;
    };
    // Corners kept off cell faces, except the boundary cases that lie on
    // them on purpose (x = 0.5 is the face between voxels 31 and 32 and
    // between cells 127 and 128).
    const Case cases[] = {
        {"inside", {Fwd::Test::Vec3{0.3031f, 0.4117f, 0.5523f}, Fwd::Test::Vec3{0.4519f, 0.3363f, 0.6071f}, Fwd::Test::Vec3{0.3717f, 0.5213f, 0.4431f}}},
        {"on a voxel face", {Fwd::Test::Vec3{0.5f, 0.2013f, 0.3017f}, Fwd::Test::Vec3{0.5f, 0.2511f, 0.3517f}, Fwd::Test::Vec3{0.5f, 0.2213f, 0.4017f}}},
        {"thin along z", {Fwd::Test::Vec3{0.1013f, 0.7011f, 0.2537f}, Fwd::Test::Vec3{0.3017f, 0.8013f, 0.2541f}, Fwd::Test::Vec3{0.2011f, 0.9013f, 0.2539f}}},
        {"leaving the cube", {Fwd::Test::Vec3{0.9513f, 0.5011f, 0.5017f}, Fwd::Test::Vec3{1.2017f, 0.5513f, 0.5019f}, Fwd::Test::Vec3{0.9717f, 0.6013f, 0.5521f}}},
        {"degenerate", {Fwd::Test::Vec3{0.2f, 0.2f, 0.2f}, Fwd::Test::Vec3{0.3f, 0.3f, 0.3f}, Fwd::Test::Vec3{0.4f, 0.4f, 0.4f}}},
        {"outside", {Fwd::Test::Vec3{1.2f, 1.3f, 1.1f}, Fwd::Test::Vec3{1.4f, 1.3f, 1.2f}, Fwd::Test::Vec3{1.3f, 1.5f, 1.3f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Build({GridTriangleToWorld(c.grid)}));
        const OctreeReadBack r = ReadOctree();
        ASSERT_EQ(r.triangles.size(), 1u);
        const std::set<Fwd::Test::Cell> expectedVoxels = Fwd::Test::OverlappedCells(r.triangles[0], kOctreeGrid);
        const std::set<Fwd::Test::Cell> expectedCells = Fwd::Test::OverlappedCells(r.triangles[0], kOctreeCells);
        const Fwd::Test::CellLists lists = Fwd::Test::ListsOf(r, kOctreeGrid);
        std::set<Fwd::Test::Cell> voxels;
        for (uint32_t i = 0; i < r.bricks.size(); ++i)
            if (r.bricks[i] != TriangleOctree::kEmptyBrick)
                voxels.insert(Fwd::Test::Cell{i % kOctreeGrid, (i / kOctreeGrid) % kOctreeGrid, i / (kOctreeGrid * kOctreeGrid)});
        EXPECT_EQ(voxels, expectedVoxels);
        std::set<Fwd::Test::Cell> cells;
        for (const auto& [cell, triangles] : lists)
        {
            EXPECT_EQ(triangles, std::multiset<uint32_t>({0u})) << cell.x << " " << cell.y << " " << cell.z;
            cells.insert(cell);
        }
        EXPECT_EQ(cells, expectedCells);
        if (std::string(c.name) == "on a voxel face")
        {
            EXPECT_TRUE(expectedVoxels.count(Fwd::Test::Cell{31, 12, 19}) && expectedVoxels.count(Fwd::Test::Cell{32, 12, 19}));
            EXPECT_TRUE(cells.count(Fwd::Test::Cell{127, 51, 77}) && cells.count(Fwd::Test::Cell{128, 51, 77})) << "both sides";
        }
        if (std::string(c.name) == "degenerate" || std::string(c.name) == "outside")
        {
            EXPECT_TRUE(voxels.empty());
        }
    }
}

// Two facing squares split along their rising diagonal, placed in the grid
// as the glass tests place their pane and wall (world (x, y, z) of that box
// at grid (x / 5 + 0.5, y / 5 + 0.5, (z - 1) / 5)): every cell a triangle
// overlaps lists it, and no other cell does. The shared diagonal runs
// through the corners of the cells it crosses.
TEST_F(TriangleOctreeGLTest, SquaresSplitOnTheirDiagonalEnterEveryCellTheyOverlap)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Square
    {
        float z;
        float half;
    };
    const Square squares[] = {{3.0f, 1.5f}, {5.0f, 2.0f}};
    std::vector<std::array<float, 9>> world;
    for (const Square& s : squares)
    {
        const float h = s.half;
        const float corners[2][3][2] = {{{-h, -h}, {-h, h}, {h, h}}, {{-h, -h}, {h, h}, {h, -h}}};
        for (const auto& triangle : corners)
        {
            Fwd::Test::Triangle grid{};
            for (int c = 0; c < 3; ++c)
                grid[c] = Fwd::Test::Vec3{triangle[c][0] / 5.0f + 0.5f, triangle[c][1] / 5.0f + 0.5f, (s.z - 1.0f) / 5.0f};
            world.push_back(GridTriangleToWorld(grid));
        }
    }
    ASSERT_TRUE(Build(world));
    const OctreeReadBack r = ReadOctree();
    ASSERT_EQ(r.triangles.size(), world.size());
    Fwd::Test::CellLists expected;
    for (uint32_t i = 0; i < r.triangles.size(); ++i)
        for (const Fwd::Test::Cell& cell : Fwd::Test::OverlappedCells(r.triangles[i], kOctreeCells))
            expected[cell].insert(i);
    const Fwd::Test::CellLists lists = Fwd::Test::ListsOf(r, kOctreeGrid);
    uint32_t missing = 0;
    for (const auto& [cell, triangles] : expected)
    {
        const auto found = lists.find(cell);
        if (found != lists.end() && found->second == triangles)
            continue;
        if (++missing <= 8)
            ADD_FAILURE() << "cell " << cell.x << " " << cell.y << " " << cell.z << " lists "
                          << (found == lists.end() ? 0u : found->second.size()) << " of " << triangles.size();
    }
    EXPECT_EQ(missing, 0u) << "cells whose list lacks a triangle that overlaps them";
    for (const auto& [cell, triangles] : lists)
        EXPECT_TRUE(expected.count(cell)) << "cell " << cell.x << " " << cell.y << " " << cell.z << " lists a stranger";
}

// Bricks are numbered in allocation order: each occupied voxel's brick
// index is the origin of one brick whose reverse-map word names that
// voxel, and no two voxels share a brick. With nothing inside the box
// every voxel is empty and the compaction dispatches no group.
TEST_F(TriangleOctreeGLTest, BricksMapBothWaysAndAnEmptyBoxHasNone)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::array<float, 9>> scene;
    for (int i = 0; i < 12; ++i)
    {
        const float x = -0.9f + 0.15f * float(i);
        scene.push_back({x, -0.8f, -0.5f, x + 0.1f, -0.7f, 0.3f, x + 0.05f, 0.6f, 0.1f});
    }
    ASSERT_TRUE(Build(scene, true));
    const OctreeReadBack r = ReadOctree();
    std::set<uint32_t> origins;
    uint32_t occupied = 0;
    for (uint32_t i = 0; i < r.bricks.size(); ++i)
    {
        const uint32_t origin = r.bricks[i];
        if (origin == TriangleOctree::kEmptyBrick)
            continue;
        ++occupied;
        EXPECT_TRUE(origins.insert(origin).second) << "a brick of its own";
        const uint32_t bx = (origin & 0xFFFFu) / 16, by = (origin >> 16) / 4;
        EXPECT_EQ(r.reverseMap[by * TriangleOctree::kBrickMapWidth + bx],
                  TriangleOctree::BrickReverseMapWord(i % kOctreeGrid, (i / kOctreeGrid) % kOctreeGrid, i / (kOctreeGrid * kOctreeGrid)));
    }
    EXPECT_GT(occupied, 12u);
    // Bricks 0 .. occupied - 1 are the ones handed out.
    for (uint32_t b = 0; b < occupied; ++b)
        EXPECT_TRUE(origins.count(TriangleOctree::BrickOrigin(b))) << b;
    EXPECT_EQ(Read<uint32_t>(m_octree->m_dispatchArguments->GetWritableBuffer())[0], occupied);

    ASSERT_TRUE(Build({{3, 3, 3, 4, 3, 3, 3, 4, 3}}, true)) << "a triangle outside the box";
    EXPECT_EQ(m_octree->m_triangleCount, 1u);
    const auto empty = ReadTexels<uint32_t>(m_octree->m_brickIndexTexture->m_texture.Get());
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint32_t v) { return v == TriangleOctree::kEmptyBrick; }));
    EXPECT_EQ(Read<uint32_t>(m_octree->m_dispatchArguments->GetWritableBuffer())[0], 0u) << "no compaction group";
    const auto pixels = ReadTexels<uint32_t>(m_octree->m_cellPixelOffsetTexture->m_texture.Get());
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t v) { return v == TriangleOctree::kEmptyCell; }));
}

// The light-cache build lists the same triangles per cell as the plain
// one, in tight ranges that tile the index buffer from 0, and numbers the
// occupied cells 0 .. n - 1 with a reverse map back to their texels.
TEST_F(TriangleOctreeGLTest, CompactionKeepsEveryCellsTrianglesAndNumbersCellsDensely)
{
    if (NoDevice())
        GTEST_SKIP();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-0.95f, 0.95f);
    std::vector<std::array<float, 9>> scene;
    for (int i = 0; i < 40; ++i)
    {
        const float cx = unit(random), cy = unit(random), cz = unit(random);
        std::array<float, 9> t{};
        for (int k = 0; k < 9; ++k)
            t[k] = (k % 3 == 0 ? cx : k % 3 == 1 ? cy : cz) + unit(random) * 0.08f;
        scene.push_back(t);
    }
    ASSERT_TRUE(Build(scene, false));
    const Fwd::Test::CellLists plain = Fwd::Test::ListsOf(ReadOctree(), kOctreeGrid);
    ASSERT_TRUE(Build(scene, true));
    const OctreeReadBack r = ReadOctree();
    const Fwd::Test::CellLists compact = Fwd::Test::ListsOf(r, kOctreeGrid);
    EXPECT_EQ(compact, plain);

    const auto pixels = ReadTexels<uint32_t>(m_octree->m_cellPixelOffsetTexture->m_texture.Get());
    const auto reverse = ReadTexels<uint32_t>(m_octree->m_cellReversePixelOffsetTexture->m_texture.Get());
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::set<uint32_t> numbers;
    for (uint32_t texel = 0; texel < r.counts.size(); ++texel)
    {
        const uint32_t x = texel % TriangleOctree::kCellTextureWidth, y = texel / TriangleOctree::kCellTextureWidth;
        if (r.counts[texel] == 0)
        {
            ASSERT_EQ(pixels[texel], TriangleOctree::kEmptyCell);
            continue;
        }
        ranges.emplace_back(r.offsets[texel], r.counts[texel]);
        const uint32_t c = (pixels[texel] & 0xFFFFu) + (pixels[texel] >> 16) * TriangleOctree::kCellTextureWidth;
        EXPECT_TRUE(numbers.insert(c).second);
        EXPECT_EQ(reverse[c], x | (y << 16));
    }
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(numbers.size(), ranges.size());
    EXPECT_EQ(*numbers.rbegin(), ranges.size() - 1) << "numbered densely";
    std::sort(ranges.begin(), ranges.end());
    uint32_t next = 0;
    for (const auto& [offset, count] : ranges)
    {
        EXPECT_EQ(offset, next) << "lists packed end to end";
        next = offset + count;
    }
}

// 1,000 random rays marched on the CPU through the read-back voxels,
// bricks and cell lists hit what testing every triangle finds; moving the
// box with SetGridTransform moves the hits with it.
TEST_F(TriangleOctreeGLTest, MarchedRaysHitWhatBruteForceHitsAndFollowTheBox)
{
    if (NoDevice())
        GTEST_SKIP();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-0.9f, 0.9f);
    std::vector<std::array<float, 9>> scene;
    for (int i = 0; i < 60; ++i)
    {
        const float cx = unit(random), cy = unit(random), cz = unit(random);
        std::array<float, 9> t{};
        for (int k = 0; k < 9; ++k)
            t[k] = (k % 3 == 0 ? cx : k % 3 == 1 ? cy : cz) + unit(random) * 0.25f;
        scene.push_back(t);
    }
    ASSERT_TRUE(Build(scene));
    const OctreeReadBack r = ReadOctree();
    const Fwd::Test::Marcher marcher(r.bricks, r.offsets, r.counts, r.lists, r.triangles, kOctreeGrid);
    std::uniform_real_distribution<float> direction(-1.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const Fwd::Test::Vec3 origin{0.5f + unit(random) * 0.5f, 0.5f + unit(random) * 0.5f, 0.5f + unit(random) * 0.5f};
        Fwd::Test::Vec3 d{direction(random), direction(random), direction(random)};
        const Fwd::Test::Hit brute = Fwd::Test::BruteForce(r.triangles, origin, d);
        const Fwd::Test::Hit marched = marcher.Trace(origin, d);
        ASSERT_EQ(marched.triangle, brute.triangle) << "ray " << i;
        if (brute.triangle != Fwd::Test::kMiss)
        {
            EXPECT_NEAR(marched.distance, brute.distance, 1e-4f) << "ray " << i;
            ++hits;
        }
    }
    EXPECT_GT(hits, 100);

    // The same ray in world space, before and after the box moves by 2
    // along x: the hit point moves with it.
    Core::Matrix moved;
    moved.SetTranslation(2.0f, 0.0f, 0.0f);
    const Fwd::Test::Vec3 worldOrigin{scene[0][0] * 0.25f + scene[0][3] * 0.25f + scene[0][6] * 0.5f,
                           scene[0][1] * 0.25f + scene[0][4] * 0.25f + scene[0][7] * 0.5f, -3.0f};
    auto worldHit = [&](const Fwd::Test::Vec3& o) {
        const Fwd::Test::Vec3 go = Fwd::Test::Transform(m_octree->m_worldToGridTransform, o, 1.0f);
        const Fwd::Test::Vec3 gd = Fwd::Test::Transform(m_octree->m_worldToGridTransform, Fwd::Test::Vec3{0, 0, 1}, 0.0f);
        return marcher.Trace(go, gd);
    };
    const Fwd::Test::Hit before = worldHit(worldOrigin);
    ASSERT_NE(before.triangle, Fwd::Test::kMiss);
    m_octree->SetGridTransform(moved);
    EXPECT_EQ(worldHit(worldOrigin).triangle, Fwd::Test::kMiss) << "the box left the ray";
    const Fwd::Test::Hit after = worldHit(Fwd::Test::Vec3{worldOrigin[0] + 2.0f, worldOrigin[1], worldOrigin[2]});
    EXPECT_EQ(after.triangle, before.triangle);
    EXPECT_NEAR(after.distance, before.distance, 1e-4f);
}

// The triangle buffer holds 65,536 records until a capture writes more;
// the build after that takes the next power of two. The voxel count
// buffer and the cell index buffer have their fixed sizes.
TEST_F(TriangleOctreeGLTest, TriangleBufferGrowsAfterTheCaptureThatOverflowed)
{
    if (NoDevice())
        GTEST_SKIP();
    auto strip = [](uint32_t count) {
        std::vector<std::array<float, 9>> triangles(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const float x = -0.9f + 1.8f * float(i % 400) / 400.0f, y = -0.9f + 1.8f * float(i / 400) / 256.0f;
            triangles[i] = {x, y, 0.1f, x + 0.004f, y, 0.1f, x, y + 0.006f, 0.12f};
        }
        return triangles;
    };
    ASSERT_TRUE(Build(strip(1000)));
    EXPECT_EQ(m_octree->m_triangleBuffer->m_elementCount, 65536u);
    ASSERT_TRUE(Build(strip(100000)));
    EXPECT_EQ(m_octree->m_triangleBuffer->m_elementCount, 65536u) << "sized by the last capture";
    EXPECT_EQ(m_octree->m_triangleCount, 100000u) << "every triangle counted, the excess dropped";
    EXPECT_GT(Read<TriangleData>(m_octree->m_triangleBuffer.Get())[65535].m_v0[0], 0.0f) << "the buffer is full";
    ASSERT_TRUE(Build(strip(100000)));
    EXPECT_EQ(m_octree->m_triangleBuffer->m_elementCount, 131072u);
    EXPECT_EQ(m_octree->m_triangleCount, 100000u);
    EXPECT_EQ(m_octree->m_cellTriangleIndexBuffer->m_elementCount, 50331648u);
    D3D11::RenderTargetCache* cache = m_ctx.Services()->Cache();
    bool voxelCounts = false;
    for (int32_t i = 0; i < cache->m_structuredBuffers.GetCount(); ++i)
        if (auto* buffer = static_cast<D3D11::StructuredBuffer*>(cache->m_structuredBuffers[i]->resource))
            voxelCounts = voxelCounts || (buffer->m_elementCount == 4194304u && buffer->m_elementSize == 4u);
    EXPECT_TRUE(voxelCounts) << "the voxel count buffer went back to the cache";
}

// A capture-only rebuild leaves the cell structure released: the users
// see the new triangles and no cells. ReleaseBuffers keeps the triangles.
TEST_F(TriangleOctreeGLTest, CaptureOnlyAndReleasedOctreesHoldNoCells)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build({{-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0}}));
    EXPECT_TRUE(m_octree->IsBuilt());
    m_octree->Generate(m_ctx, nullptr, true, nullptr, nullptr, false);
    EXPECT_FALSE(m_octree->IsBuilt());
    EXPECT_NE(m_octree->m_triangleBuffer.Get(), nullptr) << "the capture's buffer";
    EXPECT_EQ(m_octree->m_triangleCount, 0u) << "nothing drawn in the capture pass";
    EXPECT_EQ(m_octree->m_cellTriangleIndexBuffer.Get(), nullptr);
    EXPECT_EQ(m_octree->m_cellTriangleOffsetTexture.Get(), nullptr);
    EXPECT_EQ(m_octree->m_octreeLevelCountBuffer.Get(), nullptr);

    ASSERT_TRUE(Build({{-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0}}));
    // A partial build keeps the build it holds, even with the geometry gone.
    const D3D11::VolumeTexture* kept = m_octree->m_brickIndexTexture.Get();
    m_object.Clear();
    EXPECT_TRUE(m_octree->Generate(m_ctx, &m_input, false));
    EXPECT_EQ(m_octree->m_brickIndexTexture.Get(), kept);
    m_octree->ReleaseBuffers();
    EXPECT_FALSE(m_octree->IsBuilt());
    EXPECT_NE(m_octree->m_triangleBuffer.Get(), nullptr);
    EXPECT_EQ(m_octree->m_brickReverseMapTexture.Get(), nullptr);
    // No box, no objects: nothing is built and nothing held.
    EXPECT_FALSE(m_octree->Generate(m_ctx, nullptr, true));
    m_object.Clear();
    EXPECT_FALSE(m_octree->Generate(m_ctx, &m_input, true)) << "a source without geometry";
    m_object.SetTriangles({{-1, -1, 0, 1, -1, 0, 1, 1, 0}});
    m_ctx.m_worldMatrix.SetScaling(1.0f, 0.0f, 1.0f);
    EXPECT_FALSE(m_octree->Generate(m_ctx, &m_input, true)) << "a flat box";
    m_ctx.m_worldMatrix.SetScaling(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    m_ctx.m_worldMatrix.m[0][0] = 3.4028235e38f * 2.0f;
    EXPECT_FALSE(m_octree->Generate(m_ctx, &m_input, true)) << "a box of infinite extent";
    EXPECT_FALSE(m_octree->IsBuilt());
}

// Records are written in grid space with the face normal packed by
// truncation, and the world-to-grid transform inverts S x world.
TEST_F(TriangleOctreeGLTest, RecordsLieInTheGridOfTheBox)
{
    if (NoDevice())
        GTEST_SKIP();
    m_object.SetTriangles({{-1, -2, -2, 3, -2, -2, 3, 2, -2}, {10, 10, 10, 11, 10, 10, 10, 11, 10}});
    m_ctx.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    m_ctx.m_worldMatrix.m[3][0] = 1.0f;
    ASSERT_TRUE(m_octree->Generate(m_ctx, &m_input, true));
    const std::vector<TriangleData> records = Read<TriangleData>(m_octree->m_triangleBuffer.Get());
    const float expected[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const Fwd::Test::Triangle first = Fwd::Test::CornersOf(records[0]);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(first[i / 3][i % 3], expected[i], 1e-6f) << i;
    EXPECT_NEAR(records[1].m_v0[0], 2.75f, 1e-6f);
    EXPECT_EQ(records[1].m_objectTriangleIndex, 1u);
    EXPECT_EQ(records[0].m_normal0, 0x00FF7F7Fu) << "+z: 0.5 + 0.5 n, truncated";
    EXPECT_EQ(records[0].m_colour0, 0xFFFFFFFFu);
}

// The metrics pass copies the counters of each build into a ring of eight
// read-backs: the first eight builds show zeros, the ninth the second's.
TEST_F(TriangleOctreeGLTest, MetricsLagSevenBuildsBehind)
{
    if (NoDevice())
        GTEST_SKIP();
    m_octree->m_metricsEnabled = true;
    std::vector<std::array<float, 9>> scene;
    std::vector<uint32_t> bricks;
    for (int build = 0; build < 9; ++build)
    {
        // One more small triangle, alone in its voxel, each build.
        const float x = -0.897f + 0.1f * float(build);
        scene.push_back({x, 0.01f, 0.01f, x + 0.01f, 0.01f, 0.01f, x, 0.02f, 0.01f});
        ASSERT_TRUE(Build(scene));
        bricks.push_back(uint32_t(scene.size()));
        if (build < 8)
        {
            EXPECT_EQ(m_octree->m_occupiedBrickCount, 0u) << build;
            EXPECT_EQ(m_octree->m_triangleCellLinkCount, 0u) << build;
        }
    }
    EXPECT_EQ(m_octree->m_occupiedBrickCount, bricks[1]);
    EXPECT_EQ(m_octree->m_triangleCellLinkCount, 64u * 2u) << "64 slots a triangle in each brick";
    EXPECT_EQ(m_octree->m_sceneTriangleCount, 0u) << "no render manager";
    EXPECT_EQ(m_octree->m_metricsFrame, 9u);
}

// Nine planes through voxel centres occupy 36,864 voxels, more than the
// 32,768 bricks the cell textures hold: the bricks past the room stay
// empty, the compaction dispatches one group per stored brick, the counter
// copy keeps the full count, and no cell lists a triangle it does not
// overlap (a voxel without room must not write into brick 0's lists).
TEST_F(TriangleOctreeGLTest, BricksPastTheRoomStayEmptyAndListNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::array<float, 9>> scene;
    for (int plane = 0; plane < 9; ++plane)
    {
        // Voxel layer 4 + 6 k, at its centre.
        const float z = (float(4 + 6 * plane) + 0.5f) / float(kOctreeGrid) * 2.0f - 1.0f;
        scene.push_back({-1, -1, z, 1, -1, z, 1, 1, z});
        scene.push_back({-1, -1, z, 1, 1, z, -1, 1, z});
    }
    m_octree->m_metricsEnabled = true;
    ASSERT_TRUE(Build(scene, true));
    const OctreeReadBack r = ReadOctree();
    const uint32_t stored = uint32_t(std::count_if(r.bricks.begin(), r.bricks.end(),
                                                   [](uint32_t v) { return v != TriangleOctree::kEmptyBrick; }));
    EXPECT_EQ(stored, TriangleOctree::kBrickRoom);
    EXPECT_EQ(Read<uint32_t>(m_octree->m_dispatchArguments->GetWritableBuffer())[0], TriangleOctree::kBrickRoom)
        << "within the group limit";
    EXPECT_EQ(Read<uint32_t>(m_octree->m_metricsCounterBuffer.Get())[1], 9u * 4096u) << "every occupied voxel";
    // The first row of bricks, brick 0's cells among them: where an index
    // of a brick without room would land.
    OctreeReadBack firstRow = r;
    for (uint32_t& origin : firstRow.bricks)
        if (origin != TriangleOctree::kEmptyBrick && (origin >> 16) != 0)
            origin = TriangleOctree::kEmptyBrick;
    const Fwd::Test::CellLists lists = Fwd::Test::ListsOf(firstRow, kOctreeGrid);
    const float half = 0.5f / float(kOctreeCells);
    size_t checked = 0;
    for (const auto& [cell, triangles] : lists)
        for (uint32_t t : triangles)
        {
            const Fwd::Test::Vec3 centre{(float(cell.x) + 0.5f) / float(kOctreeCells),
                                         (float(cell.y) + 0.5f) / float(kOctreeCells),
                                         (float(cell.z) + 0.5f) / float(kOctreeCells)};
            ASSERT_TRUE(Fwd::Test::TriangleBoxOverlap(centre, Fwd::Test::Vec3{half, half, half}, r.triangles[t]))
                << "cell " << cell.x << " " << cell.y << " " << cell.z << " lists " << t;
            ++checked;
        }
    EXPECT_GE(checked, size_t(TriangleOctree::kBrickMapWidth) * 16) << "a plane's row of cells in each brick";
}

// The material textures are resampled into the 256 x 256 slices in order,
// a slot without a texture gets a white slice; PrepareMaterials gives the
// array back and RebuildColourTextures makes it again.
TEST_F(TriangleOctreeGLTest, MaterialTexturesBecomeSlicesAndEmptySlotsWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t red[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(texture->Create(2, 2, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, red, 8));
    m_octree->m_textures.Add(texture.Get());
    m_octree->m_textures.Add(nullptr);
    m_octree->RebuildColourTextures(m_ctx);
    ASSERT_NE(m_octree->m_colourTextureArray.Get(), nullptr);
    D3D11::TextureArray* array = m_octree->m_colourTextureArray.Get();
    EXPECT_EQ(array->m_desc.width, 256u);
    EXPECT_EQ(array->m_desc.arraySize, 16u);
    struct Slice
    {
        uint32_t index;
        uint32_t colour;
    };
    for (const Slice& slice : {Slice{0, 0xFF0000FFu}, Slice{1, 0xFFFFFFFFu}})
    {
        const auto texels = ReadTexels<uint32_t>(array->m_texture.Get(), slice.index);
        ASSERT_EQ(texels.size(), 256u * 256u);
        EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [&](uint32_t v) { return v == slice.colour; }))
            << "slice " << slice.index;
    }
    m_octree->PrepareMaterials(m_ctx, nullptr, nullptr);
    EXPECT_EQ(m_octree->m_colourTextureArray.Get(), nullptr);
    EXPECT_EQ(m_octree->m_textures.GetCount(), 0) << "no render manager, no textures";
}

// An effect without the voxel pass captures but builds no grid; the
// octree's own effect builds one even for an empty capture.
TEST_F(TriangleOctreeGLTest, WithoutTheVoxelPassTheOctreeStaysReleased)
{
    if (NoDevice())
        GTEST_SKIP();
    const char text[] = R"(
RWStructuredBuffer<uint> Out : RWPROBEBUFFER;
[numthreads(1, 1, 1)] void ProbeCS() { Out[0] = 1; }
technique11 Probe { pass P0 { SetComputeShader(CompileShader(cs_5_0, ProbeCS())); } }
)";
    Core::Ref<BaseShader> probe = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    ASSERT_TRUE(probe->CreateFromMemory("OctreeProbe.fx", text, sizeof(text) - 1, &includes, nullptr, 0));
    const Core::Ref<BaseShader> own = m_octree->m_shader;
    m_octree->m_shader = probe;
    m_octree->Generate(m_ctx, nullptr, false, nullptr, nullptr, false);
    EXPECT_FALSE(m_octree->IsBuilt());
    EXPECT_NE(m_octree->m_triangleBuffer.Get(), nullptr);
    m_octree->m_shader = own;
    m_octree->Generate(m_ctx, nullptr, false, nullptr, nullptr, false);
    EXPECT_TRUE(m_octree->IsBuilt());
    const auto bricks = ReadTexels<uint32_t>(m_octree->m_brickIndexTexture->m_texture.Get());
    EXPECT_TRUE(std::all_of(bricks.begin(), bricks.end(), [](uint32_t v) { return v == TriangleOctree::kEmptyBrick; }));
}

// The shared traversal every tracer includes, bound by SetShaderParameters
// to a real build, hits what testing every triangle hits; after a
// capture-only rebuild the same binding finds nothing.
TEST_F(TriangleOctreeGLTest, TracersMarchTheBoundOctreeThroughTheSharedTraversal)
{
    if (NoDevice())
        GTEST_SKIP();
    const char text[] = R"(
#include "TriangleOctreeIntersection.h"
StructuredBuffer<float4> Rays : PROBERAYS;
RWStructuredBuffer<float4> Hits : RWPROBEHITS;
uint RayCount : PROBERAYCOUNT;
[numthreads(64, 1, 1)]
void TraceCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= RayCount)
        return;
    OctreeHit hit;
    const bool found = TraceTriangleOctree(Rays[id.x * 2].xyz, normalize(Rays[id.x * 2 + 1].xyz), 10.0, 4096, hit);
    Hits[id.x] = float4(found ? 1.0 : 0.0, hit.m_distance, float(found ? hit.m_triangleIndex : 0u), 0.0);
}
technique11 Trace { pass P0 { SetComputeShader(CompileShader(cs_5_0, TraceCS())); } }
)";
    Core::Ref<BaseShader> probe = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    ASSERT_TRUE(probe->CreateFromMemory("OctreeTraceProbe.fx", text, sizeof(text) - 1, &includes, nullptr, 0))
        << probe->GetLastError();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-0.9f, 0.9f);
    std::vector<std::array<float, 9>> scene;
    for (int i = 0; i < 40; ++i)
    {
        const float cx = unit(random), cy = unit(random), cz = unit(random);
        std::array<float, 9> t{};
        for (int k = 0; k < 9; ++k)
            t[k] = (k % 3 == 0 ? cx : k % 3 == 1 ? cy : cz) + unit(random) * 0.3f;
        scene.push_back(t);
    }
    ASSERT_TRUE(Build(scene));
    const OctreeReadBack r = ReadOctree();
    constexpr uint32_t kRays = 256;
    std::vector<float> rays;
    std::vector<Fwd::Test::Hit> expected;
    std::uniform_real_distribution<float> direction(-1.0f, 1.0f);
    for (uint32_t i = 0; i < kRays; ++i)
    {
        const Fwd::Test::Vec3 o{0.5f + unit(random) * 0.5f, 0.5f + unit(random) * 0.5f, 0.5f + unit(random) * 0.5f};
        const Fwd::Test::Vec3 d{direction(random), direction(random), direction(random)};
        rays.insert(rays.end(), {o[0], o[1], o[2], 0.0f, d[0], d[1], d[2], 0.0f});
        expected.push_back(Fwd::Test::BruteForce(r.triangles, o, d));
    }
    auto input = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(input->Create(kRays * 2, 16, false, false, rays.data()));
    Core::Ref<D3D11::StructuredBuffer> output = MakeWritableBuffer(kRays, 16);
    ASSERT_TRUE(output);
    auto trace = [&] {
        m_octree->SetShaderParameters(probe.Get());
        SetReadable(*probe, "PROBERAYS", input.Get());
        SetWritable(*probe, "RWPROBEHITS", output.Get());
        SetUint(*probe, "PROBERAYCOUNT", kRays);
        EXPECT_TRUE(SelectTechnique(*probe, "Trace"));
        DispatchOnImmediateContext(*probe, ComputeGroups(kRays), 1, 1);
        TriangleOctree::ClearShaderParameters(probe.Get());
        return Read<std::array<float, 4>>(output.Get());
    };
    const auto hits = trace();
    int agreed = 0, found = 0;
    for (uint32_t i = 0; i < kRays; ++i)
    {
        const bool hit = hits[i][0] > 0.5f;
        const bool want = expected[i].triangle != Fwd::Test::kMiss;
        found += want ? 1 : 0;
        if (hit == want && (!hit || (uint32_t(hits[i][2]) == expected[i].triangle &&
                                     std::fabs(hits[i][1] - float(expected[i].distance)) < 1e-3f)))
            ++agreed;
    }
    EXPECT_GT(found, 20);
    EXPECT_EQ(agreed, int(kRays));

    m_octree->Generate(m_ctx, nullptr, true, nullptr, nullptr, false);
    const auto released = trace();
    for (uint32_t i = 0; i < kRays; ++i)
        EXPECT_EQ(released[i][0], 0.0f) << "ray " << i << " hit a released octree";
}

// A node of a capture row's type that writes one known triangle, local
// corners (0, 0, 0), (1, 0, 0), (0, 1, 0), through the capture pass's
// world-view-projection at the context's triangle offset, then advances it
// by `advance` slots. `ownWorld`: it sets the context's world matrix to
// its own first, as a drawn object does; else the octree must.
class CaptureTestNode : public Scenegraph::Node
{
public:
    CaptureTestNode(uint32_t prime, BaseShader* effect, bool ownWorld, int32_t advance)
        : m_prime(prime), m_effect(effect), m_ownWorld(ownWorld), m_advance(advance)
    {
        m_endTime = Scenegraph::Testing::kLongTime;
    }
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_prime; }
    void RenderInstances(Scenegraph::RenderContext& sceneCtx, int32_t passKind) override
    {
        auto& ctx = static_cast<RenderContext&>(sceneCtx);
        ++m_calls;
        if (passKind != -15)
            return;
        if (m_ownWorld)
        {
            ctx.m_worldMatrix = m_worldMatrix;
            ctx.UpdateWorldMatrices();
        }
        if (SelectTechnique(*m_effect, "Capture"))
            m_effect->Dispatch(ctx, 1, 1, 1);
        ctx.m_sceneTriangleIndexOffset += m_advance;
    }

    uint32_t m_prime;
    BaseShader* m_effect;
    bool m_ownWorld;
    int32_t m_advance;
    int32_t m_calls = 0;
};

// The node-input capture: connected nodes draw in the capture pass in
// connection order with the view set to the world-to-grid transform, each
// after the triangles before it; a Voronoi-type node is drawn at its own
// world matrix, which the octree sets; switched-off nodes and nodes past
// their time window draw nothing. The context's view, capture buffer and
// world matrix are given back.
TEST_F(TriangleOctreeGLTest, NodeInputCaptureDrawsEachRowInGridSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    const char text[] = R"(
#include "TriangleOctreeDefs.h"
RWStructuredBuffer<TriangleData> Out : RWSCENETRIANGLEBUFFER;
uint Offset : SCENETRIANGLEINDEXOFFSET;
float4x4 Wvp : WORLDVIEWPROJECTION;
[numthreads(1, 1, 1)]
void CaptureCS()
{
    TriangleData t = (TriangleData)0;
    t.m_v0 = mul(float4(0, 0, 0, 1), Wvp).xyz;
    t.m_v1 = mul(float4(1, 0, 0, 1), Wvp).xyz;
    t.m_v2 = mul(float4(0, 1, 0, 1), Wvp).xyz;
    t.m_objectIndex = Offset;
    Out[Offset] = t;
}
technique11 Capture { pass P0 { SetComputeShader(CompileShader(cs_5_0, CaptureCS())); } }
)";
    Core::Ref<BaseShader> effect = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    ASSERT_TRUE(effect->CreateFromMemory("CaptureProbe.fx", text, sizeof(text) - 1, &includes, nullptr, 0))
        << effect->GetLastError();
    CaptureTestNode cloner(1447, effect.Get(), true, 1);
    CaptureTestNode voronoi(1721, effect.Get(), false, 5);
    CaptureTestNode off(1447, effect.Get(), true, 1);
    CaptureTestNode late(211 * 3, effect.Get(), true, 1);
    cloner.m_worldMatrix.SetTranslation(0.5f, 0.0f, 0.0f);
    voronoi.m_worldMatrix.SetTranslation(0.0f, -1.0f, 0.0f);
    off.m_enabled = 0;
    late.SetStartTime(100000);
    Core::NodeInput input("Objects", Core::kManyLinkInput);
    for (CaptureTestNode* node : {&cloner, &off, &late, &voronoi})
        input.AddNode(node);

    // The box: scale 2 about the origin, so world p lies at grid p / 4 + 0.5.
    Core::Matrix box;
    box.SetScaling(2.0f, 2.0f, 2.0f);
    m_ctx.m_worldMatrix = box;
    m_ctx.m_view.SetTranslation(7.0f, 0.0f, 0.0f);
    const Core::Matrix view = m_ctx.m_view;
    m_octree->Generate(m_ctx, nullptr, false, &input, nullptr, false);
    EXPECT_EQ(m_octree->m_triangleCount, 6u) << "one slot, then five";
    EXPECT_EQ(cloner.m_calls, 1);
    EXPECT_EQ(voronoi.m_calls, 1);
    EXPECT_EQ(off.m_calls, 0);
    EXPECT_EQ(late.m_calls, 0);
    EXPECT_EQ(m_ctx.m_worldMatrix, box);
    EXPECT_EQ(m_ctx.m_view, view);
    EXPECT_EQ(m_ctx.m_sceneTriangleBuffer, nullptr);
    const std::vector<TriangleData> records = Read<TriangleData>(m_octree->m_triangleBuffer.Get());
    struct Expected
    {
        uint32_t slot;
        float corners[9];
    };
    const Expected expected[] = {
        {0, {0.625f, 0.5f, 0.5f, 0.875f, 0.5f, 0.5f, 0.625f, 0.75f, 0.5f}},
        {1, {0.5f, 0.25f, 0.5f, 0.75f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Expected& e : expected)
    {
        const Fwd::Test::Triangle t = Fwd::Test::CornersOf(records[e.slot]);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(t[i / 3][i % 3], e.corners[i], 1e-6f) << "slot " << e.slot << " value " << i;
        EXPECT_EQ(records[e.slot].m_objectIndex, e.slot) << "written at its offset";
    }
    EXPECT_TRUE(m_octree->IsBuilt());
    for (CaptureTestNode* node : {&cloner, &off, &late, &voronoi})
        input.RemoveNode(node);
}

} // namespace
} // namespace Halvenmark::Fwd
