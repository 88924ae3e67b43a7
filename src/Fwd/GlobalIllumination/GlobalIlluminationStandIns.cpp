// The thin stand-ins of the global-illumination family that the deferred
// renderer and the scene call.
#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/Texture.h"
#include "Fwd/GlobalIllumination/TiledVolumetricLighting.h"
#include "Fwd/GlobalIllumination/TiledVolumetricLightingNode.h"

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

void TiledVolumetricLighting::Begin(RenderContext&, RenderLayer* layer)
{
    m_layer = layer;
    m_lightsAccumulated = 0;
}

void TiledVolumetricLighting::AccumulateLight(RenderContext&, const DeferredRenderer::LightEntry&)
{
    ++m_lightsAccumulated;
}

void TiledVolumetricLighting::AccumulateSpotLight(RenderContext&, const DeferredRenderer::LightEntry&,
                                                  D3D11::Texture* shadowDepth, D3D11::Texture* varianceShadowMap)
{
    if (shadowDepth || varianceShadowMap)
        ++m_lightsAccumulated;
}

void TiledVolumetricLighting::AccumulatePointLight(RenderContext&, const DeferredRenderer::LightEntry&,
                                                   D3D11::TextureArray* pointShadowCube,
                                                   D3D11::TextureArray* varianceCube)
{
    if (pointShadowCube || varianceCube)
        ++m_lightsAccumulated;
}

void TiledVolumetricLightingNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    if (RenderLayer* layer = static_cast<RenderContext&>(ctx).m_currentRenderLayer)
        layer->m_volumetricLighting = &m_volumetricLighting;
}

} // namespace Halvenmark::Fwd
