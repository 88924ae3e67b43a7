#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"

namespace Halvenmark::Scenegraph {
class BaseRenderManager;
class RenderContext;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

class RenderContext;
class VideoProcessingBaseNode;

// What the source nodes share: the processing job each owns runs its chain
// once a frame from the render manager's pre-render list, before the
// frame's passes.

// The order key of every source processing job.
constexpr int32_t kVideoSourceJobOrder = 1;

// The processing job of a source node: runs the node's chain (its
// RunChain) before the frame's render passes.
template <typename Source>
class VideoSourceChainJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = kVideoSourceJobOrder;

    explicit VideoSourceChainJob(Source* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* /*renderManager*/) override
    {
        if (m_node)
            m_node->RunChain(ctx);
    }

    // Not counted; cleared when the node goes.
    Source* m_node = nullptr;
};

// One run of a source's chain: the images kept from the previous run go
// back to the cache, the source's video Update runs with no input, and the
// colour result is kept until the next run. The secondary result is kept
// too when the source asks for it with a slot, else it goes back at once.
void RunVideoSourceChain(VideoProcessingBaseNode& source, RenderContext& ctx, D3D11::RenderTargetLease& keptColour,
                         D3D11::RenderTargetLease* keptSecondary);

// Marks the source and every video node below it with the source as their
// chain source and, when the source is available, queues its job once a
// frame. Answers whether the job is queued.
bool QueueVideoSourceJob(VideoProcessingBaseNode& source, Scenegraph::BaseRenderManager* rm, RenderJob& job,
                         bool available);

// Whether a source queues its job now: it is enabled and inside its time
// window.
bool IsVideoSourceLive(const VideoProcessingBaseNode& source, const Scenegraph::RenderContext& ctx);

// Whether the scene's per-frame update queues the source as well: the
// scene rebuild marked it as requested (or above a requested node), so that
// its chain runs where the render traversal does not reach it.
bool IsVideoSourceRequested(const VideoProcessingBaseNode& source);

// An index chosen by an envelope value: clamped below at 0 and truncated;
// values past any count (or not numbers) stay in range of int32_t.
int32_t VideoSourceIndexOf(float value);

// A new locked 4 x 4 R8G8B8A8 target cleared to transparent black: what a
// source shows when it has nothing to show. Null without a cache.
D3D11::RenderTarget* NewEmptyVideoImage(RenderContext& ctx);

} // namespace Halvenmark::Fwd
