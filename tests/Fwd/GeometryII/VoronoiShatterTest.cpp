#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "Fwd/GeometryII/VoronoiShatterPrimitiveGenerator.h"
#include "TestSupport/ReportCapture.h"

// The shatter cutter on the CPU: the filled shapes, the hashed planes, the
// cutting rules at the plane, the grouping and the built pieces.
namespace Halvenmark::Fwd {
namespace {

using Generator = VoronoiShatterPrimitiveGenerator;

// The edges that get a wall: open borders and borders between groups.
uint32_t ShatterWallEdges(const Generator& g)
{
    uint32_t walls = 0;
    const auto& polygons = g.GetPolygons();
    for (int32_t p = 0; p < polygons.GetCount(); ++p)
        for (uint32_t k = 0; k < polygons[p].m_vertexCount; ++k)
        {
            const ShatterEdge& e = g.GetEdges()[int32_t(g.GetPolygonEdges()[int32_t(polygons[p].m_firstEdge + k)])];
            const uint32_t other = e.m_poly0 == uint32_t(p) ? e.m_poly1 : e.m_poly0;
            if (other == ShatterEdge::kNone || polygons[int32_t(other)].m_group != polygons[p].m_group)
                ++walls;
        }
    return walls;
}

bool ShatterSameMesh(const ShatterMesh& a, const ShatterMesh& b)
{
    auto same = [](const auto& x, const auto& y) {
        return x.GetCount() == y.GetCount() &&
               (x.GetCount() == 0 || std::memcmp(x.GetData(), y.GetData(), size_t(x.GetCount()) * sizeof(x[0])) == 0);
    };
    return same(a.m_positions, b.m_positions) && same(a.m_normals, b.m_normals) && same(a.m_uvs, b.m_uvs) &&
           same(a.m_pieceIds, b.m_pieceIds) && same(a.m_outerIndices, b.m_outerIndices) &&
           same(a.m_cutIndices, b.m_cutIndices) && same(a.m_pieces, b.m_pieces);
}

// A unit square in the z = 0 plane: vertices (0,0) (1,0) (1,1) (0,1).
void ShatterSquare(Generator& g)
{
    g.Clear();
    const Core::Vector3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const Core::Vector3& c : corners)
        g.AddVertex(c, Core::Vector2(c.x, c.y));
    const uint32_t quad[4] = {0, 1, 2, 3};
    g.AddPolygon(quad, 4);
}

TEST(VoronoiShatterTest, ShapesAndTheHash)
{
    Generator g;
    g.BuildSphere(0, 0);
    EXPECT_EQ(g.GetPositions().GetCount(), 1681);
    EXPECT_EQ(g.GetPolygons().GetCount(), 1600);
    // The sphere uses the upper quarter of texture space.
    EXPECT_FLOAT_EQ(g.GetUvs()[0].x, 0.5f);
    EXPECT_NEAR(g.GetUvs()[40].y, 1.0f, 1e-6f);
    g.BuildBox(0, 0);
    EXPECT_EQ(g.GetPositions().GetCount(), 2646);
    EXPECT_EQ(g.GetPolygons().GetCount(), 2400);
    EXPECT_EQ(g.GetPlaneCount(), 0u);

    EXPECT_FLOAT_EQ(Generator::Rnd(0), -0.9275945f);
    EXPECT_FLOAT_EQ(Generator::Rnd(1), -0.7445767f);
    EXPECT_NEAR(Generator::Rnd(2), -0.1110004f, 1e-7f);

    // Planes from the counter: unit normals through the offset box.
    g.CreateCutPlanes(3, 7);
    ASSERT_EQ(g.GetPlaneCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        const float* p = &g.GetPlanes()[int32_t(4 * i)];
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-6f);
        const uint32_t s = 7 + 6 * i;
        const float q[3] = {Generator::Rnd(s + 3) * 0.5f + 0.3f, Generator::Rnd(s + 4) * 0.5f,
                            Generator::Rnd(s + 5) * 0.5f};
        EXPECT_NEAR(p[3], p[0] * q[0] + p[1] * q[1] + p[2] * q[2], 1e-6f);
    }
}

