/*
 * Registers two shader slots for the octree ray tracers and hands their shader instances to the
 * engine node. The update is written once here; derived classes supply their own node through
 * OwnNode.
 */
#include "FwdFX/GlobalIllumination/FwdOctreeRaytracers.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// The name pointer is stored, not the text, so it must stay valid for the wrapper's lifetime.
FwdOctreeRaytracerWrapper::FwdOctreeRaytracerWrapper(const char* typeName) : m_typeName(typeName)
{
    AddResourceProperty(WrapperQueries::kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(WrapperQueries::kAttributes, "Octree Shader", "0", &m_octreeShader);
    SetName(typeName);
    SetColour(kNodeColour);
}

void FwdOctreeRaytracerWrapper::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // OwnNode supplies the wrapper's own node as the alternative to the one passed in.
    Fwd::OctreeRaytracerNode& node =
        ChooseEngineNode<Fwd::OctreeRaytracerNode>(engineNode, Scenegraph::Node::m_nodeTypeId, OwnNode());
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    node.SetOctreeShader(ShaderInstanceOf(m_octreeShader));
}

bool FwdOctreeRaytracerWrapper::QueryProperty(FXBase::PropertyQuery& query)
{
    // Both slots are answered by name, so these strings must match the ones registered in the
    // constructor.
    if (WrapperQueries::AnswerShaderClassOf(query, {"Shader", "Octree Shader"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
