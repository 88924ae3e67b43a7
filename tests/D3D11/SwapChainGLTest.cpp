/*
 * Tests how a render device creates, resizes, draws into, presents, captures and destroys swap
 * chains, checked through the device's own fields, captured reports and texels read back. A
 * fixture opens the device on a first window, whose chain sits at index 0 of the device's list,
 * and additional chains are appended after it. Drawing into an additional chain goes through the
 * device's frame calls, which push and pop the render target stack, while presenting it is left to
 * the caller. Failures are produced either by a wrapper with a chosen Present result or by marking
 * the real device as removed.
 */
#include <string>
#include <vector>

#include "Core/System/Window.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/SwapChain.h"
#include "D3D11/WindowCapture.h"
#include "D3D11TestDevice.h"
#include "Platform/Window/NativeWindow.h"
#include "ReadBackColours.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using Halvenmark::TestSupport::ReportCapture;

// The read-back red and green in a capture, whose bytes are blue, green, red,
// unused.
constexpr uint32_t kCapturedRed = 0xFFFF0000u;
// Read as a little-endian number the blue byte is lowest, so red is 0xFFFF0000 here, while green
// has the same value in either channel order.
constexpr uint32_t kCapturedGreen = 0xFF00FF00u;

// Answers a chosen result from Present and otherwise passes every call to a
// real chain.
class PresentResultChain final : public Platform::Gpu::SwapChain
{
public:
    PresentResultChain(Platform::Gpu::SwapChain* inner, HResult present) : m_inner(inner), m_present(present) {}
    void GetDevice(Device** device) override { m_inner->GetDevice(device); }
    const char* GetTypeName() const override { return "SwapChain"; }
    // The inner chain is not presented, so a chosen error leaves its real state untouched.
    HResult Present(uint32_t, uint32_t) override { return m_present; }
    HResult GetBuffer(uint32_t index, Texture2D** buffer) override
    {
        // Returns before the output pointer is written, so the caller has to go by the result
        // alone.
        if (m_noBuffer)
            return kErrorInvalidCall;
        return m_inner->GetBuffer(index, buffer);
    }
    HResult ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags) override
    {
        return m_inner->ResizeBuffers(count, width, height, format, flags);
    }
    HResult SetFullscreenState(bool fullscreen, Output* target) override
    {
        return m_inner->SetFullscreenState(fullscreen, target);
    }
    HResult GetFullscreenState(bool* fullscreen, Output** target) override
    {
        return m_inner->GetFullscreenState(fullscreen, target);
    }
    HResult GetDesc(SwapChainDesc* desc) const override { return m_inner->GetDesc(desc); }
    HResult GetContainingOutput(Output** output) override { return m_inner->GetContainingOutput(output); }

    // Public so that a test can set it after construction; it must be set before the chain that
    // owns this wrapper asks for its buffer.
    bool m_noBuffer = false;

private:
    // Holds the inner chain for as long as the wrapper lives, since every call but Present ends
    // there.
    Core::Ref<Platform::Gpu::SwapChain> m_inner;
    HResult m_present;
};

