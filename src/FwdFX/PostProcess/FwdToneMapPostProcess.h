#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/ToneMapPostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of tone mapping: the operator, the adaption rate and
// the camera's exposure, sensitivity, aperture and gamma. A modifier
// wrapper: no "Active", blend or channel properties, so the engine's keep
// their defaults.
class FwdToneMapPostProcess : public FwdEngineWrapper<FwdBaseModifier, Fwd::ToneMapPostProcess>
{
public:
    static constexpr const char* kTypeName = "Tone Map";
    static constexpr int32_t kNodeShape = 7;

    FwdToneMapPostProcess();
    ~FwdToneMapPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): the five envelopes, the mode and the shader.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    int32_t m_toneMapMode = Fwd::ToneMapPostProcess::kAutoLinearCamera;
    float m_adaptionRate = 1.0f;
    float m_exposure = 0.01f;
    float m_iso = 100.0f;
    float m_fStop = 2.8f;
    float m_gamma = 2.2f;
};

} // namespace Halvenmark::FwdFX
