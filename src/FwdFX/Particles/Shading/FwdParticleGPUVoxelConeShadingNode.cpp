#include "FwdFX/Particles/Shading/FwdParticleGPUVoxelConeShadingNode.h"

#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleShadingWrappers::AnswerShadingQuery;
using ParticleShadingWrappers::BindEnvelopes;
using ParticleShadingWrappers::ChooseTarget;
using ParticleShadingWrappers::SetActiveShader;
using WrapperQueries::kAttributes;

} // namespace

FwdParticleGPUVoxelConeShadingNode::FwdParticleGPUVoxelConeShadingNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Density Scale", "1.0", &m_densityScale);
    SetName(GetNodeTypeName());
}

FwdParticleGPUVoxelConeShadingNode::~FwdParticleGPUVoxelConeShadingNode() = default;

void FwdParticleGPUVoxelConeShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUVoxelConeShadingNode& node = ChooseTarget(engineNode, m_node);
    SetActiveShader(node, m_shader);
    BindEnvelopes(*this, node, {"Density Scale"});
}

bool FwdParticleGPUVoxelConeShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerShadingQuery(query, {}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
