#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUScaleAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Scale Affector": the document side of the affector that blends particle
// sizes within a falloff, with its amount, radii and randomness, its blend
// mode and falloff shape, the life-effect curve and the shader. The curve
// reaches the engine only when the engine node is updated (initialisation
// and edits), not every frame.
class FwdParticleGPUScaleAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUScaleAffectorNode>
{
public:
    FwdParticleGPUScaleAffectorNode();
    ~FwdParticleGPUScaleAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Scale Affector"; }

private:
    float m_scaleAmount = 1.0f;
    float m_radius = 10.0f;
    float m_innerRadius = 0.0f;
    float m_randomness = 0.0f;
    int32_t m_blendMode = 0;
    int32_t m_falloffShape = 0;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
