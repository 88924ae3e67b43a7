#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glow/RadialBlurPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the radial blur: intensity, blur scale and
// threshold and an effect replacing the built-in one. The controller, the
// affected objects and the mask sources are linked through node links.
class FwdRadialBlurPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Radial Blur";
    static constexpr int32_t kNodeShape = 7;

    FwdRadialBlurPostProcess();
    ~FwdRadialBlurPostProcess() override;

    // The video-processing base's update, then on the given radial blur
    // (or the wrapper's own): the floats drive their envelopes and the
    // shader is copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::RadialBlurPostProcess& GetNode() { return m_node; }

private:
    Fwd::RadialBlurPostProcess m_node;
    float m_intensity = 1.0f;
    float m_blurScale = 1.0f;
    float m_threshold = 0.0f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
