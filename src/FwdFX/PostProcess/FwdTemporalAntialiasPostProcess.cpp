/*
 * Maps document settings for temporal antialiasing onto an engine node. It builds on the plain
 * modifier wrapper, so its update and its unanswered queries go to that base instead of the
 * video-processing one. The two floats are bound to envelopes, and the motion vector choice is
 * copied as an integer.
 */
#include "FwdFX/PostProcess/FwdTemporalAntialiasPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace TemporalAntialiasWrapperDetail {

constexpr const char* kActive = "Active";
constexpr const char* kSoftness = "Softness";
constexpr const char* kUseMotionVectors = "Use Motion Vectors";

} // namespace TemporalAntialiasWrapperDetail

FwdTemporalAntialiasPostProcess::FwdTemporalAntialiasPostProcess()
{
    using namespace TemporalAntialiasWrapperDetail;
    m_shaderProperty.Declare(*this);
    // "Active" is declared here like the softness, and the update binds it to the engine's
    // envelope by the same constant.
    AddFloatProperty(WrapperQueries::kAttributes, kActive, "1", &m_activeValue);
    AddFloatProperty(WrapperQueries::kAttributes, kSoftness, "0.5", &m_softnessValue);
    AddIntProperty(WrapperQueries::kAttributes, kUseMotionVectors, "1", &m_useMotionVectors);
    SetName(kTypeName);
}

FwdTemporalAntialiasPostProcess::~FwdTemporalAntialiasPostProcess() = default;

void FwdTemporalAntialiasPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace TemporalAntialiasWrapperDetail;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::TemporalAntialiasPostProcess& target = Target(engineNode);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kActive, 0, &target.m_active);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kSoftness, 0, &target.m_softness);
    m_shaderProperty.Apply(target);
    // The switch has no envelope, so a change takes effect on the engine node at the next update.
    target.m_useMotionVectors = m_useMotionVectors;
}

bool FwdTemporalAntialiasPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The integer property is presented as a switch, matching its default of 1 for on.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query, {TemporalAntialiasWrapperDetail::kUseMotionVectors}) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
