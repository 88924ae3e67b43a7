// Geometry nodes and modifiers as a whole, seen from outside: the built
// player plays the geometry project (tests/fixtures/geometry, packed at build
// time with DejaVu Sans and the four-quarter picture) at three frames, and
// each capture is compared with what the project's numbers say it must show.
// Through an orthographic camera over a black background, apart from one
// another:
// - an Image 2D of the picture, desaturated by a colour-correct modifier and
//   slid right by a continuous modifier locked to the timecode (upper left);
// - a glowing cube tipped forward and turned by a second such modifier
//   (upper right);
// - a text node spelling the seconds a time counter shows (lower left);
// - lines between two nulls (lower middle) and a graph of a CSV source's
//   number list (lower right).
// "Loop Time" in its "Global" mode folds the layer's first two seconds over and over, so the
// frame at 2.5 s shows what the frame at 0.5 s shows, except in the graph,
// whose history keeps running.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutomatedFrameTimes.h"
#include "CapturedRuns.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "PathComparison.h"
#include "SceneMath.h"
#include "ScreenMath.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::Box;
using Testing::IsBlackBackground;
using Testing::Rotation;
using Testing::SegmentDistance;
using Testing::ToByte;
using Testing::Transform;
using Testing::V3;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

// Frames 14, 44 and 74 show 0.5 s, 1.5 s and 2.5 s, the last folded back to
// 0.5 s by the two-second loop.
constexpr double kLoopSeconds = 2.0;
constexpr int kFirst = 14, kMiddle = 44, kLooped = 74;

// The scene time a frame shows, folded by the loop.
double LoopedSecondsOfFrame(int frame)
{
    return std::fmod(Testing::SecondsOfFrame(frame), kLoopSeconds);
}

// The camera: at z = -10 looking along +z, an image 2 / zoom high and the
// output's aspect wide, so one scene unit is 22.5 pixels.
constexpr double kCameraZoom = 0.25;
constexpr double kPixelsPerUnit = kHeight * kCameraZoom / 2.0;

struct Pixel
{
    double x, y;
};

// Where a point of the z = 0 plane shows, in pixels from the top left.
Pixel Project(double x, double y)
{
    return {kWidth * 0.5 + x * kPixelsPerUnit, kHeight * 0.5 - y * kPixelsPerUnit};
}

// Each element's bounds are widened by this much before anything is asked
// of the pixels around them.
constexpr double kBoundsMargin = 2.0;

// ---- The Image 2D --------------------------------------------------------------------------

// Its quad in clip coordinates: centre x -0.75, moved by "Speed" 0.1 a
// second of the timeline, centre y 0.6, half size 0.1 by 0.177778 (32 x 32
// pixels).
constexpr double kImageX = -0.75, kImageSpeed = 0.1, kImageY = 0.6;
constexpr double kImageHalfX = 0.1, kImageHalfY = 0.177778;
// The colour-correct modifier's saturation (amount 1, brightness, contrast
// 1 and hue 0 leave only the saturation matrix) and its luminance weights.
constexpr double kSaturation = 0.25;
constexpr double kLuminance[3] = {0.3086, 0.6094, 0.082};

Box ImageBox(double seconds)
{
    return Testing::Image2DBox(kImageX + kImageSpeed * seconds, kImageY, kImageHalfX, kImageHalfY, kWidth, kHeight);
}

// The picture at texture coordinate (u, v) as the shader filters it, then
// desaturated: (r, g, b) x S.
std::array<uint8_t, 3> ImageColour(double u, double v)
{
    const std::array<double, 3> c = Testing::TileColour(u, v);
    const double grey = kLuminance[0] * c[0] + kLuminance[1] * c[1] + kLuminance[2] * c[2];
    return {ToByte(grey * (1.0 - kSaturation) + c[0] * kSaturation),
            ToByte(grey * (1.0 - kSaturation) + c[1] * kSaturation),
            ToByte(grey * (1.0 - kSaturation) + c[2] * kSaturation)};
}

// ---- The cube --------------------------------------------------------------------------------

// Half size 0.6 at (4, 1.6), pitched 0.5 rad and turned about its own
// vertical axis by 40 degrees a second of the timeline.
constexpr double kCubeHalf = 0.6, kCubeX = 4.0, kCubeY = 1.6, kCubePitch = 0.5, kCubeDegreesPerSecond = 40.0;

