#pragma once

#include <string>

#include "D3D11/RenderDevice.h"

namespace Halvenmark::Fwd {

// The engine's render device as the plug-in hands it to the application:
// the device layer's device, constructed but not opened (the application
// opens it). The engine's own members join it with the render core.
class RenderDevice : public D3D11::RenderDevice
{
public:
    RenderDevice() = default;
    ~RenderDevice() override = default;

    // No shader variants are precompiled yet; the request is logged.
    void PrecompileShaderInstances(const std::string& list) override;
};

} // namespace Halvenmark::Fwd
