#pragma once

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"

namespace Halvenmark::D3D11 {

// The device and its immediate context, or null while no device exists:
// every wrapper checks for null rather than assume the device outlives it.
// Both are for the thread that owns the device (RenderDevice::GetDevice).
inline Platform::Gpu::Device* GpuDevice()
{
    return g_renderDevice ? g_renderDevice->GetDevice() : nullptr;
}

inline Platform::Gpu::DeviceContext* GpuContext()
{
    return g_renderDevice ? g_renderDevice->GetContext() : nullptr;
}

// Drops a wrapper's own reference to its GPU object. The wrapper is meant to
// be the last holder, so a reference still counted afterwards is a leak.
template <class T>
void ReleaseLastReference(Core::Ref<T>& object, const char* leakText)
{
    T* raw = object.Detach();
    if (raw && raw->Release() != 0)
        HM_REPORT(Core::Assert, "numRefs == 0") << leakText;
}

} // namespace Halvenmark::D3D11
