/*
 * Registers five float settings and binds each as an envelope on a reaction-diffusion engine node.
 * There are no integer settings, so UpdateEngineNode has no plain values to copy.
 */
#include "FwdFX/TextureGenerators/FwdReactionDiffusionGeneratorNode.h"

namespace Halvenmark::FwdFX {

FwdReactionDiffusionGeneratorNode::FwdReactionDiffusionGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    // The point counts are registered as floats, so they can be bound as envelopes like the rest.
    // Each default string matches the member's initialiser in the header.
    AddFloatProperty(kAttributesGroup, "Num Points X", "10", &m_numPointsX);
    AddFloatProperty(kAttributesGroup, "Num Points Y", "10", &m_numPointsY);
    AddFloatProperty(kAttributesGroup, "Num Points Z", "10", &m_numPointsZ);
    AddFloatProperty(kAttributesGroup, "Hardness", "1", &m_hardness);
    AddFloatProperty(kAttributesGroup, "Palette Animation Rate", "0", &m_paletteAnimationRate);
    SetName(kTypeName);
}

FwdReactionDiffusionGeneratorNode::~FwdReactionDiffusionGeneratorNode() = default;

void FwdReactionDiffusionGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::ReactionDiffusionGeneratorNode*>(engineNode)
                      : nullptr;
    // With no node given, or one of another type, the wrapper's own node takes the bindings.
    Fwd::ReactionDiffusionGeneratorNode& engine = given ? *given : m_engine;
    // Group and name must be spelt as in the constructor, since they are what identifies the
    // property to bind.
    BindPropertyEnvelope(kAttributesGroup, "Num Points X", 0, &engine.m_numPointsX);
    BindPropertyEnvelope(kAttributesGroup, "Num Points Y", 0, &engine.m_numPointsY);
    BindPropertyEnvelope(kAttributesGroup, "Num Points Z", 0, &engine.m_numPointsZ);
    BindPropertyEnvelope(kAttributesGroup, "Hardness", 0, &engine.m_hardness);
    BindPropertyEnvelope(kAttributesGroup, "Palette Animation Rate", 0, &engine.m_paletteAnimationRate);
}

} // namespace Halvenmark::FwdFX
