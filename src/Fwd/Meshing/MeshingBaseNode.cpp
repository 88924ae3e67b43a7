/*
 * Supplies the defaults meshing nodes inherit: the CSG blend weight joins the envelopes of the
 * scene graph node, and the GPU data hooks do nothing, so a node without GPU work need not
 * override them.
 */
#include "Fwd/Meshing/MeshingBaseNode.h"

namespace Halvenmark::Fwd {

MeshingBaseNode::MeshingBaseNode() = default;

MeshingBaseNode::~MeshingBaseNode() = default;

int32_t MeshingBaseNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_csgBlendWeight);
    return count;
}

void MeshingBaseNode::PrepareGPUData(RenderContext& /*ctx*/, const Core::Matrix& /*gridTransform*/,
                                     int32_t /*width*/, int32_t /*height*/, int32_t /*depth*/,
                                     int32_t /*outputPotentials*/, int32_t /*centredGrid*/)
{
}

void MeshingBaseNode::ReleaseGPUData() {}

} // namespace Halvenmark::Fwd
