#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "DrawingTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using TestSupport::TempFolder;

// Every texel says where it is: red the column, green the low byte of the
// row, blue its high byte.
std::vector<uint8_t> CoordinatePattern(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(y >> 8);
            p[3] = 255;
        }
    }
    return pixels;
}

std::string FileStart(const std::string& path, size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), std::streamsize(count));
    bytes.resize(size_t(file.gcount()));
    return bytes;
}

class RenderDeviceCaptureGLTest : public DrawingGLTest
{
protected:
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_renderDevice->ReleaseScreenCapture();
            m_renderDevice->m_frameColourTarget.Reset();
        }
        m_frame = nullptr;
        DrawingGLTest::TearDown();
    }
    // A frame colour target holding the coordinate pattern.
    void MakeFrame(uint32_t width, uint32_t height)
    {
        m_frame = Core::MakeRefAdopted(new RenderTarget);
        ASSERT_TRUE(m_frame->Create(width, height, Format::R8G8B8A8_Unorm, 1));
        const std::vector<uint8_t> pattern = CoordinatePattern(width, height);
        m_context->UpdateSubresource(m_frame->m_texture->m_texture.Get(), 0, nullptr, pattern.data(), width * 4, 0);
        m_renderDevice->m_frameColourTarget = RenderTargetLease::Unpooled(m_frame.Get());
    }
    // The device's frame target is an unpooled lease over the test's own
    // frame, which lives here for the test's length.
    Core::Ref<RenderTarget> m_frame;
    // An image file loaded back as a texture and read.
    std::vector<uint8_t> LoadBack(const std::string& path, uint32_t& width, uint32_t& height)
    {
        Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
        if (!texture->LoadFromFile(path))
            return {};
        width = texture->m_desc.width;
        height = texture->m_desc.height;
        return Read(*texture);
    }
};

TEST_F(RenderDeviceCaptureGLTest, CaptureReadsTheFrameAndSavesByExtension)
{
    EXPECT_FALSE(m_renderDevice->CaptureScreen());
    EXPECT_FALSE(m_renderDevice->SaveScreenCapture("/tmp/none.png", true));
    // Before the first frame the capture acquires the frame targets at the
    // asked size and captures that frame.
    m_renderDevice->CreateScreenCapture(64, 48);
    ASSERT_NE(m_renderDevice->m_frameColourTarget, nullptr);
    EXPECT_EQ(m_renderDevice->m_frameColourTarget->m_desc.width, 64u);
    EXPECT_EQ(m_renderDevice->m_frameColourTarget->m_desc.height, 48u);
    EXPECT_NE(m_renderDevice->m_frameDepthStencil, nullptr);
    EXPECT_NE(m_renderDevice->m_frameResolveTarget, nullptr);
    ASSERT_NE(m_renderDevice->m_captureTexture, nullptr);
    EXPECT_EQ(m_renderDevice->m_captureTexture->m_desc.width, 64u);
    EXPECT_TRUE(m_renderDevice->CaptureScreen());
    m_renderDevice->ReleaseScreenCapture();
    EXPECT_EQ(m_renderDevice->m_captureTexture, nullptr);
    // The acquired targets go back to the cache; the test's own frame
    // takes the colour target's place below.
    m_renderDevice->ReleaseFrameTargets();

    MakeFrame(40, 30);
    // The frame's size wins over the one asked for.
    m_renderDevice->CreateScreenCapture(64, 48);
    ASSERT_NE(m_renderDevice->m_captureTexture, nullptr);
    EXPECT_EQ(m_renderDevice->m_captureTexture->m_desc.width, 40u);
    ASSERT_TRUE(m_renderDevice->CaptureScreen());
    const std::vector<uint8_t> expected = CoordinatePattern(40, 30);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m_renderDevice->m_captureBuffer));

    TempFolder folder;
    for (const char* extension : {".png", ".bmp", ".tga", ".PNG"})
    {
        SCOPED_TRACE(extension);
        const std::string path = folder / (std::string("frame") + extension);
        ASSERT_TRUE(m_renderDevice->SaveScreenCapture(path, true));
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> loaded = LoadBack(path, width, height);
        ASSERT_EQ(width, 40u);
        ASSERT_EQ(height, 30u);
        EXPECT_EQ(loaded, expected);
    }
    EXPECT_EQ(FileStart(folder / "frame.jpg", 2), "");
    ASSERT_TRUE(m_renderDevice->SaveScreenCapture(folder / "frame.jpg", false));
    EXPECT_EQ(FileStart(folder / "frame.jpg", 2), "\xFF\xD8");
    {
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(m_renderDevice->SaveScreenCapture(folder / "frame.gif", true));
        EXPECT_TRUE(reports.Contains("no image writer"));
    }

    // A frame that changed size no longer fits the capture.
    MakeFrame(20, 30);
    EXPECT_FALSE(m_renderDevice->CaptureScreen());
    m_renderDevice->ReleaseScreenCapture();
    EXPECT_EQ(m_renderDevice->m_captureBuffer, nullptr);
    EXPECT_FALSE(m_renderDevice->CaptureScreen());
}

