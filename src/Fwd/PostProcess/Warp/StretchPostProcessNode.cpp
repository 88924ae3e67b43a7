/*
 * Stretches a layer image or a volume texture with one effect, steered by a second image and three
 * envelopes. Render and ApplyToVolume follow the same path: test that the node may run, settle on
 * an effect, put the world matrix on the context for the length of the pass, set the parameters,
 * displace, and unbind the second image. SetParameters has to come before the displacement, which
 * draws with what the effect then holds. m_shader is the effect in use, either one already set or
 * the built-in one that m_builtInShader keeps alive.
 */
#include "Fwd/PostProcess/Warp/StretchPostProcessNode.h"

#include <new>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/PostProcess/Warp/WarpSecondImage.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kStretchPostProcessShader;
extern const size_t kStretchPostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace StretchDetail {

void UnbindImage(BaseShader* shader)
{
    D3D11::Texture* const none = nullptr;
    if (shader)
        shader->SetTextureParam("BUMPWARPIMAGE", &none);
}

} // namespace StretchDetail

StretchPostProcessNode::StretchPostProcessNode() = default;

StretchPostProcessNode::~StretchPostProcessNode()
{
    // The context may still hold the input layout of the effect's pass,
    // which this node may be the last to hold.
    BaseGeometry::UnbindAll();
    // m_shader is a bare pointer and may be the built-in effect, so it is cleared before the
    // reference behind it is dropped. Any other effect is left in place.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_noImage.Reset();
}

BaseShader* StretchPostProcessNode::GetBuiltInShader()
{
    // If the lookup yields nothing the reference stays empty, and the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(
            kEffectName, EmbeddedEffectBlob::kStretchPostProcessShader, EmbeddedEffectBlob::kStretchPostProcessShaderSize);
    return m_builtInShader.Get();
}

int32_t StretchPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_amount, &m_position, &m_rotation})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t StretchPostProcessNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageNode);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

Core::BaseNode* StretchPostProcessNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(StretchPostProcessNode));
    return memory ? new (memory) StretchPostProcessNode() : nullptr;
}

void StretchPostProcessNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void StretchPostProcessNode::SetParameters(RenderContext& ctx)
{
    BaseShader* const shader = m_shader;
    if (!shader)
        return;
    D3D11::Texture* image =
        WarpSecondImage::OrNoImage(m_imageNode.GetTexture(ctx, nullptr, nullptr), m_noImage);
    shader->SetTextureParam("BUMPWARPIMAGE", &image);
    SetBlendParameters(shader);
    shader->SetFloatParam("AMOUNT", m_amount.m_currentValue);
    // Position −1 gives 0, 0 gives 0.5 and 1 gives 1. Nothing clamps here, so a position of 2 puts
    // the line at 1.5.
    shader->SetFloatParam("STRETCHPOSITION", StretchPosition(m_position.m_currentValue));
    shader->SetFloatParam("STRETCHROTATION", m_rotation.m_currentValue);
}

void StretchPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!ImageWarp::IsRunnable(*this))
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !inOut)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    SetParameters(ctx);
    (void)ImageWarp::Displace2D(*m_shader, ctx, m_quad.Get(), inOut);
    // The image is asked for anew on each pass, so the effect is not left holding the one from
    // this pass.
    StretchDetail::UnbindImage(m_shader);
}

void StretchPostProcessNode::ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void*)
{
    if (!ImageWarp::IsRunnable(*this))
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !volume)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    // The volume gets the same amount, line position and rotation as the 2D pass.
    SetParameters(ctx);
    (void)ImageWarp::Displace3D(*m_shader, ctx, m_quad.Get(), volume);
    StretchDetail::UnbindImage(m_shader);
}

} // namespace Halvenmark::Fwd
