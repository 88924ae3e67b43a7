#pragma once

#include <cstdint>

#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Event;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// The group of the settings both particle deformers (mesh and bone) show.
inline constexpr const char* kParticleDeformerGroup = "Deformer";

// What a document event does to a deformer's particle system: a time event
// at the start resets it and a jump of more than 30 s back or 50 s forward
// restarts it, leaving the time range releases its particles, a reset-state
// event resets them. The event's time is the node's own (hundredths); the
// start is added back to compare with the layer time of the last frame.
void HandleParticleDeformerEvent(Fwd::ParticleGPUNode& system, FXBase::Event* event);

// "Particle Mesh Deformer": the document side of a particle system that
// moves the vertices of the object it is placed under.
class FwdParticleMeshDeformerNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleMeshDeformerNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xA0B2C8;

    FwdParticleMeshDeformerNode();
    ~FwdParticleMeshDeformerNode() override;

    bool Initialise() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void HandleEvent(FXBase::Event* event) override;
    uint32_t GetColour() const override { return kNodeColour; }
    const char* GetNodeTypeName() const override { return "Particle Mesh Deformer"; }

private:
    float m_physicsVelocityDampening = 0.0f;
    int32_t m_fixedUpdateEnabled = 0;
    float m_fixedUpdateFramerate = 10.0f;
    float m_terminalVelocity = 1000000.0f;
    float m_motionSmoothing = 0.4f;
    float m_deformerAmount = 1.0f;
    float m_deformerVelocityAmount = 0.0f;
    int32_t m_applyAfterSubdivision = 0;
    int32_t m_subdivisionLevel = 100;
    int32_t m_weightmap = 0;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_emitterShader = nullptr;
};

} // namespace Halvenmark::FwdFX
