/*
 * Turns the depth frames of a network stream into the two images at the top of a video chain. The
 * scene-graph calls queue one job through Submit; when it runs, RunChain starts the chain and
 * ProcessInputs supplies its images. That step looks the streamer up again, finds the connection
 * for the port, refreshes the device textures, fills holes in a copy of the depth and draws colour
 * and secondary from that copy. If the streamer, the connection or the depth is not there, it
 * leaves both out slots untouched. The last requested port lives on between runs and limits
 * connection attempts.
 */
#include "Fwd/Video/VideoRealsenseStreamSourceNode.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Core/Math/Vector.h"
#include "Core/System/Realsense2Streamer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Realsense2StreamerHandler.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoDepthImages.h"

namespace Halvenmark::Fwd {

namespace {

// The vision operations read raw depth as 16-bit unsigned normalised
// texels; the stream's 16-bit integer texels are copied into that format
// bit for bit.
constexpr Platform::Gpu::Format kRawDepthFormat = Platform::Gpu::Format::R16_Unorm;
// Stream frames come from the second camera generation's range.
constexpr bool kStreamIsSecondGeneration = true;

} // namespace

VideoRealsenseStreamSourceNode::VideoRealsenseStreamSourceNode()
    : m_job(Core::MakeRefAdopted(new VideoRealsenseStreamProcessingJob(this)))
{
}

// The job is reference counted and can outlive the node if something else still holds it, so its
// uncounted pointer back is cleared before this reference is dropped.
VideoRealsenseStreamSourceNode::~VideoRealsenseStreamSourceNode()
{
    m_job->m_node = nullptr;
    m_job = nullptr;
}

bool VideoRealsenseStreamSourceNode::FindStreamer(D3D11::Realsense2StreamerHandler*& handler,
                                                  Core::Realsense2Streamer*& streamer)
{
    handler = D3D11::g_renderDevice ? D3D11::g_renderDevice->m_realsense2StreamerHandler.get() : nullptr;
    streamer = Core::Realsense2Streamer::GetStreamer();
    if (handler && streamer && streamer->IsLoaded())
        return true;
    // One of the two may have been found, for example a handler beside a streamer that is not
    // loaded; callers get both or neither.
    handler = nullptr;
    streamer = nullptr;
    return false;
}

// For example -3 gives 0, 7 stays 7 and 50 gives 20.
int32_t VideoRealsenseStreamSourceNode::HoleFillPasses(int32_t count)
{
    return std::clamp(count, 0, kMaxHoleFillPasses);
}

// Only the yes or no of the lookup is used, to tell the queueing whether there is a stream to
// process. The pointers are dropped, and ProcessInputs fetches its own when the job runs.
void VideoRealsenseStreamSourceNode::Submit(Scenegraph::BaseRenderManager* rm)
{
    D3D11::Realsense2StreamerHandler* handler = nullptr;
    Core::Realsense2Streamer* streamer = nullptr;
    (void)QueueVideoSourceJob(*this, rm, *m_job, FindStreamer(handler, streamer));
}

void VideoRealsenseStreamSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                      Scenegraph::BaseRenderManager* rm)
{
    if (IsVideoSourceLive(*this, ctx))
        Submit(rm);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

// Unlike SubmitRenderJobs, this path also wants the output to be requested before it queues the
// job.
void VideoRealsenseStreamSourceNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    VideoProcessingBaseNode::Update(ctx, rm);
    if (IsVideoSourceLive(*this, ctx) && IsVideoSourceRequested(*this))
        Submit(rm);
}

// The last requested port is kept, so a reset does not make a failed connection be tried again.
void VideoRealsenseStreamSourceNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_keptColour.Reset();
    m_keptSecondary.Reset();
}

