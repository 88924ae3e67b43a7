/*
 * Hands out datagrams from a batch and reads the socket again only once that batch is used up.
 */
#include "V8/ScriptDatagramQueue.h"

namespace Halvenmark::V8 {

const ScriptDatagramQueue::Datagram* ScriptDatagramQueue::Next(int socketHandle)
{
    // Equal indices mean empty, both before the first read and after the last datagram.
    if (m_next == m_count && !Refill(socketHandle))
        return nullptr;
    return &m_slots[static_cast<size_t>(m_next++)];
}

bool ScriptDatagramQueue::Refill(int socketHandle)
{
    m_count = 0;
    m_next = 0;
    if (!m_bytes)
    {
        m_bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kSlots) * kSlotSize);
        for (size_t i = 0; i < m_slots.size(); ++i)
        {
            // Slot 2, for example, starts at byte 131072; the block stays put, so this is done
            // once.
            m_slots[i].data = m_bytes.get() + i * kSlotSize;
            m_slots[i].capacity = kSlotSize;
        }
    }
    Platform::SocketHandle::IoStatus status = Platform::SocketHandle::IoStatus::Transient;
    m_count = Platform::SocketHandle::ReceiveBatch(socketHandle, m_slots.data(), kSlots, status);
    return m_count > 0;
}

} // namespace Halvenmark::V8
