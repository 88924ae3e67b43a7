/*
 * Exposes three floats and a shader for volume shadows and binds the floats to the engine node's
 * envelopes by name. Property queries need no code here, since the wrapper base answers those
 * about "Shader" and passes on the rest.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUVolumeShadowNode.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

} // namespace

FwdParticleGPUVolumeShadowNode::FwdParticleGPUVolumeShadowNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    DeclareShader();
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Particle Use Amount", "1.0", &m_particleUseAmount);
    SetName(GetNodeTypeName());
}

FwdParticleGPUVolumeShadowNode::~FwdParticleGPUVolumeShadowNode() = default;

void FwdParticleGPUVolumeShadowNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // ShadingTarget runs while the arguments are evaluated, so the shader is set before the first
    // envelope is bound.
    ParticleShadingWrappers::BindEnvelopes(*this, ShadingTarget(engineNode),
                                           {"Particle Size", "Particle Alpha", "Particle Use Amount"});
}

} // namespace Halvenmark::FwdFX
