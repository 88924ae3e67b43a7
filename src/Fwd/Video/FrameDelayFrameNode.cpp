/*
 * Supplies a video chain with one stored frame of the linked frame-delay effect. SubmitRenderJobs
 * and Update both reach Submit, which offers the node's single job to the video source queue. When
 * that job runs it calls RunChain, and Process provides the chain's first image. The effect is
 * looked up afresh through the input slot at each use, so a changed link takes effect without
 * further bookkeeping.
 */
#include "Fwd/Video/FrameDelayFrameNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

FrameDelayFrameNode::FrameDelayFrameNode() : m_job(Core::MakeRefAdopted(new FrameDelayFrameNodeProcessingJob(this)))
{
    m_frameDelayInput.AddAllowedNodeType(kFrameDelayPrime);
}

FrameDelayFrameNode::~FrameDelayFrameNode()
{
    // The job is reference counted, so another holder may keep it after this node dies. Its back
    // pointer has to be cleared before this node's reference is dropped.
    m_job->m_node = nullptr;
    m_job = nullptr;
}

FrameDelayPostProcessNode* FrameDelayFrameNode::GetFrameDelay() const
{
    return AsKind<FrameDelayPostProcessNode>(m_frameDelayInput.GetNode(0));
}

void FrameDelayFrameNode::Submit(Scenegraph::BaseRenderManager* rm)
{
    if (!QueueVideoSourceJob(*this, rm, *m_job, GetFrameDelay() != nullptr))
        SetOutputUpdated(false);
}

void FrameDelayFrameNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (IsVideoSourceLive(*this, ctx))
        Submit(rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void FrameDelayFrameNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    // Unlike SubmitRenderJobs, this path also needs the output to be requested.
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        Submit(rm);
}

void FrameDelayFrameNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_keptOutput.Reset();
}

void FrameDelayFrameNode::RunChain(RenderContext& ctx)
{
    RunVideoSourceChain(*this, ctx, m_keptOutput, nullptr);
}

int32_t FrameDelayFrameNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_frameDelayInput);
    // The base appends after our entry and gets only the room left: with a capacity of 3 it
    // receives out + 1 and 2.
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t FrameDelayFrameNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_frameIndex);
    return count;
}

uint32_t FrameDelayFrameNode::GetFrameIndex() const
{
    // An animated 1.9995 becomes 2.0005 with the bias and selects frame 2 instead of 1.
    return uint32_t(VideoSourceIndexOf(m_frameIndex.m_currentValue + kFrameIndexBias));
}

void FrameDelayFrameNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                  D3D11::RenderTarget* /*inColour*/)
{
    FrameDelayPostProcessNode* delay = GetFrameDelay();
    if (!delay)
        return;
    const uint32_t index = GetFrameIndex();
    // The count is tested first, so no texture is asked for past the stored frames.
    D3D11::Texture* frame = index < delay->GetDelayFrameCount() ? delay->GetDelayFrameTexture(index) : nullptr;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!frame || !cache)
    {
        outColour = NewEmptyVideoImage(ctx);
        return;
    }
    outColour = cache->GetRenderTarget(frame->m_desc.width, frame->m_desc.height,
                                       Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!outColour)
        return;
    if (delay->GetBufferFormat() == FrameDelayPostProcessNode::kStoreGreyscale)
        m_visionUtils.CopyTargetFromR8Greyscale(outColour, frame, ctx);
    else
        m_visionUtils.CopyTarget(outColour, frame, ctx, false, false);
}

} // namespace Halvenmark::Fwd
