/*
 * Compares or filters each video frame against up to four earlier ones, which both nodes keep as
 * their own copies in cached render targets. Process reads the stored frames for its output first
 * and stores the new input last, so a frame is not compared with itself. The difference node
 * shifts its history by one slot per call, while the temporal filter leaves frames in place and
 * moves a ring position.
 */
#include "Fwd/Video/VideoFrameChangeNodes.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Colour.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

D3D11::Texture* FrameChangeTextureOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// A locked cache copy of the input at its size and format; empty without
// a cache.
D3D11::RenderTargetLease KeepFrameCopy(VisionProcessingUtils& utils, D3D11::RenderTargetCache& cache,
                                       RenderContext& ctx, D3D11::RenderTarget* input)
{
    // Needs a non-null input; both callers have checked its texture by now.
    D3D11::RenderTarget* copy = cache.GetRenderTarget(input->m_desc.width, input->m_desc.height,
                                                      input->m_desc.format, 1);
    if (copy)
        utils.CopyTarget(copy, FrameChangeTextureOf(input), ctx, false, false);
    return HoldVisionTarget(cache, copy);
}

} // namespace

// ---- Frame difference ------------------------------------------------------------------

VideoFrameDifferenceNode::VideoFrameDifferenceNode() = default;
VideoFrameDifferenceNode::~VideoFrameDifferenceNode() = default;

void VideoFrameDifferenceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                       D3D11::RenderTarget* inColour)
{
    const int32_t frames = std::clamp(m_frameCount, 1, kMaxFrames);
    m_frameCount = frames;
    outColour = nullptr;
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = FrameChangeTextureOf(inColour);
    if (input && cache)
    {
        D3D11::RenderTargetLease result;
        float weight = kFirstOlderWeight;
        for (int32_t i = 0; i < frames; ++i)
        {
            // An empty slot or a failed difference uses up no weight, so the next one that
            // succeeds takes its place in the falloff.
            if (!m_history[i])
                continue;
            D3D11::RenderTargetLease difference =
                HoldVisionTarget(*cache, m_visionUtils.FrameDifference(m_intensityScale.m_currentValue, input,
                                                                       FrameChangeTextureOf(m_history[i]),
                                                                       m_differenceMode != 0, ctx));
            if (!difference)
                continue;
            if (!result)
            {
                result = std::move(difference);
                continue;
            }
            // With four usable frames the differences add up at strengths 1, 0.6, 0.42 and 0.294.
            m_visionUtils.BlendTarget(result, FrameChangeTextureOf(difference), ctx, kAddBlendMode,
                                      Core::Colour(1.0f, 1.0f, 1.0f, weight), 0);
            weight *= kOlderWeightFalloff;
        }
        outColour = result.Detach();
    }

    // Frames too old for the next comparison go back; the rest age by one.
    for (int32_t i = frames - 1; i < kMaxFrames; ++i)
        m_history[i].Reset();
    // Goes from old to new so that no frame is overwritten before it has moved. With a count of 4,
    // slot 2 goes to 3, 1 to 2 and 0 to 1; with a count of 1 nothing moves.
    for (int32_t i = frames - 2; i >= 0; --i)
        m_history[i + 1] = std::move(m_history[i]);
    if (inColour && inColour->m_texture && cache)
        m_history[0] = KeepFrameCopy(m_visionUtils, *cache, ctx, inColour);
}

int32_t VideoFrameDifferenceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_intensityScale);
    return count;
}

void VideoFrameDifferenceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    for (D3D11::RenderTargetLease& frame : m_history)
        frame.Reset();
}

// ---- Temporal filter ---------------------------------------------------------------------

VideoTemporalFilterNode::VideoTemporalFilterNode() = default;
VideoTemporalFilterNode::~VideoTemporalFilterNode() = default;

void VideoTemporalFilterNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                      D3D11::RenderTarget* inColour)
{
    outColour = nullptr;
    D3D11::Texture* input = FrameChangeTextureOf(inColour);
    // Without input the ring stays as it is, whereas the difference node ages its history on such
    // calls too.
    if (!input)
        return;
    // Folds a stored position into 0 to 3, negative ones included: -1 % 4 is -1, and adding 4
    // gives 3.
    const int32_t r = ((m_ringPosition % kHistoryFrames) + kHistoryFrames) % kHistoryFrames;
    // Newest first: the slot written last sits just before r in the ring.
    VisionHistoryFrames history;
    // With r = 1 the slots are read in the order 0, 3, 2, 1, so slot r comes last as the oldest.
    for (int32_t i = 0; i < kHistoryFrames; ++i)
        history.frames[i] = FrameChangeTextureOf(m_history[(r + kHistoryFrames - 1 - i) % kHistoryFrames]);
    // Has to run before slot r is released, since that frame is still part of the filtered
    // history.
    outColour = m_visionUtils.TemporalFilter(input, history, uint32_t(m_frameCount), m_filterKind, ctx);

    // Released first, so that without a cache the slot ends up empty instead of passing an old
    // frame off as the newest.
    m_history[r].Reset();
    if (D3D11::RenderTargetCache* cache = VisionCacheOf(ctx))
        m_history[r] = KeepFrameCopy(m_visionUtils, *cache, ctx, inColour);
    m_ringPosition = (r + 1) % kHistoryFrames;
}

int32_t VideoTemporalFilterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Core::Envelope* const envelopes[] = {&m_imageWidth, &m_imageHeight, &m_differenceTolerance};
    for (Core::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void VideoTemporalFilterNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    for (D3D11::RenderTargetLease& frame : m_history)
        frame.Reset();
}

} // namespace Halvenmark::Fwd
