/*
 * Checks the layer topology builders on shapes small enough that the expected indices can be
 * worked out by hand. Build flattens a shape into polygon sizes, a corner list and an edge table,
 * and those arrays go to the builder under test. Builders that also need vertex data get it from a
 * TestLayer, which must be made from the same shape or the vertex numbers would not agree.
 * IndexLists results pass through Entries where the order of a list does not matter.
 */
#include "Fwd/Objects/LayerTopology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Fwd/Objects/LayerTestShapes.h"
#include "Resource/EdgeTable.h"
#include "TestSupport/ReportCapture.h"

// The CPU topology of object layers: lists, connected pieces, edge records
// and growth records over small shapes.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::EdgeTable;
using LayerShapes::LayerShape;

struct Built
{
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> corners;
    uint32_t vertices = 0;
    EdgeTable edges;
};

// The result owns the arrays whose raw pointers the builders take, so it has to outlive those
// calls.
Built Build(const LayerShape& shape)
{
    Built b;
    b.sizes = LayerShapes::Sizes(shape);
    b.corners = LayerShapes::Corners(shape);
    b.vertices = static_cast<uint32_t>(shape.positions.size());
    HalvenmarkResource::BuildEdgeTable(b.edges, b.corners.data(), b.sizes.data(), uint32_t(b.sizes.size()),
                                       b.vertices);
    return b;
}

// Returns a copy because the layer that holds the vertices is destroyed when the function ends.
std::vector<HalvenmarkResource::RetainedVertex> Vertices(const LayerShape& shape)
{
    LayerShapes::TestLayer layer(shape);
    return layer.m_layer.m_retainedVertices;
}

// Reads GetCount entries from the start of the owner's list. The set hides order and repeats, so a
// test that cares about duplicates has to check GetCount as well.
std::set<uint32_t> Entries(const IndexLists& lists, uint32_t owner)
{
    return std::set<uint32_t>(lists.GetEntries(owner), lists.GetEntries(owner) + lists.GetCount(owner));
}

TEST(LayerTopologyTest, CubeIsOneCentredPieceWithThreeSmoothingNeighboursAndClosedEdges)
{
    const LayerShape cube = LayerShapes::Cube();
    Built b = Build(cube);
    const auto vertices = Vertices(cube);

    const LayerChunks chunks = BuildChunks(b.vertices, vertices.data(), b.edges);
    EXPECT_EQ(chunks.m_vertexChunks, std::vector<uint32_t>(8, 0u));
    EXPECT_EQ(chunks.m_centres, (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));

    const IndexLists smoothing = BuildSmoothingNeighbours(b.edges, b.vertices);
    // Vertex 5 is binary 101, so its neighbours are 4, 7 and 1. The ends of a face diagonal, such
    // as 5 and 6, share no edge and must not appear.
    for (uint32_t v = 0; v < 8; ++v)
    {
        // The three cube neighbours differ from v in exactly one bit.
        EXPECT_EQ(Entries(smoothing, v), (std::set<uint32_t>{v ^ 1u, v ^ 2u, v ^ 4u})) << "vertex " << v;
    }

    const LayerEdgeRecords records =
        BuildEdgeRecords(b.edges, uint32_t(b.corners.size()), uint32_t(b.sizes.size()), b.corners.data(), b.sizes.data());
    // A record is four words: the two vertices of the edge, then one word per side. The assertion
    // also keeps the loop from reading past a short array.
    ASSERT_EQ(records.m_edges.size(), 12u * 4);
    for (uint32_t e = 0; e < 12; ++e)
    {
        const uint32_t* record = &records.m_edges[4 * e];
        SCOPED_TRACE(testing::Message() << "edge " << record[0] << "-" << record[1]);
        EXPECT_NE(record[2], LayerEdgeRecords::kNoSide);
        EXPECT_NE(record[3], LayerEdgeRecords::kNoSide);
        // Both faces run the shared edge in opposite directions, so exactly
        // one side is the reversed one; each side names a third vertex of
        // its face.
        EXPECT_NE(record[2] & LayerEdgeRecords::kReversedSide, record[3] & LayerEdgeRecords::kReversedSide);
        for (int side = 2; side < 4; ++side)
        {
            const uint32_t v = record[side] & ~LayerEdgeRecords::kReversedSide;
            EXPECT_TRUE(v != record[0] && v != record[1] && v < 8);
        }
    }
    EXPECT_EQ(records.m_polygonEdges.size(), 24u);
}

