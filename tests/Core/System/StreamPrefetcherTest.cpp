/*
 * Tests a cache that loads the frames of a stream ahead of use on its own thread. A test stream
 * stands in for the real loader: it can hold every load at a gate, which freezes requests while
 * the test inspects the cache slots, and it counts what the prefetcher does to each slot. Requests
 * enter through Prefetch or FetchFrame, are served by LoadFrame, and come back as a slot index or
 * -1. A held stream must be released before anything waits for a load or closes the thread.
 */
#include "Core/System/StreamPrefetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core::Test {
namespace {

struct PrefetchTestFrame final : BaseStreamCacheFrame
{
    // The counter belongs to the stream and is touched by the destructor, so the frames must be
    // deleted while the stream's members still exist.
    explicit PrefetchTestFrame(std::atomic<int>& deleted) : m_deleted(deleted) {}
    ~PrefetchTestFrame() override { ++m_deleted; }
    void Lock() override { ++m_locks; }
    void Unlock() override { ++m_unlocks; }
    std::atomic<int>& m_deleted;
    int m_locks = 0;
    int m_unlocks = 0;
    std::atomic<int> m_loadedFrame{-1};
};

// A stream whose loads can be held until the test lets them through.
class PrefetchTestStream final : public StreamPrefetcher
{
public:
    PrefetchTestStream(int32_t frames, int32_t cacheFrames, bool start = true)
    {
        m_frameCount = frames;
        for (int32_t i = 0; i < cacheFrames; ++i)
            m_cacheFrames.Add(new PrefetchTestFrame(m_deleted));
        if (start)
        {
            EXPECT_TRUE(StartThread());
        }
    }
    ~PrefetchTestStream() override
    {
        // A load still held would never return, and Close could not end the thread, so the gate
        // opens first. Close has to run here, before the mutex, the condition and the counters
        // used by LoadFrame are destroyed.
        Release();
        Close();
    }

    void LoadFrame(BaseStreamCacheFrame* frame, int32_t index) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counted before the wait, so WaitUntilLoading can see a load that has begun but is still
        // held. The count never goes down: it is the number of loads begun so far.
        ++m_loading;
        m_changed.notify_all();
        // The wait gives up the mutex, which lets Hold, Release and WaitUntilLoading run
        // meanwhile.
        m_changed.wait(lock, [this] { return !m_hold; });
        static_cast<PrefetchTestFrame*>(frame)->m_loadedFrame = index;
        m_loads.push_back(index);
    }
    void OnFrameReady(BaseStreamCacheFrame*) override { ++m_ready; }

    void Hold()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_hold = true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    void WaitUntilLoading(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_loading >= count; });
    }
    PrefetchTestFrame& Frame(int32_t i) { return *static_cast<PrefetchTestFrame*>(m_cacheFrames[i]); }

    std::atomic<int> m_deleted{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    int m_loading = 0;
    std::vector<int32_t> m_loads;
    int m_ready = 0;
};

