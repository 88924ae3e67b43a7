#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the second-generation depth-camera runtime offers its manager: a
// context listing the connected cameras and telling of cameras plugged in
// and unplugged, each camera's sensors with their stream profiles, opening
// and starting a sensor with a frame callback that the runtime calls on a
// thread of its own, and frame queues between those threads and a reader.
namespace Halvenmark::Platform::DepthCamera {

// The runtime's stream and format numbers.
constexpr int32_t kRs2StreamDepth = 1;
constexpr int32_t kRs2StreamColour = 2;
constexpr int32_t kRs2FormatZ16 = 1;
constexpr int32_t kRs2FormatBgra8 = 8;
// The interface version the manager asks its context for.
constexpr int32_t kRs2ApiVersion = 20900;

struct Rs2StreamProfile
{
    int32_t stream = 0;
    int32_t index = 0;
    int32_t format = 0;
    int32_t frameRate = 0;
    // Only video profiles have a resolution.
    bool video = false;
    uint32_t width = 0;
    uint32_t height = 0;
    bool isDefault = false;
};

// One frame as the runtime hands it out; shared between the callback, the
// queue and the reader, released with its last holder.
class Rs2Frame
{
public:
    virtual ~Rs2Frame() = default;
    virtual bool IsVideoFrame() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // Milliseconds.
    virtual double GetTimestamp() const = 0;
    // Null when the frame carries no data.
    virtual const void* GetData() const = 0;
    virtual Rs2StreamProfile GetProfile() const = 0;
};
using Rs2FrameRef = std::shared_ptr<const Rs2Frame>;
using Rs2FrameCallback = std::function<void(Rs2FrameRef)>;

// Keeps at most `capacity` frames; a frame added to a full queue pushes the
// oldest out. Safe between one writer thread and one reader thread.
class Rs2FrameQueue
{
public:
    virtual ~Rs2FrameQueue() = default;
    virtual void Enqueue(Rs2FrameRef frame) = 0;
    // The oldest frame, or null at once when there is none.
    virtual Rs2FrameRef Poll() = 0;
};

class Rs2Sensor
{
public:
    virtual ~Rs2Sensor() = default;
    // False when the sensor does not report a name.
    virtual bool SupportsName() const = 0;
    virtual std::string GetName() const = 0;
    virtual bool IsDepthSensor() const = 0;
    virtual std::vector<Rs2StreamProfile> GetStreamProfiles() const = 0;
    // False when the runtime refuses.
    virtual bool Open(const Rs2StreamProfile& profile) = 0;
    // The callback receives every frame until Stop, on the runtime's thread.
    virtual bool Start(Rs2FrameCallback callback) = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
};
using Rs2SensorRef = std::shared_ptr<Rs2Sensor>;

// A connected camera. The context hands out the same object for the same
// camera, so lists of removed cameras are matched by identity.
class Rs2Device
{
public:
    virtual ~Rs2Device() = default;
    virtual std::string GetSerialNumber() const = 0;
    virtual std::vector<Rs2SensorRef> QuerySensors() = 0;
};
using Rs2DeviceRef = std::shared_ptr<Rs2Device>;
using Rs2DeviceList = std::vector<Rs2DeviceRef>;
// Called on the runtime's thread with the cameras that went and came.
using Rs2DevicesChangedCallback = std::function<void(const Rs2DeviceList& removed, const Rs2DeviceList& added)>;

class Rs2Context
{
public:
    virtual ~Rs2Context() = default;
    // Replaces any earlier callback; an empty one stops the calls. The
    // context makes no call after this returns with an empty callback.
    virtual void SetDevicesChangedCallback(Rs2DevicesChangedCallback callback) = 0;
    virtual Rs2DeviceList QueryDevices() = 0;
};

class Realsense2Runtime
{
public:
    virtual ~Realsense2Runtime() = default;
    // Null when the runtime cannot make one of that version.
    virtual std::unique_ptr<Rs2Context> CreateContext(int32_t apiVersion) = 0;
    virtual std::unique_ptr<Rs2FrameQueue> CreateFrameQueue(uint32_t capacity) = 0;
    // The runtime's names of its stream and format numbers.
    virtual std::string StreamToString(int32_t stream) const = 0;
    virtual std::string FormatToString(int32_t format) const = 0;
};

// A frame queue of our own for runtimes that have none: a mutex around a
// short ring.
std::unique_ptr<Rs2FrameQueue> MakeRs2FrameQueue(uint32_t capacity);

// Loads the runtime library by name; null when it is not there. On this
// platform no such library exists.
std::unique_ptr<Realsense2Runtime> LoadRealsense2Runtime(const std::string& libraryName);

} // namespace Halvenmark::Platform::DepthCamera
