#pragma once

#include <cstdint>

#include "Fwd/Cameras/NCAMCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Hardware Tracking Camera": follows a tracked film camera, can composite
// its live picture and distort the render by its lens; shows the tracked
// position as three read-only values.
class FwdNCAMCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::NCAMCameraNode>
{
public:
    FwdNCAMCamera();
    ~FwdNCAMCamera() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Hardware Tracking Camera"; }

private:
    float m_position[3] = {};
    float m_focalPlaneDistance = 10.0f;
    float m_focalRange = 8.0f;
    float m_focalBluriness = 1.0f;
    float m_nearClip = 0.1f;
    float m_farClip = 10000.0f;
    float m_priority = 0.0f;
    float m_fieldOfView = 60.0f;
    float m_fieldOfViewOffset = 0.0f;
    int32_t m_displayHeadIndex = 0;
    int32_t m_useColourData = 0;
    int32_t m_useDepthData = 0;
    int32_t m_useDistortData = 0;
    int32_t m_overrideFieldOfView = 0;
    int32_t m_lockAspectRatio = 1;
    float m_aspectRatio = 1.777f;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
