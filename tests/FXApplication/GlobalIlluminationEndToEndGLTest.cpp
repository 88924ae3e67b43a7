// The ray-traced lighting nodes end to end: the built player plays the
// global-illumination project (tests/fixtures/global-illumination, packed at
// build time with its quad) without the setup window, and the captures of
// frames 10 and 40 are compared with what the project's numbers say. The
// scene, on the deferred path over black:
// - a perspective "Camera" at (0, 0, -10) looking along +z with a vertical
//   field of view of 2 atan(2.25 / 10), so the plane z = 0 spans x -4..4 and
//   y -2.25..2.25 on the 640 x 360 output, 80 pixels a unit;
// - a grey "3D Object" quad filling that view at z = 0, lit by a
//   directional light;
// - a "Triangle Octree Node", dynamic, of scale (2, 3, 1), its x keyed
//   linearly so that the frame-10 capture shows it at -2 and the frame-40
//   one at -1: its box covers x -4..0, then -3..1;
// - a "Viewport Path Tracer" on that octree in its "Ambient Occlusion" mode
//   with 4 rays a pixel: it replaces the lit picture with the unoccluded
//   fraction of every pixel whose surface lies in the octree's box (1 on
//   the open quad: its AO rays start a cell outside its two cell layers and
//   move away from them) and black elsewhere;
// - a "Line Renderer" in red, "Thickness" 5, drawing a "Lines" node of one
//   segment from (-3, 1, 0) to (3, 1, 0). The "Lines" node itself is hidden
//   ("Visible" 0), so only the renderer's thick line shows, and the renderer's
//   "Depth Bias" of 1 lifts the line, which lies on the quad, in front of it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutomatedFrameTimes.h"
#include "CapturedRuns.h"
#include "ScreenMath.h"
#include "TestPaths.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {
// Its own namespace: the suites of this folder are compiled together.
namespace GlobalIlluminationProject {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr int kFirstFrame = 10;
constexpr int kSecondFrame = 40;

// The camera: 10 units from the plane, half the view 2.25 units high.
constexpr Testing::PerspectiveScreen kScreen{kWidth, kHeight, 10.0, 2.25};
constexpr double kFieldOfViewY = 25.36077;
constexpr double kPixelsPerUnit = kScreen.PixelsPerUnit();

double PixelX(double x) { return kScreen.PixelX(x); }
double PixelY(double y) { return kScreen.PixelY(y); }

// The octree's x as the project keys it: -2 at frame 10's time, -1 at frame
// 40's, linear between (key times are hundredths of a second).
constexpr double kKeyTime0 = 0.0, kKeyValue0 = -2.366667;
constexpr double kKeyTime1 = 200.0, kKeyValue1 = -0.366667;
constexpr double kOctreeScaleX = 2.0;

double OctreeXAt(int frame)
{
    const double t = Testing::SecondsOfFrame(frame) * 100.0;
    return kKeyValue0 + (kKeyValue1 - kKeyValue0) * (t - kKeyTime0) / (kKeyTime1 - kKeyTime0);
}

// The line: y = 1, x -3..3, half-width "Thickness" x 0.01 units.
constexpr double kLineY = 1.0;
constexpr double kLineHalfWidth = 5 * 0.01;

// Rows near enough to the line, its soft edge and a pixel of rasterisation
// to be left out of the checks of the traced picture.
bool NearTheLine(uint32_t y)
{
    const double centre = y + 0.5;
    return std::fabs(centre - PixelY(kLineY)) <= kLineHalfWidth * kPixelsPerUnit + 2.0;
}

bool IsLight(const uint8_t* p)
{
    return p[0] >= 128 && p[1] >= 128 && p[2] >= 128;
}

bool IsBlack(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// Frames 10 and 40 of one player each, then again from two more players;
// null when a run failed (with its failures reported).
const std::vector<Testing::CapturedFrame>* PlayedFrames()
{
    static const std::vector<Testing::CapturedFrame> frames = [] {
        std::vector<Testing::CapturedFrame> out;
        TestSupport::TempFolder folder;
        if (!folder.IsValid())
            return out;
        // One player at a time: a sanitized player peaks near 2.5 GB.
        const std::vector<std::string> options = {"+nosetup", "1"};
        std::vector<Testing::CapturedRun> runs;
        for (const char* pass : {"", "/again"})
            for (int frame : {kFirstFrame, kSecondFrame})
            {
                const std::vector<Testing::CapturedRun> one = Testing::CaptureFramesWithOptions(
                    HM_GLOBAL_ILLUMINATION_ARCHIVE, {frame}, folder.Path() + pass, false, options);
                runs.insert(runs.end(), one.begin(), one.end());
            }
        for (const Testing::CapturedRun& run : runs)
        {
            EXPECT_EQ(run.exitCode, 0) << "frame " << run.frame;
            Testing::CapturedFrame frame{
                run.frame, Testing::ReadRgbaCapture(run.folder + "/global-illumination.png", kWidth, kHeight), kWidth};
            if (run.exitCode != 0 || frame.rgba.empty())
                return std::vector<Testing::CapturedFrame>{};
            out.push_back(std::move(frame));
        }
        return out;
    }();
    return frames.size() == 4 ? &frames : nullptr;
}

// The pixels away from the line that `ok(x, p)` refuses, the first five
// reported.
template <typename Ok>
int CountWrongAwayFromTheLine(const Testing::CapturedFrame& frame, Ok ok)
{
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        if (NearTheLine(y))
            continue;
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const uint8_t* p = frame.At(x, y);
            if (!ok(x, p) && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1]) << ", "
                              << int(p[2]) << ")";
        }
    }
    return wrong;
}

