#include "Scenegraph/Graph/InstanceTable.h"

#include "Scenegraph/Graph/TransformState.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Scenegraph {

int32_t InstanceTable::AddInstance(BaseNode* node, const Core::Array<BaseNode*>& nodeStack, const TransformState& state)
{
    InstanceEntry entry;
    entry.m_worldMatrix = node->m_worldMatrix;
    entry.m_pathStart = m_paths.GetCount();
    for (BaseNode* ancestor : nodeStack)
        m_paths.Add(ancestor);
    m_paths.Add(node);
    entry.m_pathLength = nodeStack.GetCount() + 1;
    entry.m_time = state.m_time;
    entry.m_timeStep = state.m_timeStep;
    const int32_t index = m_entries.GetCount();
    m_entries.Add(entry);
    return index;
}

const InstanceEntry* InstanceTable::GetEntry(int32_t index) const
{
    return index >= 0 && index < m_entries.GetCount() ? &m_entries[index] : nullptr;
}

BaseNode* InstanceTable::GetPathNode(int32_t index) const
{
    return index >= 0 && index < m_paths.GetCount() ? m_paths[index] : nullptr;
}

void InstanceTable::Clear()
{
    m_entries.Clear();
    m_paths.Clear();
}

} // namespace Halvenmark::Scenegraph
