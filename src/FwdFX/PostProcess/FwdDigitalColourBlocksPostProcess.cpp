/*
 * Declares the shared block glitch amounts and a shader as document properties, then on update
 * applies the shader to the chosen post-process node and binds the amounts where they fit.
 */
#include "FwdFX/PostProcess/FwdDigitalColourBlocksPostProcess.h"

namespace Halvenmark::FwdFX {

FwdDigitalColourBlocksPostProcess::FwdDigitalColourBlocksPostProcess()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    m_amounts.Declare(*this, "32");
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdDigitalColourBlocksPostProcess::~FwdDigitalColourBlocksPostProcess() = default;

void FwdDigitalColourBlocksPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    // The cast is to the block glitch base, so the amounts reach any node derived from it.
    if (auto* blocks = dynamic_cast<Fwd::BlockGlitchPostProcess*>(&target))
        m_amounts.Bind(*this, *blocks);
}

} // namespace Halvenmark::FwdFX
