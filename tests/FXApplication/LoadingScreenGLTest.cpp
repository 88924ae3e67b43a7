// The loading screen drawn for real on the software device: the built-in
// picture decoded into a texture, and the progress bar over it; and the
// player starting a project whose loading-screen image then fills its
// loading frames.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Window.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/RenderDevice.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/LoadingScreen.h"
#include "TestSupport/FakePerformanceClock.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

// These tests draw the loading screen on a D3D11 render device and check captured pixels against
// the solid colours that went in. The first test drives a LoadingScreen directly on the fixture's
// window and device, with a clock it moves by hand. The second packs a small project into a zip,
// lets the player load it, and records pixels after each loading draw through a callback. Both
// rely on plain-coloured pictures, so scaling and filtering cannot change the expected values.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 400;

// Goes through a real file because the image writer takes a path. The bytes are read back before
// the temporary folder goes out of scope. A failed write is only an EXPECT, as gtest's ASSERT
// macros cannot be used in a function that returns a value.
std::vector<uint8_t> SolidPng(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4 * 4; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    std::vector<uint8_t> scratch(4 * 4 * 8 + 1024);
    TestSupport::TempFolder folder;
    const std::string path = folder / "solid.png";
    EXPECT_TRUE(Core::BaseRenderDevice::WriteImageFile(path, ".png", pixels.data(), 4, 4, scratch.data(),
                                                       scratch.size(), true));
    const std::string bytes = TestSupport::TempFolder::Read(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The device as the player opens it: on an output window (SDL's off-screen
// driver in tests), with frame targets of the output's size.
class LoadingScreenGLTest : public ::testing::Test
{
protected:
    // The order matters: the window must exist before the device opens on it, and the targets and
    // viewport are sized only once the device is open. A failed ASSERT leaves here early, but
    // gtest still runs TearDown.
    void SetUp() override
    {
        m_window = Core::MakeRefAdopted(new Core::Window());
        ASSERT_TRUE(m_window->Create(int32_t(kWidth), int32_t(kHeight), "loading", Core::WindowVisible, nullptr, 0, 0));
        m_renderDevice = std::make_unique<D3D11::RenderDevice>();
        Core::RenderDeviceSettings settings;
        settings.m_width = kWidth;
        settings.m_height = kHeight;
        Core::Array<Core::Window*> windows;
        windows.Add(m_window.Get());
        ASSERT_TRUE(m_renderDevice->Open(settings, windows));
        m_renderDevice->ResizeFrameTargets(kWidth, kHeight);
        m_renderDevice->SetViewport(0, 0, kWidth, kHeight);
    }
    void TearDown() override
    {
        // Null when creating the window failed in SetUp. The device is closed before the window it
        // draws on is let go.
        if (m_renderDevice)
        {
            m_renderDevice->ReleaseResources();
            m_renderDevice->Close();
            m_renderDevice.reset();
        }
        m_window = nullptr;
    }

    Core::Ref<Core::Window> m_window;
    std::unique_ptr<D3D11::RenderDevice> m_renderDevice;
};

TEST_F(LoadingScreenGLTest, DrawsThePictureAndTheBarIntoTheFrame)
{
    const std::vector<uint8_t> png = SolidPng(200, 40, 10);
    TestSupport::FakePerformanceClock clock(1000);
    LoadingScreen screen(clock);
    screen.SetEnabled(true);
    screen.SetBuiltInImages(png.data(), png.size(), nullptr, 0);
    // With no time passed on the clock the screen declines to draw; after the advance the same
    // call draws.
    EXPECT_FALSE(screen.Draw(m_renderDevice.get(), 0.0f));
    clock.Advance(1000);
    ASSERT_TRUE(screen.Draw(m_renderDevice.get(), 0.5f));
    // Draw has ended its own frame by the time it returns, so the capture below reads a finished
    // picture.
    EXPECT_FALSE(m_renderDevice->m_inFrame);

    m_renderDevice->CreateScreenCapture(kWidth, kHeight);
    ASSERT_TRUE(m_renderDevice->CaptureScreen());
    const uint8_t* pixels = m_renderDevice->m_captureBuffer;
    // The capture holds four bytes a pixel in rows without padding: (320, 100) starts at byte (100
    // * 640 + 320) * 4 = 257280. One step a channel is allowed for rounding.
    auto expectPixel = [&](uint32_t x, uint32_t y, int r, int g, int b) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const uint8_t* p = pixels + (size_t(y) * kWidth + x) * 4;
        EXPECT_LE(std::abs(p[0] - r), 1);
        EXPECT_LE(std::abs(p[1] - g), 1);
        EXPECT_LE(std::abs(p[2] - b), 1);
    };
    // The picture fills the square of the viewport's width, centred.
    expectPixel(320, 100, 200, 40, 10);
    // The square is 640 high in a 400 high viewport, so it runs from y -120 to 520 and covers the
    // corners too.
    expectPixel(5, 5, 200, 40, 10);
    // The bar: 400 wide at the centre, 150 below the middle; half filled.
    const uint32_t barTop = kHeight / 2 + 150;
    // The bar spans x 120 to 520 and starts at y 350. At progress 0.5 the filled part ends at x
    // 320, so 310 is still filled and 330 is not; 530 lies past the right end and shows the
    // picture.
    expectPixel(130, barTop + 10, 51, 51, 51);
    expectPixel(310, barTop + 10, 51, 51, 51);
    expectPixel(330, barTop + 10, 26, 26, 26);
    expectPixel(510, barTop + 10, 26, 26, 26);
    expectPixel(530, barTop + 10, 200, 40, 10);
    expectPixel(320, barTop - 5, 200, 40, 10);

    m_renderDevice->ReleaseScreenCapture();
    screen.ReleaseTextures();
}

// A clock on which a second passes between any two readings, so that every
// loading-screen report is past the screen's throttle.
class SteppingClock final : public Core::PerformanceClock
{
public:
    // The counter moves by one full frequency each reading: 1000, 2000, 3000. It is mutable
    // because the interface's reading method is const.
    int64_t GetCounter() const override { return m_counter += kFrequency; }
    int64_t GetFrequency() const override { return kFrequency; }

private:
    static constexpr int64_t kFrequency = 1000;
    mutable int64_t m_counter = 0;
};

struct LoadingFrame
{
    // Whether the loading screen held the project's image when the frame was captured; it decides
    // which colour the frame must show.
    bool imageSet;
    uint8_t centre[3];
    uint8_t corner[3];
};

TEST(PlayerLoadingScreenGLTest, TheProjectsImageFillsTheLoadingFramesOnceItHasLoaded)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::vector<uint8_t> builtIn = SolidPng(200, 40, 10);
    const std::vector<uint8_t> image = SolidPng(30, 160, 90);
    // The loading screen setting names resource 1, whose Filename matches the "loading.png" entry
    // added to the archive below.
    const std::string script =
        "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
        "<Settings><ShowSetup value=\"0\"/><FadeLoader value=\"0\"/><LoadingScreenResource value=\"1\"/>"
        "<NetworkEnabled value=\"0\" port=\"0\"/></Settings>\n"
        "<ResourceManager numResources=\"1\"><Resource id=\"1\" classId=\"8EF34C74-3114-42db-B535-9D071B2EC65E\">"
        "<PropertyManager><GRP name=\"\"><PRP name=\"Filename\" propertyType=\"0\" value=\"loading.png\"/></GRP>"
        "</PropertyManager></Resource></ResourceManager>\n"
        "<Scene name=\"S\" progress=\"0\" id=\"1\">\n"
        "<Layer name=\"L\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"G-1\" colour=\"0\">\n"
        "<Time><Segment start=\"0\" end=\"300\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "</Layer></Scene></Halvenmark>\n";
    // The inner block ends the zip writer's life before the player opens the archive.
    const std::string archive = folder / "show.zip";
    {
        std::unique_ptr<Core::ZipUtils::ZipFile> zip;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(archive, &zip, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(zip.get(), script.data(), script.size(), "Halvenmark.script"));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(zip.get(), image.data(), image.size(), "loading.png"));
    }

    // The clock and the frame list are declared before the application, so they outlive it; it is
    // given the clock, and its callback writes to the list.
    SteppingClock clock;
    std::vector<LoadingFrame> frames;
    Testing::TestApplication app;
    app.m_factories = Testing::TestApplication::Factories::kRealFactories;
    app.m_realWindows = true;
    app.EnableLoadingScreen(true);
    app.SetLoaderImages(builtIn.data(), builtIn.size(), nullptr, 0);
    app.SetClock(clock);
    // Runs after each loading draw attempt; those that drew nothing are skipped. The pixels are
    // copied out because the capture is released before returning. An ASSERT in here leaves only
    // the callback, not the test.
    app.m_afterLoadingDraw = [&](int32_t drawn) {
        auto* device = dynamic_cast<D3D11::RenderDevice*>(app.GetRenderDevice());
        if (!drawn || !device)
            return;
        uint32_t x = 0, y = 0, width = 0, height = 0;
        device->GetViewport(x, y, width, height);
        device->CreateScreenCapture(width, height);
        ASSERT_TRUE(device->CaptureScreen());
        LoadingFrame frame{app.GetLoadingScreen().GetResource(0) != nullptr, {}, {}};
        const uint8_t* centre = device->m_captureBuffer + (size_t(height / 2) * width + width / 2) * 4;
        // The second pixel of the top row.
        const uint8_t* corner = device->m_captureBuffer + 4;
        std::copy(centre, centre + 3, frame.centre);
        std::copy(corner, corner + 3, frame.corner);
        frames.push_back(frame);
        device->ReleaseScreenCapture();
    };
    ASSERT_TRUE(app.Init(CommandLine("player +document " + archive + " +windowed 1 +width 64 +height 48")));
    ASSERT_TRUE(app.OpenProject());
    ASSERT_TRUE(app.CreateRenderDevice());
    ASSERT_EQ(app.LoadDocument(), 1);

    auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1;
    };
    size_t before = 0, after = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        SCOPED_TRACE("frame " + std::to_string(i));
        const LoadingFrame& frame = frames[i];
        if (!frame.imageSet)
        {
            // Until the project names its image, the built-in picture.
            EXPECT_TRUE(near(frame.centre, 200, 40, 10));
            ++before;
            continue;
        }
        // The image over the whole output, no built-in picture under it.
        EXPECT_TRUE(near(frame.centre, 30, 160, 90)) << int(frame.centre[0]) << " " << int(frame.centre[1]);
        EXPECT_TRUE(near(frame.corner, 30, 160, 90)) << int(frame.corner[0]) << " " << int(frame.corner[1]);
        ++after;
    }
    // Without these two counts the loop would pass on an empty list, or if the image never took
    // over.
    EXPECT_GE(before, 1u);
    EXPECT_GE(after, 1u);
    app.m_afterLoadingDraw = nullptr;
}

} // namespace
} // namespace Halvenmark::FXApplication
