#pragma once

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Fwd {

class RenderContext;

// The render-target cache of the device the context draws with (its
// services'), or null without a device.
D3D11::RenderTargetCache* RenderCache(const RenderContext& ctx);

// The open device's render-target cache, or null while no device exists:
// for work outside any draw.
D3D11::RenderTargetCache* RenderCache();

} // namespace Halvenmark::Fwd
