/*
 * Implements a group of video nodes that segment, fit or mask the image passing through their
 * chain. Their Process methods turn the incoming target into a texture, gather what is linked to
 * an extra input where the node has one, and leave the drawing to m_visionUtils. Some images come
 * from other video nodes, which are marked through m_outputNeeded so that their output is asked
 * for. The two mask nodes also have ProcessInputs, which treats a colour and a secondary image in
 * one call. Small helpers at the top share the listing of inputs and envelopes.
 */
#include "Fwd/Video/VideoSegmentationNodes.h"

#include <initializer_list>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Scenegraph/Objects/Region2DNode.h"

namespace Halvenmark::Fwd {

namespace {

// The linked node as an enabled video node; null otherwise.
VideoProcessingBaseNode* ActiveSegmentVideoNode(Core::BaseNode* node)
{
    auto* video = AsKind<VideoProcessingBaseNode>(node);
    // A node of another kind and a disabled node both come back as null, so callers need one test
    // for both.
    return video && video->HasActiveFlag() ? video : nullptr;
}

// The count comes in by value and goes back as the result. Callers pass the base's GetEnvelopes
// call as that argument, so the base has filled its slots before anything is appended here.
int32_t AppendSegmentNodeEnvelopes(Core::Envelope** out, int32_t capacity, int32_t count,
                                   std::initializer_list<Core::Envelope*> envelopes)
{
    for (Core::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t PrependSegmentNodeInput(VideoProcessingBaseNode& node, Core::NodeInput* input, Core::NodeInput** out,
                                int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The qualified name calls the base's version directly. A plain virtual call would reach the
    // node's own GetInputs, which calls this helper again without end.
    return count + node.VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

D3D11::Texture* SegmentImageOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace

// ---- Segmentation -------------------------------------------------------------------

VideoSegmentationNode::VideoSegmentationNode()
{
    m_colourImageInput.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
}

VideoSegmentationNode::~VideoSegmentationNode() = default;

// The chain's image supplies the edges, and also the colour unless a linked node has one to offer.
// With no incoming image there is no output.
void VideoSegmentationNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                    D3D11::RenderTarget* inColour)
{
    D3D11::Texture* edges = SegmentImageOf(inColour);
    if (!edges)
        return;
    D3D11::Texture* colour = edges;
    if (m_colourImageInput.GetNumNodes() > 0)
    {
        // Only the first link is used. If it is disabled or has no output, the colour stays the
        // chain's own image.
        VideoProcessingBaseNode* source = ActiveSegmentVideoNode(m_colourImageInput.GetNode(0));
        if (source && source->HasOutput())
        {
            // The source is marked as needed before its texture is fetched, so the request stands
            // even when there is no texture this time.
            source->m_outputNeeded = 1;
            if (D3D11::Texture* texture = source->GetOutputTexture())
                colour = texture;
        }
    }
    outColour =
        m_visionUtils.EvaluateColourSegmentation(m_edgeThreshold.m_currentValue, colour, edges, m_iterations, ctx);
}

int32_t VideoSegmentationNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return PrependSegmentNodeInput(*this, &m_colourImageInput, out, capacity);
}

int32_t VideoSegmentationNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return AppendSegmentNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity),
                                      {&m_edgeThreshold});
}

// ---- Aggregate by segment -------------------------------------------------------------

VideoAggregateBySegmentNode::VideoAggregateBySegmentNode()
{
    m_segmentationNodeInput.AddAllowedNodeType(VideoSegmentationNode::m_nodeTypeId);
}

VideoAggregateBySegmentNode::~VideoAggregateBySegmentNode() = default;

void VideoAggregateBySegmentNode::Process(RenderContext&, D3D11::RenderTarget*&, D3D11::RenderTarget*)
{
}

int32_t VideoAggregateBySegmentNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return PrependSegmentNodeInput(*this, &m_segmentationNodeInput, out, capacity);
}

int32_t VideoAggregateBySegmentNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return AppendSegmentNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity),
                                      {&m_frameRate, &m_motionBlurAmount});
}

// ---- Fit to colour bounds -------------------------------------------------------------

VideoFitToColourBoundsNode::VideoFitToColourBoundsNode()
{
    m_boundsSourceInput.AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
}

