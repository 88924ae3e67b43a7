/*
 * Lists the inputs and envelopes of the cellular noise node. The two lists differ in order: the
 * transform controller comes ahead of the inherited inputs, while the noise envelopes come after
 * the inherited ones.
 */
#include "Fwd/Meshing/MeshingCellsNode.h"

#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

MeshingCellsNode::MeshingCellsNode()
{
    m_transformControllerInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

MeshingCellsNode::~MeshingCellsNode() = default;

int32_t MeshingCellsNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_transformControllerInput);
    // The base fills what is left of the array: with a capacity of 4 and one entry written, it
    // gets the array from index 1 and a capacity of 3.
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingCellsNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_distanceOffset, &m_cellSize, &m_jitter})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

} // namespace Halvenmark::Fwd
