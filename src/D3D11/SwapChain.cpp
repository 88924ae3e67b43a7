#include "D3D11/SwapChain.h"

#include "D3D11/RenderTarget.h"

namespace Halvenmark::D3D11 {

SwapChain::~SwapChain()
{
    m_backBuffer = nullptr;
    m_output = nullptr;
    m_swapChain = nullptr;
}

bool SwapChain::OnResetDevice()
{
    m_backBuffer = nullptr;
    if (!m_swapChain)
        return false;
    Platform::Gpu::Texture2D* buffer = nullptr;
    if (Platform::Gpu::Failed(m_swapChain->GetBuffer(0, &buffer)) || !buffer)
        return false;
    Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget);
    if (!target->Create(buffer))
        return false;
    m_backBuffer = target;
    return true;
}

bool SwapChain::Present(uint32_t syncInterval)
{
    return Platform::Gpu::Succeeded(PresentChain(syncInterval));
}

Platform::Gpu::HResult SwapChain::PresentChain(uint32_t syncInterval)
{
    ++m_presentCount;
    return m_swapChain ? m_swapChain->Present(syncInterval, 0) : Platform::Gpu::kErrorInvalidCall;
}

} // namespace Halvenmark::D3D11
