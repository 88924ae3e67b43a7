/*
 * Checks how GlyphContour turns FreeType outline points and tags into a polyline. Flatten() splits
 * a table of tagged points into the parallel arrays FromOutline() takes, while Quadratic() and
 * Cubic() evaluate the same curves directly for comparison. The expected counts and indices rest
 * on ten steps a curve: samples at t = 0 to 0.9, with the end supplied by the point that follows.
 */
#include "Core/Font/GlyphContour.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace Halvenmark::Core {
namespace {

// FreeType's tag values for on-curve points, conic controls and cubic controls. The value 3 is
// none of them, which the unknown-tag case relies on.
constexpr char kOn = 1;
constexpr char kConic = 0;
constexpr char kCubic = 2;

struct OutlinePoint
{
    long x;
    long y;
    char tag;
};

std::vector<Vector2> Flatten(const std::vector<OutlinePoint>& outline)
{
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    for (const OutlinePoint& p : outline)
    {
        points.push_back({p.x, p.y});
        tags.push_back(p.tag);
    }
    GlyphContour contour;
    contour.FromOutline(points.data(), tags.data(), static_cast<int32_t>(points.size()));
    return contour.GetPoints();
}

Vector2 Quadratic(Vector2 a, Vector2 b, Vector2 c, float t)
{
    const float s = 1 - t;
    return a * (s * s) + b * (2 * s * t) + c * (t * t);
}

Vector2 Cubic(Vector2 a, Vector2 b, Vector2 c, Vector2 d, float t)
{
    const float s = 1 - t;
    return a * (s * s * s) + b * (3 * s * s * t) + c * (3 * s * t * t) + d * (t * t * t);
}

// The contour and the test formulas may round differently, so points are compared within a
// tolerance.
void ExpectNear(const Vector2& actual, const Vector2& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

TEST(GlyphContourTest, FlattensOutlinesIntoPointCounts)
{
    struct CountCase
    {
        const char* name;
        std::vector<OutlinePoint> outline;
        // Sums follow outline order: 1 + 9 + 10 + 1 is the start, the rest of the first curve, the
        // second curve from its implied start, and the end.
        size_t points;
    };
    const CountCase cases[] = {
        {"straight square", {{0, 0, kOn}, {64, 0, kOn}, {64, 64, kOn}, {0, 64, kOn}}, 4},
        {"repeated point dropped", {{0, 0, kOn}, {64, 0, kOn}, {64, 0, kOn}, {0, 64, kOn}}, 3},
        // The curve's first point is its start, already there: 9 new points.
        {"one conic", {{0, 0, kOn}, {64, 128, kConic}, {128, 0, kOn}}, 1 + 9 + 1},
        {"two conics share an implied point", {{0, 0, kOn}, {0, 64, kConic}, {64, 64, kConic}, {64, 0, kOn}}, 1 + 9 + 10 + 1},
        {"conic closing the contour", {{0, 0, kOn}, {64, 0, kOn}, {32, 64, kConic}}, 2 + 9},
        {"contour starting with a conic", {{32, -64, kConic}, {64, 0, kOn}, {0, 0, kOn}}, 10 + 1 + 1},
        {"one cubic", {{0, 0, kOn}, {0, 64, kCubic}, {64, 64, kCubic}, {64, 0, kOn}}, 1 + 9 + 1},
        {"lone control point", {{5, 5, kConic}}, 1},
        {"unknown tags are skipped", {{0, 0, kOn}, {9, 9, 3}, {64, 0, kOn}}, 2},
    };
    for (const CountCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Flatten(c.outline).size(), c.points);
    }
}

TEST(GlyphContourTest, CurvePointsFollowTheirBezier)
{
    const Vector2 a(0, 0), b(64, 128), c(128, 0);
    const auto quadratic = Flatten({{0, 0, kOn}, {64, 128, kConic}, {128, 0, kOn}});
    ASSERT_EQ(quadratic.size(), 11u);
    for (int i = 0; i < 10; ++i)
        ExpectNear(quadratic[i], Quadratic(a, b, c, i / 10.0f));
    // The end is the outline's own on-curve point, not a sample at t = 1. It comes back as (128,
    // 0), so coordinates are not rescaled.
    ExpectNear(quadratic[10], c);

    const Vector2 d(64, 0);
    const auto cubic = Flatten({{0, 0, kOn}, {0, 64, kCubic}, {64, 64, kCubic}, {64, 0, kOn}});
    ASSERT_EQ(cubic.size(), 11u);
    for (int i = 0; i < 10; ++i)
        ExpectNear(cubic[i], Cubic(a, Vector2(0, 64), Vector2(64, 64), d, i / 10.0f));
}

TEST(GlyphContourTest, ConicRunsPassThroughMidpoints)
{
    const auto points = Flatten({{0, 0, kOn}, {0, 64, kConic}, {64, 64, kConic}, {64, 0, kOn}});
    ASSERT_EQ(points.size(), 21u);
    // The second curve starts at the implied on-curve point between the two
    // controls.
    ExpectNear(points[10], Vector2(32, 64));
    // The second curve starts at index 10, so index 15 is its t = 0.5: (56, 48).
    ExpectNear(points[15], Quadratic(Vector2(32, 64), Vector2(64, 64), Vector2(64, 0), 0.5f));
    ExpectNear(points[20], Vector2(64, 0));
}

TEST(GlyphContourTest, ClosingConicEndsAtTheFirstPoint)
{
    const auto points = Flatten({{0, 0, kOn}, {64, 0, kOn}, {32, 64, kConic}});
    ASSERT_EQ(points.size(), 11u);
    ExpectNear(points[1], Vector2(64, 0));
    // The closing curve starts at index 1, so index 6 is its middle, (32, 32). Its end is
    // points[0] and is not stored again.
    ExpectNear(points[6], Quadratic(Vector2(64, 0), Vector2(32, 64), Vector2(0, 0), 0.5f));
}

} // namespace
} // namespace Halvenmark::Core
