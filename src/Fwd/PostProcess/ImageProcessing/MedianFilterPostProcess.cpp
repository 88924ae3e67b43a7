#include "Fwd/PostProcess/ImageProcessing/MedianFilterPostProcess.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Colour.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MedianFilterDetail {

constexpr float kActiveThreshold = 0.1f;

} // namespace MedianFilterDetail

MedianFilterPostProcessNode::MedianFilterPostProcessNode() = default;
MedianFilterPostProcessNode::~MedianFilterPostProcessNode() = default;

Core::BaseNode* MedianFilterPostProcessNode::CreateClone()
{
    return new MedianFilterPostProcessNode();
}

void MedianFilterPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < MedianFilterDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !cache || m_iterations < 1)
        return;
    const float amount = m_blendAmount.m_currentValue;
    const int32_t passes = std::min(m_iterations, kMaxPasses);
    D3D11::RenderTargetLease result;
    for (int32_t i = 0; i < passes; ++i)
    {
        D3D11::Texture* const source = result ? result->m_texture.Get() : inOut->m_texture.Get();
        D3D11::RenderTargetLease next = HoldVisionTarget(*cache, m_visionUtils.MedianFilter3x3(amount, source, ctx));
        if (next)
            result = std::move(next);
    }
    if (!result)
        return;
    CompositeOverInput(m_visionUtils, ctx, inOut, std::move(result), m_blendModeColour, amount);
}

void MedianFilterPostProcessNode::CompositeOverInput(VisionProcessingUtils& utils, RenderContext& ctx,
                                                     D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease result,
                                                     int32_t blendMode, float amount)
{
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    Platform::Gpu::DeviceContext* const context = D3D11::GpuContext();
    D3D11::RenderTarget* const input = inOut;
    if (!cache || !context || !input || !input->m_texture || !result)
        return;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    D3D11::RenderTargetLease copy = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    if (!copy || !copy->m_texture)
        return;
    context->CopyResource(copy->m_texture->m_texture.Get(), input->m_texture->m_texture.Get());

    // The result over the input by the node's blend mode; with source alpha
    // 1 the states give R, R, S + R, S - R, S x R, max, min, S + R(1 - S),
    // S + R S, R and R - S.
    const int32_t state = std::min(blendMode, VisionProcessingUtils::kMaxBlendStateMode);
    utils.BlendTarget(input, result->m_texture.Get(), ctx, state, Core::Colour(1.0f, 1.0f, 1.0f, 1.0f), 0);
    result.Reset();
    // The combination over the copy at the amount; state 10 keeps the
    // copy's alpha, so what step one wrote into the alpha is gone.
    utils.BlendTarget(copy, input->m_texture.Get(), ctx, kAmountBlendState, Core::Colour(1.0f, 1.0f, 1.0f, amount), 0);
    ReplaceChainImage(*cache, inOut, copy);
}

} // namespace Halvenmark::Fwd
