#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Halvenmark::Core {

// An event that threads wait on. A manual-reset event stays signalled until
// Reset and releases every waiter; an auto-reset event releases one waiter
// and is cleared by the wait that consumes it. Created not signalled.
class SyncEvent
{
public:
    explicit SyncEvent(bool manualReset);
    ~SyncEvent();

    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();

    // Blocks until signalled when block is true; otherwise only tests the
    // state. True when the event was signalled (and, for an auto-reset event,
    // consumed by this call).
    bool Wait(bool block);

    // Waits at most the given time; true when the event was signalled.
    bool WaitFor(uint32_t milliseconds);

    bool IsManualReset() const { return m_manualReset; }

private:
    // Called with m_mutex held once the event is known to be signalled.
    void Consume();

    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled;
    const bool m_manualReset;
};

} // namespace Halvenmark::Core