TEST(LayerTopologyTest, EdgeSidesNameTheVertexAfterTheEdgeOrAfterLowWhenReversed)
{
    // One triangle 0 -> 1 -> 2: edge (0, 1) runs forward (side 2), edge
    // (0, 2) runs 2 -> 0, so its side is the vertex after 0, reversed.
    const LayerShape triangle{{Core::Vector3(0, 0, 0), Core::Vector3(1, 0, 0), Core::Vector3(0, 1, 0)}, {{0, 1, 2}}};
    Built b = Build(triangle);
    const LayerEdgeRecords records = BuildEdgeRecords(b.edges, 3, 1, b.corners.data(), b.sizes.data());
    ASSERT_EQ(records.m_edges.size(), 12u);
    for (uint32_t e = 0; e < 3; ++e)
    {
        const uint32_t* record = &records.m_edges[4 * e];
        EXPECT_EQ(record[3], LayerEdgeRecords::kNoSide);
        if (record[0] == 0 && record[1] == 1)
        {
            EXPECT_EQ(record[2], 2u);
        }
        if (record[0] == 0 && record[1] == 2)
        {
            // The face runs on from 0 to 1, so 1 is the vertex named, and the flag records that it
            // passes the edge from its high end to its low one.
            EXPECT_EQ(record[2], 1u | LayerEdgeRecords::kReversedSide);
        }
    }
}

TEST(LayerTopologyTest, ACornerCountThatDisagreesWithTheEdgeTableIsReported)
{
    Built b = Build(LayerShapes::OpenQuad());
    TestSupport::ReportCapture reports;
    // The quad has 4 corners but the call claims 5. The mismatch is reported without stopping the
    // builder, and the polygon edge list follows the edge table's 4.
    const LayerEdgeRecords records = BuildEdgeRecords(b.edges, 5, 1, b.corners.data(), b.sizes.data());
    EXPECT_EQ(records.m_polygonEdges.size(), 4u);
    bool reported = false;
    for (const auto& report : reports.Take())
        reported |= report.condition == "edgeData.m_numPolygonEdgeIndices == numPolygonIndices";
    EXPECT_TRUE(reported);
}

TEST(LayerTopologyTest, BorderVerticesSmoothAlongTheBorderOnly)
{
    struct Case
    {
        const char* name;
        LayerShape shape;
        uint32_t vertex;
        std::set<uint32_t> neighbours;
    };
    // The grid numbers 10 vertices per row. Vertex 5 lies on the first row and keeps 4 and 6 but
    // loses 15, which leads inside. Both edges of corner 9 are border edges, so neither is lost.
    // Vertex 55 is inside and keeps all four: 55 - 10, 55 - 1, 55 + 1 and 55 + 10.
    const Case cases[] = {
        {"quad corner", LayerShapes::OpenQuad(), 0, {1, 3}},
        {"grid edge", LayerShapes::Grid(), 5, {4, 6}},
        {"grid corner", LayerShapes::Grid(), 9, {8, 19}},
        {"grid inside", LayerShapes::Grid(), 55, {45, 54, 56, 65}},
    };
    for (const Case& c : cases)
    {
        Built b = Build(c.shape);
        EXPECT_EQ(Entries(BuildSmoothingNeighbours(b.edges, b.vertices), c.vertex), c.neighbours) << c.name;
    }
}

