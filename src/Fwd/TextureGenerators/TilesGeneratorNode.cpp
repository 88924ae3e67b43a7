/*
 * Supplies the parameters for a tile grid and leaves the drawing to the base's Run2DPass and
 * Run3DPass. What depends on the output size goes through SetTargetParams2D or SetVolumeParams3D,
 * which both end in SetLayoutParams and so share one layout calculation. Colours, shading mode and
 * animation speed do not depend on the size and are set in SetShaderParams. ComputeLayout reads
 * the envelopes afresh on each call and stores nothing in the node.
 */
#include "Fwd/TextureGenerators/TilesGeneratorNode.h"

#include <algorithm>
#include <initializer_list>

#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTilesGeneratorShader;
extern const size_t kTilesGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// A rounded envelope value as a count of at least 1: value + 0.5 truncated.
// Values that are negative, not a number or beyond the 32-bit range stay
// within it instead of converting undefinedly.
uint32_t TilesRoundedCount(float value)
{
    // Double keeps the half exact: in float, 8388609 + 0.5 would round to 8388610 before the
    // truncation.
    const double rounded = double(value) + 0.5;
    // Negated so that a NaN, which fails every comparison, also gives 1. A value of 0.3 becomes
    // 0.8 and gives 1 as well.
    if (!(rounded >= 1.0))
        return 1;
    if (rounded >= 4294967295.0)
        return 4294967295u;
    return uint32_t(rounded);
}

} // namespace

TilesGeneratorNode::TilesGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

TilesGeneratorNode::~TilesGeneratorNode()
{
    // Cleared first, so that the base is not left with a pointer to an effect this node has
    // released.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* TilesGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kTilesGeneratorShader,
                             EmbeddedEffectBlob::kTilesGeneratorShaderSize);
}

int32_t TilesGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base fills the front of the array, and the running count then places this node's
    // envelopes behind it.
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_gapWidth, &m_tileSizeX, &m_tileSizeY, &m_numTilesX, &m_numTilesY, &m_animationSpeed})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void TilesGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), kPass2D);
}

void TilesGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
}

TilesGeneratorNode::Layout TilesGeneratorNode::ComputeLayout(uint32_t width, uint32_t height) const
{
    Layout layout;
    // Both sizes are at least 1 from here on, which the divisions below rely on.
    layout.tileSizeX = TilesRoundedCount(m_tileSizeX.m_currentValue);
    layout.tileSizeY = TilesRoundedCount(m_tileSizeY.m_currentValue);
    if (m_useNumTiles == 0)
    {
        // Rounds up, so width 100 with tiles of 30 gives 129 / 30 = 4, the last one cut to 10
        // pixels. The sum is 64-bit because a tile size near the 32-bit limit would overflow it. A
        // zero width still counts as one tile.
        layout.numTilesX = std::max(1u, uint32_t((uint64_t(width) + layout.tileSizeX - 1) / layout.tileSizeX));
        layout.numTilesY = std::max(1u, uint32_t((uint64_t(height) + layout.tileSizeY - 1) / layout.tileSizeY));
    }
    else
    {
        layout.numTilesX = TilesRoundedCount(m_numTilesX.m_currentValue);
        layout.numTilesY = TilesRoundedCount(m_numTilesY.m_currentValue);
        // Replaces the size read from the envelope. The division rounds down, so 100 pixels for 8
        // tiles give 12 each and leave 4 over; more tiles than pixels would give 0, which is
        // raised to 1.
        layout.tileSizeX = std::max(1u, width / layout.numTilesX);
        layout.tileSizeY = std::max(1u, height / layout.numTilesY);
    }
    // Uses the final tile size in both modes, so it can differ from the tile count either way: 100
    // pixels with tiles of 30 hold 3 whole tiles against a count of 4, while a count of 60 gives
    // size 1 and 100 whole tiles.
    layout.wholeTilesX = width / layout.tileSizeX;
    layout.wholeTilesY = height / layout.tileSizeY;
    // A negative or NaN gap fails the comparison and becomes 0.
    layout.gapWidth = m_gapWidth.m_currentValue > 0.0f ? m_gapWidth.m_currentValue : 0.0f;
    return layout;
}

void TilesGeneratorNode::SetLayoutParams(BaseShader& effect, uint32_t width, uint32_t height, uint32_t depth) const
{
    const Layout layout = ComputeLayout(width, height);
    // Depth goes only into this parameter; the layout itself is the same for every slice of a
    // volume.
    effect.SetParam("OUTPUTSIZE", Core::Vector3(float(width), float(height), float(depth)));
    effect.SetUIntParam("TILESIZEX", layout.tileSizeX);
    effect.SetUIntParam("TILESIZEY", layout.tileSizeY);
    effect.SetUIntParam("NUMTILESX", layout.numTilesX);
    effect.SetUIntParam("NUMTILESY", layout.numTilesY);
    effect.SetUIntParam("NUMTILESX2", layout.wholeTilesX);
    effect.SetUIntParam("NUMTILESY2", layout.wholeTilesY);
    effect.SetFloatParam("GAPWIDTH", layout.gapWidth);
}

void TilesGeneratorNode::SetTargetParams2D(BaseShader& effect, const D3D11::RenderTarget* target)
{
    BaseGeneratorNode::SetTargetParams2D(effect, target);
    // Without a target there is no size to lay out, so the layout parameters are left untouched.
    if (target)
        SetLayoutParams(effect, target->m_desc.width, target->m_desc.height, 1);
}

void TilesGeneratorNode::SetVolumeParams3D(BaseShader& effect, const D3D11::VolumeTexture& volume)
{
    BaseGeneratorNode::SetVolumeParams3D(effect, volume);
    SetLayoutParams(effect, volume.m_desc.width, volume.m_desc.height, volume.m_desc.depth);
}

void TilesGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetParam("TILESCOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    effect.SetUIntParam("TILESHADINGMODE", uint32_t(m_tileShadingMode));
    // Passed on as it stands, neither rounded nor limited, unlike the tile sizes and counts.
    effect.SetFloatParam("ANIMATIONSPEED", m_animationSpeed.m_currentValue);
    effect.SetParam("SECONDCOLOUR",
                    Core::Vector4(m_secondColour[0], m_secondColour[1], m_secondColour[2], m_secondColour[3]));
}

} // namespace Halvenmark::Fwd
