/*
 * Feeds live capture images into a video chain, taking a DirectShow texture first and a Media
 * Foundation one otherwise. On submission or a requested update, CaptureCheck looks for a texture
 * and queues the job accordingly. RunChain then runs the chain, in which Process copies the
 * capture into a cached target, and the chain's output is held in m_latestChainOutput until
 * ResetState or destruction.
 */
#include "Fwd/Video/VideoInSourceNode.h"

#include "D3D11/DeviceHandlers.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoSourceProcessing.h"

namespace Halvenmark::Fwd {

namespace {

D3D11::Texture* DirectShowCaptureTexture()
{
    // Any missing link, from the device to the filter, gives null, which callers read as no
    // DirectShow capture.
    D3D11::DirectShowHandler* handler = D3D11::g_renderDevice ? D3D11::g_renderDevice->GetDirectShowHandler() : nullptr;
    D3D11::TextureTransformVideoFilter* filter = handler ? handler->GetTransformFilter() : nullptr;
    return filter ? filter->GetTexture() : nullptr;
}

D3D11::Texture* MediaFoundationCaptureTexture(D3D11::MediaFoundationHandler* handler)
{
    D3D11::MediaFoundationVideoCaptureDevice* device = handler ? handler->GetCurrentDevice() : nullptr;
    return device ? device->GetTexture() : nullptr;
}

D3D11::MediaFoundationHandler* MediaFoundationCaptureHandler()
{
    return D3D11::g_renderDevice ? D3D11::g_renderDevice->GetMediaFoundationHandler() : nullptr;
}

} // namespace

VideoInSourceNode::VideoInSourceNode() : m_processingJob(Core::MakeRefAdopted(new VideoInProcessingJob(this)))
{
}

VideoInSourceNode::~VideoInSourceNode()
{
    // A job still referenced elsewhere outlives the node, so its pointer back must be cleared
    // before the reference is dropped.
    if (m_processingJob)
        m_processingJob->m_node = nullptr;
    m_processingJob = nullptr;
    m_latestChainOutput.Reset();
}

D3D11::Texture* VideoInSourceNode::FindCaptureTexture()
{
    // Keeps the same preference as CaptureCheck, so the source that caused the job to be queued is
    // also the first one tried when it runs.
    if (D3D11::Texture* texture = DirectShowCaptureTexture())
        return texture;
    return MediaFoundationCaptureTexture(MediaFoundationCaptureHandler());
}

void VideoInSourceNode::CaptureCheck(Scenegraph::BaseRenderManager* rm)
{
    if (DirectShowCaptureTexture())
    {
        (void)QueueVideoSourceJob(*this, rm, *m_processingJob, true);
        return;
    }
    D3D11::MediaFoundationHandler* handler = MediaFoundationCaptureHandler();
    (void)QueueVideoSourceJob(*this, rm, *m_processingJob, handler && MediaFoundationCaptureTexture(handler));
    // Without a handler consumers see that no new frame came; a handler
    // still waiting for its first frame leaves the chain as it is.
    if (!handler)
        SetOutputUpdated(false);
}

void VideoInSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // A source that is not live skips the base submission as well as the capture check.
    if (!IsVideoSourceLive(*this, ctx))
        return;
    CaptureCheck(rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoInSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    // The base update has already run by here, whether or not the source is live.
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        CaptureCheck(rm);
}

void VideoInSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_latestChainOutput.Reset();
}

void VideoInSourceNode::RunChain(RenderContext& ctx)
{
    RunVideoSourceChain(*this, ctx, m_latestChainOutput, nullptr);
}

void VideoInSourceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* /*inColour*/)
{
    // Looked up again instead of being carried over from CaptureCheck, because the capture may
    // have changed or gone between queueing and running.
    D3D11::Texture* capture = FindCaptureTexture();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // A capture object can exist without its GPU texture, so both are tested; on any failure
    // outColour is left untouched.
    if (!capture || !capture->m_texture || !cache)
        return;
    // Takes the capture's size but a fixed format, so later steps see R8G8B8A8 whatever the device
    // delivers.
    D3D11::RenderTarget* target = cache->GetRenderTarget(capture->m_desc.width, capture->m_desc.height,
                                                         Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!target)
        return;
    m_visionUtils.CopyTarget(target, capture, ctx, false, false);
    outColour = target;
}

} // namespace Halvenmark::Fwd
