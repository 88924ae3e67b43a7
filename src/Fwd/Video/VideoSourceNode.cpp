/*
 * Feeds a video chain with frames from a still texture, a movie or a prefetched stream; choosing
 * one of them drops the other two. SubmitRenderJobs and Update both lead to FrameStep, which acts
 * once per frame counter and scene time: it turns the clock into a frame number, fetches that
 * frame and queues the processing job, unless the kept output still holds. RunChain then runs the
 * chain with the time of the skipped frames added, and Process, the chain's first stage, copies or
 * decodes the frame into a render target. Process relies on m_currentFrame, so the fetch has to
 * come before the chain.
 */
#include "Fwd/Video/VideoSourceNode.h"

#include <algorithm>
#include <cmath>

#include "Core/System/Video.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoSourceProcessing.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// The chain's section of the frame profile.
class VideoSourceChainSection
{
public:
    // The timer is looked up once and kept, so the begin and the end of the section go to the same
    // object; without a timer both do nothing.
    VideoSourceChainSection() : m_timer(D3D11::GPUTimer::GetInstance())
    {
        if (m_timer)
            m_timer->BeginProfile("VideoProcessingChain", 0);
    }
    ~VideoSourceChainSection()
    {
        if (m_timer)
            m_timer->EndProfile();
    }
    // A copy would close the same profile section a second time when destroyed.
    VideoSourceChainSection(const VideoSourceChainSection&) = delete;
    VideoSourceChainSection& operator=(const VideoSourceChainSection&) = delete;

private:
    D3D11::GPUTimer* m_timer;
};

D3D11::RenderTargetCache* SourceNodeCacheOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

// Channel sources of a single-channel frame shown as grey: red three
// times, then constant one.
constexpr int32_t kSourceSwizzleRed = 0;
constexpr int32_t kSourceSwizzleOne = 5;

} // namespace

// The job points back to this node with a plain pointer, while the node holds a counted reference
// to the job.
VideoSourceNode::VideoSourceNode() : m_processingJob(Core::MakeRefAdopted(new VideoProcessingJob(this)))
{
}

VideoSourceNode::~VideoSourceNode()
{
    // The job is reference counted and may still be held elsewhere, so its pointer back is cleared
    // before the node's own reference goes.
    if (m_processingJob)
        m_processingJob->m_node = nullptr;
    m_processingJob = nullptr;
    m_heldChainOutput.Reset();
}

// ---- Sources ------------------------------------------------------------------------

void VideoSourceNode::SetStillTexture(D3D11::Texture* texture)
{
    m_stillTexture = Core::Ref<D3D11::Texture>(texture);
    // Passing null clears only this slot; a movie or stream already set stays. The two other
    // setters work the same way.
    if (texture)
    {
        m_movie = nullptr;
        m_frameStream = nullptr;
    }
}

void VideoSourceNode::SetMovie(Core::Video* movie)
{
    m_movie = movie;
    if (movie)
    {
        m_stillTexture = nullptr;
        m_frameStream = nullptr;
    }
}

void VideoSourceNode::SetFrameStream(D3D11::VideoStreamPrefetcher* stream)
{
    m_frameStream = stream;
    if (stream)
    {
        m_stillTexture = nullptr;
        m_movie = nullptr;
    }
}

// ---- Scene-graph operations -------------------------------------------------------------

int32_t VideoSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_framerate, &m_frameOffset, &m_loopStartFrame, &m_loopEndFrame,
                                           &m_retrigger, &m_currentPlayingFrame})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void VideoSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The frame step comes before the base's work, so the chain job is queued ahead of anything
    // the base adds. A disabled node does not step, and its clock stands still.
    if (HasActiveFlag())
        FrameStep(static_cast<RenderContext&>(ctx), static_cast<RenderManager*>(rm));
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    // A requested chain runs even where the render traversal does not
    // reach the node.
    if (HasActiveFlag() && (m_flags & uint32_t(kOutputRequestedFlag)))
        FrameStep(static_cast<RenderContext&>(ctx), static_cast<RenderManager*>(rm));
}

void VideoSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    // An empty lease is enough to make the next frame step run the chain again, since reuse there
    // requires a kept output.
    m_heldChainOutput.Reset();
    m_forcedUpdate = true;
    m_runningClock = 0.0;
}

