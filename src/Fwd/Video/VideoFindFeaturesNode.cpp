/*
 * Finds points of interest in a video image with one of three detectors and draws them into a new
 * target. SubmitRenderJobs comes first in a frame and asks linked edge image nodes for output.
 * Process then gives back the buffers it held, runs the detector of the mode, copies the point
 * counter into a readable buffer, draws the points and keeps a copy of the input. The results stay
 * leased from the render-target cache between calls, with raw pointers beside the leases for
 * readers, so a lease and its pointer have to change together.
 */
#include "Fwd/Video/VideoFindFeaturesNode.h"

#include <utility>

#include "Core/Math/Colour.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Objects/Region2DNode.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kFeatureImageFormat = 28; // R8G8B8A8_UNORM
// The corners are found where they are: no jitter.
constexpr float kFeatureJitter = 0.0f;
// Without an edge image the edge finder keeps every gradient; the
// detector's own threshold picks the points.
constexpr float kFeatureEdgeThreshold = 0.0f;
// More regions than the region buffer holds points are never packed.
constexpr int32_t kMaxListedRegions = VisionProcessingUtils::kMaxRegionPoints;

const Core::Colour kFeaturePointColour(0.0f, 0.0f, 1.0f, 1.0f);

} // namespace

VideoFindFeaturesNode::VideoFindFeaturesNode()
{
    m_edgeImageInput.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
    m_regionsInput.AddAllowedNodeType(Scenegraph::Region2DNode::m_nodeTypeId);
}

VideoFindFeaturesNode::~VideoFindFeaturesNode() = default;

void VideoFindFeaturesNode::DropFeatures()
{
    // The pointer only borrows what the lease holds. Left set, it would lead readers to a buffer
    // the cache may already have given to somebody else.
    m_featureLease.Reset();
    m_featurePointBuffer = nullptr;
}

void VideoFindFeaturesNode::DropCount()
{
    m_countLease.Reset();
    m_featureCountBuffer = nullptr;
}

// Returns the detector's buffer without holding it; Process turns it into a lease at once. The
// edge image may be null.
D3D11::StructuredBuffer* VideoFindFeaturesNode::FindFeatures(RenderContext& ctx, D3D11::Texture* input,
                                                             D3D11::Texture* edges)
{
    // A link to another kind of node is skipped without using up a slot, and the loop ends once
    // the array is full, so regionCount never passes its size.
    Scenegraph::Region2DNode* regions[kMaxListedRegions] = {};
    int32_t regionCount = 0;
    for (int32_t i = 0; i < m_regionsInput.GetNumNodes() && regionCount < kMaxListedRegions; ++i)
    {
        if (auto* region = AsKind<Scenegraph::Region2DNode>(m_regionsInput.GetNode(i)))
        {
            region->UpdatePoints();
            regions[regionCount++] = region;
        }
    }
    const float minimumDistance = m_minimumDistance.m_currentValue;
    const float threshold = m_threshold.m_currentValue;
    switch (m_mode)
    {
    case kModeCorners:
        return m_visionUtils.ExtractCorners(minimumDistance, input, ctx, threshold, regions, regionCount,
                                            kFeatureJitter);
    case kModeEdgeJunctions:
        return m_visionUtils.EvaluateEdgeCircleWeight(input, edges, ctx, minimumDistance, threshold,
                                                      m_edgeJunctionAngleThreshold.m_currentValue,
                                                      m_edgeJunctionRadius.m_currentValue, regions, regionCount);
    // This detector takes no region list, so the regions gathered above have no effect in this
    // mode.
    case kModeEdges:
        return m_visionUtils.FindGoodCorners(input, edges, ctx, minimumDistance, threshold, kFeatureEdgeThreshold);
    // A null result leaves Process without a point list and without a count, and the output is
    // then just the cleared target.
    default:
        return nullptr;
    }
}

