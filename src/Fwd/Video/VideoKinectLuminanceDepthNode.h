#pragma once

#include <cstdint>

#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Shows depth as luminance between a near and a far plane, raised to the
// "Falloff" power. The depth is the video node linked to "Depth Source"
// (its secondary image when it has one), else in a chain the chain's
// secondary image. The result is an R8G8B8A8 image of the colour input's
// size; no secondary image of its own.
class VideoKinectLuminanceDepthNode : public VideoProcessingBaseNode
{
public:
    VideoKinectLuminanceDepthNode();
    ~VideoKinectLuminanceDepthNode() override;

    // Asks the linked depth node for its output, then does what every video
    // node does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The linked depth node, then the base's list, so that the scene runs
    // its chain first.
    int32_t GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    ImageNodeInput m_depthSourceInput{"Depth Source", 1};
    Scenegraph::Envelope m_falloff{"Falloff", 0.0f};
    Scenegraph::Envelope m_nearPlane{"Near Plane", 0.0f};
    Scenegraph::Envelope m_farPlane{"Far Plane", 0.0f};
    // Written by the document wrapper: 1 inverts the ramp.
    int32_t m_mode = 0;

private:
    D3D11::RenderTarget* Luminance(RenderContext& ctx, D3D11::RenderTarget* inColour, D3D11::Texture* depth);
};

} // namespace Halvenmark::Fwd
