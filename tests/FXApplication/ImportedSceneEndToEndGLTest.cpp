// An imported scene and a script, seen from outside: the built player plays
// the imported-scene project (tests/fixtures/imported-scene, packed at build
// time) at two frames, and each capture is compared with what the project's
// numbers say it must show. An orthographic camera at z -10 looking along +z
// with "Zoom" 0.5 sees 90 pixels a unit over a black background, lit by a
// directional light shining along +z:
// - an "Imported 3D Scene" of scene.lws with "Playback Speed" 2: a null
//   "Mover" keyed linearly in x from -1.5 at 0 s to 1.5 at 2 s (scene time)
//   carries the layer of box.obj, a cube of half size 0.25; the scene's
//   camera item is copied as a plain node, so the picture stays the
//   document camera's. The scene plays at half the layer's speed, so the
//   box moves 0.75 units a second of the layer's time;
// - a "3D Object" "Marker" of the same box at x 2, whose "Position Y" the
//   "Javascript Node" running drive.js sets to the layer's local time - 1
//   each update. The script may run after the marker took its value for the
//   frame, so the marker may show the value of one frame step before.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutomatedFrameTimes.h"
#include "CapturedRuns.h"
#include "ScreenMath.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {
// Its own namespace: the suites of this folder are compiled together.
namespace ImportedSceneProject {

using Testing::Box;
using Testing::IsBlackBackground;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr Testing::OrthographicScreen kScreen{kWidth, kHeight, 0.5};
// Layer times 0.5 s and 1.5 s.
constexpr int kFrames[] = {14, 44};

constexpr double kHalfSize = 0.25;
constexpr double kPlaybackSpeed = 2.0;
constexpr double kMoverStartX = -1.5, kMoverEndX = 1.5, kMoverKeySeconds = 2.0;
constexpr double kMarkerX = 2.0;
// Pixels other than black may lie this far outside a shape's box.
constexpr double kEdge = 2.0;
// How far a measured centre may lie from where the numbers put it: a
// rasterised edge moves it by less than a pixel.
constexpr double kCentreTolerance = 1.0;

double BoxCentreX(int frame)
{
    const double sceneSeconds = Testing::SecondsOfFrame(frame) / kPlaybackSpeed;
    return kMoverStartX + (kMoverEndX - kMoverStartX) * sceneSeconds / kMoverKeySeconds;
}

// The marker's height when the script's value of this frame shows, and when
// that of the frame before still does.
double MarkerY(int frame)
{
    return Testing::SecondsOfFrame(frame) - 1.0;
}
double MarkerYBefore(int frame)
{
    return MarkerY(frame) - Testing::kFrameStepSeconds;
}

Box SquareAt(double x, double y)
{
    const double r = kHalfSize * kScreen.PixelsPerUnit();
    return {kScreen.PixelX(x) - r, kScreen.PixelY(y) - r, kScreen.PixelX(x) + r, kScreen.PixelY(y) + r};
}

Box ImportedBox(int frame)
{
    return SquareAt(BoxCentreX(frame), 0.0);
}

// Where the marker may be: its square at either of its two heights.
Box MarkerRange(int frame)
{
    const Box now = SquareAt(kMarkerX, MarkerY(frame)), before = SquareAt(kMarkerX, MarkerYBefore(frame));
    return {now.x0, std::min(now.y0, before.y0), now.x1, std::max(now.y1, before.y1)};
}

const std::vector<Testing::CapturedFrame>& PlayedFrames()
{
    static const std::vector<Testing::CapturedFrame> frames =
        Testing::CaptureAndRead(HM_IMPORTED_SCENE_ARCHIVE, {kFrames[0], kFrames[1]}, {kFrames[0], kFrames[1]},
                                "imported-scene.png", kWidth, kHeight, {"+nosetup", "1"});
    return frames;
}

// The first capture of each frame, then the second.
const Testing::CapturedFrame* Played(size_t run, int frame)
{
    const std::vector<Testing::CapturedFrame>& frames = PlayedFrames();
    size_t seen = 0;
    for (const Testing::CapturedFrame& captured : frames)
        if (captured.frame == frame && seen++ == run)
            return &captured;
    return nullptr;
}

// The lit pixels of a capture inside a box: their count and the centre of
// their bounding box.
struct Coverage
{
    size_t count = 0;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;

