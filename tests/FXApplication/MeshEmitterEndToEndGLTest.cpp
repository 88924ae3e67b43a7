// A mesh emitter on a textured "3D Object", seen from outside: the built
// player plays the mesh emitter project (tests/fixtures/mesh-emitter,
// packed at build time with the four-quarter picture) and the capture is
// compared with what the project's numbers say it must show. Through an
// orthographic camera over black, two "3D Object"s show one square of half
// size 1.2 whose material's "Colour Texture" is the picture:
// - at (-1.9, 0) the object itself, unlit (left);
// - at (1.9, 0) the same object with "Visible" 0, a "Mesh Emitter" in its
//   "Polygons" mode with "Bake Texture Colours" on reading it through its
//   "Object Nodes" input, and an unlit "Point Renderer" (right).
// So the right square shows nothing but particles, each in the colour the
// picture has where it was born, and that is the colour the left square
// shows at the same place.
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
#include "TilePattern.h"

namespace Halvenmark::FXApplication {
namespace {
// Its own namespace: the suites of this folder are compiled together.
namespace MeshEmitterProject {

using Testing::Box;
using Testing::IsBlackBackground;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;
// One second of emission: about half the system's 4,096 particles, none of
// them near its ten-second life.
constexpr int kFrame = 29;

// The camera: at z = -10 looking along +z, orthographic, an image 2 / zoom
// units high, so one scene unit is 45 pixels.
constexpr Testing::OrthographicScreen kScreen{kWidth, kHeight, 0.5};
constexpr double kHalfSize = 1.2;
constexpr double kShownX = -1.9, kSourceX = 1.9;

Box SquareAt(double x)
{
    const double r = kHalfSize * kScreen.PixelsPerUnit();
    return {kScreen.PixelX(x) - r, kScreen.PixelY(0.0) - r, kScreen.PixelX(x) + r, kScreen.PixelY(0.0) + r};
}

// "Particle Size" 4: a sprite spans 0.04 scene units either side of its
// particle, and rasterisation may light one pixel more.
constexpr double kSpriteMargin = 4 * 0.01 * 45.0 + 1.0;
// The picture is filtered: colours mix within half a texel (13.5 pixels on
// the square) of a quarter's border, and of the square's edges, where the
// texture wraps. Pixels this near them, give or take a sprite, are not
// compared.
constexpr double kBlendMargin = 13.5 / 2.0 + kSpriteMargin + 1.0;

// Away from the square's edges and its two middle lines.
bool AwayFromBorders(const Box& square, uint32_t x, uint32_t y)
{
    const double cx = x + 0.5, cy = y + 0.5;
    const double mx = (square.x0 + square.x1) * 0.5, my = (square.y0 + square.y1) * 0.5;
    return square.Grown(-kBlendMargin).HoldsCentreOf(x, y) && std::fabs(cx - mx) > kBlendMargin &&
           std::fabs(cy - my) > kBlendMargin;
}

// Too dark a pixel (a young particle fading in, a sprite's rim) says
// little of its hue.
constexpr int kBrightEnough = 60;
// How far a pixel's channels, divided by its brightest, may lie from those
// of a quarter of the picture.
constexpr double kHueTolerance = 0.2;

// The quarter of the picture whose hue the pixel has, or -1 for none (white,
// grey, a mix).
int QuarterOf(const uint8_t* p)
{
    const int top = std::max({p[0], p[1], p[2]});
    if (top < kBrightEnough)
        return -1;
    for (int q = 0; q < 4; ++q)
    {
        const uint8_t* c = Demo::kTileQuarters[q];
        const int qTop = std::max({c[0], c[1], c[2]});
        double worst = 0.0;
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::fabs(double(p[k]) / top - double(c[k]) / qTop));
        if (worst <= kHueTolerance)
            return q;
    }
    return -1;
}

const Testing::CapturedFrame* PlayedFrame()
{
    static const std::vector<Testing::CapturedFrame> frames =
        Testing::CaptureAndRead(HM_MESH_EMITTER_ARCHIVE, {kFrame}, {}, "mesh-emitter.png", kWidth, kHeight);
    return frames.empty() ? nullptr : &frames[0];
}

// On a failure the expected picture (the left square copied where the
// particles may show) and the captured one are kept beside the build.
void KeepPictures(const std::string& name, const Testing::CapturedFrame& frame)
{
    const Box source = SquareAt(kSourceX), shown = SquareAt(kShownX);
    const int shift = int(std::lround(source.x0 - shown.x0));
    const std::vector<uint8_t> expected = Testing::ExpectedPicture(kWidth, kHeight, [&](uint32_t x, uint32_t y, uint8_t* want) {
        const bool left = shown.Grown(1.0).HoldsCentreOf(x, y);
        const bool right = source.HoldsCentreOf(x, y);
        const uint8_t* from = left ? frame.At(x, y) : right ? frame.At(uint32_t(int(x) - shift), y) : nullptr;
        for (int c = 0; c < 3; ++c)
            want[c] = from ? from[c] : 0;
    });
    Testing::KeepFailurePictures(HM_MESH_EMITTER_FAILURES, name, expected, frame.rgba, kWidth, kHeight);
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: the two squares inside the frame and apart, their
// offset a whole number of pixels, so a particle's pixel and the object's
// pixel at the same place on the square line up.
TEST(MeshEmitterEndToEndGLTest, TheSquaresLieApartInsideTheFrame)
{
    const Box shown = SquareAt(kShownX).Grown(kSpriteMargin), source = SquareAt(kSourceX).Grown(kSpriteMargin);
    EXPECT_FALSE(shown.Overlaps(source));
    for (const Box& box : {shown, source})
    {
        EXPECT_GT(box.x0, 0.0);
        EXPECT_GT(box.y0, 0.0);
        EXPECT_LT(box.x1, double(kWidth));
        EXPECT_LT(box.y1, double(kHeight));
    }
    const double shift = SquareAt(kSourceX).x0 - SquareAt(kShownX).x0;
    EXPECT_DOUBLE_EQ(shift, std::round(shift));
    // A square's quarter is wider than the pixels left out around it.
    EXPECT_GT(kHalfSize * kScreen.PixelsPerUnit() / 2.0, 2.0 * kBlendMargin);
}

// The emitter finds the object's triangles: particles cover much of the
// right square and nothing lies outside the two squares.
TEST(MeshEmitterEndToEndGLTest, ParticlesAppearOnTheObjectAndNowhereElse)
{
    const Testing::CapturedFrame* frame = PlayedFrame();
    ASSERT_NE(frame, nullptr);
    const Box shown = SquareAt(kShownX), source = SquareAt(kSourceX);
    size_t onSource = 0, stray = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            if (IsBlackBackground(frame->At(x, y)))
                continue;
            if (source.Grown(kSpriteMargin).HoldsCentreOf(x, y))
                ++onSource;
            else if (!shown.Grown(1.0).HoldsCentreOf(x, y))
                ++stray;
        }
    EXPECT_EQ(stray, 0u);
    const double area = (source.x1 - source.x0) * (source.y1 - source.y0);
    EXPECT_GT(double(onSource), 0.3 * area);
    if (HasFailure())
        KeepPictures("placed", *frame);
}

// "Bake Texture Colours" gives each particle the colour of the object's
// texture where it was born: every bright particle pixel away from the
// picture's borders has the hue of one quarter, the one the object itself
// shows at that place, and every quarter has its particles.
TEST(MeshEmitterEndToEndGLTest, ParticlesTakeTheTextureColourOfTheirPlace)
{
    const Testing::CapturedFrame* frame = PlayedFrame();
    ASSERT_NE(frame, nullptr);
    const Box shown = SquareAt(kShownX), source = SquareAt(kSourceX);
    const int shift = int(std::lround(source.x0 - shown.x0));
    std::array<int, 4> perQuarter{};
    int compared = 0, unlike = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const uint8_t* p = frame->At(x, y);
            if (!AwayFromBorders(source, x, y) || std::max({p[0], p[1], p[2]}) < kBrightEnough)
                continue;
            const int drawn = QuarterOf(frame->At(uint32_t(int(x) - shift), y));
            const int baked = QuarterOf(p);
            ++compared;
            if (drawn < 0 || baked != drawn)
            {
                if (++unlike <= 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": particle (" << int(p[0]) << ", " << int(p[1])
                                  << ", " << int(p[2]) << ") in quarter " << baked << ", the object shows quarter "
                                  << drawn;
                continue;
            }
            ++perQuarter[size_t(baked)];
        }
    EXPECT_EQ(unlike, 0) << "of " << compared;
    for (int q = 0; q < 4; ++q)
        EXPECT_GT(perQuarter[size_t(q)], 100) << "quarter " << q;
    if (HasFailure())
        KeepPictures("colours", *frame);
}

} // namespace MeshEmitterProject
} // namespace
} // namespace Halvenmark::FXApplication
