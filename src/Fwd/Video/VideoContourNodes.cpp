/*
 * Two video filter nodes built on GPU vision passes. The contour node does not trace its own
 * input. It reads the output copy of a linked video node, which exists only once SubmitRenderJobs
 * has asked for it, and takes just the size of its picture from the input. Leases give the side
 * buffers back to the cache when Process ends, while the point list stays held. The edge density
 * node is a single pass over its own input.
 */
#include "Fwd/Video/VideoContourNodes.h"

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

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kContourImageFormat = 28; // R8G8B8A8_UNORM

} // namespace

// ---- Contour edges --------------------------------------------------------------------

VideoFindContourEdgesNode::VideoFindContourEdgesNode() = default;
VideoFindContourEdgesNode::~VideoFindContourEdgesNode() = default;

void VideoFindContourEdgesNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                        D3D11::RenderTarget* inColour)
{
    // Done before the early returns, so that a frame which finds no edge image does not leave the
    // points of an earlier frame on show.
    m_contourPoints.Reset();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    RenderServices* services = ctx.Services();
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    if (!input || !cache || !services || m_edgeImageInput.GetNumNodes() == 0)
        return;
    // Only the first link is read, although the input accepts many and SubmitRenderJobs raises the
    // flag on each linked video node.
    auto* video = AsKind<VideoProcessingBaseNode>(m_edgeImageInput.GetNode(0));
    D3D11::Texture* edgeImage = video && video->m_outputTarget ? video->m_outputTarget->m_texture.Get() : nullptr;
    if (!edgeImage)
        return;

    D3D11::StructuredBuffer* edges = nullptr;
    D3D11::StructuredBuffer* edgeCounts = nullptr;
    m_contourPoints = HoldVisionBuffer(
        *cache, m_visionUtils.ConnectPointsOnContours(edges, edgeCounts, edgeImage, m_threshold.m_currentValue, ctx));
    // Both side buffers are put under lease before the result is checked, so the return below
    // gives them back too.
    const D3D11::StructuredBufferLease edgeLease = HoldVisionBuffer(*cache, edges);
    const D3D11::StructuredBufferLease countLease = HoldVisionBuffer(*cache, edgeCounts);
    if (!m_contourPoints)
        return;
    D3D11::RenderTarget* target = cache->GetRenderTarget(input->m_desc.width, input->m_desc.height,
                                                         Platform::Gpu::Format(kContourImageFormat), 1);
    if (!target)
        return;
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {target};
    // If the push fails, the cleared, empty image still goes out. After drawing, Pop and Apply
    // bring back the targets that were bound before.
    if (services->TargetStack().Push(targets, 1, nullptr, false))
    {
        m_visionUtils.VisualiseContourEdges(
            ctx, m_contourPoints.Get(), edgeLease.Get(), countLease.Get(), edgeImage,
            Core::Colour(kPointColour[0], kPointColour[1], kPointColour[2], kPointColour[3]));
        if (services->TargetStack().Pop())
            (void)services->TargetStack().Apply();
    }
    // No lease holds this target, so it stays locked in the cache and the caller takes over giving
    // it back.
    outColour = target;
}

// The request is made before the active check, so linked nodes are asked for their output even
// while this node is inactive.
void VideoFindContourEdgesNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    for (int32_t i = 0; i < m_edgeImageInput.GetNumNodes(); ++i)
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_edgeImageInput.GetNode(i)))
            video->m_outputNeeded = 1;
    if (HasActiveFlag())
        VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

void VideoFindContourEdgesNode::ResetState()
{
    m_contourPoints.Reset();
    VideoProcessingBaseNode::ResetState();
}

// The node's own input comes first and the base class fills the rest: with a capacity of 4, it
// writes from out[1] with 3 slots left.
int32_t VideoFindContourEdgesNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_edgeImageInput);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoFindContourEdgesNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {static_cast<Core::Envelope*>(&m_threshold), static_cast<Core::Envelope*>(&m_minimumDistance)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// ---- Edge density ---------------------------------------------------------------------

VideoCalculateEdgeDensityNode::VideoCalculateEdgeDensityNode() = default;
VideoCalculateEdgeDensityNode::~VideoCalculateEdgeDensityNode() = default;

// Without an input outColour is left as it came. Otherwise it takes whatever the pass returns,
// even null.
void VideoCalculateEdgeDensityNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                            D3D11::RenderTarget* inColour)
{
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    if (!input)
        return;
    outColour = m_visionUtils.CalculateEdgeDensity(input, ctx, m_threshold.m_currentValue, m_scale.m_currentValue,
                                                   m_areaScale.m_currentValue);
}

int32_t VideoCalculateEdgeDensityNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {static_cast<Core::Envelope*>(&m_threshold), static_cast<Core::Envelope*>(&m_scale),
                                     static_cast<Core::Envelope*>(&m_areaScale)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

} // namespace Halvenmark::Fwd
