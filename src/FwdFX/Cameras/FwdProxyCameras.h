#pragma once

#include <cstdint>

#include "Fwd/Cameras/MultiCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "Scenegraph/Cameras/ProxyCameraNode.h"

namespace Halvenmark::FwdFX {

// "Proxy Camera": sees through the camera of the 3D layer rendered last.
class FwdProxyCamera : public FwdBaseNode
{
public:
    FwdProxyCamera();
    ~FwdProxyCamera() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void Render(const FXBase::RenderContext& context) override;
    const char* GetNodeTypeName() const override { return "Proxy Camera"; }

    Scenegraph::ProxyCameraNode& GetNode() { return m_node; }

private:
    Scenegraph::ProxyCameraNode m_node;
};

// "Multi Camera": the connected cameras' views as tiles of one image.
class FwdMultiCamera : public FwdBaseNode
{
public:
    FwdMultiCamera();
    ~FwdMultiCamera() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Multi Camera"; }

    Fwd::MultiCameraNode& GetNode() { return m_node; }

private:
    Fwd::MultiCameraNode m_node;
    int32_t m_widthResolution = 0;
    int32_t m_heightResolution = 0;
};

} // namespace Halvenmark::FwdFX
