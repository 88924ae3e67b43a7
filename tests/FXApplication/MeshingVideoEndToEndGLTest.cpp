// Meshing and video in one played project: the built player plays the
// meshing and video project (tests/fixtures/meshing-video, packed at build
// time with its picture) and each capture is compared with what the
// project's numbers say it must show. The layer renders deferred (its
// "Deferred Rendering" is 1). Its orthographic camera at z -10 with "Zoom"
// 0.5 sees 4 units over the 360 rows: 90 pixels a unit, the origin at pixel
// (320, 180). Over a black background:
// - a "Marching Cubes Meshing" node (64-cell grid, unlit red) whose x is
//   keyed from -1.5 at 0 s to -0.5 at 1 s meshes a sphere of radius 0.5 at
//   its origin: a disc of 45 pixels around (230, 180) at frame 15 and
//   (275, 180) at frame 30;
// - an unlit 2 x 2 image plane at x 1.5 (pixels 365..545 by 90..270) shows
//   a 64 x 64 picture (left half blue above yellow, right half green)
//   through a "Video Loader" and a "Mirror" at (0, 0), which shows the left
//   half in the right: blue above yellow, and no green anywhere.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "TestPaths.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FXApplication::MeshingVideoEndToEndTests {
namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr double kDiscRadius = 45.0;
constexpr double kDiscMargin = 4.0;
constexpr double kDiscCore = 40.0;
constexpr int32_t kPlaneLeft = 365, kPlaneTop = 90, kPlaneRight = 545, kPlaneBottom = 270;
constexpr int32_t kPlaneMargin = 2;
constexpr int kTolerance = 3;
constexpr Rgb kRed = {255, 0, 0};
constexpr Rgb kBlue = {0, 0, 255};
constexpr Rgb kYellow = {255, 255, 0};
constexpr Rgb kBlack = {0, 0, 0};

bool Near(const uint8_t* p, const Rgb& want, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(want[c])) > tolerance)
            return false;
    return true;
}

// Mostly green: what the picture's right half would leave without the
// mirror.
bool IsGreenish(const uint8_t* p)
{
    return p[1] > 128 && p[0] < 96 && p[2] < 96;
}

struct FrameCounts
{
    size_t strayRed = 0;       // red outside the disc and its margin
    size_t coreRed = 0;        // red within the core radius
    size_t core = 0;
    size_t wrongPlane = 0;     // plane pixels of neither expected colour
    size_t wrongClear = 0;     // pixels away from both that are not black
    size_t green = 0;
};

FrameCounts Count(const Testing::CapturedFrame& frame, double discX)
{
    FrameCounts counts;
    constexpr int32_t kMiddle = (kPlaneTop + kPlaneBottom) / 2;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const uint8_t* p = frame.At(x, y);
            const double r = std::hypot(x + 0.5 - discX, y + 0.5 - kHeight * 0.5);
            const bool red = Near(p, kRed, 64);
            counts.green += IsGreenish(p);
            if (r <= kDiscCore)
            {
                ++counts.core;
                counts.coreRed += red;
            }
            const bool nearDisc = r <= kDiscRadius + kDiscMargin;
            if (red && !nearDisc)
                ++counts.strayRed;
            const int32_t ix = int32_t(x), iy = int32_t(y);
            const bool nearPlane = ix >= kPlaneLeft - kPlaneMargin && ix < kPlaneRight + kPlaneMargin &&
                                   iy >= kPlaneTop - kPlaneMargin && iy < kPlaneBottom + kPlaneMargin;
            const bool inPlane = ix >= kPlaneLeft + kPlaneMargin && ix < kPlaneRight - kPlaneMargin &&
                                 iy >= kPlaneTop + kPlaneMargin && iy < kPlaneBottom - kPlaneMargin &&
                                 std::abs(iy - kMiddle) >= kPlaneMargin;
            if (inPlane)
                counts.wrongPlane += !Near(p, iy < kMiddle ? kBlue : kYellow, kTolerance);
            else if (!nearPlane && !nearDisc)
                counts.wrongClear += !Near(p, kBlack, kTolerance);
        }
    return counts;
}

TEST(MeshingVideoEndToEndGLTest, TheMovingSphereAndTheMirroredPictureShowWhereTheProjectPutsThem)
{
    const std::vector<int> frames = {15, 30};
    const std::vector<Testing::CapturedFrame> captured = Testing::CaptureAndRead(
        HM_MESHING_VIDEO_ARCHIVE, frames, frames, "meshing-video.png", kWidth, kHeight);
    ASSERT_EQ(captured.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const Testing::CapturedFrame& frame = captured[i];
        SCOPED_TRACE(frame.frame);
        // The root's x at the frame's time, 30 frames a second.
        const double rootX = -1.5 + frame.frame / 30.0;
        const double discX = kWidth * 0.5 + rootX * 90.0;
        const FrameCounts counts = Count(frame, discX);
        EXPECT_EQ(counts.strayRed, 0u);
        EXPECT_GE(counts.coreRed * 10, counts.core * 9);
        EXPECT_EQ(counts.wrongPlane, 0u);
        EXPECT_EQ(counts.wrongClear, 0u);
        EXPECT_EQ(counts.green, 0u) << "the mirror did not run";

        // A second player gives the same frame.
        const Testing::CapturedFrame& again = captured[frames.size() + i];
        ASSERT_EQ(again.rgba.size(), frame.rgba.size());
        size_t differing = 0;
        for (size_t b = 0; b < frame.rgba.size(); ++b)
            differing += std::abs(int(frame.rgba[b]) - int(again.rgba[b])) > 1;
        EXPECT_EQ(differing, 0u);
        if (HasFailure())
            Testing::KeepFailurePictures(HM_MESHING_VIDEO_FAILURES, "frame-" + std::to_string(frame.frame),
                                         again.rgba, frame.rgba, kWidth, kHeight);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication::MeshingVideoEndToEndTests
