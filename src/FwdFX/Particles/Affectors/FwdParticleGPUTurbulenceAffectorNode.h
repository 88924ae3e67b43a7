#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUTurbulenceAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Turbulence Affector": the document side of the affector that pushes,
// repels, attracts or stirs with noise within a falloff, with its radii,
// spread, randomness, noise scale and threshold, its mode and falloff
// shape, the life-effect curve and the shader.
class FwdParticleGPUTurbulenceAffectorNode
    : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUTurbulenceAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUTurbulenceAffectorNode();
    ~FwdParticleGPUTurbulenceAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Turbulence Affector"; }

private:
    ParticleAffectorWrappers::FalloffRegionProperties m_region;
    float m_noiseScale = 1.0f;
    float m_noiseThreshold = 0.0f;
    int32_t m_mode = 3;
    int32_t m_falloffShape = 0;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
