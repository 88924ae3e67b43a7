#pragma once

namespace Halvenmark::Fwd {

class RenderManager;

// Shell of the deferred lighting back end until its jobs are built: the
// render manager owns one and lets it queue the frame's jobs.
class DeferredRenderer
{
public:
    DeferredRenderer() = default;
    virtual ~DeferredRenderer() = default;

    DeferredRenderer(const DeferredRenderer&) = delete;
    DeferredRenderer& operator=(const DeferredRenderer&) = delete;

    // Queues the lighting, composition and output jobs of the frame.
    virtual void QueueRenderJobs(RenderManager* renderManager);
};

} // namespace Halvenmark::Fwd
