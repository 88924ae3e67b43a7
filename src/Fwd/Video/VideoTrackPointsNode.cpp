/*
 * Seeds a point list from linked scene nodes, follows it through a video on the GPU, and turns the
 * result into an image and keyframes. While the seed list is empty, Process runs Gather and
 * Upload; afterwards it runs one TrackPoints step per frame, and it ends by replacing the kept
 * frame that the next step matches against. Seeds stay in screen coordinates on the CPU while the
 * GPU lists hold pixels, so ToPixel and FromPixel convert at the crossings. RecordTracks reads the
 * current list back, and the visualise job draws seeds and tracks through an uncounted pointer
 * that the destructor clears.
 */
#include "Fwd/Video/VideoTrackPointsNode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/Colour.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/Math/Matrix.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/VideoTrackingSupport.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/Region2DNode.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kTrackPointBytes = 8;
constexpr uint32_t kTrackStatusBytes = 4;
// Four 32-bit words, matching the array that Upload copies in whole.
constexpr uint32_t kTrackCountBytes = 16;
// The matcher of this node weighs no distance from the estimate.
constexpr float kTrackDistanceBias = 0.0f;
// The seed markers: half a side of 0.01 of the viewport's width (and as
// many pixels down), in the marker colour; tracks are drawn white.
constexpr float kSeedMarkerHalfSide = 0.01f;
const Core::Colour kSeedMarkerColour(1.0f, 0.8f, 0.6f, 0.5f);
const Core::Colour kTrackLineColour(1.0f, 1.0f, 1.0f, 1.0f);

} // namespace

// ---- Visualise job ---------------------------------------------------------------

void VideoTrackPointsVisualiseJob::Execute(RenderContext& /*ctx*/, RenderManager* /*renderManager*/)
{
    Core::BaseDrawContext* draw = D3D11::g_renderDevice ? D3D11::g_renderDevice->GetDrawContext() : nullptr;
    // Without seeds nothing is drawn, not even tracks recorded earlier.
    if (!m_node || m_node->m_seedPoints.empty() || !draw)
        return;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    D3D11::g_renderDevice->GetViewport(x, y, width, height);
    draw->SetScissorRect(0, 0, int32_t(width), int32_t(height));
    // With both matrices at identity, the seeds' and tracks' -1 to 1 coordinates reach the
    // viewport unscaled.
    draw->m_transform.SetIdentity();
    draw->m_projection.SetIdentity();
    // Scaling the vertical half by the aspect keeps markers square in pixels: at 1920 x 1080, 0.01
    // across is 9.6 pixels, and 0.01 x 1.778 down is 9.6 pixels too. A zero height falls back to 1
    // instead of dividing by it.
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    const float half = kSeedMarkerHalfSide;
    for (const Core::Vector2& p : m_node->m_seedPoints)
        draw->DrawRectangle(Core::Vector2(p.x - half, p.y - half * aspect),
                            Core::Vector2(p.x + half, p.y + half * aspect), kSeedMarkerColour);
    for (const VideoTrackPointsNode::Track& track : m_node->m_tracks)
    {
        if (!track.x || !track.y)
            continue;
        const Core::KeyframeKey* kx = track.x->GetFirstKey();
        const Core::KeyframeKey* ky = track.y->GetFirstKey();
        // X and Y keys are walked in step, which pairs them correctly because RecordTracks sets
        // both at the same times. Three keys give two segments; a single key gives none.
        while (kx && ky && kx->GetNext() && ky->GetNext())
        {
            const Core::LineSegment2D segment{kx->GetValue(0), ky->GetValue(0), kx->GetNext()->GetValue(0),
                                              ky->GetNext()->GetValue(0)};
            draw->DrawLines(&segment, 1, kTrackLineColour);
            kx = kx->GetNext();
            ky = ky->GetNext();
        }
    }
}

// ---- Node --------------------------------------------------------------------------

VideoTrackPointsNode::VideoTrackPointsNode()
    : m_visualiseJob(Core::MakeRefAdopted(new VideoTrackPointsVisualiseJob(this)))
{
    m_pointsInput.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    m_pointsInput.AddAllowedNodeType(kRegionPrime);
    m_opticalFlowInput.AddAllowedNodeType(kOpticalFlowPrime);
}

VideoTrackPointsNode::~VideoTrackPointsNode()
{
    // The job is reference counted and can outlive the node. With the pointer cleared, a late
    // Execute returns at once.
    if (m_visualiseJob)
        m_visualiseJob->m_node = nullptr;
    ClearTracks();
}

// In a 1920 x 1080 frame, (0, 0.5) becomes x = 0.5 x 1920 = 960 and y = (1 - 0.75) x 1080 = 270; y
// flips because pixels count downwards.
Core::Vector2 VideoTrackPointsNode::ToPixel(const Core::Vector2& point, float width, float height)
{
    return Core::Vector2((point.x * 0.5f + 0.5f) * width, (1.0f - (point.y * 0.5f + 0.5f)) * height);
}

