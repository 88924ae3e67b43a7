#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUSDFEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "SDF Emitter": the document side of the emitter that fills linked
// geometry through its distance volume, with the volume's cell counts, its
// emission and material settings and its shader.
class FwdParticleGPUSDFEmitterNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUSDFEmitterNode>,
                                     public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUSDFEmitterNode();
    ~FwdParticleGPUSDFEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "SDF Emitter"; }

private:

    float m_particleRadius = 0.05f;
    int32_t m_sdfWidth = 64;
    int32_t m_sdfHeight = 64;
    int32_t m_sdfDepth = 64;
};

} // namespace Halvenmark::FwdFX
