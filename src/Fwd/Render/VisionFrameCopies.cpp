/*
 * Copies a texture into a new render target and returns it as a lease, so the copy goes back to
 * the cache when the holder drops it. The two methods differ only in the copy they call. Without a
 * cache or texture the lease is empty.
 */
#include "Fwd/Render/VisionProcessingUtils.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

D3D11::RenderTargetLease VisionProcessingUtils::CopyToNewTarget(D3D11::Texture* texture, RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache || !texture)
        return {};
    return HoldVisionTarget(*cache, CopyTexture(texture, ctx));
}

D3D11::RenderTargetLease VisionProcessingUtils::CopyToNewTargetRGBA8(D3D11::Texture* texture, RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache || !texture)
        return {};
    return HoldVisionTarget(*cache, CopyTextureToRGBA8(texture, ctx));
}

} // namespace Halvenmark::Fwd
