#pragma once

#include "Fwd/ScreenSpaceLighting/HDAONode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of "HD Ambient Occlusion": how strongly the occlusion
// darkens, the band of depth differences that occlude, how far a normal
// pushes its depth, the normal angle that marks an edge, and the effect
// that replaces the built-in one.
class FwdHDAOPostProcessNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::HDAONode>
{
public:
    static constexpr const char* kTypeName = "HD Ambient Occlusion";

    FwdHDAOPostProcessNode();
    ~FwdHDAOPostProcessNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_intensity = 1.0f;
    float m_normalScale = 1.0f;
    float m_rejectRadius = 5.0f;
    float m_acceptRadius = 0.0f;
    float m_acceptAngle = 10.0f;
};

} // namespace Halvenmark::FwdFX
