// The Bake Lighting group end to end: the built player plays the
// bake-lighting project (tests/fixtures/bake-lighting, packed at build time
// with its quad) without the setup window, and the captures of frames 10
// and 40 are compared with what the project's numbers say. The scene, on
// the deferred path over the background (0, 0, 0.25):
// - a perspective "Camera" at (0, 0, -10) looking along +z with a vertical
//   field of view of 2 atan(2.25 / 10), so the plane z = 0 spans x -4..4 and
//   y -2.25..2.25 on the 640 x 360 output, 80 pixels a unit;
// - a "Directional Light" of brightness 1 shining along +z, straight onto
//   the quads, which face the camera;
// - six grey (0.5) "3D Object" quads of half size 0.8 at z = 0, in two rows
//   (y 1.1 and -1.1) of three (x -2.5, 0 and 2.5). Five sit each in a
//   "Bake Lighting" group whose "Bake Lights" links the light, 64 x 64
//   texels: top row "Textures" kept ("Continuous Baking" 0), "Textures"
//   baked every frame, and a group in "Disable Baking (Pass Through)";
//   bottom row "Vertex Colours" kept, "Vertex Colours" baked every frame,
//   and the sixth quad outside any group.
// A quad the live light lights is 0.5 x N.L = 0.5 grey, 128. A baked quad
// shows the light the bake gave it while the linked light leaves it out of
// the frame's lighting: lit once, as bright as the quad in pass-through,
// not twice as bright and not black; a kept bake still shows 30 frames
// after the frame that baked it.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "ScreenMath.h"
#include "TestPaths.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {
// Its own namespace: the suites of this folder are compiled together.
namespace BakeLightingProject {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr int kFirstFrame = 10;
constexpr int kLaterFrame = 40;

// The camera: 10 units from the plane, half the view 2.25 units high.
constexpr Testing::PerspectiveScreen kScreen{kWidth, kHeight, 10.0, 2.25};
constexpr double kFieldOfViewY = 25.36077;
constexpr double kPixelsPerUnit = kScreen.PixelsPerUnit();
constexpr double kQuadHalf = 0.8;

double PixelX(double x) { return kScreen.PixelX(x); }
double PixelY(double y) { return kScreen.PixelY(y); }

// The background and the lit grey as 8-bit captures hold them.
constexpr std::array<uint8_t, 3> kBackground = {0, 0, 64};
constexpr std::array<uint8_t, 3> kLitGrey = {128, 128, 128};

struct Quad
{
    const char* name;
    double x, y;
};

constexpr Quad kTexturesKept{"textures, kept", -2.5, 1.1};
constexpr Quad kTexturesEveryFrame{"textures, every frame", 0.0, 1.1};
constexpr Quad kPassThrough{"pass-through", 2.5, 1.1};
constexpr Quad kVertexColoursKept{"vertex colours, kept", -2.5, -1.1};
constexpr Quad kVertexColoursEveryFrame{"vertex colours, every frame", 0.0, -1.1};
constexpr Quad kOutside{"outside the groups", 2.5, -1.1};
constexpr Quad kQuads[] = {kTexturesKept,      kTexturesEveryFrame,      kPassThrough,
                           kVertexColoursKept, kVertexColoursEveryFrame, kOutside};

// Pixels whose centre lies inside the quad by `margin` pixels or more
// (margin < 0: within -margin pixels of it, or inside).
bool Inside(const Quad& quad, uint32_t x, uint32_t y, double margin)
{
    const double half = kQuadHalf * kPixelsPerUnit - margin;
    return std::fabs(x + 0.5 - PixelX(quad.x)) < half && std::fabs(y + 0.5 - PixelY(quad.y)) < half;
}

bool NearAnyQuad(uint32_t x, uint32_t y)
{
    for (const Quad& quad : kQuads)
        if (Inside(quad, x, y, -2.0))
            return true;
    return false;
}

// Frames 10 and 40, one player each; null when a run failed (with its
// failures reported).
const std::vector<Testing::CapturedFrame>* PlayedFrames()
{
    static const std::vector<Testing::CapturedFrame> frames = [] {
        std::vector<Testing::CapturedFrame> out;
        TestSupport::TempFolder folder;
        if (!folder.IsValid())
            return out;
        // One player at a time: a sanitized player peaks near 2.5 GB.
        const std::vector<std::string> options = {"+nosetup", "1"};
        for (int frame : {kFirstFrame, kLaterFrame})
            for (const Testing::CapturedRun& run :
                 Testing::CaptureFramesWithOptions(HM_BAKE_LIGHTING_ARCHIVE, {frame}, folder.Path(), false, options))
            {
                EXPECT_EQ(run.exitCode, 0) << "frame " << run.frame;
                Testing::CapturedFrame captured{
                    run.frame, Testing::ReadRgbaCapture(run.folder + "/bake-lighting.png", kWidth, kHeight), kWidth};
                if (run.exitCode != 0 || captured.rgba.empty())
                    return std::vector<Testing::CapturedFrame>{};
                out.push_back(std::move(captured));
            }
        return out;
    }();
    return frames.size() == 2 ? &frames : nullptr;
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: the field of view puts the plane's x -4..4 across the
// output, and the quads lie apart from each other and from the edges.
TEST(BakeLightingEndToEndGLTest, TheNumbersPlaceTheQuadsApart)
{
    EXPECT_NEAR(kScreen.FieldOfViewYDegrees(), kFieldOfViewY, 1e-5);
    EXPECT_DOUBLE_EQ(kPixelsPerUnit * 4.0, kWidth / 2.0);
    EXPECT_DOUBLE_EQ(PixelX(kTexturesKept.x - kQuadHalf), 56.0);
    EXPECT_DOUBLE_EQ(PixelX(kPassThrough.x + kQuadHalf), 584.0);
    EXPECT_DOUBLE_EQ(PixelY(kTexturesKept.y + kQuadHalf), 28.0);
    EXPECT_DOUBLE_EQ(PixelY(kVertexColoursKept.y - kQuadHalf), 332.0);
    EXPECT_DOUBLE_EQ(PixelY(kTexturesKept.y - kQuadHalf), 156.0);
    EXPECT_DOUBLE_EQ(PixelY(kVertexColoursKept.y + kQuadHalf), 204.0);
}

// Every quad, baked or not, shows the lit grey inside (4 pixels in from
// its edges) and the background stays everywhere else (2 pixels away from
// the quads): the groups' texture-space layers never reach the frame, a
// baked quad is neither black nor lit twice, and the kept bakes still show
// on frame 40.
TEST(BakeLightingEndToEndGLTest, EveryQuadIsLitOnceOverTheBackground)
{
    const std::vector<Testing::CapturedFrame>* frames = PlayedFrames();
    ASSERT_NE(frames, nullptr);
    for (const Testing::CapturedFrame& frame : *frames)
    {
        SCOPED_TRACE(frame.frame);
        const size_t wrong = Testing::ExpectPixels(
            frame, kWidth, kHeight, 4,
            [](uint32_t x, uint32_t y) -> std::optional<std::array<uint8_t, 3>> {
                for (const Quad& quad : kQuads)
                    if (Inside(quad, x, y, 4.0))
                        return kLitGrey;
                if (!NearAnyQuad(x, y))
                    return kBackground;
                return std::nullopt;
            },
            HM_BAKE_LIGHTING_FAILURES, "frame-" + std::to_string(frame.frame));
        EXPECT_EQ(wrong, 0u);
    }
}

// Quad by quad, the mean of its inside against the quad in pass-through,
// which the live light lights: within 3/255, so a picture that went wrong
// says which group it was.
TEST(BakeLightingEndToEndGLTest, EachBakedQuadIsAsBrightAsThePassThroughOne)
{
    const std::vector<Testing::CapturedFrame>* frames = PlayedFrames();
    ASSERT_NE(frames, nullptr);
    auto mean = [](const Testing::CapturedFrame& frame, const Quad& quad) {
        std::array<double, 3> sum = {};
        double count = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (Inside(quad, x, y, 4.0))
                {
                    for (int c = 0; c < 3; ++c)
                        sum[c] += frame.At(x, y)[c];
                    ++count;
                }
        for (double& s : sum)
            s /= count;
        return sum;
    };
    for (const Testing::CapturedFrame& frame : *frames)
    {
        const std::array<double, 3> reference = mean(frame, kPassThrough);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(reference[c], kLitGrey[c], 3.0) << "frame " << frame.frame;
        for (const Quad& quad : kQuads)
        {
            const std::array<double, 3> got = mean(frame, quad);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], reference[c], 3.0) << quad.name << ", frame " << frame.frame << ", channel " << c;
        }
    }
}

} // namespace BakeLightingProject
} // namespace
} // namespace Halvenmark::FXApplication
