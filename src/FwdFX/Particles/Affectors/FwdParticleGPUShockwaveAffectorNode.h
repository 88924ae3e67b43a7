#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUShockwaveAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Shockwave Affector": the document side of the affector that sends
// expanding waves through the particles, with its clock speed, wave size,
// interval, travel speed and offset, radius, the life-effect curve and the
// shader.
class FwdParticleGPUShockwaveAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUShockwaveAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUShockwaveAffectorNode();
    ~FwdParticleGPUShockwaveAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Shockwave Affector"; }

private:
    float m_simulationSpeed = 1.0f;
    float m_waveSize = 1.0f;
    float m_waveDelay = 2.0f;
    float m_travelSpeed = 1.0f;
    float m_waveOffset = 1.0f;
    float m_radius = 10.0f;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
