#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUSDFEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "SDF Emitter": the document side of the emitter that fills linked
// geometry through its distance volume, with the volume's cell counts, its
// emission and material settings and its shader.
class FwdParticleGPUSDFEmitterNode : public FwdBaseNode, public ParticleMaterialProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUSDFEmitterNode();
    ~FwdParticleGPUSDFEmitterNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "SDF Emitter"; }

    Fwd::ParticleGPUSDFEmitterNode& GetNode() { return m_node; }

private:
    Fwd::ParticleGPUSDFEmitterNode& Target(Scenegraph::BaseNode* given);

    Fwd::ParticleGPUSDFEmitterNode m_node;
    float m_randomness = 0.0f;
    float m_life = 5.0f;
    float m_lifeRandomness = 0.9f;
    float m_emissionRate = 1.0f;
    float m_maxParticleCount = 30000.0f;
    int32_t m_respawnEnabled = 1;
    float m_particleRadius = 0.05f;
    FXBase::Resource* m_shader = nullptr;
    int32_t m_sdfWidth = 64;
    int32_t m_sdfHeight = 64;
    int32_t m_sdfDepth = 64;
};

} // namespace Halvenmark::FwdFX
