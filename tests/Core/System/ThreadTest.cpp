#include "Core/System/Thread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <pthread.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/System/SyncEvent.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

// Bounds every wait that only a fault would make long, so that a broken
// thread fails the test instead of hanging it.
constexpr uint32_t kHangGuardMs = 20000;

// A worker whose body is given by the test. The body is copied at the start
// of Run so that it stays alive when the thread object goes first.
class FunctionThread : public Thread
{
public:
    using Body = std::function<void(FunctionThread&)>;
    explicit FunctionThread(Body body) : m_body(std::move(body)) {}

protected:
    void Run() override
    {
        Body body = m_body;
        body(*this);
    }

private:
    Body m_body;
};

// A worker that asks for a stack no system can map.
class HugeStackThread : public FunctionThread
{
public:
    HugeStackThread(Body body) : FunctionThread(std::move(body)) { SetRequestedStackSize(size_t(1) << 60); }
};

// Events and counters a test shares with its worker; held by both.
struct Signals
{
    SyncEvent started{true};
    SyncEvent release{true};
    SyncEvent done{true};
    std::atomic<int> runs{0};
};

// A body that reports its start, then blocks until the test releases it.
FunctionThread::Body BlockUntilReleased(std::shared_ptr<Signals> signals)
{
    return [signals](FunctionThread&) {
        ++signals->runs;
        signals->started.Set();
        signals->release.Wait(true);
        signals->done.Set();
    };
}

TEST(ThreadTest, StartedTwiceRunsOnce)
{
    auto signals = std::make_shared<Signals>();
    {
        FunctionThread thread(BlockUntilReleased(signals));
        EXPECT_FALSE(thread.IsStarted());
        EXPECT_TRUE(thread.Start());
        ASSERT_TRUE(signals->started.WaitFor(kHangGuardMs));
        EXPECT_TRUE(thread.Start()); // while running
        signals->release.Set();
        EXPECT_TRUE(thread.WaitForExit());
        EXPECT_TRUE(thread.Start()); // after it has ended
        EXPECT_TRUE(thread.WaitForExit());
    }
    EXPECT_EQ(signals->runs.load(), 1);
}

TEST(ThreadTest, StartThatCannotCreateTheThreadFailsWithAReport)
{
    TestSupport::ReportCapture capture;
    std::atomic<int> runs{0};
    {
        HugeStackThread thread([&runs](FunctionThread&) { ++runs; });
        EXPECT_FALSE(thread.Start());
        EXPECT_TRUE(capture.Contains("Thread.Start: unable to create thread"));
        EXPECT_FALSE(thread.IsStarted());
        EXPECT_EQ(thread.GetStackSize(), 0u);
        // Still unstarted: a retry is a new attempt, and waiting returns at once.
        EXPECT_FALSE(thread.Start());
        EXPECT_TRUE(thread.WaitForExit());
        EXPECT_TRUE(thread.WaitForExit(0));
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(ThreadTest, UnstartedThreadCountsAsExited)
{
    FunctionThread thread([](FunctionThread&) {});
    EXPECT_TRUE(thread.WaitForExit());
    EXPECT_TRUE(thread.WaitForExit(0));
    EXPECT_TRUE(thread.WaitForExit(60000));
    EXPECT_EQ(thread.GetStackSize(), 0u);
}

TEST(ThreadTest, LockAndUnlockDoNothingBeforeStart)
{
    TestSupport::ReportCapture capture;
    auto signals = std::make_shared<Signals>();
    FunctionThread thread([signals](FunctionThread& self) {
        self.Lock();
        signals->started.Set();
        self.Unlock();
    });
    EXPECT_TRUE(thread.Unlock());
    EXPECT_TRUE(thread.Lock());
    EXPECT_TRUE(thread.Lock());
    // Had the owner's Lock taken the lock, the worker could not take it.
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(signals->started.WaitFor(kHangGuardMs));
    EXPECT_TRUE(thread.WaitForExit());
    EXPECT_EQ(capture.Count(), 0u);
}

TEST(ThreadTest, UnlockOfALockTakenBeforeStartIsRefused)
{
    TestSupport::ReportCapture capture;
    auto signals = std::make_shared<Signals>();
    FunctionThread thread([signals](FunctionThread& self) {
        signals->release.Wait(true);
        self.Lock();
        signals->done.Set();
        self.Unlock();
    });
    thread.Lock(); // does nothing yet
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Unlock());
    EXPECT_TRUE(capture.Contains("Thread.Unlock: lock not held by this thread"));

    // The lock is intact: owner and worker still take it in turn.
    thread.Lock();
    thread.Lock();
    thread.Unlock();
    thread.Unlock();
    signals->release.Set();
    EXPECT_TRUE(signals->done.WaitFor(kHangGuardMs));
    EXPECT_TRUE(thread.WaitForExit());
    EXPECT_EQ(capture.Count(), 1u);
}

// The owner/worker contract: a worker that polls the stop flag and shares a
// pair of values with its owner under the lock.
class PollingWorker : public Thread
{
public:
    SyncEvent m_firstTurn{true};
    std::atomic<bool> m_returned{false};
    // Written together under the lock; the owner must never see them differ.
    long m_first = 0;
    long m_second = 0;

protected:
    void Run() override
    {
        while (!IsStopRequested())
        {
            Lock();
            ++m_first;
            std::this_thread::yield();
            ++m_second;
            Unlock();
            m_firstTurn.Set();
            std::this_thread::yield();
        }
        m_returned = true;
    }
};

TEST(ThreadTest, PollingWorkerSharesDataUnderTheLockAndEndsOnRequest)
{
    PollingWorker worker;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.m_firstTurn.WaitFor(kHangGuardMs));
    for (int read = 0; read < 200; ++read)
    {
        worker.Lock();
        const long first = worker.m_first;
        std::this_thread::yield();
        const long second = worker.m_second;
        worker.Unlock();
        ASSERT_EQ(first, second);
    }
    EXPECT_TRUE(worker.RequestStop());
    EXPECT_TRUE(worker.IsStopRequested());
    EXPECT_TRUE(worker.WaitForExit());
    EXPECT_TRUE(worker.m_returned);
}

