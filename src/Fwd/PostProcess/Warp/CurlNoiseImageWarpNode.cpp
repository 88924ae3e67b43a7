/*
 * Displaces the image along a curl-noise field whose gradients reach the effect as a small float
 * texture. Each render scales the context's time, turns the gradients to that time, rewrites the
 * texture and draws the 2D displacement pass. The time must be scaled before SetShaderParams,
 * because the gradient update reads it from the context. The texture is made in the constructor if
 * render services exist by then, otherwise during a later update.
 */
#include "Fwd/PostProcess/Warp/CurlNoiseImageWarpNode.h"

#include <cstring>
#include <new>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kCurlNoiseWarpShader;
extern const size_t kCurlNoiseWarpShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace CurlNoiseImageWarpDetail {
constexpr const char* kShaderKey = "CurlNoiseImageWarpNode/builtInShader";
// Four texels of four channels each: 16 floats, or 64 bytes, a row.
constexpr uint32_t kFloatsPerRow = CurlNoiseImageWarpNode::kTextureWidth * 4;
} // namespace CurlNoiseImageWarpDetail

// Packs three gradients into one row, so that a single row index gives the effect all three
// noises. The offsets wrap at 256: for n = 250 the second gradient is number 287 - 256 = 31 and
// the third is 319 - 256 = 63. The swizzles differ so that the three noises do not share their
// axes.
void CurlNoiseImageWarpNode::FlowNoiseRow(const Core::Vector3* g, uint32_t n, float* out)
{
    const Core::Vector3& first = g[n % kTextureRows];
    const Core::Vector3& second = g[(n + kSecondRowOffset) % kTextureRows];
    const Core::Vector3& third = g[(n + kThirdRowOffset) % kTextureRows];
    const float row[CurlNoiseImageWarpDetail::kFloatsPerRow] = {
        first.x, first.y, first.z, 0.0f, second.y, second.z, second.x, 0.0f,
        third.z, third.x, third.y, 0.0f, 0.0f,     0.0f,     0.0f,     0.0f};
    std::memcpy(out, row, sizeof(row));
}

CurlNoiseImageWarpNode::CurlNoiseImageWarpNode()
{
    m_falloffNode.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    (void)EnsureFlowNoiseTexture();
}

CurlNoiseImageWarpNode::~CurlNoiseImageWarpNode()
{
    // The context may still refer to objects of the effect, so the bindings go before the
    // references are dropped.
    BaseGeometry::UnbindAll();
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_flowNoiseTexture = nullptr;
}

// Returns true when the texture exists or could be made. On failure the member stays null, so the
// next call tries again.
bool CurlNoiseImageWarpNode::EnsureFlowNoiseTexture()
{
    if (m_flowNoiseTexture)
        return true;
    if (!RenderServices::Current())
        return false;
    // 256 rows of 16 floats, 16 KB on the stack.
    float texels[kTextureRows * CurlNoiseImageWarpDetail::kFloatsPerRow];
    for (uint32_t n = 0; n < kTextureRows; ++n)
        FlowNoiseRow(m_flowNoise.GetGradients(), n, &texels[n * CurlNoiseImageWarpDetail::kFloatsPerRow]);
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    if (!texture->Create(kTextureWidth, kTextureRows, 1, Platform::Gpu::Format::R32G32B32A32_Float, true, texels,
                         kTextureWidth * 16))
        return false;
    // Stored after Create has succeeded, so a half-made texture is never kept.
    m_flowNoiseTexture = texture;
    return true;
}

BaseShader* CurlNoiseImageWarpNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(CurlNoiseImageWarpDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kCurlNoiseWarpShader,
                                                               EmbeddedEffectBlob::kCurlNoiseWarpShaderSize);
    return m_builtInShader.Get();
}

// An effect already set on the node wins over the built-in one. The result may be null, which
// Render checks.
BaseShader* CurlNoiseImageWarpNode::ResolveShader()
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    return m_shader;
}

Core::BaseNode* CurlNoiseImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(CurlNoiseImageWarpNode));
    return memory ? new (memory) CurlNoiseImageWarpNode() : nullptr;
}

int32_t CurlNoiseImageWarpNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_falloffNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskImage);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t CurlNoiseImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_displacementAmount, &m_simulationSpeed, &m_falloffRange,
                                         &m_noiseScale};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void CurlNoiseImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void CurlNoiseImageWarpNode::UpdateFlowNoiseTexture(RenderContext& ctx)
{
    // With a context time of 10 and a speed of 2, Render has made the time 20, and the gradients
    // are turned to 20 * 0.15 = 3.
    m_flowNoise.UpdateGradients(ctx.m_time * kGradientTimeScale);
    if (!EnsureFlowNoiseTexture())
        return;
    const Core::Vector3* const gradients = m_flowNoise.GetGradients();
    (void)m_flowNoiseTexture->WriteMapped(0, [&](D3D11::TextureMapping& mapping) {
        // The mapped row pitch can be larger than the 64 bytes a row holds, so each row is
        // addressed by the pitch rather than by its packed size.
        auto* base = static_cast<uint8_t*>(mapping.data);
        for (uint32_t n = 0; n < kTextureRows; ++n)
            FlowNoiseRow(gradients, n, reinterpret_cast<float*>(base + size_t(n) * mapping.rowPitch));
    });
}

void CurlNoiseImageWarpNode::SetShaderParams(RenderContext& ctx)
{
    BaseShader& shader = *m_shader;
    SetBlendParameters(&shader);
    // The inverse takes world space into the node's space, so moving or turning the node carries
    // the noise field with it.
    shader.SetMatrixParam("DISPLACEMENTDIRECTIONTRANSFORM", ImageWarp::Inverse(m_worldMatrix));
    shader.SetMatrixParam("FALLOFFTRANSFORM",
                          ImageWarp::Inverse(ImageWarp::FalloffFrame(m_falloffNode, m_worldMatrix)));
    shader.SetFloatParam("FALLOFFRANGE", m_falloffRange.m_currentValue);
    (void)ImageWarp::BindMask(shader, m_maskImage, ctx);
    UpdateFlowNoiseTexture(ctx);
    // An amount of 64 becomes 64 / 128 = 0.5. The same value goes to two parameters below.
    const float amount = m_displacementAmount.m_currentValue * kDisplacementScale;
    shader.SetFloatParam("DISPLACEMENTAMOUNT", amount);
    shader.SetFloatParam("NOISESCALE", m_noiseScale.m_currentValue * kNoiseScaleFactor);
    shader.SetFloatParam("CURLNOISEAMOUNT", amount);
    D3D11::Texture* const texture = m_flowNoiseTexture.Get();
    shader.SetTextureParam("FLOWNOISETEXTURE", &texture);
}

void CurlNoiseImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // ResolveShader is part of the test because SetShaderParams dereferences m_shader without
    // checking it.
    if (!ImageWarp::IsRunnable(*this) || !ResolveShader() || !inOut)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    ctx.m_time *= m_simulationSpeed.m_currentValue;
    SetShaderParams(ctx);
    (void)ImageWarp::Displace2D(*m_shader, ctx, m_quad.Get(), inOut);
    ImageWarp::UnbindMask(*m_shader);
}

} // namespace Halvenmark::Fwd
