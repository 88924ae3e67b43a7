/*
 * Declares the grid's line width, contrast and shader as document properties and passes them to an
 * engine node. UpdateEngineNode runs the base's update, picks the node handed in or the wrapper's
 * own, binds the two floats as envelopes and applies the shader last.
 */
#include "FwdFX/PostProcess/FwdGridPostProcessNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdGridPostProcessNode::FwdGridPostProcessNode()
{
    SetNodeShape(kNodeShape);
    m_shaderProperty.Declare(*this);
    AddFloatProperty(kAttributes, "Line Width", "0.1", &m_lineWidth);
    AddFloatProperty(kAttributes, "Contrast", "0.5", &m_contrast);
    SetName(kTypeName);
}

FwdGridPostProcessNode::~FwdGridPostProcessNode() = default;

void FwdGridPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Another kind of post-process node handed in has no grid envelopes.
    if (auto* grid = dynamic_cast<Fwd::GridPostProcessNode*>(&target))
    {
        BindPropertyEnvelope(kAttributes, "Line Width", 0, &grid->m_lineWidth);
        BindPropertyEnvelope(kAttributes, "Contrast", 0, &grid->m_contrast);
    }
    // Stands outside the cast because the shader belongs to the base post-process node, so a
    // target that is no grid still receives it.
    m_shaderProperty.Apply(target);
}

bool FwdGridPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
