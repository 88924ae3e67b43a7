#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What the first-generation depth-camera runtime offers its manager: a
// context counting the connected cameras, and per camera streams enabled at
// fixed modes, started together, and frames waited for as a set.
namespace Halvenmark::Platform::DepthCamera {

// The runtime's stream and format numbers.
constexpr int32_t kRsStreamDepth = 0;
constexpr int32_t kRsStreamColour = 1;
constexpr int32_t kRsStreamInfrared = 2;
constexpr int32_t kRsFormatZ16 = 1;
constexpr int32_t kRsFormatRgb8 = 5;
constexpr int32_t kRsFormatY8 = 9;
constexpr int32_t kRsApiVersion = 11201;

class RsDevice
{
public:
    virtual ~RsDevice() = default;
    // Continuous output buffers; false when the camera refuses the mode.
    virtual bool EnableStream(int32_t stream, uint32_t width, uint32_t height, int32_t format, int32_t frameRate) = 0;
    virtual bool IsStreamEnabled(int32_t stream) const = 0;
    // The size the stream's intrinsics give.
    virtual bool GetStreamIntrinsics(int32_t stream, uint32_t& width, uint32_t& height) const = 0;
    virtual bool StartSource(int32_t source) = 0;
    // Waits for the next set of frames, at most a short time of the
    // runtime's own choosing; false when none came.
    virtual bool WaitForFrames() = 0;
    // Milliseconds.
    virtual double GetFrameTimestamp(int32_t stream) const = 0;
    virtual uint32_t GetStreamWidth(int32_t stream) const = 0;
    virtual uint32_t GetStreamHeight(int32_t stream) const = 0;
    // Null when the stream has no data; valid until the next wait.
    virtual const void* GetFrameData(int32_t stream) const = 0;
};

class RsContext
{
public:
    virtual ~RsContext() = default;
    virtual int32_t GetDeviceCount() = 0;
    // Owned by the context; null for an index it does not list.
    virtual RsDevice* GetDevice(int32_t index) = 0;
};

class RealsenseRuntime
{
public:
    virtual ~RealsenseRuntime() = default;
    virtual std::unique_ptr<RsContext> CreateContext(int32_t apiVersion) = 0;
};

// The platform's first-generation runtime. None is installed here: its
// contexts list no cameras.
RealsenseRuntime& SystemRealsenseRuntime();

} // namespace Halvenmark::Platform::DepthCamera
