/*
 * Simulates cameras whose state lives in one GeneratedRs2World, held by shared pointer by the
 * test, the runtime and its contexts. The loader makes a runtime, the runtime makes a context, and
 * the context stores the manager's change callback in the world and lists its devices. The test
 * plugs cameras in and out through the world and sends frames through a sensor that has been
 * opened and started. Callbacks are copied under a mutex and called after it is released, so they
 * may call back into these objects. Generated frames and device changes run on a new thread that
 * is joined before the call returns.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/DepthCamera/Realsense2Runtime.h"

namespace Halvenmark::Test {

namespace Rs2 = Platform::DepthCamera;

// A second-generation depth-camera runtime made of cameras the test builds:
// sensors with stream profiles that deliver generated frames (every pixel
// one value) from threads of their own, and cameras plugged in and
// unplugged on request, told to the manager on another thread as the
// runtime would.
class GeneratedRs2Frame final : public Rs2::Rs2Frame
{
public:
    GeneratedRs2Frame(const Rs2::Rs2StreamProfile& profile, uint32_t width, uint32_t height, double timestamp)
        : m_profile(profile), m_width(width), m_height(height), m_timestamp(timestamp)
    {
    }
    bool IsVideoFrame() const override { return m_profile.video; }
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    double GetTimestamp() const override { return m_timestamp; }
    // A frame with no bytes, such as one built by hand and not filled, reports null rather than
    // the unspecified pointer of an empty vector.
    const void* GetData() const override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    Rs2::Rs2StreamProfile GetProfile() const override { return m_profile; }

    Rs2::Rs2StreamProfile m_profile;
    uint32_t m_width;
    uint32_t m_height;
    double m_timestamp;
    std::vector<uint8_t> m_bytes;
};

class GeneratedRs2Sensor final : public Rs2::Rs2Sensor
{
public:
    GeneratedRs2Sensor(std::string name, bool depth, std::vector<Rs2::Rs2StreamProfile> profiles)
        : m_name(std::move(name)), m_depth(depth), m_profiles(std::move(profiles))
    {
    }
    bool SupportsName() const override { return !m_name.empty(); }
    std::string GetName() const override { return m_name; }
    bool IsDepthSensor() const override { return m_depth; }
    std::vector<Rs2::Rs2StreamProfile> GetStreamProfiles() const override { return m_profiles; }
    // Remembers the profile, which later gives generated frames their format and default size. It
    // is not checked against m_profiles, and opening again replaces it.
    bool Open(const Rs2::Rs2StreamProfile& profile) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_opened = profile;
        m_isOpen = true;
        return true;
    }
    // Holding a callback is what counts as started. Whether the sensor was opened is not checked,
    // so a test that cares should look at m_isOpen.
    bool Start(Rs2::Rs2FrameCallback callback) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_callback = std::move(callback);
        return true;
    }
    // Drops the callback and leaves m_isOpen as it is, while Close does the reverse. The counters
    // let a test see that both were called; repeated calls count too.
    void Stop() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_callback = nullptr;
        ++m_stops;
    }
    void Close() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_isOpen = false;
        ++m_closes;
    }

    bool IsStarted()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_callback != nullptr;
    }
    // A frame of the opened profile's size (or the given one) whose every
    // pixel holds `value`: a 16-bit value for Z16, the four bytes of value
    // for BGRA8. Delivered from a thread of the runtime's; false when the
    // sensor is not started.
    bool Deliver(uint32_t value, uint32_t width = 0, uint32_t height = 0)
    {
        return DeliverPattern([value](uint32_t, uint32_t) { return value; }, width, height);
    }
    // A ready-made frame, on the caller's thread.
    bool DeliverFrame(const Rs2::Rs2FrameRef& frame)
    {
        Rs2::Rs2FrameCallback callback;
        {
            // The lock is held just for the copy. The mutex is not recursive, so a callback that
            // called Stop on this sensor would deadlock if the lock were still held.
            std::lock_guard<std::mutex> guard(m_mutex);
            callback = m_callback;
        }
        if (!callback)
            return false;
        callback(frame);
        return true;
    }
    // As Deliver, with each pixel's value given by its position.
    bool DeliverPattern(const std::function<uint32_t(uint32_t x, uint32_t y)>& value, uint32_t width = 0,
                        uint32_t height = 0)
    {
        Rs2::Rs2FrameCallback callback;
        Rs2::Rs2StreamProfile profile;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (!m_callback)
                return false;
            callback = m_callback;
            profile = m_opened;
        }
        // Zero means the opened profile's size, so a test can send a mismatched size by giving one
        // or both dimensions.
        width = width ? width : profile.width;
        height = height ? height : profile.height;
        // Timestamps come from the count of frames sent by this sensor: 16.7 for the first, 33.4
        // for the second. A call refused because the sensor is not started does not advance the
        // count.
        auto frame = std::make_shared<GeneratedRs2Frame>(profile, width, height, double(++m_frameNumber) * 16.7);
        const size_t bytesPerPixel = profile.format == Rs2::kRs2FormatZ16 ? 2 : 4;
        frame->m_bytes.resize(size_t(width) * height * bytesPerPixel);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const uint32_t v = value(x, y);
                // Copies the leading bytes of the value, which on a little-endian machine are the
                // low ones: 0x12345678 becomes 0x5678 in Z16. In BGRA8 the lowest byte is blue, so
                // 0xFF0000FF is opaque blue. In a Z16 frame 640 wide, pixel (3, 2) starts at byte
                // (2 * 640 + 3) * 2 = 2566.
                std::memcpy(&frame->m_bytes[(size_t(y) * width + x) * bytesPerPixel], &v, bytesPerPixel);
            }
        // Joining means the callback has finished when this returns, though it ran on another
        // thread. The caller must not hold a lock that the callback needs, or both would wait for
        // ever.
        std::thread([callback, frame] { callback(frame); }).join();
        return true;
    }

    std::string m_name;
    bool m_depth;
    std::vector<Rs2::Rs2StreamProfile> m_profiles;
    Rs2::Rs2StreamProfile m_opened;
    bool m_isOpen = false;
    int m_stops = 0;
    int m_closes = 0;
    uint32_t m_frameNumber = 0;

private:
    std::mutex m_mutex;
    Rs2::Rs2FrameCallback m_callback;
};

class GeneratedRs2Device final : public Rs2::Rs2Device
{
public:
    explicit GeneratedRs2Device(std::string serial) : m_serial(std::move(serial)) {}
    std::string GetSerialNumber() const override { return m_serial; }
    std::vector<Rs2::Rs2SensorRef> QuerySensors() override
    {
        return std::vector<Rs2::Rs2SensorRef>(m_sensors.begin(), m_sensors.end());
    }
    // Returns the first depth sensor, or null when there is none. The pointer is borrowed from
    // m_sensors and is good for as long as the device keeps that sensor.
    GeneratedRs2Sensor* Depth() const
    {
        for (const auto& sensor : m_sensors)
            if (sensor->m_depth)
                return sensor.get();
        return nullptr;
    }
    GeneratedRs2Sensor* Colour() const
    {
        for (const auto& sensor : m_sensors)
            if (!sensor->m_depth)
                return sensor.get();
        return nullptr;
    }

    std::string m_serial;
    std::vector<std::shared_ptr<GeneratedRs2Sensor>> m_sensors;
};

// Marks the profile as video, which is what a generated frame later reports from IsVideoFrame.
inline Rs2::Rs2StreamProfile GeneratedRs2Profile(int32_t stream, int32_t format, uint32_t width, uint32_t height,
                                                 int32_t frameRate)
{
    Rs2::Rs2StreamProfile profile;
    profile.stream = stream;
    profile.format = format;
    profile.width = width;
    profile.height = height;
    profile.frameRate = frameRate;
    profile.video = true;
    return profile;
}

// The cameras and the change callback, shared by the runtime the manager
// loads and the test.
struct GeneratedRs2World
{
    // A camera with a depth sensor offering the given Z16 sizes and, when
    // colourProfiles is not empty, a colour sensor offering those.
    std::shared_ptr<GeneratedRs2Device> AddCamera(const std::string& serial,
                                                  std::vector<Rs2::Rs2StreamProfile> depthProfiles,
                                                  std::vector<Rs2::Rs2StreamProfile> colourProfiles = {})
    {
        auto device = std::make_shared<GeneratedRs2Device>(serial);
        device->m_sensors.push_back(
            std::make_shared<GeneratedRs2Sensor>("Stereo Module", true, std::move(depthProfiles)));
        if (!colourProfiles.empty())
            device->m_sensors.push_back(
                std::make_shared<GeneratedRs2Sensor>("RGB Camera", false, std::move(colourProfiles)));
        // The camera is added without calling the change callback, so a manager finds it by
        // querying. For a hot plug, take it out with Change and pass it back as added.
        std::lock_guard<std::mutex> guard(mutex);
        devices.push_back(device);
        return device;
    }
    // Tells the manager on a runtime thread.
    void Change(const std::vector<std::shared_ptr<GeneratedRs2Device>>& removed,
                const std::vector<std::shared_ptr<GeneratedRs2Device>>& added)
    {
        Rs2::Rs2DevicesChangedCallback callback;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Devices are matched by pointer, not serial number. One that is not in the list is
            // still reported as removed.
            for (const auto& device : removed)
                devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
            // Duplicates are not filtered: passing a device that AddCamera has already listed
            // would make QueryDevices return it twice.
            devices.insert(devices.end(), added.begin(), added.end());
            // Copied after the list is updated and called after the lock is released, so a
            // callback that calls QueryDevices gets the new list and does not deadlock on the
            // world's mutex.
            callback = changed;
        }
        if (!callback)
            return;
        const Rs2::Rs2DeviceList gone(removed.begin(), removed.end());
        const Rs2::Rs2DeviceList come(added.begin(), added.end());
        // The thread uses the callback and both lists by reference; the join keeps these locals
        // alive until it is done.
        std::thread([&] { callback(gone, come); }).join();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<GeneratedRs2Device>> devices;
    Rs2::Rs2DevicesChangedCallback changed;
    int contexts = 0;
};

class GeneratedRs2Context final : public Rs2::Rs2Context
{
public:
    explicit GeneratedRs2Context(std::shared_ptr<GeneratedRs2World> world) : m_world(std::move(world)) {}
    // Clears the stored callback so that a later Change does not call into a manager that has
    // gone. The world has one slot for it: a second context's callback replaces the first's, and
    // the end of either context empties the slot.
    ~GeneratedRs2Context() override { SetDevicesChangedCallback(nullptr); }
    void SetDevicesChangedCallback(Rs2::Rs2DevicesChangedCallback callback) override
    {
        std::lock_guard<std::mutex> guard(m_world->mutex);
        m_world->changed = std::move(callback);
    }
    Rs2::Rs2DeviceList QueryDevices() override
    {
        std::lock_guard<std::mutex> guard(m_world->mutex);
        return Rs2::Rs2DeviceList(m_world->devices.begin(), m_world->devices.end());
    }

private:
    std::shared_ptr<GeneratedRs2World> m_world;
};

class GeneratedRealsense2Runtime final : public Rs2::Realsense2Runtime
{
public:
    explicit GeneratedRealsense2Runtime(std::shared_ptr<GeneratedRs2World> world) : m_world(std::move(world)) {}
    std::unique_ptr<Rs2::Rs2Context> CreateContext(int32_t apiVersion) override
    {
        // A version mismatch gives null and is not counted, so contexts holds the number of
        // contexts really made.
        if (apiVersion != Rs2::kRs2ApiVersion)
            return nullptr;
        ++m_world->contexts;
        return std::make_unique<GeneratedRs2Context>(m_world);
    }
    std::unique_ptr<Rs2::Rs2FrameQueue> CreateFrameQueue(uint32_t capacity) override
    {
        return Rs2::MakeRs2FrameQueue(capacity);
    }
    std::string StreamToString(int32_t stream) const override { return "Stream" + std::to_string(stream); }
    std::string FormatToString(int32_t format) const override { return "Format" + std::to_string(format); }

    // The loader a manager is made with.
    static auto Loader(std::shared_ptr<GeneratedRs2World> world)
    {
        // The path argument is ignored. Each call makes a new runtime on the same world, and the
        // captured pointer keeps that world alive as long as the loader exists.
        return [world](const std::string&) -> std::unique_ptr<Rs2::Realsense2Runtime> {
            return std::make_unique<GeneratedRealsense2Runtime>(world);
        };
    }

private:
    std::shared_ptr<GeneratedRs2World> m_world;
};

// Waits until the condition holds, which a thread of the code under test
// brings about; false after a generous limit.
inline bool GeneratedWaitUntil(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition runs on the calling thread, over and over without sleeping, so it should be
    // cheap and do its own locking, as IsStarted does. It is tested before the clock, so a
    // condition that already holds returns true at once.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace Halvenmark::Test
