#pragma once

#include <cstdint>

#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Keys the chain's colour image against a depth image between a near and a
// far plane, the border guided by an edge image. It yields the keyed colour
// and a depth-key image; in a chain the depth key becomes the secondary
// image. The depth comes from the video node linked to "Depth Source" (its
// secondary image when it has one); without that link a chain's own
// secondary image serves.
class VideoKinectColourKeyNode : public VideoProcessingBaseNode
{
public:
    VideoKinectColourKeyNode();
    ~VideoKinectColourKeyNode() override;

    // Asks the nodes of its three inputs for their output, then does what
    // every video node does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The linked depth and colour-edge video nodes it reads, then the
    // base's list, so that the scene runs their chains first.
    int32_t GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;
    // Keys against the "Depth Source" node's output alone; the depth key
    // goes back to the cache.
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    Scenegraph::NodeInput m_depthSourceInput{"Depth Source", 1};
    // Linked for the document's sake; nothing of it is read.
    Scenegraph::NodeInput m_depthEdgesInput{"Depth Edges", 1};
    Scenegraph::NodeInput m_colourEdgesInput{"Colour Edges", 1};
    // Exposed, but the key does not use it.
    Scenegraph::Envelope m_falloff{"Falloff", 0.0f};
    Scenegraph::Envelope m_nearPlane{"Near Plane", 0.0f};
    Scenegraph::Envelope m_farPlane{"Far Plane", 0.0f};
    // Written by the document wrapper.
    int32_t m_mode = 0;
    int32_t m_useAlpha = 0;

private:
    // The keyed colour and the depth key (locked for the caller, or null).
    D3D11::RenderTarget* Key(RenderContext& ctx, D3D11::RenderTarget* inColour, D3D11::Texture* depth,
                             D3D11::RenderTarget*& depthKey);
};

} // namespace Halvenmark::Fwd
