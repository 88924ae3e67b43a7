/*
 * Draws plasma through the base's passes and scrolls its palette on the CPU. Each Generate call
 * first moves m_paletteOffset on by rate times frame time, then runs the pass; SetShaderParams
 * hands the offset to the effect with the formula's inputs.
 */
#include "Fwd/TextureGenerators/PlasmaGeneratorNode.h"

#include <initializer_list>

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPlasmaGeneratorShader;
extern const size_t kPlasmaGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

PlasmaGeneratorNode::PlasmaGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

// Clears the base's pointer before the reference goes, since the base destructor still runs
// afterwards.
PlasmaGeneratorNode::~PlasmaGeneratorNode()
{
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* PlasmaGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kPlasmaGeneratorShader,
                             EmbeddedEffectBlob::kPlasmaGeneratorShaderSize);
}

int32_t PlasmaGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_param0, &m_param1, &m_param2, &m_paletteAnimationRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The offset is summed frame by frame, so a new rate changes the speed without a jump in phase.
// Rate 0.25 with a 0.04 second frame adds 0.01.
void PlasmaGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    m_paletteOffset += double(m_paletteAnimationRate.m_currentValue) * double(ctx.m_timeStep);
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), kPass2D);
}

// Adds to the same offset as the 2D path, so the palette advances per Generate call.
void PlasmaGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    m_paletteOffset += double(m_paletteAnimationRate.m_currentValue) * double(ctx.m_timeStep);
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
}

void PlasmaGeneratorNode::Reset()
{
    BaseGeneratorNode::Reset();
    m_paletteOffset = 0.0;
}

void PlasmaGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetFloatParam("PARAM0", m_param0.m_currentValue);
    effect.SetFloatParam("PARAM1", m_param1.m_currentValue);
    effect.SetFloatParam("PARAM2", m_param2.m_currentValue);
    effect.SetParam("PLASMACOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    effect.SetIntParam("MODE", m_plasmaMode);
    // Narrowed only here. Near 100000 neighbouring floats lie about 0.008 apart, so a float sum
    // would lose steps of 0.001.
    effect.SetFloatParam("PALETTEANIMATIONOFFSET", float(m_paletteOffset));
}

} // namespace Halvenmark::Fwd
