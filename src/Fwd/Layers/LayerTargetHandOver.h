#pragma once

#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Fwd {

// The nodes that draw a layer's output (cameras, screen projection, image
// nodes working on a slot) hold their results' cache locks as plain
// pointers and hand a result over in place of the layer's own target. These
// end such a lock: a lease made over it gives it back to the pool of its
// kind, once, and the slot is left empty. Nothing without a cache or a
// target.
void EndLock(D3D11::RenderTargetCache* cache, D3D11::RenderTarget*& target);
void EndLock(D3D11::RenderTargetCache* cache, D3D11::DepthStencil*& depth);
void EndLock(D3D11::RenderTargetCache* cache, D3D11::TextureArray*& array);

// Puts `output` in `slot`, the slot's old target going back to the cache
// first; nothing when there is no output. `output` is left empty.
void HandOver(D3D11::RenderTargetCache* cache, D3D11::RenderTarget*& slot, D3D11::RenderTarget*& output);
void HandOver(D3D11::RenderTargetCache* cache, D3D11::DepthStencil*& slot, D3D11::DepthStencil*& output);
// The same into a layer's lease, which takes over the output's lock.
void HandOver(D3D11::RenderTargetCache* cache, D3D11::RenderTargetLease& slot, D3D11::RenderTarget*& output);
void HandOver(D3D11::RenderTargetCache* cache, D3D11::DepthStencilLease& slot, D3D11::DepthStencil*& output);

} // namespace Halvenmark::Fwd
