#pragma once

#include <cstdint>

#include "Fwd/Particles/Core/ParticleBoneDeformerNode.h"
#include "FwdFX/Particles/Core/FwdParticleDeformerWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Particle Bone Deformer": the document side of a particle system that
// moves the bones or chunks of the object it is placed under.
class FwdParticleBoneDeformerNode : public FwdParticleDeformerWrapper<Fwd::ParticleBoneDeformerNode>
{
public:
    FwdParticleBoneDeformerNode();
    ~FwdParticleBoneDeformerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Particle Bone Deformer"; }

private:
    float m_rotationVelocityAmount = 0.0f;
    float m_rotationRandomness = 0.0f;
    float m_subBoneSeparationStart = 0.0f;
    float m_subBoneSeparationRandomness = 0.0f;
    int32_t m_sourceMode = 0;
};

} // namespace Halvenmark::FwdFX
