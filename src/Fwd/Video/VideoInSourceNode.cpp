#include "Fwd/Video/VideoInSourceNode.h"

#include "D3D11/DeviceHandlers.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoSourceChain.h"

namespace Halvenmark::Fwd {

namespace {

D3D11::Texture* DirectShowCaptureTexture()
{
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

void VideoInProcessingJob::Execute(RenderContext& ctx, RenderManager* /*renderManager*/)
{
    if (m_node)
        m_node->RunChain(ctx);
}

VideoInSourceNode::VideoInSourceNode() : m_processingJob(Core::MakeRefAdopted(new VideoInProcessingJob(this)))
{
}

VideoInSourceNode::~VideoInSourceNode()
{
    if (m_processingJob)
        m_processingJob->m_node = nullptr;
    m_processingJob = nullptr;
    m_latestChainOutput.Reset();
}

D3D11::Texture* VideoInSourceNode::FindCaptureTexture()
{
    if (D3D11::Texture* texture = DirectShowCaptureTexture())
        return texture;
    return MediaFoundationCaptureTexture(MediaFoundationCaptureHandler());
}

bool VideoInSourceNode::IsActiveNow(const Scenegraph::RenderContext& ctx) const
{
    return HasActiveFlag() && Scenegraph::IsInWindowAt(*this, ctx.m_sceneTime);
}

void VideoInSourceNode::CaptureCheck(RenderManager* rm)
{
    SetChainSource(this);
    if (DirectShowCaptureTexture())
    {
        if (rm)
            rm->AddPreRenderJob(m_processingJob.Get());
        return;
    }
    D3D11::MediaFoundationHandler* handler = MediaFoundationCaptureHandler();
    if (!handler)
    {
        // Consumers see that no new frame came.
        SetOutputUpdated(false);
        return;
    }
    if (MediaFoundationCaptureTexture(handler) && rm)
        rm->AddPreRenderJob(m_processingJob.Get());
}

void VideoInSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (!IsActiveNow(ctx))
        return;
    CaptureCheck(static_cast<RenderManager*>(rm));
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoInSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    if (IsActiveNow(ctx) && (m_flags & uint32_t(kOutputRequestedFlag)))
        CaptureCheck(static_cast<RenderManager*>(rm));
}

void VideoInSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_latestChainOutput.Reset();
}

void VideoInSourceNode::RunChain(RenderContext& ctx)
{
    RunVideoSourceChain(*this, ctx, m_latestChainOutput);
}

void VideoInSourceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* /*inColour*/)
{
    D3D11::Texture* capture = FindCaptureTexture();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!capture || !capture->m_texture || !cache)
        return;
    D3D11::RenderTarget* target = cache->GetRenderTarget(capture->m_desc.width, capture->m_desc.height,
                                                         Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!target)
        return;
    m_visionUtils.CopyTarget(target, capture, ctx, false, false);
    outColour = target;
}

} // namespace Halvenmark::Fwd
