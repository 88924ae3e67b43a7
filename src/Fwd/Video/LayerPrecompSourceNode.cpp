/*
 * Starts a video chain from the picture last passed to SetLayerImage. SubmitRenderJobs and Update
 * both lead to FrameStep, which names this node as chain source and queues m_job only while an
 * image is held. The job's run comes back through RunChain, and Process then supplies the chain's
 * first picture. The image lease stays until it is replaced or ResetState drops it, so one image
 * can feed several runs.
 */
#include "Fwd/Video/LayerPrecompSourceNode.h"

#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

LayerPrecompSourceNode::LayerPrecompSourceNode()
    : m_job(Core::MakeRefAdopted(new LayerPrecompProcessingJob(this)))
{
}

LayerPrecompSourceNode::~LayerPrecompSourceNode()
{
    // The job was given a pointer to this node, and another holder's reference can keep it alive
    // longer, so the pointer is cleared before our reference goes.
    m_job->m_node = nullptr;
    m_job = nullptr;
}

void LayerPrecompSourceNode::SetLayerImage(D3D11::RenderTargetLease image)
{
    m_layerImage = std::move(image);
}

void LayerPrecompSourceNode::FrameStep(Scenegraph::BaseRenderManager* rm)
{
    SetChainSource(this);
    if (m_layerImage)
        (void)QueueVideoSourceJob(*this, rm, *m_job, true);
    else
        SetOutputUpdated(false);
}

void LayerPrecompSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (IsVideoSourceLive(*this, ctx))
        FrameStep(rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void LayerPrecompSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    // Unlike SubmitRenderJobs, this path also needs the source to be requested; being live is not
    // enough.
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        FrameStep(rm);
}

void LayerPrecompSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_heldChainOutput.Reset();
    m_layerImage.Reset();
}

void LayerPrecompSourceNode::RunChain(RenderContext& ctx)
{
    RunVideoSourceChain(*this, ctx, m_heldChainOutput, nullptr);
}

int32_t LayerPrecompSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first and its count is carried on, so the three added here follow
    // them in fixed order.
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_updateActive);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_timeOffset);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_playbackSpeed);
    return count;
}

void LayerPrecompSourceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                     D3D11::RenderTarget* /*inColour*/)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* image = m_layerImage ? m_layerImage->m_texture.Get() : nullptr;
    // The early returns leave outColour as the caller set it.
    if (!image || !cache)
        return;
    D3D11::RenderTarget* target = cache->GetRenderTarget(image->m_desc.width, image->m_desc.height,
                                                         Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!target)
        return;
    m_visionUtils.CopyTarget(target, image, ctx, false, false);
    outColour = target;
}

} // namespace Halvenmark::Fwd