D3D11::Texture* VideoSourceNode::GetOutputTexture() const
{
    // The mip-mapped image wins over the rest. The still itself is handed out only while there is
    // no output target, which goes with the direct path in FrameStep.
    if (m_mipMappedOutput)
        return m_mipMappedOutput.Get();
    if (!m_outputTarget && m_stillTexture && m_staticImage)
        return m_stillTexture.Get();
    return VideoProcessingBaseNode::GetOutputTexture();
}

// ---- The frame step ----------------------------------------------------------------------

VideoSourceNode::FrameRange VideoSourceNode::ResolveFrame(double frames, float frameOffset, float loopStart,
                                                          float loopEnd, int32_t frameCount, bool looping)
{
    // Frame numbers far outside the 32-bit range stop at its ends; a value
    // that is no number counts as frame 0.
    auto toFrame = [](double value) {
        if (std::isnan(value))
            return 0;
        // Limited while still a double, because converting a value outside the integer's range is
        // undefined. The fraction is cut towards zero, so 10.9 gives 10 and -0.5 gives 0.
        return int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
    };
    FrameRange range;
    // Offset and clock are added before the cut, so their fractions count together: 2.5 and 7.6
    // give frame 10, not 9.
    range.frame = toFrame(double(frameOffset) + frames);
    range.loopStart = toFrame(loopStart);
    range.loopEnd = toFrame(loopEnd);
    if (frameCount >= 0)
    {
        // A negative loop end means the whole clip: -1 with 100 frames becomes 100. The end is
        // exclusive, so 99 is the last frame shown. A still passes a count of -1 and skips this
        // block.
        if (range.loopEnd < 0)
            range.loopEnd = frameCount;
        range.loopEnd = std::min(range.loopEnd, frameCount);
        // A loop never starts before the first frame, so no negative frame
        // is asked of the reader or the stream.
        range.loopStart = std::max(std::min(range.loopStart, range.loopEnd), 0);
    }
    range.frame = std::max(range.frame, 0);
    if (range.frame >= range.loopEnd)
    {
        // Without looping the last frame before the end stays: frame 130 with end 100 gives 99.
        // With looping from 0 to 100 it gives 30. An empty range is handled apart, as the
        // remainder would divide by zero, and the 64-bit difference cannot overflow for distant
        // loop ends.
        if (!looping)
            range.frame = std::max(range.loopEnd - 1, 0);
        else if (range.loopStart == range.loopEnd)
            range.frame = range.loopStart;
        else
            range.frame = range.loopStart + int32_t(int64_t(range.frame) % (int64_t(range.loopEnd) - range.loopStart));
    }
    return range;
}

bool VideoSourceNode::FetchFrame(RenderContext& ctx, int32_t frame)
{
    if (m_frameStream)
    {
        // The stream may answer without the frame only if an older output can be shown instead,
        // drops are allowed and no export is running; an export waits for every frame.
        const bool dontWait = m_heldChainOutput && m_allowFrameDrops && !ctx.m_frameExport;
        m_frameStream->Prefetch(frame, kPrefetchFrames);
        if (m_frameStream->FetchFrame(frame, !dontWait) < 0)
            return false;
        // Both numbers move only after a successful fetch. After a failed one they stay equal, so
        // FrameStep can keep the old picture; after a new frame they differ, which makes the chain
        // run.
        m_previousFrame = m_currentFrame;
        m_currentFrame = frame;
        return true;
    }
    if (m_movie)
    {
        (void)m_movie->SetFrame(float(frame), m_framerate.m_currentValue, ctx.m_timeStep, true);
        // Takes the number the movie reports, not the one requested, so change detection follows
        // the movie's real position. A still touches neither number.
        m_currentFrame = m_movie->m_currentFrame;
    }
    return true;
}

bool VideoSourceNode::ServesStillDirectly() const
{
    // The still can stand in for the output only if nothing would alter it: no flip, conversion,
    // child node, alpha image or effect mask.
    return m_stillTexture && m_staticImage && !m_flipX && !m_flipY && m_formatConversion == kConvertNone &&
           GetNumChildren() == 0 && m_alphaImageInput.GetNumNodes() == 0 && m_effectMaskInput.GetNumNodes() == 0;
}

