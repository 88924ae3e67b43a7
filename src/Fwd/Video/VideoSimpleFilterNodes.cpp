// The small filter nodes of video chains: mirror, swizzle, range remap,
// motion blur, histogram normalise, resize, median, frame buffer and null.
#include "Fwd/Video/VideoSimpleFilterNodes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

// The blend argument of the range remap, histogram and median calls below; these nodes have no
// envelope for it, so the same full value is passed on every call.
constexpr float kSimpleFilterFullBlend = 1.0f;

// Folds a missing target and a target without a texture into one null, so each Process needs a
// single test before it touches the image.
D3D11::Texture* SimpleFilterTextureOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Carries on from the count the caller already has and raises it in place. A class can therefore
// put its envelopes after those of the base, or start from zero to leave the base's out; the order
// of the list is the order in which they are offered.
void AppendSimpleFilterEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count,
                                 std::initializer_list<Scenegraph::Envelope*> envelopes)
{
    for (Scenegraph::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
}

} // namespace

// ---- Mirror, swizzle, range remap --------------------------------------------------

VideoMirrorNode::VideoMirrorNode() = default;
VideoMirrorNode::~VideoMirrorNode() = default;

// With no input texture outColour stays as it came in. The other filters here rely on the same
// rule, except the null node, which clears it first.
void VideoMirrorNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    if (D3D11::Texture* input = SimpleFilterTextureOf(inColour))
        outColour = m_visionUtils.MirrorVideo(m_positionX.m_currentValue, input, ctx, m_positionY.m_currentValue,
                                              m_rotation.m_currentValue);
}

int32_t VideoMirrorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base fills the front of the array and its count says where this node's three envelopes
    // begin, so this call has to come first.
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    AppendSimpleFilterEnvelopes(out, capacity, count, {&m_positionX, &m_positionY, &m_rotation});
    return count;
}

VideoSwizzleNode::VideoSwizzleNode() = default;
VideoSwizzleNode::~VideoSwizzleNode() = default;

// The codes are passed in the output order red, green, blue, alpha. With 0 for red and 2 for blue
// as in the defaults, exchanging those two members swaps the channels.
void VideoSwizzleNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    if (D3D11::Texture* input = SimpleFilterTextureOf(inColour))
        outColour = m_visionUtils.Swizzle(input, ctx, m_redSource, m_greenSource, m_blueSource, m_alphaSource);
}

VideoRangeRemapNode::VideoRangeRemapNode() = default;
VideoRangeRemapNode::~VideoRangeRemapNode() = default;

void VideoRangeRemapNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                  D3D11::RenderTarget* inColour)
{
    // The lower input bound goes before the texture and the other three bounds after the context.
    // All four are floats, so the compiler would not notice two of them exchanged.
    if (D3D11::Texture* input = SimpleFilterTextureOf(inColour))
        outColour = m_visionUtils.RangeRemap(m_inMin.m_currentValue, input, ctx, m_inMax.m_currentValue,
                                             m_outMin.m_currentValue, m_outMax.m_currentValue, m_clampRange != 0,
                                             kSimpleFilterFullBlend);
}

int32_t VideoRangeRemapNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendSimpleFilterEnvelopes(out, capacity, count, {&m_inMin, &m_inMax, &m_outMin, &m_outMax});
    return count;
}

// ---- Motion blur, histogram ------------------------------------------------------------

VideoMotionBlurNode::VideoMotionBlurNode() = default;
VideoMotionBlurNode::~VideoMotionBlurNode() = default;

void VideoMotionBlurNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                  D3D11::RenderTarget* inColour)
{
    D3D11::Texture* input = SimpleFilterTextureOf(inColour);
    // Tested before the flow is requested, so a frame without an image never asks the linked flow
    // node for its texture.
    if (!input)
        return;
    D3D11::Texture* flow = m_opticalFlowInput.GetTexture(ctx, nullptr, nullptr);
    if (!flow)
        return;
    // The one input fills both image parameters of the operation; only the flow comes from another
    // node.
    outColour = m_visionUtils.MotionBlur(input, input, flow, m_motionBlurAmount.m_currentValue, ctx);
}

int32_t VideoMotionBlurNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_opticalFlowInput);
    // The base appends behind the flow input: the array is moved on by the entries already counted
    // and the capacity shrinks by the same number, so the base can neither overwrite the first
    // entry nor run past the end.
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoMotionBlurNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    AppendSimpleFilterEnvelopes(out, capacity, count, {&m_frameRate, &m_motionBlurAmount});
    return count;
}

VideoHistogramNormaliseNode::VideoHistogramNormaliseNode() = default;
VideoHistogramNormaliseNode::~VideoHistogramNormaliseNode() = default;

void VideoHistogramNormaliseNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                          D3D11::RenderTarget* inColour)
{
    if (D3D11::Texture* input = SimpleFilterTextureOf(inColour))
        outColour = m_visionUtils.NormaliseLuminanceHistogram(input, ctx, kSimpleFilterFullBlend,
                                                              m_minLevel.m_currentValue, m_maxLevel.m_currentValue);
}

int32_t VideoHistogramNormaliseNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendSimpleFilterEnvelopes(out, capacity, count, {&m_minLevel, &m_maxLevel});
    return count;
}

// ---- Resize, median ----------------------------------------------------------------------

VideoResizeNode::VideoResizeNode() = default;
VideoResizeNode::~VideoResizeNode() = default;

