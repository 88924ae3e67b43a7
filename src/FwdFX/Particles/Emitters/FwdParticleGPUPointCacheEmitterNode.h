#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUPointCacheEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Point Cache Emitter": the document side of the point cache emitter. The
// point cache itself is linked to the engine node's "Point Cache" input, so
// no property names it; the wrapper gives the emission settings, the
// material group and the shader.
class FwdParticleGPUPointCacheEmitterNode : public FwdBaseNode, public ParticleMaterialProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUPointCacheEmitterNode();
    ~FwdParticleGPUPointCacheEmitterNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Point Cache Emitter"; }

    Fwd::ParticleGPUPointCacheEmitterNode& GetNode() { return m_node; }

private:
    Fwd::ParticleGPUPointCacheEmitterNode& Target(Scenegraph::BaseNode* given);

    Fwd::ParticleGPUPointCacheEmitterNode m_node;
    float m_randomness = 0.0f;
    float m_life = 5.0f;
    float m_lifeRandomness = 0.9f;
    float m_emissionRate = 1.0f;
    float m_maxParticleCount = 30000.0f;
    int32_t m_respawnEnabled = 1;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
