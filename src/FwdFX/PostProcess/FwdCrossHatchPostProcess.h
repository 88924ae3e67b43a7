#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/CrossHatchPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the cross hatch: the blend and channel properties
// of the base, the hatch strip, the noise and scale settings and the
// effect that replaces the built-in one.
class FwdCrossHatchPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Cross Hatch";
    static constexpr int32_t kNodeShape = 7;

    FwdCrossHatchPostProcess();
    ~FwdCrossHatchPostProcess() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::CrossHatchPostProcess& GetNode() { return m_node; }
    const char* GetNodeTypeName() const override { return kTypeName; }

    // The base's update, then on the given cross-hatch node (or the
    // wrapper's own): the four numbers drive their envelopes, "Shader"
    // replaces the built-in effect and "Hatch Texture" gives the strip.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::CrossHatchPostProcess m_node;
    FXBase::Resource* m_hatchTexture = nullptr;
    float m_intensity = 1.5f;
    float m_amount = 1.0f;
    float m_hatchTextureScale = 10.0f;
    float m_animationRate = 1.0f;
    PostProcessWrappers::ShaderProperty m_shader;
};

} // namespace Halvenmark::FwdFX
