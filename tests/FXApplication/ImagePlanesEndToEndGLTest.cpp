// Image planes and the geometry that draws from pictures, seen from outside:
// the built player plays the image planes project (tests/fixtures/image_planes,
// packed at build time with the four-quarter picture and a 2:1 picture of
// two halves) once forward and once deferred, and every pixel of each
// capture is compared with what the project's numbers say it must show.
// Through an orthographic camera over a blue background, from the top left:
// - the four-quarter picture on a plane at the default blend mode;
// - the same faded by "Alpha" 0.5 over the background;
// - the same lit by a directional light (Lambert's N.L, no ambient);
// - the two-halves picture on a plane scaled to its 2:1 aspect;
// - a plane without a picture, opaque black by its "No Image Behaviour";
// - a spline through three nulls on a line, with its up markers;
// - the lines traced from the two-halves plane's picture: its right and
//   bottom borders, the only places where bright meets the dark outside;
// - the block relief of the first plane's picture, flat in its material's
//   colour as the camera looks straight down on its tops;
// - a small plane turned half a turn about its vertical axis, showing its
//   back, a small plane cropped on two sides, an Image 2D of the picture
//   and the lines between two nulls.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "SceneMath.h"
#include "ScreenMath.h"
#include "TilePattern.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {
// Its own names: unity builds put neighbouring suites in one file.
namespace ImagePlanesEndToEnd {

using Testing::Box;
using Testing::QuadUv;
using Testing::ToByte;

constexpr uint32_t kWidth = 512;
constexpr uint32_t kHeight = 256;
// The camera at z = -10 looking along +z, zoom 0.25: 32 pixels a unit.
constexpr Testing::OrthographicScreen kScreen{kWidth, kHeight, 0.25};
constexpr double kEdgeBand = 2.0;
constexpr int kTolerance = 2;
constexpr int kFrame = 5;

constexpr double kBackground[3] = {0.1, 0.3, 0.5};
constexpr double kFade = 0.5;
// The directional light's heading and pitch: it shines along the third row
// of its rotation, and the planes face -z.
constexpr double kLightHeading = 0.4, kLightPitch = 0.3;
constexpr double kBlockColour[3] = {0.9, 0.5, 0.8};
constexpr double kTraceColour[3] = {1.0, 0.9, 0.2};
constexpr double kSplineColour[3] = {1.0, 0.7, 1.0};
constexpr double kLineColour[3] = {1.0, 0.6, 0.2};

using Colour = std::array<double, 3>;

// A picture of w x h texels filtered linearly between texel centres and
// repeated beyond its edges, as the material shader samples it by default:
// the outer half texel of each edge blends with the opposite one.
template <typename Texel>
Colour Filtered(double u, double v, int w, int h, Texel texel)
{
    const auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
    const double s = u * w - 0.5, t = v * h - 0.5;
    const int i = int(std::floor(s)), j = int(std::floor(t));
    const double fs = s - i, ft = t - j;
    Colour c{};
    for (int dj = 0; dj < 2; ++dj)
        for (int di = 0; di < 2; ++di)
        {
            const uint8_t* rgb = texel(uint32_t(wrap(i + di, w)), uint32_t(wrap(j + dj, h)));
            const double weight = (di ? fs : 1.0 - fs) * (dj ? ft : 1.0 - ft);
            for (int k = 0; k < 3; ++k)
                c[size_t(k)] += weight * rgb[k] / 255.0;
        }
    return c;
}

Colour Tiles(double u, double v)
{
    return Filtered(u, v, int(Demo::kTileSide), int(Demo::kTileSide), Demo::TileTexel);
}

Colour Halves(double u, double v)
{
    return Filtered(u, v, int(Demo::kHalvesWidth), int(Demo::kHalvesHeight), Demo::HalvesTexel);
}

// A rectangle of the z = 0 plane in pixels: centre and half sizes in units.
Box UnitsBox(double cx, double cy, double hx, double hy)
{
    return {kScreen.PixelX(cx - hx), kScreen.PixelY(cy + hy), kScreen.PixelX(cx + hx), kScreen.PixelY(cy - hy)};
}

struct Rectangle
{
    const char* name;
    Box box;
    // The colour at texture coordinate (u, v), the image's top left at (0, 0).
    Colour (*colourAt)(double u, double v);
};

Colour StillColour(double u, double v)
{
    return Tiles(u, v);
}

Colour FadedColour(double u, double v)
{
    const Colour c = Tiles(u, v);
    return {c[0] * kFade + kBackground[0] * (1.0 - kFade), c[1] * kFade + kBackground[1] * (1.0 - kFade),
            c[2] * kFade + kBackground[2] * (1.0 - kFade)};
}

Colour LitColour(double u, double v)
{
    const Testing::V3 along = Testing::Rotation(kLightPitch, kLightHeading)[2];
    const double lambert = std::max(0.0, Testing::Dot(along * -1.0, Testing::V3{0.0, 0.0, -1.0}));
    const Colour c = Tiles(u, v);
    return {c[0] * lambert, c[1] * lambert, c[2] * lambert};
}

Colour WideColour(double u, double v)
{
    return Halves(u, v);
}

// Turned half a turn about its vertical axis, the plane shows its back: the
// picture mirrored left to right.
Colour TurnedColour(double u, double v)
{
    return Tiles(1.0 - u, v);
}

// "Crop Left" 0.25 and "Crop Bottom" 0.75 cut the picture's left quarter
// and bottom quarter away; the rest stays in place.
constexpr double kCropLeft = 0.25, kCropBottom = 0.75;

Colour CroppedColour(double u, double v)
{
    if (u < kCropLeft || v > kCropBottom)
        return {kBackground[0], kBackground[1], kBackground[2]};
    return Tiles(u, v);
}

// The Image 2D samples its picture clamped at the edges.
Colour FlatColour(double u, double v)
{
    return Testing::TileColour(u, v);
}

Colour Black(double, double)
{
    return {0.0, 0.0, 0.0};
}

Colour BlockColour(double, double)
{
    return {kBlockColour[0], kBlockColour[1], kBlockColour[2]};
}

// The planes at the project's places, each of half size 1 but the 2:1
// plane, whose "Aspect-Based Scaling Mode" 1 widens it to half size 2 by 1;
// the block relief spans -1..1 about its node too.
const Rectangle kRectangles[] = {
    {"still plane", UnitsBox(-6.0, 2.0, 1.0, 1.0), StillColour},
    {"faded plane", UnitsBox(-3.0, 2.0, 1.0, 1.0), FadedColour},
    {"lit plane", UnitsBox(0.0, 2.0, 1.0, 1.0), LitColour},
    {"aspect-scaled plane", UnitsBox(4.0, 2.0, 2.0, 1.0), WideColour},
    {"plane without a picture", UnitsBox(-6.0, -2.0, 1.0, 1.0), Black},
    {"block relief", UnitsBox(5.5, -2.0, 1.0, 1.0), BlockColour},
    {"turned plane", UnitsBox(4.5, 0.0, 0.5, 0.5), TurnedColour},
    {"cropped plane", UnitsBox(7.0, 0.0, 0.5, 0.5), CroppedColour},
    // A quad in clip coordinates: centre (-0.75, 0), half size 0.0625 by 0.125.
    {"Image 2D", Testing::Image2DBox(-0.75, 0.0, 0.0625, 0.125, kWidth, kHeight), FlatColour},
};

struct Segment
{
    const char* name;
    std::array<double, 2> a, b; // in pixels
    const double* colour;
};

std::array<double, 2> Pixel(double x, double y)
{
    return {kScreen.PixelX(x), kScreen.PixelY(y)};
}

// The traced picture of 16 x 8 texels spans -1..1 about the node at
// (1.5, -2): its right border runs down the last column's centre from the
// top row's to the last row's, its bottom border along the last row's from
// the first column's, each vertex at (2x / w - 1, 1 - 2y / h).
constexpr double kTraceX = 1.5, kTraceY = -2.0;
constexpr double kTraceRight = 2.0 * 15 / 16 - 1.0, kTraceTop = 1.0, kTraceBottom = 1.0 - 2.0 * 7 / 8;
// The spline's knots lie on y = -2.5 from x = -4 to -1; its up markers rise
// 0.2 above it.
constexpr double kSplineY = -2.5, kSplineFrom = -4.0, kSplineTo = -1.0, kMarkerHeight = 0.2;

const Segment kSegments[] = {
    {"traced right border", Pixel(kTraceX + kTraceRight, kTraceY + kTraceTop),
     Pixel(kTraceX + kTraceRight, kTraceY + kTraceBottom), kTraceColour},
    {"traced bottom border", Pixel(kTraceX - 1.0, kTraceY + kTraceBottom),
     Pixel(kTraceX + kTraceRight, kTraceY + kTraceBottom), kTraceColour},
    {"spline", Pixel(kSplineFrom, kSplineY), Pixel(kSplineTo, kSplineY), kSplineColour},
    {"line between the nulls", Pixel(-2.0, 0.0), Pixel(1.5, 0.6), kLineColour},
};

// Where the spline's markers may stand.
const Box kSplineMarkers = UnitsBox((kSplineFrom + kSplineTo) / 2, kSplineY + kMarkerHeight / 2,
                                    (kSplineTo - kSplineFrom) / 2, kMarkerHeight / 2);

struct Expectation
{
    bool known = false;
    std::array<uint8_t, 3> rgb{};
    const char* name = "background";
};

Expectation Expect(uint32_t x, uint32_t y)
{
    const double px = x + 0.5, py = y + 0.5;
    Expectation e;
    for (const Rectangle& r : kRectangles)
    {
        if (r.box.Grown(-kEdgeBand).HoldsCentreOf(x, y))
        {
            const std::array<double, 2> uv = QuadUv(r.box, x, y);
            const Colour c = r.colourAt(uv[0], uv[1]);
            return {true, {ToByte(c[0]), ToByte(c[1]), ToByte(c[2])}, r.name};
        }
        if (r.box.Grown(kEdgeBand).HoldsCentreOf(x, y))
            return e;
    }
    for (const Segment& s : kSegments)
        if (Testing::SegmentDistance(px, py, s.a, s.b) <= kEdgeBand + 0.5)
            return e;
    if (kSplineMarkers.Grown(kEdgeBand).HoldsCentreOf(x, y))
        return e;
    return {true, {ToByte(kBackground[0]), ToByte(kBackground[1]), ToByte(kBackground[2])}, "background"};
}

bool Near(const uint8_t* p, const std::array<uint8_t, 3>& rgb)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(rgb[size_t(c)])) > kTolerance)
            return false;
    return true;
}

