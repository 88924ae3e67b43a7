/*
 * Declares a replaceable shader and an "Active" value for the antialiasing effect, and passes both
 * to an engine node on each update.
 */
#include "FwdFX/PostProcess/FwdFXAANode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdFXAANode::FwdFXAANode()
{
    SetNodeShape(kNodeShape);
    m_shaderProperty.Declare(*this);
    AddFloatProperty(kAttributes, "Active", "1", &m_activeValue);
    SetName(kTypeName);
}

FwdFXAANode::~FwdFXAANode() = default;

void FwdFXAANode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The base type is enough here, because "Active" and the shader are both set through
    // BasePostProcessNode; a given node need not be an FXAANode.
    Fwd::BasePostProcessNode& target =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, "Active", 0, &target.m_active);
    m_shaderProperty.Apply(target);
}

bool FwdFXAANode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
