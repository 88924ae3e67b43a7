/*
 * Builds the local matrix from the exposed quaternion and position, then chains it to the parent's
 * world matrix, which must already be current; Node's own update is not called.
 */
#include "Scenegraph/Objects/ExposedNullNode.h"

#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

ExposedNullNode::~ExposedNullNode() = default;

void ExposedNullNode::UpdateWorldTransform(TransformState&, BaseNode* parent)
{
    Core::Vector3 p = m_exposedPosition;
    Core::Quaternion q = m_exposedRotation;
    if (m_flipZ)
    {
        // Mirroring in z = 0 reverses turns about x and y but keeps those about z, so q.z and q.w
        // stay. Position (1, 2, 3) becomes (1, 2, -3).
        p.z = -p.z;
        q.x = -q.x;
        q.y = -q.y;
    }
    m_localTransform.SetRotationQuaternion(q);
    m_localTransform.m[3][0] = p.x;
    m_localTransform.m[3][1] = p.y;
    m_localTransform.m[3][2] = p.z;
    if (parent)
    {
        m_worldMatrix = m_localTransform * parent->m_worldMatrix;
        m_parentTransform = parent->m_worldMatrix;
    }
    else
    {
        m_worldMatrix = m_localTransform;
        m_parentTransform.SetIdentity();
    }
}

} // namespace Halvenmark::Scenegraph
