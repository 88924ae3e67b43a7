#pragma once

#include <cstdint>

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FXBase {
class Event;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::Fwd {
class ParticleGPUNode;
}

namespace Halvenmark::FwdFX {

// The group of the settings both particle deformers (mesh and bone) show.
inline constexpr const char* kParticleDeformerGroup = "Deformer";

// What a document event does to a deformer's particle system: a time event
// at the start resets it and a jump of more than 30 s back or 50 s forward
// restarts it, leaving the time range releases its particles, a reset-state
// event resets them. The event's time is the node's own (hundredths); the
// start is added back to compare with the layer time of the last frame.
void HandleParticleDeformerEvent(Fwd::ParticleGPUNode& system, FXBase::Event* event);

// The envelopes of the motion settings both deformers bind first.
inline constexpr EnvelopeBinding kParticleDeformerMotionBindings[] = {
    {WrapperQueries::kAttributes, "Physics Velocity Dampening", 0, "Physics Velocity Dampening"},
    {WrapperQueries::kAttributes, "Fixed Update Framerate", 0, "Fixed Update Rate"},
    {WrapperQueries::kAttributes, "Terminal Velocity", 0, "Terminal Velocity"},
    {WrapperQueries::kAttributes, "Motion Smoothing", 0, "Motion Smoothing"},
    {kParticleDeformerGroup, "Deformer Amount", 0, "Deformer Amount"},
    {kParticleDeformerGroup, "Deformer Velocity Amount", 0, "Deformer Velocity Amount"},
};

// The wrapper base of the particle deformers: their colour, their motion
// settings, the shader, their set-up at initialisation and their answer to
// document events.
template <typename Engine>
class FwdParticleDeformerWrapper : public FwdEngineWrapper<FwdBaseModifier, Engine>
{
public:
    static constexpr uint32_t kNodeColour = 0xA0B2C8;

    bool Initialise() override
    {
        this->UpdateEngineNode(&this->m_node);
        return FwdBaseModifier::Initialise();
    }

    void HandleEvent(FXBase::Event* event) override
    {
        this->UpdateEnvelopes(0.0f, 0.0f);
        HandleParticleDeformerEvent(this->m_node, event);
        FwdBaseModifier::HandleEvent(event);
    }

    uint32_t GetColour() const override { return kNodeColour; }

protected:
    // "Physics Velocity Dampening", "Fixed Update Rate Enabled", "Fixed
    // Update Framerate", "Terminal Velocity" and "Motion Smoothing" in
    // "Attributes", then "Deformer Amount" and "Deformer Velocity Amount"
    // in "Deformer".
    void DeclareMotionProperties()
    {
        this->AddFloatProperty(WrapperQueries::kAttributes, "Physics Velocity Dampening", "0",
                               &m_physicsVelocityDampening);
        this->AddIntProperty(WrapperQueries::kAttributes, "Fixed Update Rate Enabled", "0", &m_fixedUpdateEnabled);
        this->AddFloatProperty(WrapperQueries::kAttributes, "Fixed Update Framerate", "10", &m_fixedUpdateFramerate);
        this->AddFloatProperty(WrapperQueries::kAttributes, "Terminal Velocity", "1000000", &m_terminalVelocity);
        this->AddFloatProperty(WrapperQueries::kAttributes, "Motion Smoothing", "0.4", &m_motionSmoothing);
        this->AddFloatProperty(kParticleDeformerGroup, "Deformer Amount", "1", &m_deformerAmount);
        this->AddFloatProperty(kParticleDeformerGroup, "Deformer Velocity Amount", "0", &m_deformerVelocityAmount);
    }

    // The engine node an update writes, with the motion settings bound and
    // copied and the user's shader, or none so that the node falls back on
    // its own effect.
    Engine& WriteDeformer(Scenegraph::BaseNode* engineNode)
    {
        FwdBaseModifier::UpdateEngineNode(engineNode);
        Engine& deformer = this->Target(engineNode);
        BindNamedEnvelopes(*this, deformer, kParticleDeformerMotionBindings);
        deformer.m_activeShader = ParticleRendererWrappers::CompiledShader(m_shader);
        deformer.m_fixedUpdateEnabled = m_fixedUpdateEnabled != 0 ? 1 : 0;
        return deformer;
    }

    FXBase::Resource* m_shader = nullptr;

private:
    float m_physicsVelocityDampening = 0.0f;
    int32_t m_fixedUpdateEnabled = 0;
    float m_fixedUpdateFramerate = 10.0f;
    float m_terminalVelocity = 1000000.0f;
    float m_motionSmoothing = 0.4f;
    float m_deformerAmount = 1.0f;
    float m_deformerVelocityAmount = 0.0f;
};

} // namespace Halvenmark::FwdFX
