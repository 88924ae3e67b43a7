#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Capture/CaptureSession.h"

namespace Halvenmark::TestSupport {

// Generated capture frames, one per Step, handed out by a producer running
// on a capture session's thread. Step returns once the session has passed
// the frame on and come back for the next one, so tests know exactly which
// frames were delivered without waiting on the clock. Pixel (x, y) of frame
// s is (blue s, green x, red y, unused 0xFF).
class SteppedFrames
{
public:
    SteppedFrames(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}

    std::unique_ptr<Platform::Capture::FrameProducer> MakeProducer(uint32_t byteCount = 0);

    // Delivers one frame and waits until the session has handed it on.
    void Step(uint8_t seed)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Handed on once the producer gave the frame out and was called
        // again after that.
        const uint64_t target = m_returned + 1;
        m_pendingSeed = seed;
        m_pending = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return (m_returned >= target && m_calls > m_returned) || m_finished; });
    }
    // From now on the producer ignores interruption, as a device that hangs
    // does, until Release.
    void Hang()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hang = true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits until the producer has been destroyed (its session thread is
    // done with it).
    void WaitGone()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_gone; });
    }
    bool IsGone()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_gone;
    }

    static void Fill(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint8_t seed)
    {
        pixels.resize(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                p[0] = seed;
                p[1] = uint8_t(x);
                p[2] = uint8_t(y);
                p[3] = 0xFF;
            }
    }

private:
    class Producer;
    friend class Producer;

    const uint32_t m_width;
    const uint32_t m_height;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_calls = 0;
    uint64_t m_returned = 0;
    bool m_pending = false;
    uint8_t m_pendingSeed = 0;
    bool m_interrupted = false;
    bool m_hang = false;
    bool m_released = false;
    bool m_finished = false;
    bool m_gone = false;
};

class SteppedFrames::Producer : public Platform::Capture::FrameProducer
{
public:
    Producer(SteppedFrames& frames, uint32_t byteCount) : m_frames(frames), m_byteCount(byteCount) {}
    ~Producer() override
    {
        std::lock_guard<std::mutex> lock(m_frames.m_mutex);
        m_frames.m_gone = true;
        m_frames.m_changed.notify_all();
    }
    uint32_t GetWidth() const override { return m_frames.m_width; }
    uint32_t GetHeight() const override { return m_frames.m_height; }
    bool NextFrame(Platform::Capture::CaptureFrame& frame) override
    {
        std::unique_lock<std::mutex> lock(m_frames.m_mutex);
        ++m_frames.m_calls;
        m_frames.m_changed.notify_all();
        m_frames.m_changed.wait(lock, [&] {
            if (m_frames.m_hang)
                return m_frames.m_released;
            return m_frames.m_pending || m_frames.m_interrupted;
        });
        if (m_frames.m_hang || !m_frames.m_pending)
        {
            m_frames.m_finished = true;
            m_frames.m_changed.notify_all();
            return false;
        }
        m_frames.m_pending = false;
        ++m_frames.m_returned;
        Fill(m_pixels, m_frames.m_width, m_frames.m_height, m_frames.m_pendingSeed);
        frame.pixels = m_pixels.data();
        frame.byteCount = m_byteCount ? m_byteCount : m_pixels.size();
        frame.width = m_frames.m_width;
        frame.height = m_frames.m_height;
        return true;
    }
    void Interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_frames.m_mutex);
        m_frames.m_interrupted = true;
        m_frames.m_changed.notify_all();
    }

private:
    SteppedFrames& m_frames;
    const uint32_t m_byteCount;
    std::vector<uint8_t> m_pixels;
};

inline std::unique_ptr<Platform::Capture::FrameProducer> SteppedFrames::MakeProducer(uint32_t byteCount)
{
    return std::make_unique<Producer>(*this, byteCount);
}

} // namespace Halvenmark::TestSupport
