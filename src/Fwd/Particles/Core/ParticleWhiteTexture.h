#pragma once

#include "Base/Ref.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// The 1 x 1 white texture the particle nodes draw with when nothing else is
// bound, shared by every node that takes it. The slot holds no reference of
// its own: the last holder to drop it ends it. Null without a render device.
Core::Ref<D3D11::Texture> TakeParticleWhiteTexture();
void DropParticleWhiteTexture(Core::Ref<D3D11::Texture>& texture);

} // namespace Halvenmark::Fwd
