#pragma once

#include <cstdint>

#include "Core/System/Kinect2Manager.h"

// The device-independent side of the depth-camera handlers: what the render
// device starts and what moves a family's frames into textures on the
// render thread. The Direct3D 11 handlers implement them.
namespace Halvenmark::Core {

class BaseKinectHandler
{
public:
    virtual ~BaseKinectHandler() = default;
    virtual void Start() = 0;
    // Brings every device's textures up to date.
    virtual void UpdateTextures() = 0;
};

class BaseKinect2Handler
{
public:
    virtual ~BaseKinect2Handler() = default;
    virtual void Start() = 0;
    virtual void UpdateTextures() = 0;

    // The bodies of device 0 as of the last copy; m_tracked means valid.
    Kinect2Body m_bodies[Kinect2Device::kBodyCount];
};

class BaseRealsense2Handler
{
public:
    virtual ~BaseRealsense2Handler() = default;
    virtual void Start() = 0;
    virtual void UpdateTextures() = 0;
};

class BaseRealsense2StreamerHandler
{
public:
    virtual ~BaseRealsense2StreamerHandler() = default;
    virtual void Start() = 0;
    virtual void UpdateTextures() = 0;
};

// The first-generation RealSense family has no texture handler.
class BaseRealsenseHandler
{
public:
    virtual ~BaseRealsenseHandler() = default;
    virtual void Start() = 0;
    virtual void UpdateTextures() = 0;
};

class BaseNCAMHandler
{
public:
    virtual ~BaseNCAMHandler() = default;
    // Once a frame, from the render device's frame start.
    virtual void Update() = 0;
};

} // namespace Halvenmark::Core
