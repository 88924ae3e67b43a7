#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/CombineColourGradesPostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the colour-grade combination: its blend amount, the
// colour range, the table format and kind, and the effect replacing the
// built-in one. A modifier wrapper: no "Active", blend-mode or channel
// properties.
class FwdCombineColourGradesPostProcess
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::CombineColourGradesPostProcess>
{
public:
    static constexpr const char* kTypeName = "Combine Colour Grades";

    FwdCombineColourGradesPostProcess();
    ~FwdCombineColourGradesPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own): the two envelopes, the switches and the shader.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_blendAmount = 1.0f;
    float m_maxRange = 1.0f;
    int32_t m_hdr = 0;
    int32_t m_greyscaleInputOnly = 0;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
