/*
 * Keys a colour image by depth between a near and a far plane, with the GPU work in
 * KinectColourKey. Both entry points choose a depth image and then share Key: ProcessInputs can
 * use the depth that comes along the chain and hands the depth key on, while Process sees colour
 * alone and drops the key. The linked nodes are asked for their output in SubmitRenderJobs, before
 * the base submits the chain that reads it.
 */
#include "Fwd/Video/VideoKinectColourKeyNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/VideoDepthImages.h"

namespace Halvenmark::Fwd {

VideoKinectColourKeyNode::VideoKinectColourKeyNode()
{
    // The three inputs take video nodes alone, because the images are read from their video
    // outputs.
    for (Scenegraph::NodeInput* input : {&m_depthSourceInput, &m_depthEdgesInput, &m_colourEdgesInput})
        input->AddAllowedNodeType(VideoProcessingBaseNode::m_nodeTypeId);
}

VideoKinectColourKeyNode::~VideoKinectColourKeyNode() = default;

void VideoKinectColourKeyNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    for (const Scenegraph::NodeInput* input : {&m_depthSourceInput, &m_depthEdgesInput, &m_colourEdgesInput})
        RequestVideoNodeOutput(*input);
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

int32_t VideoKinectColourKeyNode::GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity)
{
    int32_t count = 0;
    // The depth edges input is left out, as Key reads no image from it. A new input whose image is
    // read belongs in this list.
    for (const Scenegraph::NodeInput* input : {&m_depthSourceInput, &m_colourEdgesInput})
        AppendLinkedVideoNode(*input, out, capacity, count);
    return count + VideoProcessingBaseNode::GetVideoProcessingInputs(out + count, capacity - count);
}

int32_t VideoKinectColourKeyNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_depthSourceInput),
                                   static_cast<Core::NodeInput*>(&m_depthEdgesInput),
                                   static_cast<Core::NodeInput*>(&m_colourEdgesInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The three inputs come first, so the base writes from out + 3 and gets the capacity less 3
    // when all of them fit.
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoKinectColourKeyNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {static_cast<Core::Envelope*>(&m_nearPlane),
                                     static_cast<Core::Envelope*>(&m_farPlane),
                                     static_cast<Core::Envelope*>(&m_falloff)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Returns the colour target and gives the depth key through the reference; the caller has to take
// care of both.
D3D11::RenderTarget* VideoKinectColourKeyNode::Key(RenderContext& ctx, D3D11::RenderTarget* inColour,
                                                   D3D11::Texture* depth, D3D11::RenderTarget*& depthKey)
{
    // Cleared before the early return, so that callers can use the key without testing whether
    // anything was drawn.
    depthKey = nullptr;
    if (!inColour || !inColour->m_texture)
        return nullptr;
    // The depth edges are only linked: their kind is all that is asked.
    (void)AsKind<VideoProcessingBaseNode>(m_depthEdgesInput.GetNode(0));
    // Null without an edge image, and passed on as it is.
    D3D11::Texture* edges = VideoNodeOutputImage(m_colourEdgesInput.GetNode(0));
    return m_visionUtils.KinectColourKey(depthKey, inColour->m_texture.Get(), depth, edges,
                                         m_nearPlane.m_currentValue, m_farPlane.m_currentValue, m_mode,
                                         m_useAlpha, ctx);
}

void VideoKinectColourKeyNode::ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                             D3D11::RenderTarget*& outSecondary, D3D11::RenderTarget* inColour,
                                             D3D11::RenderTarget* inSecondary)
{
    // A linked depth image wins over the chain's; with neither, depth is null and Key still runs.
    D3D11::Texture* depth = inSecondary ? inSecondary->m_texture.Get() : nullptr;
    // A linked node that has no image yet leaves the chain's depth in use.
    if (D3D11::Texture* linked = VideoNodeDepthImage(m_depthSourceInput.GetNode(0)))
        depth = linked;
    D3D11::RenderTarget* depthKey = nullptr;
    // The key goes through a local, so outSecondary is written after the draw has finished reading
    // the chain's inputs.
    outColour = Key(ctx, inColour, depth, depthKey);
    outSecondary = depthKey;
}

void VideoKinectColourKeyNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                       D3D11::RenderTarget* inColour)
{
    // No secondary image arrives here, so the linked node is the one source of depth. The key
    // drawn along with the colour is put in a lease and released at once, which returns its target
    // to the cache; otherwise each run would keep one more target.
    D3D11::RenderTarget* depthKey = nullptr;
    outColour = Key(ctx, inColour, VideoNodeOutputImage(m_depthSourceInput.GetNode(0)), depthKey);
    // Only the chain's first step hands the depth key on; here it is scratch.
    if (D3D11::RenderTargetCache* cache = VisionCacheOf(ctx))
        HoldVisionTarget(*cache, depthKey).Reset();
}

} // namespace Halvenmark::Fwd
