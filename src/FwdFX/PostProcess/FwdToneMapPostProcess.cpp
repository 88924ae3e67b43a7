/*
 * Puts a tone mapping engine node behind a set of named, editable properties. The constructor ties
 * each property to a member, and UpdateEngineNode carries the values to whichever engine node is
 * chosen. The float values travel as envelopes looked up by group and name, so those names must be
 * the same in both places. QueryProperty describes the mode list and the shader property to
 * whoever asks.
 */
#include "FwdFX/PostProcess/FwdToneMapPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace ToneMapWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kToneMapMode = "Tone Map Mode";
constexpr const char* kAdaptionRate = "Adaption Rate";
constexpr const char* kExposure = "Exposure";
constexpr const char* kIso = "ISO (Sensitivity)";
constexpr const char* kFStop = "F/stop";
constexpr const char* kGamma = "Gamma";

// The number is what m_toneMapMode stores and what the engine receives, with no translation
// between, so it has to follow the engine's numbering. The text is only a label.
constexpr WrapperQueries::Option kToneMapModes[] = {
    {0, "Direct (Pass Through Linear)"},
    {1, "Linear To Gamma"},
    {2, "Reinhard"},
    {3, "Filmic"},
    {4, "Max-White"},
    {5, "Linear-Camera"},
    {6, "AutoLinear-Camera"},
    {7, "Preserve Contrast"},
};
constexpr WrapperQueries::ChoiceProperty kToneMapChoices[] = {{kToneMapMode, kToneMapModes}};

} // namespace ToneMapWrapperDetail

FwdToneMapPostProcess::FwdToneMapPostProcess()
{
    using namespace ToneMapWrapperDetail;
    SetNodeShape(kNodeShape);
    m_shaderProperty.Declare(*this);
    // "6" selects "AutoLinear-Camera" in kToneMapModes. The default is stated here and again as
    // the member's initialiser in the header, so change both together.
    AddIntProperty(kAttributes, kToneMapMode, "6", &m_toneMapMode);
    AddFloatProperty(kAttributes, kAdaptionRate, "1", &m_adaptionRate);
    AddFloatProperty(kAttributes, kExposure, "0.01", &m_exposure);
    AddFloatProperty(kAttributes, kIso, "100", &m_iso);
    AddFloatProperty(kAttributes, kFStop, "2.8", &m_fStop);
    AddFloatProperty(kAttributes, kGamma, "2.2", &m_gamma);
    SetName(kTypeName);
}

FwdToneMapPostProcess::~FwdToneMapPostProcess() = default;

void FwdToneMapPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace ToneMapWrapperDetail;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ToneMapPostProcess& target =
        ChooseEngineNode<Fwd::ToneMapPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kAdaptionRate, 0, &target.m_adaptionRate);
    BindPropertyEnvelope(kAttributes, kExposure, 0, &target.m_exposure);
    BindPropertyEnvelope(kAttributes, kIso, 0, &target.m_iso);
    BindPropertyEnvelope(kAttributes, kFStop, 0, &target.m_fStop);
    BindPropertyEnvelope(kAttributes, kGamma, 0, &target.m_gamma);
    // The mode is a plain integer copied at each update, unlike the envelopes bound above.
    target.m_toneMapMode = m_toneMapMode;
    m_shaderProperty.Apply(target);
}

bool FwdToneMapPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first answer that returns true ends the chain, so the base sees only the queries left
    // over.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerChoice(query, ToneMapWrapperDetail::kToneMapChoices) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
