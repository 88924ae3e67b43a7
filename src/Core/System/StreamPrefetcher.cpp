/*
 * Assigns cache slots to stream frames, has a worker thread load them and hands them over.
 * Prefetch picks a slot for each frame not yet held and queues its index; the worker's Run takes
 * it with TakeNextRequest, and LoadQueuedFrame moves it through kLoading to kLoaded. FetchFrame
 * then unlocks the slot and turns it kIdle. Slot states and queue are shared under the worker's
 * lock, and Prefetch does nothing until StartThread has succeeded.
 */
#include "Core/System/StreamPrefetcher.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {
// The prefetch thread's pause between requests, and the longest a waiting
// fetch blocks before it looks at the frame's state again.
constexpr uint32_t kRequestPauseMilliseconds = 2;
} // namespace

StreamPrefetcherThread::StreamPrefetcherThread(StreamPrefetcher& owner) : m_owner(owner) {}

void StreamPrefetcherThread::Run()
{
    // The stop flag is read between requests, so a load in progress finishes before the thread
    // exits.
    while (!IsStopRequested())
    {
        const int32_t request = m_owner.TakeNextRequest();
        // This wait can end early when Prefetch sets m_wake; the sleep after a load is not cut
        // short.
        if (request < 0)
            (void)m_wake.WaitFor(kRequestPauseMilliseconds);
        else
        {
            m_owner.LoadQueuedFrame(request);
            std::this_thread::sleep_for(std::chrono::milliseconds(kRequestPauseMilliseconds));
        }
    }
}

StreamPrefetcher::~StreamPrefetcher()
{
    StopThreadAndFreeFrames();
}

void StreamPrefetcher::Close()
{
    StopThreadAndFreeFrames();
}

bool StreamPrefetcher::StartThread()
{
    if (m_thread)
        return true;
    // Set before Start, because the new thread reaches its lock and events through m_thread.
    m_thread = std::make_unique<StreamPrefetcherThread>(*this);
    if (!m_thread->Start())
    {
        m_thread.reset();
        return false;
    }
    return true;
}

void StreamPrefetcher::LockState() const
{
    // Without a thread there is no second user of the state, so both lock helpers do nothing.
    if (m_thread)
        (void)m_thread->Lock();
}

void StreamPrefetcher::UnlockState() const
{
    if (m_thread)
        (void)m_thread->Unlock();
}

int32_t StreamPrefetcher::FindFrame(int32_t frame) const
{
    // Takes no lock itself; Prefetch and FetchFrame hold the state lock around the call.
    for (int32_t i = 0; i < m_cacheFrames.GetCount(); ++i)
        if (m_cacheFrames[i]->m_frameIndex == frame)
            return i;
    return -1;
}

int32_t StreamPrefetcher::FindOldestIdleFrame() const
{
    // Slot 0 is also the answer when no slot qualifies, so the caller has to check the state of
    // what it gets. Ties go to the lowest index.
    int32_t oldest = 0;
    int32_t oldestAge = 0;
    for (int32_t i = 0; i < m_cacheFrames.GetCount(); ++i)
    {
        const BaseStreamCacheFrame* frame = m_cacheFrames[i];
        const bool free = frame->m_state == BaseStreamCacheFrame::kIdle ||
                          frame->m_state == BaseStreamCacheFrame::kLoaded;
        if (free && frame->m_age > oldestAge)
        {
            oldest = i;
            oldestAge = frame->m_age;
        }
    }
    return oldest;
}

