#pragma once

#include <array>
#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// The difference between the current frame and up to kMaxHistory previous
// frames, each older difference weighted less (0.6, then 0.7 of the one
// before), blended over the layer's image.
class FrameDifferencePostProcessNode : public BaseImagePostProcessNode
{
public:
    static constexpr int32_t kMaxHistory = 4;
    static constexpr float kFirstWeight = 0.6f;
    static constexpr float kWeightFalloff = 0.7f;

    FrameDifferencePostProcessNode();
    ~FrameDifferencePostProcessNode() override;

    void ResetState() override;
    // "Active", "Blend Amount", "Intensity Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;
    bool IsTemporalEffect() const override { return true; }

    std::array<D3D11::RenderTargetLease, kMaxHistory> m_history;
    int32_t m_numFrames = 2;
    int32_t m_useAbsoluteDifference = 1;
    Scenegraph::Envelope m_intensityScale{"Intensity Scale", 1.0f};

private:
    // The weighted sum of the differences to the stored frames; empty on
    // the first frame.
    D3D11::RenderTargetLease SumDifferences(D3D11::Texture* input, D3D11::RenderTargetCache& cache,
                                            RenderContext& ctx);
    void PushHistory(D3D11::Texture* input, D3D11::RenderTargetCache& cache, RenderContext& ctx);
    void Composite(D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& sum, D3D11::RenderTargetCache& cache,
                   RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
