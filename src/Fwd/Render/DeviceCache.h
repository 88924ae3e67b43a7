#pragma once

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Fwd {

// The device's render-target cache, or null while no device exists.
inline D3D11::RenderTargetCache* RenderCache()
{
    return D3D11::g_renderDevice ? D3D11::g_renderDevice->m_renderTargetCache.Get() : nullptr;
}

} // namespace Halvenmark::Fwd
