// The flat and procedural shapes seen from outside: the built player plays
// the geometry shapes project (tests/fixtures/geometry-shapes, packed at
// build time) at two frames, and each capture is compared with what the
// project's numbers say it must show. An orthographic camera at z -10 with
// "Zoom" 0.5 sees 4 units over the 360 rows: 90 pixels a unit, the origin at
// pixel (320, 180). Over a black background:
// - a Shape 3D box of half size 0.5 at (-2.5, 0.8), unlit red;
// - a Shape 2D circle of radius 1 scaled by 0.5 at (0, 0.8), unlit green;
// - an image plane scaled by 0.5 at (2.5, 0.8) showing a 64 x 64 Tiles
//   chessboard of 16-pixel tiles, blue and white, blue at the top left;
// - a null at y -1 slid along x from 0 by a continuous modifier at one unit
//   a second of the timeline, its Node Trail swept by an Extruded Spline of
//   radius 0.1 without fades, unlit white;
// - a Desktop Window Grabber without a shader, which draws nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutomatedFrameTimes.h"
#include "CapturedRuns.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t kShapesWidth = 640;
constexpr uint32_t kShapesHeight = 360;
constexpr double kShapesPixelsPerUnit = 90.0;
// Pixels this near an edge may take either side's colour.
constexpr double kShapesEdge = 2.0;
constexpr int kShapesFrames[] = {25, 50};

constexpr Rgb kShapesBlack = {0, 0, 0};
constexpr Rgb kShapesRed = {255, 0, 0};
constexpr Rgb kShapesGreen = {0, 255, 0};
constexpr Rgb kShapesBlue = {0, 0, 255};
constexpr Rgb kShapesWhite = {255, 255, 255};

double ColumnOf(double x)
{
    return kShapesWidth * 0.5 + x * kShapesPixelsPerUnit;
}
double RowOf(double y)
{
    return kShapesHeight * 0.5 - y * kShapesPixelsPerUnit;
}

// A rectangle of pixel coordinates, left and top first.
struct PixelBox
{
    double x0, y0, x1, y1;

    bool Inside(double x, double y) const
    {
        return x > x0 + kShapesEdge && x < x1 - kShapesEdge && y > y0 + kShapesEdge && y < y1 - kShapesEdge;
    }
    bool Outside(double x, double y) const
    {
        return x < x0 - kShapesEdge || x > x1 + kShapesEdge || y < y0 - kShapesEdge || y > y1 + kShapesEdge;
    }
};

PixelBox BoxAround(double x, double y, double half)
{
    return {ColumnOf(x - half), RowOf(y + half), ColumnOf(x + half), RowOf(y - half)};
}

const PixelBox kShapesBox = BoxAround(-2.5, 0.8, 0.5);
const PixelBox kShapesPlane = BoxAround(2.5, 0.8, 0.5);
const double kShapesCircleX = ColumnOf(0.0), kShapesCircleY = RowOf(0.8), kShapesCircleRadius = 45.0;
// The chessboard's 16-texel tiles over the plane's 90 pixels.
constexpr double kShapesCell = 90.0 / 4.0;
constexpr double kShapesTrailY = -1.0, kShapesTubeRadius = 0.1, kShapesNullSpeed = 1.0;

// The tube runs from the null's place when the trail took its first point
// (the first frame) to its place at the frame.
PixelBox TubeBox(int frame)
{
    return {ColumnOf(kShapesNullSpeed * Testing::SecondsOfFrame(0)), RowOf(kShapesTrailY + kShapesTubeRadius),
            ColumnOf(kShapesNullSpeed * Testing::SecondsOfFrame(frame)), RowOf(kShapesTrailY - kShapesTubeRadius)};
}

// The colour a pixel must have, or none for a pixel too near an edge.
std::optional<Rgb> Expect(int frame, uint32_t px, uint32_t py)
{
    const double x = px + 0.5, y = py + 0.5;
    const PixelBox tube = TubeBox(frame);
    const PixelBox* boxes[] = {&kShapesBox, &kShapesPlane, &tube};
    for (const PixelBox* box : boxes)
        if (!box->Inside(x, y) && !box->Outside(x, y))
            return std::nullopt;
    const double r = std::hypot(x - kShapesCircleX, y - kShapesCircleY);
    if (std::fabs(r - kShapesCircleRadius) <= kShapesEdge)
        return std::nullopt;
    if (kShapesBox.Inside(x, y))
        return kShapesRed;
    if (r < kShapesCircleRadius)
        return kShapesGreen;
    if (tube.Inside(x, y))
        return kShapesWhite;
    if (kShapesPlane.Inside(x, y))
    {
        const double cx = (x - kShapesPlane.x0) / kShapesCell, cy = (y - kShapesPlane.y0) / kShapesCell;
        const double fx = cx - std::floor(cx), fy = cy - std::floor(cy);
        const double margin = kShapesEdge / kShapesCell;
        if (fx < margin || fx > 1.0 - margin || fy < margin || fy > 1.0 - margin)
            return std::nullopt;
        return ((int(cx) ^ int(cy)) & 1) == 0 ? kShapesBlue : kShapesWhite;
    }
    return kShapesBlack;
}

