#include <thread>
#include <vector>

#include "Core/System/Window.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/SwapChain.h"
#include "D3D11/WindowCapture.h"
#include "D3D11TestDevice.h"
#include "Platform/Gpu/GlDevice.h"
#include "Platform/Window/NativeWindow.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using Halvenmark::TestSupport::ReportCapture;

// Opens its own render device on off-screen windows.
class RenderDeviceOpenGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    void TearDown() override
    {
        m_device3d.reset();
        for (Core::Window* window : m_windows)
            window->Release();
        GpuGLTest::TearDown();
    }
    Core::Array<Core::Window*> Windows(int count)
    {
        Core::Array<Core::Window*> list;
        for (int i = 0; i < count; ++i)
        {
            Core::Window* window = new Core::Window;
            EXPECT_TRUE(window->Create(64, 48, "device", Core::WindowVisible, nullptr, 0, 0));
            m_windows.push_back(window);
            list.Add(window);
        }
        return list;
    }
    std::vector<Core::Window*> m_windows;
    std::unique_ptr<RenderDevice> m_device3d;
};

TEST_F(RenderDeviceOpenGLTest, OneWindowClampsTheSizeAndRendersToItsChain)
{
    m_device3d = std::make_unique<RenderDevice>();
    Core::RenderDeviceSettings settings;
    settings.m_width = 2;
    settings.m_height = 20000;
    ReportCapture reports;
    ASSERT_TRUE(m_device3d->Open(settings, Windows(1)));
    EXPECT_TRUE(reports.Contains("Renderdevice creation completed successfully."));
    EXPECT_TRUE(reports.Contains("Creating Swap Chain : 4 x 16384"));
    EXPECT_FALSE(m_device3d->m_adapterName.empty());
    // The adapter's full name, as the device's own context reports it.
    EXPECT_EQ(m_device3d->m_adapterName,
              static_cast<Platform::Gpu::GlDevice*>(m_device3d->GetDevice())->GetCaps().renderer);
    EXPECT_EQ(m_device3d->m_featureLevel, FeatureLevel::Level11_0);
    EXPECT_EQ(m_device3d->m_settings.m_sampleCount, 1u);
    EXPECT_EQ(m_device3d->m_viewport.width, 4.0f);
    EXPECT_EQ(m_device3d->m_viewport.height, 16384.0f);
    ASSERT_EQ(m_device3d->m_swapChains.GetCount(), 1);
    auto* chain = static_cast<SwapChain*>(m_device3d->m_swapChains[0].Get());
    ASSERT_NE(chain->m_backBuffer, nullptr);
    EXPECT_EQ(chain->m_viewport.width, 4.0f);
    EXPECT_EQ(chain->m_desc.bufferUsage & SwapUsage::ShaderInput, SwapUsage::ShaderInput);
    EXPECT_EQ(chain->GetWindow(), m_windows[0]);

    // The back buffer is a target like any other; a capture of the window
    // copies it at the window's size (blue, read back as blue, green, red
    // and the unused byte).
    chain->m_backBuffer->ClearARGB(0xFF0000FFu);
    ASSERT_TRUE(m_device3d->CaptureWindow(m_windows[0]->GetHandle()));
    ASSERT_NE(m_device3d->m_windowCapture, nullptr);
    Texture& captured = *m_device3d->m_windowCapture->GetTexture();
    EXPECT_EQ(captured.m_desc.width, 64u);
    EXPECT_EQ(captured.m_desc.height, 48u);
    EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(
                  Platform::Gpu::Test::ReadSubresource(m_device3d->GetDevice(), m_device3d->GetContext(),
                                                       captured.m_texture.Get(), 0),
                  64, 3, 40),
              0xFF0000FFu);
    EXPECT_FALSE(m_device3d->CaptureWindow(nullptr));
    EXPECT_TRUE(reports.Contains("CaptureWindow: the window cannot be captured."));

    // Close and release in order, twice without harm.
    m_device3d->ReleaseResources();
    m_device3d->ReleaseResources();
    EXPECT_EQ(m_device3d->m_swapChains.GetCount(), 0);
    EXPECT_EQ(m_device3d->m_windowCapture, nullptr);
    EXPECT_TRUE(m_device3d->m_listeners.empty());
    m_device3d->Close();
    EXPECT_EQ(m_device3d->GetDevice(), nullptr);
    EXPECT_EQ(m_device3d->m_windows.GetCount(), 0);
    EXPECT_TRUE(reports.Contains("RenderDevice.Close Completed."));
}

TEST_F(RenderDeviceOpenGLTest, TwoWindowsGetAChainPerOutput)
{
    m_device3d = std::make_unique<RenderDevice>();
    ReportCapture reports;
    ASSERT_TRUE(m_device3d->Open(Core::RenderDeviceSettings(), Windows(2)));
    // A window past the adapter's outputs gets no chain; Open still succeeds.
    const int32_t expected = std::min(2, Platform::GetDisplayCount());
    EXPECT_EQ(m_device3d->m_swapChains.GetCount(), expected);
    EXPECT_EQ(m_device3d->m_viewport.width, 640.0f);
}

