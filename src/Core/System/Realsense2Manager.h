#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/System/DepthRecording.h"
#include "Core/System/Thread.h"
#include "Platform/DepthCamera/Realsense2Runtime.h"

namespace Halvenmark {

// Where the render thread wants a camera's frames: mapped texture memory
// and its row pitches. No colour: null and 0.
struct RealsenseTextureData
{
    void* m_colour = nullptr;
    void* m_depth = nullptr;
    uint32_t m_colourPitch = 0;
    uint32_t m_depthPitch = 0;
};

// What a stored frame was: the runtime's timestamp in whole milliseconds and
// the counter value it was stored under.
struct RealsenseFrameInfo
{
    int32_t m_timestamp = 0;
    int32_t m_reserved = 0;
    uint32_t m_frameNumber = 0;
};

// Copies a depth plane into texture rows: raw 16-bit rows when the pitch is
// too small for floats, else one float per pixel, value / 65535 (value / 8
// first for 320-wide streams, whose values carry three fraction bits).
void CopyDepthRows(const uint16_t* source, uint32_t width, uint32_t height, void* destination, uint32_t pitch);
// Copies a tightly packed 4-byte-per-pixel plane into rows of `pitch` bytes.
void CopyColourRows(const uint8_t* source, uint32_t width, uint32_t height, void* destination, uint32_t pitch);

class Realsense2Manager;

} // namespace Halvenmark

namespace Halvenmark::Core {

// What the handler sees of a camera.
class Realsense2BaseInstance
{
public:
    virtual ~Realsense2BaseInstance() = default;
    // Copies the latest frames into the destinations, on the render thread.
    virtual void UpdateTextures(const RealsenseTextureData& data) = 0;
    // Asked before every update.
    virtual bool IsReady() const { return true; }

    std::string m_name;
    uint32_t m_colourWidth = 640;
    uint32_t m_colourHeight = 480;
    uint32_t m_depthWidth = 512;
    uint32_t m_depthHeight = 424;
    bool m_colour = false;
};

// One camera: its depth and optional colour sensor started with callbacks
// into frame queues, a poll thread moving frames from the queues into
// double buffers, and the render thread copying the last complete buffer.
class Realsense2Instance final : public Realsense2BaseInstance
{
public:
    using Runtime = Platform::DepthCamera::Realsense2Runtime;

    Realsense2Instance(Realsense2Manager& manager, Runtime& runtime);
    ~Realsense2Instance() override;

    // 0, or -1 when the camera has no sensors, no depth sensor or no Z16
    // video profile.
    int32_t Initialise(bool colourEnabled, const Platform::DepthCamera::Rs2DeviceRef& device,
                       Platform::DepthCamera::Rs2Context& context);
    void Stop();
    void UpdateTextures(const RealsenseTextureData& data) override;

    // Held by the render thread across its size check and copy, so that no
    // buffer switch comes between them. Re-entrant.
    std::unique_lock<std::recursive_mutex> LockFrames() { return std::unique_lock<std::recursive_mutex>(m_lock); }

    const Platform::DepthCamera::Rs2DeviceRef& GetDevice() const { return m_device; }
    uint32_t GetDepthFrameCount() const { return m_depthCounter.load(); }
    uint32_t GetColourFrameCount() const { return m_colourCounter.load(); }
    const Platform::DepthCamera::Rs2StreamProfile& GetDepthProfile() const { return m_depthProfile; }
    // One step of the poll thread: a depth frame, then a colour frame. True
    // when a depth frame was taken.
    bool PollOnce();

private:
    class PollThread;
    struct Buffer
    {
        std::vector<uint8_t> bytes;
        uint32_t width = 0;
        uint32_t height = 0;
        RealsenseFrameInfo info;
    };

    bool ChooseProfile(const Platform::DepthCamera::Rs2Sensor& sensor, int32_t format,
                       Platform::DepthCamera::Rs2StreamProfile& chosen) const;
    void LogStreams(const std::vector<Platform::DepthCamera::Rs2StreamProfile>& profiles) const;
    bool TakeFrame(Platform::DepthCamera::Rs2FrameQueue& queue, Buffer* buffers, std::atomic<uint32_t>& counter,
                   uint32_t bytesPerPixel, bool depth);
    void QueueRecording();

