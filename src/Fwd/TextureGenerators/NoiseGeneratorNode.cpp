/*
 * Feeds the noise effect its parameters and picks the technique that draws it. Generate2D and
 * Generate3D choose a pass from the noise mode and leave the drawing to the base's Run2DPass and
 * Run3DPass. The overridden setters call the base first, then add the noise values and the grid
 * size. The node simulates nothing between frames: the animation follows from m_generationTime
 * alone.
 */
#include "Fwd/TextureGenerators/NoiseGeneratorNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
// A const pointer at namespace scope has internal linkage by default; extern makes this a
// declaration of an object defined elsewhere.
extern const uint8_t* const kNoiseGeneratorShader;
extern const size_t kNoiseGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace NoiseGeneratorDetail {

constexpr const char* kClassEffectKey = "NoiseGeneratorNode/effect";

void SetGrid(BaseShader& effect, uint32_t width, uint32_t height, uint32_t depth)
{
    effect.SetParam("GRIDSIZE", Core::Vector3(float(width), float(height), float(depth)));
}

} // namespace NoiseGeneratorDetail

// Asks for the effect before there is a render context; the Generate calls ask again with one.
NoiseGeneratorNode::NoiseGeneratorNode()
{
    (void)ClassEffect(nullptr);
}

// The base destructor runs after this body, so m_currentShader must not be left pointing at the
// effect once this reference is given up.
NoiseGeneratorNode::~NoiseGeneratorNode()
{
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

int32_t NoiseGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_amount, &m_noiseScale, &m_intensity, &m_animationRate, &m_attack, &m_decay})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

BaseShader* NoiseGeneratorNode::ClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, NoiseGeneratorDetail::kClassEffectKey,
                             EmbeddedEffectBlob::kNoiseGeneratorShader, EmbeddedEffectBlob::kNoiseGeneratorShaderSize);
}

// Rate 10 at time 0.37 gives 3.7 and so index 3, which holds until 0.4. The rate multiplies the
// whole elapsed time, so changing it to 20 at that moment jumps the index to 7.
float NoiseGeneratorNode::FrameIndex(float rate, double generationTime)
{
    return static_cast<float>(std::trunc(static_cast<double>(rate) * generationTime));
}

void NoiseGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    BaseShader* effect = m_currentShader;
    if (!effect)
        return;
    const float rate = m_animationRate.m_currentValue;
    effect->SetFloatParam("NOISEAMOUNT", m_amount.m_currentValue);
    effect->SetFloatParam("NOISESCALE", m_noiseScale.m_currentValue);
    effect->SetFloatParam("NOISEINTENSITY", m_intensity.m_currentValue);
    effect->SetFloatParam("NOISETIME", static_cast<float>(m_generationTime));
    effect->SetFloatParam("NOISEBLENDAMOUNT", m_blendAmount.m_currentValue);
    effect->SetFloatParam("ANIMATIONRATE", rate);
    effect->SetIntParam("RGBNOISE", m_rgbNoise);
    // Only lines mode sets this flag; time-filtered mode is told apart by its technique instead.
    effect->SetUIntParam("USELINES", m_noiseMode == kLines ? 1u : 0u);
    // Both envelopes default to 0, which reaches the effect as 0.00001.
    effect->SetFloatParam("ATTACK", std::max(m_attack.m_currentValue, kMinAttackDecay));
    effect->SetFloatParam("DECAY", std::max(m_decay.m_currentValue, kMinAttackDecay));
    effect->SetFloatParam("FSEQUENCEINDEX", FrameIndex(rate, m_generationTime));
}

// A missing target counts as 1 x 1, which keeps the reciprocals finite.
void NoiseGeneratorNode::SetTargetParams2D(BaseShader& effect, const D3D11::RenderTarget* target)
{
    BaseGeneratorNode::SetTargetParams2D(effect, target);
    const uint32_t width = target ? target->m_desc.width : 1;
    const uint32_t height = target ? target->m_desc.height : 1;
    NoiseGeneratorDetail::SetGrid(effect, width, height, 1);
    // The 2D grid has one layer: z stays whole.
    effect.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(width), 1.0f / float(height), 1.0f));
}

void NoiseGeneratorNode::SetVolumeParams3D(BaseShader& effect, const D3D11::VolumeTexture& volume)
{
    BaseGeneratorNode::SetVolumeParams3D(effect, volume);
    NoiseGeneratorDetail::SetGrid(effect, volume.m_desc.width, volume.m_desc.height, volume.m_desc.depth);
}

// Any mode number other than kTimeFilteredPoints takes the plain pass, so an unknown one draws as
// points.
void NoiseGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    const bool filtered = m_noiseMode == kTimeFilteredPoints;
    (void)Run2DPass(ctx, target, ClassEffect(&ctx), filtered ? kTimeFilteredPass2D : kPass2D);
}

void NoiseGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    const bool filtered = m_noiseMode == kTimeFilteredPoints;
    (void)Run3DPass(ctx, volume, ClassEffect(&ctx), filtered ? kTimeFilteredPass3D : kPass3D);
}

} // namespace Halvenmark::Fwd
