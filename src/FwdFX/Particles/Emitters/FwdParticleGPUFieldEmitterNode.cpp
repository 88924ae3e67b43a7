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
    emitter.SetCurrentEffect(BindEmitter(*this, emitter, kSpawnBindings));
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
}

bool FwdParticleGPUFieldEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerEmitterQuery(query, {"Respawn Enabled", "Lighting", "Per Pixel Lighting"}) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
