#include "Fwd/Fields/FluidGridTargets.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/DeviceCache.h"

namespace Halvenmark::Fwd::FluidGrid {

bool PushTargets(D3D11::RenderTarget* const* targets, uint32_t count, uint32_t width, uint32_t height)
{
    if (!D3D11::g_renderDevice || count == 0)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!targets[i])
            return false;
    }
    D3D11::RenderTargetStack& stack = D3D11::g_renderDevice->m_renderTargetStack;
    if (!stack.Push(targets, count, nullptr, false))
        return false;
    Platform::Gpu::Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    (void)stack.SetViewport(viewport);
    (void)stack.Apply();
    return true;
}

void PopTargets()
{
    D3D11::RenderTargetStack& stack = D3D11::g_renderDevice->m_renderTargetStack;
    if (stack.Pop() && stack.GetDepth() > 0)
        (void)stack.Apply();
}

void GiveBack(D3D11::RenderTarget*& target)
{
    if (target)
    {
        if (D3D11::RenderTargetCache* cache = RenderCache())
            cache->UnlockRenderTarget(target);
    }
    target = nullptr;
}

void GiveBack(D3D11::VolumeTexture*& volume)
{
    if (volume)
    {
        if (D3D11::RenderTargetCache* cache = RenderCache())
            cache->UnlockEntry(cache->m_volumeTextures, volume);
    }
    volume = nullptr;
}

} // namespace Halvenmark::Fwd::FluidGrid
