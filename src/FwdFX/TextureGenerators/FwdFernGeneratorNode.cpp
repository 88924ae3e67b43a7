/*
 * Publishes five fern settings as document properties and connects them to the engine's fern
 * generator. The constructor registers each float under a name with a default text, and
 * UpdateEngineNode uses the same names to bind their envelopes to a generator. The names therefore
 * have to agree in both places.
 */
#include "FwdFX/TextureGenerators/FwdFernGeneratorNode.h"

namespace Halvenmark::FwdFX {

FwdFernGeneratorNode::FwdFernGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddFloatProperty(kAttributesGroup, "Length", "1", &m_length);
    AddFloatProperty(kAttributesGroup, "Length Randomness", "0.5", &m_lengthRandomness);
    AddFloatProperty(kAttributesGroup, "Line Width", "0.5", &m_lineWidth);
    AddFloatProperty(kAttributesGroup, "Child Length Scale", "0.4", &m_childLengthScale);
    AddFloatProperty(kAttributesGroup, "Bend", "0.5", &m_bend);
    SetName(kTypeName);
}

FwdFernGeneratorNode::~FwdFernGeneratorNode() = default;

void FwdFernGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::FernGeneratorNode*>(engineNode)
                      : nullptr;
    // A null node, a node of another kind or a generator that is not a fern falls back to
    // m_engine, so the bindings below have a target in each case.
    Fwd::FernGeneratorNode& engine = given ? *given : m_engine;
    BindPropertyEnvelope(kAttributesGroup, "Length", 0, &engine.m_length);
    BindPropertyEnvelope(kAttributesGroup, "Length Randomness", 0, &engine.m_lengthRandomness);
    BindPropertyEnvelope(kAttributesGroup, "Line Width", 0, &engine.m_lineWidth);
    BindPropertyEnvelope(kAttributesGroup, "Child Length Scale", 0, &engine.m_childLengthScale);
    BindPropertyEnvelope(kAttributesGroup, "Bend", 0, &engine.m_bend);
}

} // namespace Halvenmark::FwdFX
