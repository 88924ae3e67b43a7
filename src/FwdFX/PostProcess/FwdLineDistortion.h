#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Distortion/LineDistortPostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the line distortion: the effect replacing the
// built-in one and the streaks' length, direction, sparseness, threshold,
// wave and width. A modifier wrapper: no "Active", blend or channel
// properties, so the engine's keep their defaults.
class FwdLineDistortion : public FwdEngineWrapper<FwdBaseModifier, Fwd::LineDistortPostProcess>
{
public:
    static constexpr const char* kTypeName = "Line Distortion";
    static constexpr int32_t kNodeShape = 7;

    FwdLineDistortion();
    ~FwdLineDistortion() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_amount = 1.0f;
    float m_rotation = 0.0f;
    float m_sparseness = 1.0f;
    float m_threshold = 0.0f;
    float m_lineWaveAmount = 1.0f;
    float m_lineWidth = 1.0f;
};

} // namespace Halvenmark::FwdFX
