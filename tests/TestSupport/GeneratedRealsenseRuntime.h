/*
 * Feeds a capture thread from a queue of frame sets, one queue per device. The test enables
 * streams or lets the code under test do so, then calls Push; WaitForFrames moves the oldest set
 * into m_current, and the frame getters read from there. The mutex covers the queue and the
 * delivery count but not m_current, so the getters belong on the thread that waits. The runtime
 * owns the devices, and its contexts lend out plain pointers to them.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/DepthCamera/RealsenseRuntime.h"

namespace Halvenmark::Test {

namespace Rs1 = Platform::DepthCamera;

// A first-generation depth-camera runtime of cameras the test feeds: Push
// queues a set of frames (every depth pixel one value, every colour pixel
// one RGB triple) that the camera's next wait hands to the capture thread.
class GeneratedRsDevice final : public Rs1::RsDevice
{
public:
    struct Stream
    {
        uint32_t width = 0, height = 0;
        int32_t format = 0, frameRate = 0;
    };

    bool EnableStream(int32_t stream, uint32_t width, uint32_t height, int32_t format, int32_t frameRate) override
    {
        // Enabling a stream again replaces its settings; sets already queued keep the size they
        // were built with.
        m_streams[stream] = Stream{width, height, format, frameRate};
        return true;
    }
    bool IsStreamEnabled(int32_t stream) const override { return m_streams.count(stream) > 0; }
    bool GetStreamIntrinsics(int32_t stream, uint32_t& width, uint32_t& height) const override
    {
        auto found = m_streams.find(stream);
        if (found == m_streams.end())
            return false;
        width = found->second.width;
        height = found->second.height;
        return true;
    }
    bool StartSource(int32_t source) override
    {
        // Source 0 is the one that marks the device as started; another value clears the flag, yet
        // the call still reports success.
        m_started = source == 0;
        return true;
    }
    bool WaitForFrames() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gives up after 2 ms so that a capture loop can notice a request to stop. On a timeout
        // m_current keeps the previous set.
        if (!m_pending.wait_for(lock, std::chrono::milliseconds(2), [this] { return !m_queue.empty(); }))
            return false;
        m_current = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_delivered;
        // One condition variable serves both the wait for frames and WaitDelivered, so all waiters
        // are woken and each checks its own condition.
        m_pending.notify_all();
        return true;
    }
    double GetFrameTimestamp(int32_t) const override { return m_current.timestamp; }
    uint32_t GetStreamWidth(int32_t stream) const override { return m_streams.at(stream).width; }
    uint32_t GetStreamHeight(int32_t stream) const override { return m_streams.at(stream).height; }
    // The pointer is into m_current and holds until the next successful wait replaces the set.
    // Colour is null if that stream was not enabled when the set was pushed.
    const void* GetFrameData(int32_t stream) const override
    {
        if (stream == Rs1::kRsStreamDepth)
            return m_current.depth.empty() ? nullptr : m_current.depth.data();
        if (stream == Rs1::kRsStreamColour)
            return m_current.colour.empty() ? nullptr : m_current.colour.data();
        return nullptr;
    }

    void Push(uint16_t depth, double timestamp, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0)
    {
        Frames frames;
        frames.timestamp = timestamp;
        // The depth stream must be enabled first: at() throws std::out_of_range otherwise. Colour
        // is optional and takes three bytes per pixel, so 4 by 2 pixels give 24 bytes.
        const Stream& d = m_streams.at(Rs1::kRsStreamDepth);
        frames.depth.assign(size_t(d.width) * d.height, depth);
        if (auto colour = m_streams.find(Rs1::kRsStreamColour); colour != m_streams.end())
            for (size_t i = 0; i < size_t(colour->second.width) * colour->second.height; ++i)
                frames.colour.insert(frames.colour.end(), {r, g, b});
        std::lock_guard<std::mutex> guard(m_mutex);
        m_queue.push_back(std::move(frames));
        m_pending.notify_all();
    }
    // Waits until the capture thread took `count` frame sets.
    void WaitDelivered(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_pending.wait(lock, [&] { return m_delivered >= count; });
    }

    std::map<int32_t, Stream> m_streams;
    bool m_started = false;

private:
    struct Frames
    {
        double timestamp = 0;
        std::vector<uint16_t> depth;
        std::vector<uint8_t> colour;
    };
    std::mutex m_mutex;
    std::condition_variable m_pending;
    std::deque<Frames> m_queue;
    Frames m_current;
    int m_delivered = 0;
};

class GeneratedRealsenseRuntime final : public Rs1::RealsenseRuntime
{
public:
    class Context final : public Rs1::RsContext
    {
    public:
        explicit Context(GeneratedRealsenseRuntime& runtime) : m_runtime(runtime) {}
        int32_t GetDeviceCount() override { return int32_t(m_runtime.m_devices.size()); }
        Rs1::RsDevice* GetDevice(int32_t index) override
        {
            return index >= 0 && index < GetDeviceCount() ? m_runtime.m_devices[size_t(index)].get() : nullptr;
        }

    private:
        // Held by reference, so the runtime must outlive the contexts it makes.
        GeneratedRealsenseRuntime& m_runtime;
    };

    std::unique_ptr<Rs1::RsContext> CreateContext(int32_t apiVersion) override
    {
        // Another API version gets null, and m_contexts stays as it was.
        if (apiVersion != Rs1::kRsApiVersion)
            return nullptr;
        ++m_contexts;
        return std::make_unique<Context>(*this);
    }

    std::vector<std::unique_ptr<GeneratedRsDevice>> m_devices;
    int m_contexts = 0;
};

} // namespace Halvenmark::Test
