#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the video family's blob tracker: its buffer of blobs (float4
// a blob, a negative fourth value meaning no blob there) and how many it
// holds. The family's own node finds the blobs.
class VideoBlobTrackerNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1619;
    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    // Not owned; null while the tracker has found nothing yet.
    D3D11::StructuredBuffer* m_blobBuffer = nullptr;
    uint32_t m_blobCount = 0;
};

} // namespace Halvenmark::Fwd
