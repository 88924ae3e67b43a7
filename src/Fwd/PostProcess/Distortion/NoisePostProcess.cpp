/*
 * Draws procedural noise over the image in a single full-screen pass, with the animation state
 * kept on the CPU. Render first adds the frame's time step to m_accumulatedTime, then BindNoise
 * turns that time and the envelopes into shader parameters, and TechniqueFor picks the pass. The
 * order matters: SequenceIndex is derived from the accumulated time, so binding before the
 * addition would show the previous frame's step.
 */
#include "Fwd/PostProcess/Distortion/NoisePostProcess.h"

#include <cmath>
#include <new>

#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kNoisePostProcessShader;
extern const size_t kNoisePostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace NoisePostProcessDetail {

constexpr const char* kNoiseShaderKey = "NoisePostProcess/builtInShader";
constexpr float kNoiseActiveThreshold = 0.1f;
// The largest sequence index; a longer run stays on the last step.
constexpr double kLastSequenceIndex = 4294967295.0;

} // namespace NoisePostProcessDetail

uint32_t NoisePostProcess::LatticeHash(uint32_t n)
{
    n = (n << 13) ^ n;
    // Unsigned arithmetic makes the overflow well defined. The mask drops the top bit, so results
    // lie in 0 to 2147483647; an input of 0 gives 1376312589.
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

float NoisePostProcess::FilterLength(float value)
{
    // NaN fails the comparison and so takes the minimum as well. Attack and Decay start at 0, so
    // an untouched node binds 0.00001 for both.
    return value > kMinFilterLength ? value : kMinFilterLength;
}

const char* NoisePostProcess::TechniqueFor(int32_t mode, int32_t rgbNoise, int32_t interpolation)
{
    // kLines has no technique of its own: it falls through to the switches below and reaches the
    // shader as USELINES. Lines with interpolation on and RGB noise off, for example, draw with
    // "ApplyNoiseInterpolated".
    if (mode == kTimeFilteredPoints)
        return "ApplyTimeFilteredNoise";
    if (rgbNoise != 0)
        return "ApplyRGBNoise";
    if (interpolation != 0)
        return "ApplyNoiseInterpolated";
    return "ApplyNoise";
}

NoisePostProcess::NoisePostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

NoisePostProcess::~NoisePostProcess()
{
    // The device context lets go of the effect's input layouts first.
    if (m_triangle)
        BaseGeometry::UnbindAll();
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* NoisePostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(NoisePostProcessDetail::kNoiseShaderKey,
                                                               EmbeddedEffectBlob::kNoisePostProcessShader,
                                                               EmbeddedEffectBlob::kNoisePostProcessShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* NoisePostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(NoisePostProcess));
    return memory ? new (memory) NoisePostProcess() : nullptr;
}

int32_t NoisePostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_amount, &m_scale, &m_intensity, &m_animationRate, &m_attack, &m_decay};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

uint32_t NoisePostProcess::SequenceIndex() const
{
    // A rate of 12 at an accumulated time of 2.6 gives 31.2, hence step 31. The rate multiplies
    // the whole time, so changing it makes the index jump: at time 10, going from 5 to 6 moves it
    // from step 50 to 60.
    const double steps = std::trunc(double(m_animationRate.m_currentValue) * m_accumulatedTime);
    // A negative rate or NaN shows the first step.
    if (!(steps > 0.0))
        return 0;
    // Clamped before the cast, because converting a double beyond the range of uint32_t is
    // undefined behaviour.
    return steps >= NoisePostProcessDetail::kLastSequenceIndex ? 4294967295u : uint32_t(steps);
}

void NoisePostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, false);
}

void NoisePostProcess::BindNoise(BaseShader& shader, const RenderContext& ctx) const
{
    SetBlendParameters(&shader);
    shader.SetFloatParam("NOISEAMOUNT", m_amount.m_currentValue);
    shader.SetFloatParam("NOISESCALE", m_scale.m_currentValue);
    shader.SetFloatParam("NOISEINTENSITY", m_intensity.m_currentValue);
    shader.SetFloatParam("ANIMATIONRATE", m_animationRate.m_currentValue);
    // The sum is kept in double, so small steps are not lost as it grows, and is narrowed just for
    // the shader.
    shader.SetFloatParam("NOISETIME", float(m_accumulatedTime));
    shader.SetUIntParam("RGBNOISE", uint32_t(m_rgbNoise));
    shader.SetUIntParam("USELINES", m_mode == kLines ? 1u : 0u);
    const uint32_t sequence = SequenceIndex();
    shader.SetUIntParam("SEQUENCEINDEX", sequence);
    shader.SetFloatParam("ATTACK", FilterLength(m_attack.m_currentValue));
    shader.SetFloatParam("DECAY", FilterLength(m_decay.m_currentValue));
    // Interpolation needs the fraction between two steps: a rate of 10 at context time 2.35 gives
    // 23.5, halfway from 23 to 24. This branch follows the context's clock, not the accumulated
    // time, so it does not pause while the node is off. Without interpolation the whole step is
    // passed.
    shader.SetFloatParam("FSEQUENCEINDEX",
                         m_interpolation != 0 ? m_animationRate.m_currentValue * ctx.m_time : float(sequence));
}

void NoisePostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < NoisePostProcessDetail::kNoiseActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader)
        return;
    // Placed after the early returns, so time stands still on frames where the node is off or has
    // no shader.
    m_accumulatedTime += double(ctx.m_timeStep);
    BaseShader& shader = *m_shader;
    BindNoise(shader, ctx);
    (void)RenderSinglePass(inOut, ctx, TechniqueFor(m_mode, m_rgbNoise, m_interpolation), m_triangle.Get());
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("INPUTBUFFER", &none);
}

} // namespace Halvenmark::Fwd
