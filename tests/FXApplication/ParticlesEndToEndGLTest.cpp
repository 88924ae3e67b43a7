// The GPU particle system as a whole, seen from outside: the built player
// plays the particle project (tests/fixtures/particles, packed at build
// time) and each capture is compared with what the project's numbers say
// it must show. A "Particle Root" of 4,096 particles, "Deterministic" on,
// holds a "Primitive Emitter" filling a sphere of radius 0.5 at (-1.5, 0)
// with red particles that live 10 s and never move, drawn by an unlit
// "Point Renderer", seen through an orthographic camera over black.
// The emitter adds a tenth of the system's capacity a second, so the
// cloud only fills in: what one frame lights, every later frame lights too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "ScreenMath.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::Box;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

// Frame n of an automated run shows (n + 1) / 30 s. The last frame is
// played twice, by two players side by side.
constexpr int kEarly = 5, kMiddle = 15, kLate = 30;
constexpr double kFrameStepSeconds = 1.0 / 30.0;

// The camera: at z = -10 looking along +z, orthographic, an image 2 / zoom
// units high, so one scene unit is 45 pixels.
constexpr double kCameraZoom = 0.5;
constexpr double kPixelsPerUnit = kHeight * kCameraZoom / 2.0;

// The emitter's sphere and the sprites' half size: "Particle Size" 4 is
// 0.04 scene units either side of a particle's centre.
constexpr double kSphereX = -1.5, kSphereY = 0.0, kSphereRadius = 0.5;
constexpr double kSpriteHalfUnits = 4 * 0.01;
// Rasterisation may light a pixel whose centre lies just outside a sprite.
constexpr double kRasterMargin = 1.0;

// The emission: "Emission Rate" 0.1 of "Max Particle Count" 4,096 a second.
constexpr double kParticlesPerSecond = 0.1 * 4096;

double SecondsOfFrame(int frame)
{
    return (frame + 1) * kFrameStepSeconds;
}

// The projected sphere's bounding square, in pixels from the top left.
Box SphereBox()
{
    const double cx = kWidth * 0.5 + kSphereX * kPixelsPerUnit, cy = kHeight * 0.5 - kSphereY * kPixelsPerUnit;
    const double r = kSphereRadius * kPixelsPerUnit;
    return {cx - r, cy - r, cx + r, cy + r};
}

// Where a particle's sprite may light pixels: the sphere grown by the
// sprite's half size and the rasteriser's margin.
Box ParticleWindow()
{
    return SphereBox().Grown(kSpriteHalfUnits * kPixelsPerUnit + kRasterMargin);
}

bool IsBackground(const uint8_t* p)
{
    return p[0] <= 2 && p[1] <= 2 && p[2] <= 2;
}

// The emitter's colour, as an unlit sprite shows it: red alone, dimmer
// while a young particle fades in.
bool IsRed(const uint8_t* p)
{
    return p[0] > 2 && p[1] <= 2 && p[2] <= 2;
}

struct Frame
{
    int frame = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * kWidth + x) * 4]; }
    size_t Lit() const
    {
        size_t lit = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                lit += !IsBackground(At(x, y));
        return lit;
    }
};

// The frames in the order asked for, the late one twice, played once for
// every test of the suite that asks; empty when a run failed.
const std::vector<Frame>& PlayedFrames()
{
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        TestSupport::TempFolder folder;
        if (!folder.IsValid())
            return out;
        // Two players of the same frame must capture into folders of their own.
        std::vector<Testing::CapturedRun> runs =
            Testing::CaptureFrames(HM_PARTICLES_ARCHIVE, {kEarly, kMiddle, kLate}, folder.Path());
        const std::vector<Testing::CapturedRun> again =
            Testing::CaptureFrames(HM_PARTICLES_ARCHIVE, {kLate}, folder.Path() + "/again");
        runs.insert(runs.end(), again.begin(), again.end());
        for (const Testing::CapturedRun& run : runs)
        {
            EXPECT_EQ(run.exitCode, 0) << "frame " << run.frame;
            Frame frame{run.frame, Testing::ReadRgbaCapture(run.folder + "/particles.png", kWidth, kHeight)};
            if (run.exitCode != 0 || frame.rgba.empty())
                return std::vector<Frame>();
            out.push_back(std::move(frame));
        }
        return out;
    }();
    return frames;
}