void VideoSourceNode::FrameStep(RenderContext& ctx, RenderManager* rm)
{
    // Both entry points may arrive in the same frame. A second pass would advance the running
    // clock twice; a new scene time under the same counter does count as a new step.
    if (m_stepped && m_steppedFrameCounter == ctx.m_frameCounter && m_steppedSceneTime == ctx.m_sceneTime)
        return;
    m_stepped = true;
    m_steppedFrameCounter = ctx.m_frameCounter;
    m_steppedSceneTime = ctx.m_sceneTime;
    SetChainSource(this);
    ClearNeedsUpdateMarks();
    const bool changed = NeedsUpdate();
    // Outside the node's time window nothing is fetched and the clock line at the end is not
    // reached, so playback by the running clock pauses.
    if (!Scenegraph::IsInWindowAt(*this, ctx.m_sceneTime))
        return;
    const float retrigger = m_retrigger.m_currentValue;
    // Fires on the rise through 0.5 only: values 0, 1, 1 restart the clock once, and the envelope
    // must fall below 0.5 before it can do so again.
    if (retrigger >= 0.5f && m_previousRetrigger < 0.5f)
        m_runningClock = 0.0;
    m_previousRetrigger = retrigger;
    // Both choices are in frames. Locked mode multiplies the local time by the present rate, so 25
    // at 2 seconds gives 50, and a rate change moves the whole position; the running clock is
    // affected only from then on.
    const double frames =
        m_updateTimeMode == kLockedToTimecode ? double(m_framerate.m_currentValue) * m_localTime : m_runningClock;

    if (!m_movie && !m_frameStream && !m_stillTexture)
    {
        // With no source the job is queued on every step, and there is no skipped time to make up.
        m_skippedTime = 0.0f;
        if (rm)
            rm->AddPreRenderJob(m_processingJob.Get());
    }
    else
    {
        const int32_t frameCount = m_frameStream ? m_frameStream->m_frameCount : m_movie ? m_movie->m_numFrames : -1;
        const FrameRange range = ResolveFrame(frames, m_frameOffset.m_currentValue, m_loopStartFrame.m_currentValue,
                                              m_loopEndFrame.m_currentValue, frameCount, m_looping != 0);
        const bool missing = !FetchFrame(ctx, range.frame);
        D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance();
        // With the profiler enabled a moving source runs its chain each frame even if the picture
        // repeats, so there is something to measure; a missing frame does not force a run.
        const bool force = HasLiveInput() || (timer && timer->IsEnabled() && !m_staticImage && !missing);
        const bool stillEveryFrame = m_stillTexture && !m_staticImage;
        // All of these must hold for reuse: same frame number, no change in the node, a kept
        // output and no reason to force. A still not marked static is excluded, since its number
        // never changes.
        if (m_previousFrame == m_currentFrame && !stillEveryFrame && !changed && m_heldChainOutput && !force)
        {
            // The previous outputs stand; what runs next sees the time that
            // passed meanwhile.
            SetOutputUpdated(false);
            m_skippedTime += ctx.m_timeStep;
        }
        else
        {
            // The qualified call runs the base's reset alone; this class's own would also zero the
            // running clock.
            if (ServesStillDirectly())
                VideoProcessingBaseNode::ResetState();
            else if (rm)
                rm->AddPreRenderJob(m_processingJob.Get());
            ResetUpdateState();
            // Makes the numbers equal again, so a repeat of this frame is recognised at the next
            // step.
            m_previousFrame = m_currentFrame;
        }
        // Both fields are written so that either way of reading the envelope gives the frame
        // really fetched, not the one asked for.
        m_currentPlayingFrame.m_value = float(m_currentFrame);
        m_currentPlayingFrame.m_currentValue = float(m_currentFrame);
    }
    // Advanced after use, so a retrigger shows the offset frame first. At rate 30 with steps of
    // 1/60 second it grows by 0.5, and each frame number lasts two steps.
    m_runningClock += double(m_framerate.m_currentValue) * double(ctx.m_timeStep);
}

// ---- The chain ---------------------------------------------------------------------------

