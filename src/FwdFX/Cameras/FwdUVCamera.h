#pragma once

#include <cstdint>

#include "Fwd/Cameras/UVCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "UV Camera": renders the connected objects (all without a connection)
// unwrapped into their texture space.
class FwdUVCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::UVCameraNode>
{
public:
    FwdUVCamera();
    ~FwdUVCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "UV Camera"; }

private:
    int32_t m_uvChannel = 0;
    int32_t m_flipX = 0;
    int32_t m_flipY = 0;
    int32_t m_invertNormals = 0;
    int32_t m_uvBorderPixels = 0;
    float m_priority = 0.0f;
};

} // namespace Halvenmark::FwdFX
