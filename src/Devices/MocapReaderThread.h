#pragma once

#include <atomic>
#include <memory>

#include "Core/System/SyncEvent.h"
#include "Core/System/Thread.h"

namespace Halvenmark::Core {

// What the motion-capture readers' threads share: a connect step first, whose
// failure the main thread reads to drop the connection, then waiting for the
// stop request.
class MocapReaderThread : public Thread
{
public:
    MocapReaderThread() : m_connectStepDone(true) {}

    // Set when the connect step failed; read by the main thread.
    bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }

    // Blocks until the connect step has run (whatever its outcome), for
    // callers that must not race the thread's first moments.
    void WaitForConnectStep() { (void)m_connectStepDone.Wait(true); }

    // Signals the thread, waits for it to end and deletes it; nothing for
    // none.
    template <typename T>
    static void Stop(std::unique_ptr<T>& thread)
    {
        if (!thread)
            return;
        (void)thread->RequestStop();
        (void)thread->WaitForExit();
        thread.reset();
    }

protected:
    void FinishConnectStep(bool connected)
    {
        if (!connected)
            m_failed.store(true, std::memory_order_release);
        m_connectStepDone.Set();
    }

private:
    std::atomic<bool> m_failed{false};
    SyncEvent m_connectStepDone;
};

} // namespace Halvenmark::Core
