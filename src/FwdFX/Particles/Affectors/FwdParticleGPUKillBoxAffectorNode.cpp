/*
 * Declares the settings of a box that kills or decays particles, and passes them to an engine
 * node. Modes and shader are copied as plain fields, while the kill amount and decay rate go
 * through named envelopes. The query side also reads the current operation, so its answer about
 * "Decay Rate" changes with the stored value.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUKillBoxAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The first entry is the zero code and the default; the engine side tells only zero from non-zero.
constexpr Option kKillModes[] = {{0, "Inside"}, {1, "Outside"}};
constexpr Option kKillOperations[] = {{0, "Kill"}, {1, "Decay"}};
constexpr ChoiceProperty kKillBoxChoices[] = {{"Kill Mode", kKillModes}, {"Kill Operation", kKillOperations}};

// Property and envelope share one name in both rows, so a rename on either side breaks the
// pairing.
constexpr EnvelopeBinding kKillBoxBindings[] = {
    {kAttributes, "Particle Kill Amount", 0, "Particle Kill Amount"},
    {kAttributes, "Decay Rate", 0, "Decay Rate"},
};

} // namespace

FwdParticleGPUKillBoxAffectorNode::FwdParticleGPUKillBoxAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    AddIntProperty(kAttributes, "Kill Mode", "0", &m_killMode);
    AddIntProperty(kAttributes, "Kill Operation", "0", &m_killOperation);
    AddFloatProperty(kAttributes, "Decay Rate", "1", &m_decayRate);
    AddFloatProperty(kAttributes, "Particle Kill Amount", "1", &m_particleKillAmount);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUKillBoxAffectorNode::~FwdParticleGPUKillBoxAffectorNode() = default;

void FwdParticleGPUKillBoxAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUKillBoxAffectorNode& node = ChooseAffector(engineNode, m_node);
    // Codes go on as stored: the kernel reads any mode but 0 as outside and
    // any operation but 0 as a decay.
    node.m_killMode = static_cast<uint32_t>(m_killMode);
    // The cast keeps non-zero values non-zero: a stored -1 becomes 4294967295 and is still read as
    // a decay, while 0 stays a kill.
    node.m_killOperation = static_cast<uint32_t>(m_killOperation);
    node.m_activeShader = m_conventions.GetCompiledShader();
    BindNamedEnvelopes(*this, node, kKillBoxBindings);
}

bool FwdParticleGPUKillBoxAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The shared helpers go first, so the test below sees only queries that neither of them
    // answered.
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kKillBoxChoices))
        return true;
    // The property is checked for null before its name is read, since a query may carry none.
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property && query.m_property->GetName() == "Decay Rate")
    {
        // The rate means nothing while particles are killed outright.
        query.m_kind12Flag = m_killOperation == Fwd::ParticleGPUKillBoxAffectorNode::kDecay;
        // True says that the query was answered, not that the flag is set; a kill operation also
        // returns true, with the flag false.
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
