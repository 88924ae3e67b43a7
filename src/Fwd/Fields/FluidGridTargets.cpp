/*
 * Unlocks borrowed targets and volumes in the render-target cache, deleting nothing itself.
 */
#include "Fwd/Fields/FluidGridTargets.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/DeviceCache.h"

namespace Halvenmark::Fwd::FluidGrid {

void GiveBack(D3D11::RenderTarget*& target)
{
    if (target)
    {
        if (D3D11::RenderTargetCache* cache = RenderCache())
            cache->UnlockRenderTarget(target);
    }
    // Cleared even when there was no cache, so a repeated call cannot unlock twice.
    target = nullptr;
}

void GiveBack(D3D11::VolumeTexture*& volume)
{
    if (volume)
    {
        // Without a cache the unlock is skipped, not an error.
        if (D3D11::RenderTargetCache* cache = RenderCache())
            cache->UnlockEntry(cache->m_volumeTextures, volume);
    }
    volume = nullptr;
}

} // namespace Halvenmark::Fwd::FluidGrid
