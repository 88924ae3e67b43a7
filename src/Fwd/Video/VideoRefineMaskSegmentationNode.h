#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the video-processing family's node: only what node inputs read of it.
// The family's own work completes it.
class VideoRefineMaskSegmentationNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2237;
    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    D3D11::Texture* m_secondaryTexture = nullptr;
};

} // namespace Halvenmark::Fwd