// A render device opened on an off-screen window, with further windows for
// additional chains.
class SwapChainGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    void TearDown() override
    {
        // The device goes first because its chains were made on these windows. The windows follow,
        // and the base fixture is torn down last.
        m_device3d.reset();
        for (Core::Window* window : m_windows)
            window->Release();
        GpuGLTest::TearDown();
    }
    // The fixture keeps the reference that comes with the new window and drops it in TearDown, so
    // tests must not release the result. A failed Create is recorded as a test failure, but the
    // window is still listed and returned.
    Core::Window* MakeWindow(int32_t width, int32_t height)
    {
        Core::Window* window = new Core::Window;
        EXPECT_TRUE(window->Create(width, height, "chains", Core::WindowVisible, nullptr, 0, 0));
        m_windows.push_back(window);
        return window;
    }
    // The back buffer size and the window size are given separately, which lets the capture test
    // show a 32 x 16 image in a 64 x 48 window. The fatal assertions return without a value, so
    // this helper has to return void.
    void Open(uint32_t width, uint32_t height, int32_t windowWidth = 64, int32_t windowHeight = 48)
    {
        Core::Array<Core::Window*> list;
        list.Add(MakeWindow(windowWidth, windowHeight));
        Core::RenderDeviceSettings settings;
        settings.m_width = width;
        settings.m_height = height;
        m_device3d = std::make_unique<RenderDevice>();
        ASSERT_TRUE(m_device3d->Open(settings, list));
        ASSERT_EQ(m_device3d->m_swapChains.GetCount(), 1);
    }
    // The cast is unchecked and the index must be in range. Indices after a destroyed chain move
    // down by one, so look a chain up again after a removal.
    SwapChain& Chain(int32_t index) { return *static_cast<SwapChain*>(m_device3d->m_swapChains[index].Get()); }
    std::vector<uint8_t> Read(Texture& texture)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device3d->GetDevice(), m_device3d->GetContext(),
                                                    texture.m_texture.Get(), 0);
    }
    // The back buffer's texels after resolving a multisampled one.
    uint32_t BackBufferTexel(SwapChain& chain, uint32_t x, uint32_t y)
    {
        Texture& buffer = *chain.m_backBuffer->m_texture;
        Core::Ref<Texture> single = Core::MakeRefAdopted(new Texture);
        EXPECT_TRUE(single->Create(buffer.m_desc.width, buffer.m_desc.height, 1, buffer.m_desc.format, false,
                                   nullptr, 0));
        m_device3d->GetContext()->ResolveSubresource(single->m_texture.Get(), 0, buffer.m_texture.Get(), 0,
                                                     buffer.m_desc.format);
        return Platform::Gpu::Test::TexelRGBA8(Read(*single), buffer.m_desc.width, x, y);
    }

    std::vector<Core::Window*> m_windows;
    // Declared after the window list, so it is also destroyed before it should TearDown not have
    // reset it.
    std::unique_ptr<RenderDevice> m_device3d;
};

