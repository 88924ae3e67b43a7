#pragma once

#include <cstdint>

#include "D3D11/RenderDevice.h"

namespace Halvenmark::Fwd {

// The effects read the viewport's size ("VIEWPORTSIZE", "INVVIEWPORTSIZE")
// from the device's record, which pushing a target leaves as it was: while
// one of these lives the record holds the size of the target the effect
// draws into, and the outer record comes back after.
class ScopedViewportRecord
{
public:
    ScopedViewportRecord(D3D11::RenderDevice& device, uint32_t width, uint32_t height)
        : m_device(device), m_outer(device.m_viewport)
    {
        device.SetViewport(0, 0, width, height);
    }
    ~ScopedViewportRecord() { m_device.m_viewport = m_outer; }
    ScopedViewportRecord(const ScopedViewportRecord&) = delete;
    ScopedViewportRecord& operator=(const ScopedViewportRecord&) = delete;

private:
    D3D11::RenderDevice& m_device;
    const Platform::Gpu::Viewport m_outer;
};

} // namespace Halvenmark::Fwd
