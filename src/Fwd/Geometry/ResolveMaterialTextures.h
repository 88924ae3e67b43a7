#pragma once

#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::Core {
class BaseNode;
}
namespace Halvenmark::HalvenmarkResource {
class MaterialParameters;
}

namespace Halvenmark::Fwd {

// The texture a linked node provides, tested kind by kind: a
// render-to-texture node its output, a field its texture, an image plane or
// 2D image what its image input shows (else its own image), a
// video-processing node its output (marked as needed, mip chain made), a
// colour ramp its ramp. False, with out unchanged, for any other node or one
// that holds nothing.
bool TextureFromNode(Core::BaseNode* node, D3D11::Texture*& out);

// The same for a material block's texture slot, with two differences: a 2D
// texture generator provides its output and is marked as needed, and a
// video-processing node is marked as needed and provides its output without
// a mip chain.
bool MaterialSlotTextureFromNode(Core::BaseNode* node, D3D11::Texture*& out);

// Each of the block's nine texture slots takes the texture of the last
// linked node that provides one; a slot without one falls back to the
// block's own texture. The first argument is not read.
void ResolveMaterialTextures(const void* unused, HalvenmarkResource::MaterialParameters& block);

} // namespace Halvenmark::Fwd
