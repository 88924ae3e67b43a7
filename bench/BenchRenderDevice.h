#pragma once

#include <memory>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Bench {

struct RenderDeviceSetup
{
    Core::Ref<Platform::Gpu::Device> device;
    Core::Ref<Platform::Gpu::DeviceContext> context;
    std::unique_ptr<D3D11::RenderDevice> renderDevice;
};

// The process's headless device with a render device opened on it, made on
// first use on the calling thread; `device` is null when no GL device could
// be made.
inline RenderDeviceSetup& SharedRenderDevice()
{
    static RenderDeviceSetup setup = [] {
        RenderDeviceSetup s;
        Platform::Gpu::CreateDevice(nullptr, nullptr, &s.device, nullptr, &s.context);
        if (s.device)
        {
            s.renderDevice = std::make_unique<D3D11::RenderDevice>();
            (void)s.renderDevice->OpenWithDevice(s.device.Get(), s.context.Get());
        }
        return s;
    }();
    return setup;
}

} // namespace Halvenmark::Bench
