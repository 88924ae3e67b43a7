/*
 * Draws a polygon from a handful of parameters, with the shape itself left to the effect. The
 * nodes of the class share one effect, so the values it holds may be another node's until
 * SetShaderParams binds this node's own. Nothing is carried from frame to frame here.
 */
#include "Fwd/TextureGenerators/PolygonGeneratorNode.h"

#include <algorithm>
#include <initializer_list>

#include "D3D11/RenderTarget.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPolygonGeneratorShader;
extern const size_t kPolygonGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

PolygonGeneratorNode::PolygonGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

// Only a pointer to this class's effect is cleared; it has to go before the reference, because the
// base destructor runs later.
PolygonGeneratorNode::~PolygonGeneratorNode()
{
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* PolygonGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kPolygonGeneratorShader,
                             EmbeddedEffectBlob::kPolygonGeneratorShaderSize);
}

// The base's envelopes come first and count runs on from them, so reordering the list shifts the
// positions callers see.
int32_t PolygonGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_orientation, &m_scale, &m_softness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void PolygonGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), kPass2D);
}

void PolygonGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
}

void PolygonGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    // The base's setter has run by now, even when there is no shader to take the values below.
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetIntParam("SIDES", m_sides);
    effect.SetIntParam("FILLED", m_filled);
    effect.SetFloatParam("ORIENTATION", m_orientation.m_currentValue);
    effect.SetFloatParam("SOFTNESS", m_softness.m_currentValue);
    effect.SetFloatParam("SCALE", m_scale.m_currentValue);
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    effect.SetParam("POLYGONCOLOUR",
                    Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
}

// Without a target INVGRIDSIZE keeps its last value. The 1 is the depth of a flat target.
void PolygonGeneratorNode::SetTargetParams2D(BaseShader& effect, const D3D11::RenderTarget* target)
{
    BaseGeneratorNode::SetTargetParams2D(effect, target);
    if (target)
        effect.SetParam("INVGRIDSIZE", InvGridSize(target->m_desc.width, target->m_desc.height, 1));
}

} // namespace Halvenmark::Fwd
