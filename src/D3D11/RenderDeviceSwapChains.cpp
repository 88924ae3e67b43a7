// The render device's additional swap chains and its window capture.
#include "D3D11/RenderDevice.h"

#include <algorithm>
#include <exception>

#include "Base/LogMessage.h"
#include "Core/System/Window.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/SwapChain.h"
#include "D3D11/Texture.h"
#include "D3D11/WindowCapture.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Four samples per pixel depend on SwapEffect::Discard below: DXGI's flip-model effects do not
// accept multisampled back buffers, so the two settings have to change together.
constexpr uint32_t kAdditionalSampleCount = 4;
constexpr uint32_t kAdditionalBufferCount = 3;

SwapChainDesc AdditionalChainDesc(uint32_t width, uint32_t height, Platform::WindowHandle window)
{
    SwapChainDesc desc;
    desc.bufferDesc.width = width;
    desc.bufferDesc.height = height;
    desc.bufferDesc.refreshRate = Rational{0, 0};
    desc.bufferDesc.format = Format::R8G8B8A8_Unorm;
    desc.sampleDesc.count = kAdditionalSampleCount;
    desc.sampleDesc.quality = 0;
    desc.bufferUsage = SwapUsage::RenderTargetOutput | SwapUsage::ShaderInput;
    desc.bufferCount = kAdditionalBufferCount;
    desc.outputWindow = window;
    desc.windowed = true;
    desc.swapEffect = SwapEffect::Discard;
    desc.flags = 0;
    return desc;
}

// The absolute width and height of a rectangle.
uint32_t Extent(int32_t from, int32_t to)
{
    // The subtraction is done in 64 bits because two int32_t edges can lie up to 4294967295 apart,
    // which still fits the result. Swapped edges give the same size: 0 to 800 and 800 to 0 are
    // both 800.
    return uint32_t(std::abs(int64_t(to) - int64_t(from)));
}

SwapChain* AsChain(Core::BaseSwapChain* swapChain)
{
    // The cast is unchecked, so each chain handed to the device must be a D3D11 SwapChain. Null
    // stays null.
    return static_cast<SwapChain*>(swapChain);
}

} // namespace

// The returned pointer is borrowed: the device's list holds the reference, and the chain may be
// gone after DestroySwapChain. Null means that no chain was made and the list is unchanged.
Core::BaseSwapChain* RenderDevice::CreateSwapChain(Core::Window* window)
{
    if (!m_factory || !m_device || !window)
        return nullptr;
    if (m_context)
    {
        // Direct3D 11 puts off destroying objects that are still bound or queued. Dropping the
        // bindings and flushing lets an earlier chain on the same window really go before a new
        // one is made.
        m_context->ClearState();
        m_context->Flush();
    }
    const Platform::Rect client = Platform::GetClientRect(window->GetHandle());
    const uint32_t width = SwapChain::ClampSize(Extent(client.left, client.right));
    const uint32_t height = SwapChain::ClampSize(Extent(client.top, client.bottom));
    // A device without a window context keeps its chains' images instead of
    // showing them.
    const SwapChainDesc desc =
        AdditionalChainDesc(width, height, m_presentsToWindows ? window->GetHandle() : nullptr);
    HM_REPORT(Core::Info, "") << "Creating swap chain: " << width << " x " << height;

    Core::Ref<Platform::Gpu::SwapChain> platformChain;
    HResult result = kOk;
    try
    {
        result = m_factory->CreateSwapChain(m_device.Get(), desc, &platformChain);
    }
    catch (const std::exception&)
    {
        HM_REPORT(Core::Warning, "") << "Exception caught when trying to create swap chain.";
        return nullptr;
    }
    HM_REPORT(Core::Info, "") << "Swap chain create result: " << int32_t(result);
    if (Failed(result) || !platformChain)
    {
        HM_REPORT(Core::Warning, "") << "Failed to create swap chain.";
        return nullptr;
    }
    HM_REPORT(Core::Info, "") << "Swap chain created.";

    // The local reference owns the new object until the list takes its own, so the early return
    // below destroys the half-built chain.
    Core::Ref<SwapChain> chain = Core::MakeRefAdopted(new SwapChain);
    chain->m_swapChain = platformChain;
    chain->m_desc = desc;
    chain->m_window = window;
    chain->m_isAdditional = true;
    // This first OnResetDevice has to give the chain its back buffer, so both its result and the
    // buffer are checked before the size is read from it.
    if (!chain->OnResetDevice() || !chain->m_backBuffer)
    {
        HM_REPORT(Core::Warning, "") << "Failed to get back buffer for swap chain.";
        return nullptr;
    }
    HM_REPORT(Core::Info, "") << "Swap chain back buffer created.";
    // The viewport follows the size the back buffer really has, not the size that was asked for.
    chain->m_viewport = Viewport{0, 0, float(chain->m_backBuffer->m_desc.width),
                                 float(chain->m_backBuffer->m_desc.height), 0, 1};
    m_swapChains.Add(Core::Ref<Core::BaseSwapChain>(chain.Get()));
    return chain.Get();
}

