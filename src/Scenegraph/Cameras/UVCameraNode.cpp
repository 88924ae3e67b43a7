/*
 * Lists the UV camera's inputs and envelopes, sets its matrices to identity, and decides which
 * objects take part.
 */
#include "Scenegraph/Cameras/UVCameraNode.h"

namespace Halvenmark::Scenegraph {

int32_t UVCameraNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNodes);
    // The base's inputs follow the object input, within the capacity that is left.
    return count + BaseCameraNode::GetInputs(out + count, capacity - count);
}

int32_t UVCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseCameraNode::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_priority);
    return count;
}

void UVCameraNode::BuildProjection(float)
{
    m_view.SetIdentity();
    m_projection.SetIdentity();
}

bool UVCameraNode::IsObjectIncluded(const Core::BaseNode* node) const
{
    const int32_t count = m_objectNodes.GetNumNodes();
    // An empty list means no restriction, so it must be told apart from a list without a match,
    // which excludes the node.
    if (count == 0)
        return true;
    // Nodes are compared by address, so connecting a node does not include its children.
    for (int32_t i = 0; i < count; ++i)
        if (m_objectNodes.GetNode(i) == node)
            return true;
    return false;
}

} // namespace Halvenmark::Scenegraph