TEST(VoronoiShatterTest, TheSameSeedGivesTheSamePieces)
{
    ShatterMesh first, second, other;
    for (ShatterMesh* out : {&first, &second})
    {
        Generator g;
        g.BuildSphere(12, 3);
        g.GroupPieces(1, 8, 3);
        g.BuildMesh(0.04f, *out);
    }
    EXPECT_TRUE(ShatterSameMesh(first, second));
    Generator g;
    g.BuildSphere(12, 4);
    g.GroupPieces(1, 8, 4);
    g.BuildMesh(0.04f, other);
    EXPECT_FALSE(ShatterSameMesh(first, other));
    // Four output vertices a used vertex, each naming its group's record.
    EXPECT_EQ(first.m_positions.GetCount() % 4, 0);
    EXPECT_EQ(first.m_pieceIds.GetCount(), 4 * first.m_positions.GetCount());
    for (int32_t v = 0; v < first.m_positions.GetCount(); ++v)
        ASSERT_LT(first.m_pieceIds[4 * v], first.m_pieces.GetCount());
}

TEST(VoronoiShatterTest, OnePlaneSplitsABoxInTwoWithWallsAlongTheCutAndTheCubeEdges)
{
    Generator g;
    g.BuildBox(1, 0);
    g.GroupPieces(0, 1, 0);
    EXPECT_LE(g.GetGroups().GetCount(), 2);
    EXPECT_GE(g.GetGroups().GetCount(), 1);
    ShatterMesh mesh;
    g.BuildMesh(0.04f, mesh);
    // Pieces: one record per centre, then one per group.
    EXPECT_EQ(mesh.m_pieces.GetCount(), 2 * g.GetGroups().GetCount());
    for (int32_t i = 0; i < g.GetCentres().GetCount(); ++i)
        EXPECT_EQ(mesh.m_pieces[i].m_parent, -1.0f);
    // Every open border of the six faces (6 x 80 sides, more where the
    // plane cut them) and every side along the cut gets two wall triangles
    // next to the inner shell's fans, which mirror the outer surface.
    const uint32_t walls = ShatterWallEdges(g);
    EXPECT_GT(walls, 480u);
    EXPECT_EQ(uint32_t(mesh.m_cutIndices.GetCount()), uint32_t(mesh.m_outerIndices.GetCount()) + 6 * walls);
    // The split: more vertices than the box had.
    EXPECT_GT(g.GetPositions().GetCount(), 2646);
}

TEST(VoronoiShatterTest, PlanesAfterTheMaskedOnesStillSplitButDoNotSeparate)
{
    // Planes that miss the square (it lies in front of each) up to the
    // splitting one: at index 255 its halves fall into two groups, at 256
    // they still split but share one mask.
    for (uint32_t missing : {255u, 256u})
    {
        SCOPED_TRACE(missing);
        Generator g;
        ShatterSquare(g);
        for (uint32_t i = 0; i < missing; ++i)
            g.AddPlane({0, 0, 1}, -1.0f);
        g.AddPlane({1, 0, 0}, 0.5f);
        g.CutByPlanes();
        g.GroupPieces(0, 1, 0);
        EXPECT_EQ(g.GetPolygons().GetCount(), 2);
        EXPECT_EQ(g.GetGroups().GetCount(), missing == 255u ? 2 : 1);
        EXPECT_EQ(g.GetPolygons()[0].m_mask[7] & 0x7FFFFFFFu, 0x7FFFFFFFu);
    }
}

TEST(VoronoiShatterTest, PointsGroupingWithMorePiecesThanGroupsLeavesCentresAtTheOrigin)
{
    Generator g;
    g.BuildBox(1, 0);
    g.GroupPieces(1, 5, 0);
    ASSERT_EQ(g.GetCentres().GetCount(), 5);
    std::set<uint32_t> used;
    for (const ShatterGroup& group : g.GetGroups())
        used.insert(group.m_centre);
    int zero = 0;
    for (int32_t k = 0; k < 5; ++k)
        if (!used.count(uint32_t(k)))
        {
            EXPECT_EQ(g.GetCentres()[k], Core::Vector3());
            ++zero;
        }
    EXPECT_GE(zero, 3);
}