// Inverse of ToPixel: (960, 270) gives back (0, 0.5). Width and height must not be zero, which
// RecordTracks checks before calling.
Core::Vector2 VideoTrackPointsNode::FromPixel(const Core::Vector2& pixel, float width, float height)
{
    return Core::Vector2(pixel.x / width * 2.0f - 1.0f, (1.0f - pixel.y / height) * 2.0f - 1.0f);
}

void VideoTrackPointsNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (m_visualise)
        if (auto* manager = dynamic_cast<RenderManager*>(rm))
            manager->AddPostRenderJob(m_visualiseJob.Get());
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

// Emptying the seed list is what makes the next Process with a frame gather again. The point
// leases must go with it, or TrackPoints would carry on from the old positions instead of the new
// seeds. Recorded tracks stay until ClearTracks.
void VideoTrackPointsNode::ResetState()
{
    VideoProcessingBaseNode::ResetState();
    m_currentPoints.Reset();
    m_previousPoints.Reset();
    m_seedPoints.clear();
}

int32_t VideoTrackPointsNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_pointsInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_opticalFlowInput);
    // The base class appends behind this node's own inputs, within whatever capacity they left.
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoTrackPointsNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_trackingMaxError);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_trackingMaxMove);
    return count;
}

void VideoTrackPointsNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    outColour = nullptr;
    D3D11::Texture* frame = inColour ? inColour->m_texture.Get() : nullptr;
    if (frame)
    {
        m_lastWidth = frame->m_desc.width;
        m_lastHeight = frame->m_desc.height;
        // If no linked node supplies a point, the list stays empty and gathering is tried again on
        // the next frame.
        if (m_seedPoints.empty())
        {
            // The frame that gathers passes its input through; tracking
            // starts with the next.
            Gather(ctx, frame);
        }
        else if (m_seedBuffer)
        {
            D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
            const uint32_t points = m_seedBuffer->m_elementCount;
            D3D11::StructuredBufferLease status =
                cache ? cache->LeaseStructuredBuffer(points, kTrackStatusBytes, false, false)
                      : D3D11::StructuredBufferLease();
            if (status)
            {
                // The status is leased anew for each frame and may hold old contents, so it is
                // zeroed before matching; errors therefore do not carry over from frame to frame.
                status->ClearUAVUint(0);
                TrackPoints(ctx, frame, status);
                // When a step fails but an earlier one succeeded, the last known positions are
                // drawn.
                if (m_currentPoints)
                    outColour = DrawTrackedPoints(m_visionUtils, ctx, inColour, m_currentPoints, status);
            }
        }
    }
    // This has to come after tracking, or the frame would be matched against itself. Without an
    // input the kept frame becomes empty, so the first frame after a gap does no matching and only
    // becomes the reference for the next.
    m_previousFrame = KeepTrackingFrame(m_visionUtils, ctx, inColour);
}

void VideoTrackPointsNode::Gather(RenderContext& /*ctx*/, D3D11::Texture* frame)
{
    for (int32_t i = 0; i < m_pointsInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_pointsInput.GetNode(i);
        auto* scene = dynamic_cast<Scenegraph::BaseNode*>(node);
        if (!scene || !scene->HasActiveFlag())
            continue;
        // Regions are tested first so that they contribute all their points rather than one world
        // position.
        if (node->IsAKindOf(kRegionPrime))
        {
            if (auto* region = dynamic_cast<Scenegraph::Region2DNode*>(node))
            {
                region->UpdatePoints();
                const Core::Vector2* points = region->GetPoints();
                for (int32_t k = 0; points && k < region->GetNumPoints(); ++k)
                    m_seedPoints.push_back(points[k]);
            }
        }
        else if (const Scenegraph::Node* placed = Scenegraph::Node::AsTransformable(node))
        {
            const Core::Vector3 translation = placed->m_worldMatrix.GetTranslation();
            m_seedPoints.emplace_back(translation.x, translation.y);
        }
    }
    // The buffer's element count is fixed at creation, so one left from an earlier gathering is
    // reused only if the number of points is the same.
    if (m_seedBuffer && m_seedBuffer->m_elementCount != m_seedPoints.size())
        m_seedBuffer.Reset();
    if (!m_seedPoints.empty())
        Upload(frame->m_desc.width, frame->m_desc.height);
}

