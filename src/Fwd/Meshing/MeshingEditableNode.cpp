/*
 * Appends the three user parameters behind the envelopes of the meshing base; the pasted text is
 * no envelope, so its edits do not show in this list.
 */
#include "Fwd/Meshing/MeshingEditableNode.h"

namespace Halvenmark::Fwd {

MeshingEditableNode::MeshingEditableNode() = default;

MeshingEditableNode::~MeshingEditableNode() = default;

int32_t MeshingEditableNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_param0, &m_param1, &m_param2})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

} // namespace Halvenmark::Fwd
