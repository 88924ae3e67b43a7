// The render core as a whole, seen from outside: the built player plays the
// render-core project (tests/fixtures/render-core, packed at build time) and
// every captured frame is compared with the picture the project must give,
// computed here: the root's keyed background everywhere, with the preview of
// a 64 x 64 render-to-texture in green over it. A render layer and an overlay
// layer, each holding a null node, make the frame composite a second layer
// and run an overlay pass without changing the picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutomatedFrameTimes.h"
#include "Core/File/MemStream.h"
#include "Core/Image/PNGLoader.h"
#include "Platform/Process/ChildProcess.h"
#include "SceneMath.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::SecondsOfFrame;
using Testing::ToByte;

constexpr uint32_t kRenderCoreRunTimeoutMs = 240000;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

struct Colour
{
    double r, g, b, a;
};

// The root's "Background Colour", keyed linearly between 0 s and 1 s and
// held outside.
Colour BackgroundAt(double seconds)
{
    const double t = std::clamp(seconds, 0.0, 1.0);
    return {0.2 + 0.4 * t, 0.2, 0.2, 1.0};
}

// The preview quad: the texture's aspect kept on the output, centred at
// (0.4, 0.4) in clip space with half extents 0.5 x the preview scale.
struct Rectangle
{
    double left, top, right, bottom;
};

Rectangle PreviewRectangle(double textureWidth, double textureHeight)
{
    const double a = (double(kWidth) / kHeight) / (textureWidth / textureHeight);
    const double b = 1.0 / std::max(1.0, a);
    const double scaleX = b, scaleY = b * a;
    const double x0 = 0.4 - 0.5 * scaleX, x1 = 0.4 + 0.5 * scaleX;
    const double y0 = 0.4 - 0.5 * scaleY, y1 = 0.4 + 0.5 * scaleY;
    // Clip space to pixels: x right, y down.
    return {(x0 + 1.0) * 0.5 * kWidth, (1.0 - y1) * 0.5 * kHeight, (x1 + 1.0) * 0.5 * kWidth,
            (1.0 - y0) * 0.5 * kHeight};
}

struct Capture
{
    std::vector<uint8_t> pixels; // RGBA, rows top to bottom
    bool valid = false;

    const uint8_t* At(uint32_t x, uint32_t y) const { return &pixels[(size_t(y) * kWidth + x) * 4]; }
};

// Reads the frame a run captured; an invalid capture after a failure.
Capture ReadCapture(const std::string& path)
{
    Capture capture;
    const std::string bytes = TestSupport::TempFolder::Read(path);
    // HM_KEEP_RENDER_CORE_FRAMES names a folder that keeps a copy of every
    // capture, named after its run, to look at.
    if (const char* keep = std::getenv("HM_KEEP_RENDER_CORE_FRAMES"); keep && !bytes.empty())
    {
        const std::string run = std::filesystem::path(path).parent_path().filename().string();
        std::error_code ignored;
        std::filesystem::copy_file(path, std::string(keep) + "/" + run + ".png",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    EXPECT_FALSE(bytes.empty()) << path;
    if (bytes.empty())
        return capture;
    Core::MemStream stream;
    (void)stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0);
    Core::PNGLoader loader;
    if (!loader.Load(stream))
    {
        ADD_FAILURE() << "unreadable capture " << path;
        return capture;
    }
    EXPECT_EQ(loader.GetWidth(), kWidth);
    EXPECT_EQ(loader.GetHeight(), kHeight);
    EXPECT_EQ(loader.GetBitsPerPixel(), 32u);
    if (loader.GetWidth() != kWidth || loader.GetHeight() != kHeight || loader.GetBitsPerPixel() != 32u)
        return capture;
    capture.pixels.assign(loader.GetPixels(), loader.GetPixels() + size_t(kWidth) * kHeight * 4);
    capture.valid = true;
    return capture;
}

// Where a pixel lies relative to the preview: inside, outside, or on the
// one-pixel band around its edges where rasterisation may go either way.
enum class Region
{
    Inside,
    Outside,
    Edge,
};

Region Classify(uint32_t x, uint32_t y, const Rectangle& r)
{
    const double cx = x + 0.5, cy = y + 0.5;
    const auto near = [](double centre, double edge) { return std::fabs(centre - edge) <= 1.0; };
    const bool withinX = cx > r.left - 1.0 && cx < r.right + 1.0;
    const bool withinY = cy > r.top - 1.0 && cy < r.bottom + 1.0;
    if ((withinY && (near(cx, r.left) || near(cx, r.right))) || (withinX && (near(cy, r.top) || near(cy, r.bottom))))
        return Region::Edge;
    return cx > r.left && cx < r.right && cy > r.top && cy < r.bottom ? Region::Inside : Region::Outside;
}

// Counts pixels off the expected picture by more than the tolerance; the
// first few are named.
size_t CountWrongPixels(const Capture& capture, double seconds, int tolerance, bool withAlpha)
{
    const Colour background = BackgroundAt(seconds);
    const uint8_t outside[4] = {ToByte(background.r), ToByte(background.g), ToByte(background.b), 255};
    const uint8_t inside[4] = {0, 255, 0, 255};
    const Rectangle preview = PreviewRectangle(64.0, 64.0);
    size_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const Region region = Classify(x, y, preview);
            if (region == Region::Edge)
                continue;
            const uint8_t* expected = region == Region::Inside ? inside : outside;
            const uint8_t* got = capture.At(x, y);
            bool off = false;
            for (int c = 0; c < (withAlpha ? 4 : 3); ++c)
                off = off || std::abs(int(got[c]) - int(expected[c])) > tolerance;
            if (off && ++wrong <= 4)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << ", " << int(got[1]) << ", "
                              << int(got[2]) << ", " << int(got[3]) << "; expected " << int(expected[0]) << ", "
                              << int(expected[1]) << ", " << int(expected[2]) << ", " << int(expected[3]);
        }
    return wrong;
}