TEST_F(SwapChainGLTest, AdditionalChainIsDrawnBetweenItsFrameCallsAndPresentedByItsOwner)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    Core::Window* window = MakeWindow(40, 24);
    // Capturing starts before the chain is made, because the reports checked below come from its
    // creation.
    ReportCapture reports;
    Core::BaseSwapChain* made = device.CreateSwapChain(window);
    ASSERT_NE(made, nullptr);
    for (const char* text : {"Creating swap chain: 40 x 24", "Swap chain create result: 0", "Swap chain created.",
                             "Swap chain back buffer created.", "SwapChain : OnResetDevice"})
        EXPECT_TRUE(reports.Contains(text)) << text;
    ASSERT_EQ(device.m_swapChains.GetCount(), 2);
    SwapChain& chain = Chain(1);
    // The list holds the very object that was returned, so the base pointer and the reference can
    // be used interchangeably below.
    EXPECT_EQ(&chain, made);
    EXPECT_TRUE(chain.IsAdditional());
    EXPECT_EQ(chain.GetWindow(), window);
    EXPECT_EQ(chain.m_desc.bufferCount, 3u);
    EXPECT_EQ(chain.m_desc.sampleDesc.count, 4u);
    ASSERT_NE(chain.m_backBuffer, nullptr);
    EXPECT_EQ(chain.m_backBuffer->m_desc.width, 40u);
    EXPECT_EQ(chain.m_backBuffer->m_desc.height, 24u);
    EXPECT_EQ(chain.m_backBuffer->m_desc.sampleDesc.count, 4u);
    ASSERT_NE(chain.m_backBuffer->m_texture, nullptr);
    EXPECT_NE(chain.m_backBuffer->m_texture->m_multisampleView, nullptr) << "the back buffer's views are made";
    EXPECT_EQ(chain.m_viewport.width, 40.0f);
    EXPECT_EQ(chain.m_viewport.height, 24.0f);

    // Drawn into between its frame calls: the back buffer is the target, with
    // a viewport over all of it.
    ASSERT_TRUE(device.BeginSwapChainFrame(made));
    EXPECT_TRUE(device.m_inFrame);
    ASSERT_EQ(device.m_renderTargetStack.GetDepth(), 1u);
    EXPECT_EQ(device.m_renderTargetStack.GetTop()->targets[0], chain.m_backBuffer.Get());
    EXPECT_EQ(device.m_renderTargetStack.GetTop()->viewport.width, 40.0f);
    // The size of the pushed viewport comes from the chain, but its depth range is the device's.
    EXPECT_EQ(device.m_renderTargetStack.GetTop()->viewport.maxDepth, device.m_viewport.maxDepth);
    device.ClearRenderTarget(Core::Colour(0, 1, 0, 1));
    device.EndSwapChainFrame(made);
    EXPECT_FALSE(device.m_inFrame);
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 0u);
    // The far corner is green only if the clear covered the whole 40 x 24 buffer.
    EXPECT_EQ(BackBufferTexel(chain, 39, 23), kGreen);

    // Its owner presents it; the device's presentation leaves it alone.
    EXPECT_TRUE(chain.Present(0));
    EXPECT_EQ(chain.m_presentCount, 1u);
    ASSERT_TRUE(device.BeginFrame());
    ASSERT_TRUE(device.EndFrame());
    ASSERT_TRUE(device.Present(0));
    // The chains count their presents separately: the additional one stays at 1 from its owner's
    // call, while the first reaches 1 through the device.
    EXPECT_EQ(Chain(0).m_presentCount, 1u);
    EXPECT_EQ(chain.m_presentCount, 1u);
    EXPECT_EQ(BackBufferTexel(chain, 0, 0), kGreen);

    // Not while the device's frame is open, and not without a chain.
    ASSERT_TRUE(device.BeginFrame());
    // Drops the earlier reports, so that the match below can only come from the refused call.
    reports.Take();
    EXPECT_FALSE(device.BeginSwapChainFrame(made));
    EXPECT_TRUE(reports.Contains("Already began frame"));
    // The one entry belongs to the device's open frame; a refused begin must not push a second.
    EXPECT_EQ(device.m_renderTargetStack.GetDepth(), 1u);
    ASSERT_TRUE(device.EndFrame());
    EXPECT_FALSE(device.BeginSwapChainFrame(nullptr));
    Core::Ref<SwapChain> bare = Core::MakeRefAdopted(new SwapChain);
    EXPECT_FALSE(device.BeginSwapChainFrame(bare.Get()));
    // Ending a frame that never began has to be harmless and must leave the device outside a
    // frame.
    device.EndSwapChainFrame(bare.Get());
    EXPECT_FALSE(device.m_inFrame);

    // Destroying it drops it from the list, the others keeping their order;
    // a chain not in the list changes nothing.
    Core::Window* third = MakeWindow(20, 20);
    Core::BaseSwapChain* later = device.CreateSwapChain(third);
    ASSERT_NE(later, nullptr);
    device.DestroySwapChain(bare.Get());
    EXPECT_EQ(device.m_swapChains.GetCount(), 3);
    // From here on the reference taken from index 1 must not be used. The later chain moves from
    // index 2 to 1, which the check on its pointer confirms.
    device.DestroySwapChain(made);
    ASSERT_EQ(device.m_swapChains.GetCount(), 2);
    EXPECT_FALSE(Chain(0).IsAdditional());
    EXPECT_EQ(device.m_swapChains[1].Get(), later);
    device.DestroySwapChain(later);
    EXPECT_EQ(device.m_swapChains.GetCount(), 1);
}