TEST(VoronoiShatterTest, CutsAtThePlane)
{
    struct Case
    {
        const char* name;
        Core::Vector3 n;
        float d;
        int32_t polygons;
        int32_t vertices;
        bool firstInFront;
    };
    const Case cases[] = {
        // Through the middle: two halves, two new vertices.
        {"straddling", {1, 0, 0}, 0.5f, 2, 6, false},
        // Through the corners 0 and 2 exactly: no edge splits, and the
        // first vertex on the plane counts as behind.
        {"through vertices", Core::Vector3(1, -1, 0) * (1.0f / std::sqrt(2.0f)), 0.0f, 1, 4, false},
        // Missing the square, in front of it: its bit is set.
        {"missing, in front", {0, 0, 1}, -1.0f, 1, 4, true},
        {"missing, behind", {0, 0, 1}, 1.0f, 1, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Generator g;
        ShatterSquare(g);
        g.AddPlane(c.n, c.d);
        g.CutByPlanes();
        ASSERT_EQ(g.GetPolygons().GetCount(), c.polygons);
        EXPECT_EQ(g.GetPositions().GetCount(), c.vertices);
        // The polygon holding vertex 0 is the one whose bit follows its
        // first vertex's side.
        for (const ShatterPolygon& p : g.GetPolygons())
            if (g.GetPolygonVertices()[int32_t(p.m_firstVertex)] == 0)
            {
                EXPECT_EQ((p.m_mask[0] & 1u) != 0, c.firstInFront);
            }
    }
    // The straddling halves share the cut edge and lie on opposite sides.
    Generator g;
    ShatterSquare(g);
    g.AddPlane({1, 0, 0}, 0.5f);
    g.CutByPlanes();
    EXPECT_NE(g.GetPolygons()[0].m_mask[0], g.GetPolygons()[1].m_mask[0]);
    EXPECT_NEAR(g.GetPositions()[4].x, 0.5f, 1e-6f);
    EXPECT_NEAR(g.GetUvs()[4].x, 0.5f, 1e-6f);
}

TEST(VoronoiShatterTest, ShellDepthAndTheInsetCopies)
{
    Generator g;
    g.BuildBox(0, 0);
    g.GroupPieces(0, 1, 0);
    ASSERT_EQ(g.GetGroups().GetCount(), 1);
    ShatterMesh mesh;
    g.BuildMesh(0.04f, mesh);
    ASSERT_GE(mesh.m_positions.GetCount(), 4);
    // Copy 1 sits 0.99 of the way in and a hashed depth along the normal.
    const Core::Vector3 p = mesh.m_positions[0], inset = mesh.m_positions[1];
    EXPECT_EQ(mesh.m_positions[2], p);
    EXPECT_EQ(mesh.m_positions[3], inset);
    EXPECT_NEAR((p * 0.99f - inset).Length(), 0.0225542f, 1e-6f);
    EXPECT_NEAR(mesh.m_normals[0].Length(), 1.0f, 1e-5f);
    // Without cuts a closed-looking box has open face borders: walls there.
    EXPECT_EQ(mesh.m_outerIndices.GetCount(), 3 * 2 * 2400);
    EXPECT_EQ(mesh.m_pieces.GetCount(), 2);
    EXPECT_EQ(mesh.m_pieceIds[0], 1u);
}

TEST(VoronoiShatterTest, BrokenSurfacesAreReportedAndKeptSafe)
{
    TestSupport::ReportCapture reports;
    // Three triangles on the edge 0-1.
    Generator g;
    g.Clear();
    const Core::Vector3 points[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    for (const Core::Vector3& p : points)
        g.AddVertex(p, Core::Vector2());
    const uint32_t triangles[3][3] = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
    for (const auto& t : triangles)
        g.AddPolygon(t, 3);
    g.GroupPieces(0, 1, 0);
    ShatterMesh mesh;
    g.BuildMesh(0.04f, mesh);
    bool reported = false;
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.condition == "m_edges[ei].m_poly1 == 0xffffffff" && report.file == Generator::kSource &&
            report.severity == Core::Assert)
            reported = true;
    EXPECT_TRUE(reported);
    EXPECT_EQ(mesh.m_outerIndices.GetCount(), 9);

    // A half of two corners has no normal and no triangles; its vertices
    // still stand.
    Generator pair;
    pair.Clear();
    pair.AddVertex({0, 0, 0}, Core::Vector2());
    pair.AddVertex({1, 0, 0}, Core::Vector2());
    const uint32_t line[2] = {0, 1};
    pair.AddPolygon(line, 2);
    pair.GroupPieces(0, 1, 0);
    pair.BuildMesh(0.04f, mesh);
    EXPECT_EQ(mesh.m_outerIndices.GetCount(), 0);
    EXPECT_EQ(mesh.m_positions.GetCount(), 8);
    for (const Core::Vector3& n : mesh.m_normals)
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    // Nothing to draw makes no GPU objects at all.
    ShatterGpuMesh gpu;
    EXPECT_FALSE(Generator::Upload(mesh, gpu));
    EXPECT_EQ(gpu.m_outerGeometry, nullptr);
    // An empty generator groups nothing.
    Generator empty;
    empty.GroupPieces(1, 4, 0);
    EXPECT_EQ(empty.GetCentres().GetCount(), 0);
    reports.Take();
}

} // namespace
} // namespace Halvenmark::Fwd
