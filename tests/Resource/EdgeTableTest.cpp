/*
 * Builds small meshes by hand, derives their edge tables and checks the refinement made from them.
 * Polygons holds a mesh as flat arrays, Edges turns it into an EdgeTable, and the tests pass both
 * on to BuildSubdivisionTopology, which needs the edge table to be built first. Refined points
 * share one numbering: the V vertices first, then one point for each of the P polygons, then one
 * for each edge, so edge e is element V + P + e. The last tests cover input that cannot be refined
 * normally and the reports it causes.
 */
#include "Resource/EdgeTable.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using TestSupport::ReportCapture;

// A mesh in the layout the builders take: the corners of all polygons end to end, with the corner
// count of each polygon beside them. A polygon's first corner is found by summing the counts
// before it, so the two arrays must grow together.
struct Polygons
{
    std::vector<uint32_t> corners;
    std::vector<uint32_t> counts;
    // Set by the test, not by Add, so that a corner can lie outside the vertex set on purpose.
    uint32_t vertexCount = 0;

    // Returns the object itself so that calls can be chained. The order of the calls decides the
    // polygon index seen in the edge table and in m_parentPolygons.
    Polygons& Add(std::vector<uint32_t> polygon)
    {
        counts.push_back(uint32_t(polygon.size()));
        corners.insert(corners.end(), polygon.begin(), polygon.end());
        return *this;
    }
    uint32_t Count() const { return uint32_t(counts.size()); }
};

EdgeTable Edges(const Polygons& polygons)
{
    EdgeTable table;
    BuildEdgeTable(table, polygons.corners.data(), polygons.counts.data(), polygons.Count(), polygons.vertexCount);
    return table;
}

// Neighbouring faces run along their shared edge in opposite directions: the first has 0 to 1, the
// third 1 to 0. Each of the 12 edges belongs to exactly two faces, so the mesh is closed.
Polygons Cube()
{
    Polygons cube;
    cube.vertexCount = 8;
    cube.Add({0, 1, 3, 2}).Add({4, 6, 7, 5}).Add({0, 4, 5, 1}).Add({2, 3, 7, 6}).Add({0, 2, 6, 4}).Add({1, 5, 7, 3});
    return cube;
}

// Packs corner numbers one per byte, the first in the lowest byte, and leaves unused bytes at
// 0xFF. Code({1, 0}) gives 0xFFFF0001. It takes at most four corners, each below 256: a fifth
// would shift by 32 bits, and a larger number would spill into the next byte.
uint32_t Code(std::vector<uint32_t> corners)
{
    uint32_t code = 0xFFFFFFFFu;
    for (size_t i = 0; i < corners.size(); ++i)
        code = (code & ~(0xFFu << (8 * i))) | corners[i] << (8 * i);
    return code;
}

// Edges are sorted by their lower vertex, then by the higher one, and are counted at the lower
// vertex. Counts of 2, 2, 1, 0 therefore give first edges 0, 2, 4, 5. The edge from corner i to
// the next corner is stored at i: the second triangle {2, 1, 3} has edges (1,2), (1,3) and (2,3),
// which are 2, 3 and 4.
TEST(EdgeTableTest, TwoTrianglesShareOneOfFiveEdges)
{
    Polygons polygons;
    polygons.vertexCount = 4;
    polygons.Add({0, 1, 2}).Add({2, 1, 3});
    const EdgeTable table = Edges(polygons);
    ASSERT_EQ(table.m_numEdges, 5u);
    // The columns are low, high, first and second polygon. ~0u becomes -1 in the cast to int32_t
    // below and marks a border edge with no second polygon.
    const uint32_t expected[5][4] = {{0, 1, 0, ~0u}, {0, 2, 0, ~0u}, {1, 2, 0, 1}, {1, 3, 1, ~0u}, {2, 3, 1, ~0u}};
    for (uint32_t e = 0; e < 5; ++e)
    {
        SCOPED_TRACE(e);
        EXPECT_EQ(table.m_edges[e].low, expected[e][0]);
        EXPECT_EQ(table.m_edges[e].high, expected[e][1]);
        EXPECT_EQ(table.m_edges[e].firstPolygon, int32_t(expected[e][2]));
        EXPECT_EQ(table.m_edges[e].secondPolygon, int32_t(expected[e][3]));
    }
    EXPECT_EQ(table.m_vertexEdgeCounts, (std::vector<uint32_t>{2, 2, 1, 0}));
    EXPECT_EQ(table.m_vertexFirstEdges, (std::vector<uint32_t>{0, 2, 4, 5}));
    EXPECT_EQ(table.m_polygonEdgeIndices, (std::vector<uint32_t>{0, 2, 1, 2, 3, 4}));
    EXPECT_EQ(table.m_numPolygonEdgeIndices, 6u);
    // The ends may be given in either order; a pair that is not an edge, such as the opposite
    // corners 0 and 3, gives kNoEdge.
    EXPECT_EQ(table.FindEdge(2, 1), 2u);
    EXPECT_EQ(table.FindEdge(0, 3), EdgeTable::kNoEdge);
}

