#include "Fwd/PostProcess/ImageProcessing/FrameDifferencePostProcessNode.h"

#include <algorithm>

#include "Core/Math/Colour.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FrameDifferenceDetail {

constexpr float kActiveThreshold = 0.1f;
constexpr float kMinBlendAmount = 0.001f;
// The render manager's blend states used here: additive, and the alpha
// blend that keeps the destination's alpha.
constexpr int32_t kAdditiveState = 2;
constexpr int32_t kKeepAlphaBlendState = 10;

} // namespace FrameDifferenceDetail

FrameDifferencePostProcessNode::FrameDifferencePostProcessNode() = default;
FrameDifferencePostProcessNode::~FrameDifferencePostProcessNode() = default;

Core::BaseNode* FrameDifferencePostProcessNode::CreateClone()
{
    return new FrameDifferencePostProcessNode();
}

void FrameDifferencePostProcessNode::ResetState()
{
    BaseImagePostProcessNode::ResetState();
    for (D3D11::RenderTargetLease& frame : m_history)
        frame.Reset();
}

int32_t FrameDifferencePostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_intensityScale);
    return count;
}

void FrameDifferencePostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < FrameDifferenceDetail::kActiveThreshold ||
        m_blendAmount.m_currentValue < FrameDifferenceDetail::kMinBlendAmount)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !inOut->m_texture || !cache)
        return;
    m_numFrames = std::clamp(m_numFrames, 1, kMaxHistory);
    D3D11::RenderTargetLease sum = SumDifferences(inOut->m_texture.Get(), *cache, ctx);
    PushHistory(inOut->m_texture.Get(), *cache, ctx);
    if (sum)
        Composite(inOut, sum, *cache, ctx);
}

D3D11::RenderTargetLease FrameDifferencePostProcessNode::SumDifferences(D3D11::Texture* input,
                                                                        D3D11::RenderTargetCache& cache,
                                                                        RenderContext& ctx)
{
    D3D11::RenderTargetLease sum;
    float weight = kFirstWeight;
    for (int32_t i = 0; i < m_numFrames; ++i)
    {
        if (!m_history[i])
            continue;
        D3D11::RenderTargetLease difference =
            HoldVisionTarget(cache, m_visionUtils.FrameDifference(m_intensityScale.m_currentValue, input,
                                                                  m_history[i]->m_texture.Get(),
                                                                  m_useAbsoluteDifference != 0, ctx));
        if (!difference)
            continue;
        if (!sum)
        {
            sum = std::move(difference);
            continue;
        }
        m_visionUtils.BlendTarget(sum.Get(), difference->m_texture.Get(), ctx, FrameDifferenceDetail::kAdditiveState,
                                  Core::Colour(1.0f, 1.0f, 1.0f, weight), 0);
        weight *= kWeightFalloff;
    }
    return sum;
}

void FrameDifferencePostProcessNode::PushHistory(D3D11::Texture* input, D3D11::RenderTargetCache& cache,
                                                 RenderContext& ctx)
{
    for (int32_t i = m_numFrames - 1; i < kMaxHistory; ++i)
        m_history[i].Reset();
    for (int32_t i = m_numFrames - 1; i > 0; --i)
        m_history[i] = std::move(m_history[i - 1]);
    m_history[0] = cache.LeaseRenderTarget(input->m_desc.width, input->m_desc.height, input->m_desc.format, 1);
    if (m_history[0])
        m_visionUtils.CopyTarget(m_history[0].Get(), input, ctx, false, false);
}

void FrameDifferencePostProcessNode::Composite(D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& sum,
                                               D3D11::RenderTargetCache& cache, RenderContext& ctx)
{
    D3D11::Texture* const input = inOut->m_texture.Get();
    Platform::Gpu::DeviceContext* const context = ctx.Services()->Device().GetContext();
    D3D11::RenderTargetLease copy =
        cache.LeaseRenderTarget(input->m_desc.width, input->m_desc.height, input->m_desc.format, 1);
    if (!copy || !context)
        return;
    context->CopyResource(copy->m_texture->m_texture.Get(), input->m_texture.Get());
    m_visionUtils.BlendTarget(inOut, sum->m_texture.Get(), ctx, m_blendModeColour,
                              Core::Colour(1.0f, 1.0f, 1.0f, 1.0f), 0);
    sum.Reset();
    m_visionUtils.BlendTarget(copy.Get(), input, ctx, FrameDifferenceDetail::kKeepAlphaBlendState,
                              Core::Colour(1.0f, 1.0f, 1.0f, m_blendAmount.m_currentValue), 0);
    ReplaceChainImage(cache, inOut, copy);
}

} // namespace Halvenmark::Fwd
