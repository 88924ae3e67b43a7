#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Renderer/BaseSwapChain.h"
#include "Platform/Gpu/SwapChain.h"

namespace Halvenmark::D3D11 {

class RenderTarget;

// A window's swap chain with the render target over its back buffer.
class SwapChain : public Core::BaseSwapChain
{
public:
    // Sizes a chain may take, in either direction.
    static constexpr uint32_t kMinSize = 16;
    static constexpr uint32_t kMaxSize = 16384;

    SwapChain() = default;
    ~SwapChain() override;

    // Wraps back buffer 0 as m_backBuffer with its views; false when it
    // cannot.
    bool OnResetDevice();
    // Resizes the buffers to the rectangle's right and bottom values, each
    // clamped to kMinSize..kMaxSize; a chain already of that size is left
    // alone.
    void Resize(Platform::Rect clientRect) override;
    // False only when the device is lost; every other outcome (a chain
    // without platform chain, other errors) is not the caller's to act on.
    bool Present(uint32_t syncInterval) override;
    // Presents and answers the platform's result, which tells a lost device
    // from other failures.
    Platform::Gpu::HResult PresentChain(uint32_t syncInterval);

    static uint32_t ClampSize(int64_t size);

    Core::Ref<Platform::Gpu::SwapChain> m_swapChain;
    Core::Ref<Platform::Gpu::Output> m_output;
    Platform::Gpu::SwapChainDesc m_desc;
    Core::Ref<RenderTarget> m_backBuffer;
    Platform::Gpu::Viewport m_viewport;
    // Presents asked of this chain, answered or not.
    uint32_t m_presentCount = 0;
};

} // namespace Halvenmark::D3D11
