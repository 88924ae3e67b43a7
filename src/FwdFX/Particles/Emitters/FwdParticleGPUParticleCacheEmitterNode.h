#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUCacheEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Particle Cache Emitter": the document side of the cache emitter, with
// its recording (a particle cache or a Realflow animation), its playback
// rate and offset, its material settings and its shader.
class FwdParticleGPUParticleCacheEmitterNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUCacheEmitterNode>,
                                               public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUParticleCacheEmitterNode();
    ~FwdParticleGPUParticleCacheEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Particle Cache Emitter"; }

private:

    FXBase::Resource* m_particleCache = nullptr;
    FXBase::Resource* m_realflowAnimation = nullptr;
    float m_playbackRate = 1.0f;
    float m_playbackTimeOffset = 0.0f;
};

} // namespace Halvenmark::FwdFX
