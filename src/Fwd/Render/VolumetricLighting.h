#pragma once

#include <vector>

#include "Fwd/Render/DeferredRenderer.h"

namespace Halvenmark::D3D11 {
class Texture;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
class BaseNode;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

class RenderContext;
class RenderLayer;

// The volumetric-lighting accumulator a render layer holds while a node that
// scatters light is submitted into it. The deferred renderer prepares it once
// per layer and feeds it light by light; the renderer's own screen-space
// scattering leaves out the lights the accumulator takes.
//
// The link between a layer and its accumulator is kept on both sides
// (`RenderLayer::SetVolumetricLighting`), so whichever of the two goes first
// takes the link with it: a layer never reaches an accumulator that no longer
// exists, nor an accumulator a layer.
class VolumetricLighting
{
public:
    VolumetricLighting() = default;
    VolumetricLighting(const VolumetricLighting&) = delete;
    VolumetricLighting& operator=(const VolumetricLighting&) = delete;

    // The second argument of these four is the renderer that calls; the
    // accumulators need nothing of it.
    virtual void BeginLayer(RenderContext& ctx, DeferredRenderer* renderer, RenderLayer* layer) = 0;
    virtual void AccumulateLight(RenderContext& ctx, DeferredRenderer* renderer,
                                 const DeferredRenderer::LightEntry& light) = 0;
    // A spot light with a shadow map or a variance shadow map.
    virtual void AccumulateSpotLightShadowed(RenderContext& ctx, DeferredRenderer* renderer,
                                             const DeferredRenderer::LightEntry& light, D3D11::Texture* shadowDepth,
                                             D3D11::Texture* varianceShadowMap) = 0;
    // A point light with shadow cubes; neither given adds nothing.
    virtual void AccumulatePointLightShadowed(RenderContext& ctx, DeferredRenderer* renderer,
                                              const DeferredRenderer::LightEntry& light,
                                              D3D11::TextureArray* pointShadowCube,
                                              D3D11::TextureArray* varianceCube) = 0;
    // Whether the light scatters in this accumulator's medium.
    virtual bool AffectsLight(Scenegraph::BaseNode* lightNode) const = 0;

    // Clears the registration on every layer that holds this accumulator.
    void DetachFromLayers();
    // The layers that hold this accumulator now.
    const std::vector<RenderLayer*>& GetRegisteredLayers() const { return m_registeredLayers; }

protected:
    ~VolumetricLighting() { DetachFromLayers(); }

private:
    friend class RenderLayer;
    std::vector<RenderLayer*> m_registeredLayers;
};

} // namespace Halvenmark::Fwd