int32_t VideoRealsenseStreamSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {static_cast<Core::Envelope*>(&m_nearPlane), static_cast<Core::Envelope*>(&m_farPlane),
          static_cast<Core::Envelope*>(&m_depthClipHardness), static_cast<Core::Envelope*>(&m_depthScale)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void VideoRealsenseStreamSourceNode::RunChain(RenderContext& ctx)
{
    DepthChainProfileSection section("RealsenseStreamVideoProcessingChain");
    RunVideoSourceChain(*this, ctx, m_keptColour, &m_keptSecondary);
}

// Works on a copy, so the handler's texture is only read. With 0 passes the plain copy is
// returned; if a target cannot be had midway, the passes done so far are kept.
D3D11::RenderTargetLease VideoRealsenseStreamSourceNode::FilledDepth(RenderContext& ctx, D3D11::Texture* streamDepth)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    const uint32_t width = streamDepth->m_desc.width;
    const uint32_t height = streamDepth->m_desc.height;
    D3D11::RenderTargetLease filled = LeaseDepthChainTarget(ctx, width, height, kRawDepthFormat);
    if (!filled || !context)
        return {};
    // CopyResource needs equal sizes and formats of one family, hence a target with the stream's
    // width and height. A raw 1000 keeps its bits and then reads as 1000 / 65535, about 0.015.
    context->CopyResource(filled->m_texture->m_texture.Get(), streamDepth->m_texture.Get());
    // Each pass reads the previous one's target, which goes back once read:
    // never more than two are held.
    const int32_t passes = HoleFillPasses(m_holeFillCount);
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        // Leased while the previous target is still locked, so the cache cannot hand out the
        // texture this pass reads.
        D3D11::RenderTargetLease next = LeaseDepthChainTarget(ctx, width, height, kRawDepthFormat);
        if (!next)
            break;
        m_visionUtils.FillHolesKinect(next, filled->m_texture.Get(), ctx);
        filled = std::move(next);
        ++m_holeFillPassesRun;
    }
    return filled;
}

void VideoRealsenseStreamSourceNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                                   D3D11::RenderTarget*& outSecondary,
                                                   D3D11::RenderTarget* /*inColour*/,
                                                   D3D11::RenderTarget* /*inSecondary*/)
{
    using Platform::Gpu::Format;
    // Reset ahead of the early returns, so a run without a frame reports 0 passes.
    m_holeFillPassesRun = 0;
    D3D11::Realsense2StreamerHandler* handler = nullptr;
    Core::Realsense2Streamer* streamer = nullptr;
    if (!FindStreamer(handler, streamer))
        return;
    // Checked before narrowing: 70000 would otherwise wrap to port 4464. A port out of range finds
    // no client and is never connected.
    const bool validPort = m_streamPort >= 0 && m_streamPort <= int32_t(std::numeric_limits<uint16_t>::max());
    const uint16_t port = validPort ? uint16_t(m_streamPort) : 0;
    const int32_t client = validPort ? streamer->FindStream(port) : -1;
    // Must be read before the next assignment, which would make it false every time. With port
    // 8000 the first run sees -1 and gets true, the second sees 8000 and gets false.
    const bool asked = m_lastRequestedPort != m_streamPort;
    // Whatever happens, a failed connection is asked for again only after
    // the port changed.
    m_lastRequestedPort = m_streamPort;
    // A run that asks for a connection gives no image; a later run picks the stream up through
    // FindStream.
    if (client < 0)
    {
        if (validPort && asked)
            (void)streamer->Connect(port);
        return;
    }
    // Comes before the depth texture is fetched, so that the fetch sees the refreshed textures.
    handler->UpdateDeviceTextures(uint32_t(client));
    D3D11::Texture* streamDepth = handler->GetDepthTexture(uint32_t(client));
    if (!streamDepth || !streamDepth->m_texture)
        return;
    // Held to the end of the function, because depth below is a plain pointer into it and both
    // draws read it.
    const D3D11::RenderTargetLease filled = FilledDepth(ctx, streamDepth);
    if (!filled)
        return;
    const uint32_t width = filled->m_desc.width;
    const uint32_t height = filled->m_desc.height;
    D3D11::Texture* depth = filled->m_texture.Get();
    const float depthScale = m_depthScale.m_currentValue;
    outColour = NewDepthChainTarget(ctx, width, height, Format::R8G8B8A8_Unorm);
    if (outColour && m_outputDepth)
        m_visionUtils.CopyKinectDepth(outColour, depth, kStreamIsSecondGeneration, depthScale, ctx);
    else if (outColour)
        m_visionUtils.CopyKinect(outColour, nullptr, depth, m_nearPlane.m_currentValue, m_farPlane.m_currentValue,
                                 kStreamIsSecondGeneration, m_depthClipHardness.m_currentValue, depthScale,
                                 Core::Vector2(0.0f, 0.0f), nullptr, ctx);
    // Made whatever the output-depth setting and even if the colour target failed. The near and
    // far planes are not passed, so this depth is not clipped by them.
    outSecondary = NewDepthChainTarget(ctx, width, height, Format::R32_Float);
    if (outSecondary)
        m_visionUtils.CopyKinectDepth(outSecondary, depth, kStreamIsSecondGeneration, depthScale, ctx);
}

// Empty because ProcessInputs is overridden here and does not forward to it.
void VideoRealsenseStreamSourceNode::Process(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*outColour*/,
                                             D3D11::RenderTarget* /*inColour*/)
{
}

} // namespace Halvenmark::Fwd