// The 26 elements are 8 vertices, 6 polygons and 12 edges. Each quad splits into four, one per
// corner, which gives 24 faces, 96 indices and 48 triangles.
TEST(EdgeTableTest, ClosedCubeRefinesIntoQuadsOverTwentySixElements)
{
    const Polygons cube = Cube();
    const EdgeTable table = Edges(cube);
    ASSERT_EQ(table.m_numEdges, 12u);
    for (const EdgeTable::Edge& edge : table.m_edges)
    {
        EXPECT_LT(edge.low, edge.high);
        EXPECT_GE(edge.firstPolygon, 0);
        EXPECT_GE(edge.secondPolygon, 0);
        EXPECT_NE(edge.firstPolygon, edge.secondPolygon);
    }

    SubdivisionTopology topology;
    BuildSubdivisionTopology(topology, cube.corners.data(), cube.counts.data(), cube.Count(), 8, table);
    EXPECT_EQ(topology.m_numFaces, 24u);
    EXPECT_EQ(topology.m_numIndices, 96u);
    EXPECT_EQ(topology.m_numTriangles, 48u);
    EXPECT_EQ(topology.m_faceSizes, std::vector<uint32_t>(24, 4));
    for (uint32_t i = 0; i < topology.m_numIndices; ++i)
        EXPECT_LT(topology.m_indices[i], 26u) << i;

    std::vector<SubdivisionElement> elements;
    ASSERT_EQ(BuildElementTable(elements, cube.corners.data(), cube.counts.data(), cube.Count(), 8, table), 26u);
    ASSERT_EQ(elements.size(), 26u);
    // An element lists the vertices it is made from, with -1 after the last one: a vertex lists
    // itself, an edge its two ends and a quad its four corners.
    EXPECT_EQ(elements[3].vertices[0], 3);
    EXPECT_EQ(elements[3].vertices[1], -1);
    // Polygon 1 (element 9) and the last edge (element 25).
    EXPECT_EQ(elements[9].vertices[0], 4);
    EXPECT_EQ(elements[9].vertices[3], 5);
    EXPECT_EQ(elements[25].vertices[0], int32_t(table.m_edges[11].low));
    EXPECT_EQ(elements[25].vertices[1], int32_t(table.m_edges[11].high));
    EXPECT_EQ(elements[25].vertices[2], -1);
}

