/*
 * Publishes the cell settings as properties and connects them to an engine node. The five float
 * settings are bound as envelopes, so the engine can evaluate them over time, while wrapping is
 * copied as a plain number each time UpdateEngineNode runs. Property names tie the constructor,
 * the bindings and the query together and must stay identical in all three.
 */
#include "FwdFX/TextureGenerators/FwdCellsGeneratorNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdCellsGeneratorNode::FwdCellsGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddFloatProperty(kAttributesGroup, "Num Points X", "10", &m_numPointsX);
    AddFloatProperty(kAttributesGroup, "Num Points Y", "10", &m_numPointsY);
    AddFloatProperty(kAttributesGroup, "Num Points Z", "10", &m_numPointsZ);
    AddFloatProperty(kAttributesGroup, "Hardness", "1", &m_hardness);
    AddFloatProperty(kAttributesGroup, "Palette Animation Rate", "0", &m_paletteAnimationRate);
    AddIntProperty(kAttributesGroup, "Wrap", "0", &m_wrap);
    SetName(kTypeName);
}

FwdCellsGeneratorNode::~FwdCellsGeneratorNode() = default;

void FwdCellsGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::CellsGeneratorNode*>(engineNode)
                      : nullptr;
    // A null node, or one of another type, falls back to the embedded engine node.
    Fwd::CellsGeneratorNode& engine = given ? *given : m_engine;
    BindPropertyEnvelope(kAttributesGroup, "Num Points X", 0, &engine.m_numPointsX);
    BindPropertyEnvelope(kAttributesGroup, "Num Points Y", 0, &engine.m_numPointsY);
    BindPropertyEnvelope(kAttributesGroup, "Num Points Z", 0, &engine.m_numPointsZ);
    BindPropertyEnvelope(kAttributesGroup, "Hardness", 0, &engine.m_hardness);
    BindPropertyEnvelope(kAttributesGroup, "Palette Animation Rate", 0, &engine.m_paletteAnimationRate);
    // Has no envelope, so a new value arrives only with the next call of this method.
    engine.m_wrap = m_wrap;
}

bool FwdCellsGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Presents the number as a switch; other queries go on to the base.
    if (WrapperQueries::AnswerSwitch(query, {"Wrap"}))
        return true;
    return FwdBaseGeneratorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
