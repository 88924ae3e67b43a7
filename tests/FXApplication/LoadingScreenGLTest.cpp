// The loading screen drawn for real on the software device: the built-in
// picture decoded into a texture, and the progress bar over it.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Window.h"
#include "D3D11/RenderDevice.h"
#include "FXApplication/LoadingScreen.h"
#include "TestSupport/FakePerformanceClock.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 400;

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
    EXPECT_FALSE(screen.Draw(m_renderDevice.get(), 0.0f));
    clock.Advance(1000);
    ASSERT_TRUE(screen.Draw(m_renderDevice.get(), 0.5f));
    EXPECT_FALSE(m_renderDevice->m_inFrame);

    m_renderDevice->CreateScreenCapture(kWidth, kHeight);
    ASSERT_TRUE(m_renderDevice->CaptureScreen());
    const uint8_t* pixels = m_renderDevice->m_captureBuffer;
    auto expectPixel = [&](uint32_t x, uint32_t y, int r, int g, int b) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const uint8_t* p = pixels + (size_t(y) * kWidth + x) * 4;
        EXPECT_LE(std::abs(p[0] - r), 1);
        EXPECT_LE(std::abs(p[1] - g), 1);
        EXPECT_LE(std::abs(p[2] - b), 1);
    };
    // The picture fills the square of the viewport's width, centred.
    expectPixel(320, 100, 200, 40, 10);
    expectPixel(5, 5, 200, 40, 10);
    // The bar: 400 wide at the centre, 150 below the middle; half filled.
    const uint32_t barTop = kHeight / 2 + 150;
    expectPixel(130, barTop + 10, 51, 51, 51);
    expectPixel(310, barTop + 10, 51, 51, 51);
    expectPixel(330, barTop + 10, 26, 26, 26);
    expectPixel(510, barTop + 10, 26, 26, 26);
    expectPixel(530, barTop + 10, 200, 40, 10);
    expectPixel(320, barTop - 5, 200, 40, 10);

    m_renderDevice->ReleaseScreenCapture();
    screen.ReleaseTextures();
}

} // namespace
} // namespace Halvenmark::FXApplication
