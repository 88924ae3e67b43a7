#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/VolumetricLighting.h"

namespace Halvenmark::Fwd {

class TiledVolumetricLightingNode;

// Stand-in of the volumetric-lighting accumulator a render layer holds while
// a tiled volumetric lighting node is submitted into it. The deferred
// renderer starts it once per layer and feeds it light by light; the stand-in
// counts what it is given and accumulates nothing. The family's own
// accumulator replaces it.
class TiledVolumetricLighting : public VolumetricLighting
{
public:
    explicit TiledVolumetricLighting(TiledVolumetricLightingNode* node) : m_node(node) {}

    void Begin(RenderContext& ctx, RenderLayer* layer) override;
    void AccumulateLight(RenderContext& ctx, const DeferredRenderer::LightEntry& light) override;
    // From the variance map when given, else from the depth texture; nothing
    // without either.
    void AccumulateSpotLight(RenderContext& ctx, const DeferredRenderer::LightEntry& light,
                             D3D11::Texture* shadowDepth, D3D11::Texture* varianceShadowMap) override;
    void AccumulatePointLight(RenderContext& ctx, const DeferredRenderer::LightEntry& light,
                              D3D11::TextureArray* pointShadowCube, D3D11::TextureArray* varianceCube) override;

    // The node the accumulator belongs to; its light filter is asked once
    // per light.
    TiledVolumetricLightingNode* m_node;
    RenderLayer* m_layer = nullptr;
    uint32_t m_lightsAccumulated = 0;
};

} // namespace Halvenmark::Fwd
