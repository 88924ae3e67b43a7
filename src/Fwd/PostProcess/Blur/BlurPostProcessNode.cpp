/*
 * Smooths the image in the caller's slot with an across pass and a down pass per iteration, each
 * reading the target written just before it, then draws one last pass that reads both the
 * untouched input and the smoothed image. The iteration count comes from an envelope and is
 * brought into range before a pass runs. The slot's image is only read until FinishRender receives
 * the result, so an early return leaves it in place.
 */
#include "Fwd/PostProcess/Blur/BlurPostProcessNode.h"

#include <cmath>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kBlurPostProcessShader;
extern const size_t kBlurPostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

int32_t BlurPostProcessNode::IterationCount(float iterations)
{
    // The negated comparison also catches NaN, which fails every ordered comparison and would
    // otherwise reach the integer cast.
    if (!(iterations > 0.0f))
        return 0;
    // Tested before the cast, because converting a float beyond the range of int32_t is undefined;
    // infinity ends here too. A value of 2.9 passes both tests and gives 2.
    if (iterations >= float(kMaxIterations))
        return kMaxIterations;
    return int32_t(std::floor(iterations));
}

BlurPostProcessNode::BlurPostProcessNode()
{
    UseClassWideEffect(kEffectKey, EmbeddedEffectBlob::kBlurPostProcessShader,
                       EmbeddedEffectBlob::kBlurPostProcessShaderSize);
}

BlurPostProcessNode::~BlurPostProcessNode() = default;

Core::BaseNode* BlurPostProcessNode::CreateClone()
{
    return new BlurPostProcessNode();
}

int32_t BlurPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_iterations);
    return count;
}

void BlurPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    D3D11::RenderTarget* const input = inOut;
    if (!input || !input->m_texture || !BeginRender())
        return;
    const int32_t iterations = IterationCount(m_iterations.m_currentValue);
    if (iterations == 0)
        return;
    // Each iteration reads the one before; the scratch targets go back to
    // the cache as soon as the next pass has read them.
    D3D11::RenderTargetLease smoothed;
    for (int32_t i = 0; i < iterations; ++i)
    {
        SetTexture("INPUTBUFFER", smoothed ? smoothed->m_texture.Get() : input->m_texture.Get());
        D3D11::RenderTargetLease across = RunPass(ctx, "BlurSmoothX", *input);
        if (!across)
            break;
        SetTexture("INPUTBUFFER", across->m_texture.Get());
        D3D11::RenderTargetLease down = RunPass(ctx, "BlurSmoothY", *input);
        if (!down)
            break;
        // Replaced only once both passes have succeeded: if the third iteration fails, the result
        // of the second is still the one blended.
        smoothed = std::move(down);
    }
    SetTexture("INPUTBUFFER", nullptr);
    if (!smoothed)
        return;
    SetTexture("INPUTBUFFER", input->m_texture.Get());
    SetTexture("BLURRESULTBUFFER", smoothed->m_texture.Get());
    D3D11::RenderTargetLease result = RunPass(ctx, "BlurOutputToScreen", *input);
    SetTexture("INPUTBUFFER", nullptr);
    SetTexture("BLURRESULTBUFFER", nullptr);
    FinishRender(ctx, inOut, result);
}

} // namespace Halvenmark::Fwd
