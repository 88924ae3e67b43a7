/*
 * Feeds the settings of an animated fractal noise to a shader and leaves the drawing of images and
 * volumes to the base class. Generate2D and Generate3D differ only in the target and the pass
 * names they hand on, and use one effect between them. SetShaderParams supplies the noise values
 * and needs m_currentShader to be set beforehand; without it, only the octave count and the base's
 * own part are dealt with.
 */
#include "Fwd/TextureGenerators/FractalNoiseGeneratorNode.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldNoiseEmitterShader;
extern const size_t kFieldNoiseEmitterShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace FractalNoiseDetail {

// An instance of the effect of its own: the field emitters load theirs
// under another key.
constexpr const char* kClassEffectKey = "FractalNoiseGeneratorNode/effect";

} // namespace FractalNoiseDetail

FractalNoiseGeneratorNode::FractalNoiseGeneratorNode()
{
    (void)ClassEffect(nullptr);
}

FractalNoiseGeneratorNode::~FractalNoiseGeneratorNode()
{
    // The base's plain pointer is dropped before the shader it may refer to is released; a
    // different current shader stays as it is.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

int32_t FractalNoiseGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first and this node's follow in a fixed order, so adding one in
    // the middle shifts the index of those after it.
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {&m_amount, &m_noiseScale, &m_threshold, &m_lacunarity, &m_gain, &m_animationSpeed})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t FractalNoiseGeneratorNode::ClampOctaves(int32_t octaves)
{
    // Both ends are included: 0 becomes 1, 40 becomes 16, and 4 stays 4.
    return std::clamp(octaves, kMinOctaves, kMaxOctaves);
}

BaseShader* FractalNoiseGeneratorNode::ClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, FractalNoiseDetail::kClassEffectKey,
                             EmbeddedEffectBlob::kFieldNoiseEmitterShader,
                             EmbeddedEffectBlob::kFieldNoiseEmitterShaderSize);
}

void FractalNoiseGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    // Done before the shader test, so the stored count is brought into range even when there is no
    // effect to bind.
    m_numOctaves = ClampOctaves(m_numOctaves);
    BaseGeneratorNode::SetShaderParams(ctx);
    BaseShader* effect = m_currentShader;
    if (!effect)
        return;
    const float speed = m_animationSpeed.m_currentValue;
    // The product is formed in double and narrowed once, which loses less at long running times.
    // The speed is already contained in it: speed 0.5 at generator time 10 gives a GENERATIONTIME
    // of 5.
    const float time = static_cast<float>(static_cast<double>(speed) * GetGeneratorTime(ctx));
    effect->SetFloatParam("AMOUNT", m_amount.m_currentValue);
    effect->SetFloatParam("NOISESCALE", m_noiseScale.m_currentValue);
    effect->SetFloatParam("NOISETHRESHOLD", m_threshold.m_currentValue);
    effect->SetFloatParam("LACUNARITY", m_lacunarity.m_currentValue);
    effect->SetFloatParam("GAIN", m_gain.m_currentValue);
    effect->SetFloatParam("ANIMATIONSPEED", speed);
    effect->SetIntParam("NUMOCTAVES", m_numOctaves);
    effect->SetParam("NOISECOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect->SetFloatParam("GENERATIONTIME", time);
    // Created once and then kept; the return above means that this waits until an effect is
    // present.
    if (!m_noiseTextures)
        m_noiseTextures.emplace();
    m_noiseTextures->Bind(*effect);
}

// The effect is requested with the context on every call, so one that could not be had in the
// constructor can still be picked up here.
void FractalNoiseGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    (void)Run2DPass(ctx, target, ClassEffect(&ctx), kPass2D);
}

void FractalNoiseGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    (void)Run3DPass(ctx, volume, ClassEffect(&ctx), kPass3D);
}

} // namespace Halvenmark::Fwd
