#include "Core/System/DLibWorkerThread.h"

namespace Halvenmark::Core {

namespace {

// How long an idle worker waits before it looks at its slot again (and so
// at a stop request); a submission ends the wait at once.
constexpr uint32_t kIdleMilliseconds = 2;

} // namespace

DLibWorkerThread::DLibWorkerThread(DLibBaseDetector* detector)
    : m_detector(detector), m_doneEvent(false), m_wakeEvent(false)
{
}

int32_t DLibWorkerThread::GetSlotIndex()
{
    ThreadLockScope lock(this);
    return m_slotIndex;
}

void DLibWorkerThread::Run()
{
    while (!IsStopRequested())
    {
        DLibImageSlot* slot;
        bool hasImage;
        {
            ThreadLockScope lock(this);
            slot = &m_slots[m_slotIndex];
            hasImage = slot->m_hasImage;
            m_done = false;
            m_busy = hasImage;
        }
        if (!hasImage)
        {
            (void)m_wakeEvent.WaitFor(kIdleMilliseconds);
            continue;
        }
        Work(*slot);
        {
            ThreadLockScope lock(this);
            Publish();
            m_done = true;
            slot->m_hasImage = false;
            // Signalled under the lock, so a waiter that sees the flags
            // unchanged is sure to be woken.
            m_doneEvent.Set();
        }
    }
}

void DLibWorkerThread::WaitForResult()
{
    for (;;)
    {
        {
            ThreadLockScope lock(this);
            if (m_done || !m_busy)
                break;
        }
        // A signal left from an earlier result wakes this too early; the
        // flags decide.
        (void)m_doneEvent.Wait(true);
    }
    m_doneEvent.Reset();
}

bool DLibWorkerThread::PollResult()
{
    ThreadLockScope lock(this);
    if (!m_done && m_busy)
        return false;
    // The result is taken: its signal must not later pass for the next one.
    m_doneEvent.Reset();
    return true;
}

} // namespace Halvenmark::Core
