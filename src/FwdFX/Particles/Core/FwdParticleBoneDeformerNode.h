#pragma once

#include <cstdint>

#include "Fwd/Particles/Core/ParticleBoneDeformerNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Particle Bone Deformer": the document side of a particle system that
// moves the bones or chunks of the object it is placed under.
class FwdParticleBoneDeformerNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleBoneDeformerNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xA0B2C8;

    FwdParticleBoneDeformerNode();
    ~FwdParticleBoneDeformerNode() override;

    bool Initialise() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void HandleEvent(FXBase::Event* event) override;
    uint32_t GetColour() const override { return kNodeColour; }
    const char* GetNodeTypeName() const override { return "Particle Bone Deformer"; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_physicsVelocityDampening = 0.0f;
    int32_t m_fixedUpdateEnabled = 0;
    float m_fixedUpdateFramerate = 10.0f;
    float m_terminalVelocity = 1000000.0f;
    float m_motionSmoothing = 0.4f;
    float m_deformerAmount = 1.0f;
    float m_deformerVelocityAmount = 0.0f;
    float m_rotationVelocityAmount = 0.0f;
    float m_rotationRandomness = 0.0f;
    float m_subBoneSeparationStart = 0.0f;
    float m_subBoneSeparationRandomness = 0.0f;
    int32_t m_sourceMode = 0;
};

} // namespace Halvenmark::FwdFX
