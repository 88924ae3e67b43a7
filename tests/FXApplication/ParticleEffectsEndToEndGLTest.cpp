// Particle shading and affectors as a whole, seen from outside: the built
// player plays the particle effects project (tests/fixtures/particle-effects,
// packed at build time) at 640 x 360 and each capture is compared with what
// the project's numbers say it must show. One "Particle Root" of 4,096 slots,
// "Deterministic", seen through an orthographic camera over black:
// - two "Primitive Emitter"s of white particles at rest filling spheres of
//   radius 0.3, A at (-1.5, 0) and B at (1.5, 0), drawn by one unlit
//   "Point Renderer";
// - a "Keyed Colour" (constant (1, 0, 0, 1), "Multiply") that names A in
//   "Affected Emitters": A's particles show red, B's stay white;
// - a "Velocity Affector" turned to point up (pitch -90) that names B: B's
//   particles rise out of its sphere;
// - a "Kill Box Affector" ("Outside") scaled (3, 1.2, 3): everything beyond
//   x = +-3, y = +-1.2 dies, so B's column ends at y 1.2 while A, inside it,
//   lives on.
// The particles live 10 s; the emitters add a twentieth of the capacity a
// second each, so the slots never run out.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "ScreenMath.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::Box;
using Testing::IsBlackBackground;

constexpr uint32_t kEffectsWidth = 640;
constexpr uint32_t kEffectsHeight = 360;
constexpr int kEarly = 25, kLate = 100;

// The camera: at z = -10 looking along +z, orthographic, an image 2 / zoom
// units high, so one scene unit is 90 pixels and the origin is the centre.
constexpr Testing::OrthographicScreen kScreen{kEffectsWidth, kEffectsHeight, 0.5};

// "Particle Size" 4: a sprite spans 0.04 scene units either side of its
// particle; rasterisation may light a pixel whose centre lies just outside.
constexpr double kSpriteMargin = 0.04 * kScreen.PixelsPerUnit() + 1.0;

constexpr double kSphereRadius = 0.3;
constexpr double kAx = -1.5, kBx = 1.5;
// The kill box's half height: its local +-1 scaled by "Scale Y".
constexpr double kKillTop = 1.2;

// A's sphere projected, grown by the sprite.
Box RedWindow()
{
    return Box{kScreen.PixelX(kAx - kSphereRadius), kScreen.PixelY(kSphereRadius), kScreen.PixelX(kAx + kSphereRadius),
               kScreen.PixelY(-kSphereRadius)}
        .Grown(kSpriteMargin);
}

// B's column: its sphere's width, from the sphere's bottom up to the kill
// box's top, grown by the sprite.
Box WhiteWindow()
{
    return Box{kScreen.PixelX(kBx - kSphereRadius), kScreen.PixelY(kKillTop), kScreen.PixelX(kBx + kSphereRadius),
               kScreen.PixelY(-kSphereRadius)}
        .Grown(kSpriteMargin);
}

// A's particles through the shading: red alone, dimmer while young ones
// fade in.
bool IsRed(const uint8_t* p)
{
    return p[0] > 2 && p[1] <= 2 && p[2] <= 2;
}

// B's untouched white, grey while young ones fade in.
bool IsWhite(const uint8_t* p)
{
    return !IsBlackBackground(p) && std::abs(int(p[0]) - int(p[1])) <= 2 && std::abs(int(p[1]) - int(p[2])) <= 2;
}

using Frame = Testing::CapturedFrame;

// The two frames, then both again from a second pair of players; empty when
// a run failed.
const std::vector<Frame>& PlayedEffectsFrames()
{
    static const std::vector<Frame> frames =
        Testing::CaptureAndRead(HM_PARTICLE_EFFECTS_ARCHIVE, {kEarly, kLate}, {kEarly, kLate}, "particle-effects.png",
                                kEffectsWidth, kEffectsHeight);
    return frames;
}

