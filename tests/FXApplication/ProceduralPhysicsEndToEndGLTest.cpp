// Procedural shading beside a falling rigid body: the built player plays the
// procedural-physics project (tests/fixtures/procedural-physics, packed at
// build time) at frames 6 and 90 and the captures are compared with what
// the project's numbers say they must show. An orthographic camera at
// z -10 with "Zoom" 0.5 sees 4 units over the 360 rows: 90 pixels a unit,
// the origin at pixel (320, 180), y upwards, over black.
// - Left: a 3 x 3 plane centred on (-1.5, 0) whose unlit material writes
//   the negated distance of a procedural root's graph as its colour: a
//   sphere of radius 0.8 with a box of half size 0.3 subtracted, both at
//   (-1.5, 0, 0). It is lit exactly inside the sphere and outside the box,
//   brighter the deeper in, brightest (0.25) at 0.55 from the centre on the
//   axes, and does not change over time.
// - Right: a rigid-body root with its floor at -1.5 holds a dynamic sphere
//   body of radius 0.25 starting at (1.5, 1, 0), and the body a white unlit
//   cube scaled to half size 0.24. The solver steps at 240 Hz and the
//   player 1/30 s a frame from frame 0, so frame 6 has run 56 sub-steps;
//   the transform drawn is one sub-step old, so the body has fallen
//   9.8 K (K + 1) / (2 x 240^2) with K = 55 (0.2620), K 54 to 56 bounding
//   it. By frame 90 it rests on the floor, its centre at -1.25.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "TestPaths.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FXApplication::ProceduralPhysicsEndToEndTests {
namespace {

constexpr uint32_t kPhysicsWidth = 640;
constexpr uint32_t kPhysicsHeight = 360;
constexpr double kPhysicsPixelsPerUnit = 90.0;
constexpr double kPhysicsPixel = 1.0 / kPhysicsPixelsPerUnit;

// The shaded plane and its graph.
constexpr double kPlaneCentreX = -1.5;
constexpr double kPlaneHalf = 1.5;
constexpr double kSphereRadius = 0.8;
constexpr double kBoxHalf = 0.3;

// The falling body.
constexpr double kBodyX = 1.5;
constexpr double kBodyStartY = 1.0;
constexpr double kCubeHalf = 0.24;
constexpr double kRestingY = -1.25;

// The distance fallen after K sub-steps of 1/240 s under gravity 9.8.
double Fallen(double k)
{
    return 9.8 * k * (k + 1.0) / (2.0 * 240.0 * 240.0);
}

// The view-plane point at a pixel's centre.
double WorldX(uint32_t x)
{
    return (double(x) + 0.5 - kPhysicsWidth * 0.5) * kPhysicsPixel;
}

double WorldY(uint32_t y)
{
    return (kPhysicsHeight * 0.5 - (double(y) + 0.5)) * kPhysicsPixel;
}

// How deep a point of the z = 0 plane lies inside the graph: positive
// inside the sphere and outside the box, the negated distance of the
// subtraction.
double Depth(double x, double y)
{
    const double dx = x - kPlaneCentreX, dy = y;
    const double sphere = std::hypot(dx, dy) - kSphereRadius;
    const double ox = std::fabs(dx) - kBoxHalf, oy = std::fabs(dy) - kBoxHalf;
    const double box = ox > 0.0 || oy > 0.0 ? std::hypot(std::max(ox, 0.0), std::max(oy, 0.0)) : std::max(ox, oy);
    return -std::max(sphere, -box);
}

bool OnPlane(double x, double y)
{
    return std::fabs(x - kPlaneCentreX) < kPlaneHalf - kPhysicsPixel && std::fabs(y) < kPlaneHalf - kPhysicsPixel;
}

int Brightness(const uint8_t* p)
{
    return std::max({int(p[0]), int(p[1]), int(p[2])});
}

bool IsWhite(const uint8_t* p)
{
    return p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
}

// Checks the shaded plane of one frame: lit exactly where the graph is
// (one pixel's tolerance at its outlines), black elsewhere, brightness
// ordered as the depth beside the box's faces, brightest at the depth of
// 0.25.
void ExpectShadedPlane(const Testing::CapturedFrame& frame)
{
    SCOPED_TRACE("frame " + std::to_string(frame.frame));
    size_t wrong = 0, lit = 0;
    double brightestDepth = 0.0;
    int brightest = 0;
    // Per depth band of 0.02, the dimmest and brightest pixel seen.
    constexpr int kBands = 13;
    std::array<int, kBands> dimmest, brightestInBand;
    dimmest.fill(256);
    brightestInBand.fill(-1);
    for (uint32_t y = 0; y < kPhysicsHeight; ++y)
        for (uint32_t x = 0; x < kPhysicsWidth / 2; ++x)
        {
            const double wx = WorldX(x), wy = WorldY(y);
            if (!OnPlane(wx, wy))
                continue;
            const double depth = Depth(wx, wy);
            const int value = Brightness(frame.At(x, y));
            const bool inside = depth > kPhysicsPixel, outside = depth < -kPhysicsPixel;
            // Two levels: what a black background may be off by.
            if ((inside && value <= 2) || (outside && value > 2))
            {
                if (++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") at depth " << depth << " has brightness "
                                  << value;
                continue;
            }
            if (!inside)
                continue;
            ++lit;
            if (value > brightest)
                brightest = value, brightestDepth = depth;
            // The order is checked where the box's nearest feature is a
            // face, not a corner.
            if (std::fabs(wx - kPlaneCentreX) > kBoxHalf && std::fabs(wy) > kBoxHalf)
                continue;
            const int band = std::min(int(depth / 0.02), kBands - 1);
            dimmest[band] = std::min(dimmest[band], value);
            brightestInBand[band] = std::max(brightestInBand[band], value);
        }
    EXPECT_EQ(wrong, 0u);
    // The ring between box and sphere covers about 1.65 square units.
    EXPECT_GT(lit, 10000u);
    EXPECT_NEAR(brightestDepth, 0.25, 2.0 * kPhysicsPixel);
    // Deeper bands are brighter: a band's dimmest pixel is no darker than
    // the brightest of the band two below it.
    for (int band = 2; band < kBands; ++band)
    {
        if (dimmest[band] > 255 || brightestInBand[band - 2] < 0)
            continue;
        EXPECT_GE(dimmest[band], brightestInBand[band - 2]) << "depth band " << band;
    }
}

// The white square of the right half: its pixel bounds, or none.
struct WhiteSquare
{
    uint32_t left = kPhysicsWidth, right = 0, top = kPhysicsHeight, bottom = 0;
    size_t count = 0;

    double CentreX() const { return ((left + right + 1) * 0.5 - kPhysicsWidth * 0.5) * kPhysicsPixel; }
    double CentreY() const { return (kPhysicsHeight * 0.5 - (top + bottom + 1) * 0.5) * kPhysicsPixel; }
};

WhiteSquare FindWhite(const Testing::CapturedFrame& frame)
{
    WhiteSquare square;
    for (uint32_t y = 0; y < kPhysicsHeight; ++y)
        for (uint32_t x = kPhysicsWidth / 2; x < kPhysicsWidth; ++x)
            if (IsWhite(frame.At(x, y)))
            {
                square.left = std::min(square.left, x);
                square.right = std::max(square.right, x);
                square.top = std::min(square.top, y);
                square.bottom = std::max(square.bottom, y);
                ++square.count;
            }
    return square;
}

// Every pixel of the right half inside the cube's square (shrunk by a
// pixel) is white and none outside it (grown by a pixel) is.
void ExpectCubeAt(const Testing::CapturedFrame& frame, double cx, double cy)
{
    SCOPED_TRACE("frame " + std::to_string(frame.frame));
    size_t wrong = 0;
    for (uint32_t y = 0; y < kPhysicsHeight; ++y)
        for (uint32_t x = kPhysicsWidth / 2; x < kPhysicsWidth; ++x)
        {
            const double off = std::max(std::fabs(WorldX(x) - cx), std::fabs(WorldY(y) - cy));
            const bool white = IsWhite(frame.At(x, y));
            const bool misplaced =
                (off < kCubeHalf - kPhysicsPixel && !white) || (off > kCubeHalf + kPhysicsPixel && white);
            if (misplaced && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << (white ? "" : "not ") << "white, " << off
                              << " from the cube's centre";
        }
    EXPECT_EQ(wrong, 0u);
}

TEST(ProceduralPhysicsEndToEndGLTest, ProceduralShadingStaysAndTheBodyFallsOntoItsFloor)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::vector<Testing::CapturedRun> runs =
        Testing::CaptureFramesWithOptions(HM_PROCEDURAL_PHYSICS_ARCHIVE, {6, 90}, folder.Path(), false,
                                          {"+nosetup", "1"});
    std::vector<Testing::CapturedFrame> frames;
    for (const Testing::CapturedRun& run : runs)
    {
        ASSERT_EQ(run.exitCode, 0) << "frame " << run.frame;
        frames.push_back({run.frame,
                          Testing::ReadRgbaCapture(run.folder + "/procedural-physics.png", kPhysicsWidth, kPhysicsHeight),
                          kPhysicsWidth});
        ASSERT_FALSE(frames.back().rgba.empty()) << "frame " << run.frame;
    }
    ASSERT_EQ(frames.size(), 2u);

    // The left half: the shading, the same in both frames.
    for (const Testing::CapturedFrame& frame : frames)
        ExpectShadedPlane(frame);
    size_t changed = 0;
    for (uint32_t y = 0; y < kPhysicsHeight; ++y)
        for (uint32_t x = 0; x < kPhysicsWidth / 2; ++x)
            for (int c = 0; c < 3; ++c)
                changed += std::abs(int(frames[0].At(x, y)[c]) - int(frames[1].At(x, y)[c])) > 1 ? 1 : 0;
    EXPECT_EQ(changed, 0u) << "the shaded plane differs between frames 6 and 90";

    // The right half: the cube part way down at frame 6, resting at 90.
    const WhiteSquare early = FindWhite(frames[0]);
    ASSERT_GT(early.count, 1000u) << "no cube at frame 6";
    EXPECT_NEAR(early.CentreX(), kBodyX, 0.5 * kPhysicsPixel);
    EXPECT_GE(kBodyStartY - early.CentreY(), Fallen(54)) << "fallen at frame 6";
    EXPECT_LE(kBodyStartY - early.CentreY(), Fallen(56)) << "fallen at frame 6";
    ExpectCubeAt(frames[0], early.CentreX(), early.CentreY());

    const WhiteSquare resting = FindWhite(frames[1]);
    ASSERT_GT(resting.count, 1000u) << "no cube at frame 90";
    EXPECT_NEAR(resting.CentreX(), kBodyX, 3.0 * kPhysicsPixel);
    EXPECT_NEAR(resting.CentreY(), kRestingY, 3.0 * kPhysicsPixel);
    ExpectCubeAt(frames[1], resting.CentreX(), resting.CentreY());
}

} // namespace
} // namespace Halvenmark::FXApplication::ProceduralPhysicsEndToEndTests
