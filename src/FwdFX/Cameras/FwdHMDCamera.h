#pragma once

#include <cstdint>

#include "Fwd/Cameras/HMDCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "VR Headset Camera": renders the scene for the open headset, with its
// focus, clip distances, dynamic resolution and recentring settings.
class FwdHMDCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::HMDCameraNode>
{
public:
    FwdHMDCamera();
    ~FwdHMDCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // The type name is the plain camera's.
    const char* GetNodeTypeName() const override { return "Camera"; }

private:
    float m_focalPlaneDistance = 10.0f;
    float m_focalRange = 8.0f;
    float m_focalBluriness = 1.0f;
    float m_nearClip = 0.01f;
    float m_farClip = 300.0f;
    float m_priority = 0.0f;
    int32_t m_useDynamicResolution = 0;
    float m_dynamicMinScale = 0.5f;
    float m_dynamicMaxScale = 1.0f;
    int32_t m_recentreX = 0;
    int32_t m_recentreY = 0;
    int32_t m_recentreZ = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
