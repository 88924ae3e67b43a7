#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Fwd/Video/VideoImagePairSourceNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class VideoColourAndDepthSourceNode;

using VideoColourAndDepthProcessingJob = VideoSourceChainJob<VideoColourAndDepthSourceNode>;

// A source that starts its chain with a colour image keyed by a depth image,
// both from other image nodes, and the depth as the chain's secondary image
// (R32_FLOAT, the depth image's size). The colour keeps what lies between
// the near and far planes, softened by the clip hardness, sampled at the
// colour offset given in depth pixels. With output depth the colour image is
// the depth shown in grey. Without a depth image the chain has nothing.
class VideoColourAndDepthSourceNode : public VideoImagePairSourceNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2269;

    VideoColourAndDepthSourceNode();
    ~VideoColourAndDepthSourceNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;

    // The offset in pixels of the depth image as a share of its size.
    static Core::Vector2 ColourSampleOffset(float offsetX, float offsetY, uint32_t depthWidth, uint32_t depthHeight);

    Core::Ref<VideoColourAndDepthProcessingJob> m_job;
    Scenegraph::Envelope m_nearPlane{"Near Plane", 0.0f};
    Scenegraph::Envelope m_farPlane{"Far Plane", 1.0f};
    Scenegraph::Envelope m_depthClipHardness{"Depth Clip Hardness", 1.0f};
    // For the document side and other nodes; the node's own work does not
    // read it.
    Scenegraph::Envelope m_depthScale{"ColourAndDepth Depth Scale", 1.0f};
    Scenegraph::Envelope m_colourOffsetX{"Colour Image Offset X", 0.0f};
    Scenegraph::Envelope m_colourOffsetY{"Colour Image Offset Y", 0.0f};
    int32_t m_outputDepth = 0;

protected:
    RenderJob& ProcessingJob() override { return *m_job; }
    const char* ChainProfileName() const override { return "ColourAndDepthVideoProcessingChain"; }
};

} // namespace Halvenmark::Fwd
