/*
 * Tessellates hand-made contours and checks the flat triangles, the boundary edges, the normals
 * and the extruded mesh built from them. The mesh holds three copies of the n outline vertices:
 * one at z = 0, one at z = 1, and a bevel copy at z = 0 that carries a direction. Its triangles
 * come in a fixed order, bevel-copy faces first, then reversed faces at z = 1, then four wall
 * triangles for each boundary edge. The index arithmetic in the tests depends on both layouts.
 */
#include "Core/Font/Glyph.h"
#include "Core/Font/GlyphContour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Core/Font/GlyphArea.h"

namespace Halvenmark::Core {
namespace {

using TestSupport::FilledArea;

// FreeType's outline flag for even-odd filling; with flags of 0 the glyph fills by the non-zero
// rule.
constexpr int32_t kEvenOddFill = 2;

// Adds the points directly instead of going through FromOutline(), so no curve flattening adds
// vertices and the tests can predict each index.
std::unique_ptr<GlyphContour> ContourOf(const std::vector<Vector2>& points)
{
    auto contour = std::make_unique<GlyphContour>();
    for (const Vector2& p : points)
        contour->AddPoint(p);
    return contour;
}

// Lists the corners counter-clockwise with y pointing up. Swapping the second and fourth reverses
// the direction but keeps the same first corner: (0,0), (64,0), (64,64), (0,64) becomes (0,0),
// (0,64), (64,64), (64,0).
std::vector<Vector2> SquareOutline(float x0, float y0, float size, bool clockwise)
{
    std::vector<Vector2> p = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    if (clockwise)
        std::swap(p[1], p[3]);
    return p;
}

// The contours live only until this returns, while the glyph goes on to the caller, so tests can
// read only what the glyph holds itself.
std::unique_ptr<Glyph> Tessellated(const std::vector<std::vector<Vector2>>& outlines, int32_t flags = 0)
{
    std::vector<std::unique_ptr<GlyphContour>> contours;
    std::vector<const GlyphContour*> pointers;
    for (const auto& outline : outlines)
    {
        contours.push_back(ContourOf(outline));
        // The pointer stays valid as the vector grows, because growth moves the unique_ptr and not
        // the contour it owns.
        pointers.push_back(contours.back().get());
    }
    auto glyph = std::make_unique<Glyph>();
    // An ASSERT would not compile here, as it needs a function returning void; a failure is
    // recorded and the glyph is still returned.
    EXPECT_TRUE(glyph->Tessellate(1.0f, pointers.data(), static_cast<int32_t>(pointers.size()), flags));
    return glyph;
}

TEST(GlyphTest, SquareBuildsTheExtrudedMesh)
{
    // TrueType outer contours run clockwise.
    const auto glyph = Tessellated({SquareOutline(0, 0, 64, true)});
    const uint32_t n = 4;
    ASSERT_EQ(glyph->GetVertices().size(), n);
    ASSERT_EQ(glyph->GetTriangles().size(), 2u);
    ASSERT_EQ(glyph->GetBoundaryEdges().size(), 4u);
    ASSERT_EQ(glyph->GetMeshPositions().size(), 3 * n);
    ASSERT_EQ(glyph->GetMeshDirections().size(), 3 * n);
    // Two faces on each side, and four wall triangles for each of the four edges.
    ASSERT_EQ(glyph->GetMeshTriangles().size(), 2u + 2u + 16u);
    EXPECT_FLOAT_EQ(FilledArea(*glyph), 64.0f * 64.0f);

    EXPECT_EQ(glyph->GetMinX(), 0.0f);
    EXPECT_EQ(glyph->GetMinY(), 0.0f);
    EXPECT_EQ(glyph->GetMaxX(), 64.0f);
    EXPECT_EQ(glyph->GetMaxY(), 64.0f);

    // Boundary edges are (lower, other), ordered by the lower index.
    for (size_t i = 0; i < glyph->GetBoundaryEdges().size(); ++i)
    {
        const Glyph::Edge& e = glyph->GetBoundaryEdges()[i];
        EXPECT_LT(e.first, e.second);
        if (i > 0)
        {
            // Equal lower indices are allowed: in the ring 0-1-2-3 both (0, 1) and (0, 3) start at
            // vertex 0.
            EXPECT_LE(glyph->GetBoundaryEdges()[i - 1].first, e.first);
        }
    }

    // Corner normals point out of the square along its diagonals; the bevel
    // copy leans the other way.
    const float d = std::sqrt(0.5f);
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector2& p = glyph->GetVertices()[i];
        const Vector2 outward(p.x > 32 ? d : -d, p.y > 32 ? d : -d);
        EXPECT_NEAR(glyph->GetNormals()[i].x, outward.x, 1e-5f);
        EXPECT_NEAR(glyph->GetNormals()[i].y, outward.y, 1e-5f);

        EXPECT_EQ(glyph->GetMeshPositions()[i], Vector3(p.x, p.y, 0));
        EXPECT_EQ(glyph->GetMeshPositions()[n + i], Vector3(p.x, p.y, 1));
        EXPECT_EQ(glyph->GetMeshPositions()[2 * n + i], Vector3(p.x, p.y, 0));
        EXPECT_EQ(glyph->GetMeshDirections()[i], Vector3());
        EXPECT_EQ(glyph->GetMeshDirections()[n + i], Vector3());
        // The bevel direction has a full unit on each axis, unlike the unit-length normal. At
        // corner (64, 64) it is (-1, -1), which moves both adjoining sides inwards by 1.
        EXPECT_EQ(glyph->GetMeshDirections()[2 * n + i],
                  Vector3(outward.x > 0 ? -1.0f : 1.0f, outward.y > 0 ? -1.0f : 1.0f, -Glyph::kBevelDepth));
    }
}

TEST(GlyphTest, MeshFacesAndWallsFollowTheTriangles)
{
    const auto glyph = Tessellated({SquareOutline(0, 0, 64, true)});
    const auto& tris = glyph->GetTriangles();
    const auto& mesh = glyph->GetMeshTriangles();
    const uint32_t n = 4;
    const size_t t = tris.size();
    for (size_t i = 0; i < t; ++i)
    {
        // With n = 4, triangle (0, 1, 2) becomes (8, 9, 10) in the bevel copy and (6, 5, 4) at z =
        // 1. The second is reversed because that face looks the other way.
        EXPECT_EQ(mesh[i], (TriangleIndices{tris[i].a + 2 * n, tris[i].b + 2 * n, tris[i].c + 2 * n}));
        EXPECT_EQ(mesh[t + i], (TriangleIndices{tris[i].c + n, tris[i].b + n, tris[i].a + n}));
    }

    // Every directed edge a triangle runs along the outline gets a wall.
    std::set<std::pair<uint32_t, uint32_t>> runEdges;
    // An edge inside the shape is run in both directions by its two triangles, while a boundary
    // edge is run in one direction only.
    for (const TriangleIndices& tri : tris)
    {
        const uint32_t c[3] = {tri.a, tri.b, tri.c};
        for (int k = 0; k < 3; ++k)
            runEdges.insert({c[k], c[(k + 1) % 3]});
    }
    for (size_t e = 0; e < glyph->GetBoundaryEdges().size(); ++e)
    {
        // The walls start after the 2 * t face triangles, in boundary edge order.
        const TriangleIndices* wall = &mesh[2 * t + 4 * e];
        // Boundary edges are stored lower index first and so lose their direction. It is read back
        // from the wall itself and then looked up among the directed triangle edges.
        const uint32_t w = wall[0].c;
        const uint32_t d = wall[0].b;
        EXPECT_TRUE(runEdges.count({w, d})) << w << "->" << d;
        // The first two triangles join the z = 0 copy to the z = 1 copy, the last two join it to
        // the bevel copy.
        EXPECT_EQ(wall[0], (TriangleIndices{w + n, d, w}));
        EXPECT_EQ(wall[1], (TriangleIndices{d + n, d, w + n}));
        EXPECT_EQ(wall[2], (TriangleIndices{w, d, w + 2 * n}));
        EXPECT_EQ(wall[3], (TriangleIndices{w + 2 * n, d, d + 2 * n}));
    }
}

TEST(GlyphTest, WindingRuleFollowsTheOutlineFlags)
{
    // Two overlapping squares of the same direction: the non-zero rule fills
    // their union, the even-odd rule leaves the overlap empty.
    const std::vector<std::vector<Vector2>> outlines = {SquareOutline(0, 0, 64, true), SquareOutline(32, 32, 64, true)};
    // The union is 8192 - 1024 = 7168. Even-odd filling drops the overlap from both squares,
    // leaving 6144.
    const auto nonZero = Tessellated(outlines);
    const auto evenOdd = Tessellated(outlines, kEvenOddFill);
    EXPECT_FLOAT_EQ(FilledArea(*nonZero), 2 * 64.0f * 64.0f - 32.0f * 32.0f);
    EXPECT_FLOAT_EQ(FilledArea(*evenOdd), 2 * 64.0f * 64.0f - 2 * 32.0f * 32.0f);
    // The crossings come after the eight contour points.
    EXPECT_EQ(nonZero->GetVertices().size(), 10u);
}

TEST(GlyphTest, HoleLeavesInnerRingOnTheBoundary)
{
    // The inner square runs against the outer one, so the winding numbers cancel and it becomes a
    // hole.
    const auto glyph = Tessellated({SquareOutline(0, 0, 90, true), SquareOutline(30, 30, 30, false)});
    EXPECT_FLOAT_EQ(FilledArea(*glyph), 90.0f * 90.0f - 30.0f * 30.0f);
    EXPECT_EQ(glyph->GetBoundaryEdges().size(), 8u);
    EXPECT_EQ(glyph->GetMeshTriangles().size(), 2 * glyph->GetTriangles().size() + 4 * 8);
    // Inner corners' normals point into the hole, towards its centre.
    for (uint32_t i = 4; i < 8; ++i)
    {
        const Vector2& p = glyph->GetVertices()[i];
        const Vector2& normal = glyph->GetNormals()[i];
        // A negative product means the normal points at the centre (45, 45). At corner (30, 30)
        // the offset is (-15, -15), so the normal must lean towards positive x and y.
        EXPECT_LT(normal.x * (p.x - 45.0f) + normal.y * (p.y - 45.0f), 0.0f);
    }
}

TEST(GlyphTest, NoContoursGiveAnEmptyGlyph)
{
    auto glyph = std::make_unique<Glyph>();
    // A null contour array is accepted when the count is zero.
    EXPECT_TRUE(glyph->Tessellate(1.0f, nullptr, 0, 0));
    EXPECT_TRUE(glyph->GetVertices().empty());
    EXPECT_TRUE(glyph->GetTriangles().empty());
    EXPECT_TRUE(glyph->GetMeshPositions().empty());
    EXPECT_TRUE(glyph->GetMeshTriangles().empty());
    // With no points the bounds stay inverted, which sets an empty glyph apart from one of zero
    // size.
    EXPECT_GT(glyph->GetMinX(), glyph->GetMaxX());
}

TEST(GlyphTest, ShiftMovesOutlineMeshAndBounds)
{
    auto glyph = Tessellated({SquareOutline(10, 20, 64, true)});
    glyph->Shift(-10.0f, -20.0f);
    EXPECT_EQ(glyph->GetMinX(), 0.0f);
    EXPECT_EQ(glyph->GetMinY(), 0.0f);
    EXPECT_EQ(glyph->GetMaxX(), 64.0f);
    EXPECT_EQ(glyph->GetMaxY(), 64.0f);
    const uint32_t n = 4;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector2& p = glyph->GetVertices()[i];
        EXPECT_TRUE(p.x == 0.0f || p.x == 64.0f);
        // Comparing with the shifted outline shows that the mesh copy moved by the same offset and
        // kept its depth.
        EXPECT_EQ(glyph->GetMeshPositions()[n + i], Vector3(p.x, p.y, 1.0f));
    }
}

} // namespace
} // namespace Halvenmark::Core
