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

} // namespace

FwdParticleGPUPointCacheEmitterNode::FwdParticleGPUPointCacheEmitterNode()
{
    SetColour(kNodeColour);
    AddEmitterProperties(*this, kAttributes, kSpawnSettings);
    AddEmitterProperties(*this, kAttributes, {{EmitterSetting::kShader, "0"}});
    AddMaterialProperties(*this);
    SetName("Point Cache Emitter");
}

FwdParticleGPUPointCacheEmitterNode::~FwdParticleGPUPointCacheEmitterNode() = default;

void FwdParticleGPUPointCacheEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUPointCacheEmitterNode& emitter = Target(engineNode);
    emitter.SetCurrentEffect(BindEmitter(*this, emitter, kSpawnBindings));
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
}

bool FwdParticleGPUPointCacheEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerEmitterQuery(query, {"Respawn Enabled"}) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