D3D11::RenderTarget* VideoFindFeaturesNode::DrawFeatures(RenderContext& ctx, D3D11::Texture* input)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    RenderServices* services = ctx.Services();
    D3D11::RenderTarget* target =
        cache ? cache->GetRenderTarget(input->m_desc.width, input->m_desc.height,
                                       Platform::Gpu::Format(kFeatureImageFormat), 1)
              : nullptr;
    if (!target)
        return nullptr;
    // A cache target can still hold what an earlier user drew, so it is cleared even when there
    // are no points to draw over it.
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {target};
    // Push stands last in the condition: it runs only when there is something to draw, and each
    // push that succeeds is matched by the Pop below.
    if (m_featurePointBuffer && services && services->TargetStack().Push(targets, 1, nullptr, false))
    {
        m_visionUtils.VisualiseFeaturePoints(ctx, m_featurePointBuffer, nullptr, input, kFeaturePointColour);
        if (services->TargetStack().Pop())
            (void)services->TargetStack().Apply();
    }
    return target;
}

void VideoFindFeaturesNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                    D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    if (!input || !cache)
    {
        // Without an input or a cache the points and the last frame are given up, so readers don't
        // go on using points of an image that is gone.
        DropFeatures();
        outColour = nullptr;
        m_lastFrame.Reset();
        return;
    }

    // Only the first link supplies the edge image. It stays null when that node has no output
    // target, and the detectors are then called without edges.
    D3D11::Texture* edges = nullptr;
    if (m_edgeImageInput.GetNumNodes() > 0)
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_edgeImageInput.GetNode(0)))
            edges = video->m_outputTarget ? video->m_outputTarget->m_texture.Get() : nullptr;

    // Given back before the detector runs, so that the cache can hand the same buffers out again
    // instead of holding two sets.
    m_secondBuffer.Reset();
    DropCount();
    DropFeatures();

    m_featureLease = HoldVisionBuffer(*cache, FindFeatures(ctx, input, edges));
    m_featurePointBuffer = m_featureLease.Get();
    if (m_featurePointBuffer)
    {
        // A hidden counter can't be read like ordinary buffer contents, so it is copied on the GPU
        // to where shaders and other nodes can get at it. This is done only for a point list that
        // exists.
        m_countLease = cache->LeaseRawBuffer(kCountBufferBytes);
        m_featureCountBuffer = m_countLease.Get();
        m_featurePointBuffer->CopyCountTo(m_featureCountBuffer);
    }

    outColour = DrawFeatures(ctx, input);

    // The old copy goes back before the new one is taken.
    m_lastFrame.Reset();
    m_lastFrame = HoldVisionTarget(*cache, m_visionUtils.CopyTexture(input, ctx));
}

void VideoFindFeaturesNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    for (int32_t i = 0; i < m_edgeImageInput.GetNumNodes(); ++i)
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_edgeImageInput.GetNode(i)))
            video->m_outputNeeded = 1;
    // The comparison is strict: a local time of 0.004 s drops the points, while one of exactly
    // kRestartTime keeps them.
    if (ctx.m_time < kRestartTime)
        DropFeatures();
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

int32_t VideoFindFeaturesNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_edgeImageInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_regionsInput);
    // The base class writes behind the node's own inputs, so it gets the moved pointer and the
    // room left: with a capacity of 8 and two inputs written, out + 2 and 6.
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoFindFeaturesNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base class comes first, unlike in GetInputs: if it writes n envelopes, Threshold
    // lands at index n and the other three follow in the order listed.
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {static_cast<Core::Envelope*>(&m_threshold), static_cast<Core::Envelope*>(&m_minimumDistance),
          static_cast<Core::Envelope*>(&m_edgeJunctionRadius),
          static_cast<Core::Envelope*>(&m_edgeJunctionAngleThreshold)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void VideoFindFeaturesNode::ResetState()
{
    m_lastFrame.Reset();
    DropFeatures();
    DropCount();
    m_secondBuffer.Reset();
    VideoProcessingBaseNode::ResetState();
}

} // namespace Halvenmark::Fwd
