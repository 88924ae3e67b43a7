/*
 * Draws the layer image through an inverse 2D transform into a new render target, which then takes
 * the image's place in the chain. The envelopes give a forward transform in texture coordinates,
 * and CurrentSourceTransform inverts it because the effect looks up a source point for each output
 * pixel. Render sets up the effect, leases a target shaped like the input and swaps it in only
 * when the draw succeeds. A missing technique, target or draw therefore leaves the input image as
 * the result.
 */
#include "Fwd/PostProcess/Warp/TransformPostEffectNode.h"

#include <cmath>
#include <new>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTransformPostProcessShader;
extern const size_t kTransformPostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace TransformImageDetail {

constexpr const char* kShaderKey = "TransformPostEffectNode/builtInShader";
constexpr float kActiveThreshold = 0.1f;

void UnbindInput(BaseShader& shader)
{
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("INPUTTEXTURE", &none);
}

} // namespace TransformImageDetail

TransformPostEffectNode::TransformPostEffectNode() = default;

TransformPostEffectNode::~TransformPostEffectNode()
{
    // The context may still hold the input layout of the effect's pass,
    // which this node may be the last to hold.
    BaseGeometry::UnbindAll();
    // The bare pointer must not outlive the reference that backs it, so it is cleared first when
    // both name the same effect.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_geometry = nullptr;
}

BaseShader* TransformPostEffectNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(TransformImageDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kTransformPostProcessShader,
                                                               EmbeddedEffectBlob::kTransformPostProcessShaderSize);
    return m_builtInShader.Get();
}

int32_t TransformPostEffectNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_positionX, &m_positionY, &m_rotation, &m_scaleX, &m_scaleY};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::BaseNode* TransformPostEffectNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(TransformPostEffectNode));
    return memory ? new (memory) TransformPostEffectNode() : nullptr;
}

float TransformPostEffectNode::EffectiveScale(float scale)
{
    // The comparison is negated so that NaN, which fails every comparison, is replaced too. For
    // example −1e−9 becomes −1e−6, −0.0 becomes +1e−6 and 0.5 passes unchanged.
    if (!(std::fabs(scale) >= kSmallestScale))
        return std::signbit(scale) && scale != 0.0f ? -kSmallestScale : kSmallestScale;
    return scale;
}

Core::Matrix TransformPostEffectNode::BuildTransform(float positionX, float positionY, float rotation,
                                                     float scaleX, float scaleY)
{
    Core::Matrix toCentre, scaling, turn, move, back;
    Core::MatrixTranslation(toCentre, -0.5f, -0.5f, 0.0f);
    Core::MatrixScaling(scaling, EffectiveScale(scaleX), EffectiveScale(scaleY), 1.0f);
    // v grows downwards, so turning by minus the angle shows as a turn
    // counter-clockwise on the output.
    Core::MatrixRotationZ(turn, -rotation);
    // A position of 1 spans half the image: X = 1 adds 0.5 to u, and Y = 1 takes 0.5 from v, which
    // moves the image up.
    Core::MatrixTranslation(move, 0.5f * positionX, -0.5f * positionY, 0.0f);
    Core::MatrixTranslation(back, 0.5f, 0.5f, 0.0f);
    // With row vectors the leftmost matrix applies first, so scale and turn act about the centre
    // and the move is neither scaled nor turned. With Scale X = 2 and no turn or move, u = 0.75
    // goes to 0.25, then 0.5, then 1.0.
    return toCentre * scaling * turn * move * back;
}

Core::Matrix TransformPostEffectNode::CurrentSourceTransform() const
{
    const Core::Matrix forward =
        BuildTransform(m_positionX.m_currentValue, m_positionY.m_currentValue, m_rotation.m_currentValue,
                       m_scaleX.m_currentValue, m_scaleY.m_currentValue);
    Core::Matrix inverse;
    // With Scale X = 2 alone, the output pixel at u = 1.0 reads the source at 0.75, so the image
    // appears enlarged. EffectiveScale keeps the matrix from being singular at a scale of 0.
    Core::MatrixInverse(inverse, nullptr, forward);
    return inverse;
}

void TransformPostEffectNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void TransformPostEffectNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace TransformImageDetail;
    if (!HasActiveFlag() || !inOut || !inOut->m_texture || m_active.m_currentValue < kActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    // Nothing is bound on the effect yet, so leaving here needs no unbinding.
    if (!shader || !cache)
        return;

    // Made on the first render, when a device is sure to be there.
    if (!m_geometry)
        m_geometry = Core::Ref<BaseGeometry>(CreateFullScreenTriangleGeometry(), Core::AdoptRef);

    SetBlendParameters(shader);
    D3D11::Texture* const input = inOut->m_texture.Get();
    shader->SetTextureParam("INPUTTEXTURE", &input);
    shader->SetMatrixBySemantic("VIDEOTRANSFORM", CurrentSourceTransform());
    // Despite their names these two variables carry the wrap modes (0 clamp, 1 repeat, 2 clip),
    // not offsets.
    shader->SetUIntParam("SOURCEOFFSETX", uint32_t(m_wrapModeX));
    shader->SetUIntParam("SOURCEOFFSETY", uint32_t(m_wrapModeY));
    D3D11::ShaderTechnique* const technique = shader->GetTechniqueByName(kTechnique);
    if (technique)
    {
        const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
        // The pass samples the input, so it needs a second target to write to. Size, format and
        // sample count match because the result stands in for the input further down the chain.
        D3D11::RenderTargetLease result =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
        if (result)
        {
            const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
            if (GlowPasses::DrawInto(*shader, ctx, m_geometry.Get(), technique, result.Get()))
                ReplaceChainImage(*cache, inOut, result);
        }
    }
    // Reached on the failing paths as well, so the effect never keeps the input bound after this
    // point.
    UnbindInput(*shader);
}

} // namespace Halvenmark::Fwd
