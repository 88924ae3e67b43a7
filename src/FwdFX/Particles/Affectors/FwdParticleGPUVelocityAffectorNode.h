#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdFalloffRegionAffectorWrapper.h"

namespace Halvenmark::FwdFX {

// "Velocity Affector": the document side of the affector that pushes,
// repels or attracts within a falloff, with its radii, spread and
// randomness, its mode and falloff shape, the life-effect curve and the
// shader.
class FwdParticleGPUVelocityAffectorNode : public FwdFalloffRegionAffectorWrapper<Fwd::ParticleGPUVelocityAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUVelocityAffectorNode();
    ~FwdParticleGPUVelocityAffectorNode() override;

    const char* GetNodeTypeName() const override { return "Velocity Affector"; }

private:
};

} // namespace Halvenmark::FwdFX