// On a failure the expected picture (grey where particles may show), the
// captured one and their difference are kept beside the build for a look.
void KeepPictures(const std::string& name, const Frame& frame)
{
    const Box window = ParticleWindow();
    std::vector<uint8_t> expected(frame.rgba.size(), 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            uint8_t* want = &expected[(size_t(y) * kWidth + x) * 4];
            std::fill(want, want + 3, uint8_t(window.HoldsCentreOf(x, y) ? 128 : 0));
            want[3] = 255;
        }
    const std::string folder = HM_PARTICLES_FAILURES;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::vector<uint8_t> difference(expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        difference[i] = i % 4 == 3 ? 255 : uint8_t(std::abs(int(expected[i]) - int(frame.rgba[i])));
    std::vector<uint8_t> actual = frame.rgba;
    std::vector<uint8_t> scratch(size_t(kWidth) * kHeight * 8);
    std::vector<uint8_t>* pictures[] = {&expected, &actual, &difference};
    const char* kinds[] = {"expected", "actual", "difference"};
    for (size_t i = 0; i < 3; ++i)
    {
        const std::string path = folder + "/" + name + "-" + kinds[i] + ".png";
        EXPECT_TRUE(Core::BaseRenderDevice::WriteImageFile(path, ".png", pictures[i]->data(), kWidth, kHeight,
                                                           scratch.data(), scratch.size(), true))
            << path;
    }
    ADD_FAILURE() << "pictures kept in " << folder << "/" << name << "-{expected,actual,difference}.png";
}

// ---- Tests ---------------------------------------------------------------------------------

// The model itself: the particle window inside the frame, and the emitter
// still far from the system's capacity at the last frame, so no particle
// has died or been refused when it is captured.
TEST(ParticlesEndToEndGLTest, TheComputedWindowLiesInsideTheFrame)
{
    const Box window = ParticleWindow();
    EXPECT_GT(window.x0, 0.0);
    EXPECT_GT(window.y0, 0.0);
    EXPECT_LT(window.x1, double(kWidth));
    EXPECT_LT(window.y1, double(kHeight));
    EXPECT_NEAR(window.x1 - window.x0, 2 * (22.5 + 1.8 + 1.0), 1e-9);
    EXPECT_LT(SecondsOfFrame(kLate) * kParticlesPerSecond, 4096.0);
    EXPECT_LT(SecondsOfFrame(kLate), 10.0) << "a particle lives 10 s";
}

// Every frame: red inside the window, the clear colour outside it, a cloud
// spread over the sphere (lit on each side of its centre) and centred on
// it.
TEST(ParticlesEndToEndGLTest, ParticlesShowOnlyInsideTheProjectedSphere)
{
    const std::vector<Frame>& frames = PlayedFrames();
    ASSERT_EQ(frames.size(), 4u);
    const Box window = ParticleWindow();
    const Box sphere = SphereBox();
    const double cx = (sphere.x0 + sphere.x1) * 0.5, cy = (sphere.y0 + sphere.y1) * 0.5;
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(frame.frame));
        size_t inside = 0, stray = 0, notRed = 0;
        size_t left = 0, right = 0, above = 0, below = 0;
        double sumX = 0.0, sumY = 0.0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = frame.At(x, y);
                if (IsBackground(p))
                    continue;
                if (!window.HoldsCentreOf(x, y))
                {
                    ++stray;
                    continue;
                }
                ++inside;
                notRed += !IsRed(p);
                sumX += x + 0.5;
                sumY += y + 0.5;
                left += x + 0.5 < cx;
                right += x + 0.5 > cx;
                above += y + 0.5 < cy;
                below += y + 0.5 > cy;
            }
        // Each live particle is a sprite of 3.6 pixels a side, so even
        // heavily overlapped the cloud lights more pixels than a small
        // fraction of its particles.
        const double particles = SecondsOfFrame(frame.frame) * kParticlesPerSecond;
        EXPECT_GE(double(inside), particles * 0.5) << "about " << particles << " particles";
        EXPECT_EQ(stray, 0u) << "lit pixels outside the sphere grown by the sprite";
        EXPECT_EQ(notRed, 0u) << "lit pixels of another colour than the emitter's";
        EXPECT_GT(left, inside / 5);
        EXPECT_GT(right, inside / 5);
        EXPECT_GT(above, inside / 5);
        EXPECT_GT(below, inside / 5);
        if (inside > 0)
        {
            EXPECT_NEAR(sumX / double(inside), cx, 4.0);
            EXPECT_NEAR(sumY / double(inside), cy, 4.0);
        }
        if (double(inside) < particles * 0.5 || stray != 0 || notRed != 0)
            KeepPictures("frame-" + std::to_string(frame.frame), frame);
    }
}

// Emission between frames: the cloud only fills in, since its particles
// neither move nor die yet, and each later frame lights more than the one
// before it.
TEST(ParticlesEndToEndGLTest, TheCloudFillsInFromFrameToFrame)
{
    const std::vector<Frame>& frames = PlayedFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i + 2 < frames.size(); ++i)
    {
        const Frame& before = frames[i];
        const Frame& after = frames[i + 1];
        SCOPED_TRACE("frames " + std::to_string(before.frame) + " and " + std::to_string(after.frame));
        size_t vanished = 0, appeared = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                const bool was = !IsBackground(before.At(x, y)), is = !IsBackground(after.At(x, y));
                vanished += was && !is;
                appeared += !was && is;
            }
        EXPECT_EQ(vanished, 0u) << "a lit pixel went dark: a particle moved or died";
        EXPECT_GT(appeared, 20u);
        EXPECT_GT(after.Lit(), before.Lit());
    }
}

// "Deterministic" on: a second player's capture of the same frame is the
// first one's, within one step of a channel (the order inside a sort cell
// is not fixed, and blending follows it).
TEST(ParticlesEndToEndGLTest, TwoRunsCaptureTheSameFrame)
{
    const std::vector<Frame>& frames = PlayedFrames();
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
    EXPECT_GT(first.Lit(), 0u);
}

} // namespace
} // namespace Halvenmark::FXApplication
