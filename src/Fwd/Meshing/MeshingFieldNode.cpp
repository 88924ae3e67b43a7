/*
 * Links one level-set field to a distance graph and hands out its volume. The rebuild of
 * connections prunes what the input does not take, so GetFieldSourceVolume looks at the first link
 * alone.
 */
#include "Fwd/Meshing/MeshingFieldNode.h"

#include "Fwd/Fields/FieldLevelSetNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

MeshingFieldNode::MeshingFieldNode()
{
    m_fieldSource.AddAllowedNodeType(kLevelSetPrime);
}

MeshingFieldNode::~MeshingFieldNode() = default;

int32_t MeshingFieldNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_fieldSource);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

void MeshingFieldNode::OnConnectionsRebuilt()
{
    MeshingBaseNode::OnConnectionsRebuilt();
    // The first sources the input accepts stay, up to its limit.
    for (bool removed = true; removed;)
    {
        // A removal shifts the links behind it, so the scan starts again after each one and ends
        // with a pass that removes nothing. With a limit of 1 and two level sets A and B, the
        // first pass keeps A and removes B, the second keeps A and stops.
        removed = false;
        int32_t kept = 0;
        for (int32_t i = 0; i < m_fieldSource.GetNumNodes() && !removed; ++i)
        {
            Core::BaseNode* source = m_fieldSource.GetNode(i);
            if (source && m_fieldSource.AllowsNodeType(source->GetNodeTypeId()) &&
                kept < m_fieldSource.m_connectionLimit)
            {
                ++kept;
                continue;
            }
            m_fieldSource.RemoveNode(source);
            removed = true;
        }
    }
}

D3D11::VolumeTexture* MeshingFieldNode::GetFieldSourceVolume() const
{
    if (m_fieldSource.GetNumNodes() == 0)
        return nullptr;
    auto* source = static_cast<Scenegraph::BaseNode*>(m_fieldSource.GetNode(0));
    if (!source || !source->HasActiveFlag())
        return nullptr;
    // The static casts rest on these kind tests. The pointer returned is borrowed from the field's
    // own holder.
    if (source->IsAKindOf(kFieldPrime))
        return static_cast<FieldNode*>(source)->m_colourVolume.Get();
    if (source->IsAKindOf(kLevelSetPrime))
        return static_cast<FieldLevelSetNode*>(source)->m_levelSetVolume.Get();
    return nullptr;
}

} // namespace Halvenmark::Fwd
