#pragma once

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// A source's processing job: the output kept from the previous run goes
// back to the cache, the chain runs from the source with no input, and its
// colour result is kept until the next run or the node's reset. A source
// without a second image of its own gives the second result back at once.
inline void RunVideoSourceChain(VideoProcessingBaseNode& source, RenderContext& ctx, D3D11::RenderTargetLease& kept)
{
    kept.Reset();
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    source.Update(ctx, colour, secondary, static_cast<D3D11::RenderTarget*>(nullptr), nullptr);
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return;
    if (colour)
        kept = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, colour);
    if (secondary && secondary != colour)
        cache->UnlockRenderTarget(secondary);
}

} // namespace Halvenmark::Fwd
