#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUPointCacheEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Point Cache Emitter": the document side of the point cache emitter. The
// point cache itself is linked to the engine node's "Point Cache" input, so
// no property names it; the wrapper gives the emission settings, the
// material group and the shader.
class FwdParticleGPUPointCacheEmitterNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUPointCacheEmitterNode>,
                                            public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUPointCacheEmitterNode();
    ~FwdParticleGPUPointCacheEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Point Cache Emitter"; }
};

} // namespace Halvenmark::FwdFX