TEST(ThreadTest, StopEventWakesAWaitingWorkerOnce)
{
    auto signals = std::make_shared<Signals>();
    std::atomic<bool> signalledAgain{true};
    FunctionThread thread([signals, &signalledAgain](FunctionThread& self) {
        signals->started.Set();
        self.GetStopEvent().Wait(true);
        // Auto-reset: the wait above consumed the request.
        signalledAgain = self.GetStopEvent().Wait(false);
    });
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(signals->started.WaitFor(kHangGuardMs));
    thread.RequestStop();
    EXPECT_TRUE(thread.WaitForExit());
    EXPECT_FALSE(signalledAgain);
}

TEST(ThreadTest, TimedWaitRunsOutWhileTheWorkerIsBlocked)
{
    auto signals = std::make_shared<Signals>();
    FunctionThread thread(BlockUntilReleased(signals));
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(signals->started.WaitFor(kHangGuardMs));
    EXPECT_FALSE(thread.WaitForExit(0));
    EXPECT_FALSE(thread.WaitForExit(5));
    signals->release.Set();
    EXPECT_TRUE(thread.WaitForExit(kHangGuardMs));
    EXPECT_TRUE(thread.WaitForExit(0));
}

TEST(ThreadTest, DestroyingARunningThreadLeavesItToFinish)
{
    auto signals = std::make_shared<Signals>();
    auto thread = std::make_unique<FunctionThread>(BlockUntilReleased(signals));
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(signals->started.WaitFor(kHangGuardMs));
    thread.reset();
    signals->release.Set();
    EXPECT_TRUE(signals->done.WaitFor(kHangGuardMs));
}

TEST(ThreadTest, WorkerRunsOnAStackOfAtLeastTheAskedSize)
{
    size_t seen = 0;
    FunctionThread thread([&seen](FunctionThread&) {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            return;
        pthread_attr_getstacksize(&attributes, &seen);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(thread.Start());
    thread.WaitForExit();
    EXPECT_GE(seen, Thread::kStackSize);
    EXPECT_GE(thread.GetStackSize(), Thread::kStackSize);
    // The asked size was honoured, not the system default (8 MiB); the
    // sanitizers ask for up to four times as much.
    EXPECT_LE(thread.GetStackSize(), Thread::kStackSize * 4);
}

// SyncEvent: one step of a scripted sequence and what a poll then answers.
enum class EventOp { Set, Reset, Poll, PollTimed };
struct EventStep
{
    EventOp op;
    bool expected; // for polls
};
struct EventCase
{
    const char* name;
    bool manualReset;
    std::vector<EventStep> steps;
};

TEST(SyncEventTest, ManualAndAutoResetFollowTheirRules)
{
    using enum EventOp;
    const EventCase cases[] = {
        {"manual stays signalled until reset", true,
         {{Poll, false}, {Set, {}}, {Poll, true}, {Poll, true}, {PollTimed, true}, {Reset, {}},
          {Poll, false}, {PollTimed, false}}},
        {"auto is consumed by one wait", false,
         {{Poll, false}, {Set, {}}, {Poll, true}, {Poll, false}, {Set, {}}, {PollTimed, true},
          {PollTimed, false}}},
        {"auto set twice is one signal", false, {{Set, {}}, {Set, {}}, {Poll, true}, {Poll, false}}},
        {"auto reset before the wait", false, {{Set, {}}, {Reset, {}}, {Poll, false}}},
    };
    for (const EventCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SyncEvent event(test.manualReset);
        EXPECT_EQ(event.IsManualReset(), test.manualReset);
        for (size_t index = 0; index < test.steps.size(); ++index)
        {
            SCOPED_TRACE(index);
            const EventStep& step = test.steps[index];
            switch (step.op)
            {
            case Set: event.Set(); break;
            case Reset: event.Reset(); break;
            case Poll: EXPECT_EQ(event.Wait(false), step.expected); break;
            case PollTimed: EXPECT_EQ(event.WaitFor(0), step.expected); break;
            }
        }
    }
}

TEST(SyncEventTest, BlockingWaitReturnsWhenAnotherThreadSets)
{
    SyncEvent event(false);
    std::thread setter([&event] { event.Set(); });
    EXPECT_TRUE(event.Wait(true));
    setter.join();
    EXPECT_FALSE(event.Wait(false));
}

TEST(SyncEventTest, ManualResetReleasesEveryWaiter)
{
    SyncEvent event(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int index = 0; index < 3; ++index)
        waiters.emplace_back([&] {
            if (event.Wait(true))
                ++released;
        });
    event.Set();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 3);
}

} // namespace
} // namespace Halvenmark::Core