    Realsense2Manager& m_manager;
    Runtime& m_runtime;
    Platform::DepthCamera::Rs2DeviceRef m_device;
    Platform::DepthCamera::Rs2SensorRef m_depthSensor;
    Platform::DepthCamera::Rs2SensorRef m_colourSensor;
    Platform::DepthCamera::Rs2StreamProfile m_depthProfile;
    std::unique_ptr<Platform::DepthCamera::Rs2FrameQueue> m_depthQueue;
    std::unique_ptr<Platform::DepthCamera::Rs2FrameQueue> m_colourQueue;
    Buffer m_depthBuffers[2];
    Buffer m_colourBuffers[2];
    std::atomic<uint32_t> m_depthCounter{0};
    std::atomic<uint32_t> m_colourCounter{0};
    int32_t m_lastTimestamp = 0;
    std::unique_ptr<PollThread> m_pollThread;
    bool m_running = false;
    bool m_opened = false;
    std::recursive_mutex m_lock;
};

} // namespace Halvenmark::Core

namespace Halvenmark {

// Finds the second-generation depth cameras through their runtime, opens a
// depth and optionally a colour stream on each, follows plugging and
// unplugging, and keeps every camera's latest frames for the handler.
class Realsense2Manager
{
public:
    using Runtime = Platform::DepthCamera::Realsense2Runtime;
    using RuntimeLoader = std::function<std::unique_ptr<Runtime>(const std::string& name)>;

    // The process-wide manager registers itself; a later one takes over
    // until it is destroyed. The loader finds the runtime library.
    explicit Realsense2Manager(RuntimeLoader loader = Platform::DepthCamera::LoadRealsense2Runtime);
    ~Realsense2Manager();
    Realsense2Manager(const Realsense2Manager&) = delete;
    Realsense2Manager& operator=(const Realsense2Manager&) = delete;

    static Realsense2Manager* GetManager() { return s_instance; }

    // 0, also when devices were added already; 1114 when the runtime cannot
    // be loaded.
    int32_t Init(bool colourEnabled, bool flag = false);
    void Shutdown();

    uint32_t GetInstanceCount();
    // Null when the runtime is not loaded or the index is out of range.
    Core::Realsense2Instance* GetInstance(uint32_t index);
    // Held by whoever uses an instance it looked up, so that an unplugged
    // camera is not deleted under it. Re-entrant.
    std::unique_lock<std::recursive_mutex> LockInstances()
    {
        return std::unique_lock<std::recursive_mutex>(m_instancesLock);
    }

    bool AddDevice(const Platform::DepthCamera::Rs2DeviceRef& device);
    void RemoveDevice(Core::Realsense2Instance* instance);
    bool RemoveInstanceByName(const std::string& name);
    // The runtime's device-change callback, on its thread.
    void OnDevicesChanged(const Platform::DepthCamera::Rs2DeviceList& removed,
                          const Platform::DepthCamera::Rs2DeviceList& added);

    bool HasDevices() const { return m_hasDevices.load(); }
    bool IsLoaded() const { return m_runtime != nullptr; }

    // "<base>.Realsense2" with the first camera's frames; nothing without
    // devices or while recording.
    void StartRecording(const std::string& baseName);
    void StopRecording();
    bool IsRecording() const { return m_recording.IsRecording(); }
    DepthRecording& GetRecording() { return m_recording; }
    // The camera whose frames the recording takes.
    bool IsRecordedInstance(const Core::Realsense2Instance* instance) const
    {
        return instance && m_recordedInstance.load() == instance;
    }

private:
    RuntimeLoader m_loader;
    std::unique_ptr<Runtime> m_runtime;
    std::unique_ptr<Platform::DepthCamera::Rs2Context> m_context;
    std::recursive_mutex m_instancesLock;
    std::vector<std::unique_ptr<Core::Realsense2Instance>> m_instances;
    std::atomic<bool> m_hasDevices{false};
    bool m_colourEnabled = false;
    DepthRecording m_recording;
    std::atomic<const Core::Realsense2Instance*> m_recordedInstance{nullptr};
    Realsense2Manager* m_previous = nullptr;
    static inline Realsense2Manager* s_instance = nullptr;
};

} // namespace Halvenmark
