#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUTurbulenceAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdFalloffRegionAffectorWrapper.h"

namespace Halvenmark::FwdFX {

// "Turbulence Affector": the document side of the affector that pushes,
// repels, attracts or stirs with noise within a falloff, with its radii,
// spread, randomness, noise scale and threshold, its mode and falloff
// shape, the life-effect curve and the shader.
class FwdParticleGPUTurbulenceAffectorNode
    : public FwdFalloffRegionAffectorWrapper<Fwd::ParticleGPUTurbulenceAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUTurbulenceAffectorNode();
    ~FwdParticleGPUTurbulenceAffectorNode() override;

    const char* GetNodeTypeName() const override { return "Turbulence Affector"; }

private:
    float m_noiseScale = 1.0f;
    float m_noiseThreshold = 0.0f;
};

} // namespace Halvenmark::FwdFX