bool Near(const uint8_t* p, const Rgb& want)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(want[c])) > 2)
            return false;
    return true;
}

size_t CountWrongPixels(const Testing::CapturedFrame& frame)
{
    size_t wrong = 0;
    for (uint32_t y = 0; y < kShapesHeight; ++y)
        for (uint32_t x = 0; x < kShapesWidth; ++x)
        {
            const std::optional<Rgb> want = Expect(frame.frame, x, y);
            if (!want || Near(frame.At(x, y), *want))
                continue;
            if (++wrong <= 5)
            {
                const uint8_t* p = frame.At(x, y);
                ADD_FAILURE() << "frame " << frame.frame << " pixel (" << x << ", " << y << ") is (" << int(p[0])
                              << ", " << int(p[1]) << ", " << int(p[2]) << "), want (" << int((*want)[0]) << ", "
                              << int((*want)[1]) << ", " << int((*want)[2]) << ")";
            }
        }
    return wrong;
}

// The white run of the tube's middle row, in pixels.
int TubeLength(const Testing::CapturedFrame& frame)
{
    const auto row = uint32_t(RowOf(kShapesTrailY));
    int length = 0;
    for (uint32_t x = 0; x < kShapesWidth; ++x)
        length += Near(frame.At(x, row), kShapesWhite) ? 1 : 0;
    return length;
}

std::vector<Testing::CapturedFrame> ReadRuns(const std::vector<Testing::CapturedRun>& runs)
{
    std::vector<Testing::CapturedFrame> frames;
    for (const Testing::CapturedRun& run : runs)
    {
        EXPECT_EQ(run.exitCode, 0) << "frame " << run.frame;
        Testing::CapturedFrame frame{
            run.frame, Testing::ReadRgbaCapture(run.folder + "/geometry-shapes.png", kShapesWidth, kShapesHeight),
            kShapesWidth};
        if (run.exitCode != 0 || frame.rgba.empty())
            return {};
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST(GeometryShapesEndToEndGLTest, ShapesTilesAndTrailDrawWhereTheProjectPutsThem)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::vector<std::string> options = {"+nosetup", "1"};
    const std::vector<int> frames(std::begin(kShapesFrames), std::end(kShapesFrames));
    const std::vector<Testing::CapturedFrame> captured = ReadRuns(
        Testing::CaptureFramesWithOptions(HM_GEOMETRY_SHAPES_ARCHIVE, frames, folder.Path(), false, options));
    ASSERT_EQ(captured.size(), frames.size());
    const std::vector<Testing::CapturedFrame> again =
        ReadRuns(Testing::CaptureFramesWithOptions(HM_GEOMETRY_SHAPES_ARCHIVE, {frames[0]},
                                                   folder.Path() + "/again", false, options));
    ASSERT_EQ(again.size(), 1u);

    for (const Testing::CapturedFrame& frame : captured)
    {
        SCOPED_TRACE(frame.frame);
        const size_t wrong = CountWrongPixels(frame);
        EXPECT_EQ(wrong, 0u);
        if (wrong == 0)
            continue;
        const std::vector<uint8_t> expected =
            Testing::ExpectedPicture(kShapesWidth, kShapesHeight, [&](uint32_t x, uint32_t y, uint8_t* want) {
                const Rgb rgb = Expect(frame.frame, x, y).value_or(Rgb{128, 128, 128});
                std::copy(rgb.begin(), rgb.end(), want);
            });
        Testing::KeepFailurePictures(HM_GEOMETRY_SHAPES_FAILURES, "frame-" + std::to_string(frame.frame), expected,
                                     frame.rgba, kShapesWidth, kShapesHeight);
    }
    // The tube grows by the null's travel between the frames.
    const double travel = kShapesPixelsPerUnit * kShapesNullSpeed *
                          (Testing::SecondsOfFrame(frames[1]) - Testing::SecondsOfFrame(frames[0]));
    EXPECT_NEAR(TubeLength(captured[1]) - TubeLength(captured[0]), travel, 2.0 * kShapesEdge);
    // A second player draws the same frame byte for byte.
    EXPECT_TRUE(again[0].rgba == captured[0].rgba);
}

} // namespace
} // namespace Halvenmark::FXApplication
