#pragma once

#include <cstdint>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"

namespace Halvenmark::Fwd {

// A volume slice pass: the full-grid quad drawn once per slice into a
// volume's target (or one level's), the geometry stage routing instance k
// to slice k. False when nothing was drawn.
inline bool DrawVolumeSlices(RenderContext& ctx, BaseGeometry* quad, BaseShader* shader, D3D11::RenderTarget* target,
                             uint32_t width, uint32_t height, uint32_t slices)
{
    if (!quad || !shader || !target || !PushAffectorTarget(target, width, height))
        return false;
    const bool drawn = quad->DrawInstanced(ctx, shader, nullptr, slices);
    PopAffectorTarget();
    return drawn;
}

// A full-grid pass: the quad drawn once into a 2D target of the given
// size. False when nothing was drawn.
inline bool DrawFieldQuad(RenderContext& ctx, BaseGeometry* quad, BaseShader* shader, D3D11::RenderTarget* target,
                          uint32_t width, uint32_t height)
{
    if (!quad || !shader || !target || !PushAffectorTarget(target, width, height))
        return false;
    const bool drawn = quad->Draw(ctx, shader);
    PopAffectorTarget();
    return drawn;
}

// A cache volume of one level that slice passes can draw into; empty when
// the cache gives none or one without a target.
inline D3D11::VolumeTextureLease LeaseSliceVolume(D3D11::RenderTargetCache* cache, uint32_t width, uint32_t height,
                                                  uint32_t depth, Platform::Gpu::Format format)
{
    if (!cache)
        return {};
    D3D11::VolumeTextureLease volume = cache->LeaseVolumeTexture(width, height, depth, format, format, 1, false);
    if (volume && !volume->m_renderTarget)
        volume.Reset();
    return volume;
}

} // namespace Halvenmark::Fwd
