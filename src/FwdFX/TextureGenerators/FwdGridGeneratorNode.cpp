/*
 * Makes a grid pattern editable in the document and hands its settings to an engine generator. The
 * constructor registers two integers and three floats; UpdateEngineNode copies the integers and
 * binds the floats as envelopes under the same names. QueryProperty handles the inversion switch
 * itself and passes the rest to the wrapper base.
 */
#include "FwdFX/TextureGenerators/FwdGridGeneratorNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdGridGeneratorNode::FwdGridGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddIntProperty(kAttributesGroup, "Dimension", "3", &m_dimension);
    AddFloatProperty(kAttributesGroup, "Line Width", "0.1", &m_lineWidth);
    AddFloatProperty(kAttributesGroup, "Contrast", "1", &m_contrast);
    AddFloatProperty(kAttributesGroup, "Hardness", "1", &m_hardness);
    AddIntProperty(kAttributesGroup, "Invert Grid", "0", &m_invertGrid);
    SetName(kTypeName);
}

FwdGridGeneratorNode::~FwdGridGeneratorNode() = default;

void FwdGridGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::GridGeneratorNode*>(engineNode)
                      : nullptr;
    // A failed kind test or cast leaves given null, and the settings then go to the wrapper's own
    // generator.
    Fwd::GridGeneratorNode& engine = given ? *given : m_engine;
    // The dimension and the inversion below are taken as they stand at this call, whereas the
    // floats stay tied to their envelopes.
    engine.m_gridDimension = m_dimension;
    BindPropertyEnvelope(kAttributesGroup, "Line Width", 0, &engine.m_lineWidth);
    BindPropertyEnvelope(kAttributesGroup, "Contrast", 0, &engine.m_contrast);
    BindPropertyEnvelope(kAttributesGroup, "Hardness", 0, &engine.m_hardness);
    engine.m_invertGrid = m_invertGrid;
}

bool FwdGridGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // "Dimension" is answered by the wrapper base.
    if (WrapperQueries::AnswerSwitch(query, {"Invert Grid"}))
        return true;
    return FwdBaseGeneratorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
