/*
 * Declares a single float property for the document and, on every update, ties it to the matching
 * envelope of the chosen engine node.
 */
#include "FwdFX/PostProcess/FwdSegmentedSmoothPostProcessingNode.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdSegmentedSmoothPostProcessingNode::FwdSegmentedSmoothPostProcessingNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    AddFloatProperty(WrapperQueries::kAttributes, "Sharpness", "4.0", &m_sharpness);
    SetName(kNodeName);
}

FwdSegmentedSmoothPostProcessingNode::~FwdSegmentedSmoothPostProcessingNode() = default;

void FwdSegmentedSmoothPostProcessingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::SegmentedSmoothPostProcessingNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // The property is found by group and name, so this text has to stay equal to the one in the
    // constructor.
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Sharpness", 0, &target.m_sharpness);
}

} // namespace Halvenmark::FwdFX
