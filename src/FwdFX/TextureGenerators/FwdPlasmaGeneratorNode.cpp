/*
 * Carries a plasma pattern's mode, three parameters and palette rate from document properties to
 * an engine generator. The constructor registers them, and UpdateEngineNode copies the mode and
 * binds the four floats as envelopes under the registered names.
 */
#include "FwdFX/TextureGenerators/FwdPlasmaGeneratorNode.h"

namespace Halvenmark::FwdFX {

FwdPlasmaGeneratorNode::FwdPlasmaGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddIntProperty(kAttributesGroup, "Mode", "0", &m_mode);
    AddFloatProperty(kAttributesGroup, "Param 0", "1", &m_param0);
    AddFloatProperty(kAttributesGroup, "Param 1", "1", &m_param1);
    AddFloatProperty(kAttributesGroup, "Param 2", "1", &m_param2);
    AddFloatProperty(kAttributesGroup, "Palette Animation Rate", "0", &m_paletteAnimationRate);
    SetName(kTypeName);
}

FwdPlasmaGeneratorNode::~FwdPlasmaGeneratorNode() = default;

void FwdPlasmaGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    // An instance's or the player's copy is bound in place of the own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::BaseGeneratorNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::PlasmaGeneratorNode*>(engineNode)
                      : nullptr;
    // Any node that is not a plasma generator, null included, leaves the wrapper's own one as the
    // target.
    Fwd::PlasmaGeneratorNode& engine = given ? *given : m_engine;
    // The mode has no envelope, so the engine keeps this value until the method runs again.
    engine.m_plasmaMode = m_mode;
    BindPropertyEnvelope(kAttributesGroup, "Param 0", 0, &engine.m_param0);
    BindPropertyEnvelope(kAttributesGroup, "Param 1", 0, &engine.m_param1);
    BindPropertyEnvelope(kAttributesGroup, "Param 2", 0, &engine.m_param2);
    BindPropertyEnvelope(kAttributesGroup, "Palette Animation Rate", 0, &engine.m_paletteAnimationRate);
}

} // namespace Halvenmark::FwdFX
