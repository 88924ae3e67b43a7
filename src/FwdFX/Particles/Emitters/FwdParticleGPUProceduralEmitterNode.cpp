/*
 * Declares the procedural emitter's settings and moves them to the engine emitter by two routes.
 * Values listed in the binding table go through BindEmitter, while the respawn switch and the
 * lighting integers are copied by hand in UpdateEngineNode. The baked shader helper is declared in
 * the constructor and then gets a turn in Update, OnPropertyChanged and QueryProperty, next to the
 * base class.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUProceduralEmitterNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Rows are found by group and property name, so the text here has to match the declared name
// exactly. A new float setting such as Shadow Opacity needs a row here as well as its Add call,
// whereas a new integer switch needs a copy in UpdateEngineNode.
constexpr EnvelopeBinding kProceduralEmitterBindings[] = {
    {kAttributes, "Life", 0, "Life"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Emission Rate", 0, "Emission Rate"},
    {kAttributes, "Life Randomness", 0, "Life Randomness"},
    {kAttributes, "Shadow Opacity", 0, "Shadow Opacity"},
    {kAttributes, "Max Particle Count", 0, "Max Particle Count"},
};

} // namespace

FwdParticleGPUProceduralEmitterNode::FwdParticleGPUProceduralEmitterNode()
{
    SetColour(kNodeColour);
    AddEmitterProperties(*this, kAttributes, kSpawnSettings);
    AddFloatProperty(kAttributes, "Shadow Opacity", "1", &m_shadowOpacity);
    AddIntProperty(kAttributes, "Lighting", "1", &m_lighting);
    AddIntProperty(kAttributes, "Per Pixel Lighting", "0", &m_perPixelLighting);
    AddIntProperty(kAttributes, "Per Pixel Lighting Samples", "4", &m_perPixelLightingSamples);
    AddEmitterProperties(*this, kAttributes, {{EmitterSetting::kShader, "0"}});
    AddMaterialProperties(*this);
    m_bakedShader.Declare();
    SetName("Procedural Emitter");
}

FwdParticleGPUProceduralEmitterNode::~FwdParticleGPUProceduralEmitterNode() = default;

void FwdParticleGPUProceduralEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUProceduralEmitterNode& emitter = Target(engineNode);
    // BindEmitter applies the table and also yields the shader that becomes the current effect, so
    // the two steps cannot be separated.
    emitter.SetCurrentEffect(BindEmitter(*this, emitter, kProceduralEmitterBindings));
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
    emitter.m_lighting = m_lighting;
    emitter.m_perPixelLighting = m_perPixelLighting;
    emitter.m_perPixelLightingSamples = m_perPixelLightingSamples;
}

void FwdParticleGPUProceduralEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_bakedShader.Update();
}

// The helper's result is dropped on purpose: the base class hears of every change, including one
// the baked shader has already dealt with.
void FwdParticleGPUProceduralEmitterNode::OnPropertyChanged(FXBase::Property* property)
{
    (void)m_bakedShader.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdParticleGPUProceduralEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first handler to return true ends the chain, so the baked shader can claim a query
    // before the switch list or the base class sees it.
    return m_bakedShader.QueryProperty(query) ||
           AnswerEmitterQuery(query, {"Respawn Enabled", "Lighting", "Per Pixel Lighting"}) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
