#pragma once

#include <cstdint>

#include "Core/Renderer/BaseSwapChain.h"
#include "Core/System/Ref.h"
#include "Platform/Gpu/SwapChain.h"

namespace Halvenmark::D3D11 {

class RenderTarget;

// A window's swap chain with the render target over its back buffer.
class SwapChain : public Core::BaseSwapChain
{
public:
    SwapChain() = default;
    ~SwapChain() override;

    // Wraps back buffer 0 as m_backBuffer; false when it cannot.
    bool OnResetDevice();
    bool Present(uint32_t syncInterval) override;
    // Presents and answers the platform's result, which tells a lost device
    // from other failures.
    Platform::Gpu::HResult PresentChain(uint32_t syncInterval);

    Core::Ref<Platform::Gpu::SwapChain> m_swapChain;
    Core::Ref<Platform::Gpu::Output> m_output;
    Platform::Gpu::SwapChainDesc m_desc;
    Core::Ref<RenderTarget> m_backBuffer;
    Platform::Gpu::Viewport m_viewport;
    // Presents asked of this chain, answered or not.
    uint32_t m_presentCount = 0;
};

} // namespace Halvenmark::D3D11
