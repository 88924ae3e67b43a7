#pragma once

#include <cstdint>

#include "Fwd/Layers/ScreenProjectionNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Screen Projection": a display quad in the scene whose view by the camera
// is re-mapped onto an output rectangle.
class FwdScreenProjectionNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ScreenProjectionNode>
{
public:
    FwdScreenProjectionNode();
    ~FwdScreenProjectionNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Screen Projection"; }

private:
    int32_t m_outputEnabled = 1;
    int32_t m_showGeometry = 1;
    int32_t m_rescaleCameraProjection = 1;
    FXBase::Resource* m_shader = nullptr;
    float m_borderSize = 0.05f;
    float m_outputX0 = -1.0f;
    float m_outputY0 = -1.0f;
    float m_outputX1 = 1.0f;
    float m_outputY1 = 1.0f;
    float m_outputRotation = 0.0f;
};

} // namespace Halvenmark::FwdFX
