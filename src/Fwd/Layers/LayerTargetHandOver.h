#pragma once

#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// A render layer holds its targets' cache locks as plain pointers, and the
// nodes that draw a layer's output (cameras, screen projection, UV fills,
// image nodes working on a slot) hand their result over in place of the
// layer's own target. These end such a lock: a lease made over it gives it
// back to the pool of its kind, once, and the slot is left empty. Nothing
// without a cache or a target.
void EndLock(D3D11::RenderTargetCache* cache, D3D11::RenderTarget*& target);
void EndLock(D3D11::RenderTargetCache* cache, D3D11::DepthStencil*& depth);
void EndLock(D3D11::RenderTargetCache* cache, D3D11::TextureArray*& array);

// Puts `output` in `slot`, the slot's old target going back to the cache
// first; nothing when there is no output. `output` is left empty.
void HandOver(D3D11::RenderTargetCache* cache, D3D11::RenderTarget*& slot, D3D11::RenderTarget*& output);
void HandOver(D3D11::RenderTargetCache* cache, D3D11::DepthStencil*& slot, D3D11::DepthStencil*& output);

} // namespace Halvenmark::Fwd
