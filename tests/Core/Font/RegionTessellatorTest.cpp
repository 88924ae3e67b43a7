/*
 * Runs outlines through RegionTessellator and judges the result by area, direction and vertex
 * order rather than by one exact triangulation. Input points keep their places at the front of the
 * vertex list and crossings follow them, so tests can refer to vertices by number. The last two
 * tests drive AddTriangle() and the BeginPrimitive(), AddIndex(), EndPrimitive() sequence by hand.
 * Those indices refer to the vertices of the latest Tessellate() call, which therefore has to come
 * first.
 */
#include "Core/Font/RegionTessellator.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Halvenmark::Core {
namespace {

using Points = std::vector<Vector2>;

// Primitive types the tessellator reports (OpenGL's values).
constexpr uint32_t kTriangles = 4;
constexpr uint32_t kStrip = 5;
constexpr uint32_t kFan = 6;
// Encloses no area, so the tests use it as a primitive type that must be refused.
constexpr uint32_t kLines = 1;

// Twice the signed area of the triangle, positive when it runs counter-clockwise with y pointing
// up: (0,0), (1,0), (0,1) gives 1. Points in one line give zero.
float Orientation(const Array<Vector2>& v, const TriangleIndices& t)
{
    const Vector2& a = v[static_cast<int32_t>(t.a)];
    const Vector2& b = v[static_cast<int32_t>(t.b)];
    const Vector2& c = v[static_cast<int32_t>(t.c)];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Sums signed areas, so a clockwise triangle lowers the total instead of being hidden by an
// absolute value.
float TotalArea(const RegionTessellator& tess)
{
    float area = 0.0f;
    for (const TriangleIndices& t : tess.GetTriangles())
        area += 0.5f * Orientation(tess.GetVertices(), t);
    return area;
}

// The contours only point into the outlines. The outlines must stay alive and unchanged until
// Tessellate() has run, which is why callers keep them in named variables.
std::vector<RegionTessellator::Contour> ContoursOf(const std::vector<Points>& outlines)
{
    std::vector<RegionTessellator::Contour> contours;
    for (const Points& p : outlines)
        contours.push_back({p.data(), static_cast<int32_t>(p.size())});
    return contours;
}

// Reversing the list also changes which corner comes first: (x0, y0) moves from index 0 to index
// 3. Tests that compare vertices with input points must use this order.
Points Square(float x0, float y0, float size, bool counterClockwise)
{
    Points p = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    if (!counterClockwise)
        std::reverse(p.begin(), p.end());
    return p;
}

// A five-pointed star drawn as one self-crossing line (a pentagram).
Points Pentagram(float radius)
{
    Points p;
    for (int i = 0; i < 5; ++i)
    {
        // Each step turns by 144 degrees, two fifths of a circle, so the line skips a corner every
        // time and crosses itself five times.
        const double angle = M_PI / 2 + i * 4 * M_PI / 5;
        p.push_back({static_cast<float>(radius * std::cos(angle)), static_cast<float>(radius * std::sin(angle))});
    }
    return p;
}

// Area of a pentagram of circumradius r filled under the non-zero rule: the
// five points and the inner pentagon.
double FilledPentagramArea(double r)
{
    // For r = 10 the inner radius is about 3.82 and the area about 112.26. The area is that of ten
    // triangles around the centre, each with sides r and innerRadius and an angle of 36 degrees
    // between them.
    const double innerRadius = r * std::cos(2 * M_PI / 5) / std::cos(M_PI / 5);
    // A star polygon of ten vertices alternating between the two radii.
    return 5.0 * r * innerRadius * std::sin(M_PI / 5);
}

struct RegionCase
{
    const char* name;
    std::vector<Points> outlines;
    int32_t vertices;  // input points plus crossings
    // The difference from vertices is the number of crossings: 10 - 5 = 5 for the star, 10 - 8 = 2
    // for the overlapping squares.
    int32_t inputPoints;
    // Area under the non-zero rule, whichever way the outlines run.
    float area;
};

TEST(RegionTessellatorTest, FillsRegionsWithCounterClockwiseTriangles)
{
    const Points lShape = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
    const float starArea = static_cast<float>(FilledPentagramArea(10.0));
    // The hole takes 4 from 16 because its square runs the other way. With both squares in one
    // direction the inner winding number is 2, still non-zero, so all 16 are filled, yet the inner
    // corners remain in the vertex list. The overlapping squares cover 4 + 4 - 1 = 7.
    const RegionCase cases[] = {
        {"square given counter-clockwise", {Square(0, 0, 2, true)}, 4, 4, 4.0f},
        {"square given clockwise", {Square(0, 0, 2, false)}, 4, 4, 4.0f},
        {"L shape", {lShape}, 6, 6, 5.0f},
        {"L shape given clockwise", {Points(lShape.rbegin(), lShape.rend())}, 6, 6, 5.0f},
        {"square with a hole", {Square(0, 0, 4, true), Square(1, 1, 2, false)}, 8, 8, 12.0f},
        {"nested squares of one direction fill as one", {Square(0, 0, 4, true), Square(1, 1, 2, true)}, 8, 8, 16.0f},
        {"self-intersecting star", {Pentagram(10.0f)}, 10, 5, starArea},
        {"overlapping squares make one region", {Square(0, 0, 2, true), Square(1, 1, 2, true)}, 10, 8, 7.0f},
    };
    for (const RegionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RegionTessellator tess;
        const auto contours = ContoursOf(c.outlines);
        tess.Tessellate(contours.data(), static_cast<int32_t>(contours.size()));

        // Stops the test on a wrong count, since the loop below indexes the vertices without
        // further checks.
        ASSERT_EQ(tess.GetVertices().GetCount(), c.vertices);
        // Input points come first, in input order.
        int32_t at = 0;
        for (const Points& outline : c.outlines)
            for (const Vector2& p : outline)
                EXPECT_EQ(tess.GetVertices()[at++], p);
        // Confirms that the table's own inputPoints matches the outlines it lists.
        EXPECT_EQ(at, c.inputPoints);

        ASSERT_GT(tess.GetTriangles().GetCount(), 0);
        // The tessellator may also deliver slivers of no area along straight
        // runs through a crossing; none may run clockwise.
        for (const TriangleIndices& t : tess.GetTriangles())
        {
            EXPECT_GE(Orientation(tess.GetVertices(), t), 0.0f);
            EXPECT_LT(t.a, static_cast<uint32_t>(c.vertices));
            EXPECT_LT(t.b, static_cast<uint32_t>(c.vertices));
            EXPECT_LT(t.c, static_cast<uint32_t>(c.vertices));
        }
        // The tolerance grows with the area, as float error does: 0.0016 for an area of 16.
        EXPECT_NEAR(TotalArea(tess), c.area, c.area * 1e-4f);
    }
}

TEST(RegionTessellatorTest, SquareGivesTwoTriangles)
{
    RegionTessellator tess;
    // Given clockwise, so the triangles cannot simply repeat the input direction.
    const Points square = Square(0, 0, 1, false);
    const RegionTessellator::Contour contour{square.data(), 4};
    tess.Tessellate(&contour, 1);
    EXPECT_EQ(tess.GetTriangles().GetCount(), 2);
}

TEST(RegionTessellatorTest, CrossingsLieOnBothOutlines)
{
    RegionTessellator tess;
    const auto outlines = std::vector<Points>{Square(0, 0, 2, true), Square(1, 1, 2, true)};
    const auto contours = ContoursOf(outlines);
    tess.Tessellate(contours.data(), 2);
    ASSERT_EQ(tess.GetVertices().GetCount(), 10);
    // The eight input points take indices 0 to 7. The order of the two crossings is not part of
    // the contract, so they are sorted before comparison.
    std::vector<std::pair<float, float>> crossings = {{tess.GetVertices()[8].x, tess.GetVertices()[8].y},
                                                      {tess.GetVertices()[9].x, tess.GetVertices()[9].y}};
    std::sort(crossings.begin(), crossings.end());
    // The first square's top side, y = 2, meets the second's left side, x = 1. The other crossing
    // is the first's right side with the second's bottom side.
    EXPECT_EQ(crossings[0], std::make_pair(1.0f, 2.0f));
    EXPECT_EQ(crossings[1], std::make_pair(2.0f, 1.0f));
}

TEST(RegionTessellatorTest, CallReplacesPreviousResult)
{
    RegionTessellator tess;
    const auto first = std::vector<Points>{Square(0, 0, 4, true), Square(1, 1, 2, false)};
    const auto firstContours = ContoursOf(first);
    tess.Tessellate(firstContours.data(), 2);
    ASSERT_EQ(tess.GetVertices().GetCount(), 8);

    // Fewer points than in the first call, so vertices or triangles left over from it would show
    // in the counts.
    const Points square = Square(5, 5, 1, true);
    const RegionTessellator::Contour contour{square.data(), 4};
    tess.Tessellate(&contour, 1);
    EXPECT_EQ(tess.GetVertices().GetCount(), 4);
    EXPECT_EQ(tess.GetTriangles().GetCount(), 2);
    EXPECT_NEAR(TotalArea(tess), 1.0f, 1e-6f);

    // No contours is a valid call that empties the result.
    tess.Tessellate(nullptr, 0);
    EXPECT_EQ(tess.GetVertices().GetCount(), 0);
    EXPECT_EQ(tess.GetTriangles().GetCount(), 0);
}

TEST(RegionTessellatorTest, PointsOffTheMapKeepTheirPlaceButNotTheOutline)
{
    RegionTessellator tess;
    Points square = Square(0, 0, 1, true);
    // The bad point goes in at index 2, between the second and third corners.
    square.insert(square.begin() + 2, Vector2(NAN, 0.0f));
    const RegionTessellator::Contour contour{square.data(), 5};
    tess.Tessellate(&contour, 1);
    // The bad point keeps its slot, so the corners after it remain at 3 and 4 and indices still
    // match the caller's array. The outline itself skips it and gives a square's two triangles.
    EXPECT_EQ(tess.GetVertices().GetCount(), 5);
    EXPECT_EQ(tess.GetTriangles().GetCount(), 2);
    for (const TriangleIndices& t : tess.GetTriangles())
        EXPECT_TRUE(t.a != 2 && t.b != 2 && t.c != 2);
}

TEST(RegionTessellatorTest, AddTriangleTurnsCounterClockwiseAndDropsRepeats)
{
    RegionTessellator tess;
    // A unit square with an extra point halfway along its bottom edge.
    const Points square = {{0, 0}, {0.5f, 0}, {1, 0}, {1, 1}, {0, 1}};
    const RegionTessellator::Contour contour{square.data(), 5};
    tess.Tessellate(&contour, 1);
    // Hand-added triangles are appended to those Tessellate() made, so the checks count from here.
    const int32_t before = tess.GetTriangles().GetCount();

    struct AddCase
    {
        TriangleIndices given;
        TriangleIndices stored;
    };
    // The stored corner order matters as well as the direction. (0,0), (1,1), (1,0) has
    // orientation -1 and is turned, while the three points on the bottom edge give 0 and are left
    // alone.
    const AddCase cases[] = {
        {{0, 3, 2}, {2, 3, 0}},  // clockwise: first and last corners swap
        {{0, 2, 3}, {0, 2, 3}},  // already counter-clockwise
        {{2, 1, 0}, {2, 1, 0}},  // no area: kept as given
    };
    for (const AddCase& c : cases)
        tess.AddTriangle(c.given.a, c.given.b, c.given.c);
    ASSERT_EQ(tess.GetTriangles().GetCount(), before + 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(tess.GetTriangles()[before + i], cases[i].stored);

    // A triangle that names one vertex twice is dropped, unlike the flat one above, which has
    // three different vertices.
    tess.AddTriangle(1, 1, 2);
    tess.AddTriangle(3, 0, 3);
    tess.AddTriangle(0, 2, 0);
    EXPECT_EQ(tess.GetTriangles().GetCount(), before + 3);
}

TEST(RegionTessellatorTest, PrimitivesBecomeTrianglesAndBadOnesAreReported)
{
    RegionTessellator tess;
    // Six points on a convex arc so that every triple has a clear orientation.
    Points hexagon;
    for (int i = 0; i < 6; ++i)
        hexagon.push_back({static_cast<float>(std::cos(i * M_PI / 3)), static_cast<float>(std::sin(i * M_PI / 3))});
    const RegionTessellator::Contour contour{hexagon.data(), 6};

    struct PrimitiveCase
    {
        const char* name;
        uint32_t type;
        std::vector<uint32_t> indices;
        int32_t triangles;
        const char* condition;  // report expected, or null
    };
    // A strip or fan of k indices gives k - 2 triangles: 3 from five, 4 from six, none from two.
    // Plain triangles take indices in threes, so four make one triangle and the leftover is
    // reported.
    const PrimitiveCase cases[] = {
        {"triangles", kTriangles, {0, 1, 2, 3, 4, 5}, 2, nullptr},
        {"triangles with a stray index", kTriangles, {0, 1, 2, 3}, 1, "(caller->m_tessellatedIndices.size() % 3) == 0"},
        {"strip", kStrip, {0, 1, 2, 3, 4}, 3, nullptr},
        {"fan", kFan, {0, 1, 2, 3, 4, 5}, 4, nullptr},
        {"fan too short", kFan, {0, 1}, 0, nullptr},
        {"lines", kLines, {0, 1, 2}, 0, "0"},
    };
    for (const PrimitiveCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts each case from a fresh result and supplies the six vertices the indices refer to.
        tess.Tessellate(&contour, 1);
        const int32_t before = tess.GetTriangles().GetCount();
        TestSupport::ReportCapture capture;
        tess.BeginPrimitive(c.type);
        for (uint32_t index : c.indices)
            tess.AddIndex(index);
        tess.EndPrimitive();
        EXPECT_EQ(tess.GetTriangles().GetCount() - before, c.triangles);
        // Strict, because no three corners of the hexagon lie in a line. It holds for strips and
        // fans too, whatever corner order they deliver.
        for (int32_t i = before; i < tess.GetTriangles().GetCount(); ++i)
            EXPECT_GT(Orientation(tess.GetVertices(), tess.GetTriangles()[i]), 0.0f);
        const auto reports = capture.Take();
        if (c.condition)
        {
            ASSERT_EQ(reports.size(), 1u);
            // The condition is the text of the failed assertion in the tessellator, so renaming a
            // variable there means changing this table.
            EXPECT_EQ(reports[0].condition, c.condition);
            EXPECT_EQ(reports[0].severity, Assert);
        }
        else
        {
            EXPECT_TRUE(reports.empty());
        }
        // The indices of a primitive do not carry over to the next.
        tess.BeginPrimitive(kTriangles);
        // An empty primitive must add nothing. Had the six indices of the first case been kept,
        // two more triangles would appear here.
        tess.EndPrimitive();
        EXPECT_EQ(tess.GetTriangles().GetCount() - before, c.triangles);
    }
}

} // namespace
} // namespace Halvenmark::Core
