#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Meshing/MarchingCubesReference.h"

namespace Halvenmark::Fwd {
namespace {

namespace T = MarchingCubesTables;

TEST(MarchingCubesTablesTest, TriangleCountsAndEdgesOfKnownCases)
{
    const std::vector<uint8_t> counts = T::BuildTriangleCountTexels();
    ASSERT_EQ(counts.size(), 256u);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[255], 0);

    const std::vector<uint8_t> triangles = T::BuildTriangleEdgeTexels();
    ASSERT_EQ(triangles.size(), 8u * 256u * 4u);
    // Case 1 is (0, 8, 3) and its complement 254 is (0, 3, 8).
    const uint8_t case1[4] = {0, 8, 3, 0};
    const uint8_t case254[4] = {0, 3, 8, 0};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(triangles[(1 * 8) * 4 + k], case1[k]);
        EXPECT_EQ(triangles[(254 * 8) * 4 + k], case254[k]);
        // Absent triangles and the padding texels are zero.
        EXPECT_EQ(triangles[(1 * 8 + 1) * 4 + k], 0);
        EXPECT_EQ(triangles[(1 * 8 + 7) * 4 + k], 0);
    }

    const std::vector<uint8_t> edges = T::BuildEdgeOriginTexels();
    ASSERT_EQ(edges.size(), 16u * 256u * 4u);
    const uint8_t expected[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 1}};
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(edges[(1 * 16 + t) * 4 + k], expected[t][k]) << "texel " << t;
    uint8_t origin[4];
    ASSERT_TRUE(T::EdgeOrigin(10, origin));
    EXPECT_EQ((std::array<uint8_t, 4>{origin[0], origin[1], origin[2], origin[3]}), (std::array<uint8_t, 4>{1, 1, 0, 2}));
}

TEST(MarchingCubesTablesTest, SurfaceNetTables)
{
    const std::vector<uint32_t> cube = T::BuildSurfaceNetCubeTable();
    EXPECT_EQ(cube, (std::vector<uint32_t>{0, 1, 0, 2, 0, 4, 1, 3, 1, 5, 2, 3, 2, 6, 3, 7, 4, 5, 4, 6, 5, 7, 6, 7}));
    const std::vector<uint32_t> edges = T::BuildSurfaceNetEdgeTable();
    ASSERT_EQ(edges.size(), 256u);
    EXPECT_EQ(edges[1], 7u);
    EXPECT_EQ(edges[3], 30u);
    EXPECT_EQ(edges[0], 0u);
    EXPECT_EQ(edges[255], 0u);
}

// Every case uses exactly the edges whose corners differ, each of its
// triangles has three distinct edges, and counts stay within five.
TEST(MarchingCubesTablesTest, EveryCaseCutsExactlyItsCrossingEdges)
{
    for (uint32_t c = 0; c < 256; ++c)
    {
        SCOPED_TRACE(c);
        std::set<int> crossing;
        for (int e = 0; e < 12; ++e)
            if (((c >> T::kEdgeCorners[e][0]) & 1u) != ((c >> T::kEdgeCorners[e][1]) & 1u))
                crossing.insert(e);
        const T::CaseTriangles& tris = T::TrianglesOfCase(c);
        EXPECT_LE(tris.count, 5);
        std::set<int> used;
        for (int t = 0; t < tris.count; ++t)
        {
            EXPECT_NE(tris.edges[t][0], tris.edges[t][1]);
            EXPECT_NE(tris.edges[t][1], tris.edges[t][2]);
            EXPECT_NE(tris.edges[t][0], tris.edges[t][2]);
            for (int k = 0; k < 3; ++k)
                used.insert(tris.edges[t][k]);
        }
        EXPECT_EQ(used, crossing);
    }
}

// A closed surface of a smooth field (two blended spheres and a bump, the
// volume's faces reading outside): every edge of the mesh is shared by two
// triangles of opposite direction, which holds only when neighbouring
// cases agree across their faces. (A field of noise can meet the table's
// ambiguous faces, where that guarantee ends.)
TEST(MarchingCubesTablesTest, SmoothFieldMeshesIntoAClosedSurface)
{
    MeshReference::ReferenceVolume v(20, 20, 20);
    for (int z = 0; z < 20; ++z)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
            {
                auto ball = [&](float cx, float cy, float cz, float r) {
                    const float dx = float(x) - cx, dy = float(y) - cy, dz = float(z) - cz;
                    return r * r / (dx * dx + dy * dy + dz * dz + 0.01f);
                };
                v.Cell(x, y, z) = 1.0f - ball(7.3f, 8.1f, 9.2f, 4.1f) - ball(12.6f, 11.4f, 9.9f, 3.7f) -
                                  ball(9.9f, 13.7f, 6.1f, 2.3f);
            }
    const MeshReference::ReferenceMesh mesh = MeshReference::MarchingCubesReference(v, 0.0f);
    ASSERT_GT(mesh.triangles.size(), 100u);
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const auto& t : mesh.triangles)
        for (int k = 0; k < 3; ++k)
            ++directed[{t[k], t[(k + 1) % 3]}];
    for (const auto& [edge, count] : directed)
    {
        EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
