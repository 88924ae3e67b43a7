/*
 * Only names the node; its base class registers the properties and updates the engine node.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUVoxelConeShadingNode.h"

namespace Halvenmark::FwdFX {

FwdParticleGPUVoxelConeShadingNode::FwdParticleGPUVoxelConeShadingNode()
{
    SetName(GetNodeTypeName());
}

FwdParticleGPUVoxelConeShadingNode::~FwdParticleGPUVoxelConeShadingNode() = default;

} // namespace Halvenmark::FwdFX