// The frames each run captures.
constexpr int kFrames[] = {0, 14, 29}; // 1/30 s, 0.5 s, 1 s

struct PlayerRun
{
    std::string variant;
    int frame;
    int process = 0;
    int exitCode = -1;
    Capture capture;
};

// Every run the suite needs is started at once: each player compiles its
// effects at start, and side by side they take little longer than one.
class RenderCoreEndToEndGLTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_folder = new TestSupport::TempFolder();
        s_runs = new std::vector<PlayerRun>();
        for (const char* variant : {"rc", "rc-deferred"})
            for (int frame : kFrames)
                s_runs->push_back(Planned(variant, frame));
        s_runs->push_back(Planned("rc-hidden", kFrames[1]));
        for (PlayerRun& run : *s_runs)
        {
            const std::string archive = std::string(HM_RENDER_CORE_ARCHIVES) + "/" + run.variant + ".zip";
            int error = 0;
            run.process = Platform::ChildProcess::Start(
                HM_PLAYER_PATH, {"+document", archive, "+automatedtesting", std::to_string(run.frame), Out(run)},
                error);
            if (run.process == 0)
                run.exitCode = -1000 - error;
        }
        for (PlayerRun& run : *s_runs)
        {
            if (run.process == 0)
                continue;
            if (!Platform::ChildProcess::WaitForExit(run.process, kRenderCoreRunTimeoutMs, run.exitCode))
            {
                Platform::ChildProcess::Kill(run.process);
                run.exitCode = -2000;
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete s_runs;
        s_runs = nullptr;
        delete s_folder;
        s_folder = nullptr;
    }

protected:
    static PlayerRun Planned(const std::string& variant, int frame)
    {
        PlayerRun run;
        run.variant = variant;
        run.frame = frame;
        return run;
    }
    static std::string Out(const PlayerRun& run) { return *s_folder / (run.variant + "-" + std::to_string(run.frame)); }

    static const PlayerRun* Find(const std::string& variant, int frame)
    {
        for (PlayerRun& run : *s_runs)
            if (run.variant == variant && run.frame == frame)
            {
                if (!run.capture.valid && run.exitCode == 0)
                    run.capture = ReadCapture(Out(run) + "/" + run.variant + ".png");
                return &run;
            }
        return nullptr;
    }

    static void ExpectFrame(const std::string& variant, int frame, int tolerance, bool withAlpha)
    {
        SCOPED_TRACE(variant + " frame " + std::to_string(frame));
        const PlayerRun* run = Find(variant, frame);
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(run->exitCode, 0);
        ASSERT_TRUE(run->capture.valid);
        EXPECT_EQ(CountWrongPixels(run->capture, SecondsOfFrame(frame), tolerance, withAlpha), 0u);
    }

    static TestSupport::TempFolder* s_folder;
    static std::vector<PlayerRun>* s_runs;
};

TestSupport::TempFolder* RenderCoreEndToEndGLTest::s_folder = nullptr;
std::vector<PlayerRun>* RenderCoreEndToEndGLTest::s_runs = nullptr;

TEST_F(RenderCoreEndToEndGLTest, PreviewFormulaGivesTheExpectedRectangleOnSixteenByNine)
{
    const Rectangle r = PreviewRectangle(64.0, 64.0);
    EXPECT_NEAR(r.left, 358.0, 1e-9);
    EXPECT_NEAR(r.top, 18.0, 1e-9);
    EXPECT_NEAR(r.right, 538.0, 1e-9);
    EXPECT_NEAR(r.bottom, 198.0, 1e-9);
}

TEST_F(RenderCoreEndToEndGLTest, ForwardFramesShowTheKeyedBackgroundAndThePreview)
{
    for (int frame : kFrames)
        ExpectFrame("rc", frame, 1, true);
}

TEST_F(RenderCoreEndToEndGLTest, DeferredAntialiasedHighRangeFramesMatchInColour)
{
    for (int frame : kFrames)
        ExpectFrame("rc-deferred", frame, 2, false);
}

TEST_F(RenderCoreEndToEndGLTest, ASecondLayerThatDoesNotRenderChangesNothing)
{
    ExpectFrame("rc-hidden", kFrames[1], 1, true);
}

} // namespace
} // namespace Halvenmark::FXApplication
