/*
 * Starts a video chain from one of several linked images, picked by an envelope. SubmitRenderJobs
 * and Update both lead to Submit, which refreshes the linked sources and queues the node's job;
 * the job later calls RunChain, which keeps the chain's colour result in m_keptOutput. Within the
 * chain, ProcessInputs takes the colour image from Process and adds the chosen video node's
 * secondary image when it has one. Images are copied into targets from the cache, so the chain
 * doesn't work on the source's own texture.
 */
#include "Fwd/Video/VideoMultiplexSourceNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

VideoMultiplexSourceNode::VideoMultiplexSourceNode()
    : m_job(Core::MakeRefAdopted(new VideoMultiplexProcessingJob(this)))
{
}

VideoMultiplexSourceNode::~VideoMultiplexSourceNode()
{
    // The job is reference counted and may outlive the node while something else holds it, so its
    // way back is cut before the reference goes.
    m_job->m_node = nullptr;
    m_job = nullptr;
}

// The job is queued as having an image even when the index leads to none, because Process then
// supplies an empty one. The output is therefore marked updated whatever the queueing returns.
void VideoMultiplexSourceNode::Submit(Scenegraph::BaseRenderManager* rm)
{
    // The sources keep their images for this frame's run.
    m_sources.UpdateConnectedNodes();
    (void)QueueVideoSourceJob(*this, rm, *m_job, true);
    SetOutputUpdated(true);
}

void VideoMultiplexSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (IsVideoSourceLive(*this, ctx))
        Submit(rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoMultiplexSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    // The base update runs first; this path queues the job only when the node's output is also
    // asked for.
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        Submit(rm);
}

void VideoMultiplexSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_keptOutput.Reset();
}

void VideoMultiplexSourceNode::RunChain(RenderContext& ctx)
{
    RunVideoSourceChain(*this, ctx, m_keptOutput, nullptr);
}

int32_t VideoMultiplexSourceNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sources);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoMultiplexSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_sourceIndex);
    return count;
}

int32_t VideoMultiplexSourceNode::GetSourceIndex() const
{
    return VideoSourceIndexOf(m_sourceIndex.m_currentValue);
}

// The texture must not be null, since its size and format are read. Null comes back when there are
// no services, no cache or no free target.
D3D11::RenderTarget* VideoMultiplexSourceNode::CopyOfImage(RenderContext& ctx, D3D11::Texture* texture)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* copy =
        cache ? cache->GetRenderTarget(texture->m_desc.width, texture->m_desc.height, texture->m_desc.format, 1)
              : nullptr;
    if (copy)
        m_visionUtils.CopyTarget(copy, texture, ctx, false, false);
    return copy;
}

void VideoMultiplexSourceNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                             D3D11::RenderTarget*& outSecondary, D3D11::RenderTarget* inColour,
                                             D3D11::RenderTarget* /*inSecondary*/)
{
    Process(ctx, outColour, inColour);
    auto* video = AsKind<VideoProcessingBaseNode>(m_sources.GetNode(GetSourceIndex()));
    // The secondary output is left untouched unless the chosen link is a live video node with both
    // a secondary target and its texture.
    if (video && IsVideoSourceLive(*video, ctx) && video->m_secondaryOutputTarget && video->m_secondOutputTexture)
        outSecondary = CopyOfImage(ctx, video->m_secondOutputTexture);
}

void VideoMultiplexSourceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                       D3D11::RenderTarget* /*inColour*/)
{
    D3D11::Texture* image = m_sources.GetLinkTexture(GetSourceIndex(), ctx, nullptr, nullptr);
    outColour = image ? CopyOfImage(ctx, image) : NewEmptyVideoImage(ctx);
}

} // namespace Halvenmark::Fwd