// The thumbnail is the centre of the frame, at most 256 pixels each way:
// a 100 x 3000 frame gives its rows 1372 to 1627.
TEST_F(RenderDeviceCaptureGLTest, ThumbnailIsTheCentredCropInTheFormatItsExtensionNames)
{
    TempFolder folder;
    EXPECT_FALSE(m_renderDevice->SaveThumbnail(folder / "none.png"));
    MakeFrame(100, 3000);
    const struct
    {
        const char* name;
        std::string magic;
    } cases[] = {
        {"thumb.png", "\x89PNG"},
        {"thumb.tga", std::string("\0\0\x0A\0", 4)}, // run-length true colour
        {"thumb.TIF", "II*"},
        {"thumb.bmp", "BM"},
        {"thumb.jpg", "\xFF\xD8\xFF"},
        {"thumb.xyz", "\x89PNG"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        ASSERT_TRUE(m_renderDevice->SaveThumbnail(path));
        EXPECT_EQ(FileStart(path, c.magic.size()), c.magic);
    }
    for (const char* lossless : {"thumb.png", "thumb.tga", "thumb.TIF", "thumb.bmp"})
    {
        SCOPED_TRACE(lossless);
        uint32_t width = 0, height = 0;
        std::string path = folder / lossless;
        if (std::string(lossless) == "thumb.TIF")
        {
            // Loaded by its lower-case name: the texture loader picks
            // readers by extension.
            std::rename(path.c_str(), (folder / "thumb.tif").c_str());
            path = folder / "thumb.tif";
        }
        const std::vector<uint8_t> pixels = LoadBack(path, width, height);
        ASSERT_EQ(width, 100u);
        ASSERT_EQ(height, 256u);
        for (uint32_t row : {0u, 100u, 255u})
        {
            const uint32_t frameRow = 1372 + row;
            const uint8_t* p = &pixels[size_t(row) * 100 * 4 + 37 * 4];
            EXPECT_EQ(p[0], 37);
            EXPECT_EQ(p[1], uint8_t(frameRow));
            EXPECT_EQ(p[2], uint8_t(frameRow >> 8));
        }
    }
    // Both sides cropped.
    MakeFrame(300, 300);
    ASSERT_TRUE(m_renderDevice->SaveThumbnail(folder / "square.png"));
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = LoadBack(folder / "square.png", width, height);
    ASSERT_EQ(width, 256u);
    ASSERT_EQ(height, 256u);
    EXPECT_EQ(pixels[0], 22);
    EXPECT_EQ(pixels[1], 22);
    // A folder that does not exist: reported as a failure.
    EXPECT_FALSE(m_renderDevice->SaveThumbnail(folder / "missing/thumb.png"));
}

TEST_F(RenderDeviceCaptureGLTest, StatisticsOverlayDrawsItsLinesAtTheTopLeft)
{
    BindTarget(480, 270);
    m_renderDevice->m_settings.m_width = 1920;
    m_renderDevice->m_settings.m_height = 1080;
    EXPECT_EQ(m_renderDevice->GetAverageGPUFrameTime(), 99999.99999999999);
    const StatisticsFigures figures = m_renderDevice->GatherStatistics();
    EXPECT_EQ(figures.width, 1920u);
    EXPECT_GT(figures.workingSetBytes, 0u);
    EXPECT_FALSE(figures.hasDirectShowCounts);

    const char* extra[] = {"one more line"};
    m_renderDevice->DrawStatistics(extra, 1);
    ReadTarget();
    // Six lines from y = 0.9 down in steps of 0.041: all ink above the
    // middle of the screen, starting near the left edge.
    uint32_t top = 0, bottom = 0, left = 0;
    for (uint32_t y = 0; y < 270; ++y)
    {
        for (uint32_t x = 0; x < 480; ++x)
        {
            if (Channel(x, y, 3) < 64)
                continue;
            (y < 135 ? top : bottom) += 1;
            left += x < 40 ? 1 : 0;
        }
    }
    EXPECT_GT(top, 500u);
    EXPECT_EQ(bottom, 0u);
    EXPECT_GT(left, 20u);
    EXPECT_NEAR(Channel(8, 20, 0), 0, 0);
}

// Each frame issues a timestamp at its start and end; a reading after the
// eighth issue takes the second frame's pair.
TEST_F(RenderDeviceCaptureGLTest, FrameRateIsReadFromTheTimestampRing)
{
    BindTarget(256, 256);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    m_renderDevice->UpdateGPUFrameRate();
    EXPECT_EQ(m_renderDevice->m_gpuFrameRates.GetIndex(), 0u);
    for (int frame = 0; frame < 4; ++frame)
    {
        m_renderDevice->IssueFrameTimestamp();
        for (int i = 0; i < 50; ++i)
            m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), grey);
        m_context->Flush();
        m_renderDevice->IssueFrameTimestamp();
        if (frame == 2)
        {
            // Six issued: too few to read.
            m_renderDevice->UpdateGPUFrameRate();
            EXPECT_EQ(m_renderDevice->m_gpuFrameRates.GetIndex(), 0u);
        }
    }
    EXPECT_EQ(m_renderDevice->m_timestampIndex, 8);
    m_renderDevice->UpdateGPUFrameRate();
    EXPECT_EQ(m_renderDevice->m_gpuFrameRates.GetIndex(), 1u);
    const double rate = m_renderDevice->m_gpuFrameRates.GetLatestRate();
    EXPECT_GT(rate, 0.0);
    EXPECT_LE(rate, 5000.0);
    EXPECT_DOUBLE_EQ(m_renderDevice->GetAverageGPUFrameRate(), rate / 30.0);
    // Without new issues the same pair is read again: the same frame's rate
    // goes into the history a second time.
    m_renderDevice->UpdateGPUFrameRate();
    EXPECT_EQ(m_renderDevice->m_gpuFrameRates.GetIndex(), 2u);
    EXPECT_DOUBLE_EQ(m_renderDevice->m_gpuFrameRates.GetLatestRate(), rate);
}

