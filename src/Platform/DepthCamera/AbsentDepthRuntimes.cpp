// The depth-camera runtimes of this platform: none of the vendor libraries
// exists here, so loading them fails and the first-generation context lists
// no cameras. The frame queue is ours and serves any runtime.
#include "Platform/DepthCamera/Realsense2Runtime.h"
#include "Platform/DepthCamera/RealsenseRuntime.h"
#include "Platform/DepthCamera/StreamerClientLibrary.h"

#include <deque>
#include <mutex>

namespace Halvenmark::Platform::DepthCamera {
namespace {

// A first-in, first-out queue guarded by a mutex, so Enqueue and Poll may run on different
// threads. With a capacity of 2, adding A, B and C drops A, and the next Poll gives B.
class RingFrameQueue final : public Rs2FrameQueue
{
public:
    // Zero is raised to one: with a limit of zero, the first Enqueue would call pop_front on an
    // empty deque, which is undefined.
    explicit RingFrameQueue(uint32_t capacity) : m_capacity(capacity == 0 ? 1 : capacity) {}

    void Enqueue(Rs2FrameRef frame) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_frames.size() >= m_capacity)
            m_frames.pop_front();
        m_frames.push_back(std::move(frame));
    }
    Rs2FrameRef Poll() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_frames.empty())
            return nullptr;
        // Moving the reference out first hands it to the reader, so pop_front removes an empty
        // entry and does not release the frame.
        Rs2FrameRef frame = std::move(m_frames.front());
        m_frames.pop_front();
        return frame;
    }

private:
    std::mutex m_mutex;
    std::deque<Rs2FrameRef> m_frames;
    const size_t m_capacity;
};

class EmptyRsContext final : public RsContext
{
public:
    int32_t GetDeviceCount() override { return 0; }
    RsDevice* GetDevice(int32_t) override { return nullptr; }
};

class AbsentRealsenseRuntime final : public RealsenseRuntime
{
public:
    // Whatever the version, the caller gets a context of its own, not null, and finds out from its
    // count that there are no cameras.
    std::unique_ptr<RsContext> CreateContext(int32_t) override { return std::make_unique<EmptyRsContext>(); }
};

} // namespace

std::unique_ptr<Rs2FrameQueue> MakeRs2FrameQueue(uint32_t capacity)
{
    return std::make_unique<RingFrameQueue>(capacity);
}

std::unique_ptr<Realsense2Runtime> LoadRealsense2Runtime(const std::string&)
{
    return nullptr;
}

RealsenseRuntime& SystemRealsenseRuntime()
{
    // Built on the first call and shared by later ones; the caller does not own it.
    static AbsentRealsenseRuntime runtime;
    return runtime;
}

// The name plays no part: the answer is null, and callers have to test for it.
std::unique_ptr<StreamerClientLibrary> LoadStreamerClientLibrary(const std::string&)
{
    return nullptr;
}

} // namespace Halvenmark::Platform::DepthCamera
