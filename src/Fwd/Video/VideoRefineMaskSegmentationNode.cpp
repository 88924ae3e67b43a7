/*
 * Runs one frame of mask refinement: it builds a rough mask and velocity at the input's size,
 * sharpens both, then stores copies for the next frame and picks the output. Process drives the
 * steps in a fixed order, because the velocity pass is guided by the mask that is already refined,
 * and the stored images are replaced once the temporal blend has read them. The working images
 * travel through leases that a refining step may swap for new ones. Only the two previous images
 * and the secondary texture pointer outlive a frame, and they are dropped together.
 */
#include "Fwd/Video/VideoRefineMaskSegmentationNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Colour.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

// The swizzle codes of a mask from the input's alpha: alpha into every
// colour channel, alpha one.
constexpr int32_t kRefineAlphaChannel = 3;
constexpr int32_t kRefineOneChannel = 5;

// A null or empty target gives a null texture, so callers have one pointer to test. The texture
// still belongs to the target and is good only while that is held.
D3D11::Texture* RefineTextureOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Both pointers must be set; Process tests the previous image before it calls this. Only width and
// height are compared, not the format.
bool SameSizeAsRefineInput(const D3D11::RenderTarget* target, const D3D11::Texture* texture)
{
    return target->m_desc.width == texture->m_desc.width && target->m_desc.height == texture->m_desc.height;
}

} // namespace

VideoRefineMaskSegmentationNode::VideoRefineMaskSegmentationNode()
    : m_segmentationFilter(std::make_unique<SegmentationFilter>())
{
}

VideoRefineMaskSegmentationNode::~VideoRefineMaskSegmentationNode()
{
    DropPrevious();
}

// Ignoring null keeps m_segmentationFilter set at all times, which GetFilter and the passes rely
// on when they dereference it without a test.
void VideoRefineMaskSegmentationNode::SetFilter(std::unique_ptr<SegmentationFilter> filter)
{
    if (filter)
        m_segmentationFilter = std::move(filter);
}

// The field is clamped when read, not when written, so it may hold a value out of range: 0 runs 1
// iteration and 100 runs 64.
int32_t VideoRefineMaskSegmentationNode::IterationCount() const
{
    return std::clamp(m_iterations, kMinIterations, kMaxIterations);
}

// Clamped on reading like the iterations: 0 gives 1 level and 9 gives 7.
int32_t VideoRefineMaskSegmentationNode::LevelCount() const
{
    return std::clamp(m_downsampleLevels, kMinLevels, kMaxLevels);
}

// m_secondaryTexture is a plain pointer to the texture of m_previousVelocity, so it has to be
// cleared with that lease or it would outlive what it points to.
void VideoRefineMaskSegmentationNode::DropPrevious()
{
    m_previousMask.Reset();
    m_previousVelocity.Reset();
    m_secondaryTexture = nullptr;
}

void VideoRefineMaskSegmentationNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    DropPrevious();
}

int32_t VideoRefineMaskSegmentationNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskImageInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_opticalFlowInput);
    // The base writes behind this node's own inputs: with room for 5 and both appended, it gets
    // out + 2 and a capacity of 3.
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

// The base's envelopes come first here, the other way round from GetInputs, and this node's own
// goes in behind them.
int32_t VideoRefineMaskSegmentationNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_edgeSharpness);
    return count;
}

void VideoRefineMaskSegmentationNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                              D3D11::RenderTarget* inColour)
{
    const ComputeProfileLabel label("RefineMaskSegmentation", this);
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = RefineTextureOf(inColour);
    // Returning early leaves outColour as the caller passed it in. The later steps dereference the
    // cache without testing it again, so this check covers them too.
    if (!cache || !input)
        return;
    D3D11::Texture* maskSource = m_maskImageInput.GetTexture(ctx, nullptr, nullptr);
    D3D11::Texture* flow = m_opticalFlowInput.GetTexture(ctx, nullptr, nullptr);
    const uint32_t width = input->m_desc.width;
    const uint32_t height = input->m_desc.height;
    D3D11::RenderTargetLease mask = cache->LeaseRenderTarget(width, height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    D3D11::RenderTargetLease velocity =
        cache->LeaseRenderTarget(width, height, Platform::Gpu::Format::R16G16_Float, 1);
    if (!mask || !velocity)
        return;
    // Last frame's images only make sense at this frame's size: a change
    // drops both, so the reprojection never reads velocities of another
    // shape.
    if ((m_previousMask && !SameSizeAsRefineInput(m_previousMask, input)) ||
        (m_previousVelocity && !SameSizeAsRefineInput(m_previousVelocity, input)))
        DropPrevious();

    PrepareRoughImages(ctx, mask, velocity, input, maskSource, flow);
    // The lease goes in by reference and may come back holding another target, so the mask's
    // texture has to be fetched after this call, as the lines below do.
    RefineMaskImage(ctx, mask, input);
    // Without flow the velocities were cleared to zero, and there is nothing in them to refine.
    // They are still stored below, so a next frame that has flow reprojects with zero velocities.
    if (flow)
        RefineVelocityImage(ctx, velocity, RefineTextureOf(mask), input);
    KeepAndOutput(ctx, outColour, RefineTextureOf(mask), RefineTextureOf(velocity), input);
}

void VideoRefineMaskSegmentationNode::PrepareRoughImages(RenderContext& ctx, D3D11::RenderTarget* mask,
                                                         D3D11::RenderTarget* velocity, D3D11::Texture* input,
                                                         D3D11::Texture* maskSource, D3D11::Texture* flow)
{
    SegmentationFilter& filter = *m_segmentationFilter;
    if (flow)
        filter.CopyFilteredPass(velocity, flow, ctx);
    else
        velocity->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    if (maskSource)
        filter.CopyFilteredPass(mask, maskSource, ctx);
    else
        m_visionUtils.SwizzleInto(mask, input, ctx, kRefineAlphaChannel, kRefineAlphaChannel, kRefineAlphaChannel, kRefineOneChannel);

    // Without flow there is nothing to carry the previous mask along, and
    // no temporal blend.
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    // The previous images are missing on the first frame, after a reset and after a change of
    // size; the rough mask then stands unblended.
    if (!flow || !m_previousMask || !m_previousVelocity || !cache)
        return;
    const D3D11::RenderTargetLease reprojected = cache->LeaseRenderTarget(
        mask->m_desc.width, mask->m_desc.height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!reprojected)
        return;
    // Reads the images stored by the last frame, so it has to run before KeepAndOutput replaces
    // them.
    filter.ReprojectPass(reprojected, maskSource, RefineTextureOf(m_previousMask), RefineTextureOf(m_previousVelocity),
                         ctx);
    // The previous mask dominates: at a weight of 0.98, a pixel that was 1 last frame and is 0 in
    // the new rough mask comes out near 0.98.
    m_visionUtils.BlendTarget(mask, RefineTextureOf(reprojected), ctx, kTemporalBlendMode,
                              Core::Colour(1.0f, 1.0f, 1.0f, kTemporalBlendAlpha), 0);
}

void VideoRefineMaskSegmentationNode::RefineMaskImage(RenderContext& ctx, D3D11::RenderTargetLease& mask,
                                                      D3D11::Texture* input)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    const ComputeProfileLabel label("SegmentMask", this);
    const int32_t levels = LevelCount();
    // Each iteration refines the result of the one before, with the unchanged input image as its
    // guide. The default settings make 8 iterations over 4 levels.
    for (int32_t i = 0, n = IterationCount(); i < n; ++i)
    {
        D3D11::RenderTargetLease refined = HoldVisionTarget(
            *cache, m_segmentationFilter->RefineMask(m_edgeSharpness.m_currentValue, input, RefineTextureOf(mask), ctx,
                                                     levels));
        // An iteration that yields no target leaves the last good mask in place, and the next one
        // starts from it again.
        if (refined)
            mask = std::move(refined);
    }
}

void VideoRefineMaskSegmentationNode::RefineVelocityImage(RenderContext& ctx, D3D11::RenderTargetLease& velocity,
                                                          D3D11::Texture* mask, D3D11::Texture* input)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    const D3D11::RenderTargetLease guide = cache->LeaseRenderTarget(
        input->m_desc.width, input->m_desc.height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    // Without a guide the velocities stay rough, and the frame still goes on to its output.
    if (!guide)
        return;
    // The guide is the colour with the refined mask as alpha, made by the same pass as the
    // kColourWithMaskAlpha output. It is drawn once and serves every iteration.
    m_segmentationFilter->OutputMaskPass(guide, mask, input, ctx);
    const ComputeProfileLabel label("SegmentVelocities", this);
    const int32_t levels = LevelCount();
    for (int32_t i = 0, n = IterationCount(); i < n; ++i)
    {
        D3D11::RenderTargetLease refined = HoldVisionTarget(
            *cache, m_segmentationFilter->RefineVelocity(m_edgeSharpness.m_currentValue, RefineTextureOf(guide),
                                                         RefineTextureOf(velocity), ctx, levels));
        if (refined)
            velocity = std::move(refined);
    }
}

void VideoRefineMaskSegmentationNode::KeepAndOutput(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                                    D3D11::Texture* mask, D3D11::Texture* velocity,
                                                    D3D11::Texture* input)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    // The working leases end with Process, so copies are what the next frame gets to read.
    m_previousVelocity = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(velocity, ctx));
    // The old pointer led into the lease just replaced, so it is renewed at once. It becomes null
    // if the copy failed.
    m_secondaryTexture = RefineTextureOf(m_previousVelocity);
    if (m_outputMode == kVelocityOutput)
    {
        D3D11::RenderTargetLease shown = cache->LeaseRenderTarget(
            velocity->m_desc.width, velocity->m_desc.height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        if (shown)
        {
            m_segmentationFilter->OutputVelocityPass(shown, velocity, ctx);
            // Detach takes the target out of the lease, which would otherwise give it back at the
            // end of this block.
            outColour = shown.Detach();
        }
    }
    m_previousMask = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(mask, ctx));
    // A second copy, so that the target handed to the caller is not the one held for the next
    // frame.
    if (m_outputMode == kMaskOutput)
        outColour = m_visionUtils.CopyTexture(mask, ctx);
    else if (m_outputMode == kColourWithMaskAlpha)
    {
        // The colour with the refined mask as its alpha.
        D3D11::RenderTargetLease combined = cache->LeaseRenderTarget(
            input->m_desc.width, input->m_desc.height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        if (combined)
        {
            m_segmentationFilter->OutputMaskPass(combined, mask, input, ctx);
            outColour = combined.Detach();
        }
    }
}

} // namespace Halvenmark::Fwd