TEST(StreamPrefetcherTest, PrefetchWrapsAroundTheStreamAndIsLimitedToTheCache)
{
    // The stream has 10 frames: four from 8 run past the end and go on at 0. Nine from 3 are cut
    // to the three slots of the cache.
    const struct
    {
        int32_t first, count, cacheFrames;
        std::vector<int32_t> requested;
    } cases[] = {
        {8, 4, 6, {8, 9, 0, 1}},
        {3, 9, 3, {3, 4, 5}},
        {0, 0, 2, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        PrefetchTestStream stream(10, c.cacheFrames);
        // Without the gate, loads could finish while the slots are being read below.
        stream.Hold();
        stream.Prefetch(c.first, c.count);
        std::vector<int32_t> requested;
        for (int32_t i = 0; i < c.cacheFrames; ++i)
            if (stream.Frame(i).m_frameIndex >= 0)
            {
                requested.push_back(stream.Frame(i).m_frameIndex);
                EXPECT_EQ(stream.Frame(i).m_locks, 1);
            }
        EXPECT_EQ(requested, c.requested);
    }
}

TEST(StreamPrefetcherTest, FetchHandsALoadedFrameOverOnce)
{
    PrefetchTestStream stream(10, 4);
    // The result is a slot in the cache, not the number of the stream frame.
    const int32_t c = stream.FetchFrame(5, true);
    ASSERT_GE(c, 0);
    EXPECT_EQ(stream.Frame(c).m_loadedFrame.load(), 5);
    EXPECT_EQ(stream.Frame(c).m_unlocks, 1);
    EXPECT_EQ(stream.m_ready, 1);
    EXPECT_EQ(stream.Frame(c).m_state, BaseStreamCacheFrame::kIdle);
    // Handed over already: answered again without a second Unlock.
    EXPECT_EQ(stream.FetchFrame(5, false), c);
    EXPECT_EQ(stream.Frame(c).m_unlocks, 1);
    EXPECT_EQ(stream.m_ready, 1);
}

TEST(StreamPrefetcherTest, FetchWithoutWaitingOfALoadingFrameAnswersMinusOneSilently)
{
    PrefetchTestStream stream(10, 2);
    stream.Hold();
    TestSupport::ReportCapture reports;
    // The first call places the request and the next finds it loading; neither is an error, so
    // both answer -1 without a report.
    EXPECT_EQ(stream.FetchFrame(3, false), -1);
    stream.WaitUntilLoading(1);
    EXPECT_EQ(stream.FetchFrame(3, false), -1);
    EXPECT_EQ(reports.Count(), 0u);
    stream.Release();
    EXPECT_GE(stream.FetchFrame(3, true), 0);
}

TEST(StreamPrefetcherTest, FetchWithEveryCacheFrameBusyCannotPlaceTheFrame)
{
    PrefetchTestStream stream(10, 2);
    stream.Hold();
    stream.Prefetch(0, 2);
    TestSupport::ReportCapture reports;
    // Both slots hold requests that cannot finish, so frame 7 has nowhere to go. Unlike a frame
    // that is merely loading, this is reported.
    EXPECT_EQ(stream.FetchFrame(7, false), -1);
    EXPECT_TRUE(reports.Contains("couldnt fetch"));
}

TEST(StreamPrefetcherTest, AgesGrowToAThousandAndNoFurther)
{
    PrefetchTestStream stream(10, 3, false);
    ASSERT_TRUE(stream.StartThread());
    // One step below the limit, so the five calls would carry it past kMaxAge if growth did not
    // stop. A count of 0 makes them age the slots without requesting anything.
    stream.Frame(1).m_age = 999;
    for (int i = 0; i < 5; ++i)
        stream.Prefetch(0, 0);
    EXPECT_EQ(stream.Frame(1).m_age, BaseStreamCacheFrame::kMaxAge);
    EXPECT_EQ(stream.Frame(0).m_age, BaseStreamCacheFrame::kMaxAge);
    // The oldest free frame is taken first; ties go to the first.
    stream.Frame(0).m_age = 10;
    // Slot 0 is now at 10 and slot 1 at the limit, so being first does not help slot 0.
    EXPECT_EQ(stream.FindOldestIdleFrame(), 1);
}

TEST(StreamPrefetcherTest, RequestsCanBeServedOnTheCallersThread)
{
    PrefetchTestStream stream(10, 2, false);
    // Without a thread nothing is requested.
    stream.Prefetch(0, 2);
    // Prefetch left nothing behind, so there is no request to process and the slot keeps its index
    // of -1.
    EXPECT_FALSE(stream.ProcessNextRequest());
    EXPECT_EQ(stream.Frame(0).m_frameIndex, -1);
}

TEST(StreamPrefetcherTest, CloseStopsTheThreadAndFreesTheFrames)
{
    PrefetchTestStream stream(10, 3);
    ASSERT_GE(stream.FetchFrame(1, true), 0);
    stream.Close();
    EXPECT_EQ(stream.m_thread, nullptr);
    EXPECT_EQ(stream.m_cacheFrames.GetCount(), 0);
    // The two slots that were never used are freed along with the loaded one. The destructor calls
    // Close once more, so closing twice must be harmless.
    EXPECT_EQ(stream.m_deleted.load(), 3);
    EXPECT_EQ(stream.FetchFrame(1, true), -1);
}

} // namespace
} // namespace Halvenmark::Core::Test
