/*
 * Lists the node's input and envelopes together with the base class's, and reads the texture
 * projection from whichever node is linked.
 */
#include "Fwd/Meshing/MeshingTextureMapNode.h"

#include "Core/System/BaseNode.h"

namespace Halvenmark::Fwd {

MeshingTextureMapNode::MeshingTextureMapNode()
{
    m_uvTransformInput.AddAllowedNodeType(kUvTransformPrime);
}

MeshingTextureMapNode::~MeshingTextureMapNode() = default;

int32_t MeshingTextureMapNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own input comes first and the base fills the room left; GetEnvelopes below puts
    // the base's entries first instead.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_uvTransformInput);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingTextureMapNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendWeight, &m_falloffRadius, &m_falloffPower})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix MeshingTextureMapNode::GetUvTransform() const
{
    // A missing link yields null here and falls through to the default matrix.
    if (const Core::BaseNode* placer = m_uvTransformInput.GetNode(0))
        return placer->m_worldMatrix;
    return Core::Matrix();
}

} // namespace Halvenmark::Fwd
