/*
 * Wraps an engine cylindrical camera as an FX node, holding the lens, display head, cube face size
 * and shader choices as plain members, with overrides for refreshing an engine node and answering
 * property queries.
 */
#pragma once

#include <cstdint>

#include "Fwd/Cameras/CylindricalCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"

namespace Halvenmark::FXBase {
// Only a pointer to it is held here, so the full type is not needed.
class Resource;
}

namespace Halvenmark::FwdFX {

// "Cylindrical Camera": a full turn around the camera's vertical axis.
class FwdCylindricalCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::CylindricalCameraNode>
{
public:
    FwdCylindricalCamera();
    ~FwdCylindricalCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Cylindrical Camera"; }

private:
    CameraWrappers::CameraLensProperties m_lens;
    int32_t m_displayHeadIndex = 0;
    int32_t m_cubeFaceResolution = 1024;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
