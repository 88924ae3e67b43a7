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
    AddEmitterProperties(*this, kAttributes, kSpawnSettings);
    AddEmitterProperties(*this, kAttributes, {{EmitterSetting::kShader, "0"}});
    AddMaterialProperties(*this);
    SetName("Field Emitter");
}

FwdParticleGPUFieldEmitterNode::~FwdParticleGPUFieldEmitterNode() = default;

void FwdParticleGPUFieldEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUFieldEmitterNode& emitter = Target(engineNode);
    emitter.SetCurrentEffect(BindEmitter(*this, emitter, kFieldEmitterBindings));
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
}

bool FwdParticleGPUFieldEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerEmitterQuery(query, {"Respawn Enabled", "Lighting", "Per Pixel Lighting"}) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
