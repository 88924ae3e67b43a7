/*
 * Draws a twirl over an image, driven by the node's envelopes and an optional mask. Render checks
 * that the node can run, resolves a shader, fills in its parameters, draws and then unbinds the
 * mask. m_shader is the shader in use, and m_builtInShader holds the reference to the default one.
 * SetShaderParams uses m_shader unchecked, so ResolveShader must have succeeded before it.
 */
#include "Fwd/PostProcess/Warp/TwirlImageWarpNode.h"

#include <new>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTwirlPostEffectShader;
extern const size_t kTwirlPostEffectShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace TwirlImageWarpDetail {
constexpr const char* kShaderKey = "TwirlImageWarpNode/builtInShader";
} // namespace TwirlImageWarpDetail

TwirlImageWarpNode::TwirlImageWarpNode() = default;

TwirlImageWarpNode::~TwirlImageWarpNode()
{
    BaseGeometry::UnbindAll();
    // Cleared before the reference below is dropped, so that m_shader does not outlast the shader
    // it points to. A shader from elsewhere is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* TwirlImageWarpNode::GetBuiltInShader()
{
    // An empty result is not remembered: the next call asks again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(TwirlImageWarpDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kTwirlPostEffectShader,
                                                               EmbeddedEffectBlob::kTwirlPostEffectShaderSize);
    return m_builtInShader.Get();
}

BaseShader* TwirlImageWarpNode::ResolveShader()
{
    // A shader that is already set wins over the built-in one. The result is null when neither is
    // there, and Render then skips the pass.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    return m_shader;
}

Core::BaseNode* TwirlImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(TwirlImageWarpNode));
    // The clone starts from the defaults; no setting of this node is copied here.
    return memory ? new (memory) TwirlImageWarpNode() : nullptr;
}

int32_t TwirlImageWarpNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskImage);
    // The base writes behind the mask: with room for 4, it gets the 3 slots from index 1.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t TwirlImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first here, the reverse of GetInputs.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_radialScale, &m_angleOffset, &m_centreX, &m_centreY};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void TwirlImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void TwirlImageWarpNode::SetShaderParams(RenderContext& ctx)
{
    BaseShader& shader = *m_shader;
    SetBlendParameters(&shader);
    (void)ImageWarp::BindMask(shader, m_maskImage, ctx);
    shader.SetFloatParam("RADIALSCALE", m_radialScale.m_currentValue);
    // Only the angle is converted, 180 degrees giving about 3.1416; the radial scale is in radians
    // already.
    shader.SetFloatParam("ANGLEOFFSET", float(double(m_angleOffset.m_currentValue) * kRadiansPerDegree));
    // The image's y grows downward, the property's upward.
    shader.SetParam("CENTREPOS", Core::Vector2(m_centreX.m_currentValue, -m_centreY.m_currentValue));
}

void TwirlImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // The order matters: a node that may not run never requests its shader.
    if (!ImageWarp::IsRunnable(*this) || !ResolveShader() || !inOut)
        return;
    SetShaderParams(ctx);
    (void)ImageWarp::Displace2D(*m_shader, ctx, m_quad.Get(), inOut);
    ImageWarp::UnbindMask(*m_shader);
}

} // namespace Halvenmark::Fwd
