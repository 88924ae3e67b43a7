#pragma once

#include <cstdint>

#include "Fwd/Cameras/StereoCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Cameras/FwdCamera.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Stereo Camera": a left and a right eye composed side by side, one eye
// alone, as an anaglyph or as a checkerboard, with the ordinary perspective
// settings of a camera.
class FwdStereoCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::StereoCameraNode>
{
public:
    FwdStereoCamera();
    ~FwdStereoCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Stereo Camera"; }

private:
    int32_t m_outputMode = 0;
    float m_interoccularDistance = 0.05f;
    float m_convergenceDistance = 10.0f;
    CameraProperties m_camera;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
