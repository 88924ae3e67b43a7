// Particle collisions as a whole, seen from outside: the built player plays
// the particle collisions project (tests/fixtures/particle-collisions,
// packed at build time) at 640 x 360 and each capture is compared with what
// the project's numbers say it must show. One "Particle Root",
// "Deterministic", seen through an orthographic camera over black:
// - a "Primitive Emitter" of white particles at rest filling a sphere of
//   radius 0.3 at (0, 1.5), drawn by one unlit "Point Renderer";
// - a "Force Affector" turned to point down (pitch 90) accelerating every
//   particle by 4 units a second each second;
// - a "Primitive Collision Affector", a box of unit half size under
//   position (0, -1) and scale (1.5, 0.5, 10): its top face lies at
//   y = -0.5 across x = +-1.5, and it reaches far enough in depth to catch
//   the whole cloud. "Collision Velocity Scale" 0 takes away the speed into
//   the face, so the particles come to rest on it, "Particle Collision
//   Radius" 0.01 above.
// The player steps 1/30 s a frame: by frame 25 (0.83 s) the first particles
// have fallen about 1.4 units, not yet to the box; by frame 100 (3.3 s) the
// cloud's first second of particles lies on the top face.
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

constexpr uint32_t kCollisionsWidth = 640;
constexpr uint32_t kCollisionsHeight = 360;
constexpr int kFallingFrame = 25, kRestingFrame = 100;

// The camera: at z = -10 looking along +z, orthographic, an image 2 / zoom
// units high, so one scene unit is 90 pixels and the origin is the centre.
constexpr Testing::OrthographicScreen kCollisionsScreen{kCollisionsWidth, kCollisionsHeight, 0.5};

// "Particle Size" 4: a sprite spans 0.04 scene units either side of its
// particle; rasterisation may light a pixel whose centre lies just outside.
constexpr double kCollisionsSpriteMargin = 0.04 * kCollisionsScreen.PixelsPerUnit() + 1.0;

constexpr double kEmitterRadius = 0.3;
constexpr double kEmitterY = 1.5;
constexpr double kBoxTop = -0.5, kBoxBottom = -1.5, kBoxHalfWidth = 1.5;
constexpr double kRestHeight = kBoxTop + 0.01;

// Where particles may show at all: the emitter's sphere and the column
// straight below it down to the resting layer, grown by the sprite.
Box ColumnWindow()
{
    return Box{kCollisionsScreen.PixelX(-kEmitterRadius), kCollisionsScreen.PixelY(kEmitterY + kEmitterRadius),
               kCollisionsScreen.PixelX(kEmitterRadius), kCollisionsScreen.PixelY(kRestHeight)}
        .Grown(kCollisionsSpriteMargin);
}

// The box's inside as it shows, shrunk by the sprite: no particle's sprite
// may reach a pixel centre here.
Box BoxInside()
{
    return Box{kCollisionsScreen.PixelX(-kBoxHalfWidth), kCollisionsScreen.PixelY(kBoxTop),
               kCollisionsScreen.PixelX(kBoxHalfWidth), kCollisionsScreen.PixelY(kBoxBottom)}
        .Grown(-kCollisionsSpriteMargin);
}

// The resting layer on the top face, a sprite either side of it.
Box RestingBand()
{
    return Box{kCollisionsScreen.PixelX(-kEmitterRadius), kCollisionsScreen.PixelY(kRestHeight),
               kCollisionsScreen.PixelX(kEmitterRadius), kCollisionsScreen.PixelY(kRestHeight)}
        .Grown(kCollisionsSpriteMargin);
}

using Frame = Testing::CapturedFrame;

// The two frames, then both again from a second pair of players; empty when
// a run failed.
const std::vector<Frame>& PlayedCollisionsFrames()
{
    static const std::vector<Frame> frames = Testing::CaptureAndRead(
        HM_PARTICLE_COLLISIONS_ARCHIVE, {kFallingFrame, kRestingFrame}, {kFallingFrame, kRestingFrame},
        "particle-collisions.png", kCollisionsWidth, kCollisionsHeight);
    return frames;
}

// On a failure the expected picture (grey where particles may show, dark
// red over the box's inside), the captured one and their difference are
// kept beside the build for a look.
void KeepCollisionsPictures(const std::string& name, const Frame& frame)
{
    const std::vector<uint8_t> expected =
        Testing::ExpectedPicture(kCollisionsWidth, kCollisionsHeight, [](uint32_t x, uint32_t y, uint8_t* want) {
            if (BoxInside().HoldsCentreOf(x, y))
                want[0] = 96;
            else if (ColumnWindow().HoldsCentreOf(x, y))
                std::fill(want, want + 3, uint8_t(128));
        });
    Testing::KeepFailurePictures(HM_PARTICLE_COLLISIONS_FAILURES, name, expected, frame.rgba, kCollisionsWidth,
                                 kCollisionsHeight);
}

