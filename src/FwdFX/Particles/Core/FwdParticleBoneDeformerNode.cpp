/*
 * Declares the bone deformer's settings and writes them to its engine node. The motion settings,
 * start-up and event handling come from the wrapper base, whose Initialise calls UpdateEngineNode
 * before the modifier base initialises, so that method must not rely on anything set up there.
 * Animated settings are bound as envelopes, while the source mode is copied as a plain value.
 */
#include "FwdFX/Particles/Core/FwdParticleBoneDeformerNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Core/FwdParticleMeshDeformerNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The envelope keeps its stored spelling "Randomess"; the property reads
// "Randomness".
// After the motion settings, in binding order.
constexpr EnvelopeBinding kBoneDeformerBindings[] = {
    {kParticleDeformerGroup, "Rotation Velocity Amount", 0, "Rotation Velocity Amount"},
    {kParticleDeformerGroup, "Rotation Randomness", 0, "Rotation Randomess"},
    {kParticleDeformerGroup, "Sub-Bone Separation Start", 0, "Sub-Bone Separation Start"},
    {kParticleDeformerGroup, "Sub-Bone Separation Randomess", 0, "Sub-Bone Separation Randomess"},
};

using WrapperQueries::Option;
constexpr Option kSourceModes[] = {{0, "Mesh Bones"}, {1, "Mesh Chunks"}};

} // namespace

FwdParticleBoneDeformerNode::FwdParticleBoneDeformerNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    DeclareMotionProperties();
    AddFloatProperty(kParticleDeformerGroup, "Rotation Velocity Amount", "0", &m_rotationVelocityAmount);
    AddFloatProperty(kParticleDeformerGroup, "Rotation Randomness", "0", &m_rotationRandomness);
    AddFloatProperty(kParticleDeformerGroup, "Sub-Bone Separation Start", "0", &m_subBoneSeparationStart);
    // Property, envelope and binding row share this spelling, so correcting it here alone would
    // break the match.
    AddFloatProperty(kParticleDeformerGroup, "Sub-Bone Separation Randomess", "0", &m_subBoneSeparationRandomness);
    AddIntProperty(kParticleDeformerGroup, "Source Mode", "0", &m_sourceMode);
    SetName("Particle Bone Deformer");
}

FwdParticleBoneDeformerNode::~FwdParticleBoneDeformerNode() = default;

void FwdParticleBoneDeformerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // This has to come first: it runs the base update, binds the motion envelopes ahead of those
    // below and returns the node that the next two lines write.
    Fwd::ParticleBoneDeformerNode& deformer = WriteDeformer(engineNode);
    BindNamedEnvelopes(*this, deformer, kBoneDeformerBindings);
    deformer.m_sourceMode = m_sourceMode;
}

bool FwdParticleBoneDeformerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The yes/no choice shows as a switch.
    static constexpr WrapperQueries::ChoiceProperty kBoneDeformerChoices[] = {
        {"Source Mode", kSourceModes}, {"Fixed Update Rate Enabled", WrapperQueries::kNoYes}};
    // "Fixed Update Rate Enabled" is in both the switch and the choice list; the switch is asked
    // first, so it wins where both could answer. The base sees only queries that all three turn
    // down.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query, {"Fixed Update Rate Enabled"}) ||
           WrapperQueries::AnswerChoice(query, kBoneDeformerChoices) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
