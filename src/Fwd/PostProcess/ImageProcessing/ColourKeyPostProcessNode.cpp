/*
 * Runs one colour key pass of the shared vision utilities over the layer's image and puts the
 * result in its place in the chain. Render chooses between the RGB and the HSV pass by
 * m_processHSV and feeds it the current envelope values. The returned target is held by a lease
 * until ReplaceChainImage takes it over; without a result the chain keeps its image.
 */
#include "Fwd/PostProcess/ImageProcessing/ColourKeyPostProcessNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ColourKeyDetail {

constexpr float kActiveThreshold = 0.1f;

} // namespace ColourKeyDetail

ColourKeyPostProcessNode::ColourKeyPostProcessNode() = default;
ColourKeyPostProcessNode::~ColourKeyPostProcessNode() = default;

Core::BaseNode* ColourKeyPostProcessNode::CreateClone()
{
    return new ColourKeyPostProcessNode();
}

int32_t ColourKeyPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_falloff, &m_threshold, &m_hueDifference, &m_saturationDifference,
                                     &m_luminanceDifference})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ColourKeyPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // Both the flag and the envelope must allow the pass: an "Active" value of 0.05 leaves the
    // image untouched, while 0.1 already runs it.
    if (!HasActiveFlag() || m_active.m_currentValue < ColourKeyDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !inOut->m_texture || !cache)
        return;
    D3D11::Texture* const input = inOut->m_texture.Get();
    // The blend amount is handed to the key pass itself, so no blend step follows in this method.
    const float blend = m_blendAmount.m_currentValue;
    // The HSV comparison has per-channel tolerances instead of the RGB
    // threshold; the falloff steepens both.
    D3D11::RenderTarget* const keyed =
        m_processHSV
            ? m_visionUtils.ColourKeyHSV(input, m_keyColour, m_replaceColour, m_hueDifference.m_currentValue,
                                         m_saturationDifference.m_currentValue, m_luminanceDifference.m_currentValue,
                                         m_falloff.m_currentValue, m_outputMaskOnly, ctx, blend)
            : m_visionUtils.ColourKey(input, m_keyColour, m_replaceColour, m_threshold.m_currentValue,
                                      m_falloff.m_currentValue, m_outputMaskOnly, ctx, blend);
    D3D11::RenderTargetLease result = HoldVisionTarget(*cache, keyed);
    if (result)
        ReplaceChainImage(*cache, inOut, result);
}

} // namespace Halvenmark::Fwd
