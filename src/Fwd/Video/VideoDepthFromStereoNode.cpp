/*
 * Estimates depth from a side-by-side stereo frame through a chain of GPU passes. Process smooths
 * the input, runs EstimateEye once for each eye, makes the luminance mask if a flag wants it, and
 * then picks one image to hand on. Each intermediate image sits in a lease, so a helper can return
 * early without keeping cache entries locked. Only the chosen image is detached from its lease and
 * passed to the caller.
 */
#include "Fwd/Video/VideoDepthFromStereoNode.h"

#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

namespace {

// Lets a failed pass travel down the chain as a null texture, so callers need not test each lease
// before using it.
D3D11::Texture* StereoTextureOf(const D3D11::RenderTargetLease& target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Ties the array to the cache's list of texture arrays, which is where it is released when the
// lease ends.
D3D11::TextureArrayLease HoldStereoArray(D3D11::RenderTargetCache& cache, D3D11::TextureArray* array)
{
    return D3D11::TextureArrayLease(cache, cache.m_textureArrays, array);
}

} // namespace

VideoDepthFromStereoNode::VideoDepthFromStereoNode() = default;
VideoDepthFromStereoNode::~VideoDepthFromStereoNode() = default;

int32_t VideoDepthFromStereoNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {&m_maxSeparation, &m_segmentationEdgeThreshold, &m_nearClip, &m_farClip, &m_backPlaneBias,
          &m_lumaMaskHardness, &m_lumaMaskThreshold, &m_lumaMaskApplyThreshold, &m_lumaMaskApplyRange})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Runs three passes, each fed by the one before: an error array over the candidate separations,
// its smoothed version, and the single disparity image drawn from that. All three leases travel
// back together because Process decides only later whether to show the smoothed array or the
// disparity.
VideoDepthFromStereoNode::EyeDisparity VideoDepthFromStereoNode::EstimateEye(RenderContext& ctx,
                                                                             D3D11::RenderTargetCache& cache,
                                                                             D3D11::Texture* smoothedColour,
                                                                             D3D11::Texture* input, bool leftEye)
{
    EyeDisparity eye;
    eye.errors = HoldStereoArray(cache, m_visionUtils.GenerateDisparityArray(m_maxSeparation.m_currentValue,
                                                                             smoothedColour,
                                                                             m_backPlaneBias.m_currentValue,
                                                                             leftEye, ctx));
    // The unsmoothed input guides the smoothing, so that edges stay sharp.
    eye.smoothed = HoldStereoArray(
        cache, m_visionUtils.SmoothDisparityPyramid(input, eye.errors, m_segmentationEdgeThreshold.m_currentValue,
                                                    leftEye, ctx));
    // Takes no eye flag: the side matters while matching and smoothing, and is already part of the
    // array here.
    eye.disparity = HoldVisionTarget(cache, m_visionUtils.GetBestDisparityWeight(eye.smoothed, ctx));
    return eye;
}

// Cuts out the left eye's half and turns it into a mask. A frame 1920 wide gives a copy 960 wide.
// With an odd width the division rounds down, so 1921 also gives 960.
D3D11::RenderTargetLease VideoDepthFromStereoNode::LumaMask(RenderContext& ctx, D3D11::RenderTargetCache& cache,
                                                            D3D11::Texture* input)
{
    if (!m_outputLumaMask && !m_combineLumaMask)
        return {};
    const int32_t halfWidth = int32_t(input->m_desc.width / 2);
    const int32_t height = int32_t(input->m_desc.height);
    D3D11::RenderTargetLease half = cache.LeaseRenderTarget(uint32_t(halfWidth), uint32_t(height),
                                                            input->m_desc.format, 1);
    if (!half)
        return {};
    // One rectangle serves as both source and destination, since the left half starts at the
    // origin in both images.
    const VisionRect leftHalf{0, 0, halfWidth, height};
    m_visionUtils.CopyRegion(half, input, leftHalf, leftHalf, ctx);
    // The half-width copy goes back to the cache on return; only the mask stays held.
    return HoldVisionTarget(cache, m_visionUtils.Greyscale(m_lumaMaskHardness.m_currentValue, StereoTextureOf(half),
                                                           ctx, m_lumaMaskThreshold.m_currentValue));
}

