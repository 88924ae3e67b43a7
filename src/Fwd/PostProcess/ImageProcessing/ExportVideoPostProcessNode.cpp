#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"

#include <algorithm>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

void ExportVideoPostProcessNode::RenderSelf(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                            Scenegraph::BaseRenderManager* rm)
{
    m_captureTarget.Reset();
    BaseImagePostProcessNode::RenderSelf(parent, ctx, rm);
    // Only a live exporter keeps the video chain above it producing.
    if (auto* video = AsKind<VideoProcessingBaseNode>(parent); video && HasActiveFlag() && IsActiveNow(ctx))
        video->m_outputNeeded = 1;
}

void ExportVideoPostProcessNode::ResetState()
{
    BaseImagePostProcessNode::ResetState();
    m_captureTarget.Reset();
}

bool ExportVideoPostProcessNode::TakeFrameReady()
{
    const bool ready = m_frameReady;
    m_frameReady = false;
    return ready;
}

void ExportVideoPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag())
        return;
    m_captureTarget.Reset();
    m_width = std::clamp(m_width, kMinCaptureSide, kMaxCaptureSide);
    m_height = std::clamp(m_height, kMinCaptureSide, kMaxCaptureSide);
    if (!m_capturing || !inOut || !inOut->m_texture)
        return;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return;
    m_captureTarget = cache->LeaseRenderTarget(uint32_t(m_width), uint32_t(m_height), kCaptureFormat, 1);
    if (!m_captureTarget)
        return;
    if (m_writeAlpha)
    {
        DrawIntoCapture(inOut->m_texture.Get(), ctx);
    }
    else
    {
        // Red, green and blue kept, alpha replaced by 1, at the image's own
        // size; the fit into the capture follows.
        const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
        const D3D11::RenderTargetLease opaque = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
        if (!opaque)
        {
            m_captureTarget.Reset();
            return;
        }
        m_visionUtils.SwizzleInto(opaque, inOut->m_texture.Get(), ctx, 0, 1, 2, kSwizzleOne);
        DrawIntoCapture(opaque->m_texture.Get(), ctx);
    }
    m_frameReady = true;
}

Platform::Gpu::Viewport ExportVideoPostProcessNode::FittedViewport(uint32_t imageWidth, uint32_t imageHeight,
                                                                   uint32_t targetWidth, uint32_t targetHeight)
{
    Platform::Gpu::Viewport viewport;
    viewport.width = float(targetWidth);
    viewport.height = float(targetHeight);
    if (imageWidth == 0 || imageHeight == 0)
        return viewport;
    const float scale = std::min(float(targetWidth) / float(imageWidth), float(targetHeight) / float(imageHeight));
    viewport.width = float(imageWidth) * scale;
    viewport.height = float(imageHeight) * scale;
    viewport.topLeftX = (float(targetWidth) - viewport.width) * 0.5f;
    viewport.topLeftY = (float(targetHeight) - viewport.height) * 0.5f;
    return viewport;
}

void ExportVideoPostProcessNode::DrawIntoCapture(D3D11::Texture* texture, RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    if (!services || !texture)
        return;
    // The screen copy stretches over its viewport: the capture is cleared
    // to the background and the copy drawn into the fitted rectangle.
    D3D11::RenderTarget* capture = m_captureTarget.Get();
    capture->ClearARGB(VisionProcessingUtils::kScreenBackgroundARGB);
    D3D11::RenderTargetStack& stack = services->TargetStack();
    D3D11::RenderTarget* const targets[1] = {capture};
    if (!stack.Push(targets, 1, nullptr, false))
        return;
    (void)stack.SetViewport(FittedViewport(texture->m_desc.width, texture->m_desc.height, capture->m_desc.width,
                                           capture->m_desc.height));
    m_visionUtils.CopyToScreen(texture, ctx);
    if (stack.Pop())
        (void)stack.Apply();
}

} // namespace Halvenmark::Fwd
