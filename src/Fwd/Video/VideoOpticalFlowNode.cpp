/*
 * Estimates the motion between the current input and a kept copy of the last one, and outputs it
 * as an image. Process runs the estimate, dilates it, blends it with the last flow, stores the
 * result and then draws the output from it. Two copies carry over between frames, the input and
 * the flow, so the first frame after a reset yields no flow. Intermediate targets are held by
 * leases, which return them to the cache when replaced or out of scope.
 */
#include "Fwd/Video/VideoOpticalFlowNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Colour.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

namespace {

// The scaled flow is drawn solid over a cleared target.
constexpr int32_t kFlowOutputBlendMode = 0;
constexpr int32_t kFlowOutputNoAlpha = 0;

D3D11::Texture* FlowNodeTextureOf(const D3D11::RenderTargetLease& target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace

VideoOpticalFlowNode::VideoOpticalFlowNode() = default;
VideoOpticalFlowNode::~VideoOpticalFlowNode() = default;

int32_t VideoOpticalFlowNode::ClampDilateIterations(int32_t iterations)
{
    return std::clamp(iterations, 0, kMaxDilateIterations);
}

// m_flowTexture is a plain pointer into the target held by m_previousFlow, so the two are cleared
// together.
void VideoOpticalFlowNode::DropFlow()
{
    m_previousFlow.Reset();
    m_flowTexture = nullptr;
}

// The given flow must not be the texture already kept here, because that one is released before
// the copy is made. Without a cache nothing is kept.
void VideoOpticalFlowNode::KeepFlow(RenderContext& ctx, D3D11::Texture* flow)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    // The old copy goes back before the new one is taken.
    DropFlow();
    if (!cache)
        return;
    m_previousFlow = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(flow, ctx));
    m_flowTexture = FlowNodeTextureOf(m_previousFlow);
}

// Returns a target that the caller has to take into a lease, or null for an unknown method or a
// failed step.
D3D11::RenderTarget* VideoOpticalFlowNode::EstimateFlow(RenderContext& ctx, D3D11::Texture* input,
                                                        D3D11::Texture* previous)
{
    switch (m_method)
    {
    case kMethodLucasKanade:
        return m_visionUtils.OpticalFlowTrack(input, previous, m_levels, ctx);
    case kMethodSimple:
        return m_visionUtils.OpticalFlowSimple(input, previous, ctx);
    case kMethodMotionVectors: {
        D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
        if (!cache)
            return nullptr;
        const D3D11::TextureLease vectors(*cache, cache->m_textures,
                                          m_visionUtils.MotionVectorEstimate(input, previous, ctx));
        if (!vectors)
            return nullptr;
        D3D11::Texture* level = vectors.Get();
        D3D11::RenderTargetLease upsampled;
        // A failed upsampling leaves no level, which ends the loop and makes the result null.
        for (int32_t i = 0; i < kMotionVectorDoublings && level; ++i)
        {
            // Each doubling takes over before the level it read goes back.
            upsampled = HoldVisionTarget(*cache, m_visionUtils.PyrUpsample(level, ctx));
            level = FlowNodeTextureOf(upsampled);
        }
        // Detaching passes the target to the caller; otherwise the lease would return it to the
        // cache on leaving this scope.
        return upsampled.Detach();
    }
    default:
        return nullptr;
    }
}

// The angle and magnitude output wins when both flags are set. With neither, the flow is drawn
// with its first two channels multiplied by the scale: (0.5, -0.25) at a scale of 4 becomes (2,
// -1).
D3D11::RenderTarget* VideoOpticalFlowNode::OutputOf(RenderContext& ctx, D3D11::Texture* flow, D3D11::Texture* input)
{
    const float scale = m_opticalFlowScale.m_currentValue;
    if (m_angleMagnitudeOutput)
        return m_visionUtils.GetVelocityAngleMagnitude(scale, flow, ctx);
    // The magnitudes are written in the input image's format, not in the flow's.
    if (m_magnitudeOutput)
        return m_visionUtils.GetVelocityMagnitudes(scale, flow, uint32_t(input->m_desc.format), ctx);
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::RenderTarget* target =
        cache ? cache->GetRenderTarget(flow->m_desc.width, flow->m_desc.height, flow->m_desc.format, 1) : nullptr;
    if (!target)
        return nullptr;
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    m_visionUtils.BlendTarget(target, flow, ctx, kFlowOutputBlendMode, Core::Colour(scale, scale, 1.0f, 1.0f),
                              kFlowOutputNoAlpha);
    return target;
}

void VideoOpticalFlowNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                   D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    D3D11::Texture* previous = FlowNodeTextureOf(m_previousFrame);
    if (cache && input && previous)
    {
        D3D11::RenderTargetLease flow = HoldVisionTarget(*cache, EstimateFlow(ctx, input, previous));
        // The clamped count is written back to the member, so an out-of-range setting is corrected
        // for later readers too.
        m_dilateIterations = ClampDilateIterations(m_dilateIterations);
        for (int32_t i = 0; i < m_dilateIterations && flow; ++i)
            flow = HoldVisionTarget(*cache, m_visionUtils.DilateVelocities(FlowNodeTextureOf(flow), ctx));
        // The blend needs the flow of the frame before, and is skipped when none was kept.
        if (flow && m_previousFlow)
            flow = HoldVisionTarget(*cache, m_visionUtils.BlendOpticalFlow(
                                                m_previousFrameBlend.m_currentValue, FlowNodeTextureOf(flow),
                                                FlowNodeTextureOf(m_previousFlow),
                                                m_directionalDependence.m_currentValue, ctx));
        if (flow)
        {
            // The stored flow is the blended one before scaling, so the output scale doesn't feed
            // back into the next frame's blend.
            KeepFlow(ctx, FlowNodeTextureOf(flow));
            outColour = OutputOf(ctx, FlowNodeTextureOf(flow), input);
        }
        else
        {
            // A failed estimate also forgets the older flow, so the next frame isn't blended with
            // motion from further back.
            DropFlow();
        }
    }
    else
    {
        DropFlow();
        outColour = nullptr;
    }

    // The input is kept for the next frame's comparison.
    m_previousFrame.Reset();
    if (cache && input)
        m_previousFrame = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(input, ctx));

    // A frame that repeats the last frame's time, or a paused clock, keeps
    // the last interval.
    const float elapsed = ctx.m_sceneTime - m_previousFrameTime;
    // Scene times of 1.00 and then 1.04 give an interval of 0.04; a second frame at 1.04, or a
    // jump backwards, leaves it at 0.04. The time below is stored in each case, so the next
    // interval counts from the latest frame.
    if (elapsed > 0.0f && ctx.m_timeStep > 0.0f)
        m_frameInterval = elapsed;
    m_previousFrameTime = ctx.m_sceneTime;
}

// The base class's envelopes come first here, followed by the three of this node.
int32_t VideoOpticalFlowNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {static_cast<Core::Envelope*>(&m_previousFrameBlend),
                                     static_cast<Core::Envelope*>(&m_directionalDependence),
                                     static_cast<Core::Envelope*>(&m_opticalFlowScale)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Both kept images go, but the last frame time and interval stay as they were.
void VideoOpticalFlowNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_previousFrame.Reset();
    DropFlow();
}

} // namespace Halvenmark::Fwd
