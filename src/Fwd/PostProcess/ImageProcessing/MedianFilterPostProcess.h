#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

// Removes noise with repeated 3 x 3 medians of the shared vision effect and
// combines the result with the layer's image through the render manager's
// blend states (CompositeOverInput).
class MedianFilterPostProcessNode : public BaseImagePostProcessNode
{
public:
    static constexpr int32_t kMaxPasses = 10000;
    // The blend state that mixes the combined image over the copy of the
    // input by the "Blend Amount" (source alpha), keeping the copy's alpha.
    static constexpr int32_t kAmountBlendState = 10;

    MedianFilterPostProcessNode();
    ~MedianFilterPostProcessNode() override;

    // m_iterations median passes (none below 1), each on the previous
    // result, then the composite; the image stays when no pass gave one.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;

    // The composite step of effects whose passes do not blend: the effect's
    // result is drawn over the input with the render manager's blend state
    // `blendMode` (above 11 taking 11), and that combination over a copy of
    // the input with state 10 at the amount, so the result is combined x
    // amount + input x (1 - amount) in red, green and blue with the input's
    // alpha. The result and the input go back to the cache; the new target
    // replaces the input in the slot. Nothing happens without a cache.
    static void CompositeOverInput(VisionProcessingUtils& utils, RenderContext& ctx, D3D11::RenderTarget*& inOut,
                                   D3D11::RenderTargetLease result, int32_t blendMode, float amount);

    int32_t m_iterations = 1;
};

} // namespace Halvenmark::Fwd
