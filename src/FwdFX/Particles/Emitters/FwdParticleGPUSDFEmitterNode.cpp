/*
 * Declares the settings of the emitter that works from a distance volume and copies them to the
 * engine emitter. Emission values and the particle radius travel through the binding table, while
 * the volume's cell counts and the respawn switch are assigned directly. Shader choice differs
 * from the sibling emitters: a default shader from the engine emitter steps in when the node has
 * none of its own.
 */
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
    AddEmitterProperties(*this, kAttributes, kSpawnSettings);
    AddFloatProperty(kAttributes, "Particle Radius", "0.05", &m_particleRadius);
    AddEmitterProperties(*this, kAttributes, {{EmitterSetting::kShader, "0"}});
    // The three counts multiply: 64 x 64 x 64 gives 262,144 cells, and 128 on each axis gives
    // 2,097,152, eight times as many. The default texts repeat the member initialisers in the
    // header, so change both together.
    AddIntProperty(kAttributes, "SDF Width", "64", &m_sdfWidth);
    AddIntProperty(kAttributes, "SDF Height", "64", &m_sdfHeight);
    AddIntProperty(kAttributes, "SDF Depth", "64", &m_sdfDepth);
    AddMaterialProperties(*this);
    SetName("SDF Emitter");
}

FwdParticleGPUSDFEmitterNode::~FwdParticleGPUSDFEmitterNode() = default;

void FwdParticleGPUSDFEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUSDFEmitterNode& emitter = Target(engineNode);
    Fwd::BaseShader* own = BindEmitter(*this, emitter, kSdfEmitterBindings);
    // BindEmitter returns null when the node supplies no shader, and the emitter's default is then
    // made active. The choice is made again on each call, so removing the node's shader brings the
    // default back.
    emitter.SetActiveShader(own ? own : emitter.GetDefaultShader());
    emitter.m_respawnEnabled = m_respawnEnabled;
    emitter.m_sdfWidth = m_sdfWidth;
    emitter.m_sdfHeight = m_sdfHeight;
    emitter.m_sdfDepth = m_sdfDepth;
}

bool FwdParticleGPUSDFEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerEmitterQuery(query, {"Respawn Enabled"}) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