std::vector<Pixel> CubeOutline(double seconds)
{
    const auto rows = Rotation(kCubePitch, kCubeDegreesPerSecond * seconds * std::numbers::pi / 180.0);
    std::vector<Pixel> corners;
    for (int i = 0; i < 8; ++i)
    {
        const V3 p = Transform({i & 1 ? kCubeHalf : -kCubeHalf, i & 2 ? kCubeHalf : -kCubeHalf,
                                i & 4 ? kCubeHalf : -kCubeHalf},
                               rows);
        corners.push_back(Project(kCubeX + p.x, kCubeY + p.y));
    }
    // The convex hull, by Andrew's monotone chain.
    std::sort(corners.begin(), corners.end(),
              [](const Pixel& a, const Pixel& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const auto cross = [](const Pixel& o, const Pixel& a, const Pixel& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Pixel> hull;
    for (int pass = 0; pass < 2; ++pass)
    {
        const size_t start = hull.size();
        for (const Pixel& p : corners)
        {
            while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0.0)
                hull.pop_back();
            hull.push_back(p);
        }
        hull.pop_back();
        std::reverse(corners.begin(), corners.end());
    }
    return hull;
}

bool InsideOutline(const std::vector<Pixel>& hull, double x, double y)
{
    for (size_t i = 0; i < hull.size(); ++i)
    {
        const Pixel& a = hull[i];
        const Pixel& b = hull[(i + 1) % hull.size()];
        if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0.0)
            return false;
    }
    return true;
}

Box BoundsOf(const std::vector<Pixel>& points)
{
    Box box{1e30, 1e30, -1e30, -1e30};
    for (const Pixel& p : points)
        box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
    return box;
}

// ---- The counter's text ------------------------------------------------------------------

// The text node at (-6.5, -2.2), 32 pixels to the em at "Size Scale" 0.03:
// an em of 0.96 units. Its lines stand on their descender line, so the
// baseline runs DejaVu Sans's descent above the node; digits are 0.729 em
// high and 0.636 em wide, the colon 0.337 em.
constexpr double kTextX = -6.5, kTextY = -2.2, kEmUnits = 32 * 0.03;
constexpr double kDescentEm = 0.236, kDigitHeightEm = 0.729, kDigitAdvanceEm = 0.636, kColonAdvanceEm = 0.337;

// "Seconds : Subseconds" of the counter's offset, keyed from 0 to 10 s
// over the first ten seconds: the seconds unpadded, the hundredths in two
// digits.
std::string CounterText(double seconds)
{
    const int hundredths = int(std::floor(seconds * 100.0 + 1e-6));
    const int sub = hundredths % 100;
    return std::to_string(hundredths / 100) + ":" + char('0' + sub / 10) + char('0' + sub % 10);
}

Box TextBox(double seconds)
{
    double advance = 0.0;
    for (char c : CounterText(seconds))
        advance += c == ':' ? kColonAdvanceEm : kDigitAdvanceEm;
    const Pixel origin = Project(kTextX, kTextY + kDescentEm * kEmUnits);
    return {origin.x, origin.y - kDigitHeightEm * kEmUnits * kPixelsPerUnit, origin.x + advance * kEmUnits * kPixelsPerUnit,
            origin.y};
}

// ---- The lines and the graph -------------------------------------------------------------

// One line (one segment) from the null at (-2, -3) to the null at (1.5, -1.5).
const Pixel kLineFrom = Project(-2.0, -3.0);
const Pixel kLineTo = Project(1.5, -1.5);

Box LineBox()
{
    return BoundsOf({kLineFrom, kLineTo});
}

// The graph's node space spans -1..1 on both axes, placed at (4.5, -2.5)
// and stretched 1.5 times along x.
Box GraphBox()
{
    return BoundsOf({Project(4.5 - 1.5, -2.5 - 1.0), Project(4.5 + 1.5, -2.5 + 1.0)});
}

// ---- Captures ------------------------------------------------------------------------------

using Frame = Testing::CapturedFrame;

// The three frames, played once for every test of the suite that asks.
const std::vector<Frame>& PlayedFrames()
{
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        TestSupport::TempFolder folder;
        if (!folder.IsValid())
            return out;
        for (const Testing::CapturedRun& run :
             Testing::CaptureFrames(HM_GEOMETRY_ARCHIVE, {kFirst, kMiddle, kLooped}, folder.Path()))
        {
            EXPECT_EQ(run.exitCode, 0) << "frame " << run.frame;
            Frame frame{run.frame, Testing::ReadRgbaCapture(run.folder + "/geometry.png", kWidth, kHeight), kWidth};
            if (run.exitCode != 0 || frame.rgba.empty())
                return std::vector<Frame>();
            out.push_back(std::move(frame));
        }
        return out;
    }();
    return frames;
}

