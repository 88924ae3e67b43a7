#include "FwdFX/Particles/Emitters/FwdParticleGPUSDFEmitterNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

using WrapperQueries::kNoYes;

constexpr EnvelopeBinding kSdfEmitterBindings[] = {
    {kAttributes, "Life", 0, "Life"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Emission Rate", 0, "Emission Rate"},
    {kAttributes, "Life Randomness", 0, "Life Randomness"},
    {kAttributes, "Particle Radius", 0, "Particle Radius"},
    {kAttributes, "Max Particle Count", 0, "Max Particle Count"},
};

} // namespace

FwdParticleGPUSDFEmitterNode::FwdParticleGPUSDFEmitterNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    AddFloatProperty(kAttributes, "Life", "5", &m_life);
    AddFloatProperty(kAttributes, "Life Randomness", "0.9", &m_lifeRandomness);
    AddFloatProperty(kAttributes, "Emission Rate", "1", &m_emissionRate);
    AddFloatProperty(kAttributes, "Max Particle Count", "30000", &m_maxParticleCount);
    AddIntProperty(kAttributes, "Respawn Enabled", "1", &m_respawnEnabled);
    AddFloatProperty(kAttributes, "Particle Radius", "0.05", &m_particleRadius);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "SDF Width", "64", &m_sdfWidth);
    AddIntProperty(kAttributes, "SDF Height", "64", &m_sdfHeight);
    AddIntProperty(kAttributes, "SDF Depth", "64", &m_sdfDepth);
    AddMaterialProperties(*this);
    SetName("SDF Emitter");
}

FwdParticleGPUSDFEmitterNode::~FwdParticleGPUSDFEmitterNode() = default;

Fwd::ParticleGPUSDFEmitterNode& FwdParticleGPUSDFEmitterNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, m_node);
}

void FwdParticleGPUSDFEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUSDFEmitterNode& emitter = Target(engineNode);
    BindNamedEnvelopes(*this, emitter, kSdfEmitterBindings);
    BindMaterialProperties(*this, emitter);
    auto* shader = dynamic_cast<ShaderResource*>(m_shader);
    Fwd::BaseShader* own = shader ? shader->GetShaderInstance() : nullptr;
    emitter.SetActiveShader(own ? own : emitter.GetDefaultShader());
    emitter.m_respawnEnabled = m_respawnEnabled;
    emitter.m_sdfWidth = m_sdfWidth;
    emitter.m_sdfHeight = m_sdfHeight;
    emitter.m_sdfDepth = m_sdfDepth;
}

bool FwdParticleGPUSDFEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    const bool checkBox = name == "Respawn Enabled";
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (!checkBox)
            break;
        WrapperQueries::AppendOptions(query, kNoYes);
        return true;
    case FXBase::kQueryWidget:
        if (AnswerMaterialColourWidget(query))
            return true;
        if (!checkBox)
            break;
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
