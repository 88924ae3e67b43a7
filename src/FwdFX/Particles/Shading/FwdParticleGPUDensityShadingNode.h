#pragma once

#include "Fwd/Particles/Shading/ParticleGPUDensityShadingNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Density Shading": the document side of density shading, its shader and
// its density scale; the bounds come through the node input "Bounds Node".
class FwdParticleGPUDensityShadingNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUDensityShadingNode>
{
public:
    FwdParticleGPUDensityShadingNode();
    ~FwdParticleGPUDensityShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Density Shading"; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_densityScale = 1.0f;
};

} // namespace Halvenmark::FwdFX
