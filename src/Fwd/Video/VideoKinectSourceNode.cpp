/*
 * Feeds a video chain with colour and depth from a recorded stream or a live depth camera. Each
 * frame step saves the local time and queues a job, whose RunChain later runs the chain and holds
 * both results. ProcessInputs restores that time, fetches the raw images, fills holes in the depth
 * and converts everything into cached render targets. A set stream takes precedence over live
 * devices. The running checks at the top serve both the queueing decision and the choice of device
 * family.
 */
#include "Fwd/Video/VideoKinectSourceNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/Math/Vector.h"
#include "Core/System/Kinect2Manager.h"
#include "Core/System/KinectManager.h"
#include "Core/System/Realsense2Manager.h"
#include "Core/System/Realsense2Streamer.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/Kinect2Handler.h"
#include "D3D11/KinectHandler.h"
#include "D3D11/Realsense2Handler.h"
#include "D3D11/Realsense2StreamerHandler.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/KinectStream.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// The first device of the families that report a running device.
bool Kinect2Running()
{
    // Only device 0 is examined, whatever camera index the node uses.
    const Kinect2Manager* manager = Kinect2Manager::GetManager();
    const Kinect2Device* device = manager ? manager->GetDevice(0) : nullptr;
    return device && device->m_open;
}

bool Realsense2Running()
{
    Realsense2Manager* manager = Realsense2Manager::GetManager();
    return manager && manager->GetInstanceCount() > 0;
}

bool StreamerRunning()
{
    const Core::Realsense2Streamer* streamer = Core::Realsense2Streamer::GetStreamer();
    if (!streamer)
        return false;
    // One connected entry is enough; a streamer that merely exists, or has only dropped
    // connections, does not count.
    for (int32_t i = 0; i < streamer->GetConnectionCount(); ++i)
        if (streamer->GetConnection(i)->m_connected)
            return true;
    return false;
}

bool KinectRunning()
{
    const KinectManager* manager = KinectManager::GetManager();
    const KinectDevice* device = manager ? manager->GetDevice(0) : nullptr;
    return device && device->m_open;
}

// A GPU-timer section around the chain, for the frame profile.
class KinectChainSection
{
public:
    KinectChainSection() : m_timer(D3D11::GPUTimer::GetInstance())
    {
        // The timer may be absent, in which case the section does nothing. The pointer is kept so
        // that the destructor ends a profile exactly when one was begun.
        if (m_timer)
            m_timer->BeginProfile("KinectVideoProcessingChain", 0);
    }
    ~KinectChainSection()
    {
        if (m_timer)
            m_timer->EndProfile();
    }
    // A copy would call EndProfile a second time for a single BeginProfile.
    KinectChainSection(const KinectChainSection&) = delete;
    KinectChainSection& operator=(const KinectChainSection&) = delete;

private:
    D3D11::GPUTimer* m_timer;
};

} // namespace

VideoKinectSourceNode::VideoKinectSourceNode()
    : m_processingJob(Core::MakeRefAdopted(new VideoKinectProcessingJob(this)))
{
}

VideoKinectSourceNode::~VideoKinectSourceNode()
{
    // The job points back at this node and is reference counted, so another holder may keep it
    // past this destructor. Clearing the pointer first keeps it from referring to a destroyed
    // node.
    if (m_processingJob)
        m_processingJob->m_node = nullptr;
    m_processingJob = nullptr;
    m_heldColour.Reset();
    m_heldDepth.Reset();
}

bool VideoKinectSourceNode::IsAnyDeviceRunning()
{
    return Kinect2Running() || Realsense2Running() || StreamerRunning() || KinectRunning();
}

// ---- Frame step ---------------------------------------------------------------

void VideoKinectSourceNode::FrameStep(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The job runs later in the frame, when the context's time belongs to
    // whatever node was visited last.
    m_savedLocalTime = ctx.m_time;
    (void)QueueVideoSourceJob(*this, rm, *m_processingJob, m_stream || IsAnyDeviceRunning());
}

void VideoKinectSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // A source that is not live skips the base's submission as well as its own job.
    if (!IsVideoSourceLive(*this, ctx))
        return;
    FrameStep(ctx, rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoKinectSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The base updates first. Queueing from here also needs a request for the source, whereas
    // SubmitRenderJobs asks only that it is live.
    VideoProcessingBaseNode::Update(ctx, rm);
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        FrameStep(ctx, rm);
}

void VideoKinectSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    // The held images belong to the state before the reset, so they are dropped rather than kept
    // until the next run.
    m_heldColour.Reset();
    m_heldDepth.Reset();
}

int32_t VideoKinectSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_nearPlane, &m_farPlane, &m_edgeFadeWidth, &m_streamFramerate,
                                     &m_depthClipHardness, &m_depthScale, &m_colourOffsetX, &m_colourOffsetY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void VideoKinectSourceNode::RunChain(RenderContext& ctx)
{
    // A named local keeps the profile section open until the chain has returned; an unnamed
    // temporary would close it at once.
    KinectChainSection section;
    RunVideoSourceChain(*this, ctx, m_heldColour, &m_heldDepth);
}

// ---- Stream frames ------------------------------------------------------------

int32_t VideoKinectSourceNode::StreamFrameCount(float t) const
{
    const Core::Keyframe* keys = m_streamFramerate.GetKeyframes();
    double frames = 0.0;
    // A single key has no span to integrate, so it takes the constant-rate branch like an envelope
    // without keys.
    if (keys && keys->GetNumKeys() > 1)
    {
        for (const Core::KeyframeKey* key = keys->GetFirstKey(); key && key->GetNext(); key = key->GetNext())
        {
            const Core::KeyframeKey* next = key->GetNext();
            const double a = key->GetFTime() / kKeyTimeUnitsPerSecond;
            const double b = next->GetFTime() / kKeyTimeUnitsPerSecond;
            const double va = key->GetValue(0);
            const double vb = next->GetValue(0);
            // Spans already passed add their whole trapezoid, and the span containing t adds only
            // the part up to t. With keys of 30 at 0 s and 10 at 2 s, t = 1 interpolates to 20 and
            // gives (20 + 30) / 2 * 1 = 25 frames; t = 3 gives (30 + 10) / 2 * 2 = 40.
            if (t > b)
                frames += (va + vb) / 2.0 * (b - a);
            else if (a < t && t <= b)
                frames += (va + (t - a) / (b - a) * (vb - va) + va) / 2.0 * (t - a);
        }
    }
    else
    {
        frames = double(m_streamFramerate.m_currentValue) * t;
    }
    // Not a number, or below 0, plays frame 0.
    if (!(frames > 0.0))
        return 0;
    // The cap keeps the double inside the int32_t range before the conversion, which would
    // otherwise be undefined.
    return int32_t(std::min(frames, 2.0e9));
}

int32_t VideoKinectSourceNode::StreamFrameOf(int32_t frameCount) const
{
    const int32_t frames = m_stream ? m_stream->m_frameCount : 0;
    int32_t range = 1;
    // The difference is taken in 64 bits because the two frame numbers can lie further apart than
    // int32_t holds.
    if (m_streamEndFrame > m_streamStartFrame)
        range = std::min(int32_t(std::min<int64_t>(int64_t(m_streamEndFrame) - m_streamStartFrame, INT32_MAX)), frames);
    // An empty or absent stream brings the range down to 0, and the modulo below needs at least 1.
    // With start 10, end 20 and 300 recorded frames the range is 10, so a count of 23 shows frame
    // 10 + 3 = 13.
    range = std::max(range, 1);
    return m_streamStartFrame + frameCount % range;
}

