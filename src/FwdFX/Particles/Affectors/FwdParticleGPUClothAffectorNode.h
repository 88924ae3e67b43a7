#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUClothAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Cloth Affector": the document side of the cloth affector, with its
// stiffness and dampening, the solver's iteration count and an optional
// effect of the document's own.
class FwdParticleGPUClothAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUClothAffectorNode>
{
public:
    FwdParticleGPUClothAffectorNode();
    ~FwdParticleGPUClothAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Cloth Affector"; }

private:
    ParticleAffectorWrappers::AffectorConventions m_conventions;
    float m_stiffness = 1.0f;
    float m_dampening = 0.1f;
    int32_t m_solverIterations = 20;
};

} // namespace Halvenmark::FwdFX
