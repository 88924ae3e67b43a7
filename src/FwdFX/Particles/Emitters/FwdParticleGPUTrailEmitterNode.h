#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUTrailEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Trail Emitter": the document side of the emitter that spawns from the
// live particles of a source emitter or system, with its start velocity,
// pull and fade settings, its emission, colour and material settings and
// its shader.
class FwdParticleGPUTrailEmitterNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUTrailEmitterNode>,
                                       public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUTrailEmitterNode();
    ~FwdParticleGPUTrailEmitterNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Trail Emitter"; }

private:

    float m_maxParticlesPerSourceParticle = 50.0f;
    int32_t m_useParentParticleCount = 0;
    int32_t m_useSourceParticleFade = 1;
    float m_initialVelocityAmount = 0.0f;
    float m_initialVelocityTangentAmount = 0.0f;
    float m_parentTransformWeight = 0.0f;
    float m_lifeCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_parentTransformRandomness = 0.0f;
    int32_t m_colourSelectionMode = 0;
    float m_colourSelectionParameter = 1.0f;
};

} // namespace Halvenmark::FwdFX
