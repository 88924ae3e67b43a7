#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUKillBoxAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Kill Box Affector": the document side of the affector that kills
// particles, or lets their life decay, inside or outside its box, with the
// share of particles it acts on, the decay rate and the shader.
class FwdParticleGPUKillBoxAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUKillBoxAffectorNode>
{
public:
    FwdParticleGPUKillBoxAffectorNode();
    ~FwdParticleGPUKillBoxAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Kill Box Affector"; }

private:
    int32_t m_killMode = 0;
    int32_t m_killOperation = 0;
    float m_decayRate = 1.0f;
    float m_particleKillAmount = 1.0f;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
