#pragma once

#include <cstdint>

#include "Fwd/Cameras/MultiCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Cameras/ProxyCameraNode.h"

namespace Halvenmark::FwdFX {

// "Proxy Camera": sees through the camera of the 3D layer rendered last.
class FwdProxyCamera : public FwdEngineWrapper<FwdBaseNode, Scenegraph::ProxyCameraNode>
{
public:
    FwdProxyCamera();
    ~FwdProxyCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void Render(const FXBase::RenderContext& context) override;
    const char* GetNodeTypeName() const override { return "Proxy Camera"; }
};

// "Multi Camera": the connected cameras' views as tiles of one image.
class FwdMultiCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::MultiCameraNode>
{
public:
    FwdMultiCamera();
    ~FwdMultiCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Multi Camera"; }

private:
    int32_t m_widthResolution = 0;
    int32_t m_heightResolution = 0;
};

} // namespace Halvenmark::FwdFX