TEST(LayerTopologyTest, SeparateTrianglesArePiecesNumberedByTheirLowestVertex)
{
    const LayerShape shape = LayerShapes::TwoTriangles();
    Built b = Build(shape);
    const auto vertices = Vertices(shape);
    const LayerChunks chunks = BuildChunks(b.vertices, vertices.data(), b.edges);
    EXPECT_EQ(chunks.m_vertexChunks, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
    ASSERT_EQ(chunks.m_centres.size(), 8u);
    EXPECT_FLOAT_EQ(chunks.m_centres[0], 1.0f);
    EXPECT_FLOAT_EQ(chunks.m_centres[4], 11.0f);
    EXPECT_FLOAT_EQ(chunks.m_centres[5], 1.0f / 3.0f);
    EXPECT_EQ(chunks.m_centres[7], 1.0f);
}

TEST(LayerTopologyTest, VertexListsFollowTheWindingAndKeepDistinctNeighbours)
{
    const LayerShape pentagon{{Core::Vector3(), Core::Vector3(), Core::Vector3(), Core::Vector3(), Core::Vector3()},
                              {{0, 1, 2, 3, 4}, {2, 1, 0}}};
    Built b = Build(pentagon);
    const IndexLists polygons = BuildVertexPolygonLists(b.sizes.data(), b.corners.data(), 2, 5);
    // An entry here is a pair, the next two corners along the winding, so a count of 2 covers four
    // words. In the pentagon 0 is followed by 1 and 2; in the triangle 2, 1, 0 it wraps around to
    // 2 and 1.
    ASSERT_EQ(polygons.GetCount(0), 2u);
    const uint32_t* entries = polygons.GetEntries(0);
    EXPECT_EQ(std::vector<uint32_t>(entries, entries + 4), (std::vector<uint32_t>{1, 2, 2, 1}));
    EXPECT_EQ(polygons.GetCount(3), 1u);
    EXPECT_EQ(std::vector<uint32_t>(polygons.GetEntries(3), polygons.GetEntries(3) + 2), (std::vector<uint32_t>{4, 0}));

    // Vertex 0 has room for 4 + 2 entries and uses 4 distinct ones.
    const IndexLists neighbours = BuildVertexNeighbourLists(5, b.sizes.data(), b.corners.data(), 2);
    // Offset and count alternate per owner, so index 2 is the offset of vertex 1. It is 6 because
    // room is set aside before duplicates are dropped; only the count says how much of it is
    // valid.
    EXPECT_EQ(neighbours.m_lists[0], 0u);
    EXPECT_EQ(neighbours.m_lists[2], 6u);
    EXPECT_EQ(Entries(neighbours, 0), (std::set<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(neighbours.GetCount(0), 4u);
    EXPECT_EQ(neighbours.GetCount(3), 4u);

    const IndexLists lists = BuildPolygonLists(b.sizes.data(), b.corners.data(), 2);
    EXPECT_EQ(lists.m_lists, (std::vector<uint32_t>{0, 5, 5, 3}));
    // A polygon of n corners gives n - 2 triangles that share its first corner: three here, then
    // one.
    EXPECT_EQ(FanTriangulate(b.sizes.data(), b.corners.data(), 2),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 2, 1, 0}));
}

TEST(LayerTopologyTest, GatheringNumbersGeometryVerticesAcrossMeshesAndMapsThemToLayerVertices)
{
    const LayerShape quad = LayerShapes::OpenQuad();
    LayerShapes::TestLayer layer(quad);
    // A second mesh of one triangle over geometry vertices whose source
    // points are 3, 2 and 0.
    const LayerShape triangle{{Core::Vector3(), Core::Vector3(), Core::Vector3()}, {{0, 1, 2}}};
    Fwd::MeshGeometry& second = layer.AddMesh(triangle, {3, 2, 0});

    LayerPolygonSet set;
    LayerTopology::GatherLayerPolygons(layer.m_layer, set);
    EXPECT_EQ(set.m_polygonCount, 2u);
    EXPECT_EQ(set.m_cornerCount, 7u);
    EXPECT_EQ(set.m_geometryVertexCount, 7u);
    EXPECT_EQ(set.m_polygonSizes, (std::vector<uint32_t>{4, 3}));
    EXPECT_EQ(set.m_polygonMeshes, (std::vector<uint32_t>{0, 1}));
    // Two numberings run side by side. The second mesh's corners continue at 4, after the quad's
    // four geometry vertices, while its layer corners go through the source points and become 3,
    // 2, 0.
    EXPECT_EQ(set.m_geometryCorners, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(set.m_layerCorners, (std::vector<uint32_t>{0, 1, 2, 3, 3, 2, 0}));
    EXPECT_EQ(second.m_polygonBase, 1u);

    HalvenmarkResource::ObjectLayer empty;
    // The set is still full from the first layer, so the zero shows that old contents do not
    // survive a new gathering.
    LayerTopology::GatherLayerPolygons(empty, set);
    EXPECT_EQ(set.m_polygonCount, 0u);
}

// The random flag of the growth walk, from its counter.
uint32_t GrowthFlag(uint32_t counter)
{
    // The hash relies on unsigned products wrapping at 32 bits. The two shifts of h1 below add up
    // to 32 and so rotate it by six bits.
    const uint32_t h1 = (counter ^ 0xBC602Fu) * 0x9E3779B9u;
    const uint32_t h2 = (h1 ^ (h1 << 6) ^ (h1 >> 26)) * 0x9E3779B9u;
    return ((h2 + (h2 >> 12)) & 3u) == 3u ? 1u : 0u;
}

// Writes its results to count and vertexRecords. The layer comes from the caller so that a test
// can change its vertices first.
std::vector<GrowthRecord> Grow(const LayerShape& shape, LayerShapes::TestLayer& layer, int32_t& count,
                               std::vector<int32_t>& vertexRecords)
{
    Built b = Build(shape);
    return BuildGrowthRecords(layer.m_layer, count, vertexRecords, b.edges, b.sizes.data(), b.corners.data(),
                              b.vertices, uint32_t(b.sizes.size()));
}

TEST(LayerTopologyTest, AnOpenQuadGrowsFromOneSeedRecord)
{
    const LayerShape quad = LayerShapes::OpenQuad();
    LayerShapes::TestLayer layer(quad);
    int32_t count = -1;
    std::vector<int32_t> vertexRecords;
    const std::vector<GrowthRecord> records = Grow(quad, layer, count, vertexRecords);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_parent, -1);
    EXPECT_EQ(records[0].m_time, 0.0f);
    // The second time lies three steps before the first; with a single record the step is 1, so it
    // is 0 - 3.
    EXPECT_EQ(records[0].m_secondTime, -3.0f);
    EXPECT_EQ(records[0].m_randomFlag, GrowthFlag(1));
    EXPECT_EQ(vertexRecords, (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(LayerTopologyTest, AClosedCubeGrowsNothing)
{
    const LayerShape cube = LayerShapes::Cube();
    LayerShapes::TestLayer layer(cube);
    int32_t count = -1;
    std::vector<int32_t> vertexRecords;
    // Growth starts from a border edge and a closed cube has none, so there is no seed, and the
    // vertices keep -1 for no record.
    EXPECT_TRUE(Grow(cube, layer, count, vertexRecords).empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vertexRecords, std::vector<int32_t>(8, -1));
}

TEST(LayerTopologyTest, AGridGrowsFromItsLeastFertileBorderOverEveryPolygon)
{
    const LayerShape grid = LayerShapes::Grid();
    LayerShapes::TestLayer layer(grid);
    for (auto& v : layer.m_layer.m_retainedVertices)
        v.fertilizer = 1.0f;
    // 93 and 94 are neighbours on the last row, 90 to 99, so theirs is the border edge with the
    // least fertilizer. The values have to be set before Grow reads them from the layer.
    layer.m_layer.m_retainedVertices[93].fertilizer = 0.0f;
    layer.m_layer.m_retainedVertices[94].fertilizer = 0.0f;
    int32_t count = 0;
    std::vector<int32_t> vertexRecords;
    const std::vector<GrowthRecord> records = Grow(grid, layer, count, vertexRecords);
    ASSERT_EQ(count, 81);

    // The seed enters through the edge (93, 94).
    EXPECT_EQ(records[0].m_parent, -1);
    EXPECT_EQ(records[0].m_time, 0.0f);
    EXPECT_EQ((std::set<uint32_t>{records[0].m_vertices[0], records[0].m_vertices[1]}),
              (std::set<uint32_t>{93, 94}));
    // Every later record grows from an earlier one; times are normalised
    // below 1, each second time three steps before its time.
    const float step = records[0].m_time - records[0].m_secondTime;
    uint32_t flags = 0;
    for (size_t r = 1; r < records.size(); ++r)
    {
        EXPECT_GE(records[r].m_parent, 0);
        EXPECT_LT(records[r].m_parent, int32_t(r));
        EXPECT_GT(records[r].m_time, 0.0f);
        EXPECT_LT(records[r].m_time, 1.0f);
        EXPECT_NEAR(records[r].m_time - records[r].m_secondTime, step, 1e-6f);
        flags += records[r].m_randomFlag;
    }
    // About one record in four carries the flag.
    EXPECT_GT(flags, 5u);
    EXPECT_LT(flags, 40u);
    for (uint32_t v = 0; v < 100; ++v)
        EXPECT_GE(vertexRecords[v], 0) << "vertex " << v;
    EXPECT_EQ(vertexRecords[93], 0);
}

TEST(LayerTopologyTest, SmoothingThresholdIsTheCosineHeldBelowOne)
{
    // The cosine of 0 is 1 and that of one degree about 0.99985; both lie above the cap and come
    // out as 0.999.
    EXPECT_EQ(LayerTopology::SmoothingThreshold(0.0f), 0.999f);
    EXPECT_EQ(LayerTopology::SmoothingThreshold(60.0f), 0.5f);
    EXPECT_NEAR(LayerTopology::SmoothingThreshold(90.0f), 0.0f, 1e-7f);
    EXPECT_EQ(LayerTopology::SmoothingThreshold(1.0f), 0.999f);
}

} // namespace
} // namespace Halvenmark::Fwd
