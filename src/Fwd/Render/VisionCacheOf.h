#pragma once

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// The render-target cache the vision operations lease their targets from:
// the context's services' cache, or null outside a device.
inline D3D11::RenderTargetCache* VisionCacheOf(RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

// Takes over the lock on a target or buffer a vision operation answered,
// so that a scratch result goes back to the cache however the caller
// leaves; `Detach` hands it on instead.
inline D3D11::RenderTargetLease HoldVisionTarget(D3D11::RenderTargetCache& cache, D3D11::RenderTarget* target)
{
    return D3D11::RenderTargetLease(cache, cache.m_renderTargets, target);
}

inline D3D11::StructuredBufferLease HoldVisionBuffer(D3D11::RenderTargetCache& cache,
                                                     D3D11::StructuredBuffer* buffer)
{
    return D3D11::StructuredBufferLease(cache, cache.m_structuredBuffers, buffer);
}

} // namespace Halvenmark::Fwd