bool VideoKinectSourceNode::StreamImages(RenderContext& ctx, Images& images)
{
    // The frame follows from the context's time, so ProcessInputs must restore the saved time
    // before calling this. m_stream must not be null here; the caller checks it.
    const int32_t frame = StreamFrameOf(StreamFrameCount(ctx.m_time));
    m_stream->Prefetch(frame, KinectStream::kPrefetchAhead);
    KinectStreamCacheFrame* cacheFrame = m_stream->GetCacheFrame(m_stream->FetchFrame(frame, true));
    if (!cacheFrame)
        return false;
    images.colour = cacheFrame->m_colourTexture.Get();
    images.depth = cacheFrame->m_depthTexture.Get();
    // A recording is classed by the height of its depth texture. The remap stays null, so
    // CopyKinect gets none for streams even when alignment is on.
    images.secondGeneration = images.depth && images.depth->m_desc.height == KinectStream::kSecondGenerationDepthHeight;
    return true;
}

bool VideoKinectSourceNode::DeviceImages(Images& images)
{
    const uint32_t camera = uint32_t(std::max(m_cameraIndex, 0));
    // The families are tried in the same order as in IsAnyDeviceRunning. Once one reports running,
    // a missing handler ends the search with false instead of falling through to the next family.
    if (Kinect2Running())
    {
        D3D11::Kinect2Handler* handler = D3D11::Kinect2Handler::GetInstance();
        if (!handler)
            return false;
        handler->UpdateDeviceTextures(camera);
        // The fields are colour, depth, remap and generation, in that order. This is the one
        // source that supplies a remap.
        images = {handler->GetColourTexture(camera), handler->GetDepthTexture(camera),
                  handler->GetAlignmentTexture(camera), true};
        return true;
    }
    if (Realsense2Running())
    {
        D3D11::Realsense2Handler* handler = D3D11::Realsense2Handler::GetInstance();
        if (!handler)
            return false;
        handler->UpdateDeviceTextures(camera);
        images = {handler->GetColourTexture(camera), handler->GetDepthTexture(camera), nullptr, true};
        return true;
    }
    if (StreamerRunning())
    {
        D3D11::Realsense2StreamerHandler* handler = D3D11::Realsense2StreamerHandler::GetInstance();
        if (!handler)
            return false;
        handler->UpdateDeviceTextures(camera);
        // The streamer delivers depth without colour, so ProcessInputs takes its output size from
        // the depth image.
        images = {nullptr, handler->GetDepthTexture(camera), nullptr, true};
        return true;
    }
    // Unlike the branches above, this one asks only for a handler and not for a running device.
    if (D3D11::KinectHandler* handler = D3D11::KinectHandler::GetInstance())
    {
        // Kept inside the handler's devices, so that a wrong index shows
        // the last device rather than nothing.
        m_cameraIndex = std::min(m_cameraIndex, int32_t(D3D11::KinectHandler::kDeviceLimit) - 1);
        // The clamp above is written back to the member but bounds it only from above. A negative
        // index stays stored and is read as device 0.
        const uint32_t device = uint32_t(std::max(m_cameraIndex, 0));
        handler->UpdateDeviceTextures(device);
        images = {handler->GetColourTexture(device), handler->GetDepthTexture(device), nullptr, false};
        return true;
    }
    return false;
}

// ---- Processing ---------------------------------------------------------------

D3D11::RenderTarget* VideoKinectSourceNode::FillHoles(RenderContext& ctx, D3D11::Texture* depth)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    // Clamping bounds the GPU work per frame, and a count of 0 or less skips the loop and returns
    // null.
    const int32_t passes = std::clamp(m_holeFillIterations, 0, kMaxHoleFillIterations);
    D3D11::RenderTarget* filled = nullptr;
    for (int32_t i = 0; cache && i < passes; ++i)
    {
        D3D11::RenderTarget* next =
            cache->GetRenderTarget(depth->m_desc.width, depth->m_desc.height, Format::R16_Unorm, 1);
        // When no target is available, the result of the passes so far is still returned.
        if (!next)
            break;
        // The first pass reads the raw depth and each later one reads the previous target, never
        // the one it writes. The previous target is unlocked only after it was read, so three
        // passes hold at most two targets at a time.
        m_visionUtils.FillHolesKinect(next, filled ? filled->m_texture.Get() : depth, ctx);
        if (filled)
            cache->UnlockRenderTarget(filled);
        filled = next;
    }
    return filled;
}

void VideoKinectSourceNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                          D3D11::RenderTarget*& outDepth, D3D11::RenderTarget* /*inColour*/,
                                          D3D11::RenderTarget* /*inDepth*/)
{
    // This must come before StreamImages, which derives the recorded frame from the context's
    // time.
    ctx.m_time = m_savedLocalTime;
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    Images images;
    const bool found = m_stream ? StreamImages(ctx, images) : DeviceImages(images);
    // Depth is required and colour is not. On this return the outputs keep the values they came in
    // with and no target has been taken.
    if (!found || !images.depth || !cache)
        return;

    // The lease has to outlive each use of depth below, since depth may point at its texture. With
    // no fill pass the lease is empty and the raw image is used.
    D3D11::RenderTargetLease filled = HoldVisionTarget(*cache, FillHoles(ctx, images.depth));
    D3D11::Texture* depth = filled ? filled->m_texture.Get() : images.depth;
    const D3D11::Texture* sized = images.colour ? images.colour : depth;
    uint32_t colourWidth = sized->m_desc.width;
    uint32_t colourHeight = sized->m_desc.height;
    uint32_t depthWidth = depth->m_desc.width;
    uint32_t depthHeight = depth->m_desc.height;
    // Width and height are replaced independently, for colour and depth alike. The comparison is
    // strict, so a side of exactly kMinCanvasSide keeps the image's own size.
    if (m_canvasWidth > kMinCanvasSide)
        colourWidth = depthWidth = uint32_t(m_canvasWidth);
    if (m_canvasHeight > kMinCanvasSide)
        colourHeight = depthHeight = uint32_t(m_canvasHeight);
    // Offsets are given in depth pixels and become fractions of the depth image, not of the
    // canvas. An offset of 64 on a depth image 512 wide becomes 0.125.
    const Core::Vector2 offsets(m_colourOffsetX.m_currentValue / float(depth->m_desc.width),
                                m_colourOffsetY.m_currentValue / float(depth->m_desc.height));
    const float scale = m_depthScale.m_currentValue;

    if (m_outputDepth)
    {
        outColour = cache->GetRenderTarget(depthWidth, depthHeight, Format::R8G8B8A8_Unorm, 1);
        m_visionUtils.CopyKinectDepth(outColour, depth, images.secondGeneration, scale, ctx);
    }
    else
    {
        outColour = cache->GetRenderTarget(colourWidth, colourHeight, Format::R8G8B8A8_Unorm, 1);
        // The colour image may be null here, as with the streamer. The remap is passed only when
        // alignment is on.
        m_visionUtils.CopyKinect(outColour, images.colour, depth, m_nearPlane.m_currentValue,
                                 m_farPlane.m_currentValue, images.secondGeneration,
                                 m_depthClipHardness.m_currentValue, scale, offsets,
                                 m_alignColourAndDepth ? images.remap : nullptr, ctx);
    }
    // The secondary image is made in both modes. It is floating point, unlike the 8-bit picture
    // shown when m_outputDepth is set.
    outDepth = cache->GetRenderTarget(depthWidth, depthHeight, Format::R32_Float, 1);
    m_visionUtils.CopyKinectDepth(outDepth, depth, images.secondGeneration, scale, ctx);
}

void VideoKinectSourceNode::Process(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*outColour*/,
                                    D3D11::RenderTarget* /*inColour*/)
{
}

} // namespace Halvenmark::Fwd
