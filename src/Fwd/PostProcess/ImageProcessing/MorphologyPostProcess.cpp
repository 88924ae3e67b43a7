/*
 * Applies the dilate or erode filter of the vision utilities to the image in a chain slot, as
 * often as the animated iteration value asks. Render gets the number of passes from PassCount, and
 * each pass reads the image that the previous one left in the slot, so the effect widens with the
 * passes. Below the active threshold, or without an image or a cache, the slot is left alone.
 */
#include "Fwd/PostProcess/ImageProcessing/MorphologyPostProcess.h"

#include <cmath>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MorphologyDetail {

constexpr float kActiveThreshold = 0.1f;

} // namespace MorphologyDetail

int32_t MorphologyPostProcessNode::PassCount(float iterations)
{
    // Written as a negated test so that NaN, which fails every ordered comparison, also ends here.
    if (!(iterations > 0.0f))
        return 0;
    // Must come before the cast: converting a float outside the range of int32_t is undefined.
    if (iterations >= float(kMaxPasses))
        return kMaxPasses;
    // A value of 2.9 gives 2 passes, and 0.5 gives none.
    return int32_t(std::floor(iterations));
}

MorphologyPostProcessNode::~MorphologyPostProcessNode() = default;

int32_t MorphologyPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_iterations);
    return count;
}

void MorphologyPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < MorphologyDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !cache)
        return;
    const bool drawsNothing = m_mode < 0 || m_mode >= VisionProcessingUtils::kMorphologyShapes;
    const float amount = m_blendAmount.m_currentValue;
    const int32_t passes = PassCount(m_iterations.m_currentValue);
    for (int32_t i = 0; i < passes; ++i)
    {
        // Fetched again for each pass, because ReplaceChainImage below changes the target in the
        // slot.
        D3D11::Texture* const input = inOut->m_texture.Get();
        D3D11::RenderTarget* const next = m_dilate ? m_visionUtils.Dilate(input, ctx, nullptr, amount, m_mode)
                                                   : m_visionUtils.Erode(input, ctx, nullptr, amount, m_mode);
        if (!next)
            continue;
        // A cached target may hold an earlier effect's image.
        if (drawsNothing)
            next->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTargetLease result = HoldVisionTarget(*cache, next);
        ReplaceChainImage(*cache, inOut, result);
    }
}

} // namespace Halvenmark::Fwd
