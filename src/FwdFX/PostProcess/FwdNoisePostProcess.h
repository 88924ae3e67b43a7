#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Distortion/NoisePostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the noise effect: the blend and channel properties
// of image effects, the grain's amount, scale, intensity and rate, the
// time-filtered mode's attack and decay, the mode and its switches, and
// the effect replacing the built-in one.
class FwdNoisePostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Noise Post Process";
    static constexpr int32_t kNodeShape = 6;

    FwdNoisePostProcess();
    ~FwdNoisePostProcess() override;

    // The video-processing base's update, then on the given noise node (by
    // its prime; else the wrapper's own): the envelopes bound, the mode and
    // switches copied, the shader set.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::NoisePostProcess& GetNode() { return m_node; }

private:
    Fwd::NoisePostProcess m_node;
    float m_intensity = 1.0f;
    float m_amount = 0.2f;
    float m_scale = 1.0f;
    float m_animationRate = 1000.0f;
    float m_attack = 0.1f;
    float m_decay = 0.8f;
    int32_t m_rgbNoise = 0;
    int32_t m_mode = Fwd::NoisePostProcess::kPoints;
    int32_t m_interpolation = 0;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
