#include "FwdFX/GlobalIllumination/FwdSingleSheetScatteringNode.h"

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

FwdSingleSheetScatteringNode::FwdSingleSheetScatteringNode()
{
    m_properties.Declare(*this, {"Absorbtion", "0.7"}, {"Photon Brightness", "1.0"});
    SetName(kTypeName);
}

FwdSingleSheetScatteringNode::~FwdSingleSheetScatteringNode() = default;

void FwdSingleSheetScatteringNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& given =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_properties.ApplyShader(given);
    // Another kind of post-process node handed in takes only the effect.
    auto* target = dynamic_cast<Fwd::SingleSheetScatteringNode*>(&given);
    if (!target)
        return;
    m_properties.Apply(*this, *target, &target->m_absorbtion, &target->m_photonBrightness);
}

bool FwdSingleSheetScatteringNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return GlassLayoutProperties::AnswerQuery(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
