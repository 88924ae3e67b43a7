#pragma once

#include <cstdint>

#include "Fwd/Cameras/HMDCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"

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
    CameraWrappers::CameraLensProperties m_lens;
    int32_t m_useDynamicResolution = 0;
    float m_dynamicMinScale = 0.5f;
    float m_dynamicMaxScale = 1.0f;
    int32_t m_recentreX = 0;
    int32_t m_recentreY = 0;
    int32_t m_recentreZ = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
