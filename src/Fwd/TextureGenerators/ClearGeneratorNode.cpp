/*
 * Fills a 2D target or a volume with one colour by running a shader pass through the base. Both
 * generate calls fetch the class effect and pass it on; the parameter setters supply the colour,
 * the clamped blend amount and, for a volume, a value worked out from its grid size. The node
 * keeps no state of its own beyond the effect reference.
 */
#include "Fwd/TextureGenerators/ClearGeneratorNode.h"

#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kClearGeneratorShader;
extern const size_t kClearGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

ClearGeneratorNode::ClearGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

ClearGeneratorNode::~ClearGeneratorNode()
{
    // Has to run before the release below, while m_shader can still be compared with the base's
    // pointer.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* ClearGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kClearGeneratorShader,
                             EmbeddedEffectBlob::kClearGeneratorShaderSize);
}

void ClearGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    // Without a current effect there is nothing to bind to.
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetParam("CLEARCOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
}

void ClearGeneratorNode::SetVolumeParams3D(BaseShader& effect, const D3D11::VolumeTexture& volume)
{
    effect.SetParam("INVGRIDSIZE", InvGridSize(volume.m_desc.width, volume.m_desc.height, volume.m_desc.depth));
}

void ClearGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), kPass2D);
}

void ClearGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
}

} // namespace Halvenmark::Fwd
