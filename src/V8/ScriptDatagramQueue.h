#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Platform/Net/SocketHandle.h"

namespace Halvenmark::V8 {

// The datagrams a script socket has read from the system but not yet handed
// out. One system call takes every datagram waiting, up to kSlots, and
// receives then take them one by one in arrival order, whichever connection
// of the port reads first, so that a frame of small datagrams costs a few
// system calls instead of one per receive. Each slot holds the largest
// datagram a receive may ask for, so every datagram is kept whole or known
// to be too large for any receive.
class ScriptDatagramQueue
{
public:
    using Datagram = Platform::SocketHandle::DatagramSlot;

    // Largest datagram a receive takes, and so the size of a slot.
    static constexpr int32_t kSlotSize = 65536;
    static constexpr int32_t kSlots = 64;
    static_assert(kSlots <= Platform::SocketHandle::kMaxBatch);

    // The oldest datagram not handed out, read from the socket (never
    // blocking) when none is kept; null when none waits or the read fails.
    // It is handed out by this call: it stays readable until the next one.
    // Its length is above kSlotSize when the datagram was cut.
    const Datagram* Next(int socketHandle);
    // Datagrams read and not yet handed out.
    int32_t GetKeptCount() const { return m_count - m_next; }

private:
    bool Refill(int socketHandle);

    // The slots' space, made when the socket first reads and fixed from
    // then on: kSlots times kSlotSize bytes (4 MB of address space), left
    // uninitialised, so that only the pages datagrams fill are ever touched.
    std::unique_ptr<uint8_t[]> m_bytes;
    std::array<Datagram, kSlots> m_slots;
    int32_t m_count = 0;
    int32_t m_next = 0;
};

} // namespace Halvenmark::V8
