#pragma once

#include <cstdint>
#include <memory>
#include <thread>

namespace Halvenmark::Platform::Capture {

// One frame of packed 32-bit pixels, bytes in blue, green, red, unused
// order, rows top first and width x 4 bytes apart.
struct CaptureFrame
{
    const uint8_t* pixels = nullptr;
    uint64_t byteCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// What a session hands every frame to, on the session's own thread. The
// frame's pixels are valid for the call only.
class FrameReceiver
{
public:
    virtual ~FrameReceiver() = default;
    virtual void OnFrame(const CaptureFrame& frame) = 0;
};

// Where a session's frames come from: a capture device, or a generator.
// NextFrame blocks until a frame is ready and answers false at the end of
// the stream or on failure. Interrupt, called from another thread, makes a
// waiting NextFrame give up soon; a producer that cannot be interrupted
// (a device that hangs) is why closing waits with a limit.
class FrameProducer
{
public:
    virtual ~FrameProducer() = default;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual bool NextFrame(CaptureFrame& frame) = 0;
    virtual void Interrupt() = 0;
};

// A running capture: one thread pulling frames from a producer and handing
// them to a receiver until it is asked to close, and a closed signal raised
// when that thread has left its loop.
class CaptureSession
{
public:
    explicit CaptureSession(std::unique_ptr<FrameProducer> producer);
    ~CaptureSession();

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    uint32_t GetWidth() const;
    uint32_t GetHeight() const;

    // Starts the thread; false when it already ran or there is no producer.
    [[nodiscard]] bool Start(FrameReceiver* receiver);
    // Asks the stream to end and interrupts the producer; false when the
    // session is not running.
    [[nodiscard]] bool RequestClose();
    // Waits at most the limit for the closed signal; true once the thread has
    // left its loop.
    [[nodiscard]] bool WaitClosed(uint32_t milliseconds);
    // No frame reaches the receiver after this. The thread is joined when it
    // has ended; one still stuck in its producer is left to end on its own
    // and keeps only the session's shared state alive.
    void Shutdown();

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace Halvenmark::Platform::Capture