VideoFitToColourBoundsNode::~VideoFitToColourBoundsNode() = default;

// The last enabled link wins: with three links of which the third is disabled, the second is
// returned. Null when none is enabled.
VideoProcessingBaseNode* VideoFitToColourBoundsNode::BoundsSource() const
{
    VideoProcessingBaseNode* source = nullptr;
    for (int32_t i = 0; i < m_boundsSourceInput.GetNumNodes(); ++i)
        if (VideoProcessingBaseNode* video = ActiveSegmentVideoNode(m_boundsSourceInput.GetNode(i)))
            source = video;
    return source;
}

void VideoFitToColourBoundsNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                         D3D11::RenderTarget* inColour)
{
    // Cleared first, so that each early return below gives no image instead of what the caller had
    // in the variable.
    outColour = nullptr;
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = SegmentImageOf(inColour);
    VideoProcessingBaseNode* source = BoundsSource();
    // Process does not mark the source as needed; SubmitRenderJobs does that beforehand.
    D3D11::Texture* sourceImage = source && source->HasOutput() ? source->GetOutputTexture() : nullptr;
    if (!input || !sourceImage || !cache)
        return;
    // The bounds are an intermediate image: the lease holds them until FitToBounds has read them
    // and lets them go on return.
    const D3D11::RenderTargetLease bounds = HoldVisionTarget(
        *cache, m_visionUtils.GenerateColourBounds(m_threshold.m_currentValue, sourceImage, m_boundsColour, ctx));
    if (!bounds || !bounds->m_texture)
        return;
    outColour = m_visionUtils.FitToBounds(input, bounds->m_texture.Get(), ctx);
}

void VideoFitToColourBoundsNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Marks each enabled link, although BoundsSource settles on one of them. A disabled node asks
    // for nothing, but the base's submit runs either way.
    if (HasActiveFlag())
        for (int32_t i = 0; i < m_boundsSourceInput.GetNumNodes(); ++i)
            if (VideoProcessingBaseNode* video = ActiveSegmentVideoNode(m_boundsSourceInput.GetNode(i)))
                video->m_outputNeeded = 1;
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

int32_t VideoFitToColourBoundsNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return PrependSegmentNodeInput(*this, &m_boundsSourceInput, out, capacity);
}

int32_t VideoFitToColourBoundsNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return AppendSegmentNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity),
                                      {&m_threshold});
}

// ---- Region mask -------------------------------------------------------------------

VideoRegionMaskNode::VideoRegionMaskNode()
{
    m_regionsInput.AddAllowedNodeType(Scenegraph::Region2DNode::m_nodeTypeId);
}

VideoRegionMaskNode::~VideoRegionMaskNode() = default;

// Packs the active regions to the front in link order: if the first link is inactive and the
// second active, regions[0] is the second and the count is 1. Skipped nodes take no slot, and
// links beyond kMaxRegions active ones are ignored.
int32_t VideoRegionMaskNode::GatherRegions(const RenderContext& ctx,
                                           Scenegraph::Region2DNode* (&regions)[kMaxRegions])
{
    int32_t count = 0;
    for (int32_t i = 0; i < m_regionsInput.GetNumNodes() && count < kMaxRegions; ++i)
    {
        auto* region = AsKind<Scenegraph::Region2DNode>(m_regionsInput.GetNode(i));
        // Activity is judged by the scene time, so the set of regions can change from frame to
        // frame.
        if (!region || !region->IsActiveAt(ctx.m_sceneTime))
            continue;
        // The points are brought up to date here, before the mask passes receive the region.
        region->UpdatePoints();
        regions[count++] = region;
    }
    return count;
}

// Both passes share the regions, the alpha choice, the inversion and the blend mode. The eroding
// one also takes the distance, colour difference, hardness and the two colours, which have no
// effect on the plain mask.
D3D11::RenderTarget* VideoRegionMaskNode::Mask(RenderContext& ctx, D3D11::Texture* image,
                                               Scenegraph::Region2DNode* const* regions, int32_t count, bool erode)
{
    const uint32_t useAlpha = uint32_t(m_outputMaskOnly);
    const bool invert = m_invertMask != 0;
    const uint32_t blendMode = uint32_t(m_maskBlendMode);
    if (erode)
        return m_visionUtils.ApplyRegionMaskErode(image, regions, count, useAlpha,
                                                  m_distanceFromMaskEdge.m_currentValue,
                                                  m_colourDifference.m_currentValue, m_foregroundColour,
                                                  m_backgroundColour, invert, blendMode, m_hardness.m_currentValue,
                                                  ctx);
    return m_visionUtils.ApplyRegionMask(image, regions, count, useAlpha, invert, blendMode, ctx);
}

void VideoRegionMaskNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                  D3D11::RenderTarget* inColour)
{
    D3D11::Texture* input = SegmentImageOf(inColour);
    if (!input)
        return;
    Scenegraph::Region2DNode* regions[kMaxRegions] = {};
    const int32_t count = GatherRegions(ctx, regions);
    // With no active region no mask is drawn and outColour is left untouched; inverting the mask
    // does not change that.
    if (count > 0)
        outColour = Mask(ctx, input, regions, count, m_erosionActive != 0);
}

// The regions are gathered once and serve both images, so the two masks are cut from the same
// shapes. Either image may be missing without holding up the other.
void VideoRegionMaskNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                        D3D11::RenderTarget*& outSecondary, D3D11::RenderTarget* inColour,
                                        D3D11::RenderTarget* inSecondary)
{
    Scenegraph::Region2DNode* regions[kMaxRegions] = {};
    const int32_t count = GatherRegions(ctx, regions);
    if (count == 0)
        return;
    if (D3D11::Texture* colour = SegmentImageOf(inColour))
        outColour = Mask(ctx, colour, regions, count, m_erosionActive != 0);
    // The secondary image gets the plain mask even when erosion is switched on, since the last
    // argument is fixed to false.
    if (D3D11::Texture* secondary = SegmentImageOf(inSecondary))
        outSecondary = Mask(ctx, secondary, regions, count, false);
}

int32_t VideoRegionMaskNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return PrependSegmentNodeInput(*this, &m_regionsInput, out, capacity);
}

int32_t VideoRegionMaskNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return AppendSegmentNodeEnvelopes(out, capacity, VideoProcessingBaseNode::GetEnvelopes(out, capacity),
                                      {&m_distanceFromMaskEdge, &m_colourDifference, &m_hardness});
}

// ---- Key colour mask -------------------------------------------------------------------

VideoKeyColourMaskNode::VideoKeyColourMaskNode() = default;
VideoKeyColourMaskNode::~VideoKeyColourMaskNode() = default;

// Process and ProcessInputs both come through here, so the colour and the secondary image are
// keyed with the same colour, tolerance and hardness.
D3D11::RenderTarget* VideoKeyColourMaskNode::Mask(RenderContext& ctx, D3D11::Texture* image)
{
    return m_visionUtils.ApplyColourKeyMask(m_colourDifference.m_currentValue, image, m_keyColour,
                                            m_hardness.m_currentValue, m_outputMaskOnly, m_invertMask != 0, false,
                                            ctx);
}

void VideoKeyColourMaskNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                     D3D11::RenderTarget* inColour)
{
    if (D3D11::Texture* input = SegmentImageOf(inColour))
        outColour = Mask(ctx, input);
}

// Each image is keyed from its own pixels, not with a mask taken from the other. An output whose
// input is missing keeps its value.
void VideoKeyColourMaskNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                           D3D11::RenderTarget*& outSecondary, D3D11::RenderTarget* inColour,
                                           D3D11::RenderTarget* inSecondary)
{
    if (D3D11::Texture* secondary = SegmentImageOf(inSecondary))
        outSecondary = Mask(ctx, secondary);
    if (D3D11::Texture* colour = SegmentImageOf(inColour))
        outColour = Mask(ctx, colour);
}

void VideoKeyColourMaskNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager*)
{
}

// The base's Update is not called. While the node is disabled or outside its time window, each
// update resets its state.
void VideoKeyColourMaskNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    if (!HasActiveFlag() || !Scenegraph::IsInWindowAt(*this, ctx.m_sceneTime))
        ResetState();
}

int32_t VideoKeyColourMaskNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Counting starts at 0 instead of after the base's envelopes, so the list holds just these
    // two, the colour difference first.
    return AppendSegmentNodeEnvelopes(out, capacity, 0, {&m_colourDifference, &m_hardness});
}

} // namespace Halvenmark::Fwd
