#pragma once

#include <cstdint>

#include "Core/System/Array.h"
#include "Scenegraph/CameraNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the camera family's UV camera: what the shader binding reads
// of it. The camera family's own node replaces it.
class UVCameraNode : public Scenegraph::CameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = Scenegraph::kUVCameraPrime;

    uint32_t GetNodeTypeId() const override { return Scenegraph::CameraNode::GetNodeTypeId() * m_nodeTypeId; }

    uint32_t m_flip[3] = {};
    int32_t m_uvChannel = 0;
    // (render elements' block) The nodes the camera renders; empty renders
    // every node.
    Core::Array<Scenegraph::BaseNode*> m_renderedNodes;
    // (end of the render elements' block)
};

} // namespace Halvenmark::Fwd
