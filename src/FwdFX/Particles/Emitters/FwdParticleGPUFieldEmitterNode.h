#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUFieldEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Field Emitter": the document side of the emitter that spawns at a
// connected field's density fronts, with its emission and material settings
// and its shader. The flow's strength and the density threshold have no
// properties: they keep their defaults unless linked.
class FwdParticleGPUFieldEmitterNode : public FwdBaseNode, public ParticleMaterialProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUFieldEmitterNode();
    ~FwdParticleGPUFieldEmitterNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Field Emitter"; }

    Fwd::ParticleGPUFieldEmitterNode& GetNode() { return m_node; }

    // The emitter wrappers' answers for the properties both the field and
    // the procedural emitter have: colour widget, switches, shader class.
    static bool AnswerEmitterQuery(FXBase::PropertyQuery& query, bool& answered);

private:
    Fwd::ParticleGPUFieldEmitterNode& Target(Scenegraph::BaseNode* given);

    Fwd::ParticleGPUFieldEmitterNode m_node;
    float m_randomness = 0.0f;
    float m_life = 5.0f;
    float m_lifeRandomness = 0.9f;
    float m_emissionRate = 1.0f;
    float m_maxParticleCount = 30000.0f;
    int32_t m_respawnEnabled = 1;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
