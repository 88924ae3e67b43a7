// The GPU particle system as a whole, seen from outside: the built player
// plays the particle project (tests/fixtures/particles, packed at build
// time) and each capture is compared with what the project's numbers say
// it must show. Two "Particle Root"s of 4,096 particles each, both
// "Deterministic", seen through an orthographic camera over black:
// - a "Primitive Emitter" filling a sphere of radius 0.5 at (-1.5, 0) with
//   red particles, drawn by an unlit "Point Renderer" (left);
// - a "Primitive Emitter" filling a box of half size 0.4 at (1.5, 0) with
//   green particles, joined slot to slot by an unlit "Line Renderer"
//   (right).
// The particles live 10 s and never move; the emitters add a tenth and a
// fiftieth of the system's capacity a second, so each cloud only fills in.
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

namespace Halvenmark::FXApplication {
namespace {

using Testing::Box;
using Testing::IsBlackBackground;
using Testing::SecondsOfFrame;

constexpr uint32_t kParticlesWidth = 320;
constexpr uint32_t kParticlesHeight = 180;

// Frame n of an automated run shows (n + 1) / 30 s. The last frame is
// played twice, by two players one after the other.
constexpr int kParticlesEarly = 5, kParticlesMiddle = 15, kParticlesLate = 30;

// The camera: at z = -10 looking along +z, orthographic, an image 2 / zoom
// units high, so one scene unit is 45 pixels.
constexpr double kParticlesCameraZoom = 0.5;
constexpr double kParticlesPixelsPerUnit = kParticlesHeight * kParticlesCameraZoom / 2.0;
constexpr double kCapacity = 4096;
// A particle lives this long; no capture comes near it.
constexpr double kLifeSeconds = 10.0;

// One system as the test sees it: where its emitter's shape projects, how
// far past it its renderer may draw, its colour channel and its rate.
struct Cloud
{
    const char* name;
    double x, y, halfSize; // the shape's centre and half size, scene units
    double drawMargin;     // pixels past the shape a lit pixel may lie
    int channel;           // the emitter's colour: 0 red, 1 green
    double rate;           // "Emission Rate": a share of the capacity a second

