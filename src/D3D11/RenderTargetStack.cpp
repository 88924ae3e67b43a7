/*
 * Keeps a stack of output-merger bindings and mirrors its top entry onto the device. Push and Pop
 * change the stack first and then go through Apply, which binds whatever entry is now on top, so
 * the device state follows from the stack alone. Clear, SetViewport and GetRenderTarget work on
 * that same top entry.
 */
#include "D3D11/RenderTargetStack.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

void ReportUnderflow()
{
    HM_REPORT(Core::Warning, "") << "Error: render target stack underflow.";
}

DeviceContext* Context()
{
    return GpuContext();
}

} // namespace

void RenderTargetStackEntry::Set(RenderTarget* const* newTargets, DepthStencil* newDepthStencil, uint32_t newCount,
                                 bool newReadOnlyDepth)
{
    depthStencil = newDepthStencil;
    readOnlyDepth = newReadOnlyDepth;
    // A count of 10 is cut to 8 and the last two targets are dropped; a null array still yields
    // `count` empty slots.
    count = std::min(newCount, kMaxTargets);
    std::fill(std::begin(targets), std::end(targets), nullptr);
    for (uint32_t i = 0; i < count; ++i)
        targets[i] = newTargets ? newTargets[i] : nullptr;
    viewport = Viewport{};
    // Slot 0 alone decides the size, with the depth stencil as fallback: an empty slot 0, a
    // 512x512 target in slot 1 and a 1024x1024 depth stencil give a 1024x1024 viewport.
    if (count > 0 && targets[0])
    {
        viewport.width = float(targets[0]->m_desc.width);
        viewport.height = float(targets[0]->m_desc.height);
    }
    else if (depthStencil)
    {
        viewport.width = float(depthStencil->m_desc.width);
        viewport.height = float(depthStencil->m_desc.height);
    }
}

bool RenderTargetStack::Push(RenderTarget* const* targets, uint32_t count, DepthStencil* depthStencil,
                             bool readOnlyDepth)
{
    RenderTargetStackEntry entry;
    entry.Set(targets, depthStencil, count, readOnlyDepth);
    if (m_entries.capacity() == 0)
        m_entries.reserve(16);
    // The entry holds its own copy of the pointer array, so the caller's array may be a temporary.
    // Growth past the capacity moves the entries, which invalidates a pointer from GetTop.
    m_entries.push_back(entry);
    return Apply();
}

bool RenderTargetStack::Pop()
{
    if (m_entries.empty())
    {
        ReportUnderflow();
        return false;
    }
    m_entries.pop_back();
    (void)Apply();
    return true;
}

bool RenderTargetStack::Apply()
{
    if (m_entries.empty())
    {
        (void)RenderDevice::BindRenderTargets(nullptr, 0, nullptr, false);
        return true;
    }
    const RenderTargetStackEntry& top = m_entries.back();
    (void)RenderDevice::BindRenderTargets(top.targets, top.count, top.depthStencil, top.readOnlyDepth);
    if (DeviceContext* context = Context())
    {
        context->RSSetViewports(1, &top.viewport);
        ScissorRect rect;
        rect.right = int32_t(top.viewport.width);
        rect.bottom = int32_t(top.viewport.height);
        context->RSSetScissorRects(1, &rect);
    }
    return true;
}

bool RenderTargetStack::Clear(float depth, const float colour[4])
{
    if (m_entries.empty())
    {
        ReportUnderflow();
        return false;
    }
    const RenderTargetStackEntry& top = m_entries.back();
    for (uint32_t i = 0; i < top.count; ++i)
    {
        if (top.targets[i])
            top.targets[i]->Clear(colour[0], colour[1], colour[2], colour[3]);
    }
    if (top.depthStencil)
        top.depthStencil->Clear(depth);
    return true;
}

bool RenderTargetStack::SetViewport(const Viewport& viewport)
{
    if (m_entries.empty())
        return false;
    // Stored in the entry as well, so that Apply restores this viewport after a nested push and
    // pop.
    m_entries.back().viewport = viewport;
    if (DeviceContext* context = Context())
        context->RSSetViewports(1, &viewport);
    return true;
}

RenderTarget* RenderTargetStack::GetRenderTarget(uint32_t index)
{
    if (m_entries.empty())
    {
        ReportUnderflow();
        return nullptr;
    }
    const RenderTargetStackEntry& top = m_entries.back();
    // Null also stands for an empty slot or an index past the count; only an empty stack is
    // reported.
    return index < top.count ? top.targets[index] : nullptr;
}

} // namespace Halvenmark::D3D11
