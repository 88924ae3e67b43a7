#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Temporal/TemporalAntialiasPostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of temporal antialiasing: a modifier wrapper with a
// "Shader" that replaces the built-in effect, "Active", the history's
// "Softness" and the choice of reprojecting by the layer's motion vectors.
class FwdTemporalAntialiasPostProcess : public FwdEngineWrapper<FwdBaseModifier, Fwd::TemporalAntialiasPostProcess>
{
public:
    static constexpr const char* kTypeName = "Temporal Antialiasing";

    FwdTemporalAntialiasPostProcess();
    ~FwdTemporalAntialiasPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_activeValue = 1.0f;
    float m_softnessValue = 0.5f;
    int32_t m_useMotionVectors = 1;
};

} // namespace Halvenmark::FwdFX
