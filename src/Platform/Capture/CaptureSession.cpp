#include "Platform/Capture/CaptureSession.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace Halvenmark::Platform::Capture {

// Shared by the session and its thread, so that a thread the session had to
// leave behind still finds its producer and locks.
struct CaptureSession::State
{
    std::mutex mutex;
    std::condition_variable closedSignal;
    std::unique_ptr<FrameProducer> producer;
    FrameReceiver* receiver = nullptr;
    bool started = false;
    bool closeRequested = false;
    bool closed = false;
};

CaptureSession::CaptureSession(std::unique_ptr<FrameProducer> producer) : m_state(std::make_shared<State>())
{
    m_state->producer = std::move(producer);
}

CaptureSession::~CaptureSession()
{
    Shutdown();
}

uint32_t CaptureSession::GetWidth() const
{
    return m_state->producer ? m_state->producer->GetWidth() : 0;
}

uint32_t CaptureSession::GetHeight() const
{
    return m_state->producer ? m_state->producer->GetHeight() : 0;
}

bool CaptureSession::Start(FrameReceiver* receiver)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->started || !m_state->producer)
        return false;
    m_state->started = true;
    m_state->receiver = receiver;
    m_thread = std::thread(&CaptureSession::Run, m_state);
    return true;
}

void CaptureSession::Run(const std::shared_ptr<State>& state)
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->closeRequested)
                break;
        }
        CaptureFrame frame;
        if (!state->producer->NextFrame(frame))
            break;
        // The receiver is called under the lock, so Shutdown cannot take it
        // away in the middle of a delivery.
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->closeRequested)
            break;
        if (state->receiver)
            state->receiver->OnFrame(frame);
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->closed = true;
    state->closedSignal.notify_all();
}

bool CaptureSession::RequestClose()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->started || m_state->closed || m_state->closeRequested)
            return false;
        m_state->closeRequested = true;
    }
    m_state->producer->Interrupt();
    return true;
}

bool CaptureSession::WaitClosed(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (!m_state->started)
        return true;
    return m_state->closedSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                          [this] { return m_state->closed; });
}

void CaptureSession::Shutdown()
{
    (void)RequestClose();
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->receiver = nullptr;
        closed = m_state->closed;
    }
    if (!m_thread.joinable())
        return;
    if (closed)
        m_thread.join();
    else
        m_thread.detach();
}

} // namespace Halvenmark::Platform::Capture
