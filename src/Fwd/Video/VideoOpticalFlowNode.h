#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Estimates each pixel's motion between the previous frame and this one and
// outputs it as an image: the flow scaled by "Optical Flow Scale", its speed
// or its direction and speed. The flow is smoothed over time with the last
// frame's, and the last flow and the time between the last two frames stay
// readable by retime nodes, particle emitters and field nodes. The first
// frame after creation or ResetState has nothing to compare with and
// outputs nothing.
class VideoOpticalFlowNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 587;
    // Estimators of the method member.
    static constexpr int32_t kMethodLucasKanade = 0;
    static constexpr int32_t kMethodSimple = 1;
    static constexpr int32_t kMethodMotionVectors = 2;
    // Block motion vectors come at an eighth of the size: three doublings
    // bring them back.
    static constexpr int32_t kMotionVectorDoublings = 3;
    static constexpr int32_t kMaxDilateIterations = 64;
    static constexpr float kInitialFrameInterval = 0.04f;

    VideoOpticalFlowNode();
    ~VideoOpticalFlowNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ResetState() override;

    // The dilation count the node uses and stores: held to 0..64.
    static int32_t ClampDilateIterations(int32_t iterations);

    // The last input and the last flow, locked in the cache.
    D3D11::RenderTargetLease m_previousFrame;
    D3D11::RenderTargetLease m_previousFlow;
    Scenegraph::Envelope m_opticalFlowScale{"Optical Flow Scale", 1.0f};
    Scenegraph::Envelope m_previousFrameBlend{"Previous Frame Blend", 0.4f};
    Scenegraph::Envelope m_directionalDependence{"Previous Frame Directional Dependence", 0.0f};
    // Written by the wrapper.
    int32_t m_levels = 3;
    int32_t m_method = kMethodLucasKanade;
    bool m_magnitudeOutput = false;
    int32_t m_dilateIterations = 8;
    bool m_angleMagnitudeOutput = false;
    // What readers take of the last flow: the previous flow's texture, null
    // without one. Readers that stand in for the node may set it directly.
    D3D11::Texture* m_flowTexture = nullptr;
    // Scene seconds between the last two processed frames.
    float m_frameInterval = kInitialFrameInterval;
    float m_previousFrameTime = 0.0f;

private:
    // Step a of the flow: the estimator of the method, at the input's size
    // (the block vectors at eight times their own).
    D3D11::RenderTarget* EstimateFlow(RenderContext& ctx, D3D11::Texture* input, D3D11::Texture* previous);
    // Step e: the image the node hands on.
    D3D11::RenderTarget* OutputOf(RenderContext& ctx, D3D11::Texture* flow, D3D11::Texture* input);
    void KeepFlow(RenderContext& ctx, D3D11::Texture* flow);
    void DropFlow();
};

} // namespace Halvenmark::Fwd
