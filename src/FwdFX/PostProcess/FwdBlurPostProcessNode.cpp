/*
 * Exposes one iterations property and binds it to the envelope of the blur node chosen at each
 * update.
 */
#include "FwdFX/PostProcess/FwdBlurPostProcessNode.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdBlurPostProcessNode::FwdBlurPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    AddFloatProperty(WrapperQueries::kAttributes, kIterations, "1", &m_iterations);
    SetName(kTypeName);
}

FwdBlurPostProcessNode::~FwdBlurPostProcessNode() = default;

void FwdBlurPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BlurPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kIterations, 0, &target.m_iterations);
    // Set on every update, even when the iterations are the same as before, so an update counts as
    // a change to the node.
    target.m_changed = true;
}

} // namespace Halvenmark::FwdFX
