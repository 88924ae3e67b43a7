#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the video-processing family's node: only what node inputs read of it.
// The family's own work completes it.
class VideoOpticalFlowNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 587;
    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    D3D11::Texture* m_flowTexture = nullptr;
    // Scene seconds between the last two processed frames.
    float m_frameInterval = 0.04f;
};

} // namespace Halvenmark::Fwd
