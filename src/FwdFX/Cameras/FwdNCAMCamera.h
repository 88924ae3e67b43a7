#pragma once

#include <cstdint>

#include "Fwd/Cameras/NCAMCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"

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
    // A tracked film camera sees farther than the scene's own cameras.
    CameraWrappers::CameraLensProperties m_lens{{0.1f, 10000.0f, "0.1", "10000"}};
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