    double CentreX() const { return (x0 + x1) * 0.5; }
    double CentreY() const { return (y0 + y1) * 0.5; }
};

Coverage Cover(const Testing::CapturedFrame& frame, const Box& box)
{
    Coverage c;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            if (!box.HoldsCentreOf(x, y) || IsBlackBackground(frame.At(x, y)))
                continue;
            ++c.count;
            c.x0 = std::min(c.x0, double(x));
            c.y0 = std::min(c.y0, double(y));
            c.x1 = std::max(c.x1, x + 1.0);
            c.y1 = std::max(c.y1, y + 1.0);
        }
    return c;
}

double Area(const Box& box)
{
    return (box.x1 - box.x0) * (box.y1 - box.y0);
}

// On a failure the expected picture (white where a shape may be) and the
// captured one are kept beside the build.
void KeepPictures(const std::string& name, const Testing::CapturedFrame& frame)
{
    const Box box = ImportedBox(frame.frame), marker = MarkerRange(frame.frame);
    const std::vector<uint8_t> expected = Testing::ExpectedPicture(kWidth, kHeight, [&](uint32_t x, uint32_t y, uint8_t* want) {
        const uint8_t value = box.HoldsCentreOf(x, y) || marker.HoldsCentreOf(x, y) ? 255 : 0;
        std::fill(want, want + 3, value);
    });
    Testing::KeepFailurePictures(HM_IMPORTED_SCENE_FAILURES, name, expected, frame.rgba, kWidth, kHeight);
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: the shapes lie inside the frame and apart at both
// frames, and the box moves 67.5 pixels between them.
TEST(ImportedSceneEndToEndGLTest, TheShapesLieApartInsideTheFrame)
{
    for (int frame : kFrames)
    {
        const Box box = ImportedBox(frame).Grown(kEdge), marker = MarkerRange(frame).Grown(kEdge);
        EXPECT_FALSE(box.Overlaps(marker)) << frame;
        for (const Box& b : {box, marker})
        {
            EXPECT_GT(b.x0, 0.0);
            EXPECT_GT(b.y0, 0.0);
            EXPECT_LT(b.x1, double(kWidth));
            EXPECT_LT(b.y1, double(kHeight));
        }
    }
    EXPECT_DOUBLE_EQ(BoxCentreX(kFrames[0]), -1.125);
    EXPECT_DOUBLE_EQ(BoxCentreX(kFrames[1]), -0.375);
    EXPECT_DOUBLE_EQ(kScreen.PixelX(BoxCentreX(kFrames[1])) - kScreen.PixelX(BoxCentreX(kFrames[0])), 67.5);
    EXPECT_NEAR(MarkerY(kFrames[0]), -0.5, 1e-12);
    EXPECT_NEAR(MarkerY(kFrames[1]), 0.5, 1e-12);
    // A frame step moves the marker 3 pixels.
    EXPECT_NEAR(Testing::kFrameStepSeconds * kScreen.PixelsPerUnit(), 3.0, 1e-12);
}

// Nothing but the two shapes shows, and each covers at least half of its
// square.
TEST(ImportedSceneEndToEndGLTest, OnlyTheImportedBoxAndTheMarkerShow)
{
    for (int frame : kFrames)
    {
        SCOPED_TRACE(frame);
        const Testing::CapturedFrame* captured = Played(0, frame);
        ASSERT_NE(captured, nullptr);
        const Box box = ImportedBox(frame), marker = MarkerRange(frame);
        size_t stray = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                if (IsBlackBackground(captured->At(x, y)) || box.Grown(kEdge).HoldsCentreOf(x, y) ||
                    marker.Grown(kEdge).HoldsCentreOf(x, y))
                    continue;
                if (++stray <= 5)
                {
                    const uint8_t* p = captured->At(x, y);
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1])
                                  << ", " << int(p[2]) << ") outside both shapes";
                }
            }
        EXPECT_EQ(stray, 0u);
        EXPECT_GE(double(Cover(*captured, box.Grown(kEdge)).count), 0.5 * Area(box));
        EXPECT_GE(double(Cover(*captured, marker.Grown(kEdge)).count), 0.5 * Area(SquareAt(kMarkerX, 0.0)));
        if (HasFailure())
            KeepPictures("shown-" + std::to_string(frame), *captured);
    }
}