void RenderDevice::DestroySwapChain(Core::BaseSwapChain* swapChain)
{
    if (m_context)
    {
        m_context->ClearState();
        m_context->Flush();
    }
    // The list is rebuilt without the chain, and m_swapChains is replaced only at the very end. A
    // null or unknown chain therefore leaves the list as it was, though the context state has been
    // cleared by then.
    Core::Array<Core::Ref<Core::BaseSwapChain>> kept;
    bool found = false;
    for (Core::Ref<Core::BaseSwapChain>& held : m_swapChains)
    {
        if (!found && swapChain && held.Get() == swapChain)
        {
            found = true;
            continue;
        }
        kept.Add(held);
    }
    if (!found)
        return;
    // DXGI requires a chain to leave full screen before it is released.
    if (SwapChain* chain = AsChain(swapChain); chain->m_swapChain)
        (void)chain->m_swapChain->SetFullscreenState(false, nullptr);
    // The list's reference goes last: the chain may be deleted with it.
    Core::Ref<Core::BaseSwapChain> leaving(swapChain);
    // The extra reference is dropped at the closing brace, when m_swapChains is already complete
    // again.
    m_swapChains = kept;
}

bool RenderDevice::BeginSwapChainFrame(Core::BaseSwapChain* swapChain)
{
    SwapChain* chain = AsChain(swapChain);
    if (!chain || !chain->m_swapChain)
        return false;
    // m_inFrame belongs to the device, not to one chain, so a second chain cannot begin until the
    // first has ended its frame.
    if (m_inFrame)
    {
        HM_REPORT(Core::Warning, "") << "Already began frame";
        return false;
    }
    RenderTarget* backBuffer = chain->m_backBuffer.Get();
    if (!backBuffer)
        return false;
    RenderTarget* targets[] = {backBuffer};
    (void)m_renderTargetStack.Push(targets, 1, nullptr, false);
    // The viewport covers the whole back buffer but takes its depth range from the device's
    // current viewport.
    const float width = float(backBuffer->m_desc.width);
    const float height = float(backBuffer->m_desc.height);
    (void)m_renderTargetStack.SetViewport(Viewport{0, 0, width, height, m_viewport.minDepth, m_viewport.maxDepth});
    if (m_context)
    {
        // The scissor rectangle is separate context state; one left from a smaller target could
        // otherwise cut off part of this buffer.
        const ScissorRect scissor{0, 0, int32_t(backBuffer->m_desc.width), int32_t(backBuffer->m_desc.height)};
        m_context->RSSetScissorRects(1, &scissor);
    }
    m_inFrame = true;
    return true;
}

// Call this only after BeginSwapChainFrame has returned true for the same chain: the pop undoes
// that call's push, and m_inFrame is not tested here. Nothing is presented.
void RenderDevice::EndSwapChainFrame(Core::BaseSwapChain* swapChain)
{
    SwapChain* chain = AsChain(swapChain);
    if (!chain || !chain->m_swapChain || !chain->m_backBuffer)
        return;
    (void)m_renderTargetStack.Pop();
    m_inFrame = false;
}

bool RenderDevice::CaptureWindow(Core::Window::Handle window)
{
    // The window shows the back buffer of its chain (the device's own before
    // an additional one); a window without one shows nothing of ours.
    SwapChain* shown = nullptr;
    // The first chain with this window handle and a usable back buffer is taken.
    for (Core::Ref<Core::BaseSwapChain>& base : m_swapChains)
    {
        SwapChain* chain = AsChain(base.Get());
        if (chain && chain->m_window && chain->m_window->GetHandle() == window && chain->m_backBuffer &&
            chain->m_backBuffer->m_texture)
        {
            shown = chain;
            break;
        }
    }
    // Without a matching chain the platform is not asked about the window, and the test below
    // turns the request down.
    const Platform::Rect rect = shown ? Platform::GetWindowRect(window) : Platform::Rect{};
    const uint32_t width = Extent(rect.left, rect.right);
    const uint32_t height = Extent(rect.top, rect.bottom);
    if (!shown || width == 0 || height == 0 || !m_device || !m_context)
    {
        HM_REPORT(Core::Warning, "") << "CaptureWindow: the window cannot be captured.";
        return false;
    }
    // The capture object is made on first use and kept for later captures.
    if (!m_windowCapture)
        m_windowCapture = std::make_unique<WindowCapture>();
    return m_windowCapture->Capture(*shown->m_backBuffer->m_texture, width, height);
}

} // namespace Halvenmark::D3D11
