/*
 * Carries the slit scan settings from document properties to an engine node. The constants name
 * each property once for declaring, binding and querying. On an update the two floats are bound to
 * envelopes, while the direction and the shader are pushed across as they stand at that moment.
 */
#include "FwdFX/PostProcess/FwdSlitScanPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace SlitScanWrapperDetail {

constexpr const char* kGapWidth = "Gap Width";
constexpr const char* kDelayRange = "Delay Range";
constexpr const char* kDirection = "Direction";
// The numbers are the stored property values: a document holding 2 shows "-X".
constexpr WrapperQueries::Option kDirections[] = {{0, "+X"}, {1, "+Y"}, {2, "-X"}, {3, "-Y"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kDirection, kDirections}};

} // namespace SlitScanWrapperDetail

FwdSlitScanPostProcess::FwdSlitScanPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    using namespace SlitScanWrapperDetail;
    AddFloatProperty(WrapperQueries::kAttributes, kGapWidth, "0", &m_gapWidth);
    AddFloatProperty(WrapperQueries::kAttributes, kDelayRange, "30", &m_delayRange);
    AddIntProperty(WrapperQueries::kAttributes, kDirection, "0", &m_direction);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdSlitScanPostProcess::~FwdSlitScanPostProcess() = default;

void FwdSlitScanPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace SlitScanWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::SlitScanPostProcess& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kGapWidth, 0, &target.m_gapWidth);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kDelayRange, 0, &target.m_delayRange);
    // This is a plain copy, not an envelope, so a changed direction reaches the engine only at the
    // next update. A stored 3 arrives as 3.
    target.m_direction = m_direction;
    m_shaderProperty.Apply(target);
}

bool FwdSlitScanPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The direction's options are tried first and the base last; the first true answer ends the
    // search.
    return WrapperQueries::AnswerChoice(query, SlitScanWrapperDetail::kChoices) ||
           PostProcessWrappers::AnswerQuery(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