// The null's linear keys carry the box at half the layer's speed: centred
// at x -1.125 at 0.5 s and -0.375 at 1.5 s, 67.5 pixels apart.
TEST(ImportedSceneEndToEndGLTest, TheImportedBoxFollowsItsKeyedParentAtHalfSpeed)
{
    double centres[2] = {};
    for (size_t i = 0; i < 2; ++i)
    {
        const int frame = kFrames[i];
        SCOPED_TRACE(frame);
        const Testing::CapturedFrame* captured = Played(0, frame);
        ASSERT_NE(captured, nullptr);
        const Coverage box = Cover(*captured, ImportedBox(frame).Grown(kEdge));
        ASSERT_GT(box.count, 0u);
        centres[i] = box.CentreX();
        EXPECT_NEAR(box.CentreX(), kScreen.PixelX(BoxCentreX(frame)), kCentreTolerance);
        EXPECT_NEAR(box.CentreY(), kScreen.PixelY(0.0), kCentreTolerance);
        if (HasFailure())
            KeepPictures("box-" + std::to_string(frame), *captured);
    }
    EXPECT_NEAR(centres[1] - centres[0], 67.5, 2.0 * kCentreTolerance);
}

// The script moves the marker with the layer's time: at y -0.5 and +0.5,
// give or take the one frame step by which the script may come late.
TEST(ImportedSceneEndToEndGLTest, TheScriptMovesTheMarkerWithTheLocalTime)
{
    for (int frame : kFrames)
    {
        SCOPED_TRACE(frame);
        const Testing::CapturedFrame* captured = Played(0, frame);
        ASSERT_NE(captured, nullptr);
        const Coverage marker = Cover(*captured, MarkerRange(frame).Grown(kEdge));
        ASSERT_GT(marker.count, 0u);
        EXPECT_NEAR(marker.CentreX(), kScreen.PixelX(kMarkerX), kCentreTolerance);
        const double now = kScreen.PixelY(MarkerY(frame)), before = kScreen.PixelY(MarkerYBefore(frame));
        EXPECT_GE(marker.CentreY(), std::min(now, before) - kCentreTolerance);
        EXPECT_LE(marker.CentreY(), std::max(now, before) + kCentreTolerance);
        // Its full height shows at one of the two places.
        EXPECT_NEAR(marker.y1 - marker.y0, 2.0 * kHalfSize * kScreen.PixelsPerUnit(), 2.0);
        if (HasFailure())
            KeepPictures("marker-" + std::to_string(frame), *captured);
    }
}

// A second player of the same frames draws the same pictures, within 1/255
// a channel.
TEST(ImportedSceneEndToEndGLTest, ASecondRunGivesTheSameFrames)
{
    for (int frame : kFrames)
    {
        SCOPED_TRACE(frame);
        const Testing::CapturedFrame* first = Played(0, frame);
        const Testing::CapturedFrame* second = Played(1, frame);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(first->rgba.size(), second->rgba.size());
        size_t differing = 0;
        for (size_t i = 0; i < first->rgba.size(); ++i)
            if (std::abs(int(first->rgba[i]) - int(second->rgba[i])) > 1)
                ++differing;
        EXPECT_EQ(differing, 0u);
    }
}

} // namespace ImportedSceneProject
} // namespace
} // namespace Halvenmark::FXApplication
