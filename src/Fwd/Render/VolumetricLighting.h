#pragma once

#include "Fwd/Render/DeferredRenderer.h"

namespace Halvenmark::D3D11 {
class Texture;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class RenderContext;
class RenderLayer;

// The volumetric-lighting accumulator a render layer holds while a node that
// scatters light is submitted into it. The deferred renderer starts it once
// per layer and feeds it light by light.
class VolumetricLighting
{
public:
    virtual void Begin(RenderContext& ctx, RenderLayer* layer) = 0;
    virtual void AccumulateLight(RenderContext& ctx, const DeferredRenderer::LightEntry& light) = 0;
    // From the variance map when given, else from the depth texture.
    virtual void AccumulateSpotLight(RenderContext& ctx, const DeferredRenderer::LightEntry& light,
                                     D3D11::Texture* shadowDepth, D3D11::Texture* varianceShadowMap) = 0;
    virtual void AccumulatePointLight(RenderContext& ctx, const DeferredRenderer::LightEntry& light,
                                      D3D11::TextureArray* pointShadowCube, D3D11::TextureArray* varianceCube) = 0;

protected:
    ~VolumetricLighting() = default;
};

} // namespace Halvenmark::Fwd
