#pragma once

#include <cstdint>

#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Scenegraph {

// A camera whose transform places the point it circles: it sits "Distance"
// units behind that point along the point's forward axis and looks at it.
class OrbitCameraNode : public CameraNode
{
public:
    static constexpr float kMinimumDistance = 0.001f;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void CalculateLocalTransform(BaseNode* parent) override;

    Envelope m_distance{"Distance", 10.0f};
};

// Placed directly below a camera, sets its focus: the focal plane at this
// node's distance from the camera, and its own range and blur amount.
class CameraFocusNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = kCameraFocusPrime;

    uint32_t GetNodeTypeId() const override { return Node::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Envelope m_focusRange{"Focus Range", 8.0f};
    Envelope m_dofAmount{"DOF Amount", 1.0f};
};

} // namespace Halvenmark::Scenegraph