// Process passes the smoothed array here, not the raw errors. Sixteen planes in a 4 x 4 grid give
// each a tile of 480 x 270 pixels.
D3D11::RenderTargetLease VideoDepthFromStereoNode::ShowDisparities(RenderContext& ctx,
                                                                   D3D11::RenderTargetCache& cache,
                                                                   D3D11::TextureArray* errors)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetLease shown =
        cache.LeaseRenderTarget(kShowWidth, kShowHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!shown || !services)
        return shown;
    shown->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {shown.Get()};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, 1, nullptr, false))
        return shown;
    (void)stack.Apply();
    // CopyDisparityToScreen is given no target and draws into the bound one, so the push and Apply
    // above have to come first.
    for (int32_t plane = 0; plane < int32_t(VisionProcessingUtils::kDisparityCount); ++plane)
        m_visionUtils.CopyDisparityToScreen(errors, plane, ctx);
    if (stack.Pop())
        (void)stack.Apply();
    return shown;
}

// Builds the mask from the disparities of both eyes, which is why Process estimates both. Without
// a luminance mask, or with the combine flag off, the plain depth mask is the result.
D3D11::RenderTargetLease VideoDepthFromStereoNode::DepthMask(RenderContext& ctx, D3D11::RenderTargetCache& cache,
                                                             D3D11::Texture* input, EyeDisparity& left,
                                                             EyeDisparity& right, D3D11::Texture* lumaMask)
{
    D3D11::RenderTargetLease mask = HoldVisionTarget(
        cache, m_visionUtils.GenerateMaskFromDisparity(StereoTextureOf(left.disparity),
                                                       StereoTextureOf(right.disparity), input,
                                                       m_nearClip.m_currentValue, m_farClip.m_currentValue, ctx));
    if (!mask || !lumaMask || !m_combineLumaMask)
        return mask;
    // The distance field is derived from the depth mask. Both are inputs to the combining pass and
    // return to the cache once the combined mask exists.
    D3D11::RenderTargetLease field =
        HoldVisionTarget(cache, m_visionUtils.CombineSignedDistanceFieldLevels(StereoTextureOf(mask), ctx));
    return HoldVisionTarget(cache, m_visionUtils.CombineDepthAndLumaMasks(
                                       StereoTextureOf(mask), StereoTextureOf(field), lumaMask,
                                       m_lumaMaskApplyThreshold.m_currentValue, m_lumaMaskApplyRange.m_currentValue,
                                       ctx));
}

void VideoDepthFromStereoNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                       D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    if (!cache || !input)
        return;
    // The matching runs on a smoothed copy, which evens out sensor noise.
    D3D11::RenderTargetLease smoothed = HoldVisionTarget(*cache, m_visionUtils.Smooth(input, ctx));
    // Two more rounds in place make three smoothing passes in all. If the first one failed,
    // matching is called with a null texture.
    if (smoothed)
    {
        m_visionUtils.SmoothInPlace(smoothed, ctx);
        m_visionUtils.SmoothInPlace(smoothed, ctx);
    }
    EyeDisparity left = EstimateEye(ctx, *cache, StereoTextureOf(smoothed), input, true);
    EyeDisparity right = EstimateEye(ctx, *cache, StereoTextureOf(smoothed), input, false);
    D3D11::RenderTargetLease lumaMask = LumaMask(ctx, *cache, input);

    // Whatever is not handed on goes back to the cache as the leases end.
    D3D11::RenderTargetLease out;
    // A requested luminance mask that could not be made does not end the choice; the next flags
    // are tried instead.
    if (m_outputLumaMask && lumaMask)
        out = std::move(lumaMask);
    else if (m_showDisparities)
        out = ShowDisparities(ctx, *cache, m_useRightView ? right.smoothed : left.smoothed);
    else if (m_generateMask)
        out = DepthMask(ctx, *cache, input, left, right, StereoTextureOf(lumaMask));
    else
        out = std::move(m_useRightView ? right.disparity : left.disparity);
    // Detach keeps the lease from taking the image back, so the caller now owns the lock.
    // outColour is overwritten even when the chosen step produced nothing.
    outColour = out.Detach();
}

} // namespace Halvenmark::Fwd
