/*
 * Presents the noise generator's settings in the document and forwards them to an engine node.
 * Floats are bound as envelopes by name and the two integers are copied, on the given generator or
 * the wrapper's own. QueryProperty describes the switch and the mode list, and ties the
 * availability of two properties to the current mode.
 */
#include "FwdFX/TextureGenerators/FwdNoiseGeneratorNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace NoiseGeneratorWrapperDetail {

// The values come from the engine's own constants because m_mode is later copied straight into the
// engine's m_noiseMode.
constexpr WrapperQueries::Option kNoiseModes[] = {
    {Fwd::NoiseGeneratorNode::kPoints, "Points"},
    {Fwd::NoiseGeneratorNode::kLines, "Lines"},
    {Fwd::NoiseGeneratorNode::kTimeFilteredPoints, "Time Filtered Points"}};
// The name here has to equal the one registered in the constructor for the list to reach that
// property.
constexpr WrapperQueries::ChoiceProperty kNoiseChoices[] = {{"Mode", kNoiseModes}};

} // namespace NoiseGeneratorWrapperDetail

FwdNoiseGeneratorNode::FwdNoiseGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddFloatProperty(kAttributesGroup, "Intensity", "1", &m_intensity);
    AddFloatProperty(kAttributesGroup, "Amount", "0.2", &m_amount);
    AddFloatProperty(kAttributesGroup, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributesGroup, "Animation Rate", "1000", &m_animationRate);
    AddFloatProperty(kAttributesGroup, "Attack", "0.1", &m_attack);
    AddFloatProperty(kAttributesGroup, "Decay", "0.8", &m_decay);
    AddIntProperty(kAttributesGroup, "RGB Noise", "0", &m_rgbNoise);
    AddIntProperty(kAttributesGroup, "Mode", "0", &m_mode);
    SetName(kTypeName);
}

FwdNoiseGeneratorNode::~FwdNoiseGeneratorNode() = default;

void FwdNoiseGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    Fwd::NoiseGeneratorNode& target =
        FwdBaseModifier::ChooseEngineNode(engineNode, Fwd::BaseGeneratorNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributesGroup, "Intensity", 0, &target.m_intensity);
    BindPropertyEnvelope(kAttributesGroup, "Amount", 0, &target.m_amount);
    // The engine's member is called m_noiseScale, though the property and the wrapper's member say
    // scale.
    BindPropertyEnvelope(kAttributesGroup, "Scale", 0, &target.m_noiseScale);
    BindPropertyEnvelope(kAttributesGroup, "Animation Rate", 0, &target.m_animationRate);
    BindPropertyEnvelope(kAttributesGroup, "Attack", 0, &target.m_attack);
    BindPropertyEnvelope(kAttributesGroup, "Decay", 0, &target.m_decay);
    target.m_rgbNoise = m_rgbNoise;
    target.m_noiseMode = m_mode;
}

bool FwdNoiseGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerSwitch(query, {"RGB Noise"}) ||
        WrapperQueries::AnswerChoice(query, NoiseGeneratorWrapperDetail::kNoiseChoices))
        return true;
    // The query counts as answered in every mode, and the flag holds the result: false for points
    // and lines, true for time-filtered points. Returning true also keeps the wrapper base from
    // being asked.
    if (query.m_kind == FXBase::kQueryFlag12 &&
        WrapperQueries::IsOneOf(WrapperQueries::NameOf(query), {"Attack", "Decay"}))
    {
        query.m_kind12Flag = m_mode == Fwd::NoiseGeneratorNode::kTimeFilteredPoints;
        return true;
    }
    return FwdBaseGeneratorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
