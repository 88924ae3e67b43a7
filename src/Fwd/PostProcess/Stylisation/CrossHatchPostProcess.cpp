/*
 * Fills the hatch effect's parameters from the envelopes and the render time, then leaves the
 * drawing to the base's RenderSinglePass, which works on the caller's image slot. Execute only
 * enters the base's standard path; the work sits in Render, which falls back to the built-in
 * effect when no shader is set. That effect is fetched on first use and held by m_builtInShader,
 * while m_shader carries just its raw pointer. Time enters through HatchOffset alone, so the
 * flicker needs no state from the previous frame.
 */
#include "Fwd/PostProcess/Stylisation/CrossHatchPostProcess.h"

#include <cmath>
#include <new>

#include "Core/Math/Vector.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kCrossHatchShader;
extern const size_t kCrossHatchShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kCrossHatchShaderKey = "CrossHatchPostProcess/builtInShader";
// The test in Render is strictly below, so a value of exactly 0.1 still draws.
constexpr float kCrossHatchActiveThreshold = 0.1f;

} // namespace

CrossHatchPostProcess::CrossHatchPostProcess() = default;

CrossHatchPostProcess::~CrossHatchPostProcess()
{
    // m_shader may hold the raw pointer Render took from m_builtInShader. It is cleared before the
    // reference goes, so the base destructor, which runs later, meets no stale pointer.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

float CrossHatchPostProcess::HatchOffset(float seconds, float rate)
{
    const float phase = seconds * 10.0f * rate;
    const float sine = static_cast<float>(std::sin(static_cast<double>(phase)));
    // The large factor throws neighbouring times far apart: 1 second at rate 0.1 gives phase 1,
    // sine about 0.8415, product about 36821.55 and offset about 0.55. std::fmod keeps the sign,
    // so a negative sine gives a negative offset.
    const float scaled = static_cast<float>(static_cast<double>(sine) * 43758.5453);
    return std::fmod(scaled, 1.0f);
}

BaseShader* CrossHatchPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kCrossHatchShaderKey, EmbeddedEffectBlob::kCrossHatchShader,
                                                 EmbeddedEffectBlob::kCrossHatchShaderSize);
    return m_builtInShader.Get();
}

void CrossHatchPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < kCrossHatchActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    RenderServices* services = ctx.Services();
    if (!m_shader || !inOut || !services)
        return;
    BaseShader& shader = *m_shader;
    shader.SetFloatParam("NOISEAMOUNT", m_amount.m_currentValue);
    shader.SetFloatParam("NOISEINTENSITY", m_intensity.m_currentValue);
    D3D11::Texture* const hatch = m_hatchTexture;
    shader.SetTextureParam("HATCHTEXTURE", &hatch);
    shader.SetFloatParam("ANIMATIONRATE", m_animationRate.m_currentValue);
    shader.SetIntParam("NUMHATCHTEXTURES", kHatchTiles);
    shader.SetFloatParam("HATCHTEXTURESCALE", m_hatchTextureScale.m_currentValue);
    const float offset = HatchOffset(ctx.m_time, m_animationRate.m_currentValue);
    // Both axes take the same offset, so the jitter moves the strokes along a diagonal.
    shader.SetParam("HATCHTEXTUREOFFSET", Core::Vector2(offset, offset));
    // Blend parameters, "INPUTBUFFER", the technique and a target of the
    // input's shape; the input stays the image when any is missing.
    const ScopedViewportRecord viewport(services->Device(), inOut->m_desc.width, inOut->m_desc.height);
    (void)RenderSinglePass(inOut, ctx, "CrossHatch", m_fullScreenTriangle.Get());
    // The shader outlives this call and the hatch texture is only borrowed, so the slot is
    // emptied.
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("HATCHTEXTURE", &none);
}

void CrossHatchPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

int32_t CrossHatchPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_amount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_hatchTextureScale);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_intensity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_animationRate);
    return count;
}

Core::BaseNode* CrossHatchPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(CrossHatchPostProcess));
    return memory ? new (memory) CrossHatchPostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
