#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// The protocol of every object that owns GPU resources. The object registers
// itself with the device in its constructor (AddListener) and removes itself
// in its destructor (RemoveListener); the device never owns or deletes it.
class RenderDeviceListener
{
public:
    virtual ~RenderDeviceListener() = default;

    // Releases everything that depends on the swap chains or on state a
    // device reset destroys. False stops the device's pass.
    virtual bool OnLostDevice() = 0;
    // Re-creates what OnLostDevice released. False stops the device's pass.
    virtual bool OnResetDevice() = 0;
    // Called once at the end of every frame.
    virtual void OnEndFrame() {}
    // Bytes of video memory the object holds.
    virtual uint64_t GetMemoryUsage() { return 0; }
};

} // namespace Halvenmark::Core
