#include "FwdFX/Particles/Shading/FwdParticleGPUVolumeShadowNode.h"

#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleShadingWrappers::AnswerShadingQuery;
using ParticleShadingWrappers::BindEnvelopes;
using ParticleShadingWrappers::ChooseTarget;
using ParticleShadingWrappers::SetActiveShader;
using WrapperQueries::kAttributes;

} // namespace

FwdParticleGPUVolumeShadowNode::FwdParticleGPUVolumeShadowNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Particle Use Amount", "1.0", &m_particleUseAmount);
    SetName(GetNodeTypeName());
}

FwdParticleGPUVolumeShadowNode::~FwdParticleGPUVolumeShadowNode() = default;

void FwdParticleGPUVolumeShadowNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUVolumeShadowShadingNode& node = ChooseTarget(engineNode, m_node);
    SetActiveShader(node, m_shader);
    BindEnvelopes(*this, node, {"Particle Size", "Particle Alpha", "Particle Use Amount"});
}

bool FwdParticleGPUVolumeShadowNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerShadingQuery(query, {}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
