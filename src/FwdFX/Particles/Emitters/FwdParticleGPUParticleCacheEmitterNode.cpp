#include "FwdFX/Particles/Emitters/FwdParticleGPUParticleCacheEmitterNode.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr EnvelopeBinding kBaseBindings[] = {
    {kAttributes, "Max Particle Count", 0, "Max Particle Count"},
};

} // namespace

FwdParticleGPUParticleCacheEmitterNode::FwdParticleGPUParticleCacheEmitterNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Particle Cache", "0", &m_particleCache);
    AddResourceProperty(kAttributes, "Realflow Animation", "0", &m_realflowAnimation);
    AddEmitterProperties(*this, kAttributes, {{EmitterSetting::kMaxParticleCount, "30000"}});
    AddFloatProperty(kAttributes, "Playback Rate", "1", &m_playbackRate);
    AddFloatProperty(kAttributes, "Playback Time Offset", "0", &m_playbackTimeOffset);
    AddEmitterProperties(*this, kAttributes, {{EmitterSetting::kShader, "0"}});
    AddMaterialProperties(*this);
    SetName("Particle Cache Emitter");
}

FwdParticleGPUParticleCacheEmitterNode::~FwdParticleGPUParticleCacheEmitterNode() = default;

void FwdParticleGPUParticleCacheEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUCacheEmitterNode& emitter = Target(engineNode);
    emitter.SetCurrentEffect(BindEmitter(*this, emitter, kBaseBindings));
    // The two playback envelopes have no names of their own.
    BindPropertyEnvelope(kAttributes, "Playback Rate", 0, &emitter.m_playbackRate);
    BindPropertyEnvelope(kAttributes, "Playback Time Offset", 0, &emitter.m_playbackTimeOffset);
    auto* cache = dynamic_cast<FwdParticleCacheResource*>(m_particleCache);
    emitter.SetCache(cache ? cache->GetCache() : nullptr);
    auto* realflow = dynamic_cast<FwdRealflowResource*>(m_realflowAnimation);
    emitter.SetRealflowParticles(realflow ? realflow->GetParticles() : nullptr);
}

bool FwdParticleGPUParticleCacheEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerEmitterQuery(query, {}))
        return true;
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        if (name == "Particle Cache")
        {
            query.m_resourceClassIds.push_back(FwdParticleCacheResource::kClassId);
            return true;
        }
        if (name == "Realflow Animation")
        {
            query.m_resourceClassIds.push_back(FwdRealflowResource::kClassId);
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