// On a failure the expected picture, the captured one and their difference
// are kept beside the build for a look.
void KeepPictures(const std::string& name, std::vector<uint8_t> expected, std::vector<uint8_t> actual)
{
    const std::string folder = HM_GEOMETRY_FAILURES;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::vector<uint8_t> difference(expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        difference[i] = i % 4 == 3 ? 255 : uint8_t(std::abs(int(expected[i]) - int(actual[i])));
    std::vector<uint8_t> scratch(size_t(kWidth) * kHeight * 8);
    for (auto* picture : {&expected, &actual, &difference})
    {
        const char* kind = picture == &expected ? "expected" : picture == &actual ? "actual" : "difference";
        const std::string path = folder + "/" + name + "-" + kind + ".png";
        EXPECT_TRUE(Core::BaseRenderDevice::WriteImageFile(path, ".png", picture->data(), kWidth, kHeight,
                                                           scratch.data(), scratch.size(), true))
            << path;
    }
    ADD_FAILURE() << "pictures kept in " << folder << "/" << name << "-{expected,actual,difference}.png";
}

// Every element's bounds widened by the margin: outside all of them the
// background shows.
bool InsideSomeElement(double seconds, uint32_t x, uint32_t y)
{
    const Box boxes[] = {ImageBox(seconds), BoundsOf(CubeOutline(seconds)), TextBox(seconds), LineBox(), GraphBox()};
    return std::any_of(std::begin(boxes), std::end(boxes),
                       [&](const Box& b) { return b.Grown(kBoundsMargin).HoldsCentreOf(x, y); });
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: every element inside the frame, no two of them
// overlapping, the image and the cube moved between the first two frames.
TEST(GeometryEndToEndGLTest, TheComputedElementsLieApartInsideTheFrame)
{
    EXPECT_DOUBLE_EQ(LoopedSecondsOfFrame(kLooped), LoopedSecondsOfFrame(kFirst));
    for (int frame : {kFirst, kMiddle})
    {
        SCOPED_TRACE(frame);
        const double s = LoopedSecondsOfFrame(frame);
        const Box boxes[] = {ImageBox(s), BoundsOf(CubeOutline(s)), TextBox(s), LineBox(), GraphBox()};
        for (size_t i = 0; i < std::size(boxes); ++i)
        {
            const Box a = boxes[i].Grown(kBoundsMargin);
            EXPECT_TRUE(a.x0 > 0 && a.y0 > 0 && a.x1 < kWidth && a.y1 < kHeight) << i;
            for (size_t j = i + 1; j < std::size(boxes); ++j)
            {
                EXPECT_FALSE(a.Overlaps(boxes[j].Grown(kBoundsMargin))) << i << " and " << j;
            }
        }
    }
    EXPECT_EQ(CounterText(LoopedSecondsOfFrame(kFirst)), "0:50");
    EXPECT_EQ(CounterText(LoopedSecondsOfFrame(kMiddle)), "1:50");
    EXPECT_NEAR(ImageBox(LoopedSecondsOfFrame(kMiddle)).x0 - ImageBox(LoopedSecondsOfFrame(kFirst)).x0, 16.0, 1e-9);
    // Turned 40 degrees further, the cube shows a wider outline.
    EXPECT_NE(BoundsOf(CubeOutline(LoopedSecondsOfFrame(kFirst))).x1 -
                  BoundsOf(CubeOutline(LoopedSecondsOfFrame(kFirst))).x0,
              BoundsOf(CubeOutline(LoopedSecondsOfFrame(kMiddle))).x1 -
                  BoundsOf(CubeOutline(LoopedSecondsOfFrame(kMiddle))).x0);
    // Filtering between texel centres: a quarter's own colour inside it, the
    // desaturated red of the top left quarter to begin with.
    const auto red = ImageColour(0.1, 0.1);
    EXPECT_EQ(int(red[0]), 131);
    EXPECT_EQ(int(red[1]), 84);
}

// The image, the cube and the text against the computed picture; the
// background everywhere outside the elements; the looped frame the same as
// the first outside the graph.
TEST(GeometryEndToEndGLTest, ImageCubeAndTextMatchTheComputedFrames)
{
    const std::vector<Frame>& frames = PlayedFrames();
    ASSERT_EQ(frames.size(), 3u);
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(frame.frame));
        const double seconds = LoopedSecondsOfFrame(frame.frame);
        std::vector<uint8_t> expected(frame.rgba.size(), 0);
        for (size_t i = 3; i < expected.size(); i += 4)
            expected[i] = 255;
        size_t imageWrong = 0, imageChecked = 0, stray = 0, textPixels = 0;
        size_t cubeBoth = 0, cubeEither = 0;
        const Box image = ImageBox(seconds);
        const std::vector<Pixel> cube = CubeOutline(seconds);
        const Box cubeWindow = BoundsOf(cube).Grown(kBoundsMargin);
        const Box text = TextBox(seconds).Grown(kBoundsMargin);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                const uint8_t* got = frame.At(x, y);
                uint8_t* want = &expected[(size_t(y) * kWidth + x) * 4];
                if (image.HoldsAllOf(x, y))
                {
                    // Pixels the quad's edge cuts through are left out.
                    const auto uv = Testing::QuadUv(image, x, y);
                    const auto colour = ImageColour(uv[0], uv[1]);
                    std::copy(colour.begin(), colour.end(), want);
                    ++imageChecked;
                    bool off = false;
                    for (int c = 0; c < 3; ++c)
                        off = off || std::abs(int(got[c]) - int(colour[c])) > 2;
                    if (off && ++imageWrong <= 4)
                        ADD_FAILURE() << "image pixel (" << x << ", " << y << ") is " << int(got[0]) << ", "
                                      << int(got[1]) << ", " << int(got[2]) << "; expected " << int(colour[0]) << ", "
                                      << int(colour[1]) << ", " << int(colour[2]);
                    continue;
                }
                if (cubeWindow.HoldsCentreOf(x, y))
                {
                    const bool model = InsideOutline(cube, x + 0.5, y + 0.5);
                    const bool shown = !IsBlackBackground(got);
                    cubeBoth += model && shown;
                    cubeEither += model || shown;
                    if (model)
                        std::copy(got, got + 3, want); // the outline is compared, not the shade
                    continue;
                }
                if (text.HoldsCentreOf(x, y))
                {
                    textPixels += !IsBlackBackground(got);
                    std::copy(got, got + 3, want);
                    continue;
                }
                if (InsideSomeElement(seconds, x, y))
                {
                    std::copy(got, got + 3, want);
                    continue;
                }
                stray += !IsBlackBackground(got);
            }
        const double iou = cubeEither ? double(cubeBoth) / double(cubeEither) : 0.0;
        EXPECT_EQ(imageChecked, 32u * 32u) << "the image's quad lies on whole pixels at these times";
        EXPECT_EQ(imageWrong, 0u);
        EXPECT_GE(iou, 0.97) << "the cube's outline";
        EXPECT_GE(textPixels, 20u) << "the counter's text";
        EXPECT_EQ(stray, 0u) << "pixels outside every element";
        if (imageWrong != 0 || iou < 0.97 || textPixels < 20 || stray != 0)
            KeepPictures("frame-" + std::to_string(frame.frame), expected, frame.rgba);
    }

    // The loop: the frame at 2.5 s is the frame at 0.5 s wherever the
    // graph's running history is not; the frame at 1.5 s is another.
    const Box graph = GraphBox().Grown(kBoundsMargin);
    size_t loopDiffers = 0, middleDiffers = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const bool same = std::equal(frames[0].At(x, y), frames[0].At(x, y) + 3, frames[2].At(x, y));
            loopDiffers += !same && !graph.HoldsCentreOf(x, y);
            middleDiffers += !std::equal(frames[0].At(x, y), frames[0].At(x, y) + 3, frames[1].At(x, y));
        }
    EXPECT_EQ(loopDiffers, 0u) << "the looped frame differs from the first outside the graph";
    EXPECT_GT(middleDiffers, 100u);
}