VisionRect VideoResizeNode::SourceRect(int32_t inputWidth, int32_t inputHeight) const
{
    if (m_useSourceImageDimensions)
        return VisionRect{0, 0, inputWidth, inputHeight};
    // The rectangle holds edges, not sizes: x 100 with width 1280 gives left 100 and right 1380.
    // It is not limited to the input here.
    return VisionRect{m_sourceX, m_sourceY, m_sourceX + m_sourceWidth, m_sourceY + m_sourceHeight};
}

void VideoResizeNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    D3D11::Texture* input = SimpleFilterTextureOf(inColour);
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!input || !cache)
        return;
    // A document may hold any integer, so the size is bounded before a target is requested: 0
    // becomes 4 and 10000 becomes 8192.
    const int32_t width = std::clamp(m_destinationWidth, kMinSide, kMaxSide);
    const int32_t height = std::clamp(m_destinationHeight, kMinSide, kMaxSide);
    const VisionRect source = SourceRect(int32_t(input->m_desc.width), int32_t(input->m_desc.height));
    D3D11::RenderTarget* target = cache->GetRenderTarget(uint32_t(width), uint32_t(height), input->m_desc.format, 1);
    if (!target)
        return;
    m_visionUtils.CopyRegion(target, input, VisionRect{0, 0, width, height}, source, ctx);
    // Set only after the copy into a target that was really obtained; the earlier returns leave
    // the chain with its input.
    outColour = target;
}

VideoMedianFilterNode::VideoMedianFilterNode() = default;
VideoMedianFilterNode::~VideoMedianFilterNode() = default;

void VideoMedianFilterNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                    D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* image = SimpleFilterTextureOf(inColour);
    // Only the upper end is bounded here; zero and negative counts are caught by the test below,
    // which returns before any target is taken.
    const int32_t passes = std::min(m_iterations, kMaxIterations);
    if (!cache || !image || passes <= 0)
        return;
    // Each pass is taken over before the previous one (never the input)
    // goes back to the cache.
    D3D11::RenderTargetLease current;
    for (int32_t i = 0; i < passes; ++i)
    {
        D3D11::RenderTarget* next = m_visionUtils.MedianFilter3x3(kSimpleFilterFullBlend, image, ctx);
        // A failed pass ends the loop but keeps what the earlier passes made. If the first one
        // fails, the lease is still empty and the output is null.
        if (!next)
            break;
        current = HoldVisionTarget(*cache, next);
        // The next pass reads the result just taken over. With three iterations the path is input
        // to A, A to B, B to C; A and B go back on the way and C is left in the lease.
        image = SimpleFilterTextureOf(current.Get());
        if (!image)
            break;
    }
    // Gives the target up without returning it to the cache, since from here on it belongs to
    // whoever receives outColour.
    outColour = current.Detach();
}

int32_t VideoMedianFilterNode::GetEnvelopes(Core::Envelope**, int32_t)
{
    return 0;
}

// ---- Frame buffer, null --------------------------------------------------------------------

VideoFrameBufferNode::VideoFrameBufferNode() = default;
VideoFrameBufferNode::~VideoFrameBufferNode() = default;

bool VideoFrameBufferNode::IsGrabInstant(float time, float lastTime, float rate)
{
    // Also keeps the division and fmod below away from a zero rate.
    if (rate <= 0.0f)
        return true;
    // Compares how far each time lies within its period. At rate 0.5, going from 0.4 to 0.45 moves
    // the phase from 0.8 to 0.9, which is no instant; going from 0.45 to 0.55 drops it from 0.9 to
    // 0.1, which is one. Equal phases count as an instant too.
    return !(std::fmod(time, rate) / rate > std::fmod(lastTime, rate) / rate);
}

void VideoFrameBufferNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                   D3D11::RenderTarget* inColour)
{
    const float time = ctx.m_time;
    D3D11::Texture* input = SimpleFilterTextureOf(inColour);
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    bool live = false;
    if (m_frameGrabActive && IsGrabInstant(time, m_lastTime, m_frameGrabRate.m_currentValue))
    {
        // The held frame goes back before anything new is taken, and m_refresh asks the next frame
        // that is no instant to capture one. At rate 1 the times 0, 0.5 and 0.75 give live,
        // capture and held.
        m_heldFrame.Reset();
        m_refresh = 1;
        live = true;
    }
    else if (m_refresh && input && cache)
    {
        // Reached only with both an input and a cache; until then m_refresh stays set and the
        // capture is tried again on the next frame.
        m_heldFrame = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(input, ctx));
        m_refresh = 0;
    }
    // Falls back to the input while nothing is held, for example before the first capture.
    D3D11::Texture* shown = !live && m_heldFrame ? m_heldFrame->m_texture.Get() : input;
    // A copy goes out rather than the held target itself, because the lease has to keep that
    // target for the coming frames while the chain gets an output of its own.
    if (shown)
        outColour = m_visionUtils.CopyTexture(shown, ctx);
    // Recorded on every call, even without an input, so the next phase comparison is against the
    // frame directly before it.
    m_lastTime = time;
}

int32_t VideoFrameBufferNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_frameGrabRate);
    return count;
}

void VideoFrameBufferNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_heldFrame.Reset();
    // Without this, a node with grabbing switched off would hold nothing after a reset and show
    // the live input from then on.
    m_refresh = 1;
}

VideoNullNode::VideoNullNode() = default;
VideoNullNode::~VideoNullNode() = default;

void VideoNullNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    // Cleared first, so a missing input gives null whatever the caller had stored there.
    outColour = nullptr;
    if (D3D11::Texture* input = SimpleFilterTextureOf(inColour))
        outColour = m_visionUtils.CopyTexture(input, ctx);
}

} // namespace Halvenmark::Fwd
