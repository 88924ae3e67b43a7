#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glow/GlowPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the glow: intensity, blur scale, softness and
// threshold, the per-axis blur widths and per-channel chromatic shifts, the
// opaque-only switch and an effect replacing the built-in one. A glow adds
// by default, alpha included.
class FwdGlowPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Glow";
    static constexpr int32_t kNodeShape = 7;
    static constexpr const char* kBlurShaping = "Blur Shaping";
    static constexpr const char* kChromaticShift = "Chromatic Shift";

    FwdGlowPostProcess();
    ~FwdGlowPostProcess() override;

    // The video-processing base's update, then on the given glow node (or
    // the wrapper's own): the floats drive their envelopes, the shader,
    // opaque-only switch and threshold mode are copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::GlowPostProcess& GetNode() { return m_node; }

private:
    Fwd::GlowPostProcess m_node;
    float m_intensity = 1.0f;
    float m_blurScale = 1.0f;
    float m_softness = 1.0f;
    float m_threshold = 0.0f;
    int32_t m_thresholdMode = 0;
    PostProcessWrappers::OpaqueOnlyToggle m_opaqueOnly;
    float m_blurShapingX = 1.0f;
    float m_blurShapingY = 1.0f;
    float m_shiftRed = 0.0f;
    float m_shiftGreen = 0.0f;
    float m_shiftBlue = 0.0f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
