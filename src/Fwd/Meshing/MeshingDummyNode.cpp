/*
 * Reports the animatable envelopes of two nodes that derive straight from the scene graph's node.
 * Each calls that base first and appends its own behind, so the base's entries keep the front
 * places.
 */
#include "Fwd/Meshing/MeshingDummyNode.h"

#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

MeshingDummyNode::MeshingDummyNode() = default;

MeshingDummyNode::~MeshingDummyNode() = default;

int32_t MeshingDummyNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_csgBlendWeight);
    return count;
}

MeshingDisplacementNode::MeshingDisplacementNode() = default;

MeshingDisplacementNode::~MeshingDisplacementNode() = default;

int32_t MeshingDisplacementNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    // The direction and the shader pointer are no envelopes, so just these five values join the
    // list.
    for (Scenegraph::Envelope* envelope : {&m_blendWeight, &m_radius, &m_noiseScale, &m_noiseAmount, &m_noiseRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

} // namespace Halvenmark::Fwd