    // The projected shape's bounding square, in pixels from the top left.
    Box ShapeBox() const
    {
        const double cx = kParticlesWidth * 0.5 + x * kParticlesPixelsPerUnit,
                     cy = kParticlesHeight * 0.5 - y * kParticlesPixelsPerUnit;
        const double r = halfSize * kParticlesPixelsPerUnit;
        return {cx - r, cy - r, cx + r, cy + r};
    }
    Box Window() const { return ShapeBox().Grown(drawMargin); }
    double ParticlesAt(int frame) const { return SecondsOfFrame(frame) * rate * kCapacity; }
};

// Rasterisation may light a pixel whose centre lies just outside a sprite
// or a line.
constexpr double kRasterMargin = 1.0;
// "Particle Size" 4: a sprite spans 0.04 scene units either side of its
// particle. A one-pixel line between two particles of a convex shape stays
// inside it.
constexpr Cloud kSphere{"sphere", -1.5, 0.0, 0.5, 4 * 0.01 * kParticlesPixelsPerUnit + kRasterMargin, 0, 0.1};
constexpr Cloud kBox{"box", 1.5, 0.0, 0.4, kRasterMargin, 1, 0.02};
constexpr const Cloud* kClouds[] = {&kSphere, &kBox};

// The emitter's colour as an unlit renderer shows it: its channel alone,
// dimmer while a young particle fades in.
bool IsOfChannel(const uint8_t* p, int channel)
{
    for (int c = 0; c < 3; ++c)
        if ((c == channel) != (p[c] > 2))
            return false;
    return true;
}

using Frame = Testing::CapturedFrame;

size_t Lit(const Frame& frame)
{
    size_t lit = 0;
    for (uint32_t y = 0; y < kParticlesHeight; ++y)
        for (uint32_t x = 0; x < kParticlesWidth; ++x)
            lit += !IsBlackBackground(frame.At(x, y));
    return lit;
}

// The frames in the order asked for, the late one twice, played once for
// every test of the suite that asks; empty when a run failed.
const std::vector<Frame>& PlayedParticlesFrames()
{
    static const std::vector<Frame> frames =
        Testing::CaptureAndRead(HM_PARTICLES_ARCHIVE, {kParticlesEarly, kParticlesMiddle, kParticlesLate},
                                {kParticlesLate}, "particles.png", kParticlesWidth, kParticlesHeight);
    return frames;
}

// On a failure the expected picture (grey where a cloud may show), the
// captured one and their difference are kept beside the build for a look.
void KeepParticlesPictures(const std::string& name, const Frame& frame)
{
    const std::vector<uint8_t> expected =
        Testing::ExpectedPicture(kParticlesWidth, kParticlesHeight, [](uint32_t x, uint32_t y, uint8_t* want) {
            const bool may = kSphere.Window().HoldsCentreOf(x, y) || kBox.Window().HoldsCentreOf(x, y);
            std::fill(want, want + 3, uint8_t(may ? 128 : 0));
        });
    Testing::KeepFailurePictures(HM_PARTICLES_FAILURES, name, expected, frame.rgba, kParticlesWidth, kParticlesHeight);
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: the two windows inside the frame and apart, and the
// emitters still far from the capacity and the life at the last frame, so
// no particle has died or been refused when it is captured.
TEST(ParticlesEndToEndGLTest, TheComputedWindowsLieApartInsideTheFrame)
{
    for (const Cloud* cloud : kClouds)
    {
        SCOPED_TRACE(cloud->name);
        const Box window = cloud->Window();
        EXPECT_GT(window.x0, 0.0);
        EXPECT_GT(window.y0, 0.0);
        EXPECT_LT(window.x1, double(kParticlesWidth));
        EXPECT_LT(window.y1, double(kParticlesHeight));
        EXPECT_LT(cloud->ParticlesAt(kParticlesLate), kCapacity);
    }
    EXPECT_FALSE(kSphere.Window().Overlaps(kBox.Window()));
    EXPECT_NEAR(kSphere.Window().x1 - kSphere.Window().x0, 2 * (22.5 + 1.8 + 1.0), 1e-9);
    EXPECT_NEAR(kBox.Window().x1 - kBox.Window().x0, 2 * (18.0 + 1.0), 1e-9);
    EXPECT_LT(SecondsOfFrame(kParticlesLate), kLifeSeconds);
}

// Every frame: each cloud's colour inside its window, the clear colour
// outside both, each cloud spread over its shape (lit on every side of its
// centre) and centred on it, and lighting twice as many pixels as it
// has particles.
TEST(ParticlesEndToEndGLTest, ParticlesShowOnlyInsideTheirProjectedShapes)
{
    const std::vector<Frame>& frames = PlayedParticlesFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(frame.frame));
        bool failed = false;
        size_t stray = 0;
        for (uint32_t y = 0; y < kParticlesHeight; ++y)
            for (uint32_t x = 0; x < kParticlesWidth; ++x)
                stray += !IsBlackBackground(frame.At(x, y)) && !kSphere.Window().HoldsCentreOf(x, y) &&
                         !kBox.Window().HoldsCentreOf(x, y);
        EXPECT_EQ(stray, 0u) << "lit pixels outside both windows";
        failed = failed || stray != 0;
        for (const Cloud* cloud : kClouds)
        {
            SCOPED_TRACE(cloud->name);
            const Box window = cloud->Window();
            const Box shape = cloud->ShapeBox();
            const double cx = (shape.x0 + shape.x1) * 0.5, cy = (shape.y0 + shape.y1) * 0.5;
            size_t inside = 0, otherColour = 0;
            size_t left = 0, right = 0, above = 0, below = 0;
            double sumX = 0.0, sumY = 0.0;
            for (uint32_t y = 0; y < kParticlesHeight; ++y)
                for (uint32_t x = 0; x < kParticlesWidth; ++x)
                {
                    const uint8_t* p = frame.At(x, y);
                    if (IsBlackBackground(p) || !window.HoldsCentreOf(x, y))
                        continue;
                    ++inside;
                    otherColour += !IsOfChannel(p, cloud->channel);
                    sumX += x + 0.5;
                    sumY += y + 0.5;
                    left += x + 0.5 < cx;
                    right += x + 0.5 > cx;
                    above += y + 0.5 < cy;
                    below += y + 0.5 > cy;
                }
            // A sprite is 3.6 pixels a side and a line joins particles
            // tens of pixels apart, so even overlapping, a cloud lights
            // twice as many pixels as it has particles.
            const double particles = cloud->ParticlesAt(frame.frame);
            EXPECT_GE(double(inside), 2.0 * particles) << "about " << particles << " particles";
            EXPECT_EQ(otherColour, 0u) << "lit pixels of another colour than the emitter's";
            EXPECT_GT(left, inside / 5);
            EXPECT_GT(right, inside / 5);
            EXPECT_GT(above, inside / 5);
            EXPECT_GT(below, inside / 5);
            if (inside > 0)
            {
                EXPECT_NEAR(sumX / double(inside), cx, 5.0);
                EXPECT_NEAR(sumY / double(inside), cy, 5.0);
            }
            failed = failed || double(inside) < 2.0 * particles || otherColour != 0;
        }
        if (failed)
            KeepParticlesPictures("frame-" + std::to_string(frame.frame), frame);
    }
}

// Emission between frames: each cloud lights more pixels frame by frame,
// and only adds to what the earlier frame lit: its particles neither move
// nor die yet, and a new particle takes the next free slot, so the lines
// already joining slot to slot stay.
TEST(ParticlesEndToEndGLTest, TheCloudsFillInFromFrameToFrame)
{
    const std::vector<Frame>& frames = PlayedParticlesFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i + 2 < frames.size(); ++i)
    {
        const Frame& before = frames[i];
        const Frame& after = frames[i + 1];
        SCOPED_TRACE("frames " + std::to_string(before.frame) + " and " + std::to_string(after.frame));
        for (const Cloud* cloud : kClouds)
        {
            SCOPED_TRACE(cloud->name);
            const Box window = cloud->Window();
            size_t vanished = 0, appeared = 0, litBefore = 0, litAfter = 0;
            for (uint32_t y = 0; y < kParticlesHeight; ++y)
                for (uint32_t x = 0; x < kParticlesWidth; ++x)
                {
                    if (!window.HoldsCentreOf(x, y))
                        continue;
                    const bool was = !IsBlackBackground(before.At(x, y)), is = !IsBlackBackground(after.At(x, y));
                    vanished += was && !is;
                    appeared += !was && is;
                    litBefore += was;
                    litAfter += is;
                }
            EXPECT_EQ(vanished, 0u) << "a lit pixel went dark: a particle moved or died";
            EXPECT_GT(appeared, 20u);
            EXPECT_GT(litAfter, litBefore);
        }
    }
}

// "Deterministic" on: a second player's capture of the same frame is the
// first one's, within one step of a channel (the order inside a sort cell
// is not fixed, and blending follows it).
TEST(ParticlesEndToEndGLTest, TwoRunsCaptureTheSameFrame)
{
    const std::vector<Frame>& frames = PlayedParticlesFrames();
    ASSERT_EQ(frames.size(), 4u);
    const Frame& first = frames[2];
    const Frame& second = frames[3];
    ASSERT_EQ(first.frame, second.frame);
    size_t differ = 0;
    int largest = 0;
    for (size_t i = 0; i < first.rgba.size(); ++i)
    {
        const int d = std::abs(int(first.rgba[i]) - int(second.rgba[i]));
        largest = std::max(largest, d);
        differ += d > 1;
    }
    EXPECT_EQ(differ, 0u) << "largest difference " << largest;
    EXPECT_GT(Lit(first), 0u);
}

} // namespace
} // namespace Halvenmark::FXApplication
