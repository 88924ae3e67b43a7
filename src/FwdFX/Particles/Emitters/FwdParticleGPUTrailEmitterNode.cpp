/*
 * Declares the settings of the emitter that spawns from another emitter's particles and carries
 * them to the engine by three routes. Float settings go through the binding table, modes and
 * switches are copied in UpdateEngineNode, and the four life coefficients are written to the
 * wrapper's own m_node in Update. Queries are tried against the emitter lists first, then the life
 * coefficient curve, then the base class.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUTrailEmitterNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleEmitterWrappers::AnswerLifeCoefficientsCurve;
using ParticleEmitterWrappers::kColourControl;
using ParticleEmitterWrappers::kEmission;
using ParticleEmitterWrappers::kLifeCoeffs;
using WrapperQueries::kAttributes;

using WrapperQueries::Option;

// A trail particle's colour starts from its source's unless a colour input
// says otherwise.
constexpr Option kTrailColourModes[] = {
    {0, "Source Particle Colour"}, {1, "Selected Single Colour"}, {2, "Emission Time"}, {3, "Random Colour"}};

// The life coefficients are a float property too but have no row, because Update copies them.
// Emission settings such as life and rate are also absent, as they belong to the emission group
// and this node uses BindEmissionEmitter.
constexpr EnvelopeBinding kTrailEmitterBindings[] = {
    {kAttributes, "Max Particles Per Source Particle", 0, "Max Particles Per Source Particle"},
    {kAttributes, "Initial Velocity Amount", 0, "Initial Velocity Amount"},
    {kAttributes, "Initial Velocity Tangent Amount", 0, "Initial Velocity Tangent Amount"},
    {kAttributes, "Parent Transform Randomness", 0, "Parent Transform Randomess"},
    {kAttributes, "Parent Transform Weight", 0, "Parent Transform Weight"},
    {kColourControl, "Colour Selection Parameter", 0, "Colour Selection Parameter"},
};

} // namespace

FwdParticleGPUTrailEmitterNode::FwdParticleGPUTrailEmitterNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Max Particles Per Source Particle", "50", &m_maxParticlesPerSourceParticle);
    AddIntProperty(kAttributes, "Use Parent Particle Count", "0", &m_useParentParticleCount);
    AddIntProperty(kAttributes, "Use Source Particle Fade", "1", &m_useSourceParticleFade);
    AddFloatProperty(kAttributes, "Initial Velocity Amount", "0", &m_initialVelocityAmount);
    AddFloatProperty(kAttributes, "Initial Velocity Tangent Amount", "0", &m_initialVelocityTangentAmount);
    AddFloatProperty(kAttributes, "Parent Transform Weight", "0", &m_parentTransformWeight);
    // One property covers all four coefficients: the text carries four values and the array decays
    // to a pointer to its first element. The number of values in the text has to agree with the
    // array's length of 4.
    AddFloatProperty(kAttributes, kLifeCoeffs, "1,1,1,1", m_lifeCoefficients);
    AddFloatProperty(kAttributes, "Parent Transform Randomness", "0", &m_parentTransformRandomness);
    // Lists its own emission defaults, so edits here leave the other emitters alone. Both
    // randomness values start at 0.0.
    AddEmitterProperties(*this, kEmission,
                         {{EmitterSetting::kEmitterActive, "1.0"},
                          {EmitterSetting::kLife, "5.0"},
                          {EmitterSetting::kRandomness, "0.0"},
                          {EmitterSetting::kMaxParticleCount, "30000"},
                          {EmitterSetting::kRespawnEnabled, "1"},
                          {EmitterSetting::kLifeRandomness, "0.0"},
                          {EmitterSetting::kEmissionRate, "1"},
                          {EmitterSetting::kShader, "0"}});
    AddIntProperty(kColourControl, "Colour Selection Mode", "0", &m_colourSelectionMode);
    AddFloatProperty(kColourControl, "Colour Selection Parameter", "1", &m_colourSelectionParameter);
    AddMaterialProperties(*this);
    AddGroupAlias(kEmission, kAttributes);
    SetName("Trail Emitter");
}

FwdParticleGPUTrailEmitterNode::~FwdParticleGPUTrailEmitterNode() = default;

void FwdParticleGPUTrailEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUTrailEmitterNode& emitter = Target(engineNode);
    // Runs after the base class has handled the node. The returned shader becomes the current
    // effect, and the plain fields are filled in afterwards.
    emitter.SetCurrentEffect(BindEmissionEmitter(*this, emitter, kTrailEmitterBindings));
    emitter.m_colourSelectionMode = m_colourSelectionMode;
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
    // The switches are reduced to 0 or 1, so a stored 5 reaches the engine as 1. The colour
    // selection mode above is copied unchanged, because its value picks one of several modes.
    emitter.m_useParentParticleCount = m_useParentParticleCount ? 1 : 0;
    emitter.m_useSourceParticleFade = m_useSourceParticleFade ? 1 : 0;
}

void FwdParticleGPUTrailEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // Copies component by component into m_node on every update, so an edited coefficient takes
    // effect at the next one. The bound of 4 has to match the array length on both sides.
    for (int c = 0; c < 4; ++c)
        m_node.m_lifeCoefficients[c] = m_lifeCoefficients[c];
}

bool FwdParticleGPUTrailEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Named once because the same three switches fill two of the lists below. An initializer_list
    // only refers to its backing array, which lives as long as this local, so it stays valid for
    // the call but must not be kept beyond this function.
    const std::initializer_list<const char*> switches = {"Use Parent Particle Count", "Respawn Enabled",
                                                         "Use Source Particle Fade"};
    // The trail emitter passes its own mode labels, so value 0 reads "Source Particle Colour" and
    // value 3 "Random Colour". Their order and numbers have to agree with what the engine emitter
    // expects in m_colourSelectionMode. The curve is asked only when the lists did not answer the
    // query.
    if (AnswerEmitterQuery(query, {switches, switches, {{"Colour Selection Mode", kTrailColourModes}}}) ||
        AnswerLifeCoefficientsCurve(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
