/*
 * Exercises adapters, outputs and swap chains against a GL device, both without a window and on
 * one. A factory hands out the adapter and builds chains for a given device; tests clear a chain's
 * back buffer through an ordinary render target view, present, and read the texture back to see
 * that the image survived. The fixture supplies a device and a factory, while the lost device and
 * window tests open devices of their own. References to the back buffer decide whether a resize is
 * accepted.
 */
#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Platform/Gpu/SwapChain.h"
#include "Platform/Window/NativeWindow.h"

// Adapters, outputs and swap chains.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// Sets no output window, so the chain is headless unless the caller adds one. A headless chain
// needs a real size, as 0 by 0 is refused; with a window, a zero size is filled in from the client
// area.
SwapChainDesc HeadlessDesc(uint32_t width, uint32_t height)
{
    SwapChainDesc desc;
    desc.bufferDesc.width = width;
    desc.bufferDesc.height = height;
    desc.bufferDesc.format = Format::R8G8B8A8_Unorm;
    desc.bufferUsage = SwapUsage::RenderTargetOutput | SwapUsage::ShaderInput;
    return desc;
}

class SwapChainGLTest : public GpuGLTest
{
protected:
    void SetUp() override
    {
        GpuGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_EQ(CreateFactory(&m_factory), kOk);
    }
    Core::Ref<Factory> m_factory;
};

// One adapter named after the renderer; outputs are the window layer's
// displays, each with its desktop mode.
TEST_F(SwapChainGLTest, OneAdapterWithTheDisplaysAsOutputs)
{
    Core::Ref<Adapter> adapter;
    ASSERT_EQ(m_factory->EnumAdapters(0, &adapter), kOk);
    AdapterDesc desc;
    ASSERT_EQ(adapter->GetDesc(&desc), kOk);
    EXPECT_FALSE(desc.description.empty());
    // The name comes from the context a device opened, not from a context
    // of its own.
    auto* glDevice = static_cast<GlDevice*>(m_device);
    ASSERT_FALSE(glDevice->GetCaps().renderer.empty());
    EXPECT_EQ(desc.description, glDevice->GetCaps().renderer);
    Core::Ref<Adapter> second;
    // Index 1 is past the only adapter, and the failed call must leave the reference null.
    EXPECT_EQ(m_factory->EnumAdapters(1, &second), kErrorNotFound);
    EXPECT_EQ(second.Get(), nullptr);
    // The device stays usable after the adapter's name was read.
    TestTarget target = MakeTarget(m_device, 4, 4);
    const float colour[4] = {0, 0, 1, 1};
    m_context->ClearRenderTargetView(target.view.Get(), colour);
    EXPECT_EQ(TexelRGBA8(ReadSubresource(m_device, m_context, target.texture.Get(), 0), 4, 2, 2), 0xFFFF0000u);

    // Counts outputs until EnumOutputs stops answering kOk. Without displays the body does not
    // run, and the final check compares zero with zero.
    uint32_t index = 0;
    Core::Ref<Output> output;
    while (adapter->EnumOutputs(index, &output) == kOk)
    {
        OutputDesc outputDesc;
        ASSERT_EQ(output->GetDesc(&outputDesc), kOk);
        uint32_t count = 0;
        // A null list asks just for the number of modes. Asserting that it is 1 guards the second
        // call, which has room for a single ModeDesc.
        ASSERT_EQ(output->GetDisplayModeList(Format::R8G8B8A8_Unorm, 0, &count, nullptr), kOk);
        ASSERT_EQ(count, 1u);
        ModeDesc mode;
        ASSERT_EQ(output->GetDisplayModeList(Format::R8G8B8A8_Unorm, 0, &count, &mode), kOk);
        EXPECT_EQ(int32_t(mode.width), outputDesc.desktopCoordinates.Width());
        // A block-compressed format has no display modes, and that is reported as success with a
        // count of zero, not as an error.
        EXPECT_EQ(output->GetDisplayModeList(Format::BC1_Unorm, 0, &count, nullptr), kOk);
        EXPECT_EQ(count, 0u);
        ++index;
    }
    EXPECT_EQ(int32_t(index), GetDisplayCount());
}