// The lines and the graph: their pixels inside their bounds, enough of
// them, and the graph's history moving on between 0.5 s and 1.5 s.
TEST(GeometryEndToEndGLTest, LinesAndGraphShowInsideTheirBounds)
{
    const std::vector<Frame>& frames = PlayedFrames();
    ASSERT_EQ(frames.size(), 3u);
    const Box lineWindow = LineBox().Grown(kBoundsMargin + 1.0);
    const Box graph = GraphBox().Grown(kBoundsMargin);
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(frame.frame));
        size_t linePixels = 0, lineStray = 0, graphPixels = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                if (IsBlackBackground(frame.At(x, y)))
                    continue;
                if (graph.HoldsCentreOf(x, y))
                    ++graphPixels;
                else if (lineWindow.HoldsCentreOf(x, y))
                {
                    // A one-pixel line: within the margin of its segment.
                    if (SegmentDistance(x + 0.5, y + 0.5, {kLineFrom.x, kLineFrom.y}, {kLineTo.x, kLineTo.y}) <=
                        kBoundsMargin + 0.5)
                        ++linePixels;
                    else
                        ++lineStray;
                }
            }
        EXPECT_GE(linePixels, 20u);
        EXPECT_EQ(lineStray, 0u);
        EXPECT_GE(graphPixels, 20u);
        if (linePixels < 20 || lineStray != 0 || graphPixels < 20)
        {
            // The expected picture marks in grey where the line and the
            // graph may draw.
            std::vector<uint8_t> expected(frame.rgba.size(), 0);
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x)
                {
                    uint8_t* want = &expected[(size_t(y) * kWidth + x) * 4];
                    const bool line =
                        lineWindow.HoldsCentreOf(x, y) &&
                        SegmentDistance(x + 0.5, y + 0.5, {kLineFrom.x, kLineFrom.y}, {kLineTo.x, kLineTo.y}) <=
                            kBoundsMargin + 0.5;
                    std::fill(want, want + 3, uint8_t(line || graph.HoldsCentreOf(x, y) ? 128 : 0));
                    want[3] = 255;
                }
            KeepPictures("lines-graph-frame-" + std::to_string(frame.frame), expected, frame.rgba);
        }
    }
    size_t loopDiffers = 0, graphMoved = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const bool inGraph = graph.HoldsCentreOf(x, y);
            loopDiffers += !inGraph && !std::equal(frames[0].At(x, y), frames[0].At(x, y) + 3, frames[2].At(x, y));
            graphMoved += inGraph && !std::equal(frames[0].At(x, y), frames[0].At(x, y) + 3, frames[1].At(x, y));
        }
    EXPECT_EQ(loopDiffers, 0u);
    EXPECT_GT(graphMoved, 0u) << "the graph at 1.5 s shows what it showed at 0.5 s";
}