TEST_F(RenderDeviceOpenGLTest, WarpNameSkipsTheAdapterWalk)
{
    m_device3d = std::make_unique<RenderDevice>();
    Core::RenderDeviceSettings settings;
    settings.m_adapterName = "Microsoft WARP Driver";
    ReportCapture reports;
    ASSERT_TRUE(m_device3d->Open(settings, Windows(1)));
    EXPECT_TRUE(reports.Contains("Using WARP adapter."));
    EXPECT_FALSE(reports.Contains("Found adapter: "));
    EXPECT_EQ(m_device3d->m_adapterName, "Microsoft WARP Driver");
    // Without an adapter object no window has an output, but the chain exists.
    EXPECT_EQ(m_device3d->m_swapChains.GetCount(), 1);
}

TEST_F(RenderDeviceOpenGLTest, WindowsOnAnOutputGoToItsTopLeftCorner)
{
    Core::Array<Core::RenderAdapterInfo> adapters;
    ASSERT_TRUE(RenderDevice().EnumDevices(adapters, false));
    ASSERT_GE(adapters.GetCount(), 1);
    ASSERT_GE(adapters[0].outputs.GetCount(), 1);
    const Core::RenderOutputInfo& first = adapters[0].outputs[0];

    Core::Array<Core::Window*> windows = Windows(1);
    windows[0]->SetStoredPosition(13, 17);
    m_device3d = std::make_unique<RenderDevice>();
    ASSERT_TRUE(m_device3d->Open(Core::RenderDeviceSettings(), windows));
    EXPECT_EQ(windows[0]->GetStoredX(), first.left);
    EXPECT_EQ(windows[0]->GetStoredY(), first.top);
    m_device3d.reset();

    // Without an adapter object there is no output, so the window stays put.
    windows[0]->SetStoredPosition(13, 17);
    Core::RenderDeviceSettings warp;
    warp.m_adapterName = "Microsoft WARP Driver";
    m_device3d = std::make_unique<RenderDevice>();
    ASSERT_TRUE(m_device3d->Open(warp, windows));
    EXPECT_EQ(windows[0]->GetStoredX(), 13);
    EXPECT_EQ(windows[0]->GetStoredY(), 17);
}

TEST_F(RenderDeviceOpenGLTest, EnumDevicesListsTheAdapterWithItsOutputs)
{
    m_device3d = std::make_unique<RenderDevice>();
    Core::Array<Core::RenderAdapterInfo> adapters;
    ASSERT_TRUE(m_device3d->EnumDevices(adapters, false));
    ASSERT_EQ(adapters.GetCount(), 1);
    EXPECT_EQ(adapters[0].index, 0u);
    EXPECT_EQ(adapters[0].name, adapters[0].description);
    EXPECT_EQ(adapters[0].outputs.GetCount(), Platform::GetDisplayCount());
}

using ExternalBackBufferGLTest = D3D11GLTest;

TEST_F(ExternalBackBufferGLTest, SameTextureTwiceKeepsTheTarget)
{
    Platform::Gpu::Test::TestTarget made = Platform::Gpu::Test::MakeTarget(m_device, 32, 16);
    ASSERT_TRUE(m_renderDevice->SetExternalBackBuffer(made.texture.Get(), made.view.Get()));
    RenderTarget* first = m_renderDevice->m_externalBackBuffer.Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_renderDevice->m_viewport.width, 32.0f);
    EXPECT_EQ(m_renderDevice->m_settings.m_height, 16u);
    ASSERT_TRUE(m_renderDevice->SetExternalBackBuffer(made.texture.Get(), made.view.Get()));
    EXPECT_EQ(m_renderDevice->m_externalBackBuffer.Get(), first);

    m_renderDevice->BeginExternalFrame();
    m_renderDevice->EndExternalFrame();
    EXPECT_EQ(m_renderDevice->m_externalBackBuffer, nullptr);

    ASSERT_TRUE(m_renderDevice->SetExternalBackBuffer(made.texture.Get(), nullptr));
    EXPECT_NE(m_renderDevice->m_externalBackBuffer, nullptr);
    ASSERT_TRUE(m_renderDevice->SetExternalBackBuffer(nullptr, nullptr));
    EXPECT_EQ(m_renderDevice->m_externalBackBuffer, nullptr);
}

using DeviceThreadGLTest = D3D11GLTest;

TEST_F(DeviceThreadGLTest, ReachingTheDeviceFromAnotherThreadIsReported)
{
    ReportCapture reports;
    EXPECT_TRUE(m_renderDevice->IsOwningThread());
    EXPECT_EQ(GpuDevice(), m_device);
    EXPECT_EQ(GpuContext(), m_context);
    EXPECT_EQ(reports.Count(), 0u);

    bool owning = true;
    Device* device = nullptr;
    DeviceContext* context = nullptr;
    std::thread other([&] {
        owning = m_renderDevice->IsOwningThread();
        device = GpuDevice();
        context = GpuContext();
    });
    other.join();
    EXPECT_FALSE(owning);
    // Reported, not refused: the caller gets what the owner would.
    EXPECT_EQ(device, m_device);
    EXPECT_EQ(context, m_context);
    const std::vector<TestSupport::CapturedReport> taken = reports.Take();
    ASSERT_EQ(taken.size(), 2u);
    for (const TestSupport::CapturedReport& report : taken)
    {
        EXPECT_EQ(report.severity, Core::Assert);
        EXPECT_EQ(report.condition, "IsOwningThread()");
    }
}

} // namespace
} // namespace Halvenmark::D3D11::Test
