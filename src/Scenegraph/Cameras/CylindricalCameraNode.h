#pragma once

#include <cstdint>

#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Scenegraph {

// The cylindrical camera: four square views a quarter turn apart in
// heading, side by side in one strip, converted into a full turn around
// the camera's vertical axis. Its prime is shared with the texture
// generators, so a test for it accepts both.
constexpr uint32_t kCylindricalCameraPrime = 1823;

class CylindricalCameraNode : public CameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kCylindricalCameraPrime;
    static constexpr int32_t kViewCount = 4;

    CylindricalCameraNode() = default;
    ~CylindricalCameraNode() override = default;

    uint32_t GetNodeTypeId() const override { return CameraNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        return CameraNode::GetEnvelopes(out, capacity);
    }
    // The focus envelopes animate, but depth of field is given no focus
    // from this camera: the strip has no single focal plane.
    CameraFocusParameters GetFocusParameters(float time) override { return BaseCameraNode::GetFocusParameters(time); }
    bool UsesViewportAspect() override { return false; }
    float GetFieldOfViewY() override { return 90.0f; }

    int32_t m_cubeFaceResolution = 1024;
    int32_t m_invertX = 0;
    int32_t m_invertY = 0;
};

} // namespace Halvenmark::Scenegraph
