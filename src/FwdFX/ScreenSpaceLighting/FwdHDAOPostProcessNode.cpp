/*
 * Exposes the settings of an ambient occlusion effect as document properties and hands them to an
 * engine post-process node. The five floats declared in the constructor are bound by name to
 * envelopes of the node picked in UpdateEngineNode, while the shader property goes through its own
 * helper.
 */
#include "FwdFX/ScreenSpaceLighting/FwdHDAOPostProcessNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdHDAOPostProcessNode::FwdHDAOPostProcessNode()
{
    const char* group = WrapperQueries::kAttributes;
    m_shaderProperty.Declare(*this);
    // Each name is repeated in UpdateEngineNode, and each default string matches the member's
    // initialiser in the header.
    AddFloatProperty(group, "Intensity", "1.0", &m_intensity);
    AddFloatProperty(group, "Normal Scale", "1.0", &m_normalScale);
    AddFloatProperty(group, "Reject Radius", "5.0", &m_rejectRadius);
    AddFloatProperty(group, "Accept Radius", "0.0", &m_acceptRadius);
    AddFloatProperty(group, "Accept Angle", "10.0", &m_acceptAngle);
    SetName(kTypeName);
}

FwdHDAOPostProcessNode::~FwdHDAOPostProcessNode() = default;

void FwdHDAOPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Another kind of post-process node handed in has no occlusion settings.
    if (auto* hdao = dynamic_cast<Fwd::HDAONode*>(&target))
    {
        const char* group = WrapperQueries::kAttributes;
        BindPropertyEnvelope(group, "Intensity", 0, &hdao->m_intensity);
        BindPropertyEnvelope(group, "Normal Scale", 0, &hdao->m_normalScale);
        BindPropertyEnvelope(group, "Reject Radius", 0, &hdao->m_rejectRadius);
        BindPropertyEnvelope(group, "Accept Radius", 0, &hdao->m_acceptRadius);
        BindPropertyEnvelope(group, "Accept Angle", 0, &hdao->m_acceptAngle);
    }
    // Runs whether or not the cast succeeded, so a node of another kind still gets the shader.
    m_shaderProperty.Apply(target);
}

bool FwdHDAOPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The floats need no answer of their own here; whatever is not a shader question goes to the
    // base.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
