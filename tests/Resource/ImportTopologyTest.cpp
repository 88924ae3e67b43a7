/*
 * Checks two steps that work on connectivity. BuildAdjacency numbers the edges of a polygon list
 * and hangs on each corner a chain of the other polygons that share the edge starting there.
 * BuildFertilizerValues floods from unpainted points along the neighbour links, counts the edges
 * walked and divides by the greatest count. Both leave their results in the polygon and point
 * records, where the tests read them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Resource/ObjectLoaderElements.h"
#include "Resource/ObjectLoaderFertilizer.h"
#include "Resource/Testing/ImportRecords.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Test::FillPolygonList;
using Test::ImportRecords;
using TestSupport::ReportCapture;

// Follows the chain hung on one corner, which stands for the edge from that corner to the next,
// and keeps the chain's order so that tests can check it. An edge without neighbours gives an
// empty vector.
std::vector<const ImportPolygon*> Neighbours(const ImportPolygon& polygon, uint32_t corner)
{
    std::vector<const ImportPolygon*> out;
    for (const PolygonAdjacency* entry = polygon.m_adjacency[corner]; entry; entry = entry->m_next)
        out.push_back(entry->m_polygon);
    return out;
}

TEST(ImportAdjacencyTest, SharedEdgeNamesTheOtherPolygon)
{
    ImportPolygonList list;
    FillPolygonList(list, {{0, 1, 2}, {2, 1, 3}});
    list.BuildAdjacency(4);
    // Two triangles have six sides, and the shared one counts once.
    EXPECT_EQ(list.m_numEdges, 5u);
    const ImportPolygon& a = list.m_polygons[0];
    const ImportPolygon& b = list.m_polygons[1];
    // a's edge 1 (1 -> 2) is b's edge 0 (2 -> 1).
    EXPECT_EQ(Neighbours(a, 1), std::vector<const ImportPolygon*>{&b});
    EXPECT_EQ(Neighbours(b, 0), std::vector<const ImportPolygon*>{&a});
    EXPECT_EQ(a.m_adjacency[1]->m_edgeNumber, a.m_edgeNumbers[1]);
    EXPECT_EQ(a.m_edgeNumbers[1], b.m_edgeNumbers[0]);
    for (uint32_t k : {0u, 2u})
        EXPECT_TRUE(Neighbours(a, k).empty()) << k;
    // Edge numbers are the order of first use.
    EXPECT_EQ(a.m_edgeNumbers[0], 0u);
    EXPECT_EQ(a.m_edgeNumbers[1], 1u);
    EXPECT_EQ(a.m_edgeNumbers[2], 2u);
    // b's edge 0 reuses number 1, so its remaining edges go on from 3.
    EXPECT_EQ(b.m_edgeNumbers[1], 3u);
    EXPECT_EQ(b.m_edgeNumbers[2], 4u);
}

TEST(ImportAdjacencyTest, EdgeOfManyPolygonsListsTheEarliestFirst)
{
    ImportPolygonList list;
    // All four triangles use the edge between 0 and 1, two in each direction, so direction must
    // not matter when edges are matched.
    FillPolygonList(list, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}});
    list.BuildAdjacency(6);
    // Polygon 2 does not list itself.
    const std::vector<const ImportPolygon*> expected = {&list.m_polygons[0], &list.m_polygons[1],
                                                        &list.m_polygons[3]};
    EXPECT_EQ(Neighbours(list.m_polygons[2], 0), expected);
    // Rebuilding replaces the previous lists.
    list.BuildAdjacency(6);
    // A rebuild that appended to the old chains would give six entries here instead of three.
    EXPECT_EQ(Neighbours(list.m_polygons[2], 0), expected);
}

TEST(ImportAdjacencyTest, RepeatedVertexAndOutsideCornersGetNoEdge)
{
    ImportPolygonList list;
    // The quad's edge 1 runs from point 1 to point 1. The triangle's corner 9 is outside the four
    // points, which spoils its edges 1 and 2 but leaves edge 0, from 2 to 1, to be shared with the
    // quad.
    FillPolygonList(list, {{0, 1, 1, 2}, {2, 1, 9}});
    ReportCapture capture;
    list.BuildAdjacency(4);
    EXPECT_GT(capture.Count(), 0u);
    const ImportPolygon& quad = list.m_polygons[0];
    EXPECT_EQ(quad.m_edgeNumbers[1], 0xFFFFFFFFu);
    EXPECT_TRUE(Neighbours(quad, 1).empty());
    EXPECT_EQ(Neighbours(quad, 2), std::vector<const ImportPolygon*>{&list.m_polygons[1]});
    EXPECT_EQ(list.m_polygons[1].m_edgeNumbers[1], 0xFFFFFFFFu);
}

// A strip 0 - 1 - ... - k painted everywhere but at its first point.
void PaintStrip(ImportRecords& records, uint32_t k)
{
    // k is the last point's index, so the records must hold at least k + 1 points.
    for (uint32_t i = 0; i <= k; ++i)
    {
        records.Point(i).m_position = {float(i), 0.0f, 0.0f};
        records.Point(i).m_fertilizerSeed = i == 0 ? 0.0f : 1.0f;
        if (i > 0)
            records.Link(i - 1, i);
    }
}

TEST(FertilizerTest, WithoutSeedsEveryValueStaysUnset)
{
    ImportRecords records(3);
    records.LinkChain({0, 1, 2});
    float maxDistance = 5.0f;
    BuildFertilizerValues(maxDistance, records.Points(), 3);
    // With no painted point there is nothing to measure, and -1 remains as the mark of an unset
    // value.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(records.Point(i).m_fertilizerValue, -1.0f);
}

TEST(FertilizerTest, PaintedStripCountsEdgesFromItsUnpaintedEnd)
{
    ImportRecords records(5);
    PaintStrip(records, 4);
    float maxDistance = 0.0f;
    BuildFertilizerValues(maxDistance, records.Points(), 5);
    EXPECT_EQ(maxDistance, 4.0f);
    // The distances 0 to 4 are divided by the greatest one, giving 0, 0.25, 0.5, 0.75 and 1.
    for (uint32_t i = 0; i <= 4; ++i)
        EXPECT_FLOAT_EQ(records.Point(i).m_fertilizerValue, float(i) / 4.0f) << i;
    // The source is the neighbour from which the flood reached the point.
    EXPECT_EQ(records.Point(3).m_fertilizerSource, &records.Point(2));
}

TEST(FertilizerTest, UnpaintedPointsWithoutSeedsStartTheFloodToo)
{
    // Points carrying no grow value count as outside the painted area.
    ImportRecords records(3);
    records.LinkChain({0, 1, 2});
    records.Point(1).m_fertilizerSeed = 1.0f;
    float maxDistance = 0.0f;
    BuildFertilizerValues(maxDistance, records.Points(), 3);
    // The flood enters from both ends. Point 1 is one edge from either, and 1 is also the maximum,
    // so its value is 1 / 1.
    EXPECT_EQ(records.Point(0).m_fertilizerValue, 0.0f);
    EXPECT_EQ(records.Point(1).m_fertilizerValue, 1.0f);
    EXPECT_EQ(records.Point(2).m_fertilizerValue, 0.0f);
}

TEST(FertilizerTest, UnconnectedPartContinuesFromTheNearestReachedPoint)
{
    ImportRecords records(8);
    PaintStrip(records, 4);
    // Points 5 and 6 hang off nothing; 5 sits beside the strip's far end.
    records.Point(5).m_position = {4.0f, 0.5f, 0.0f};
    records.Point(6).m_position = {4.0f, 1.5f, 0.0f};
    records.Point(5).m_fertilizerSeed = 1.0f;
    records.Point(6).m_fertilizerSeed = 1.0f;
    records.Link(5, 6);
    // Point 7 is alone and beyond the search distance: it gets the maximum.
    records.Point(7).m_position = {1000.0f, 0.0f, 0.0f};
    records.Point(7).m_fertilizerSeed = 1.0f;
    float maxDistance = 0.0f;
    BuildFertilizerValues(maxDistance, records.Points(), 8);
    // Point 5 takes over the distance 4 of point 4, its nearest reached point, and the link to
    // point 6 adds one edge, which makes 5 the new maximum. Division comes after that, so point 4
    // ends at 4 / 5 = 0.8 and not at 1.
    EXPECT_EQ(maxDistance, 5.0f);
    EXPECT_FLOAT_EQ(records.Point(4).m_fertilizerValue, 0.8f);
    EXPECT_FLOAT_EQ(records.Point(5).m_fertilizerValue, 0.8f);
    EXPECT_FLOAT_EQ(records.Point(6).m_fertilizerValue, 1.0f);
    EXPECT_FLOAT_EQ(records.Point(7).m_fertilizerValue, 1.0f);
}

TEST(FertilizerTest, LinkWithoutPointIsReportedAndSkipped)
{
    ImportRecords records(2);
    records.Link(0, 1);
    VertexNeighbourLink broken;
    // The broken link goes in front of the good one, so the walk has to pass it to get from point
    // 0 to point 1. The old head must be saved in m_next before it is replaced.
    broken.m_next = records.Point(0).m_neighbours;
    records.Point(0).m_neighbours = &broken;
    records.Point(1).m_fertilizerSeed = 1.0f;
    ReportCapture capture;
    float maxDistance = 0.0f;
    BuildFertilizerValues(maxDistance, records.Points(), 2);
    EXPECT_TRUE(capture.Contains("Invalid adjacency"));
    // The distance of 1 shows that the link behind the broken one was still followed.
    EXPECT_EQ(records.Point(1).m_fertilizerValue, 1.0f);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
