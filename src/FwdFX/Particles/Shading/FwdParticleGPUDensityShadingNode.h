#pragma once

#include "Fwd/Particles/Shading/ParticleGPUDensityShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FwdFX {

// "Density Shading": the document side of density shading, its shader and
// its density scale; the bounds come through the node input "Bounds Node".
class FwdParticleGPUDensityShadingNode : public FwdDensityScaleShadingWrapper<Fwd::ParticleGPUDensityShadingNode>
{
public:
    FwdParticleGPUDensityShadingNode();
    ~FwdParticleGPUDensityShadingNode() override;

    const char* GetNodeTypeName() const override { return "Density Shading"; }
};

} // namespace Halvenmark::FwdFX
