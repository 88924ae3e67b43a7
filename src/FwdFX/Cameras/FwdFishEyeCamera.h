/*
 * Holds the settings of a fisheye camera node that wraps an engine fisheye camera; the constructor
 * ties properties to these members, and UpdateEngineNode carries the settings over.
 */
#pragma once

#include <cstdint>

#include "Fwd/Cameras/FishEyeCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Fisheye Camera": a fisheye image of any angle around the camera's axis.
class FwdFishEyeCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::FishEyeCameraNode>
{
public:
    FwdFishEyeCamera();
    ~FwdFishEyeCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Fisheye Camera"; }

private:
    // The constructor repeats this default as the text "180", so the two need to change together.
    float m_angle = 180.0f;
    CameraWrappers::CameraLensProperties m_lens;
    int32_t m_cubeFaceResolution = 1024;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
