#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Fwd/Particles/Core/ParticleCapture.h"

namespace Halvenmark::Fwd {

class ParticleGPUCacheWriter;

// Compresses and writes the frames of a recorded run on a thread of its
// own, in the order they are handed over, while the run's steps and
// captures go on. At most `kMaxQueued` frames wait: handing over one more
// waits for the thread, so a slow disk bounds the memory, not the run.
// Written frames come back through TakeSpent, so that their buffers are
// filled again instead of allocated anew. The writer is the thread's from
// construction until Drain returns.
class ParticleCacheWriterThread
{
public:
    static constexpr size_t kMaxQueued = 4;

    explicit ParticleCacheWriterThread(ParticleGPUCacheWriter& writer);
    ~ParticleCacheWriterThread();
    ParticleCacheWriterThread(const ParticleCacheWriterThread&) = delete;
    ParticleCacheWriterThread& operator=(const ParticleCacheWriterThread&) = delete;

    // Queues one frame (its position/life and colour blocks, as the writer
    // takes them). False once a frame could not be written: the frame is
    // not queued and the run should stop.
    bool Push(ParticleCapture::Frame&& frame);
    // Waits until every queued frame is written and ends the thread;
    // answers whether all of them were.
    bool Drain();
    // The frames written since the last call.
    std::vector<ParticleCapture::Frame> TakeSpent();

private:
    void Run();

    ParticleGPUCacheWriter& m_writer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ParticleCapture::Frame> m_queue;
    std::vector<ParticleCapture::Frame> m_spent;
    bool m_stopping = false;
    bool m_failed = false;
    std::thread m_thread;
};

} // namespace Halvenmark::Fwd
