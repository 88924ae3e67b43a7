/*
 * Binds the gradient's settings to its effect and draws them in one pass into a 2D target or a
 * volume. The Generate methods fetch the class effect and pass it to the base class's pass
 * runners, while SetShaderParams adds the gradient's values to those of the base. The envelope
 * values go through the Bound methods first, so the effect gets ordered, non-zero ranges whatever
 * the envelopes hold.
 */
#include "Fwd/TextureGenerators/GradientGeneratorNode.h"

#include <algorithm>
#include <initializer_list>

#include "D3D11/RenderTarget.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGradientGeneratorShader;
extern const size_t kGradientGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

GradientGeneratorNode::GradientGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

GradientGeneratorNode::~GradientGeneratorNode()
{
    // Compared before the reset, while m_shader still yields the address to compare with.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* GradientGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kGradientGeneratorShader,
                             EmbeddedEffectBlob::kGradientGeneratorShaderSize);
}

int32_t GradientGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The count goes on from the base's result, so these three land behind the base's envelopes.
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_innerRange, &m_outerRange, &m_falloffPower})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void GradientGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), kPass2D);
}

void GradientGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
}

float GradientGeneratorNode::BoundInnerRange() const
{
    // A NaN fails the comparison and so binds as 0 too.
    return m_innerRange.m_currentValue > 0.0f ? m_innerRange.m_currentValue : 0.0f;
}

// An inner range of 0.5 with an outer range of 0.3 binds the outer as 0.501; -2 and 0 bind as 0
// and 0.001.
float GradientGeneratorNode::BoundOuterRange() const
{
    // The margin is taken on the bound inner value: a negative inner range
    // bound as 0 must not leave the two ranges equal.
    return std::max(m_outerRange.m_currentValue, BoundInnerRange() + 0.001f);
}

float GradientGeneratorNode::BoundFalloffPower() const
{
    // An envelope left at 0 binds as 0.000001, which keeps the power above zero.
    return m_falloffPower.m_currentValue > 0.000001f ? m_falloffPower.m_currentValue : 0.000001f;
}

void GradientGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetFloatParam("INNERRANGE", BoundInnerRange());
    effect.SetFloatParam("OUTERRANGE", BoundOuterRange());
    effect.SetFloatParam("FALLOFFPOWER", BoundFalloffPower());
    effect.SetParam("GRADIENTCOLOUR",
                    Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    effect.SetIntParam("GRADIENTMODE", m_gradientMode);
    effect.SetIntParam("INVERTGRADIENT", m_inverted);
}

} // namespace Halvenmark::Fwd
