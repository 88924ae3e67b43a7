#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {
class RenderTarget;
class VolumeTexture;
} // namespace Halvenmark::D3D11

// What the grid fluid passes share: the targets of one draw over a whole
// grid, and giving borrowed targets and volumes back to the render-target
// cache.
namespace Halvenmark::Fwd::FluidGrid {

// Binds the targets (all slices of a volume's) with a viewport of the
// grid's size; false, with nothing bound, when there is no device or a
// target is missing. A true answer is undone by PopTargets.
bool PushTargets(D3D11::RenderTarget* const* targets, uint32_t count, uint32_t width, uint32_t height);
void PopTargets();

// Unlocks the cache entry (nothing for null) and clears the pointer.
void GiveBack(D3D11::RenderTarget*& target);
void GiveBack(D3D11::VolumeTexture*& volume);

} // namespace Halvenmark::Fwd::FluidGrid
