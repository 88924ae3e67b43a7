#pragma once

#include "Fwd/Particles/Affectors/ParticleGPUSpringAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Spring Affector": the document side of the spring affector, with the
// spring's rest length, strength and dampening and an optional effect of
// the document's own.
class FwdParticleGPUSpringAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUSpringAffectorNode>
{
public:
    FwdParticleGPUSpringAffectorNode();
    ~FwdParticleGPUSpringAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Spring Affector"; }

private:
    ParticleAffectorWrappers::AffectorConventions m_conventions;
    float m_springLength = 0.0f;
    float m_springStrength = 1.0f;
    float m_springDampening = 0.0f;
};

} // namespace Halvenmark::FwdFX
