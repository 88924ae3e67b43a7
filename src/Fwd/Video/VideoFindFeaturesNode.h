#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the feature finder: the feature points of its last processed
// frame, which emitters borrow. The point buffer holds float2 image-pixel
// positions behind an append counter; the 16-byte count buffer's first word
// is the number of points. Both belong to the node (or, until the family's
// own work completes it, to whoever sets them). The family's own work adds
// the detection.
class VideoFindFeaturesNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2383;
    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    D3D11::StructuredBuffer* m_featurePointBuffer = nullptr;
    D3D11::RawBuffer* m_featureCountBuffer = nullptr;
};

} // namespace Halvenmark::Fwd
