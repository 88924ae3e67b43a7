#include "Fwd/Cameras/UVCameraNode.h"

#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

UVCameraNode::UVCameraNode() : m_vision(std::make_unique<VisionProcessingUtils>())
{
}

UVCameraNode::~UVCameraNode() = default;

void UVCameraNode::ResolveOutput(Scenegraph::RenderContext& ctx, int32_t)
{
    if (m_uvBorderPixels == 0)
        return;
    // The render core passes its own context.
    auto& context = static_cast<RenderContext&>(ctx);
    RenderLayer* layer = context.m_currentRenderLayer;
    if (!layer && context.m_renderManager && context.m_renderManager->m_renderLayers.GetCount() > 0)
        layer = context.m_renderManager->m_renderLayers[0];
    // The layer's output is its composition, which the other cameras'
    // resolves replace too; the G-buffer colour is only an input to it.
    D3D11::RenderTarget* output = layer ? layer->m_compositionBuffer.Get() : nullptr;
    if (!output || !output->m_texture)
        return;
    D3D11::RenderTargetLease filled =
        m_vision->SpreadGutterPixels(output->m_texture.Get(), m_uvBorderPixels, context);
    if (!filled)
        return;
    // The filled image takes the composition's place.
    layer->m_compositionBuffer = std::move(filled);
}

} // namespace Halvenmark::Fwd
