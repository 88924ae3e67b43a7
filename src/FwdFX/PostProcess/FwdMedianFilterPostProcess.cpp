/*
 * Wraps the engine's median filter for the document: the constructor declares the pass count as a
 * property, and an update copies the stored count to an engine node, either the one handed in or
 * the wrapper's own.
 */
#include "FwdFX/PostProcess/FwdMedianFilterPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdMedianFilterPostProcessNode::FwdMedianFilterPostProcessNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, false)
{
    AddIntProperty(WrapperQueries::kAttributes, kIterations, "1", &m_iterations);
    SetName(kTypeName);
}

FwdMedianFilterPostProcessNode::~FwdMedianFilterPostProcessNode() = default;

void FwdMedianFilterPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::MedianFilterPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // Copied by value, not bound to an envelope, so a later change of the property needs another
    // update to arrive.
    target.m_iterations = m_iterations;
}

bool FwdMedianFilterPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetChoice, {kIterations}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
