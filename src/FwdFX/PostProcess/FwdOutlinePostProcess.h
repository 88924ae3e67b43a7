#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/OutlinePostProcessNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of "3D Object Outline": the outline colour, the
// neighbour distance, the four edge weights and the two thresholds, the
// effect that replaces the built-in one and the switch that runs it before
// transparent objects.
class FwdOutlinePostProcess : public FwdEngineWrapper<FwdBaseModifier, Fwd::OutlinePostProcessNode>
{
public:
    static constexpr const char* kTypeName = "Outline";
    static constexpr int32_t kNodeShape = 7;
    static constexpr float kDepthThresholdMax = 5.0f;

    FwdOutlinePostProcess();
    ~FwdOutlinePostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): the switch, the envelopes and the shader.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    PostProcessWrappers::OpaqueOnlyToggle m_solidOnly;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_lineWidth = 1.0f;
    float m_materialWeight = 1.0f;
    float m_objectWeight = 1.0f;
    float m_normalWeight = 1.0f;
    float m_depthWeight = 1.0f;
    float m_normalThreshold = 0.2f;
    float m_depthThreshold = 1.0f;
};

} // namespace Halvenmark::FwdFX
