/*
 * Offers a gradient's mode, inversion and ranges as document properties and feeds them to an
 * engine generator. UpdateEngineNode copies the two integers and binds the three floats as
 * envelopes by their registered names. QueryProperty supplies the mode labels and the switch for
 * the inversion, and leaves other queries to the wrapper base.
 */
#include "FwdFX/TextureGenerators/FwdGradientGeneratorNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The first number of a pair is the value stored in "Mode". It reaches the engine's m_gradientMode
// unchanged, so the numbers have to match the engine's modes.
constexpr WrapperQueries::Option kGradientModeOptions[] = {{0, "Linear"}, {1, "Radial"}, {2, "Linear Clamped"}, {3, "Angular"}};

} // namespace

FwdGradientGeneratorNode::FwdGradientGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddIntProperty(kAttributesGroup, "Mode", "0", &m_mode);
    AddIntProperty(kAttributesGroup, "Inverted", "0", &m_inverted);
    AddFloatProperty(kAttributesGroup, "Inner Range", "0", &m_innerRange);
    AddFloatProperty(kAttributesGroup, "Outer Range", "1", &m_outerRange);
    AddFloatProperty(kAttributesGroup, "Falloff Power", "1", &m_falloffPower);
    SetName(kTypeName);
}

FwdGradientGeneratorNode::~FwdGradientGeneratorNode() = default;

void FwdGradientGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::GradientGeneratorNode*>(engineNode)
                      : nullptr;
    // The own node is used when nothing is given or the given node is not a gradient generator.
    Fwd::GradientGeneratorNode& engine = given ? *given : m_engine;
    // These two are copies, not bindings, so a later change needs another call to reach the
    // engine.
    engine.m_gradientMode = m_mode;
    engine.m_inverted = m_inverted;
    BindPropertyEnvelope(kAttributesGroup, "Inner Range", 0, &engine.m_innerRange);
    BindPropertyEnvelope(kAttributesGroup, "Outer Range", 0, &engine.m_outerRange);
    BindPropertyEnvelope(kAttributesGroup, "Falloff Power", 0, &engine.m_falloffPower);
}

bool FwdGradientGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerOptions(query, "Mode", kGradientModeOptions) ||
        WrapperQueries::AnswerSwitch(query, {"Inverted"}))
        return true;
    return FwdBaseGeneratorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
