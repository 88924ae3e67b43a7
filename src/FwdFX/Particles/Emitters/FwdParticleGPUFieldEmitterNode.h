#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUFieldEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Field Emitter": the document side of the emitter that spawns at a
// connected field's density fronts, with its emission and material settings
// and its shader. The flow's strength and the density threshold have no
// properties: they keep their defaults unless linked.
class FwdParticleGPUFieldEmitterNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUFieldEmitterNode>,
                                       public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUFieldEmitterNode();
    ~FwdParticleGPUFieldEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Field Emitter"; }
};

} // namespace Halvenmark::FwdFX
