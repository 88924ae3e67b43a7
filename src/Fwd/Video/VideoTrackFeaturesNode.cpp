/*
 * Follows a set of feature points from frame to frame by block matching and draws them over the
 * image. The points start as a copy of what the connected finder node holds; from then on each
 * frame matches them against the frame kept from the run before. Holding current points together
 * with a previous frame is what selects tracking over seeding, so dropping the current points is
 * how the other methods restart it. Process must replace the kept frame last, since both matching
 * and recording still need the old one. Points stay in GPU buffers in pixel units and are read
 * back only to record the history.
 */
#include "Fwd/Video/VideoTrackFeaturesNode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Core/Math/Colour.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "Fwd/Video/VideoTrackingSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kFeaturePointBytes = 8;
constexpr uint32_t kFeatureStatusBytes = 4;
// Seed accepts only a source counter of exactly this size, because it is copied whole.
constexpr uint32_t kFeatureCountBytes = 16;

} // namespace

VideoTrackFeaturesNode::VideoTrackFeaturesNode()
{
    m_featureSourceInput.AddAllowedNodeType(VideoFindFeaturesNode::m_nodeTypeId);
    ClearHistory();
}

VideoTrackFeaturesNode::~VideoTrackFeaturesNode()
{
    ClearHistory();
}

// Maps pixels to -1..1 with y pointing up, so the top row becomes 1. In a 1920 x 1080 frame, pixel
// (480, 270) becomes (-0.5, 0.5). Width and height must not be 0.
Core::Vector2 VideoTrackFeaturesNode::NormalisedPoint(const Core::Vector2& pixel, float width, float height)
{
    return Core::Vector2(pixel.x / width * 2.0f - 1.0f, (1.0f - pixel.y / height) * 2.0f - 1.0f);
}

void VideoTrackFeaturesNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // At the start of the timeline tracking starts again from the source.
    if (ctx.m_time < kRestartTime)
    {
        // Enough to make the next Process seed again, as it tracks only while current points
        // exist.
        m_currentPoints.Reset();
        ClearHistory();
    }
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoTrackFeaturesNode::ResetState()
{
    m_previousFrame.Reset();
    m_currentPoints.Reset();
    m_pointCount.Reset();
    m_previousPoints.Reset();
    m_statusBuffer.Reset();
    ClearHistory();
    VideoProcessingBaseNode::ResetState();
}

int32_t VideoTrackFeaturesNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // This node's own input comes first, and the base class fills the slots after it.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_featureSourceInput);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoTrackFeaturesNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {static_cast<Core::Envelope*>(&m_trackingDistanceBias), static_cast<Core::Envelope*>(&m_trackingMaxError),
          static_cast<Core::Envelope*>(&m_trackingMaxMove)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Looks only at the first connected node and lends out that node's own buffers, which the caller
// must not release. On false both pointers are null; on true neither is, and Seed relies on that.
bool VideoTrackFeaturesNode::FindSource(D3D11::StructuredBuffer*& points, D3D11::RawBuffer*& count)
{
    points = nullptr;
    count = nullptr;
    if (m_featureSourceInput.GetNumNodes() == 0)
        return false;
    auto* finder = AsKind<VideoFindFeaturesNode>(m_featureSourceInput.GetNode(0));
    if (!finder || !finder->m_featurePointBuffer || !finder->m_featureCountBuffer)
        return false;
    points = finder->m_featurePointBuffer;
    count = finder->m_featureCountBuffer;
    return true;
}

void VideoTrackFeaturesNode::DropPoints()
{
    m_currentPoints.Reset();
    m_previousPoints.Reset();
    m_pointCount.Reset();
    m_statusBuffer.Reset();
}

void VideoTrackFeaturesNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                     D3D11::RenderTarget* inColour)
{
    outColour = nullptr;
    D3D11::Texture* frame = inColour ? inColour->m_texture.Get() : nullptr;
    if (!frame)
    {
        // Tracking starts again once frames come back.
        m_currentPoints.Reset();
        KeepFrame(ctx, nullptr);
        return;
    }
    D3D11::StructuredBuffer* sourcePoints = nullptr;
    D3D11::RawBuffer* sourceCount = nullptr;
    if (FindSource(sourcePoints, sourceCount))
    {
        // Both are needed to match: after a restart the points are missing, and on the very first
        // frame there is no earlier image. The finder's points take part in later matching only
        // with m_matchNewPoints set.
        if (m_currentPoints && m_previousFrame)
            Track(ctx, m_matchNewPoints ? sourcePoints : nullptr, frame);
        else
            Seed(ctx, sourcePoints, sourceCount);
        // Seeding can fail and leave no points; outColour then stays null.
        if (m_currentPoints)
        {
            if (m_recordHistory)
                RecordCurrentPoints();
            outColour = DrawPoints(ctx, inColour);
        }
    }
    KeepFrame(ctx, inColour);
}

