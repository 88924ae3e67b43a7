#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::FXBase {

// The ASIO operations the sound device uses, as an interface of our own:
// this platform has no ASIO, so the device holds no driver unless one is
// given to it (tests give a fake one). Channel calls name input channels.
class AsioDriver
{
public:
    // Called on the driver's thread with a block of 32-bit float samples of
    // an enabled input channel (or joined pair).
    using InputProc = void (*)(bool input, int32_t channel, const void* buffer, uint32_t length, void* user);

    static constexpr int32_t kErrorDevice = 23;

    virtual ~AsioDriver() = default;

    // False once `device` is past the last device.
    virtual bool GetDeviceInfo(int32_t device, std::string& name) = 0;
    virtual bool Init(int32_t device) = 0;
    // kErrorDevice when the last failure named a device that does not exist.
    virtual int32_t GetErrorCode() = 0;
    virtual bool GetInputInfo(int32_t channel, std::string& name) = 0;
    virtual void JoinInput(int32_t channel, int32_t with) = 0;
    virtual double GetRate() = 0;
    virtual void SetRate(double rate) = 0;
    // Disables every input channel.
    virtual void ResetInputs() = 0;
    // Enables an input channel in 32-bit float, delivering to proc.
    virtual void EnableInput(int32_t channel, InputProc proc, void* user) = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual void Free() = 0;
};

} // namespace Halvenmark::FXBase
