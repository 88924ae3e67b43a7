/*
 * Registers a polygon's settings as document properties and carries them to an engine node. The
 * constructor ties each property to a member with a default; UpdateEngineNode binds the float ones
 * as envelopes and copies the two integers. QueryProperty answers for the integers itself and
 * leaves other queries to the base.
 */
#include "FwdFX/TextureGenerators/FwdPolygonGeneratorNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdPolygonGeneratorNode::FwdPolygonGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddFloatProperty(kAttributesGroup, "Orientation", "0", &m_orientation);
    AddFloatProperty(kAttributesGroup, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributesGroup, "Softness", "0.5", &m_softness);
    AddIntProperty(kAttributesGroup, "Sides", "3", &m_sides);
    AddIntProperty(kAttributesGroup, "Filled", "1", &m_filled);
    SetName(kTypeName);
}

FwdPolygonGeneratorNode::~FwdPolygonGeneratorNode() = default;

void FwdPolygonGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::PolygonGeneratorNode*>(engineNode)
                      : nullptr;
    // A null node, or one that is not a polygon generator, falls back to m_engine, so the bindings
    // below have a target.
    Fwd::PolygonGeneratorNode& engine = given ? *given : m_engine;
    BindPropertyEnvelope(kAttributesGroup, "Orientation", 0, &engine.m_orientation);
    BindPropertyEnvelope(kAttributesGroup, "Scale", 0, &engine.m_scale);
    BindPropertyEnvelope(kAttributesGroup, "Softness", 0, &engine.m_softness);
    // Copied by value on each call, unlike the three bound envelopes above.
    engine.m_sides = m_sides;
    engine.m_filled = m_filled;
}

bool FwdPolygonGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The range 3 to 20 is an answer to the query; UpdateEngineNode copies m_sides as it stands.
    if (WrapperQueries::AnswerRange(query, "Sides", 3.0f, 20.0f) || WrapperQueries::AnswerSwitch(query, {"Filled"}))
        return true;
    return FwdBaseGeneratorNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
