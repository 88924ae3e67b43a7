#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPULightingShadingNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Lighting": the document side of lighting shading. A document node
// starts with a facing angle range of 1 degree.
class FwdParticleGPULightingShadingNode
    : public FwdParticleShadingWrapper<FwdBaseNode, Fwd::ParticleGPULightingShadingNode>
{
public:
    FwdParticleGPULightingShadingNode();
    ~FwdParticleGPULightingShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Lighting"; }

private:
    float m_facingDirectionAmount = 0.0f;
    float m_facingAngleRange = 1.0f;
};

} // namespace Halvenmark::FwdFX