// Every known pixel within the tolerance; the first few wrong ones named.
size_t CountWrongPixels(const Testing::CapturedFrame& frame, const std::string& variant)
{
    size_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const Expectation e = Expect(x, y);
            const uint8_t* p = frame.At(x, y);
            if (!e.known || Near(p, e.rgb))
                continue;
            if (++wrong <= 5)
                ADD_FAILURE() << variant << ": " << e.name << " pixel (" << x << ", " << y << ") is " << int(p[0])
                              << " " << int(p[1]) << " " << int(p[2]) << ", expected " << int(e.rgb[0]) << " "
                              << int(e.rgb[1]) << " " << int(e.rgb[2]);
        }
    return wrong;
}

// A line is drawn when every point along it, every 4 pixels and away from
// its ends, has a pixel of its colour within one pixel.
size_t CountMissingLinePoints(const Testing::CapturedFrame& frame, const std::string& variant)
{
    size_t missing = 0;
    for (const Segment& s : kSegments)
    {
        const std::array<uint8_t, 3> rgb{ToByte(s.colour[0]), ToByte(s.colour[1]), ToByte(s.colour[2])};
        const double length = std::hypot(s.b[0] - s.a[0], s.b[1] - s.a[1]);
        for (double d = 3.0; d <= length - 3.0; d += 4.0)
        {
            const double px = s.a[0] + (s.b[0] - s.a[0]) * d / length;
            const double py = s.a[1] + (s.b[1] - s.a[1]) * d / length;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                {
                    const int x = int(std::floor(px)) + dx, y = int(std::floor(py)) + dy;
                    found = x >= 0 && y >= 0 && x < int(kWidth) && y < int(kHeight) &&
                            Near(frame.At(uint32_t(x), uint32_t(y)), rgb);
                }
            if (!found && ++missing <= 5)
                ADD_FAILURE() << variant << ": the " << s.name << " is missing near (" << px << ", " << py << ")";
        }
    }
    return missing;
}

