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
#include <iterator>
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
    size_t red = 0;
    for (uint32_t y = 0; y < kMeshingHeight; ++y)
        for (uint32_t x = 0; x < kMeshingWidth; ++x)
            red += Expect(x, y) == kMeshingRed ? 1 : 0;
    // Both shapes hold pixels that must be red.
    EXPECT_GT(red, 2000u);
    EXPECT_EQ(Testing::ExpectPixels(frame, kMeshingWidth, kMeshingHeight, 3, Expect, HM_MESHING_FAILURES, "frame-25"),
              0u);
}

// The distance kinds played (tests/fixtures/meshing/kinds.script): an
// orthographic camera with "Zoom" 0.25 sees 8 units over the 360 rows, 45
// pixels a unit, over a black background. Four "Marching Cubes Meshing"
// nodes in a row, each a 64-cell grid over its own cube -1..1 and an unlit
// material, mesh a sphere of radius 0.6 through one more kind:
// - at x -4.2 an fbm displacement of amplitude 0.2 adding outwards;
// - at x -1.4 onion shells 1/3 apart on both sides of the surface, which
//   fill the grid out to its sides;
// - at x 1.4 a pyroclastic displacement of amplitude 20 at noise scale 0.5
//   (still blobs: "Animation Rate" 0), which eats into the sphere;
// - at x 4.2 a texture map laying the four-quarter picture, which shapes
//   nothing (white material).
struct KindSlot
{
    const char* kind;
    double x;
};
constexpr KindSlot kKindSlots[] = {{"fbm", -4.2}, {"onion", -1.4}, {"pyroclastic", 1.4}, {"texture map", 4.2}};
constexpr double kKindsPixelsPerUnit = 45.0;
constexpr double kKindsSphere = 0.6 * kKindsPixelsPerUnit;
// The grid reaches a cell past its cube on each side.
constexpr double kKindsGridHalf = (1.0 + 2.0 / 64.0) * kKindsPixelsPerUnit;
constexpr double kKindsEdge = 2.0 * 2.0 * (1.0 + 2.0 / 64.0) / 64.0 * kKindsPixelsPerUnit;

struct KindCounts
{
    size_t drawn = 0;       // pixels of the slot that are not background
    size_t coreDrawn = 0;   // ... of them well inside the sphere
    size_t coreEmpty = 0;   // background pixels well inside the sphere
    size_t beyond = 0;      // drawn pixels well outside the sphere
    size_t core = 0;        // pixels well inside the sphere
};

TEST(MeshingEndToEndGLTest, EachDistanceKindMeshesItsSphereItsOwnWay)
{
    const std::vector<Testing::CapturedFrame> frames =
        Testing::CaptureAndRead(HM_MESHING_KINDS_ARCHIVE, {25}, {}, "kinds.png", kMeshingWidth, kMeshingHeight);
    ASSERT_EQ(frames.size(), 1u);
    const Testing::CapturedFrame& frame = frames[0];
    KindCounts counts[std::size(kKindSlots)];
    size_t stray = 0;
    for (uint32_t y = 0; y < kMeshingHeight; ++y)
        for (uint32_t x = 0; x < kMeshingWidth; ++x)
        {
            const double px = x + 0.5, py = y + 0.5 - kMeshingHeight * 0.5;
            const bool drawn = !Near(frame.At(x, y), kMeshingBlack, 3);
            bool inSlot = false;
            for (size_t k = 0; k < std::size(kKindSlots); ++k)
            {
                const double dx = px - (kMeshingWidth * 0.5 + kKindSlots[k].x * kKindsPixelsPerUnit);
                if (std::fabs(dx) > kKindsGridHalf + 2.0 || std::fabs(py) > kKindsGridHalf + 2.0)
                    continue;
                inSlot = true;
                KindCounts& c = counts[k];
                const double r = std::hypot(dx, py);
                c.drawn += drawn;
                if (r < kKindsSphere - kKindsEdge)
                {
                    ++c.core;
                    c.coreDrawn += drawn;
                    c.coreEmpty += !drawn;
                }
                if (r > kKindsSphere + kKindsEdge)
                    c.beyond += drawn;
            }
            stray += drawn && !inSlot;
        }
    EXPECT_EQ(stray, 0u) << "drawn pixels outside every node's grid";
    for (size_t k = 0; k < std::size(kKindSlots); ++k)
    {
        SCOPED_TRACE(kKindSlots[k].kind);
        const KindCounts& c = counts[k];
        EXPECT_GT(c.drawn, 1000u) << "the kind's mesh is drawn";
        ASSERT_GT(c.core, 1500u);
    }
    const KindCounts& fbm = counts[0];
    const KindCounts& onion = counts[1];
    const KindCounts& pyroclastic = counts[2];
    const KindCounts& texture = counts[3];
    // Noise added outwards covers the sphere and grows past it.
    EXPECT_EQ(fbm.coreEmpty, 0u);
    EXPECT_GT(fbm.beyond, 300u);
    // The outermost shell is cut by the grid's sides: the whole square shows.
    EXPECT_EQ(onion.coreEmpty, 0u);
    EXPECT_GT(onion.beyond, 4000u);
    // The blobs' distances raise the sphere's: it shrinks and frays.
    EXPECT_GT(pyroclastic.coreEmpty, 100u);
    EXPECT_LT(pyroclastic.beyond, 50u);
    // A texture map lays colour only: the sphere's outline is kept.
    EXPECT_EQ(texture.coreEmpty, 0u);
    EXPECT_EQ(texture.beyond, 0u);
    if (HasFailure())
        Testing::KeepFailurePictures(HM_MESHING_FAILURES, "kinds-25", frame.rgba, frame.rgba, kMeshingWidth,
                                     kMeshingHeight);
}

} // namespace
} // namespace Halvenmark::FXApplication::MeshingEndToEndTests
