#include "Fwd/PostProcess/Warp/BumpMapWarpNode.h"

#include <new>

#include "Core/Math/Matrix.h"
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
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kBumpWarpShader;
extern const size_t kBumpWarpShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

BumpMapWarpNode::BumpMapWarpNode()
{
    m_falloffNode.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

BumpMapWarpNode::~BumpMapWarpNode()
{
    // The context may still hold the input layout of the effect's pass,
    // which this node may be the last to hold.
    BaseGeometry::UnbindAll();
    // m_shader may hold an effect set from elsewhere, which is left alone. When it is the built-in
    // one it is cleared first, so that the base class is not left with a pointer to an effect
    // whose reference is dropped next.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_noImage.Reset();
}

BaseShader* BumpMapWarpNode::GetBuiltInShader()
{
    // Asked for again on the next call if the lookup gave nothing, since the empty reference is
    // what is tested.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kEffectName, EmbeddedEffectBlob::kBumpWarpShader,
                                                               EmbeddedEffectBlob::kBumpWarpShaderSize);
    return m_builtInShader.Get();
}

int32_t BumpMapWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_displacementAmount, &m_falloffRange, &m_displacementXAmount, &m_displacementYAmount})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t BumpMapWarpNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own inputs take the first places; the base then writes behind them, with the
    // capacity reduced by what is already used.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_falloffNode);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

Core::BaseNode* BumpMapWarpNode::CreateClone()
{
    // The size must be that of this very class, because the object is constructed in place in that
    // memory. The clone starts with default values; nothing is copied from this node here.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(BumpMapWarpNode));
    return memory ? new (memory) BumpMapWarpNode() : nullptr;
}

void BumpMapWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void BumpMapWarpNode::SetParameters(RenderContext& ctx)
{
    BaseShader* const shader = m_shader;
    if (!shader)
        return;
    // An unconnected or empty image input still gives the effect a texture to sample.
    D3D11::Texture* map = WarpSecondImage::OrNoImage(m_imageNode.GetTexture(ctx, nullptr, nullptr), m_noImage);
    shader->SetTextureParam("BUMPWARPIMAGE", &map);
    SetBlendParameters(shader);
    // Reaches only an effect that declares the amount as one float.
    shader->SetFloatParam("BLENDAMOUNT", m_blendAmount.m_currentValue);
    shader->SetFloatParam("DISPLACEMENTAMOUNT", m_displacementAmount.m_currentValue);
    shader->SetFloatParam("DISPLACEMENTXAMT", m_displacementXAmount.m_currentValue);
    shader->SetFloatParam("DISPLACEMENTYAMT", m_displacementYAmount.m_currentValue);
    shader->SetFloatParam("FALLOFFRANGE", m_falloffRange.m_currentValue);
    shader->SetMatrixParam("FALLOFFTRANSFORM", ImageWarp::FalloffFrame(m_falloffNode, m_worldMatrix));
}

void BumpMapWarpNode::UnbindParameters()
{
    // The parameter takes the address of a texture pointer, so clearing it means passing the
    // address of a null one. Left bound, the map would still be a shader input when a later pass
    // wants to draw into it, which Direct3D 11 does not allow.
    D3D11::Texture* const none = nullptr;
    if (m_shader)
        m_shader->SetTextureParam("BUMPWARPIMAGE", &none);
}

void BumpMapWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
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
    UnbindParameters();
}

void BumpMapWarpNode::ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void*)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !volume)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    SetParameters(ctx);
    (void)ImageWarp::Displace3D(*m_shader, ctx, m_quad.Get(), volume);
    UnbindParameters();
}

} // namespace Halvenmark::Fwd