// On a failure the expected picture (dark red and grey where each colour
// may show), the captured one and their difference are kept beside the
// build for a look.
void KeepEffectsPictures(const std::string& name, const Frame& frame)
{
    const std::vector<uint8_t> expected =
        Testing::ExpectedPicture(kEffectsWidth, kEffectsHeight, [](uint32_t x, uint32_t y, uint8_t* want) {
            if (RedWindow().HoldsCentreOf(x, y))
                want[0] = 128;
            else if (WhiteWindow().HoldsCentreOf(x, y))
                std::fill(want, want + 3, uint8_t(128));
        });
    Testing::KeepFailurePictures(HM_PARTICLE_EFFECTS_FAILURES, name, expected, frame.rgba, kEffectsWidth,
                                 kEffectsHeight);
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: both windows inside the frame and apart, and the kill
// box's unscaled face (y 1) and its scaled one (y 1.2) two sprites apart,
// so that white between them shows that "Scale Y" reached the box.
TEST(ParticleEffectsEndToEndGLTest, TheComputedWindowsLieApartInsideTheFrame)
{
    for (const Box& window : {RedWindow(), WhiteWindow()})
    {
        EXPECT_GT(window.x0, 0.0);
        EXPECT_GT(window.y0, 0.0);
        EXPECT_LT(window.x1, double(kEffectsWidth));
        EXPECT_LT(window.y1, double(kEffectsHeight));
    }
    EXPECT_FALSE(RedWindow().Overlaps(WhiteWindow()));
    EXPECT_NEAR(RedWindow().x1 - RedWindow().x0, 2 * (27.0 + 3.6 + 1.0), 1e-9);
    EXPECT_NEAR(WhiteWindow().y0, 180.0 - 108.0 - 4.6, 1e-9);
    EXPECT_GT(kScreen.PixelY(1.0) - kScreen.PixelY(kKillTop), 2.0 * kSpriteMargin);
}

// Every frame of both runs: red only in A's window and white only in B's
// column (the shading reached A alone, the velocity affector B alone, and
// nothing rose past the kill box), the clear colour everywhere else, and
// both clouds present. A outside an unscaled box (x +-1) would have died,
// as would both clouds under "Inside".
TEST(ParticleEffectsEndToEndGLTest, EachColourShowsOnlyWhereItsEmitterAndAffectorsPutIt)
{
    const std::vector<Frame>& frames = PlayedEffectsFrames();
    ASSERT_EQ(frames.size(), 4u);
    const Box red = RedWindow(), white = WhiteWindow();
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(frame.frame));
        size_t redInside = 0, whiteInside = 0, redStray = 0, whiteStray = 0, otherColour = 0;
        for (uint32_t y = 0; y < kEffectsHeight; ++y)
            for (uint32_t x = 0; x < kEffectsWidth; ++x)
            {
                const uint8_t* p = frame.At(x, y);
                if (IsBlackBackground(p))
                    continue;
                if (IsRed(p))
                    (red.HoldsCentreOf(x, y) ? redInside : redStray) += 1;
                else if (IsWhite(p))
                    (white.HoldsCentreOf(x, y) ? whiteInside : whiteStray) += 1;
                else
                    ++otherColour;
            }
        EXPECT_EQ(redStray, 0u) << "red pixels outside A's window";
        EXPECT_EQ(whiteStray, 0u) << "white pixels outside B's column";
        EXPECT_EQ(otherColour, 0u) << "lit pixels neither red nor white";
        // Some 180 particles each by the early frame, each a sprite over
        // 7 pixels a side, overlapping within the sphere.
        EXPECT_GT(redInside, 500u);
        EXPECT_GT(whiteInside, 500u);
        if (redStray + whiteStray + otherColour != 0 || redInside <= 500 || whiteInside <= 500)
            KeepEffectsPictures("frame-" + std::to_string(frame.frame) + "-" + std::to_string(&frame - frames.data()),
                                frame);
    }
}

// The velocity affector points up: by the late frame B's particles have
// left its sphere, and some climbed past the unscaled box's face (y 1) yet
// none past the scaled one, already checked above. A's stay in their
// sphere: nothing pushes them.
TEST(ParticleEffectsEndToEndGLTest, BsParticlesRiseAboveItsSphereUpToTheKillBox)
{
    const std::vector<Frame>& frames = PlayedEffectsFrames();
    ASSERT_EQ(frames.size(), 4u);
    const Frame& late = frames[1];
    ASSERT_EQ(late.frame, kLate);
    const double sphereTop = kScreen.PixelY(kSphereRadius) - kSpriteMargin;
    const double unscaledFace = kScreen.PixelY(1.0) - kSpriteMargin;
    size_t aboveSphere = 0, aboveUnscaledFace = 0;
    for (uint32_t y = 0; y < kEffectsHeight; ++y)
        for (uint32_t x = 0; x < kEffectsWidth; ++x)
            if (IsWhite(late.At(x, y)))
            {
                aboveSphere += y + 0.5 < sphereTop;
                aboveUnscaledFace += y + 0.5 < unscaledFace;
            }
    EXPECT_GT(aboveSphere, 100u);
    EXPECT_GT(aboveUnscaledFace, 0u);
}

// "Deterministic" on: a second player's capture of each frame is the first
// one's, within one step of a channel (the order inside a sort cell is not
// fixed, and blending follows it).
TEST(ParticleEffectsEndToEndGLTest, TwoRunsCaptureTheSameFrames)
{
    const std::vector<Frame>& frames = PlayedEffectsFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < 2; ++i)
    {
        const Frame& first = frames[i];
        const Frame& second = frames[i + 2];
        SCOPED_TRACE("frame " + std::to_string(first.frame));
        ASSERT_EQ(first.frame, second.frame);
        size_t differ = 0, lit = 0;
        int largest = 0;
        for (size_t p = 0; p < first.rgba.size(); ++p)
        {
            const int d = std::abs(int(first.rgba[p]) - int(second.rgba[p]));
            largest = std::max(largest, d);
            differ += d > 1;
            lit += p % 4 != 3 && first.rgba[p] > 2;
        }
        EXPECT_EQ(differ, 0u) << "largest difference " << largest;
        EXPECT_GT(lit, 0u);
    }
}

} // namespace
} // namespace Halvenmark::FXApplication
