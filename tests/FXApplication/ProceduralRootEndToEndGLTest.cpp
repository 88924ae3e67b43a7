// A procedural root's graph meshed by the roots below it: the built player
// plays the procedural-root project (tests/fixtures/procedural-root, packed
// at build time) and the capture is compared with what the project's
// numbers say it must show. An orthographic camera at z -10 with "Zoom" 0.5
// sees 4 units over the 360 rows: 90 pixels a unit, the origin at pixel
// (320, 180), y upwards. Over a black background a "Procedural Root" holds
// - a sphere of radius 0.35 at x -0.5 and a box of half size 0.25 at x 0.5;
// - a red unlit "Marching Cubes Meshing" node without children of its own,
//   which meshes the root's sphere and box;
// - a green unlit "Marching Cubes Meshing" node holding its own sphere of
//   radius 0.25 at y 0.7, which meshes only that sphere.
// Both meshing nodes use a 64-cell grid over their cube -1..1. Were the
// green node to mesh the root's graph, its sphere would be missing; were
// the root's graph to take the green node's sphere, that would show red.
// Pixels within two grid cells of a shape's outline may take either colour.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "TestPaths.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FXApplication::ProceduralRootEndToEndTests {
namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t kRootWidth = 640;
constexpr uint32_t kRootHeight = 360;
constexpr double kRootPixelsPerUnit = 90.0;
// Two cells of the 64-cell grid, which spans 2 + 4 / 64 units.
constexpr double kRootEdge = 2.0 * (2.0 + 4.0 / 64.0) / 64.0 * kRootPixelsPerUnit;
constexpr Rgb kRootRed = {255, 0, 0};
constexpr Rgb kRootGreen = {0, 255, 0};
constexpr Rgb kRootBlack = {0, 0, 0};

// Pixel coordinates of a point of the view plane.
double ColumnOf(double x)
{
    return kRootWidth * 0.5 + x * kRootPixelsPerUnit;
}

double RowOf(double y)
{
    return kRootHeight * 0.5 - y * kRootPixelsPerUnit;
}

// Signed pixel distances to the outlines, negative inside.
double CircleDistance(double px, double py, double x, double y, double radius)
{
    return std::hypot(px - ColumnOf(x), py - RowOf(y)) - radius * kRootPixelsPerUnit;
}

double SquareDistance(double px, double py, double x, double y, double half)
{
    const double ox = std::fabs(px - ColumnOf(x)) - half * kRootPixelsPerUnit;
    const double oy = std::fabs(py - RowOf(y)) - half * kRootPixelsPerUnit;
    const double outside = std::hypot(std::max(ox, 0.0), std::max(oy, 0.0));
    return outside > 0.0 ? outside : std::max(ox, oy);
}

// The colour a pixel must have, or none for one near an outline.
std::optional<Rgb> Expect(uint32_t x, uint32_t y)
{
    const double px = x + 0.5, py = y + 0.5;
    const double shared = std::min(CircleDistance(px, py, -0.5, 0.0, 0.35), SquareDistance(px, py, 0.5, 0.0, 0.25));
    const double own = CircleDistance(px, py, 0.0, 0.7, 0.25);
    if (std::fabs(shared) <= kRootEdge || std::fabs(own) <= kRootEdge)
        return std::nullopt;
    if (shared < 0.0)
        return kRootRed;
    return own < 0.0 ? kRootGreen : kRootBlack;
}

TEST(ProceduralRootEndToEndGLTest, RootsBelowAProceduralRootMeshItsGraphOrTheirOwn)
{
    const std::vector<Testing::CapturedFrame> frames = Testing::CaptureAndRead(
        HM_PROCEDURAL_ROOT_ARCHIVE, {25}, {}, "procedural-root.png", kRootWidth, kRootHeight);
    ASSERT_EQ(frames.size(), 1u);
    const Testing::CapturedFrame& frame = frames[0];
    size_t red = 0, green = 0;
    for (uint32_t y = 0; y < kRootHeight; ++y)
        for (uint32_t x = 0; x < kRootWidth; ++x)
        {
            const std::optional<Rgb> want = Expect(x, y);
            red += want == kRootRed ? 1 : 0;
            green += want == kRootGreen ? 1 : 0;
        }
    // Every shape holds pixels that must show its colour.
    EXPECT_GT(red, 2000u);
    EXPECT_GT(green, 800u);
    EXPECT_EQ(Testing::ExpectPixels(frame, kRootWidth, kRootHeight, 3, Expect, HM_PROCEDURAL_ROOT_FAILURES,
                                    "frame-25"),
              0u);
}

} // namespace
} // namespace Halvenmark::FXApplication::ProceduralRootEndToEndTests
