/*
 * Frames pass from the caller through m_queue to Run, which writes them on its own thread and
 * hands them on to m_spent for reuse. One mutex guards both lists and both flags, and one
 * condition variable wakes the caller waiting for room as well as the thread waiting for work.
 */
#include "Fwd/Particles/Core/ParticleCacheWriterThread.h"

#include <utility>

#include "Fwd/Particles/Core/ParticleGPUCache.h"

namespace Halvenmark::Fwd {

// m_thread is the last member declared, so the mutex, lists and flags that Run uses exist before
// it starts.
ParticleCacheWriterThread::ParticleCacheWriterThread(ParticleGPUCacheWriter& writer)
    : m_writer(writer), m_thread([this] { Run(); })
{
}

ParticleCacheWriterThread::~ParticleCacheWriterThread()
{
    (void)Drain();
}

bool ParticleCacheWriterThread::Push(ParticleCapture::Frame&& frame)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A failure or a stop ends the wait too, or a caller facing a full queue could hang.
    m_changed.wait(lock, [this] { return m_failed || m_stopping || m_queue.size() < kMaxQueued; });
    if (m_failed || m_stopping)
        return false;
    m_queue.push_back(std::move(frame));
    m_changed.notify_all();
    return true;
}

bool ParticleCacheWriterThread::Drain()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // After a first Drain the thread is no longer joinable, so the destructor's call returns at
    // once.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_failed;
}

std::vector<ParticleCapture::Frame> ParticleCacheWriterThread::TakeSpent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ParticleCapture::Frame> spent = std::move(m_spent);
    m_spent.clear();
    return spent;
}

void ParticleCacheWriterThread::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Stopping with frames still queued does not end the loop; they are taken out first.
        if (m_queue.empty())
            return;
        ParticleCapture::Frame frame = std::move(m_queue.front());
        m_queue.pop_front();
        // Room for the next frame while this one is compressed.
        m_changed.notify_all();
        // After a failure the remaining frames are dropped unwritten, so Drain still comes to an
        // end.
        if (m_failed)
            continue;
        // The lock is released during the slow write, so Push and TakeSpent need not wait for it.
        lock.unlock();
        const bool written = m_writer.AddFrame(frame.m_positionLife.data(), frame.m_shadedColours.data());
        lock.lock();
        m_failed = m_failed || !written;
        m_spent.push_back(std::move(frame));
        m_changed.notify_all();
    }
}

} // namespace Halvenmark::Fwd
