/*
 * Keeps a short history of frames for effects that read older images. Push ages the slots and
 * copies the input into slot 0; DelayFrame then looks a delay up in a connected source or in these
 * slots.
 */
#include "Fwd/PostProcess/ImageProcessing/DelayedFrames.h"

#include <algorithm>
#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

uint32_t RoundedDelayCount(float range, uint32_t limit)
{
    // A fraction below 0.01 is not rounded up.
    const float rounded = range + 0.99f;
    // Written as a negation so that a not-a-number value, for which every comparison is false,
    // also gives 0.
    if (!(rounded > 0.0f))
        return 0;
    // Compared as floats before the cast, since converting a value too large for uint32_t is
    // undefined.
    if (rounded >= float(limit))
        return limit;
    return uint32_t(rounded);
}

void OwnFrameRing::Push(uint32_t kept, D3D11::RenderTarget& input, RenderContext& ctx)
{
    kept = std::clamp(kept, 1u, kSize);
    // With kept at 3, slots 2 to 29 are released, then slot 1 moves to 2 and slot 0 to 1. The
    // shift runs from the oldest slot down so that no frame is overwritten before it has moved.
    for (uint32_t i = kept - 1; i < kSize; ++i)
        m_frames[i].Reset();
    for (uint32_t i = kept - 1; i > 0; --i)
        m_frames[i] = std::move(m_frames[i - 1]);
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    Platform::Gpu::DeviceContext* context = services ? services->Device().GetContext() : nullptr;
    if (!cache || !context)
        return;
    const Platform::Gpu::Texture2DDesc& desc = input.m_desc;
    m_frames[0] = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    if (m_frames[0])
        context->CopyResource(m_frames[0]->m_texture->m_texture.Get(), input.m_texture->m_texture.Get());
}

void OwnFrameRing::Release()
{
    for (D3D11::RenderTargetLease& frame : m_frames)
        frame.Reset();
}

uint32_t OwnFrameRing::Count() const
{
    uint32_t held = 0;
    for (const D3D11::RenderTargetLease& frame : m_frames)
        held += frame ? 1u : 0u;
    return held;
}

D3D11::Texture* OwnFrameRing::DelayFrame(uint32_t i, const FrameDelayPostProcessNode* source,
                                         D3D11::Texture* current) const
{
    if (source)
        return i < source->GetDelayFrameCount() ? source->GetDelayFrameTexture(i) : nullptr;
    if (i == 0)
        return current;
    if (i < kSize && m_frames[i - 1])
        return m_frames[i - 1]->m_texture.Get();
    return nullptr;
}

} // namespace Halvenmark::Fwd
