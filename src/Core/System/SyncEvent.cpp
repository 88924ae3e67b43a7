#include "Core/System/SyncEvent.h"

#include <chrono>

namespace Halvenmark::Core {

SyncEvent::SyncEvent(bool manualReset) : m_signalled(false), m_manualReset(manualReset)
{
}

SyncEvent::~SyncEvent() = default;

void SyncEvent::Set()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = true;
    // Notifying under the lock lets a waiter destroy the event as soon as its
    // wait returns: the waiter cannot leave the wait before Set lets go of the
    // mutex, and Set touches nothing after that.
    if (m_manualReset)
        m_condition.notify_all();
    else
        m_condition.notify_one();
}

void SyncEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = false;
}

bool SyncEvent::Wait(bool block)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (block)
        m_condition.wait(lock, [this] { return m_signalled; });
    else if (!m_signalled)
        return false;
    Consume();
    return true;
}

bool SyncEvent::WaitFor(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_signalled; }))
        return false;
    Consume();
    return true;
}

void SyncEvent::Consume()
{
    if (!m_manualReset)
        m_signalled = false;
}

} // namespace Halvenmark::Core
