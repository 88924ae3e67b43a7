/*
 * Keeps a render target wrapped around buffer 0 of a platform swap chain while the window changes
 * size, and presents that chain. A resize drops the target, resizes the buffers and wraps buffer 0
 * again through OnResetDevice, so m_backBuffer is a new object afterwards. m_desc holds the last
 * accepted size, which decides whether a resize has anything to do.
 */
#include "D3D11/SwapChain.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

// The target holds a reference to one of the chain's buffers, so it is let go before the chain.
SwapChain::~SwapChain()
{
    m_backBuffer = nullptr;
    m_output = nullptr;
    m_swapChain = nullptr;
}

// The signed 64-bit parameter lets a negative size reach the clamp as it is: -5 and 0 both become
// 16, and 20000 becomes 16384.
uint32_t SwapChain::ClampSize(int64_t size)
{
    return uint32_t(std::clamp<int64_t>(size, kMinSize, kMaxSize));
}

bool SwapChain::OnResetDevice()
{
    m_backBuffer = nullptr;
    if (!m_swapChain)
        return false;
    HM_REPORT(Core::Info, "") << "SwapChain : OnResetDevice";
    Texture2D* buffer = nullptr;
    if (Failed(m_swapChain->GetBuffer(0, &buffer)) || !buffer)
    {
        HM_REPORT(Core::Assert, "false") << "unable to get backbuffer texture";
        return false;
    }
    // The target adopts the buffer's reference.
    Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget);
    if (!target->Create(buffer) || !target->m_texture || !target->m_texture->CreateViews(target->m_desc.format))
    {
        HM_REPORT(Core::Assert, "false") << "unable to create backbuffer render target";
        return false;
    }
    m_backBuffer = target;
    return true;
}

void SwapChain::Resize(Platform::Rect clientRect)
{
    const uint32_t width = ClampSize(clientRect.right);
    const uint32_t height = ClampSize(clientRect.bottom);
    if (!m_swapChain || (width == m_desc.bufferDesc.width && height == m_desc.bufferDesc.height))
        return;
    HM_REPORT(Core::Info, "") << "SwapChain : Resize to " << width << " x " << height;
    // The platform refuses to resize while the back buffer is held.
    m_backBuffer = nullptr;
    // A refused resize keeps the old buffers, and the description keeps
    // their size, so that the same request is tried again.
    if (Failed(m_swapChain->ResizeBuffers(m_desc.bufferCount, width, height, m_desc.bufferDesc.format, 0)))
    {
        HM_REPORT(Core::Warning, "") << "SwapChain : unable to resize buffers";
    }
    else
    {
        m_desc.bufferDesc.width = width;
        m_desc.bufferDesc.height = height;
    }
    // Also needed after a refused resize, because the target was dropped above. When wrapping
    // fails, m_backBuffer stays null and the viewport keeps its former values.
    if (OnResetDevice())
        m_viewport = Viewport{0, 0, float(m_backBuffer->m_desc.width), float(m_backBuffer->m_desc.height), 0, 1};
}

bool SwapChain::Present(uint32_t syncInterval)
{
    if (!m_swapChain)
        return true;
    const HResult result = PresentChain(syncInterval);
    if (result == kErrorDeviceReset || result == kErrorDeviceRemoved)
    {
        HM_REPORT(Core::Info, "") << "device lost";
        return false;
    }
    return true;
}

HResult SwapChain::PresentChain(uint32_t syncInterval)
{
    ++m_presentCount;
    return m_swapChain ? m_swapChain->Present(syncInterval, 0) : kErrorInvalidCall;
}

} // namespace Halvenmark::D3D11
