#pragma once

#include "D3D11/RenderTargetCache.h"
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

} // namespace Halvenmark::Fwd
