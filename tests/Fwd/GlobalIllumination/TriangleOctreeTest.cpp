/*
 * Checks the static helpers and constants of TriangleOctree, and the layout of TriangleData,
 * against numbers written out by hand. The tests share no state, create no device and can run in
 * any order. Each loops over a table of cases and names the failing one, so a new case is one more
 * row.
 */
#include "Fwd/GlobalIllumination/TriangleOctree.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/GlobalIllumination/TriangleOctreeTestSupport.h"

// The octree's records and layouts on the CPU: the triangle record every
// effect shares, brick origins and reverse-map words, the grid transform
// and the capacity rule of the triangle buffer.

namespace Halvenmark::Fwd {
namespace {

TEST(TriangleOctreeTest, TriangleRecordHasTheSharedLayout)
{
    struct Field
    {
        const char* name;
        size_t offset;
        size_t expected;
    };
    // Offsets are running sums of the field sizes: three 12-byte corners end at 36, three 8-byte
    // UVs at 60. Inserting or widening a field moves every later one.
    const Field fields[] = {
        {"m_v0", offsetof(TriangleData, m_v0), 0},
        {"m_v1", offsetof(TriangleData, m_v1), 12},
        {"m_v2", offsetof(TriangleData, m_v2), 24},
        {"m_uv0", offsetof(TriangleData, m_uv0), 36},
        {"m_uv1", offsetof(TriangleData, m_uv1), 44},
        {"m_uv2", offsetof(TriangleData, m_uv2), 52},
        {"m_materialIndex", offsetof(TriangleData, m_materialIndex), 60},
        {"m_objectTriangleIndex", offsetof(TriangleData, m_objectTriangleIndex), 64},
        {"m_colour0", offsetof(TriangleData, m_colour0), 68},
        {"m_normal0", offsetof(TriangleData, m_normal0), 80},
        {"m_objectIndex", offsetof(TriangleData, m_objectIndex), 92},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.offset, f.expected) << f.name;
    // Catches tail padding or an appended field, which the offsets alone would miss.
    EXPECT_EQ(sizeof(TriangleData), size_t(TriangleOctree::kTriangleBytes));
}

TEST(TriangleOctreeTest, BricksLieInSixteenByFourBlocksOfTheCellTextures)
{
    struct Case
    {
        uint32_t brick;
        uint32_t origin;
    };
    // The origin packs x in the low 16 bits and y above them, with 256 bricks to a row. Brick 300
    // is column 44 of row 1: x = 44 * 16 = 0x2C0, y = 1 * 4, giving 0x402C0.
    const Case cases[] = {{0, 0x0}, {1, 0x10}, {255, 0xFF0}, {256, 0x40000}, {300, 0x402C0}, {32767, 0x1FC0FF0}};
    for (const Case& c : cases)
        EXPECT_EQ(TriangleOctree::BrickOrigin(c.brick), c.origin) << c.brick;
    // The last brick's last cell is the last texel of the textures.
    const uint32_t last = TriangleOctree::BrickOrigin(TriangleOctree::kBrickRoom - 1);
    EXPECT_EQ(TriangleOctree::BrickCellTexelX(last, 3, 3), TriangleOctree::kCellTextureWidth - 1);
    EXPECT_EQ(TriangleOctree::BrickCellTexelY(last, 3), TriangleOctree::kCellTextureHeight - 1);
    // One byte per coordinate, x lowest, with the top byte set to 0xFF.
    EXPECT_EQ(TriangleOctree::BrickReverseMapWord(1, 2, 3), 0xFF030201u);
    EXPECT_EQ(TriangleOctree::BrickReverseMapWord(63, 0, 63), 0xFF3F003Fu);
}

TEST(TriangleOctreeTest, GridTransformMapsTheBoxOntoTheUnitCube)
{
    struct Case
    {
        const char* name;
        float scale;
        Fwd::Test::Vec3 world;
        Fwd::Test::Vec3 grid;
    };
    // The box spans -1 to 1 in object space. With scale 2, world 1 is object 0.5, and (0.5 + 1) /
    // 2 = 0.75.
    const Case cases[] = {
        {"identity, centre", 1.0f, {0, 0, 0}, {0.5f, 0.5f, 0.5f}},
        {"identity, corner", 1.0f, {-1, -1, -1}, {0, 0, 0}},
        {"scale 2", 2.0f, {1, 1, 1}, {0.75f, 0.75f, 0.75f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Matrix world;
        world.SetScaling(c.scale, c.scale, c.scale);
        Core::Matrix worldToGrid;
        worldToGrid.Invert(TriangleOctree::GridToWorld(world), false);
        const Fwd::Test::Vec3 grid = Fwd::Test::Transform(worldToGrid, c.world, 1.0f);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(grid[a], c.grid[a], 1e-6f);
        // The round trip starts from the computed grid point, so it also exercises the forward
        // matrix directly.
        const Fwd::Test::Vec3 back = Fwd::Test::Transform(TriangleOctree::GridToWorld(world), grid, 1.0f);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(back[a], c.world[a], 1e-6f);
    }
}

TEST(TriangleOctreeTest, TriangleBufferHoldsAtLeast65536AndThenThePowerOfTwoAbove)
{
    // Exact powers of two stay as they are, while one triangle more doubles the capacity: 65536
    // keeps 65536, 65537 gives 131072.
    const uint32_t cases[][2] = {{0, 65536},       {1000, 65536},    {65536, 65536},
                                 {65537, 131072},  {100000, 131072}, {131072, 131072},
                                 {131073, 262144}, {1000000, 1048576}};
    for (const auto& c : cases)
        EXPECT_EQ(TriangleOctree::TriangleCapacity(c[0]), c[1]) << c[0];
}

} // namespace
} // namespace Halvenmark::Fwd