// The project played with "Deferred Rendering" on, as its root sets it,
// shows at 1.5 s what its forward frame shows (outside
// edges, within 3/255 a channel, alpha included): the graph's fading
// polygons, which the G-buffer takes unblended, are laid over the
// background by their alpha as the forward pass blends them. Where the
// paths may differ by design: along outlines (left out as edges), and where
// a see-through surface lies over another surface, since the G-buffer keeps
// the nearest surface only (this project has none).
TEST(GeometryEndToEndGLTest, DeferredFramesMatchTheForwardFrames)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string archive = Testing::ArchiveWithRootSettings(HM_GEOMETRY_ARCHIVE, folder.Path() + "/deferred",
                                                                 {{"Deferred Rendering", "1"}});
    ASSERT_FALSE(archive.empty());
    // The deferred players start before the forward frames are asked for,
    // so that a first call plays both at once.
    auto played = std::async(std::launch::async, Testing::CaptureFrames, archive, std::vector<int>{kMiddle},
                             folder.Path() + "/runs", true);
    const std::vector<Frame>& forward = PlayedFrames();
    const std::vector<Testing::CapturedRun> runs = played.get();
    ASSERT_EQ(forward.size(), 3u);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].exitCode, 0);
    ASSERT_EQ(forward[1].frame, kMiddle);
    EXPECT_TRUE(Testing::LogShowsDeferredTiles(runs[0].log)) << "the deferred renderer lit the frame";
    const std::vector<uint8_t> pixels = Testing::ReadRgbaCapture(runs[0].folder + "/geometry.png", kWidth, kHeight);
    ASSERT_FALSE(pixels.empty());
    Testing::ExpectSameOutsideEdges(forward[1].rgba, pixels, kWidth, kHeight, HM_GEOMETRY_FAILURES,
                                    "deferred-frame-" + std::to_string(kMiddle));
}

} // namespace
} // namespace Halvenmark::FXApplication