struct Counts
{
    size_t lit = 0, stray = 0, insideBox = 0, resting = 0, belowStart = 0;
};

Counts Count(const Frame& frame)
{
    Counts c;
    const Box column = ColumnWindow(), inside = BoxInside(), band = RestingBand();
    const double sphereBottom = kCollisionsScreen.PixelY(kEmitterY - kEmitterRadius) + kCollisionsSpriteMargin;
    for (uint32_t y = 0; y < kCollisionsHeight; ++y)
        for (uint32_t x = 0; x < kCollisionsWidth; ++x)
        {
            if (IsBlackBackground(frame.At(x, y)))
                continue;
            ++c.lit;
            c.stray += !column.HoldsCentreOf(x, y);
            c.insideBox += inside.HoldsCentreOf(x, y);
            c.resting += band.HoldsCentreOf(x, y);
            c.belowStart += y + 0.5 > sphereBottom;
        }
    return c;
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: the windows inside the frame, the box's inside below
// the resting band and wider than the column.
TEST(ParticleCollisionsEndToEndGLTest, TheComputedWindowsLieInsideTheFrame)
{
    for (const Box& window : {ColumnWindow(), BoxInside(), RestingBand()})
    {
        EXPECT_GT(window.x0, 0.0);
        EXPECT_GT(window.y0, 0.0);
        EXPECT_LT(window.x1, double(kCollisionsWidth));
        EXPECT_LT(window.y1, double(kCollisionsHeight));
    }
    EXPECT_GT(BoxInside().y0, RestingBand().y1);
    EXPECT_LT(BoxInside().x0, ColumnWindow().x0);
    EXPECT_NEAR(kCollisionsScreen.PixelY(kBoxTop), 225.0, 1e-9);
    EXPECT_NEAR(BoxInside().y0, 225.0 + 3.6 + 1.0, 1e-9);
}

// Every frame of both runs: particles only in the emitter's column (the
// force points straight down, nothing pushes them sideways), and none
// inside the box.
TEST(ParticleCollisionsEndToEndGLTest, NoParticleEntersTheBox)
{
    const std::vector<Frame>& frames = PlayedCollisionsFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(frame.frame));
        const Counts c = Count(frame);
        EXPECT_EQ(c.insideBox, 0u) << "lit pixels inside the box";
        EXPECT_EQ(c.stray, 0u) << "lit pixels outside the column";
        EXPECT_GT(c.lit, 500u);
        if (c.insideBox + c.stray != 0 || c.lit <= 500)
            KeepCollisionsPictures(
                "frame-" + std::to_string(frame.frame) + "-" + std::to_string(&frame - frames.data()), frame);
    }
}

// The force pulls the cloud down out of its sphere; by the early frame
// nothing has reached the box yet, by the late one a layer rests on its top
// face.
TEST(ParticleCollisionsEndToEndGLTest, TheCloudFallsAndComesToRestOnTheTopFace)
{
    const std::vector<Frame>& frames = PlayedCollisionsFrames();
    ASSERT_EQ(frames.size(), 4u);
    const Counts early = Count(frames[0]);
    const Counts late = Count(frames[1]);
    ASSERT_EQ(frames[0].frame, kFallingFrame);
    ASSERT_EQ(frames[1].frame, kRestingFrame);
    EXPECT_GT(early.belowStart, 50u) << "the early cloud has not fallen";
    EXPECT_EQ(early.resting, 0u) << "particles reached the box too early";
    // A packed layer: over half of the band's some 560 pixel centres (0.6
    // units wide and a sprite either side of the layer) lit.
    EXPECT_GT(late.resting, 300u) << "no resting layer on the top face";
}

// "Deterministic" on: a second player's capture of each frame is the first
// one's, within one step of a channel.
TEST(ParticleCollisionsEndToEndGLTest, TwoRunsCaptureTheSameFrames)
{
    const std::vector<Frame>& frames = PlayedCollisionsFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < 2; ++i)
    {
        const Frame& first = frames[i];
        const Frame& second = frames[i + 2];
        SCOPED_TRACE("frame " + std::to_string(first.frame));
        ASSERT_EQ(first.frame, second.frame);
        size_t differ = 0;
        int largest = 0;
        for (size_t p = 0; p < first.rgba.size(); ++p)
        {
            const int d = std::abs(int(first.rgba[p]) - int(second.rgba[p]));
            largest = std::max(largest, d);
            differ += d > 1;
        }
        EXPECT_EQ(differ, 0u) << "largest difference " << largest;
    }
}

} // namespace
} // namespace Halvenmark::FXApplication
