/*
 * Keys the layer's image against one colour with a single pass of the shared vision utilities.
 * Render checks the node and its inputs, picks the HSV or RGB form of the pass from m_processHSV,
 * holds the returned target in a lease and then swaps it into the chain. Each early exit comes
 * before that swap and leaves the image as it was.
 */
#include "Fwd/PostProcess/ImageProcessing/KeyColourMaskPostProcessNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace KeyColourMaskDetail {

// An "Active" value below this counts as off: 0.05 skips the node, 0.1 itself runs it.
constexpr float kActiveThreshold = 0.1f;

} // namespace KeyColourMaskDetail

KeyColourMaskPostProcessNode::KeyColourMaskPostProcessNode() = default;
KeyColourMaskPostProcessNode::~KeyColourMaskPostProcessNode() = default;

Core::BaseNode* KeyColourMaskPostProcessNode::CreateClone()
{
    return new KeyColourMaskPostProcessNode();
}

int32_t KeyColourMaskPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base fills the front of the array, and its count is where this node's five envelopes go
    // on.
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_colourDifference, &m_hardness, &m_hueDifference, &m_saturationDifference,
                                     &m_luminanceDifference})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void KeyColourMaskPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < KeyColourMaskDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !inOut->m_texture || !cache)
        return;
    D3D11::Texture* const input = inOut->m_texture.Get();
    const bool invert = m_invertMask != 0;
    const bool fixEdges = m_fixEdges != 0;
    // The edge repair trusts only decided pixels, so that a settled
    // background keeps alpha 0 beside the foreground.
    const KeyEdgeConfidence rule = KeyEdgeConfidence::kDecidedCentre;
    // The HSV form reads the hue, saturation and luminance differences and ignores "Colour
    // Difference"; the RGB form does the reverse. Hardness, the key colour and the flags go to
    // both.
    D3D11::RenderTarget* const masked =
        m_processHSV ? m_visionUtils.ApplyColourKeyMaskHSV(m_hueDifference.m_currentValue, input, m_keyColour,
                                                           m_saturationDifference.m_currentValue,
                                                           m_luminanceDifference.m_currentValue,
                                                           m_hardness.m_currentValue, m_outputMaskOnly, invert,
                                                           fixEdges, ctx, rule)
                     : m_visionUtils.ApplyColourKeyMask(m_colourDifference.m_currentValue, input, m_keyColour,
                                                        m_hardness.m_currentValue, m_outputMaskOnly, invert,
                                                        fixEdges, ctx, rule);
    // The swap waits for the pass because the pass reads the texture that inOut still refers to.
    D3D11::RenderTargetLease result = HoldVisionTarget(*cache, masked);
    if (result)
        ReplaceChainImage(*cache, inOut, result);
}

} // namespace Halvenmark::Fwd