// The window is 8 x 4, below the minimum, so the chain starts at 16 x 16. The cases then run in
// order on that one chain, and the second relies on the size the first left behind.
TEST_F(SwapChainGLTest, ChainsAreClampedToTheirSizeRange)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    Core::BaseSwapChain* made = device.CreateSwapChain(MakeWindow(8, 4));
    ASSERT_NE(made, nullptr);
    SwapChain& chain = Chain(1);
    EXPECT_EQ(chain.m_backBuffer->m_desc.width, 16u);
    EXPECT_EQ(chain.m_backBuffer->m_desc.height, 16u);
    EXPECT_EQ(device.CreateSwapChain(nullptr), nullptr);

    struct Case
    {
        Platform::Rect rect;
        uint32_t width, height;
        bool resized;
    };
    const Case cases[] = {
        {{0, 0, 100, 50}, 100, 50, true},
        {{0, 0, 100, 50}, 100, 50, false},     // the same size: nothing, not even a report
        {{0, 0, 8, 20000}, 16, 16384, true},   // each side clamped
        {{90, 90, -5, 30}, 16, 30, true},      // the right and bottom values, not the extent
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rect.right << " x " << c.rect.bottom);
        // A fresh capture per case, so a count of 0 means that this Resize reported nothing.
        ReportCapture reports;
        const RenderTarget* before = chain.m_backBuffer.Get();
        // For the last case, right is -5 and bottom is 30, giving 16 x 30. The extent would be -95
        // x -60 and give 16 x 16, and reading -5 as unsigned would clamp the width to 16384
        // instead.
        chain.Resize(c.rect);
        const std::string text = "SwapChain : Resize to " + std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_EQ(reports.Contains(text), c.resized);
        if (!c.resized)
        {
            EXPECT_EQ(reports.Count(), 0u);
            EXPECT_EQ(chain.m_backBuffer.Get(), before);
        }
        ASSERT_NE(chain.m_backBuffer, nullptr);
        EXPECT_EQ(chain.m_backBuffer->m_desc.width, c.width);
        EXPECT_EQ(chain.m_backBuffer->m_desc.height, c.height);
        // The stored description has to follow the back buffer, or a later comparison with the
        // current size would go wrong.
        EXPECT_EQ(chain.m_desc.bufferDesc.width, c.width);
        EXPECT_EQ(chain.m_desc.bufferDesc.height, c.height);
        EXPECT_EQ(chain.m_backBuffer->m_desc.sampleDesc.count, 4u);
    }
    // A resized chain is drawn at its new size.
    ASSERT_TRUE(device.BeginSwapChainFrame(made));
    // The last case left the chain at 16 x 30, so (15, 29) below is its last texel.
    EXPECT_EQ(device.m_renderTargetStack.GetTop()->viewport.height, 30.0f);
    device.ClearRenderTarget(Core::Colour(1, 0, 0, 1));
    device.EndSwapChainFrame(made);
    EXPECT_EQ(BackBufferTexel(chain, 15, 29), kRed);
    EXPECT_TRUE(chain.Present(0));
    device.DestroySwapChain(made);
}

