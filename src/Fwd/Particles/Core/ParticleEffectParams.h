#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// Write views the particle passes bind by semantic, beside the readable and
// writable buffer setters every compute pass shares; a parameter the effect
// lacks is left alone, and null unbinds.

// A texture's unordered-access view.
void SetWritableTextureView(BaseShader& shader, const char* semantic, D3D11::Texture* texture);
// An index buffer's unordered-access view, for passes that write indices.
void SetWritableIndexView(BaseShader& shader, const char* semantic, D3D11::IndexBuffer* buffer);

} // namespace Halvenmark::Fwd