void VideoTrackPointsNode::Upload(uint32_t width, uint32_t height)
{
    const uint32_t count = uint32_t(m_seedPoints.size());
    if (!m_seedBuffer)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (buffer->Create(count, kTrackPointBytes, true, false, nullptr))
            m_seedBuffer = buffer;
    }
    if (!m_pointCount)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::RawBuffer);
        if (buffer->Create(kTrackCountBytes, false, true))
            m_pointCount = buffer;
    }
    // Buffers are created only when missing, but their contents are rewritten on each upload,
    // since seeds and frame size may have changed while the count did not.
    auto* pointData = m_seedBuffer ? static_cast<Core::Vector2*>(m_seedBuffer->Lock()) : nullptr;
    if (!pointData)
    {
        HM_REPORT(Core::Assert, "pointData") << "VideoTrackPointsNode";
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
            pointData[i] = ToPixel(m_seedPoints[i], float(width), float(height));
        m_seedBuffer->Unlock();
    }
    if (auto* words = m_pointCount ? static_cast<uint32_t*>(m_pointCount->Lock()) : nullptr)
    {
        // Word 0 carries the number of valid points for the matcher; the other words are zero.
        const uint32_t data[4] = {count, 0, 0, 0};
        std::memcpy(words, data, sizeof(data));
        m_pointCount->Unlock();
    }
}

void VideoTrackPointsNode::TrackPoints(RenderContext& ctx, D3D11::Texture* frame, D3D11::StructuredBuffer* status)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache || !m_previousFrame)
        return;
    // The first step after gathering starts from the seed buffer and has no previous list. In the
    // second, the current list also stands in as the previous one; from the third on, both leases
    // are filled.
    D3D11::StructuredBuffer* current = m_currentPoints ? m_currentPoints.Get() : m_seedBuffer.Get();
    D3D11::StructuredBuffer* previous = m_previousPoints ? m_previousPoints.Get() : m_currentPoints.Get();
    D3D11::StructuredBuffer* tracked = m_visionUtils.BlockMatchPoints(
        ctx, previous, current, previous, status, frame, m_previousFrame->m_texture.Get(), m_pointCount.Get(),
        kTrackDistanceBias, m_trackingMaxError.m_currentValue, m_trackingMaxMove.m_currentValue);
    // A failed step leaves both lists as they were, so the next frame starts again from the same
    // positions.
    if (!tracked)
        return;
    // The current list must move to the previous slot before the result takes its place, otherwise
    // the older positions would be lost.
    m_previousPoints = std::move(m_currentPoints);
    m_currentPoints = HoldVisionBuffer(*cache, tracked);
}

void VideoTrackPointsNode::RecordTracks(float time)
{
    if (m_seedPoints.empty() || !m_seedBuffer)
        return;
    if (m_currentPoints)
    {
        std::vector<Core::Vector2> pixels;
        if (ReadTrackingPoints(m_currentPoints, m_readBackCopy, pixels))
        {
            // Without a frame now the last known size converts.
            const float width = float(m_previousFrame ? m_previousFrame->m_desc.width : m_lastWidth);
            const float height = float(m_previousFrame ? m_previousFrame->m_desc.height : m_lastHeight);
            const size_t count = std::min(m_seedPoints.size(), pixels.size());
            // A width or height of zero leaves the list empty, which avoids dividing by zero in
            // FromPixel.
            m_readBackPoints.clear();
            for (size_t i = 0; i < count && width > 0.0f && height > 0.0f; ++i)
                m_readBackPoints.push_back(FromPixel(pixels[i], width, height));
        }
    }
    // Tracks are matched to points by index, so track i keeps following seed i. New tracks are
    // added only at the end.
    for (size_t i = 0; i < m_readBackPoints.size(); ++i)
    {
        if (i >= m_tracks.size())
        {
            // Both sets are created before the pair is stored, so a failure adds no half-made
            // track.
            Track track{std::make_unique<Core::Keyframe>(), std::make_unique<Core::Keyframe>()};
            if (!track.x->Create(1, false) || !track.y->Create(1, false))
                return;
            m_tracks.push_back(std::move(track));
        }
        SetKey(*m_tracks[i].x, time, m_readBackPoints[i].x);
        SetKey(*m_tracks[i].y, time, m_readBackPoints[i].y);
    }
}

void VideoTrackPointsNode::SetKey(Core::Keyframe& keys, float time, float value)
{
    // The comparison is exact, so only recording again at the identical time overwrites a key; a
    // slightly different time adds another.
    for (Core::KeyframeKey* key = keys.GetFirstKey(); key; key = key->GetNext())
        if (key->GetFTime() == time)
        {
            key->SetValue(0, value);
            return;
        }
    Core::KeyframeKey* key = keys.NewKey();
    key->SetTime(time);
    key->SetValue(0, value);
    // The last key is looked up before the new one is added. With keys at 1.0 and 2.0, time 3.0 is
    // simply appended, while 1.5 is not after 2.0 and causes a sort. Drawing depends on this
    // order, since it joins neighbouring keys.
    const uint32_t before = keys.GetNumKeys();
    const bool inOrder = before == 0 || keys.GetKey(before - 1)->GetFTime() < time;
    keys.AddKey(key);
    if (!inOrder)
        keys.SortKeys();
}

void VideoTrackPointsNode::ClearTracks()
{
    // This frees the keyframe sets as well; the next recording builds tracks again from index 0.
    m_tracks.clear();
}

} // namespace Halvenmark::Fwd