void VideoSourceNode::RunChain(RenderContext& ctx)
{
    const float timeStep = ctx.m_timeStep;
    // Two reused frames of 0.02 seconds followed by a run of 0.02 give the chain a step of 0.06. A
    // still gets the plain step.
    if (m_movie || m_frameStream)
        ctx.m_timeStep += m_skippedTime;
    {
        VideoSourceChainSection section;
        RunVideoSourceChain(*this, ctx, m_heldChainOutput, nullptr);
    }
    // The context is shared with later work, so the lengthened step must not outlast the chain.
    ctx.m_timeStep = timeStep;
    m_skippedTime = 0.0f;
}

Format VideoSourceNode::ProcessingFormat(Format source, int32_t conversion)
{
    // An explicit conversion overrides the source's format.
    if (conversion == kConvertRGBA8)
        return Format::R8G8B8A8_Unorm;
    if (conversion == kConvertHalfFloat)
        return Format::R16G16B16A16_Float;
    switch (source)
    {
    case Format::R16G16B16A16_Unorm:
    case Format::R16G16B16A16_Float: return Format::R16G16B16A16_Float;
    case Format::R16G16_Unorm:
    case Format::R16G16_Float: return Format::R16G16_Float;
    case Format::R32G32B32A32_Float:
    case Format::R32G32_Float: return source;
    // Block-compressed formats end here as well; they cannot be render targets, so the frame is
    // unpacked into RGBA8.
    default: return Format::R8G8B8A8_Unorm;
    }
}

void VideoSourceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* /*inColour*/)
{
    D3D11::RenderTargetCache* cache = SourceNodeCacheOf(ctx);
    if (!cache)
        return;
    D3D11::Texture* source = nullptr;
    bool hapQ = false;
    bool singleChannelBlocks = false;
    D3D11::RenderTargetLease decoded;
    if (m_frameStream)
    {
        // FrameStep has already fetched this frame, so the call only looks up its slot and does
        // not wait.
        const int32_t slot = m_frameStream->FetchFrame(m_currentFrame, false);
        if (D3D11::VideoStreamCacheFrame* frame = m_frameStream->GetCacheFrame(slot))
        {
            source = frame->GetTexture();
            if (!source && frame->m_gpuBlockBuffer)
            {
                // A frame of the program's own codec: its byte stream is
                // decoded on the GPU first.
                if (!m_decoder)
                    m_decoder = std::make_unique<VideoCompressionPostProcess>();
                if (D3D11::RenderTarget* picture =
                        m_decoder->DecodeFrame(ctx, frame->m_gpuBlockBuffer.Get(), uint32_t(frame->m_frameWidth),
                                               uint32_t(frame->m_frameHeight)))
                {
                    // The lease is declared outside this branch because source is a plain pointer
                    // into the picture; the target must stay locked until the copy below is done.
                    decoded = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, picture);
                    source = picture->m_texture.Get();
                }
            }
            else if (source)
            {
                // Set only for frames that arrive as textures; a picture decoded above takes the
                // ordinary copy.
                hapQ = m_frameStream->IsHapQCodec();
                singleChannelBlocks = source->m_desc.format == Format::BC4_Unorm;
            }
        }
    }
    else if (m_movie)
    {
        source = m_movie->GetTexture();
    }
    else
    {
        source = m_stillTexture.Get();
    }
    if (!source || !source->m_texture)
        return;
    const Format format = ProcessingFormat(source->m_desc.format, m_formatConversion);
    D3D11::RenderTarget* target = cache->GetRenderTarget(source->m_desc.width, source->m_desc.height, format, 1);
    if (!target)
        return;
    const bool flipX = m_flipX != 0;
    const bool flipY = m_flipY != 0;
    // HapQ textures store their colour as scaled YCoCg, so they need a converting copy; a plain
    // one would show false colours.
    if (hapQ)
        m_visionUtils.CopyFromHAPQ(target, source, ctx, flipX, flipY);
    else if (singleChannelBlocks)
        m_visionUtils.SwizzleInto(target, source, ctx, kSourceSwizzleRed, kSourceSwizzleRed, kSourceSwizzleRed, kSourceSwizzleOne);
    else
        m_visionUtils.CopyTarget(target, source, ctx, flipX, flipY);
    outColour = target;
}

} // namespace Halvenmark::Fwd