void StreamPrefetcher::Prefetch(int32_t first, int32_t count)
{
    if (!m_thread || m_frameCount <= 0)
        return;
    bool missing = false;
    LockState();
    count = std::min(count, m_cacheFrames.GetCount());
    auto streamFrame = [&](int32_t i) {
        // With 10 stream frames, first 8 and count 4 give 8, 9, 0, 1; a first of -1 leaves
        // remainder -1 and becomes 9.
        const int32_t f = (first + i) % m_frameCount;
        return f < 0 ? f + m_frameCount : f;
    };
    // Held frames of the window drop to age 0 before any slot is chosen, so the search below
    // prefers slots outside the window.
    for (int32_t i = 0; i < count; ++i)
        if (const int32_t held = FindFrame(streamFrame(i)); held >= 0)
            m_cacheFrames[held]->m_age = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t f = streamFrame(i);
        if (FindFrame(f) >= 0)
            continue;
        missing = true;
        const int32_t c = FindOldestIdleFrame();
        BaseStreamCacheFrame* frame = m_cacheFrames[c];
        // Every slot may be busy; the frame then stays unqueued until a later call asks for it
        // again.
        if (frame->m_state != BaseStreamCacheFrame::kIdle && frame->m_state != BaseStreamCacheFrame::kLoaded)
            continue;
        frame->m_age = 0;
        frame->m_state = BaseStreamCacheFrame::kRequested;
        frame->m_frameIndex = f;
        // The slot is locked on the calling thread before its index is queued, so the loader finds
        // it writable.
        frame->Lock();
        m_requests.Add(c);
    }
    // Replaceable slots age by one per call: a held frame of the window ends at 1, while one
    // outside it keeps climbing to kMaxAge.
    for (BaseStreamCacheFrame* frame : m_cacheFrames)
        if (frame->m_state == BaseStreamCacheFrame::kIdle || frame->m_state == BaseStreamCacheFrame::kLoaded)
            frame->m_age = std::min(frame->m_age + 1, BaseStreamCacheFrame::kMaxAge);
    UnlockState();
    if (missing)
        m_thread->m_wake.Set();
}

int32_t StreamPrefetcher::FetchFrame(int32_t frame, bool wait)
{
    Prefetch(frame, 1);
    LockState();
    const int32_t c = FindFrame(frame);
    UnlockState();
    if (c < 0)
    {
        HM_WARNING() << "couldnt fetch";
        return -1;
    }
    BaseStreamCacheFrame* cacheFrame = m_cacheFrames[c];
    for (;;)
    {
        LockState();
        const int32_t state = cacheFrame->m_state;
        UnlockState();
        // An earlier fetch has already unlocked this frame, so Unlock and OnFrameReady are not
        // repeated.
        if (state == BaseStreamCacheFrame::kIdle)
            return c;
        if (state == BaseStreamCacheFrame::kLoaded)
        {
            cacheFrame->Unlock();
            OnFrameReady(cacheFrame);
            LockState();
            cacheFrame->m_state = BaseStreamCacheFrame::kIdle;
            cacheFrame->m_age = 0;
            UnlockState();
            return c;
        }
        // The request stays queued, so a later call can still collect the frame.
        if (!wait || !m_thread)
            return -1;
        (void)m_thread->m_frameDone.WaitFor(kRequestPauseMilliseconds);
    }
}

int32_t StreamPrefetcher::TakeNextRequest()
{
    LockState();
    int32_t request = -1;
    if (m_requests.GetCount() > 0)
    {
        request = m_requests[0];
        m_requests.RemoveAt(0);
    }
    UnlockState();
    return request;
}

void StreamPrefetcher::LoadQueuedFrame(int32_t cacheFrame)
{
    BaseStreamCacheFrame* frame = m_cacheFrames[cacheFrame];
    LockState();
    frame->m_state = BaseStreamCacheFrame::kLoading;
    // The index is copied under the lock, then LoadFrame runs without it so the other thread can
    // go on reading states. kLoading keeps the slot from being reassigned meanwhile.
    const int32_t index = frame->m_frameIndex;
    UnlockState();
    LoadFrame(frame, index);
    LockState();
    frame->m_state = BaseStreamCacheFrame::kLoaded;
    UnlockState();
    if (m_thread)
        m_thread->m_frameDone.Set();
}

bool StreamPrefetcher::ProcessNextRequest()
{
    const int32_t request = TakeNextRequest();
    if (request < 0)
        return false;
    LoadQueuedFrame(request);
    return true;
}

void StreamPrefetcher::StopThreadAndFreeFrames()
{
    // The thread has to exit before the frames are deleted, as it may be loading into one.
    // Emptying both arrays lets the destructor run after Close without deleting twice.
    if (m_thread)
    {
        (void)m_thread->RequestStop();
        (void)m_thread->WaitForExit();
        m_thread.reset();
    }
    for (BaseStreamCacheFrame* frame : m_cacheFrames)
        delete frame;
    m_cacheFrames.Clear();
    m_requests.Clear();
}

} // namespace Halvenmark::Core
