// A meshed distance graph seen from outside: the built player plays the
// meshing project (tests/fixtures/meshing, packed at build time) and the
// capture is compared with what the project's numbers say it must show. An
// orthographic camera at z -10 with "Zoom" 0.5 sees 4 units over the 360
// rows: 90 pixels a unit, the origin at pixel (320, 180). Over a black
// background a "Marching Cubes Meshing" node at the origin, a 64-cell grid
// over its cube -1..1 and an unlit red material, meshes its two children:
// - a sphere of radius 0.35 at x -0.5;
// - a box of half size 0.25 at x 0.5.
// Pixels within two grid cells of a shape's outline may take either colour:
// the mesh follows the surface to within a cell and cuts the box's corners.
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
namespace Halvenmark::FXApplication::MeshingEndToEndTests {
namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t kMeshingWidth = 640;
constexpr uint32_t kMeshingHeight = 360;
constexpr double kMeshingPixelsPerUnit = 90.0;
// Two cells of the 64-cell grid, which spans 2 + 4 / 64 units.
constexpr double kMeshingEdge = 2.0 * (2.0 + 4.0 / 64.0) / 64.0 * kMeshingPixelsPerUnit;
constexpr double kSphereX = -0.5, kSphereRadius = 0.35;
constexpr double kBoxX = 0.5, kBoxHalf = 0.25;
constexpr Rgb kMeshingRed = {255, 0, 0};
constexpr Rgb kMeshingBlack = {0, 0, 0};

double ColumnOf(double x)
{
    return kMeshingWidth * 0.5 + x * kMeshingPixelsPerUnit;
}

// Signed pixel distances to the outlines, negative inside.
double SphereDistance(double px, double py)
{
    return std::hypot(px - ColumnOf(kSphereX), py - kMeshingHeight * 0.5) - kSphereRadius * kMeshingPixelsPerUnit;
}

double BoxDistance(double px, double py)
{
    const double dx = std::fabs(px - ColumnOf(kBoxX)), dy = std::fabs(py - kMeshingHeight * 0.5);
    const double half = kBoxHalf * kMeshingPixelsPerUnit;
    const double ox = dx - half, oy = dy - half;
    const double outside = std::hypot(std::max(ox, 0.0), std::max(oy, 0.0));
    return outside > 0.0 ? outside : std::max(ox, oy);
}

// The colour a pixel must have, or none for one near an outline.
std::optional<Rgb> Expect(uint32_t x, uint32_t y)
{
    const double px = x + 0.5, py = y + 0.5;
    const double d = std::min(SphereDistance(px, py), BoxDistance(px, py));
    if (std::fabs(d) <= kMeshingEdge)
        return std::nullopt;
    return d < 0.0 ? kMeshingRed : kMeshingBlack;
}

bool Near(const uint8_t* p, const Rgb& want, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(want[c])) > tolerance)
            return false;
    return true;
}

TEST(MeshingEndToEndGLTest, TheMeshOfASphereAndABoxShowsWhereTheyProject)
{
    const std::vector<Testing::CapturedFrame> frames =
        Testing::CaptureAndRead(HM_MESHING_ARCHIVE, {25}, {}, "meshing.png", kMeshingWidth, kMeshingHeight);
    ASSERT_EQ(frames.size(), 1u);
    const Testing::CapturedFrame& frame = frames[0];
    size_t wrong = 0, red = 0;
    for (uint32_t y = 0; y < kMeshingHeight; ++y)
        for (uint32_t x = 0; x < kMeshingWidth; ++x)
        {
            const std::optional<Rgb> want = Expect(x, y);
            if (!want)
                continue;
            red += *want == kMeshingRed ? 1 : 0;
            if (Near(frame.At(x, y), *want, 3))
                continue;
            if (++wrong <= 5)
            {
                const uint8_t* p = frame.At(x, y);
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1]) << ", "
                              << int(p[2]) << "), want (" << int((*want)[0]) << ", " << int((*want)[1]) << ", "
                              << int((*want)[2]) << ")";
            }
        }
    // Both shapes hold pixels that must be red.
    EXPECT_GT(red, 2000u);
    EXPECT_EQ(wrong, 0u);
    if (wrong != 0)
    {
        const std::vector<uint8_t> expected =
            Testing::ExpectedPicture(kMeshingWidth, kMeshingHeight, [](uint32_t x, uint32_t y, uint8_t* rgb) {
                const Rgb want = Expect(x, y).value_or(Rgb{128, 128, 128});
                std::copy(want.begin(), want.end(), rgb);
            });
        Testing::KeepFailurePictures(HM_MESHING_FAILURES, "frame-25", expected, frame.rgba, kMeshingWidth,
                                     kMeshingHeight);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication::MeshingEndToEndTests
