/*
 * Exposes the settings of a screen-space reflection effect as document properties and passes them
 * to an engine post-process node. The constructor declares a shader and three floats;
 * UpdateEngineNode applies the shader to whichever node was chosen and binds the floats only if
 * that node is a reflection node.
 */
#include "FwdFX/ScreenSpaceLighting/FwdScreenSpaceReflectionNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdScreenSpaceReflectionNode::FwdScreenSpaceReflectionNode()
{
    m_shaderProperty.Declare(*this);
    AddFloatProperty(WrapperQueries::kAttributes, "Minimum View Angle", "0", &m_minimumViewAngle);
    AddFloatProperty(WrapperQueries::kAttributes, "Step Size", "3", &m_stepSize);
    AddFloatProperty(WrapperQueries::kAttributes, "Envmap Brightness", "1.0", &m_envmapBrightness);
    SetName(kTypeName);
}

FwdScreenSpaceReflectionNode::~FwdScreenSpaceReflectionNode() = default;

void FwdScreenSpaceReflectionNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Has to come before the early return below, or a node of another kind would miss the shader.
    m_shaderProperty.Apply(target);
    // Another kind of post-process node handed in takes only the shader.
    auto* reflections = dynamic_cast<Fwd::ScreenSpaceReflectionNode*>(&target);
    if (!reflections)
        return;
    // The names must equal those declared in the constructor, since the binding goes by group and
    // name.
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Minimum View Angle", 0, &reflections->m_minimumViewAngle);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Step Size", 0, &reflections->m_stepSize);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Envmap Brightness", 0, &reflections->m_envmapBrightness);
}

bool FwdScreenSpaceReflectionNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Stops at the first true answer, so the base is not asked about a query the shader helper has
    // handled.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
