#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Gpu/GpuDescs.h"

namespace Halvenmark::D3D11 {

class DepthStencil;
class RenderTarget;

// One binding of the output-merger stage. Plain pointers: the caller keeps
// its targets alive until it pops.
struct RenderTargetStackEntry
{
    static constexpr uint32_t kMaxTargets = 8;

    RenderTarget* targets[kMaxTargets] = {};
    DepthStencil* depthStencil = nullptr;
    uint32_t count = 0;
    Platform::Gpu::Viewport viewport;
    bool readOnlyDepth = false;

    void Set(RenderTarget* const* targets, DepthStencil* depthStencil, uint32_t count, bool readOnlyDepth);
};

// The render targets bound to the output-merger stage, as a stack: pushing
// binds, popping rebinds what the caller below had bound.
class RenderTargetStack
{
public:
    bool Push(RenderTarget* const* targets, uint32_t count, DepthStencil* depthStencil, bool readOnlyDepth);
    bool Pop();
    bool Apply();
    bool Clear(float depth, const float colour[4]);
    bool SetViewport(const Platform::Gpu::Viewport& viewport);
    RenderTarget* GetRenderTarget(uint32_t index);
    size_t GetDepth() const { return m_entries.size(); }
    const RenderTargetStackEntry* GetTop() const { return m_entries.empty() ? nullptr : &m_entries.back(); }

private:
    std::vector<RenderTargetStackEntry> m_entries;
};

} // namespace Halvenmark::D3D11
