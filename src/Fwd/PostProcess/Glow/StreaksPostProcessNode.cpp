/*
 * Thresholds the layer's image into a half-size target, smears it separately along each requested
 * angle, gathers the smears in an accumulation target and composites that over the full-size
 * input. Render runs the whole sequence, with DirectionCount and StreakDirection turning the
 * animated values into a loop count and a texture-space vector. Each direction starts again from
 * the thresholded source, so directions do not feed into one another. The passes share one shader
 * whose INPUTBUFFER is rebound between draws, which makes the order of binding and drawing matter.
 */
#include "Fwd/PostProcess/Glow/StreaksPostProcessNode.h"

#include <cmath>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kStreaksPostProcessShader;
extern const size_t kStreaksPostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace StreaksDetail {

constexpr const char* kBuiltInShaderKey = "StreaksPostProcessNode/builtInShader";
constexpr Platform::Gpu::Format kStreakFormat = Platform::Gpu::Format::R16G16B16A16_Float;
// Compared with the current value of the Active envelope; below it, Render leaves the image alone.
constexpr float kActiveThreshold = 0.1f;
constexpr double kRadiansPerDegree = 0.017453292519943295;

void SetTexture(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    // A missing target binds a null texture instead of being dereferenced.
    D3D11::Texture* const texture = target ? target->m_texture.Get() : nullptr;
    shader.SetTextureParam(semantic, &texture);
}

} // namespace StreaksDetail

StreaksPostProcessNode::StreaksPostProcessNode() = default;

StreaksPostProcessNode::~StreaksPostProcessNode()
{
    // Cleared before the reference is released, so the base destructor does not find a pointer to
    // an effect this node no longer holds.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* StreaksPostProcessNode::GetBuiltInShader()
{
    // An empty result is not remembered as a failure: the next call asks the render services
    // again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(StreaksDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kStreaksPostProcessShader,
                                                               EmbeddedEffectBlob::kStreaksPostProcessShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* StreaksPostProcessNode::CreateClone()
{
    return new StreaksPostProcessNode();
}

int32_t StreaksPostProcessNode::DirectionCount(float angles)
{
    // NaN and everything below 2 give one direction.
    if (!(angles >= 1.0f))
        return 1;
    // Fractions are dropped, so 4.9 gives 4 directions. The clamp comes before the cast because
    // converting a float beyond the int range is undefined.
    if (angles >= float(kMaxDirections))
        return kMaxDirections;
    return int32_t(angles);
}

Core::Vector2 StreaksPostProcessNode::StreakDirection(int32_t k, float angleOffset, float angleStep, float length,
                                                      uint32_t w, uint32_t h)
{
    // Angles are in degrees: offset 45 and step 90 give 45, 135, 225 and so on for k = 0, 1, 2.
    const double a = (double(float(k) * angleStep + angleOffset)) * StreaksDetail::kRadiansPerDegree;
    // Each axis is divided by its own side, so a streak has the same length in pixels at every
    // angle. Length 10 on 960 x 540 gives about (0.0104, 0) at 0 degrees and (0, 0.0185) at 90.
    // Neither side may be 0, which Render rules out beforehand.
    return Core::Vector2(float(length * std::cos(a) / double(w)), float(length * std::sin(a) / double(h)));
}

int32_t StreaksPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {&m_streakLength, &m_intensity, &m_threshold, &m_numStreakAngles, &m_angleOffset, &m_angleStep})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void StreaksPostProcessNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void StreaksPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < StreaksDetail::kActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!m_shader || !input || !input->m_texture || !cache)
        return;
    // Halving rounds down, so a width of 1921 gives 960.
    const uint32_t w = input->m_desc.width >> 1;
    const uint32_t h = input->m_desc.height >> 1;
    // A one-pixel side has no half-size image to streak.
    if (w == 0 || h == 0)
        return;
    BaseShader& shader = *m_shader;
    BaseGeometry* const quad = m_quad.Get();
    const float length = m_streakLength.m_currentValue;
    StreaksDetail::SetTexture(shader, "INPUTBUFFER", input);
    shader.SetFloatParam("STREAKLENGTH", length);
    shader.SetFloatParam("STREAKBRIGHTNESS", m_intensity.m_currentValue);
    shader.SetFloatParam("THRESHOLD", m_threshold.m_currentValue);

    // The scratch targets are leases: each goes back to the cache when it
    // ends, whichever way the passes end. Only the output handed on stays
    // locked, as the chain wants.
    const D3D11::RenderTargetLease source = cache->LeaseRenderTarget(w, h, StreaksDetail::kStreakFormat, 1);
    if (!source)
        return;
    // A leased target may still hold an earlier user's image; clearing gives it defined contents
    // even if the threshold draw does not take place.
    source->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    (void)GlowPasses::DrawInto(shader, ctx, quad, shader.GetTechniqueByName("ThresholdInput"), source);

    D3D11::ShaderTechnique* const apply = shader.GetTechniqueByName("ApplyStreaks");
    D3D11::ShaderTechnique* const generate = shader.GetTechniqueByName("GenerateStreaks");
    D3D11::RenderTargetLease accumulation;
    // Leased only when both techniques exist, so the single test below covers a missing technique
    // as well as a failed lease.
    if (apply && generate)
        accumulation = cache->LeaseRenderTarget(w, h, StreaksDetail::kStreakFormat, 1);
    if (!accumulation)
        return;
    // Directions are added onto this target one after another, so it has to start from black.
    accumulation->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    const int32_t directions = DirectionCount(m_numStreakAngles.m_currentValue);
    for (int32_t k = 0; k < directions; ++k)
    {
        shader.SetParam("STREAKDIRECTION", StreakDirection(k, m_angleOffset.m_currentValue,
                                                           m_angleStep.m_currentValue, length, w, h));
        // Empty until the first pass: the passes start from the source.
        D3D11::RenderTargetLease current;
        // Every pass repeats the same direction vector on the previous pass's output, which
        // lengthens the streak. Reading and writing use separate targets because a texture cannot
        // be sampled while it is drawn to.
        for (int32_t pass = 0; pass < kPassesPerDirection; ++pass)
        {
            D3D11::RenderTargetLease next = cache->LeaseRenderTarget(w, h, StreaksDetail::kStreakFormat, 1);
            // Stops this direction early; whatever has been smeared so far is still added below.
            if (!next)
                break;
            StreaksDetail::SetTexture(shader, "INPUTBUFFER", current ? current.Get() : source.Get());
            (void)GlowPasses::DrawInto(shader, ctx, quad, generate, next);
            current = std::move(next);
        }
        // Falls back to the thresholded source when not even the first pass got a target.
        StreaksDetail::SetTexture(shader, "INPUTBUFFER", current ? current.Get() : source.Get());
        (void)GlowPasses::DrawInto(shader, ctx, quad, apply, accumulation);
    }

    D3D11::ShaderTechnique* const copy = shader.GetTechniqueByName("CopyToScreen");
    if (!copy)
        return;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    D3D11::RenderTargetLease output = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    if (!output)
        return;
    SetBlendParameters(&shader);
    // The loop left a half-size image bound here; the composite needs the original full-size input
    // beside the accumulated streaks.
    StreaksDetail::SetTexture(shader, "INPUTBUFFER", input);
    StreaksDetail::SetTexture(shader, "GLOWRESULTBUFFER", accumulation);
    // The input is replaced only when the composite was drawn, so a failure here keeps the earlier
    // image.
    if (GlowPasses::DrawInto(shader, ctx, quad, copy, output))
    {
        ReplaceChainImage(*cache, inOut, output);
    }
}

} // namespace Halvenmark::Fwd
