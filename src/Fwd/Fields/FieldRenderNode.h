#pragma once

#include "Fwd/Fields/FieldBaseRenderNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the field family's renderer, made with its defaults: it
// receives the grids and draws nothing. The family's own node replaces it.
class FieldRenderNode : public FieldBaseRenderNode
{
public:
    void Render2D(RenderContext&, RenderManager*, D3D11::Texture*, D3D11::Texture*, bool) override {}
    void Render3D(RenderContext&, RenderManager*, D3D11::VolumeTexture*, D3D11::VolumeTexture*, bool) override {}
};

} // namespace Halvenmark::Fwd