// A triangle is cut into one triangle per corner plus a middle one that joins the three edge
// points. Element 3, the face point, keeps its number but appears in none of the indices.
TEST(EdgeTableTest, TriangleRefinesIntoFourWithAMiddleOfEdges)
{
    Polygons triangle;
    triangle.vertexCount = 3;
    triangle.Add({0, 1, 2});
    const EdgeTable table = Edges(triangle);
    SubdivisionTopology topology;
    BuildSubdivisionTopology(topology, triangle.corners.data(), triangle.counts.data(), 1, 3, table);
    // Edge elements start at V + P = 4: (0,1) is 4, (0,2) is 5, (1,2) is 6.
    EXPECT_EQ(topology.m_indices, (std::vector<uint32_t>{5, 0, 4, 4, 1, 6, 6, 2, 5, 4, 6, 5}));
    EXPECT_EQ(topology.m_faceSizes, (std::vector<uint32_t>{3, 3, 3, 3}));
    EXPECT_EQ(topology.m_parentPolygons, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(topology.m_numTriangles, 4u);
    // In the three corner triangles an edge point names the later corner first, as in {1, 0} for
    // the edge from 0 to 1. The middle triangle names the same point as {0, 1}. The order matters,
    // because the packed codes differ.
    const std::vector<uint32_t> codes = {Code({0, 2}), Code({0}), Code({1, 0}), Code({1, 0}), Code({1}),
                                         Code({2, 1}), Code({2, 1}), Code({2}), Code({0, 2}), Code({0, 1}),
                                         Code({1, 2}), Code({2, 0})};
    EXPECT_EQ(topology.m_cornerCodes, codes);
}

// Polygons other than triangles are split into quads around a face point. With 5 vertices and 1
// polygon, the face point is element 5 and the edge points start at 6.
TEST(EdgeTableTest, PentagonRefinesIntoFiveQuadsAroundItsFacePoint)
{
    Polygons pentagon;
    pentagon.vertexCount = 5;
    pentagon.Add({0, 1, 2, 3, 4});
    const EdgeTable table = Edges(pentagon);
    SubdivisionTopology topology;
    BuildSubdivisionTopology(topology, pentagon.corners.data(), pentagon.counts.data(), 1, 5, table);
    ASSERT_EQ(topology.m_numFaces, 5u);
    EXPECT_EQ(topology.m_numTriangles, 10u);
    for (uint32_t k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        const uint32_t* quad = &topology.m_indices[4 * k];
        // Adding 4 steps back by one without going below zero. With unsigned numbers, k - 1 at k =
        // 0 would wrap to 4294967295, whose remainder by 5 is 0 instead of 4.
        const uint32_t prev = (k + 4) % 5;
        const uint32_t next = (k + 1) % 5;
        EXPECT_EQ(quad[0], 6 + table.FindEdge(prev, k));
        EXPECT_EQ(quad[1], k);
        EXPECT_EQ(quad[2], 6 + table.FindEdge(k, next));
        EXPECT_EQ(quad[3], 5u);
        EXPECT_EQ(topology.m_cornerCodes[4 * k], Code({k, prev}));
        // A code has room for four corners, so the face point of a pentagon lists just the first
        // four.
        EXPECT_EQ(topology.m_cornerCodes[4 * k + 3], Code({0, 1, 2, 3}));
    }
}

// The step from corner 1 to corner 2 stays on vertex 1 and so has no edge, while (0,1), (1,2) and
// (0,2) remain. The quad of corner 2 starts with the point of the edge before it, which is the
// absent one, so index 2 * 4 + 0 holds kNoElement.
TEST(EdgeTableTest, RepeatedVertexGivesItsCornerNoEdge)
{
    Polygons polygon;
    polygon.vertexCount = 3;
    polygon.Add({0, 1, 1, 2});
    const EdgeTable table = Edges(polygon);
    EXPECT_EQ(table.m_numEdges, 3u);
    EXPECT_EQ(table.m_polygonEdgeIndices[1], EdgeTable::kNoEdge);
    EXPECT_NE(table.m_polygonEdgeIndices[0], EdgeTable::kNoEdge);
    // Created after the edge table, so that it counts reports from the refinement alone. The next
    // test creates it before Edges, because there the edge table itself must report.
    ReportCapture capture;
    SubdivisionTopology topology;
    BuildSubdivisionTopology(topology, polygon.corners.data(), polygon.counts.data(), 1, 3, table);
    EXPECT_EQ(topology.m_indices[2 * 4 + 0], SubdivisionTopology::kNoElement);
    EXPECT_TRUE(capture.Count() > 0);
}

// Vertex 7 lies outside a set of 3, so both edges that touch it, (1,7) and (7,0), are dropped and
// (0,1) is kept.
TEST(EdgeTableTest, CornersOutsideTheVertexSetGetNoEdgeAndAReport)
{
    Polygons polygon;
    polygon.vertexCount = 3;
    polygon.Add({0, 1, 7});
    ReportCapture capture;
    const EdgeTable table = Edges(polygon);
    EXPECT_EQ(table.m_numEdges, 1u);
    EXPECT_EQ(table.m_polygonEdgeIndices, (std::vector<uint32_t>{0, EdgeTable::kNoEdge, EdgeTable::kNoEdge}));
    EXPECT_TRUE(capture.Count() > 0);
}

// The ring of 256 corners is one over the limit and adds no faces, but it does not stop the rest:
// the triangle after it still gives its four. Their parent is 1, so a polygon that is left out
// keeps its index.
TEST(EdgeTableTest, PolygonOverTwoHundredFiftyFiveCornersIsLeftOutWithAReport)
{
    Polygons polygons;
    std::vector<uint32_t> ring(256);
    std::iota(ring.begin(), ring.end(), 0u);
    polygons.Add(ring).Add({0, 1, 2});
    polygons.vertexCount = 256;
    const EdgeTable table = Edges(polygons);
    ReportCapture capture;
    SubdivisionTopology topology;
    BuildSubdivisionTopology(topology, polygons.corners.data(), polygons.counts.data(), 2, 256, table);
    EXPECT_EQ(topology.m_numFaces, 4u);
    EXPECT_EQ(topology.m_parentPolygons, (std::vector<uint32_t>{1, 1, 1, 1}));
    bool reported = false;
    // Looks for this one condition by its text, as other reports may be captured too. The string
    // has to match the reported condition character for character.
    for (const auto& report : capture.Take())
        reported |= report.condition == "polyNumIndices < 256";
    EXPECT_TRUE(reported);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
