/*
 * Feeds received network-video frames into a video chain. SubmitRenderJobs and Update queue the
 * job when a receiver holds a frame, and mark the output not updated when queueing fails. The job
 * later calls RunChain, and Process copies the frame into a cached target. FindLiveReceiver serves
 * both moments, so the receiver is looked up anew when the chain runs.
 */
#include "Fwd/Video/VideoNDISourceNode.h"

#include "D3D11/NDIHandler.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoSourceProcessing.h"

namespace Halvenmark::Fwd {

VideoNDISourceNode::VideoNDISourceNode() : m_processingJob(Core::MakeRefAdopted(new VideoNDIInProcessingJob(this)))
{
}

VideoNDISourceNode::~VideoNDISourceNode()
{
    // Clearing the back pointer first keeps a job that is still referenced elsewhere from reaching
    // a destroyed node.
    if (m_processingJob)
        m_processingJob->m_node = nullptr;
    m_processingJob = nullptr;
    m_keptOutput.Reset();
}

// A 16-bit normalised four-channel frame becomes 16-bit float, for example, while a single-channel
// 16-bit normalised one isn't listed and falls to the 8-bit default.
Platform::Gpu::Format VideoNDISourceNode::OutputFormat(Platform::Gpu::Format received)
{
    using Platform::Gpu::Format;
    switch (received)
    {
    case Format::R32G32B32A32_Float:
    case Format::R32G32_Float:
    case Format::R32_Float:
    case Format::R16_Float: return received;
    case Format::R16G16B16A16_Float:
    case Format::R16G16B16A16_Unorm: return Format::R16G16B16A16_Float;
    case Format::R16G16_Float:
    case Format::R16G16_Unorm: return Format::R16G16_Float;
    default: return Format::R8G8B8A8_Unorm;
    }
}

Core::NDIReceiver* VideoNDISourceNode::FindLiveReceiver() const
{
    // Each call asks the handler to find or create the receiver, so this const method can still
    // cause work outside the node.
    D3D11::NDIHandler* handler = D3D11::g_renderDevice ? D3D11::g_renderDevice->GetNDIHandler() : nullptr;
    Core::NDIReceiver* receiver = handler ? handler->FindOrCreateReceiver(m_sourceName, m_sourceIP) : nullptr;
    D3D11::Texture* frame = receiver ? D3D11::NDIHandler::ReceiverTexture(*receiver) : nullptr;
    if (!frame || !frame->m_texture)
        return nullptr;
    return receiver;
}

void VideoNDISourceNode::Submit(Scenegraph::BaseRenderManager* rm)
{
    if (!QueueVideoSourceJob(*this, rm, *m_processingJob, FindLiveReceiver() != nullptr))
        SetOutputUpdated(false);
}

void VideoNDISourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // A node that isn't live returns before the base class submits, whereas Update runs the base
    // class first in each case.
    if (!IsVideoSourceLive(*this, ctx))
        return;
    Submit(rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoNDISourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        Submit(rm);
}

void VideoNDISourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_keptOutput.Reset();
}

void VideoNDISourceNode::RunChain(RenderContext& ctx)
{
    RunVideoSourceChain(*this, ctx, m_keptOutput, nullptr);
}

void VideoNDISourceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* /*inColour*/)
{
    Core::NDIReceiver* receiver = FindLiveReceiver();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // The frame seen at submission may be gone by now; outColour then stays as the caller set it.
    if (!receiver || !cache)
        return;
    D3D11::Texture* frame = D3D11::NDIHandler::ReceiverTexture(*receiver);
    D3D11::RenderTarget* target =
        cache->GetRenderTarget(frame->m_desc.width, frame->m_desc.height, OutputFormat(frame->m_desc.format), 1);
    if (!target)
        return;
    m_visionUtils.CopyTarget(target, frame, ctx, false, false);
    outColour = target;
}

} // namespace Halvenmark::Fwd
