/*
 * Buffers DMX channels between the network side and the frame loop. Incoming data lands in the
 * received block under the thread's lock; Update compares it with the published block, copies it
 * over, restarts the counters of changed channels and calls the listeners. The network side runs
 * either on its own thread or through Poll, and settings such as address and port are read when it
 * is started.
 */
#include "Core/Net/ArtnetManager.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "Core/Net/ArtnetThread.h"

namespace Halvenmark::Core {

ArtnetManager* g_artnetManager = nullptr;

// The trailing parentheses zero the three blocks, so channels that have received nothing compare
// as unchanged in the first publish.
ArtnetManager::ArtnetManager(const PerformanceClock& clock)
    : m_received(new uint8_t[kChannelBufferSize]()),
      m_published(new uint8_t[kChannelBufferSize]()),
      m_changeCounters(new uint8_t[kChannelBufferSize]()),
      m_timer(false, clock)
{
    g_artnetManager = this;
}

ArtnetManager::~ArtnetManager()
{
    m_listeners.Clear();
    // Must come before the blocks are freed, because a running thread still writes to the received
    // one.
    Stop();
    if (g_artnetManager == this)
        g_artnetManager = nullptr;
    delete[] m_received;
    delete[] m_published;
    delete[] m_changeCounters;
}

bool ArtnetManager::Start()
{
    return StartThread(true);
}

bool ArtnetManager::StartPolled()
{
    return StartThread(false);
}

bool ArtnetManager::StartThread(bool run)
{
    if (m_thread)
    {
        HM_WARNING() << "Already created Artnet.";
        return false;
    }
    m_thread = new ArtnetThread(*this, m_firstUniverse);
    // Handed over before the thread starts, so the first poll already meets the full list.
    m_thread->SetPollPeers(m_pollPeers);
    if (!m_thread->Setup(m_address.c_str(), m_port))
        return false;
    if (run && !m_thread->Start())
        return false;
    m_threadRunning = run;
    m_timer.Start();
    return true;
}

int32_t ArtnetManager::Poll(int timeoutMs)
{
    // While the thread runs it is the socket's only reader, so polling is refused.
    if (!m_thread || m_threadRunning)
        return 0;
    return m_thread->ReceivePending(timeoutMs);
}

bool ArtnetManager::Stop()
{
    if (m_thread)
    {
        m_thread->RequestStop();
        // The thread must have left its loop before it is deleted; it notices the request between
        // two receives.
        m_thread->WaitForExit();
        delete m_thread;
        m_thread = nullptr;
        m_threadRunning = false;
    }
    return true;
}

uint16_t ArtnetManager::GetBoundPort() const
{
    return m_thread ? m_thread->GetBoundPort() : 0;
}

uint32_t ArtnetManager::GetDroppedPacketCount() const
{
    return m_thread ? m_thread->GetDroppedPacketCount() : 0;
}

void ArtnetManager::AddListener(Listener listener)
{
    // A listener is held once, so adding it again does not make it run twice.
    for (int32_t i = 0; i < m_listeners.GetCount(); ++i)
        if (m_listeners[i] == listener)
            return;
    m_listeners.Add(listener);
}

void ArtnetManager::RemoveListener(Listener listener)
{
    for (int32_t i = 0; i < m_listeners.GetCount(); ++i)
        if (m_listeners[i] == listener)
        {
            m_listeners.RemoveAt(i);
            return;
        }
}

void ArtnetManager::CallListeners()
{
    for (int32_t i = 0; i < m_listeners.GetCount(); ++i)
        if (m_listeners[i])
            m_listeners[i]();
}

void ArtnetManager::WriteDMX(const uint8_t* data, int32_t length, int32_t offset)
{
    if (length <= 0 || !m_thread)
        return;
    m_thread->Lock();
    ReceiveDMX(data, length, offset);
    m_thread->Unlock();
}

// The caller holds the lock and passes a positive length. Comparing the length with the room left
// avoids the overflow that adding the offset could cause.
void ArtnetManager::ReceiveDMX(const uint8_t* data, int32_t length, int32_t offset)
{
    // Data that would not fit is dropped whole; it still counts as news so
    // that the frame publishes what did arrive.
    if (data && offset >= 0 && length <= kChannelBufferSize - offset)
        std::memcpy(m_received + offset, data, static_cast<size_t>(length));
    m_newData = 1;
}

void ArtnetManager::Update()
{
    m_timer.Update();
    const double now = m_timer.GetElapsedTime();
    m_lastUpdateTime = now;
    if (m_thread && m_newData)
    {
        m_thread->Lock();
        // A channel that changes once shows 50, then 49 at the next step, and reaches 0 after 50
        // steps.
        for (int32_t i = 0; i < kChannelBufferSize; ++i)
        {
            if (m_received[i] != m_published[i])
                m_changeCounters[i] = kChangeCounterStart;
            else if (m_changeCounters[i] != 0)
                --m_changeCounters[i];
            m_published[i] = m_received[i];
        }
        m_lastPublishTime = now;
        m_newData = 0;
        // The lock is still held, so a slow listener delays reception.
        CallListeners();
        m_lastTickTime = now;
        m_thread->Unlock();
        return;
    }
    // Measured from the last publish or ageing step, with one step per call at most. Without input
    // a counter therefore needs at least 10 seconds to run from 50 to 0.
    if (now - m_lastTickTime > static_cast<double>(kAgeingInterval))
    {
        for (int32_t i = 0; i < kChannelBufferSize; ++i)
            if (m_changeCounters[i] != 0)
                --m_changeCounters[i];
        CallListeners();
        m_lastTickTime = now;
    }
}

} // namespace Halvenmark::Core
