/*
 * Draws an image into the colour field, as one quad in 2D or slice by slice in 3D. Both emit calls
 * check their target first, then go through a common start step that picks the effect, refuses a
 * finished one-time emission, selects the technique and sets the parameters. After the draw they
 * unbind the image and raise the emit count. Two free helpers, the placement matrix and the clear
 * placeholder texture, are also used by the image affector.
 */
#include "Fwd/Fields/FieldImageEmitterNode.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldImageEmitterShader;
extern const size_t kFieldImageEmitterShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {
// The render manager's blend table whose alpha adds: the field-blend table.
constexpr int32_t kImageEmitterBlendTable = 0;
constexpr int32_t kImageEmitterLastBlendMode = 11;
} // namespace

SharedRef<D3D11::Texture> FieldNoImageTexture()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return {};
    return services->TransparentTexture();
}

// The inverse turns a field position into the node's own space. With a node scaled by 2, the field
// position x = 1 becomes 0.5 and lands at 0.5 x 0.5 + 0.5 = 0.75 in the image; the image's edge
// lies at x = 2.
Core::Matrix FieldImageTransform(const Scenegraph::Node& node)
{
    Core::Matrix inverse;
    inverse.Invert(node.m_localTransform, false);
    return inverse;
}

FieldImageEmitterNode::FieldImageEmitterNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldImageEmitterShader,
                                                           EmbeddedEffectBlob::kFieldImageEmitterShaderSize))
    , m_noImageTexture(FieldNoImageTexture())
{
}

FieldImageEmitterNode::~FieldImageEmitterNode()
{
    // This comparison must come before the reset below, which empties the reference it compares
    // with.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
    m_noImageTexture.Reset();
}

int32_t FieldImageEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageInput);
    return count + FieldEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t FieldImageEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills its envelopes first and the amount follows them, the reverse of the
    // order used for the inputs.
    int32_t count = FieldEmitterNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_amount);
    return count;
}

void FieldImageEmitterNode::SetShaderParameters(RenderContext& ctx)
{
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    // The image's own placement is not used: the node's transform places it.
    D3D11::Texture* image = m_imageInput.GetTexture(ctx, nullptr, nullptr);
    SetFloat(*shader, "AMOUNT", m_amount.m_currentValue);
    SetFloat(*shader, "CURRENTTIME", ctx.m_time);
    // The document's texture stands in only when the link yields nothing, and the clear texel only
    // when both are missing.
    if (!image)
        image = m_fallbackTexture ? m_fallbackTexture : m_noImageTexture.Get();
    SetTexture(*shader, "IMAGETEXTURE", image);
    SetInt(*shader, "IMAGEBLENDMODE", m_blendMode);
    shader->SetMatrixParam("IMAGETRANSFORM", FieldImageTransform(*this));
    // Only the table lookup needs the render manager; the other parameters are set without it. The
    // clamped index stays within 0 to 11, so a mode of 12 would take entry 11.
    if (ctx.m_renderManager)
        shader->SetParamByName("CurrentBlendState",
                               ctx.m_renderManager->GetBlendState(
                                   kImageEmitterBlendTable, std::clamp(m_blendMode, 0, kImageEmitterLastBlendMode)));
}

BaseShader* FieldImageEmitterNode::BeginPass(RenderContext& ctx, const char* technique)
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // A null result means nothing was set on the effect by this call, so the callers can return at
    // once without unbinding the image.
    if (EmittedOnce() || !m_activeShader || !m_quadGeometry || !SelectTechnique(*m_activeShader, technique))
        return nullptr;
    SetShaderParameters(ctx);
    return m_activeShader;
}

void FieldImageEmitterNode::Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease&)
{
    if (!colour)
        return;
    BaseShader* shader = BeginPass(ctx, "EmitImage2D");
    if (!shader)
        return;
    (void)DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, colour, colour->m_desc.width, colour->m_desc.height);
    // The image is the document's or its source's: the effect keeps no
    // hold on it between frames.
    SetTexture(*shader, "IMAGETEXTURE", nullptr);
    // Early returns above leave the count as it was, so a pass that could not start does not use
    // up a one-time emission.
    ++m_emitCount;
}

void FieldImageEmitterNode::Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour,
                                   D3D11::VolumeTextureLease&)
{
    // The slices are drawn through the volume's render target, so a volume without one cannot
    // receive the image.
    if (!colour || !colour->m_renderTarget)
        return;
    BaseShader* shader = BeginPass(ctx, "EmitImage3D");
    if (!shader)
        return;
    const auto& desc = colour->m_desc;
    // The size of one cell in texture coordinates: a 64 x 64 x 32 grid gives 0.015625, 0.015625
    // and 0.03125. The casts matter, since integer division would give 0 for sizes above 1.
    shader->SetParam("INVGRIDSIZE",
                     Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    (void)DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, colour->m_renderTarget.Get(), desc.width, desc.height,
                           desc.depth);
    SetTexture(*shader, "IMAGETEXTURE", nullptr);
    ++m_emitCount;
}

} // namespace Halvenmark::Fwd
