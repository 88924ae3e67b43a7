#include "FwdFX/GlobalIllumination/FwdGlassShadingNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

FwdGlassShadingNode::FwdGlassShadingNode()
{
    m_properties.Declare(*this, {"Refraction Index", "1.2"}, {"Chromatic Aberation", "0.1"});
    SetName(kTypeName);
}

FwdGlassShadingNode::~FwdGlassShadingNode() = default;

void FwdGlassShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& given =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_properties.ApplyShader(given);
    // Another kind of post-process node handed in takes only the effect.
    auto* target = dynamic_cast<Fwd::GlassShadingNode*>(&given);
    if (!target)
        return;
    m_properties.Apply(*this, *target, &target->m_refractionIndex, &target->m_chromaticAberation);
}

bool FwdGlassShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return GlassLayoutProperties::AnswerQuery(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
