#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUClothAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Cloth Affector": the document side of the cloth affector, with its
// stiffness and dampening, the solver's iteration count and an optional
// effect of the document's own.
class FwdParticleGPUClothAffectorNode : public FwdBaseNode
{
public:
    FwdParticleGPUClothAffectorNode();
    ~FwdParticleGPUClothAffectorNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Cloth Affector"; }

    Fwd::ParticleGPUClothAffectorNode& GetNode() { return m_node; }

private:
    ParticleAffectorWrappers::AffectorConventions m_conventions;
    float m_stiffness = 1.0f;
    float m_dampening = 0.1f;
    int32_t m_solverIterations = 20;

    Fwd::ParticleGPUClothAffectorNode m_node;
};

} // namespace Halvenmark::FwdFX
