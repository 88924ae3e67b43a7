#pragma once

#include <cstdint>

#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Particle Event": the document side of a particle event, its cause and
// event types, the five animated values the causes and events read, and
// the shader.
class FwdParticleGPUEventNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUEventNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUEventNode();
    ~FwdParticleGPUEventNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Particle Event"; }

private:
    int32_t m_causeType = 0;
    int32_t m_eventType = 1;
    float m_particleUseAmount = 1.0f;
    float m_timeValue = 1.0f;
    float m_particleLifeValue = 0.5f;
    float m_numNewParticles = 1.0f;
    float m_triggerValue = 0.0f;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
