#include "FwdFX/Particles/Emitters/FwdParticleGPUFieldEmitterNode.h"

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

constexpr EnvelopeBinding kFieldEmitterBindings[] = {
    {kAttributes, "Life", 0, "Life"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Emission Rate", 0, "Emission Rate"},
    {kAttributes, "Life Randomness", 0, "Life Randomness"},
    {kAttributes, "Max Particle Count", 0, "Max Particle Count"},
};

} // namespace

FwdParticleGPUFieldEmitterNode::FwdParticleGPUFieldEmitterNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    AddFloatProperty(kAttributes, "Life", "5", &m_life);
    AddFloatProperty(kAttributes, "Life Randomness", "0.9", &m_lifeRandomness);
    AddFloatProperty(kAttributes, "Emission Rate", "1", &m_emissionRate);
    AddFloatProperty(kAttributes, "Max Particle Count", "30000", &m_maxParticleCount);
    AddIntProperty(kAttributes, "Respawn Enabled", "1", &m_respawnEnabled);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddMaterialProperties(*this);
    SetName("Field Emitter");
}

FwdParticleGPUFieldEmitterNode::~FwdParticleGPUFieldEmitterNode() = default;

Fwd::ParticleGPUFieldEmitterNode& FwdParticleGPUFieldEmitterNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, m_node);
}

void FwdParticleGPUFieldEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUFieldEmitterNode& emitter = Target(engineNode);
    BindNamedEnvelopes(*this, emitter, kFieldEmitterBindings);
    BindMaterialProperties(*this, emitter);
    auto* shader = dynamic_cast<ShaderResource*>(m_shader);
    emitter.SetCurrentEffect(shader ? shader->GetShaderInstance() : nullptr);
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
}

bool FwdParticleGPUFieldEmitterNode::AnswerEmitterQuery(FXBase::PropertyQuery& query, bool& answered)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    const bool checkBox = WrapperQueries::IsOneOf(name, {"Respawn Enabled", "Lighting", "Per Pixel Lighting"});
    answered = true;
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
    answered = false;
    return false;
}

bool FwdParticleGPUFieldEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    bool answered = false;
    const bool result = AnswerEmitterQuery(query, answered);
    return answered ? result : FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
