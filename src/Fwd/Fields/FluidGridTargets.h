#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {
class RenderTarget;
class VolumeTexture;
} // namespace Halvenmark::D3D11

// What the grid fluid passes share: giving borrowed targets and volumes
// back to the render-target cache.
namespace Halvenmark::Fwd::FluidGrid {

// Unlocks the cache entry (nothing for null) and clears the pointer.
void GiveBack(D3D11::RenderTarget*& target);
void GiveBack(D3D11::VolumeTexture*& volume);

} // namespace Halvenmark::Fwd::FluidGrid
