#pragma once

#include "Fwd/Particles/Shading/ParticleGPUVoxelConeShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FwdFX {

// "Voxel Cone Shading": the document side of voxel cone shading, its
// shader and its density scale; bounds, lights and trail sources come
// through node inputs, and the grid's resolution is fixed.
class FwdParticleGPUVoxelConeShadingNode : public FwdDensityScaleShadingWrapper<Fwd::ParticleGPUVoxelConeShadingNode>
{
public:
    FwdParticleGPUVoxelConeShadingNode();
    ~FwdParticleGPUVoxelConeShadingNode() override;

    const char* GetNodeTypeName() const override { return "Voxel Cone Shading"; }
};

} // namespace Halvenmark::FwdFX
