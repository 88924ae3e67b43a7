/*
 * Queues and runs a processing chain fed by two image inputs. Both SubmitRenderJobs and Update can
 * queue the job through Submit, which refreshes the linked nodes first; RunChain later runs the
 * chain and hands it the two leases that hold its results until ResetState.
 */
#include "Fwd/Video/VideoImagePairSourceNode.h"

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoDepthImages.h"
#include "Fwd/Video/VideoSourceProcessing.h"

namespace Halvenmark::Fwd {

VideoImagePairSourceNode::VideoImagePairSourceNode(const char* secondSourceName)
    : m_secondSourceInput(secondSourceName, kMaxSources)
{
}

VideoImagePairSourceNode::~VideoImagePairSourceNode() = default;

void VideoImagePairSourceNode::Submit(Scenegraph::BaseRenderManager* rm)
{
    // The sources keep their images for this frame's run.
    m_colourSourceInput.UpdateConnectedNodes();
    m_secondSourceInput.UpdateConnectedNodes();
    (void)QueueVideoSourceJob(*this, rm, ProcessingJob(), true);
}

void VideoImagePairSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Only the job depends on the source being live; the base submission runs either way.
    if (IsVideoSourceLive(*this, ctx))
        Submit(rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoImagePairSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    // Outside of submission a live source queues its job only when its output has been requested.
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        Submit(rm);
}

void VideoImagePairSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_keptColour.Reset();
    m_keptSecondary.Reset();
}

int32_t VideoImagePairSourceNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourSourceInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_secondSourceInput);
    // The base writes behind the entries already placed: with a capacity of 5 and two inputs
    // listed, it gets out + 2 and room for 3.
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

void VideoImagePairSourceNode::Process(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*outColour*/,
                                       D3D11::RenderTarget* /*inColour*/)
{
}

void VideoImagePairSourceNode::RunChain(RenderContext& ctx)
{
    // Stays in scope until the chain returns, so the section spans the whole run.
    DepthChainProfileSection section(ChainProfileName());
    RunVideoSourceChain(*this, ctx, m_keptColour, &m_keptSecondary);
}

} // namespace Halvenmark::Fwd
