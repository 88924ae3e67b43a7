/*
 * Connects the document's noise settings to the engine's noise effect. Construction declares each
 * setting with a text default and a member to hold it; an update then binds the floats to the
 * envelopes of the chosen engine node, copies the integers and applies the shader. Property
 * queries are tried against the wrapper's own answers first and go to the base when none fits.
 */
#include "FwdFX/PostProcess/FwdNoisePostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace NoiseWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kIntensity = "Intensity";
constexpr const char* kAmount = "Amount";
constexpr const char* kScale = "Scale";
constexpr const char* kAnimationRate = "Animation Rate";
constexpr const char* kAttack = "Attack";
constexpr const char* kDecay = "Decay";
constexpr const char* kRgbNoise = "RGB Noise";
constexpr const char* kMode = "Mode";
constexpr const char* kInterpolation = "Interpolation";

constexpr WrapperQueries::Option kNoiseModes[] = {
    {Fwd::NoisePostProcess::kPoints, "Points"},
    {Fwd::NoisePostProcess::kLines, "Lines"},
    {Fwd::NoisePostProcess::kTimeFilteredPoints, "Time Filtered Points"}};
// Ties the options to the property name, so that one AnswerChoice call can serve the mode query.
constexpr WrapperQueries::ChoiceProperty kNoiseChoices[] = {{kMode, kNoiseModes}};
constexpr WrapperQueries::Option kNoiseSolidOnlyOptions[] = {{0, "No"}, {1, "Yes"}};

} // namespace NoiseWrapperDetail

FwdNoisePostProcess::FwdNoisePostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace NoiseWrapperDetail;
    SetNodeShape(kNodeShape);
    // The text defaults here repeat the member initialisers in the class, such as "0.2" and 0.2f
    // for the amount, so the two have to be kept in step.
    AddFloatProperty(kAttributes, kIntensity, "1", &m_intensity);
    AddFloatProperty(kAttributes, kAmount, "0.2", &m_amount);
    AddFloatProperty(kAttributes, kScale, "1", &m_scale);
    AddFloatProperty(kAttributes, kAnimationRate, "1000", &m_animationRate);
    AddFloatProperty(kAttributes, kAttack, "0.1", &m_attack);
    AddFloatProperty(kAttributes, kDecay, "0.8", &m_decay);
    AddIntProperty(kAttributes, kRgbNoise, "0", &m_rgbNoise);
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    AddIntProperty(kAttributes, kInterpolation, "0", &m_interpolation);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdNoisePostProcess::~FwdNoisePostProcess() = default;

void FwdNoisePostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace NoiseWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::NoisePostProcess& target = ChooseEngineNode<Fwd::NoisePostProcess>(engineNode, m_node);
    // The order of these bindings differs from the declarations, which does no harm because each
    // is matched by name.
    BindPropertyEnvelope(kAttributes, kIntensity, 0, &target.m_intensity);
    BindPropertyEnvelope(kAttributes, kScale, 0, &target.m_scale);
    BindPropertyEnvelope(kAttributes, kAmount, 0, &target.m_amount);
    BindPropertyEnvelope(kAttributes, kAnimationRate, 0, &target.m_animationRate);
    BindPropertyEnvelope(kAttributes, kAttack, 0, &target.m_attack);
    BindPropertyEnvelope(kAttributes, kDecay, 0, &target.m_decay);
    // The three integers are plain copies, so a changed mode or switch needs another update to
    // reach the engine node, unlike the bound envelopes above.
    target.m_rgbNoise = m_rgbNoise;
    target.m_mode = m_mode;
    target.m_interpolation = m_interpolation;
    m_shaderProperty.Apply(target);
}

bool FwdNoisePostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace NoiseWrapperDetail;
    // The chain stops at the first helper that returns true, so the later ones and the base never
    // see a query that is already answered.
    if (WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kNoiseChoices) ||
        WrapperQueries::AnswerSwitch(query, {PostProcessWrappers::kApplyToSolidGeometryOnly, kRgbNoise,
                                             kInterpolation}) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
        WrapperQueries::AnswerOptions(query, PostProcessWrappers::kApplyToSolidGeometryOnly,
                                      kNoiseSolidOnlyOptions))
        return true;
    // Covers the two fade times only; the same kind of query about another property falls through
    // to the base.
    if (query.m_kind == FXBase::kQueryFlag12 && WrapperQueries::IsOneOf(WrapperQueries::NameOf(query),
                                                                       {kAttack, kDecay}))
    {
        // Only the time-filtered points fade in and out.
        query.m_kind12Flag = m_mode == Fwd::NoisePostProcess::kTimeFilteredPoints;
        // True means that the query was answered, not that the flag is set: in points mode,
        // "Attack" gets a false flag and still returns true here, which keeps the base from
        // answering it again.
        return true;
    }
    return FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
