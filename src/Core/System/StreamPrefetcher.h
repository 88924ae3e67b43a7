#pragma once

#include <cstdint>
#include <memory>

#include "Core/System/Array.h"
#include "Core/System/SyncEvent.h"
#include "Core/System/Thread.h"

namespace Halvenmark::Core {

// One frame of a stream's cache. Lock makes its resources writable by the
// loader (on the requesting thread), Unlock finishes it for use (on the
// render thread). Fields are guarded by the prefetcher's thread lock.
class BaseStreamCacheFrame
{
public:
    static constexpr int32_t kMaxAge = 1000;

    enum State : int32_t
    {
        kIdle = 0,
        kRequested = 1,
        kLoading = 2,
        kLoaded = 3,
    };

    virtual ~BaseStreamCacheFrame() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    int32_t m_frameIndex = -1;
    int32_t m_age = kMaxAge;
    int32_t m_state = kIdle;
};

class StreamPrefetcher;

// The loader thread of a prefetcher.
class StreamPrefetcherThread final : public Thread
{
public:
    explicit StreamPrefetcherThread(StreamPrefetcher& owner);

    SyncEvent m_frameDone{false};
    SyncEvent m_wake{false};

protected:
    void Run() override;

private:
    StreamPrefetcher& m_owner;
};

// The base of readers of recorded frame streams: keeps a fixed set of cache
// frames, loads the frames ahead of the playback position on its own thread
// through LoadFrame, and hands a loaded frame to the render thread with as
// little waiting as it can. The derived class sets the frame count, fills
// the cache frames, calls StartThread and loads.
class StreamPrefetcher
{
public:
    StreamPrefetcher() = default;
    virtual ~StreamPrefetcher();

    StreamPrefetcher(const StreamPrefetcher&) = delete;
    StreamPrefetcher& operator=(const StreamPrefetcher&) = delete;

    // Stops the thread and frees the cache frames.
    virtual void Close();
    // Fills the cache frame with stream frame `frame`, on the prefetch
    // thread, outside the lock.
    virtual void LoadFrame(BaseStreamCacheFrame* cacheFrame, int32_t frame) = 0;
    // After the frame's Unlock, on the render thread.
    virtual void OnFrameReady(BaseStreamCacheFrame* /*cacheFrame*/) {}

    [[nodiscard]] bool StartThread();
    // Asks for frames first ... first + count - 1, modulo the frame count.
    void Prefetch(int32_t first, int32_t count);
    // The cache frame of a loaded frame, handed over; -1 when it is not
    // loaded yet and `wait` is false, or when it cannot be placed.
    int32_t FetchFrame(int32_t frame, bool wait);
    int32_t FindFrame(int32_t frame) const;
    int32_t FindOldestIdleFrame() const;
    // One step of the prefetch thread, on the caller's thread: loads the
    // first queued request; false when none was queued.
    bool ProcessNextRequest();
    void StopThreadAndFreeFrames();

    int32_t m_frameCount = 0;
    Array<BaseStreamCacheFrame*> m_cacheFrames;
    std::unique_ptr<StreamPrefetcherThread> m_thread;
    Array<int32_t> m_requests;

private:
    friend class StreamPrefetcherThread;
    // The first queued request, taken off the queue; -1 when none.
    int32_t TakeNextRequest();
    void LoadQueuedFrame(int32_t cacheFrame);
    void LockState() const;
    void UnlockState() const;
};

} // namespace Halvenmark::Core
