/*
 * Turns a video source's chain into work done once a frame and takes ownership of what that work
 * returns. A node first decides with the two predicates whether it may queue, then hands its job
 * over for the pre-render list. The run itself receives plain target pointers from the node's
 * Update and wraps them in leases, so that each goes back to the cache exactly once. No state
 * lives here: it is all in the node, its job and the context's cache.
 */
#include "Fwd/Video/VideoSourceProcessing.h"

#include <cmath>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kEmptyVideoImageSide = 4;
// Far past the connection limits of every source input.
constexpr float kLargestVideoSourceIndex = 1.0e9f;

D3D11::RenderTargetCache* VideoSourceCacheOf(RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

} // namespace

void RunVideoSourceChain(VideoProcessingBaseNode& source, RenderContext& ctx, D3D11::RenderTargetLease& keptColour,
                         D3D11::RenderTargetLease* keptSecondary)
{
    // Emptied before the chain runs, so the old images are not held beside the new ones, and a run
    // that yields nothing leaves the slots empty.
    keptColour.Reset();
    if (keptSecondary)
        keptSecondary->Reset();
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    source.Update(ctx, colour, secondary, nullptr, nullptr);
    D3D11::RenderTargetCache* cache = VideoSourceCacheOf(ctx);
    if (!cache)
        return;
    if (colour)
        keptColour = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, colour);
    // A chain may return one target as both images. A second lease on it would give the same
    // target back twice, so only the colour lease is made then.
    if (secondary && secondary != colour)
    {
        // A secondary image nobody keeps goes back when this lease ends.
        D3D11::RenderTargetLease lease(*cache, cache->m_renderTargets, secondary);
        if (keptSecondary)
            *keptSecondary = std::move(lease);
    }
}

bool QueueVideoSourceJob(VideoProcessingBaseNode& source, Scenegraph::BaseRenderManager* rm, RenderJob& job,
                         bool available)
{
    // Done before the availability test, so the chain is marked even when nothing gets queued.
    source.SetChainSource(&source);
    if (!available || !rm)
        return false;
    // The per-frame update and the render traversal both come here: the
    // job is queued once a frame.
    if (job.m_usageRefCount == 0)
        static_cast<RenderManager*>(rm)->AddPreRenderJob(&job);
    // Also true when an earlier call this frame had already queued the job.
    return true;
}

bool IsVideoSourceLive(const VideoProcessingBaseNode& source, const Scenegraph::RenderContext& ctx)
{
    return source.HasActiveFlag() && Scenegraph::IsInWindowAt(source, ctx.m_sceneTime);
}

bool IsVideoSourceRequested(const VideoProcessingBaseNode& source)
{
    return (source.m_flags & uint32_t(VideoProcessingBaseNode::kOutputRequestedFlag)) != 0;
}

int32_t VideoSourceIndexOf(float value)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0.0f))
        return 0;
    // The upper limit comes before the cast because converting a float beyond int32_t is
    // undefined: 2.9 gives 2, infinity gives 1000000000.
    return int32_t(std::fmin(value, kLargestVideoSourceIndex));
}

D3D11::RenderTarget* NewEmptyVideoImage(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VideoSourceCacheOf(ctx);
    D3D11::RenderTarget* image = cache ? cache->GetRenderTarget(kEmptyVideoImageSide, kEmptyVideoImageSide,
                                                                Platform::Gpu::Format::R8G8B8A8_Unorm, 1)
                                       : nullptr;
    if (image)
        image->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    return image;
}

} // namespace Halvenmark::Fwd
