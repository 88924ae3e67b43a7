#pragma once

#include <cstdint>

#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "FwdFX/Particles/Core/FwdParticleDeformerWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Particle Mesh Deformer": the document side of a particle system that
// moves the vertices of the object it is placed under.
class FwdParticleMeshDeformerNode : public FwdParticleDeformerWrapper<Fwd::ParticleMeshDeformerNode>
{
public:
    FwdParticleMeshDeformerNode();
    ~FwdParticleMeshDeformerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Particle Mesh Deformer"; }

private:
    int32_t m_applyAfterSubdivision = 0;
    int32_t m_subdivisionLevel = 100;
    int32_t m_weightmap = 0;
    FXBase::Resource* m_emitterShader = nullptr;
};

} // namespace Halvenmark::FwdFX
