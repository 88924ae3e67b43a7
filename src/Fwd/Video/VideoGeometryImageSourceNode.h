#pragma once

#include <cstdint>

#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the video family's geometry-image source: its output is the
// colour image and its second output the geometry image (three rows of
// encoded x, y and z floats per grid row) that depth-image meshes read.
// The family's own node fills them from its device.
class VideoGeometryImageSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2281;
    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
};

} // namespace Halvenmark::Fwd
