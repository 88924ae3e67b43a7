/*
 * Crops the layer's image by one pass of the shared vision utilities, with the four edges read
 * from envelopes each frame. The result replaces the chain image only if the pass yields a target;
 * otherwise the image stays uncropped.
 */
#include "Fwd/PostProcess/ImageProcessing/CropPostProcess.h"

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace CropDetail {

constexpr float kActiveThreshold = 0.1f;

} // namespace CropDetail

CropPostProcessNode::CropPostProcessNode() = default;
CropPostProcessNode::~CropPostProcessNode() = default;

Core::BaseNode* CropPostProcessNode::CreateClone()
{
    return new CropPostProcessNode();
}

int32_t CropPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_cropLeft, &m_cropRight, &m_cropTop, &m_cropBottom})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void CropPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < CropDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !inOut->m_texture || !cache)
        return;
    // The order is left, right, top, bottom, not x, y, width, height. The defaults 0, 1, 0, 1 keep
    // the whole image; 0.25 and 0.75 for left and right keep columns 200 to 600 of an image 800
    // wide.
    const Core::Vector4 crop(m_cropLeft.m_currentValue, m_cropRight.m_currentValue, m_cropTop.m_currentValue,
                             m_cropBottom.m_currentValue);
    D3D11::RenderTargetLease cropped =
        HoldVisionTarget(*cache, m_visionUtils.CropTexture(inOut->m_texture.Get(), ctx, crop));
    if (cropped)
        ReplaceChainImage(*cache, inOut, cropped);
}

} // namespace Halvenmark::Fwd
