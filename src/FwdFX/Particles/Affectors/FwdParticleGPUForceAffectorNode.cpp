/*
 * Offers a force affector's amount, radius, randomness and mode as properties and passes them to
 * an engine node. The constructor declares them, Update sends the life-effect curve after the base
 * update, and UpdateEngineNode binds the three floats as envelopes and assigns mode and shader.
 * The same property names must appear in the constructor and in the tables.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUForceAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// These codes are what the document stores and the engine receives, so renumbering them would
// change the meaning of saved nodes. The default of 0 is the directional force.
constexpr Option kForceModes[] = {{0, "Directional Force"}, {1, "Repel"}, {2, "Attract"}};
constexpr ChoiceProperty kForceChoices[] = {{"Mode", kForceModes}};

// "Mode" has no row because it is an integer that UpdateEngineNode assigns directly.
constexpr EnvelopeBinding kForceBindings[] = {
    {kAttributes, "Amount", 0, "Amount"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
};

} // namespace

FwdParticleGPUForceAffectorNode::FwdParticleGPUForceAffectorNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Amount", "1.0", &m_amount);
    AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    AddFloatProperty(kAttributes, "Randomness", "0.0", &m_randomness);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUForceAffectorNode::~FwdParticleGPUForceAffectorNode() = default;

void FwdParticleGPUForceAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUForceAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The base handles the engine node first, and this class then sets its own values on the node
    // ChooseAffector returns.
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUForceAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kForceBindings);
    // Codes outside the list go on as stored; the kernel reads any code but
    // directional and repel as attract.
    node.m_forceMode = m_mode;
    node.m_activeShader = m_conventions.GetCompiledShader();
}

bool FwdParticleGPUForceAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // If the shared handler answers, the mode list is not consulted; the base gets only what both
    // decline.
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kForceChoices))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUForceAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                          const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