void CheckVariant(const char* archive, const std::string& variant)
{
    const std::vector<Testing::CapturedFrame> frames =
        Testing::CaptureAndRead(archive, {kFrame}, {}, variant + ".png", kWidth, kHeight);
    ASSERT_EQ(frames.size(), 1u);
    const Testing::CapturedFrame& frame = frames[0];
    const size_t wrong = CountWrongPixels(frame, variant);
    const size_t missing = CountMissingLinePoints(frame, variant);
    EXPECT_EQ(wrong, 0u) << variant;
    EXPECT_EQ(missing, 0u) << variant;
    if (wrong == 0 && missing == 0)
        return;
    const std::vector<uint8_t> expected =
        Testing::ExpectedPicture(kWidth, kHeight, [](uint32_t x, uint32_t y, uint8_t* want) {
            const Expectation e = Expect(x, y);
            std::copy(e.rgb.begin(), e.rgb.end(), want);
        });
    Testing::KeepFailurePictures(HM_IMAGE_PLANES_FAILURES, variant, expected, frame.rgba, kWidth, kHeight);
}

TEST(ImagePlanesEndToEndGLTest, PlanesAndPictureGeometryDrawInAForwardFrame)
{
    CheckVariant(HM_IMAGE_PLANES_ARCHIVE, "image-planes");
}

TEST(ImagePlanesEndToEndGLTest, PlanesAndPictureGeometryDrawInADeferredFrame)
{
    CheckVariant(HM_IMAGE_PLANES_DEFERRED_ARCHIVE, "image-planes-deferred");
}

} // namespace ImagePlanesEndToEnd
} // namespace
} // namespace Halvenmark::FXApplication