void VideoTrackFeaturesNode::Track(RenderContext& ctx, D3D11::StructuredBuffer* sourcePoints, D3D11::Texture* frame)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache)
        return;
    // On the first match after a seed m_previousPoints is empty, because Seed drops it and refills
    // only the other three buffers.
    D3D11::StructuredBuffer* tracked = m_visionUtils.BlockMatchFeaturePoints(
        ctx, sourcePoints, m_currentPoints, m_previousPoints, m_statusBuffer, frame,
        m_previousFrame->m_texture.Get(), m_pointCount, m_trackingDistanceBias.m_currentValue,
        m_trackingMaxError.m_currentValue, m_trackingMaxMove.m_currentValue);
    // Without a result the old points stay.
    if (!tracked)
        return;
    // The order matters: the current points must move to the previous slot before the new result
    // takes their place, or the older set would be lost.
    m_previousPoints = std::move(m_currentPoints);
    m_currentPoints = HoldVisionBuffer(*cache, tracked);
}

void VideoTrackFeaturesNode::Seed(RenderContext& ctx, D3D11::StructuredBuffer* sourcePoints,
                                  D3D11::RawBuffer* sourceCount)
{
    // Old buffers go back before new ones are requested. The members are set again only at the
    // end, so any failure leaves the node without points and the next frame that has a source
    // tries again.
    DropPoints();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    const uint32_t points = sourcePoints->m_elementCount;
    if (!cache || !context || points == 0 || !sourcePoints->m_buffer || !sourceCount->m_buffer)
        return;
    // Sized by the source's capacity, not by its live count, which is known only on the GPU. Each
    // lease is requested only if the one before succeeded, so testing the last covers all three.
    D3D11::StructuredBufferLease current = cache->LeaseStructuredBuffer(points, kFeaturePointBytes, false, false);
    D3D11::RawBufferLease count = current ? cache->LeaseRawBuffer(kFeatureCountBytes) : D3D11::RawBufferLease();
    D3D11::StructuredBufferLease status =
        count ? cache->LeaseStructuredBuffer(points, kFeatureStatusBytes, false, false) : D3D11::StructuredBufferLease();
    // CopyResource needs source and destination of identical size, hence the check on element and
    // counter sizes before copying.
    if (!status || sourcePoints->m_elementSize != kFeaturePointBytes || sourceCount->m_size != kFeatureCountBytes)
        return;
    context->CopyResource(current->m_buffer.Get(), sourcePoints->m_buffer.Get());
    context->CopyResource(count->m_buffer.Get(), sourceCount->m_buffer.Get());
    // A leased buffer may carry values from an earlier use, and the status is passed to drawing in
    // this same frame, before any match has run.
    status->ClearUAVUint(0);
    m_currentPoints = std::move(current);
    m_pointCount = std::move(count);
    m_statusBuffer = std::move(status);
}

D3D11::RenderTarget* VideoTrackFeaturesNode::DrawPoints(RenderContext& ctx, D3D11::RenderTarget* input)
{
    return DrawTrackedPoints(m_visionUtils, ctx, input, m_currentPoints, m_statusBuffer);
}

void VideoTrackFeaturesNode::KeepFrame(RenderContext& ctx, D3D11::RenderTarget* input)
{
    m_previousFrame = KeepTrackingFrame(m_visionUtils, ctx, input);
}

void VideoTrackFeaturesNode::RecordSnapshot(const Core::Vector2* points, int32_t count)
{
    // A count of 0 is valid even with a null pointer and records an empty snapshot.
    if (!m_recordHistory || count < 0 || (count > 0 && !points))
        return;
    // Holds for a new history and again once ClearHistory has released the storage.
    if (m_pointHistory.capacity() == 0)
        m_pointHistory.reserve(kFirstHistoryCapacity);
    m_pointHistory.push_back({std::vector<Core::Vector2>(points, points + count), count});
}

void VideoTrackFeaturesNode::RecordCurrentPoints()
{
    // The kept frame supplies the size for normalising, so points seeded on the very first frame
    // are drawn but not recorded.
    if (!m_currentPoints || !m_pointCount || !m_previousFrame)
        return;
    const uint32_t elements = m_currentPoints->m_elementCount;
    std::vector<Core::Vector2> pixels;
    uint32_t count = 0;
    if (!ReadTrackingCount(m_pointCount, m_countReadBack, count) ||
        !ReadTrackingPoints(m_currentPoints, m_pointsReadBack, pixels))
        return;
    // The counter is limited to the buffer's capacity: a count of 1200 with 1000 elements records
    // 1000 points.
    count = std::min(count, elements);
    const float width = float(m_previousFrame->m_desc.width);
    const float height = float(m_previousFrame->m_desc.height);
    for (uint32_t i = 0; i < count; ++i)
        pixels[i] = NormalisedPoint(pixels[i], width, height);
    RecordSnapshot(pixels.data(), int32_t(count));
}

void VideoTrackFeaturesNode::ClearHistory()
{
    m_pointHistory.clear();
    // clear alone keeps the capacity; this asks for the memory back as well.
    m_pointHistory.shrink_to_fit();
}

} // namespace Halvenmark::Fwd
