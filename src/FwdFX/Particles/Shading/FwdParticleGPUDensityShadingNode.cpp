/*
 * Names the node after its type; its update and query handling are inherited from
 * FwdDensityScaleShadingWrapper.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUDensityShadingNode.h"

namespace Halvenmark::FwdFX {

FwdParticleGPUDensityShadingNode::FwdParticleGPUDensityShadingNode()
{
    SetName(GetNodeTypeName());
}

FwdParticleGPUDensityShadingNode::~FwdParticleGPUDensityShadingNode() = default;

} // namespace Halvenmark::FwdFX
