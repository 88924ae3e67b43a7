#pragma once

#include <cstdint>

#include "Fwd/Cameras/CameraMatchMoveNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Camera Match Move": a camera placed from a tracked planar region of a
// live image; its lens and focus properties drive the engine camera.
class FwdCameraMatchMove : public FwdEngineWrapper<FwdBaseNode, Fwd::CameraMatchMoveNode>
{
public:
    FwdCameraMatchMove();
    ~FwdCameraMatchMove() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Camera Match Move"; }

private:
    float m_zoom = 3.2f;
    CameraWrappers::CameraLensProperties m_lens;
    int32_t m_displayHeadIndex = 0;
    int32_t m_orthographic = 0;
};

} // namespace Halvenmark::FwdFX
