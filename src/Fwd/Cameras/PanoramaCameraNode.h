#pragma once

#include "Core/System/Envelope.h"
#include "Scenegraph/CameraNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the camera family's panorama camera: its three 360-stereo
// parameters, which the shader binding reads, and the interocular distance
// that grows view bounds. The camera family's own node replaces it.
class PanoramaCameraNode : public Scenegraph::CameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = Scenegraph::kPanoramaCameraPrime;

    PanoramaCameraNode() { m_interoccularDistance.m_name = "Interoccular Distance"; }

    uint32_t GetNodeTypeId() const override { return Scenegraph::CameraNode::GetNodeTypeId() * m_nodeTypeId; }

    float m_stereoParameters[3] = {};
    Core::Envelope m_interoccularDistance{0.0f};
};

} // namespace Halvenmark::Fwd
