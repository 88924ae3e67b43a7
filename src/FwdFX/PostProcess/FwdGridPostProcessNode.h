#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Generators/GridPostProcessNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of "Grid": the line width as a fraction of a cell, the
// darkening on the lines and the effect that replaces the built-in one.
class FwdGridPostProcessNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::GridPostProcessNode>
{
public:
    static constexpr const char* kTypeName = "Grid";
    static constexpr int32_t kNodeShape = 6;

    FwdGridPostProcessNode();
    ~FwdGridPostProcessNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_lineWidth = 0.1f;
    float m_contrast = 0.5f;
};

} // namespace Halvenmark::FwdFX
