#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "Core/System/SyncEvent.h"

namespace Halvenmark::Core {

// Base of every worker thread. A derived class implements Run; its owner
// calls Start, shares data with the worker under Lock/Unlock, and ends it with
// RequestStop followed by WaitForExit before destroying the object. Run polls
// IsStopRequested, or waits on GetStopEvent when it has nothing to do.
class Thread
{
public:
    // Stack each worker asks for: 65,536 bytes committed up front, growing
    // to the usual 1 MiB reservation. Linux has no commit/reserve split and
    // only backs pages that are touched, so the whole reservation is asked
    // for. Linux refuses stacks smaller than its minimum (which includes the
    // static TLS of every loaded library), so the size is raised until the
    // thread can be created.
    static constexpr size_t kCommittedStackSize = 65536;
    static constexpr size_t kStackSize = size_t(1) << 20;

    Thread();
    // Neither stops nor waits: the owner ends the thread first. A thread that
    // has ended is reaped; one still running is left to finish on its own.
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the one thread of this object; later calls do nothing and
    // answer true. When the system cannot create the thread it is reported,
    // the object stays unstarted (a later Start may try again) and the
    // answer is false.
    [[nodiscard]] bool Start();

    // Signals the stop event and sets the stop flag; does not wait.
    bool RequestStop();

    // Waits without limit for the thread to end. True.
    bool WaitForExit();
    // True when the thread has ended or was never started, false when the
    // time ran out first.
    bool WaitForExit(uint32_t milliseconds);

    // The lock shared by worker and owner; re-entrant for its holder. Both do
    // nothing until the thread has been started, so the lock must not be held
    // across Start. Both return true.
    bool Lock();
    bool Unlock();

    bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
    // Auto-reset: one wait consumes a stop request.
    SyncEvent& GetStopEvent() { return m_stopEvent; }

    bool IsStarted() const { return m_started.load(std::memory_order_acquire); }
    // The stack the thread was created with; 0 before a successful Start.
    size_t GetStackSize() const { return m_stackSize; }

protected:
    // The thread's body, called once on the new thread.
    virtual void Run() = 0;

    // Asks for a stack of at least `bytes` instead of kStackSize, for a
    // worker that recurses deeply. Takes effect at the next Start.
    void SetRequestedStackSize(size_t bytes) { m_requestedStackSize = bytes; }

private:
    // What the thread itself needs after Run has returned. It is shared so
    // that a thread object destroyed while its thread still runs leaves the
    // thread nothing dangling to write to.
    struct ExitState
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool hasEnded = false;
    };
    struct StartContext;
    // The system's handle of the thread; its type stays out of this header.
    struct NativeHandle;

    static void* ThreadMain(void* context);
    [[nodiscard]] bool CreateNativeThread(StartContext* context);

    std::shared_ptr<ExitState> m_exit;
    std::unique_ptr<NativeHandle> m_native;
    size_t m_requestedStackSize;
    std::atomic<bool> m_started;
    size_t m_stackSize;

    std::recursive_mutex m_lock;
    // Who holds m_lock and how often, so that an Unlock by a thread that does
    // not hold it is refused instead of corrupting the lock.
    std::atomic<std::thread::id> m_lockOwner;
    uint32_t m_lockDepth;

    SyncEvent m_stopEvent;
    std::atomic<bool> m_stopRequested;
};

// Holds a worker's shared lock for the scope it lives in, so no path out of
// the scope leaves it held; a null thread holds nothing.
class ThreadLockScope
{
public:
    explicit ThreadLockScope(Thread* thread) : m_thread(thread)
    {
        if (m_thread)
            (void)m_thread->Lock();
    }
    ~ThreadLockScope()
    {
        if (m_thread)
            (void)m_thread->Unlock();
    }
    ThreadLockScope(const ThreadLockScope&) = delete;
    ThreadLockScope& operator=(const ThreadLockScope&) = delete;

private:
    Thread* m_thread;
};

} // namespace Halvenmark::Core
