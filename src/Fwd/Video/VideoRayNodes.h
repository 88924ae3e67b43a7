#pragma once

#include <cstdint>

#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Three nodes that read their input as a height or occupancy field and make
// a new image of it with one ray-cast or gradient operation each. None keeps
// state between frames.

// Lights the image from a scene light by marching rays across it, each
// channel absorbed at its own rate. Without a light linked (or with a node
// that is no light) it lights from the origin in white.
class VideoRaymarchLightingNode : public VideoProcessingBaseNode
{
public:
    VideoRaymarchLightingNode();
    ~VideoRaymarchLightingNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The light's world position and colour (alpha 1), or the defaults.
    void LightData(Core::Vector3& position, Core::Colour& colour) const;

    Scenegraph::NodeInput m_lightInput{"Light", Core::kManyLinkInput};
    Scenegraph::Envelope m_maxRayDistance{"Max Ray Distance", 0.1f};
    Scenegraph::Envelope m_absorbtion{"Absorbtion", 0.5f};
    Scenegraph::Envelope m_luminanceDepthScale{"Luminance Depth Scale", 0.0f};
    Scenegraph::Envelope m_absorbtionRed{"Absorbtion Red", 1.0f};
    Scenegraph::Envelope m_absorbtionGreen{"Absorbtion Green", 1.0f};
    Scenegraph::Envelope m_absorbtionBlue{"Absorbtion Blue", 1.0f};
};

// Fills the inside of shapes outlined by an edge image: the output of the
// first linked video node, else edges found in its own input and dilated.
class VideoRaycastFillNode : public VideoProcessingBaseNode
{
public:
    // The edges made from the input when no edge node gives any.
    static constexpr int32_t kOwnEdgeKernelWidth = 1;
    static constexpr float kOwnEdgeThreshold = 0.1f;
    static constexpr float kOwnEdgeScale = 50.0f;

    VideoRaycastFillNode();
    ~VideoRaycastFillNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // Asks the linked edge nodes for their output, then does what every
    // video node does when active.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::NodeInput m_edgeImageInput{"Edge Image", Core::kManyLinkInput};
    Scenegraph::Envelope m_maxRayDistance{"Max Ray Distance", 0.1f};
    Scenegraph::Envelope m_isInteriorThreshold{"Is Interior Threshold", 0.5f};
    Scenegraph::Envelope m_rayDensity{"Ray Density", 0.0f};
};

// The input's luminance as an R8G8B8A8 normal map.
class VideoGenerateNormalMapNode : public VideoProcessingBaseNode
{
public:
    VideoGenerateNormalMapNode();
    ~VideoGenerateNormalMapNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // "Depth Scale" alone: the image size envelopes are not offered.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_depthScale{"Depth Scale", 0.0f};
};

} // namespace Halvenmark::Fwd