void KeepPicture(const std::string& name, const Testing::CapturedFrame& frame, double boundary)
{
    const std::vector<uint8_t> expected = Testing::ExpectedPicture(kWidth, kHeight, [&](uint32_t x, uint32_t y, uint8_t* rgb) {
        const double left = PixelX(OctreeXAt(frame.frame) - kOctreeScaleX);
        const bool lit = x + 0.5 > left && x + 0.5 < boundary;
        for (int c = 0; c < 3; ++c)
            rgb[c] = NearTheLine(y) ? frame.At(x, y)[c] : lit ? 255 : 0;
    });
    Testing::KeepFailurePictures(HM_GLOBAL_ILLUMINATION_FAILURES, name, expected, frame.rgba, kWidth, kHeight);
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: the field of view puts the plane's x -4..4 across the
// output and y = 1 on the border of rows 99 and 100; the keys place the box
// at x -4..0 and -3..1 in the two frames.
TEST(GlobalIlluminationEndToEndGLTest, TheNumbersPlaceTheBoxAndTheLineOnPixelBorders)
{
    EXPECT_NEAR(kScreen.FieldOfViewYDegrees(), kFieldOfViewY, 1e-5);
    EXPECT_DOUBLE_EQ(kPixelsPerUnit * 4.0, kWidth / 2.0);
    EXPECT_DOUBLE_EQ(PixelY(kLineY), 100.0);
    EXPECT_NEAR(OctreeXAt(kFirstFrame), -2.0, 1e-5);
    EXPECT_NEAR(OctreeXAt(kSecondFrame), -1.0, 1e-5);
    EXPECT_NEAR(PixelX(OctreeXAt(kFirstFrame) + kOctreeScaleX), 320.0, 1e-3);
    EXPECT_NEAR(PixelX(OctreeXAt(kSecondFrame) + kOctreeScaleX), 400.0, 1e-3);
    EXPECT_NEAR(PixelX(OctreeXAt(kSecondFrame) - kOctreeScaleX), 80.0, 1e-3);
}

// Frame 10: the quad is light where the octree's box covers it (left of
// column 320) and black from column 320 on, away from the line.
TEST(GlobalIlluminationEndToEndGLTest, TheTracerLightsTheQuadInsideTheOctreeBoxOnly)
{
    const std::vector<Testing::CapturedFrame>* frames = PlayedFrames();
    ASSERT_NE(frames, nullptr);
    const Testing::CapturedFrame& frame = (*frames)[0];
    ASSERT_EQ(frame.frame, kFirstFrame);
    const int wrong =
        CountWrongAwayFromTheLine(frame, [](uint32_t x, const uint8_t* p) { return x < 320 ? IsLight(p) : IsBlack(p); });
    EXPECT_EQ(wrong, 0);
    if (HasFailure())
        KeepPicture("frame-10", frame, 320.0);
}

// Frame 40: the keyed octree has moved a unit right: the boundary is at
// column 400 (give or take 2) and columns 0 to 79 are black now.
TEST(GlobalIlluminationEndToEndGLTest, TheTracedBoxMovesWithTheKeyedOctree)
{
    const std::vector<Testing::CapturedFrame>* frames = PlayedFrames();
    ASSERT_NE(frames, nullptr);
    const Testing::CapturedFrame& frame = (*frames)[1];
    ASSERT_EQ(frame.frame, kSecondFrame);
    constexpr uint32_t kBoundary = 400, kSlack = 2, kLeftEdge = 80;
    const int wrong = CountWrongAwayFromTheLine(frame, [&](uint32_t x, const uint8_t* p) {
        if (x < kLeftEdge || x >= kBoundary + kSlack)
            return IsBlack(p);
        if (x < kBoundary - kSlack && x >= kLeftEdge + kSlack)
            return IsLight(p);
        return true;
    });
    EXPECT_EQ(wrong, 0);
    if (HasFailure())
        KeepPicture("frame-40", frame, 400.0);
}

// Both frames: the four rows around y = 1 are red-dominant from column 84
// to 556, over the light quad and over black alike. The pixel centres lie
// 0.5 or 1.5 pixels (0.00625 or 0.01875 units) off the axis, where the
// falloff 1 - d / 0.05 gives alpha 0.875 or 0.625, and red is at least
// twice green over white from alpha 0.5.
TEST(GlobalIlluminationEndToEndGLTest, TheThickRedLineLiesOverTheTracedPicture)
{
    const std::vector<Testing::CapturedFrame>* frames = PlayedFrames();
    ASSERT_NE(frames, nullptr);
    for (size_t i = 0; i < 2; ++i)
    {
        const Testing::CapturedFrame& frame = (*frames)[i];
        SCOPED_TRACE(frame.frame);
        int wrong = 0;
        for (uint32_t y = 98; y <= 101; ++y)
            for (uint32_t x = 84; x <= 556; ++x)
            {
                const uint8_t* p = frame.At(x, y);
                if (int(p[0]) < 2 * int(p[1]) || p[0] == 0)
                    if (++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1])
                                      << ", " << int(p[2]) << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A second player gives the same frames within 4/255 a channel.
TEST(GlobalIlluminationEndToEndGLTest, ASecondRunGivesTheSameFrames)
{
    const std::vector<Testing::CapturedFrame>* frames = PlayedFrames();
    ASSERT_NE(frames, nullptr);
    for (size_t i = 0; i < 2; ++i)
    {
        const Testing::CapturedFrame& first = (*frames)[i];
        const Testing::CapturedFrame& again = (*frames)[i + 2];
        SCOPED_TRACE(first.frame);
        ASSERT_EQ(first.frame, again.frame);
        ASSERT_EQ(first.rgba.size(), again.rgba.size());
        size_t differing = 0;
        for (size_t b = 0; b < first.rgba.size(); ++b)
            differing += std::abs(int(first.rgba[b]) - int(again.rgba[b])) > 4;
        EXPECT_EQ(differing, 0u);
        if (differing != 0)
            Testing::KeepFailurePictures(HM_GLOBAL_ILLUMINATION_FAILURES, "again-" + std::to_string(first.frame),
                                         again.rgba, first.rgba, kWidth, kHeight);
    }
}

} // namespace GlobalIlluminationProject
} // namespace
} // namespace Halvenmark::FXApplication
