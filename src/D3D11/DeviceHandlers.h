#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/Kinect2Handler.h"
#include "D3D11/KinectHandler.h"
#include "D3D11/NCAMHandler.h"
#include "D3D11/NDIHandler.h"
#include "D3D11/Realsense2Handler.h"
#include "D3D11/Realsense2StreamerHandler.h"

namespace Halvenmark {

// A movie player of the media subsystem; the device only makes it.
class QuicktimeMovie
{
public:
    virtual ~QuicktimeMovie() = default;
};

} // namespace Halvenmark

namespace Halvenmark::Core {
class PerceptionNeuron;
class Enliven;
} // namespace Halvenmark::Core

// The device's side of the capture, network-video and sensor handlers: what
// the render device creates, drives once a frame and deletes. The media and
// device subsystems give the capture and network-video classes their work
// (capture graphs, network video) in subclasses; those bases do nothing and
// hold no device. The depth-camera and tracking handlers are complete.
namespace Halvenmark::D3D11 {

class BaseHMD;
class Texture;

// Frame counts of a capture: frames captured, frames the application took,
// frames sent to the GPU.
struct CaptureCounts
{
    uint32_t captured = 0;
    uint32_t taken = 0;
    uint32_t sent = 0;
};

// The capture graph's transform filter: the newest frame it copied to the
// GPU, null until a frame has arrived.
class TextureTransformVideoFilter
{
public:
    virtual ~TextureTransformVideoFilter() = default;
    virtual Texture* GetTexture() { return nullptr; }
};

class DirectShowHandler
{
public:
    virtual ~DirectShowHandler() = default;
    // The filter of the running capture graph; null while none runs.
    virtual TextureTransformVideoFilter* GetTransformFilter() { return nullptr; }
    // Stops and releases the capture graph.
    virtual void StopCapture() {}
    // False while no capture filter runs.
    virtual bool GetCaptureCounts(CaptureCounts& /*counts*/) const { return false; }
};

// The capture device Media Foundation reads: its newest frame on the GPU,
// null until a frame has arrived.
class MediaFoundationVideoCaptureDevice
{
public:
    virtual ~MediaFoundationVideoCaptureDevice() = default;
    virtual Texture* GetTexture() { return nullptr; }
};

class MediaFoundationHandler
{
public:
    virtual ~MediaFoundationHandler() = default;
    // The device capture runs on; null while none is open.
    virtual MediaFoundationVideoCaptureDevice* GetCurrentDevice() { return nullptr; }
    // Shuts capture down.
    virtual void StopCapture() {}
    // Once a frame: the capture reader requests its first frame, later
    // takes the newest one. Nothing while no capture runs.
    virtual void UpdateCapture() {}
    virtual bool GetCaptureCounts(CaptureCounts& /*counts*/) const { return false; }
};

// The record video-input nodes look for: while it holds entries they leave
// their own capture alone.
struct ExternalVideoInput
{
    uint32_t m_values[3] = {0, 0, 0};
    std::string m_name;
    std::vector<std::string> m_entries;
};

// Makes the handlers for the device. The default makes the classes above
// and the headsets of this platform; the subsystems that implement handlers
// (and tests) install their own.
class DeviceHandlerFactory
{
public:
    virtual ~DeviceHandlerFactory() = default;

    virtual KinectHandler* MakeKinectHandler() { return new KinectHandler; }
    virtual Kinect2Handler* MakeKinect2Handler() { return new Kinect2Handler; }
    virtual Realsense2Handler* MakeRealsense2Handler() { return new Realsense2Handler; }
    virtual Realsense2StreamerHandler* MakeRealsense2StreamerHandler() { return new Realsense2StreamerHandler; }
    virtual NCAMHandler* MakeNCAMHandler() { return new NCAMHandler; }
    virtual NDIHandler* MakeNDIHandler() { return new NDIHandler; }
    virtual DirectShowHandler* MakeDirectShowHandler() { return new DirectShowHandler; }
    virtual MediaFoundationHandler* MakeMediaFoundationHandler() { return new MediaFoundationHandler; }
    virtual QuicktimeMovie* MakeQuicktimeMovie() { return new QuicktimeMovie; }
    virtual Core::PerceptionNeuron* MakePerceptionNeuron();
    virtual Core::Enliven* MakeEnliven();
    // Kind 0 the Oculus headset, 1 the OpenVR one; the caller adopts the
    // reference. Null for other kinds.
    virtual BaseHMD* MakeHMD(int32_t kind);

    static DeviceHandlerFactory& GetDefault();
};

} // namespace Halvenmark::D3D11