// Without its back buffer a chain is discarded with a report; with it the
// chain wraps it as a target with views.
TEST_F(SwapChainGLTest, ResetOfAChainReportsAMissingBackBuffer)
{
    Open(16, 16);
    Core::Ref<SwapChain> bare = Core::MakeRefAdopted(new SwapChain);
    ReportCapture reports;
    EXPECT_FALSE(bare->OnResetDevice());
    EXPECT_EQ(reports.Count(), 0u) << "a chain without platform chain has nothing to report";

    SwapChain& own = Chain(0);
    // Wraps the first chain's working platform chain, so that the refused buffer is the only thing
    // that differs.
    auto* failing = new PresentResultChain(own.m_swapChain.Get(), kOk);
    failing->m_noBuffer = true;
    Core::Ref<SwapChain> broken = Core::MakeRefAdopted(new SwapChain);
    // Adopting hands the wrapper's initial reference to the chain, so the test must not release
    // it.
    broken->m_swapChain.Reset(failing, Core::AdoptRef);
    EXPECT_FALSE(broken->OnResetDevice());
    EXPECT_EQ(broken->m_backBuffer, nullptr);
    std::vector<std::string> seen;
    for (const TestSupport::CapturedReport& report : reports.Take())
        seen.push_back(std::to_string(report.severity) + " " + report.condition + ": " + report.text);
    // Comparing the whole list also fixes the number and order of reports. The first has no
    // condition text, which leaves the space and the colon side by side.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 : SwapChain : OnResetDevice",
                                              "2 false: unable to get backbuffer texture"}));

    // The same platform chain succeeds without the wrapper, so the failure above left it usable.
    EXPECT_TRUE(own.OnResetDevice());
    ASSERT_NE(own.m_backBuffer, nullptr);
    EXPECT_NE(own.m_backBuffer->m_texture->m_textureView, nullptr);
    EXPECT_TRUE(reports.Contains("SwapChain : OnResetDevice"));
}

// A present answers false only for a lost device; other errors and a chain
// without platform chain are not the caller's to act on.
TEST_F(SwapChainGLTest, PresentFailsOnlyForALostDevice)
{
    Open(16, 16);
    RenderDevice& device = *m_device3d;
    Core::BaseSwapChain* made = device.CreateSwapChain(MakeWindow(20, 20));
    ASSERT_NE(made, nullptr);
    SwapChain& chain = Chain(1);
    Core::Ref<SwapChain> bare = Core::MakeRefAdopted(new SwapChain);
    EXPECT_TRUE(bare->Present(0));

    struct Case
    {
        HResult result;
        bool answer;
    };
    const Case cases[] = {{kOk, true}, {kErrorInvalidCall, true}, {kErrorDeviceReset, false},
                          {kErrorDeviceRemoved, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int32_t(c.result));
        Core::Ref<SwapChain> stand = Core::MakeRefAdopted(new SwapChain);
        // A new chain for each result, so nothing carries over from a case that lost the device.
        stand->m_swapChain.Reset(new PresentResultChain(chain.m_swapChain.Get(), c.result), Core::AdoptRef);
        ReportCapture reports;
        EXPECT_EQ(stand->Present(1), c.answer);
        EXPECT_EQ(reports.Contains("device lost"), !c.answer);
    }

    // The real chain on a device that is lost.
    ReportCapture reports;
    // Succeeds first, so the false answer two lines on can only come from the removal.
    EXPECT_TRUE(chain.Present(0));
    device.GetDevice()->SetRemovedForTesting(kErrorDeviceRemoved);
    EXPECT_FALSE(chain.Present(0));
    EXPECT_TRUE(reports.Contains("device lost"));
    // The device is restored before the chain is destroyed and the fixture torn down.
    device.GetDevice()->SetRemovedForTesting(kOk);
    device.DestroySwapChain(made);
}

