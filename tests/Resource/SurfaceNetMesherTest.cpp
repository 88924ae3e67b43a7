#include "Resource/SurfaceNet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "Resource/BakedSurfaceNet.h"

// The surface-net mesher of baked meshing animations: vertices at their
// cells, the smoothing that pulls them to their neighbours while the
// outermost cells stay, the quads between neighbouring cells and what it
// does with words it cannot place.

namespace Halvenmark::HalvenmarkResource {
namespace {

using InsideFn = std::function<bool(int32_t, int32_t, int32_t)>;

// The words of one frame, packed by the bake's own packer from the corner
// masks of a grid of `side` cells whose grid points are inside or not.
std::vector<uint32_t> PackedFrame(uint32_t side, const InsideFn& inside)
{
    std::vector<uint8_t> masks(size_t(side) * side * side, 0);
    size_t slot = 0;
    for (int32_t z = 0; z < int32_t(side); ++z)
        for (int32_t y = 0; y < int32_t(side); ++y)
            for (int32_t x = 0; x < int32_t(side); ++x, ++slot)
                for (uint32_t k = 0; k < 8; ++k)
                    if (inside(x + int32_t(k & 1), y + int32_t((k >> 1) & 1), z + int32_t((k >> 2) & 1)))
                        masks[slot] |= uint8_t(1u << k);
    BakedSurfaceNet grid;
    grid.m_sizeX = grid.m_sizeY = grid.m_sizeZ = int32_t(side);
    SurfaceNet lister;
    EXPECT_TRUE(lister.Allocate(grid));
    std::vector<uint32_t> words(size_t(lister.CountCells(masks.data())));
    EXPECT_EQ(size_t(lister.ListCells(words.data(), masks.data())), words.size());
    return words;
}

InsideFn OnlyPoint(int32_t px, int32_t py, int32_t pz)
{
    return [=](int32_t x, int32_t y, int32_t z) { return x == px && y == py && z == pz; };
}

// An animation record of a cubic grid and a largest frame, without frames.
struct MesherGrid
{
    MesherGrid(uint32_t side, uint32_t capacity)
    {
        animation.m_sizeX = animation.m_sizeY = animation.m_sizeZ = int32_t(side);
        animation.m_maxCellsPerFrame = int32_t(capacity);
    }
    BakedSurfaceNet animation;
};

float Coordinate(const SurfaceNet& net, uint32_t vertex, int axis)
{
    return net.GetPositions()[vertex * 3 + axis];
}

// The eight cells 1..2 around grid point (2, 2, 2) of a 4-cell grid: the
// block is symmetric about 1.5 cells, and each pass of moving 0.75 of the
// way to the mean of three neighbours halves a vertex's offset from there.
TEST(SurfaceNetMesherTest, EachPassHalvesTheBlocksOffsetFromItsCentre)
{
    const std::vector<uint32_t> words = PackedFrame(4, OnlyPoint(2, 2, 2));
    ASSERT_EQ(words.size(), 8u);
    SurfaceNet net;
    ASSERT_TRUE(net.Allocate(MesherGrid(4, 8).animation));
    for (int32_t passes = 0; passes <= SurfaceNet::kRelaxationPasses; ++passes)
    {
        SCOPED_TRACE(passes);
        ASSERT_TRUE(net.Generate(words.data(), 8, passes));
        ASSERT_EQ(net.GetVertexCount(), 8);
        const float offset = 0.5f / std::ldexp(1.0f, passes);
        for (uint32_t v = 0; v < 8; ++v)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(std::fabs(Coordinate(net, v, axis) * 4.0f - 1.5f), offset, 1e-6f) << v << " " << axis;
    }
    ASSERT_TRUE(net.Generate(words.data(), 8));
    EXPECT_NEAR(std::fabs(Coordinate(net, 0, 0) * 4.0f - 1.5f), 1.0f / 512.0f, 1e-6f) << "in cells";
}

// The outermost cells on either side of the grid have no neighbours: their
// vertices stay where their cells put them, while a vertex inside moves.
TEST(SurfaceNetMesherTest, VerticesInTheOutermostCellsStay)
{
    struct Case
    {
        int32_t point;   // the one inside grid point, on every axis
        int32_t border;  // the outermost cell the block reaches
        int32_t inner;   // the block's other cell
    };
    const Case cases[] = {{1, 0, 1}, {3, 3, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.point);
        const std::vector<uint32_t> words = PackedFrame(4, OnlyPoint(c.point, c.point, c.point));
        ASSERT_EQ(words.size(), 8u);
        SurfaceNet net;
        ASSERT_TRUE(net.Allocate(MesherGrid(4, 8).animation));
        ASSERT_TRUE(net.Generate(words.data(), 8));
        bool innerSeen = false;
        for (uint32_t v = 0; v < 8; ++v)
        {
            const int32_t cell[3] = {int32_t(words[v] & 0xFF), int32_t((words[v] >> 8) & 0xFF),
                                     int32_t((words[v] >> 16) & 0xFF)};
            const bool border = cell[0] == c.border || cell[1] == c.border || cell[2] == c.border;
            for (int axis = 0; axis < 3; ++axis)
            {
                const float home = float(cell[axis]) / 4.0f;
                if (border)
                    EXPECT_EQ(Coordinate(net, v, axis), home) << v << " " << axis;
                else
                    EXPECT_GT(std::fabs(Coordinate(net, v, axis) - home), 0.01f) << v << " " << axis;
            }
            innerSeen = innerSeen || !border;
        }
        EXPECT_TRUE(innerSeen);
    }
}

// One inside grid point is closed off by six quads, one for each edge that
// leaves it; every triangle faces away from the block's centre (vertices
// sit at their cells' first corners, so the enclosed point shows there),
// and so does every vertex normal, a sum of its faces' normals.
TEST(SurfaceNetMesherTest, QuadsCloseTheSurfaceAndFaceOutwards)
{
    const std::vector<uint32_t> words = PackedFrame(4, OnlyPoint(2, 2, 2));
    SurfaceNet net;
    ASSERT_TRUE(net.Allocate(MesherGrid(4, 8).animation));
    ASSERT_TRUE(net.Generate(words.data(), 8, 0));
    ASSERT_EQ(net.GetTriangleCount(), 12);
    const float centre = 1.5f / 4.0f;
    std::vector<uint32_t> uses(8, 0);
    for (uint32_t t = 0; t < 12; ++t)
    {
        const uint32_t* triangle = net.GetIndices() + t * 3;
        float p[3][3];
        for (int corner = 0; corner < 3; ++corner)
        {
            ASSERT_LT(triangle[corner], 8u);
            ++uses[triangle[corner]];
            for (int axis = 0; axis < 3; ++axis)
                p[corner][axis] = Coordinate(net, triangle[corner], axis);
        }
        const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        float outward = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
            outward += n[axis] * ((p[0][axis] + p[1][axis] + p[2][axis]) / 3.0f - centre);
        EXPECT_GT(outward, 0.0f) << "triangle " << t;
    }
    for (uint32_t v = 0; v < 8; ++v)
    {
        EXPECT_GT(uses[v], 0u) << v;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float away = Coordinate(net, v, axis) - centre;
            const float normal = net.GetNormals()[v * 3 + axis];
            EXPECT_GT(normal * away, 0.0f) << v << " " << axis;
        }
    }
}

// Words the grid cannot hold, a frame larger than the capacity and a grid
// side the words cannot address: nothing reads or writes past the arrays.
TEST(SurfaceNetMesherTest, WordsOutsideTheGridAndOversizedFramesAreRefused)
{
    std::vector<uint32_t> words = PackedFrame(4, OnlyPoint(2, 2, 2));
    // A cell past the grid on each axis, with a mask whose quads would
    // reach the block.
    words.push_back(SurfaceNet::PackCell(9, 2, 2, 1));
    words.push_back(SurfaceNet::PackCell(2, 200, 2, 1));
    words.push_back(SurfaceNet::PackCell(2, 2, 4, 1));
    SurfaceNet net;
    ASSERT_TRUE(net.Allocate(MesherGrid(4, 11).animation));
    ASSERT_TRUE(net.Generate(words.data(), 11));
    EXPECT_EQ(net.GetVertexCount(), 11) << "vertex i stays the vertex of word i";
    ASSERT_EQ(net.GetTriangleCount(), 12);
    for (uint32_t i = 0; i < 36; ++i)
        EXPECT_LT(net.GetIndices()[i], 8u);
    EXPECT_EQ(Coordinate(net, 8, 0), 9.0f / 4.0f) << "unsmoothed";

    EXPECT_FALSE(net.Generate(words.data(), 12));
    EXPECT_EQ(net.GetVertexCount(), 0);
    EXPECT_EQ(net.GetTriangleCount(), 0);

    for (uint32_t side : {0u, 257u})
    {
        SurfaceNet refused;
        EXPECT_FALSE(refused.Allocate(MesherGrid(side, 8).animation)) << side;
        EXPECT_FALSE(refused.Generate(words.data(), 1)) << side;
    }
}

// The cell lookup is emptied after every frame: a lone word after the
// block finds no neighbours, and the block built again comes out the same.
TEST(SurfaceNetMesherTest, FramesDoNotSeeEachOther)
{
    const std::vector<uint32_t> block = PackedFrame(4, OnlyPoint(2, 2, 2));
    SurfaceNet net;
    ASSERT_TRUE(net.Allocate(MesherGrid(4, 8).animation));
    ASSERT_TRUE(net.Generate(block.data(), 8));
    const std::vector<float> first(net.GetPositions(), net.GetPositions() + 24);
    const uint32_t lone = block[1];
    ASSERT_TRUE(net.Generate(&lone, 1));
    EXPECT_EQ(net.GetTriangleCount(), 0);
    const uint32_t cell[3] = {lone & 0xFF, (lone >> 8) & 0xFF, (lone >> 16) & 0xFF};
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(Coordinate(net, 0, axis), float(cell[axis]) / 4.0f) << "no neighbours, no move";
    ASSERT_TRUE(net.Generate(block.data(), 8));
    EXPECT_EQ(std::vector<float>(net.GetPositions(), net.GetPositions() + 24), first);
    EXPECT_EQ(net.GetTriangleCount(), 12);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
