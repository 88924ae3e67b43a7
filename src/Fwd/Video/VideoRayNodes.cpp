// The ray lighting, ray fill and normal-map nodes of video chains: one
// vision operation each over the input, with the light or the edge image
// taken from the first linked node.
#include "Fwd/Video/VideoRayNodes.h"

#include <initializer_list>

#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Fwd {

namespace {

constexpr float kRayNodeFullBlend = 1.0f;
// The plain 3 x 3 dilation widens found edges so that rays cannot slip
// through their gaps.
constexpr int32_t kRayNodeDilateShape = 0;

// Appends at count and advances it, so the callers first let the base fill the list and then
// continue after its entries in the order given. The pointers are to members of the node, so the
// list is usable only while the node lives.
void AppendRayNodeEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count,
                            std::initializer_list<Scenegraph::Envelope*> envelopes)
{
    for (Scenegraph::Envelope* envelope : envelopes)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
}

} // namespace

// ---- Ray lighting ----------------------------------------------------------------------

VideoRaymarchLightingNode::VideoRaymarchLightingNode() = default;
VideoRaymarchLightingNode::~VideoRaymarchLightingNode() = default;

// Both results get their defaults first, so either early return leaves a usable light. Only link 0
// is looked at: if it is not a light, a real light at link 1 is not tried.
void VideoRaymarchLightingNode::LightData(Core::Vector3& position, Core::Colour& colour) const
{
    position = Core::Vector3(0.0f, 0.0f, 0.0f);
    colour = Core::Colour(1.0f, 1.0f, 1.0f, 1.0f);
    if (m_lightInput.GetNumNodes() <= 0)
        return;
    const auto* light = AsKind<Scenegraph::LightNode>(m_lightInput.GetNode(0));
    if (!light)
        return;
    // Row 3 of the world matrix holds the translation, parents included. A light whose row 3 is
    // (2, 5, -1) gives exactly that position; its rotation and scale play no part.
    const Core::Matrix& world = light->m_worldMatrix;
    position = Core::Vector3(world.m[3][0], world.m[3][1], world.m[3][2]);
    colour = Core::Colour(light->m_colourR.m_currentValue, light->m_colourG.m_currentValue,
                          light->m_colourB.m_currentValue, 1.0f);
}

// Without an input texture outColour is left as it came, which for a null slot means that the
// input passes through. Otherwise the slot takes whatever the ray cast returns, and the lock
// passes to the caller with it.
void VideoRaymarchLightingNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                        D3D11::RenderTarget* inColour)
{
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    if (!input)
        return;
    Core::Vector3 position;
    Core::Colour colour;
    LightData(position, colour);
    const Core::Vector3 absorption(m_absorbtionRed.m_currentValue, m_absorbtionGreen.m_currentValue,
                                   m_absorbtionBlue.m_currentValue);
    // The overall absorption goes in apart from the per-channel vector. It and the ray distance
    // are neighbouring floats at the end of the call, so swapping them would still compile.
    outColour = m_visionUtils.RaycastLighting(input, m_luminanceDepthScale.m_currentValue, position, colour,
                                              absorption, ctx, m_maxRayDistance.m_currentValue,
                                              m_absorbtion.m_currentValue);
}

// The light input takes slot 0 and the base gets the rest of the array: with a capacity of 8 it is
// handed out + 1 and 7. Envelopes go the other way round, the base's first.
int32_t VideoRaymarchLightingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightInput);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoRaymarchLightingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    AppendRayNodeEnvelopes(out, capacity, count,
                           {&m_maxRayDistance, &m_absorbtion, &m_luminanceDepthScale, &m_absorbtionRed,
                            &m_absorbtionGreen, &m_absorbtionBlue});
    return count;
}

// ---- Ray fill --------------------------------------------------------------------------

VideoRaycastFillNode::VideoRaycastFillNode() = default;
VideoRaycastFillNode::~VideoRaycastFillNode() = default;

// Edges come from the first linked video node, else from the input itself, and stay null when
// neither works, for instance without a cache. The fill is called in each of these cases; only a
// missing input skips it.
void VideoRaycastFillNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                   D3D11::RenderTarget* inColour)
{
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    if (!input)
        return;
    D3D11::Texture* edges = nullptr;
    if (m_edgeImageInput.GetNumNodes() > 0)
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_edgeImageInput.GetNode(0)))
        {
            // The request serves later runs, since the linked node keeps a copy only when its own
            // chain processes. Until there is one, the edges below are used. Only the kept copy
            // counts here; an override texture on that node is not consulted.
            video->m_outputNeeded = 1;
            edges = video->m_outputTarget ? video->m_outputTarget->m_texture.Get() : nullptr;
        }

    // Edges of its own when the edge node has none this frame; held until
    // the fill has read them.
    D3D11::RenderTargetLease dilated;
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!edges && cache)
    {
        // The found edges are leased as well, so that they stay locked while the dilation reads
        // them and go back at the end of this block. The dilated image is declared outside because
        // edges points into it until the fill.
        D3D11::RenderTargetLease found =
            HoldVisionTarget(*cache, m_visionUtils.EdgeDetect(input, ctx, kOwnEdgeKernelWidth, kOwnEdgeThreshold,
                                                              kOwnEdgeScale, kRayNodeFullBlend));
        // When edge detection gives nothing, dilated stays empty and edges null.
        if (found)
            dilated = HoldVisionTarget(*cache, m_visionUtils.Dilate(found->m_texture.Get(), ctx, nullptr,
                                                                    kRayNodeFullBlend, kRayNodeDilateShape));
        edges = dilated ? dilated->m_texture.Get() : nullptr;
    }
    outColour = m_visionUtils.RaycastFill(input, edges, m_isInteriorThreshold.m_currentValue,
                                          m_rayDensity.m_currentValue, ctx, m_maxRayDistance.m_currentValue);
}

// The requests are made while jobs are being queued, ahead of the chains that those jobs run.
// Every linked video node is marked, though Process reads only the first, and the marking does not
// depend on whether this node is active.
void VideoRaycastFillNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    for (int32_t i = 0; i < m_edgeImageInput.GetNumNodes(); ++i)
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_edgeImageInput.GetNode(i)))
            video->m_outputNeeded = 1;
    VideoProcessingBaseNode::SubmitRenderJobs(ctx, rm);
}

// The edge image comes before the base's inputs, and the base sees only the space that is left.
int32_t VideoRaycastFillNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_edgeImageInput);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t VideoRaycastFillNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = VideoProcessingBaseNode::GetEnvelopes(out, capacity);
    AppendRayNodeEnvelopes(out, capacity, count, {&m_maxRayDistance, &m_isInteriorThreshold, &m_rayDensity});
    return count;
}

// ---- Normal map ------------------------------------------------------------------------

VideoGenerateNormalMapNode::VideoGenerateNormalMapNode() = default;
VideoGenerateNormalMapNode::~VideoGenerateNormalMapNode() = default;

void VideoGenerateNormalMapNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                         D3D11::RenderTarget* inColour)
{
    D3D11::Texture* input = inColour ? inColour->m_texture.Get() : nullptr;
    if (!input)
        return;
    // The vector is fixed at one for all three components, so the depth scale is the only setting
    // that shapes the normals.
    outColour = m_visionUtils.GenerateNormalMap(m_depthScale.m_currentValue, input,
                                                Core::Vector3(1.0f, 1.0f, 1.0f), ctx);
}

// The base is not called, so an envelope added to it later will not show up here either.
int32_t VideoGenerateNormalMapNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_depthScale);
    return count;
}

} // namespace Halvenmark::Fwd
