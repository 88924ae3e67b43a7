#pragma once

namespace Halvenmark::D3D11 {
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class RenderContext;

// A node whose output a surface's texture slot can read (a render target,
// a field, an image, a video or a generated texture). The render core asks
// the nodes wired to a slot for their textures through this, without
// knowing their families.
class TextureSource
{
public:
    // The texture the node offers a slot now, or null when it has none;
    // asking may flag the node to produce it. generateMips: the slot
    // samples mip levels, so a source that keeps them fresh on demand does.
    virtual D3D11::Texture* GetSourceTexture(RenderContext& ctx, bool generateMips) = 0;

protected:
    ~TextureSource() = default;
};

} // namespace Halvenmark::Fwd