// A headless chain keeps its image; its back buffer is an ordinary texture,
// resized only once nobody else holds it.
TEST_F(SwapChainGLTest, HeadlessChainKeepsItsImageAndResizes)
{
    Core::Ref<SwapChain> chain;
    ASSERT_EQ(m_factory->CreateSwapChain(m_device, HeadlessDesc(16, 8), &chain), kOk);
    Core::Ref<Texture2D> backBuffer;
    ASSERT_EQ(chain->GetBuffer(0, &backBuffer), kOk);
    Core::Ref<Texture2D> none;
    EXPECT_EQ(chain->GetBuffer(1, &none), kErrorInvalidArg);
    Texture2DDesc desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.width, 16u);
    EXPECT_EQ(desc.height, 8u);
    Core::Ref<RenderTargetView> view;
    ASSERT_EQ(m_device->CreateRenderTargetView(backBuffer.Get(), nullptr, &view), kOk);
    const float colour[4] = {1, 0, 0, 1};
    m_context->ClearRenderTargetView(view.Get(), colour);
    EXPECT_EQ(chain->Present(1, 0), kOk);
    // Texel (15, 7) is the far corner of the 16 by 8 image. Reading it after Present shows that
    // presenting did not discard the contents.
    EXPECT_EQ(TexelRGBA8(ReadSubresource(m_device, m_context, backBuffer.Get(), 0), 16, 15, 7), 0xFF0000FFu);

    // Refused because `view` and `backBuffer` still hold the old texture. Both are released before
    // the next attempt, and the new buffer then has to be fetched with GetBuffer.
    EXPECT_EQ(chain->ResizeBuffers(1, 32, 32, Format::Unknown, 0), kErrorInvalidCall);
    view.Reset();
    backBuffer.Reset();
    ASSERT_EQ(chain->ResizeBuffers(1, 32, 24, Format::B8G8R8A8_Unorm, 0), kOk);
    ASSERT_EQ(chain->GetBuffer(0, &backBuffer), kOk);
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.width, 32u);
    EXPECT_EQ(desc.height, 24u);
    EXPECT_EQ(desc.format, Format::B8G8R8A8_Unorm);
    SwapChainDesc chainDesc;
    ASSERT_EQ(chain->GetDesc(&chainDesc), kOk);
    EXPECT_EQ(chainDesc.bufferDesc.width, 32u);

    // Starts as true so that the false expected below must have been written by
    // GetFullscreenState.
    bool fullscreen = true;
    EXPECT_EQ(chain->SetFullscreenState(false, nullptr), kOk);
    EXPECT_EQ(chain->GetFullscreenState(&fullscreen, nullptr), kOk);
    EXPECT_FALSE(fullscreen);

    Core::Ref<SwapChain> refused;
    EXPECT_EQ(m_factory->CreateSwapChain(m_device, HeadlessDesc(0, 0), &refused), kErrorInvalidArg);
    // The size is valid here, so the refusal comes from the format: block-compressed textures
    // cannot be render targets.
    SwapChainDesc blocks = HeadlessDesc(8, 8);
    blocks.bufferDesc.format = Format::BC1_Unorm;
    EXPECT_EQ(m_factory->CreateSwapChain(m_device, blocks, &refused), kErrorInvalidArg);
}

// Tests can make a device count as lost: Present then answers the reason.
TEST_F(SwapChainGLTest, PresentReportsALostDevice)
{
    // A separate device keeps the loss away from the fixture's m_device, and makes the live object
    // count below cover just what this test created.
    Core::Ref<Device> device;
    ASSERT_EQ(CreateDevice(nullptr, nullptr, &device, nullptr, nullptr), kOk);
    Core::Ref<SwapChain> chain;
    ASSERT_EQ(m_factory->CreateSwapChain(device.Get(), HeadlessDesc(8, 8), &chain), kOk);
    EXPECT_EQ(chain->Present(0, 0), kOk);
    // The second reason is set while the first is still in force, so the later one has to replace
    // it.
    for (HResult reason : {kErrorDeviceReset, kErrorDeviceRemoved})
    {
        device->SetRemovedForTesting(reason);
        EXPECT_EQ(chain->Present(0, 0), reason);
        EXPECT_EQ(device->GetDeviceRemovedReason(), reason);
    }
    // The swap chain and its back buffer are the device's objects.
    EXPECT_EQ(device->GetLiveObjectCount(), 2u);
}

LResult PlainProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

// On a window: the device takes its context from the window layer and
// presents with a blit; the chain's size follows the client area.
TEST(SwapChainWindowTest, PresentsToAWindow)
{
    // Registering may fail because the class already exists, as when tests are repeated in one
    // process, so an existing registration is accepted too.
    ASSERT_TRUE(RegisterWindowClass("GPUSWAPTEST", &PlainProcedure) || IsWindowClassRegistered("GPUSWAPTEST"));
    // A popup has no frame, so its client area is the full 64 by 48 that the back buffer is
    // expected to have.
    WindowHandle window = CreateNativeWindow("GPUSWAPTEST", "swap", WS_POPUP, 0, 0, 64, 48, nullptr);
    ASSERT_NE(window, nullptr);
    {
        // The enclosing block releases the chain, context and device before DestroyNativeWindow,
        // since they draw to that window.
        DeviceOptions options;
        options.window = window;
        Core::Ref<Device> device;
        Core::Ref<DeviceContext> context;
        const HResult opened = CreateDevice(nullptr, &options, &device, nullptr, &context);
        if (Failed(opened))
        {
            // The window has to be destroyed here because the macro ends the test before the call
            // at the bottom is reached.
            DestroyNativeWindow(window);
            HM_END_WITHOUT_GPU("no GL 4.5 context on this window system");
        }
        Core::Ref<Factory> factory;
        ASSERT_EQ(CreateFactory(&factory), kOk);
        SwapChainDesc desc = HeadlessDesc(0, 0);
        desc.outputWindow = window;
        Core::Ref<SwapChain> chain;
        ASSERT_EQ(factory->CreateSwapChain(device.Get(), desc, &chain), kOk);
        Core::Ref<Texture2D> backBuffer;
        ASSERT_EQ(chain->GetBuffer(0, &backBuffer), kOk);
        Texture2DDesc bufferDesc;
        backBuffer->GetDesc(&bufferDesc);
        EXPECT_EQ(bufferDesc.width, 64u);
        EXPECT_EQ(bufferDesc.height, 48u);
        Core::Ref<RenderTargetView> view;
        ASSERT_EQ(device->CreateRenderTargetView(backBuffer.Get(), nullptr, &view), kOk);
        const float colour[4] = {0, 1, 0, 1};
        context->ClearRenderTargetView(view.Get(), colour);
        EXPECT_EQ(chain->Present(0, 0), kOk);
        // Rendering goes on after a present.
        EXPECT_EQ(TexelRGBA8(ReadSubresource(device.Get(), context.Get(), backBuffer.Get(), 0), 64, 3, 3),
                  0xFF00FF00u);
        Core::Ref<Output> output;
        // Without displays no output can contain the window, so kErrorNotFound is then the
        // expected answer.
        EXPECT_EQ(chain->GetContainingOutput(&output), GetDisplayCount() > 0 ? kOk : kErrorNotFound);
    }
    DestroyNativeWindow(window);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
