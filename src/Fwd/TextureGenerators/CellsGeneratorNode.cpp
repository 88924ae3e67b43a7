/*
 * Draws a cellular texture by running a 2D or 3D shader pass through the base. A generate call
 * first moves the palette phase on, then hands over the class effect and a pass description, while
 * SetShaderParams turns the envelopes and the phase into effect parameters. The phase belongs to
 * the node, so 2D and 3D calls share it until Reset zeroes it.
 */
#include "Fwd/TextureGenerators/CellsGeneratorNode.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kCellsGeneratorShader;
extern const size_t kCellsGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

CellsGeneratorNode::CellsGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

CellsGeneratorNode::~CellsGeneratorNode()
{
    // The base's current shader may be this very effect, so that pointer is cleared before the
    // reference is dropped.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* CellsGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kCellsGeneratorShader,
                             EmbeddedEffectBlob::kCellsGeneratorShaderSize);
}

int32_t CellsGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_numPointsX, &m_numPointsY, &m_numPointsZ, &m_hardness, &m_paletteAnimationRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void CellsGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    // A frame that runs both the 2D and the 3D call moves the phase twice. A rate of 0.5 with a
    // time step of 0.02 adds 0.01.
    m_paletteOffset += double(m_paletteAnimationRate.m_currentValue) * double(ctx.m_timeStep);
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), kPass2D);
}

void CellsGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    m_paletteOffset += double(m_paletteAnimationRate.m_currentValue) * double(ctx.m_timeStep);
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
}

void CellsGeneratorNode::Reset()
{
    BaseGeneratorNode::Reset();
    m_paletteOffset = 0.0;
}

float CellsGeneratorNode::BoundHardness(float hardness)
{
    const float scaled = 10.0f * hardness;
    // std::clamp would let NaN through, as its comparisons are false, so it is caught first. An
    // input of 0 gives 0.001, 0.5 gives 5 and 9 gives 80.
    if (std::isnan(scaled))
        return kMinHardness;
    return std::clamp(scaled, kMinHardness, kMaxHardness);
}

void CellsGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetParam("CELLSCALE", Core::Vector3(m_numPointsX.m_currentValue, m_numPointsY.m_currentValue,
                                               m_numPointsZ.m_currentValue));
    effect.SetFloatParam("HARDNESS", BoundHardness(m_hardness.m_currentValue));
    effect.SetParam("PLASMACOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    // Summed in double and narrowed only here, so small steps still count once the phase has grown
    // large.
    effect.SetFloatParam("PALETTEANIMATIONOFFSET", float(m_paletteOffset));
    effect.SetIntParam("WRAPMODE", m_wrap);
}

} // namespace Halvenmark::Fwd
