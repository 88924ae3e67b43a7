#include "Core/System/Thread.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {

// The sanitizers enlarge every frame (red zones, shadow bookkeeping) and run
// their reports on the faulting thread, so instrumented builds need a deeper
// stack than the one asked for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackScale = 4;
#else
constexpr size_t kStackScale = 1;
#endif

// Upper bound while searching for a stack the system accepts.
constexpr size_t kMaxStackSize = size_t(64) << 20;

size_t InitialStackSize(size_t requested)
{
    size_t size = requested <= kMaxStackSize / kStackScale ? requested * kStackScale : requested;
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    if (minimum > 0 && size < size_t(minimum))
        size = size_t(minimum);
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        size = (size + size_t(page) - 1) / size_t(page) * size_t(page);
    return size;
}

} // namespace

struct Thread::NativeHandle
{
    pthread_t handle{};
};

struct Thread::StartContext
{
    Thread* thread;
    std::shared_ptr<ExitState> exit;
};

Thread::Thread()
    : m_exit(std::make_shared<ExitState>()),
      m_native(std::make_unique<NativeHandle>()),
      m_requestedStackSize(kStackSize),
      m_started(false),
      m_stackSize(0),
      m_lockOwner(std::thread::id()),
      m_lockDepth(0),
      m_stopEvent(false),
      m_stopRequested(false)
{
}

Thread::~Thread()
{
    if (!IsStarted())
        return;
    bool hasEnded;
    {
        std::lock_guard<std::mutex> guard(m_exit->mutex);
        hasEnded = m_exit->hasEnded;
    }
    // An ended thread is joined so no system resources stay behind. A thread
    // still running cannot be waited for here; it is detached and releases
    // its own resources when Run returns.
    if (hasEnded)
        pthread_join(m_native->handle, nullptr);
    else
        pthread_detach(m_native->handle);
}

bool Thread::Start()
{
    bool expected = false;
    // Marked started before the thread exists, so the worker's first Lock
    // already takes the lock.
    if (!m_started.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return true;

    StartContext* context = new StartContext{this, m_exit};
    if (!CreateNativeThread(context))
    {
        delete context;
        m_started.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

bool Thread::CreateNativeThread(StartContext* context)
{
    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result != 0)
    {
        HM_ERROR() << "Thread.Start: unable to create thread attributes: " << std::strerror(result);
        return false;
    }

    // Only a stack too small for the system is worth another try, with
    // twice the size, up to the bound (or once, for a size beyond it).
    const size_t first = InitialStackSize(m_requestedStackSize);
    for (size_t size = first; size == first || size <= kMaxStackSize; size *= 2)
    {
        result = pthread_attr_setstacksize(&attributes, size);
        if (result == 0)
        {
            // Written before the thread exists so that the worker may read it.
            m_stackSize = size;
            result = pthread_create(&m_native->handle, &attributes, &Thread::ThreadMain, context);
        }
        if (result != EINVAL || size > kMaxStackSize / 2)
            break;
    }
    pthread_attr_destroy(&attributes);
    if (result != 0)
    {
        m_stackSize = 0;
        HM_ERROR() << "Thread.Start: unable to create thread: " << std::strerror(result);
        return false;
    }
    return true;
}

void* Thread::ThreadMain(void* rawContext)
{
    StartContext* context = static_cast<StartContext*>(rawContext);
    std::shared_ptr<ExitState> exit = std::move(context->exit);
    Thread* thread = context->thread;
    delete context;

    thread->Run();

    // From here on the thread object may already be gone; only the shared
    // exit state is touched.
    std::lock_guard<std::mutex> guard(exit->mutex);
    exit->hasEnded = true;
    exit->ended.notify_all();
    return nullptr;
}

bool Thread::RequestStop()
{
    m_stopRequested.store(true, std::memory_order_release);
    m_stopEvent.Set();
    return true;
}

bool Thread::WaitForExit()
{
    if (!IsStarted())
        return true;
    std::unique_lock<std::mutex> lock(m_exit->mutex);
    m_exit->ended.wait(lock, [this] { return m_exit->hasEnded; });
    return true;
}

bool Thread::WaitForExit(uint32_t milliseconds)
{
    if (!IsStarted())
        return true;
    std::unique_lock<std::mutex> lock(m_exit->mutex);
    return m_exit->ended.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return m_exit->hasEnded; });
}

bool Thread::Lock()
{
    if (!IsStarted())
        return true;
    m_lock.lock();
    if (m_lockDepth++ == 0)
        m_lockOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

bool Thread::Unlock()
{
    if (!IsStarted())
        return true;
    if (m_lockOwner.load(std::memory_order_relaxed) != std::this_thread::get_id())
    {
        HM_ERROR() << "Thread.Unlock: lock not held by this thread";
        return true;
    }
    if (--m_lockDepth == 0)
        m_lockOwner.store(std::thread::id(), std::memory_order_relaxed);
    m_lock.unlock();
    return true;
}

} // namespace Halvenmark::Core
