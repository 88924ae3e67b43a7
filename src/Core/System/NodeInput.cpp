#include "Core/System/NodeInput.h"

#include <utility>

#include "Core/System/BaseNode.h"
#include "Core/System/Envelope.h"

namespace Halvenmark::Core {

NodeInput::NodeInput(int32_t connectionLimit) : m_connectionLimit(connectionLimit)
{
}

NodeInput::NodeInput(const char* name, int32_t connectionLimit)
    : m_name(name ? name : ""), m_connectionLimit(connectionLimit)
{
}

NodeInput::NodeInput(Envelope* owner, int32_t connectionLimit)
    : m_ownerEnvelope(owner), m_connectionLimit(connectionLimit), m_flag(0)
{
}

NodeInput::~NodeInput() = default;

void NodeInput::UpdateConnectedNodes()
{
}

const char* NodeInput::GetName() const
{
    return m_ownerEnvelope ? m_ownerEnvelope->m_name : m_name;
}

BaseNode* NodeInput::GetNode(int32_t index) const
{
    return index >= 0 && index < m_nodes.GetCount() ? m_nodes[index].m_node : nullptr;
}

Envelope* NodeInput::GetNodeEnvelope(int32_t index) const
{
    return index >= 0 && index < m_nodes.GetCount() ? m_nodes[index].m_envelope : nullptr;
}

void NodeInput::AddNode(BaseNode* node, Envelope* envelope)
{
    for (int32_t i = 0; i < m_nodes.GetCount(); ++i)
        if (m_nodes[i].m_node == node)
            return;
    m_nodes.Add(NodeConnection{node, envelope});
    Envelope::NoteChange();
}

void NodeInput::RemoveNode(BaseNode* node)
{
    int32_t kept = 0;
    const int32_t count = m_nodes.GetCount();
    for (int32_t i = 0; i < count; ++i)
    {
        if (m_nodes[i].m_node != node)
            m_nodes[kept++] = m_nodes[i];
    }
    if (kept != count)
        Envelope::NoteChange();
    while (m_nodes.GetCount() > kept)
        m_nodes.RemoveAt(m_nodes.GetCount() - 1);
}

void NodeInput::ClearNodes()
{
    if (m_nodes.GetCount() > 0)
        Envelope::NoteChange();
    m_nodes.Clear();
}

void NodeInput::AddAllowedNodeType(uint32_t typeId)
{
    m_allowedTypes.Add(typeId);
}

bool NodeInput::AllowsNodeType(uint32_t typeId) const
{
    if (m_allowedTypes.GetCount() == 0)
        return true;
    for (int32_t i = 0; i < m_allowedTypes.GetCount(); ++i)
    {
        const uint32_t prime = m_allowedTypes[i];
        // A zero entry divides nothing (and must not be divided by).
        if (prime != 0 && prime <= typeId && typeId % prime == 0)
            return true;
    }
    return false;
}

void NodeInput::SortNodes()
{
    // An exchange sort: equal keys never swap, and connections without a
    // node keep their places.
    const int32_t count = m_nodes.GetCount();
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        if (!m_nodes[i].m_node)
            continue;
        for (int32_t j = i + 1; j < count; ++j)
        {
            const BaseNode* a = m_nodes[i].m_node;
            const BaseNode* b = m_nodes[j].m_node;
            if (!b)
                continue;
            if (b->m_sortKey < a->m_sortKey ||
                (b->m_sortKey == a->m_sortKey && b->m_secondarySortKey < a->m_secondarySortKey))
                std::swap(m_nodes[i], m_nodes[j]);
        }
    }
}

} // namespace Halvenmark::Core
