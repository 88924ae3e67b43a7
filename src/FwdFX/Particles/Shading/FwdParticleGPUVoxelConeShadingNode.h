#pragma once

#include "Fwd/Particles/Shading/ParticleGPUVoxelConeShadingNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Voxel Cone Shading": the document side of voxel cone shading, its
// shader and its density scale; bounds, lights and trail sources come
// through node inputs, and the grid's resolution is fixed.
class FwdParticleGPUVoxelConeShadingNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUVoxelConeShadingNode>
{
public:
    FwdParticleGPUVoxelConeShadingNode();
    ~FwdParticleGPUVoxelConeShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Voxel Cone Shading"; }

private:
    FXBase::Resource* m_shader = nullptr;
    float m_densityScale = 1.0f;
};

} // namespace Halvenmark::FwdFX
