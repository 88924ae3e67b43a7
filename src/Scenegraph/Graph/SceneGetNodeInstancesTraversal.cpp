/*
 * Takes a snapshot of the matrices around the target each time a traversal visits it, so two
 * visits under different parents give two records.
 */
#include "Scenegraph/Graph/SceneGetNodeInstancesTraversal.h"

#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

void SceneGetNodeInstancesTraversal::Visit(BaseNode* node, BaseNode* parent, int32_t time)
{
    if (!node || node != m_target)
        return;
    Record record;
    record.m_worldMatrix = node->m_worldMatrix;
    record.m_parentTransform = node->m_parentTransform;
    // A target or parent that is not transformable, or a null parent, leaves the matching record
    // matrices at their defaults.
    if (const Node* transformable = Node::AsTransformable(node))
    {
        record.m_localTransform = transformable->m_localTransform;
        record.m_inheritedParentLocal = transformable->m_inheritedParentLocal;
    }
    if (const Node* parentNode = Node::AsTransformable(parent))
        record.m_parentLocalTransform = parentNode->m_localTransform;
    if (parent)
        record.m_parentParentTransform = parent->m_parentTransform;
    record.m_time = time;
    record.m_parent = parent;
    m_records.Add(record);
}

} // namespace Halvenmark::Scenegraph