// A device that can no longer map the capture reports the capture as failed
// rather than handing back the previous frame.
TEST_F(RenderDeviceCaptureGLTest, CaptureFailsWhenTheFrameCannotBeRead)
{
    Core::Ref<Device> device;
    Core::Ref<DeviceContext> context;
    ASSERT_EQ(CreateDevice(nullptr, nullptr, &device, nullptr, &context), kOk);
    // The render device works on this test's own device for a moment.
    m_renderDevice->ReleaseResources();
    ASSERT_TRUE(m_renderDevice->OpenWithDevice(device.Get(), context.Get()));
    {
        Core::Ref<RenderTarget> frame = Core::MakeRefAdopted(new RenderTarget);
        ASSERT_TRUE(frame->Create(8, 8, Format::R8G8B8A8_Unorm, 1));
        m_renderDevice->m_frameColourTarget = RenderTargetLease::Unpooled(frame.Get());
        m_renderDevice->CreateScreenCapture(8, 8);
        ASSERT_NE(m_renderDevice->m_captureTexture, nullptr);
        EXPECT_TRUE(m_renderDevice->CaptureScreen());
        device->SetRemovedForTesting(kErrorDeviceRemoved);
        EXPECT_FALSE(m_renderDevice->CaptureScreen());
        EXPECT_FALSE(m_renderDevice->SaveScreenCapture("/tmp/never-written.png", true));
        m_renderDevice->m_frameColourTarget.Reset();
    }
    m_renderDevice->ReleaseResources();
    ASSERT_TRUE(m_renderDevice->OpenWithDevice(m_device, m_context));
}

} // namespace
} // namespace Halvenmark::D3D11::Test
