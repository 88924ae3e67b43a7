/*
 * Corrects the right half of a side-by-side frame on the GPU and joins it to the untouched left
 * half again. Process splits the input into two leased half-width targets, warps the right one
 * with the matrix built from the envelopes' current values, and then either composes the pair or
 * returns a difference image. Intermediate images are held by leases, so every early return gives
 * them back to the cache.
 */
#include "Fwd/Video/VideoStereoRectificationNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

VideoStereoRectificationNode::VideoStereoRectificationNode() = default;
VideoStereoRectificationNode::~VideoStereoRectificationNode() = default;

int32_t VideoStereoRectificationNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_translateX, &m_translateY, &m_rotate, &m_scaleX, &m_scaleY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Vectors are rows here, with the translation in row 3, so products apply from left to right:
// centre, scale, rotate, translate, then back to 0..1. With scaleX 2, no rotation and translateX
// 0.1, x = 0.75 becomes 0.5, then 1.0, then 1.1, and ends as 1.05. The last step halves
// translations, so 0.1 moves the coordinate by 0.05 of the view's width. The default envelope
// values give the identity.
Core::Matrix VideoStereoRectificationNode::RectificationMatrix(float translateX, float translateY, float rotate,
                                                               float scaleX, float scaleY)
{
    // Texture space 0..1 to -1..1 and back, so that rotation and scale act
    // about the view's centre.
    Core::Matrix toCentred;
    toCentred.SetScaling(2.0f, 2.0f, 1.0f);
    toCentred.m[3][0] = -1.0f;
    toCentred.m[3][1] = -1.0f;
    Core::Matrix fromCentred;
    fromCentred.SetScaling(0.5f, 0.5f, 1.0f);
    fromCentred.m[3][0] = 0.5f;
    fromCentred.m[3][1] = 0.5f;
    Core::Matrix scale;
    scale.SetScaling(scaleX, scaleY, 1.0f);
    Core::Matrix rotation;
    rotation.SetRotationZ(rotate);
    Core::Matrix transform = scale * rotation;
    // Set after the product, so the translation is neither scaled nor rotated.
    transform.m[3][0] = translateX;
    transform.m[3][1] = translateY;
    return toCentred * transform * fromCentred;
}

void VideoStereoRectificationNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                           D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    // A width below 2 would make the half views 0 wide. On this and the later early returns
    // outColour stays as the caller passed it.
    if (!cache || !input || input->m_desc.width < 2 || input->m_desc.height == 0)
        return;
    const int32_t width = int32_t(input->m_desc.width);
    const int32_t height = int32_t(input->m_desc.height);
    const int32_t half = width / 2;
    const Platform::Gpu::Format format = input->m_desc.format;
    // The rectangle holds left, top, right and bottom edges, not a size: for a 1920 x 1080 input
    // the left view is 0, 0, 960, 1080 and the right one 960, 0, 1920, 1080.
    const VisionRect view{0, 0, half, height};

    D3D11::RenderTargetLease left = cache->LeaseRenderTarget(uint32_t(half), uint32_t(height), format, 1);
    D3D11::RenderTargetLease right = cache->LeaseRenderTarget(uint32_t(half), uint32_t(height), format, 1);
    if (!left || !right)
        return;
    // CopyRegion takes the destination rectangle before the source rectangle. Both views land at
    // the origin of their own target, which lets the matrix work in 0..1 across one view.
    m_visionUtils.CopyRegion(left, input, view, view, ctx);
    m_visionUtils.CopyRegion(right, input, view, VisionRect{half, 0, width, height}, ctx);

    // The corrected view clamps at its edges, whatever edge modes another
    // transform left bound on the shared effect.
    if (BaseShader* shader = m_visionUtils.GetShader())
    {
        shader->SetParam("SOURCEOFFSETX", 0u);
        shader->SetParam("SOURCEOFFSETY", 0u);
    }
    const Core::Matrix transform =
        RectificationMatrix(m_translateX.m_currentValue, m_translateY.m_currentValue, m_rotate.m_currentValue,
                            m_scaleX.m_currentValue, m_scaleY.m_currentValue);
    D3D11::RenderTargetLease corrected =
        HoldVisionTarget(*cache, m_visionUtils.TransformVideoWithMatrix(right->m_texture.Get(), ctx, transform));
    if (!corrected)
        return;

    if (m_showDifference)
    {
        outColour = m_visionUtils.FrameDifference(kDifferenceScale, left->m_texture.Get(),
                                                  corrected->m_texture.Get(), true, ctx);
        return;
    }
    // Composed in a new target, so the input image is never written.
    D3D11::RenderTargetLease pair = cache->LeaseRenderTarget(uint32_t(width), uint32_t(height), format, 1);
    if (!pair)
        return;
    m_visionUtils.CopyRegion(pair, left->m_texture.Get(), view, view, ctx);
    m_visionUtils.CopyRegion(pair, corrected->m_texture.Get(), VisionRect{half, 0, width, height}, view, ctx);
    // Detach hands the target to the caller; without it the lease would return the image to the
    // cache at the end of this scope.
    outColour = pair.Detach();
}

} // namespace Halvenmark::Fwd
