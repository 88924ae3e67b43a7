/*
 * Declares a code string and three float parameters as document properties and carries them to the
 * engine node. The floats are bound as envelopes by property name, while the text is copied whole
 * on each engine update.
 */
#include "FwdFX/Meshing/FwdMeshingEditableNode.h"

namespace Halvenmark::FwdFX {

FwdMeshingEditableNode::FwdMeshingEditableNode()
{
    AddStringProperty(kAttributes, "Code", "", &m_code);
    AddFloatProperty(kAttributes, "Param 0", "1", &m_param0);
    AddFloatProperty(kAttributes, "Param 1", "1", &m_param1);
    AddFloatProperty(kAttributes, "Param 2", "1", &m_param2);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingEditableNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingEditableNode& target = BeginEngineUpdate(engineNode);
    // Each name repeats one declared in the constructor, so a rename has to be made in both
    // places.
    BindAttributeEnvelope("Param 0", target.m_param0);
    BindAttributeEnvelope("Param 1", target.m_param1);
    BindAttributeEnvelope("Param 2", target.m_param2);
    FinishEngineUpdate(target);
    // A changed text changes the graph's code, which the next layout test
    // finds.
    target.m_code = m_code;
}

} // namespace Halvenmark::FwdFX
