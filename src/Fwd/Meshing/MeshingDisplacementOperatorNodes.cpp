/*
 * Lists the envelopes of the noise and shell operators after the inherited ones, and bounds the
 * shell scale before the generated code divides by it.
 */
#include "Fwd/Meshing/MeshingDisplacementOperatorNodes.h"

#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

MeshingFbmNode::MeshingFbmNode() = default;

MeshingFbmNode::~MeshingFbmNode() = default;

int32_t MeshingFbmNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_noiseScale, &m_amplitude, &m_lacunarity, &m_gain})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

MeshingOnionNode::MeshingOnionNode() = default;

MeshingOnionNode::~MeshingOnionNode() = default;

int32_t MeshingOnionNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_scale);
    return count;
}

float MeshingOnionNode::BoundScale() const
{
    // A scale of 2 passes unchanged, while 0.004, zero and negative values become 0.01, which caps
    // the shell spacing of 1/scale at 100.
    const float scale = m_scale.GetCurrentValue();
    // Written so that NaN falls to the floor as well.
    return scale >= kMinScale ? scale : kMinScale;
}

} // namespace Halvenmark::Fwd
