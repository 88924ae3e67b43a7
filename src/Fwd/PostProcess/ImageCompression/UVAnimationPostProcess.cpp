#include "Fwd/PostProcess/ImageCompression/UVAnimationPostProcess.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace UVAnimationDetail {

// The pass's result becomes the image; the input goes back to the cache.
void TakeResult(RenderContext& ctx, D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& result)
{
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (cache && result)
        ReplaceChainImage(*cache, inOut, result);
}

} // namespace UVAnimationDetail

CompressUVAnimationPostProcessNode::CompressUVAnimationPostProcessNode() = default;
CompressUVAnimationPostProcessNode::~CompressUVAnimationPostProcessNode() = default;

Core::BaseNode* CompressUVAnimationPostProcessNode::CreateClone()
{
    return new CompressUVAnimationPostProcessNode();
}

int32_t CompressUVAnimationPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_quantisation);
    return count;
}

// No active test of its own: the node joins the chain only while active.
void CompressUVAnimationPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!inOut || !inOut->m_texture)
        return;
    // The shared operation's flag that flips all but the block origins.
    const uint32_t flip = m_flipV != 0 ? VisionProcessingUtils::kUVPackFlipKeepsCorners : 0u;
    D3D11::RenderTargetLease packed = m_visionUtils.CompressUVAnimation(
        inOut->m_texture.Get(), ctx, m_quantisation.m_currentValue, uint32_t(m_mode), flip);
    UVAnimationDetail::TakeResult(ctx, inOut, packed);
}

DecompressUVAnimationPostProcessNode::DecompressUVAnimationPostProcessNode() = default;
DecompressUVAnimationPostProcessNode::~DecompressUVAnimationPostProcessNode() = default;

Core::BaseNode* DecompressUVAnimationPostProcessNode::CreateClone()
{
    return new DecompressUVAnimationPostProcessNode();
}

void DecompressUVAnimationPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!inOut || !inOut->m_texture)
        return;
    D3D11::RenderTargetLease unpacked =
        m_visionUtils.DecompressUVAnimation(inOut->m_texture.Get(), ctx, uint32_t(m_mode));
    UVAnimationDetail::TakeResult(ctx, inOut, unpacked);
}

} // namespace Halvenmark::Fwd