// A capture holds the window's image at the window's size, top row first,
// filled through the two staging textures in turn.
TEST_F(SwapChainGLTest, CaptureWindowCopiesTheShownImageThroughAlternatingStagingTextures)
{
    Open(32, 16, 64, 48);
    RenderDevice& device = *m_device3d;
    Core::Window* window = m_windows[0];
    // Left half red, right half green, the bottom row green all along.
    std::vector<uint32_t> image(32 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            image[y * 32 + x] = (x < 16 && y < 15) ? kRed : kGreen;
    Texture& backBuffer = *Chain(0).m_backBuffer->m_texture;
    // Writes the texels straight into the back buffer with rows of 128 bytes. No Present follows
    // before the capture, so the image has to be taken from the buffer as it stands.
    device.GetContext()->UpdateSubresource(backBuffer.m_texture.Get(), 0, nullptr, image.data(), 32 * 4, 0);

    ASSERT_TRUE(device.CaptureWindow(window->GetHandle()));
    ASSERT_NE(device.m_windowCapture, nullptr);
    WindowCapture& capture = *device.m_windowCapture;
    Texture* texture = capture.GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_desc.width, 64u);
    EXPECT_EQ(texture->m_desc.height, 48u);
    EXPECT_EQ(texture->m_desc.format, Format::B8G8R8X8_Unorm);
    // The index names the staging texture to be used next, so 1 means the first was just filled.
    EXPECT_EQ(capture.GetNextIndex(), 1u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        ASSERT_NE(capture.GetStaging(i), nullptr);
        EXPECT_EQ(capture.GetStaging(i)->m_desc.usage, Usage::Staging);
        EXPECT_EQ(capture.GetStaging(i)->m_desc.format, Format::B8G8R8X8_Unorm);
    }
    struct Probe
    {
        uint32_t x, y, colour;
    };
    // Window pixel (x, y) shows image pixel (x / 2, y / 3).
    const Probe probes[] = {{0, 0, kCapturedRed},    {31, 0, kCapturedRed},  {32, 0, kCapturedGreen},
                            {63, 44, kCapturedGreen}, {0, 44, kCapturedRed}, {0, 45, kCapturedGreen}};
    std::vector<uint8_t> pixels = Read(*texture);
    for (const Probe& p : probes)
        EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(pixels, 64, p.x, p.y), p.colour) << p.x << ", " << p.y;

    // A second capture of the same size reuses the textures and fills the
    // other staging texture.
    Texture* firstStaging = capture.GetStaging(0);
    // Blue has the same value as an ARGB colour and as a captured texel, so no separate constant
    // is needed.
    Chain(0).m_backBuffer->ClearARGB(0xFF0000FFu);
    ASSERT_TRUE(device.CaptureWindow(window->GetHandle()));
    EXPECT_EQ(capture.GetTexture(), texture);
    EXPECT_EQ(capture.GetStaging(0), firstStaging);
    EXPECT_EQ(capture.GetNextIndex(), 0u);
    EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(Read(*texture), 64, 10, 10), 0xFF0000FFu) << "blue";

    // A window of another size gets textures of its size.
    Platform::SetWindowPlacement(window->GetHandle(), 0, 0, 20, 10);
    ASSERT_TRUE(device.CaptureWindow(window->GetHandle()));
    EXPECT_EQ(capture.GetTexture()->m_desc.width, 20u);
    EXPECT_EQ(capture.GetTexture()->m_desc.height, 10u);
    EXPECT_EQ(capture.GetNextIndex(), 1u);

    // An additional, multisampled chain's window is captured as well.
    Core::Window* second = MakeWindow(24, 20);
    Core::BaseSwapChain* made = device.CreateSwapChain(second);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(device.BeginSwapChainFrame(made));
    device.ClearRenderTarget(Core::Colour(0, 1, 0, 1));
    device.EndSwapChainFrame(made);
    ASSERT_TRUE(device.CaptureWindow(second->GetHandle()));
    // The first chain was cleared to blue, so green shows that the capture found the chain
    // belonging to this window. Both are 24 x 20, which makes (23, 19) the last pixel without
    // scaling.
    EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(Read(*capture.GetTexture()), 24, 23, 19), kCapturedGreen);

    // A window the device shows nothing in cannot be captured.
    ReportCapture reports;
    // A real window without a chain and a null handle are both refused with false.
    Core::Window* stranger = MakeWindow(16, 16);
    EXPECT_FALSE(device.CaptureWindow(stranger->GetHandle()));
    EXPECT_FALSE(device.CaptureWindow(nullptr));
    EXPECT_TRUE(reports.Contains("CaptureWindow: the window cannot be captured."));
    device.DestroySwapChain(made);

    // The capture goes with the device's resources.
    device.ReleaseResources();
    EXPECT_EQ(device.m_windowCapture, nullptr);
    EXPECT_TRUE(device.m_listeners.empty());
}

} // namespace
} // namespace Halvenmark::D3D11::Test
