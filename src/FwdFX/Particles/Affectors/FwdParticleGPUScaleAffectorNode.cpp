/*
 * Presents the settings of a particle size affector as properties and copies them to the engine
 * node in a single step. There is no Update override, so UpdateEngineNode does all the transfer:
 * float settings are bound as envelopes, while blend mode, falloff shape, shader and life-effect
 * curve are assigned directly. QueryProperty supplies the option lists for the two integer codes.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUScaleAffectorNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr Option kScaleBlendModes[] = {{0, "Blend"}, {1, "Add"}, {2, "Subtract"}, {3, "Max"}, {4, "Min"}};
constexpr Option kFalloffShapes[] = {{0, "Point"}, {1, "Line"}, {2, "Plane"}};
// Rows are found by property name, so these strings must stay equal to the ones in the
// constructor.
constexpr ChoiceProperty kScaleChoices[] = {{"Blend Mode", kScaleBlendModes}, {"Falloff Shape", kFalloffShapes}};

constexpr EnvelopeBinding kScaleBindings[] = {
    {kAttributes, "Scale Amount", 0, "Scale Amount"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
};

} // namespace

FwdParticleGPUScaleAffectorNode::FwdParticleGPUScaleAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    AddFloatProperty(kAttributes, "Scale Amount", "1.0", &m_scaleAmount);
    AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    AddFloatProperty(kAttributes, "Inner Radius", "0", &m_innerRadius);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddIntProperty(kAttributes, "Falloff Shape", "0", &m_falloffShape);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    SetName(GetNodeTypeName());
}

FwdParticleGPUScaleAffectorNode::~FwdParticleGPUScaleAffectorNode() = default;

void FwdParticleGPUScaleAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUScaleAffectorNode& node = ChooseAffector(engineNode, m_node);
    // Covers the amount, both radii and the randomness; the members behind them are never assigned
    // to the engine node directly here.
    BindNamedEnvelopes(*this, node, kScaleBindings);
    // Codes go on as stored: the kernel reads an unknown mode as a blend
    // and an unknown shape as a point.
    node.m_blendMode = static_cast<uint32_t>(m_blendMode);
    // A negative code wraps in the cast: -1 becomes 4294967295, which the kernel then treats as an
    // unknown shape.
    node.m_falloffShape = static_cast<uint32_t>(m_falloffShape);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // Copies into the chosen node rather than m_node, unlike the sibling wrappers that refresh the
    // curve from Update. Without this line the curve would not leave the document.
    m_conventions.CopyLifeEffectCoeffs(node);
}

bool FwdParticleGPUScaleAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kScaleChoices))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
