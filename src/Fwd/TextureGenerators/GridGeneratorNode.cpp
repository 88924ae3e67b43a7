/*
 * Draws the grid pattern in one pass into a 2D target or a volume, using the base class's pass
 * runners and the class effect. SetShaderParams lets the base bind its values first and then adds
 * the grid's own from the current envelope values and the two integer settings.
 */
#include "Fwd/TextureGenerators/GridGeneratorNode.h"

#include <algorithm>
#include <initializer_list>

#include "D3D11/RenderTarget.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGridGeneratorShader;
extern const size_t kGridGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

GridGeneratorNode::GridGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

GridGeneratorNode::~GridGeneratorNode()
{
    // The plain pointer is cleared while m_shader still holds the effect, so it cannot be left
    // pointing at one this node has released.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* GridGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kGridGeneratorShader,
                             EmbeddedEffectBlob::kGridGeneratorShaderSize);
}

int32_t GridGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base fills the first slots and the count carries on from there, which keeps the order of
    // the envelopes fixed.
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_lineWidth, &m_contrast, &m_hardness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void GridGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), kPass2D);
}

void GridGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
}

float GridGeneratorNode::BoundLineWidth() const
{
    // A width of 0 or -1 binds as 0.000001, while 0.05 passes unchanged.
    return std::max(m_lineWidth.m_currentValue, 0.000001f);
}

void GridGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetFloatParam("GRIDLINEWIDTH", BoundLineWidth());
    // Contrast and hardness are bound just as the envelopes give them; of the three, the line
    // width alone has a floor.
    effect.SetFloatParam("CONTRAST", m_contrast.m_currentValue);
    effect.SetFloatParam("HARDNESS", m_hardness.m_currentValue);
    effect.SetParam("GRIDCOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    effect.SetIntParam("GRIDDIMENSION", m_gridDimension);
    effect.SetIntParam("INVERTGRID", m_invertGrid);
}

} // namespace Halvenmark::Fwd
