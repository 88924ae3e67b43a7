#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Smooths the layer's image by repeating a separable five-tap binomial
// filter (1 4 6 4 1 over 16, across then down) and combines the smoothed
// image with the input through the blend step. Texels beyond the image
// count as transparent black, so the image darkens towards its borders.
class BlurPostProcessNode : public BaseImagePostProcessNode
{
public:
    static constexpr const char* kEffectName = "BlurPostProcessShader";
    static constexpr const char* kEffectKey = "BlurPostProcessNode/BlurPostProcessShader";
    // A bound on the smoothing iterations of one frame.
    static constexpr int32_t kMaxIterations = 10000;

    // The iterations an "Iterations (Effect Size)" value asks for: its
    // integer part, none at or below zero (or when it is not a number), at
    // most kMaxIterations.
    static int32_t IterationCount(float iterations);

    BlurPostProcessNode();
    ~BlurPostProcessNode() override;

    // The iterations on the image in the slot, then the pass that blends
    // the last smoothed image over the input; the result replaces the
    // image. Nothing without an effect, while inactive, without iterations
    // or when a pass yields no target.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Iterations (Effect Size)".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_iterations{"Iterations (Effect Size)", 1.0f};
};

} // namespace Halvenmark::Fwd
