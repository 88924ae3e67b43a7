#pragma once

#include <cstdint>

#include "Fwd/Particles/ParticleGPUNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Particle Root": the document side of a GPU particle system, with its
// simulation settings, its capacity and its update shader.
class FwdParticleGPUNode : public FwdBaseModifier
{
public:
    FwdParticleGPUNode();
    ~FwdParticleGPUNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    bool Initialise() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void HandleEvent(FXBase::Event* event) override;
    const char* GetNodeTypeName() const override { return "Particle Root"; }

    uint32_t GetCapacity() const { return Fwd::ParticleGPUNode::CapacityFromNumParticles(m_numParticles); }
    Fwd::ParticleGPUNode& GetNode() { return m_node; }

private:
    // The system the wrapper writes: the given node when it is one, else its own.
    Fwd::ParticleGPUNode& Target(Scenegraph::BaseNode* given);

    Fwd::ParticleGPUNode m_node;
    FXBase::Resource* m_shader = nullptr;
    int32_t m_numParticles = 256;
    float m_prerollTime = 0.0f;
    float m_emissionUpdateActive = 1.0f;
    float m_physicsVelocityDampening = 0.0f;
    int32_t m_fixedUpdateEnabled = 0;
    float m_fixedUpdateFramerate = 10.0f;
    int32_t m_fixedUpdateMode = 0;
    float m_shadingSmoothing = 0.0f;
    float m_motionSmoothing = 0.4f;
    float m_terminalVelocity = 1000000.0f;
    float m_masterSizeScale = 1.0f;
    float m_masterAlphaScale = 1.0f;
    float m_masterBrightnessScale = 1.0f;
    float m_masterUpdateEnabled = 1.0f;
    int32_t m_deterministic = 0;
    int32_t m_showMetrics = 0;
    bool m_rebuild = false;
};

} // namespace Halvenmark::FwdFX
