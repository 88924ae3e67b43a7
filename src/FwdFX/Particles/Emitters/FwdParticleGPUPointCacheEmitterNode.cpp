#include "FwdFX/Particles/Emitters/FwdParticleGPUPointCacheEmitterNode.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr EnvelopeBinding kPointCacheBindings[] = {
    {kAttributes, "Life", 0, "Life"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Emission Rate", 0, "Emission Rate"},
    {kAttributes, "Life Randomness", 0, "Life Randomness"},
    {kAttributes, "Max Particle Count", 0, "Max Particle Count"},
};

} // namespace

FwdParticleGPUPointCacheEmitterNode::FwdParticleGPUPointCacheEmitterNode()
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
    SetName("Point Cache Emitter");
}

FwdParticleGPUPointCacheEmitterNode::~FwdParticleGPUPointCacheEmitterNode() = default;

Fwd::ParticleGPUPointCacheEmitterNode& FwdParticleGPUPointCacheEmitterNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, m_node);
}

void FwdParticleGPUPointCacheEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUPointCacheEmitterNode& emitter = Target(engineNode);
    BindNamedEnvelopes(*this, emitter, kPointCacheBindings);
    BindMaterialProperties(*this, emitter);
    auto* shader = dynamic_cast<ShaderResource*>(m_shader);
    emitter.SetCurrentEffect(shader ? shader->GetShaderInstance() : nullptr);
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
}

bool FwdParticleGPUPointCacheEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name != "Respawn Enabled")
            break;
        WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
        return true;
    case FXBase::kQueryWidget:
        if (AnswerMaterialColourWidget(query))
            return true;
        if (name != "Respawn Enabled")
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
