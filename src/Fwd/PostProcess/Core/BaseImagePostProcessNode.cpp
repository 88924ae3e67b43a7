/*
 * Carries an image effect from the render layer to its shader and back. ExecuteOnLayerImage passes
 * the layer's composition buffer to the node's Render and stores whatever image comes out. For use
 * inside a Render, BeginRender picks the shader, RunPass draws one technique into a leased target,
 * and FinishRender swaps the last result into the chain. BeginRender has to come first, as RunPass
 * and SetTexture work with the m_shader it fills. ClassWideEffect fetches the built-in effect on
 * demand and holds it.
 */
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"

#include <algorithm>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace ImagePostProcessDetail {

// An effect runs only while its "Active" value is at least this.
constexpr float kActiveThreshold = 0.1f;

D3D11::RenderTargetCache* CacheOf(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

} // namespace ImagePostProcessDetail

// With s 0.5, e 0.8 and b 0.5, blend gives 0.65, multiply 0.45 and screen 0.3. At b 0 most modes
// return s, but solid returns 0, and an unknown mode returns e whatever b is.
float BlendStepChannel(float s, float e, float b, int32_t mode)
{
    float result = e;
    switch (mode)
    {
    case kBlendSolid: result = e * b; break;
    case kBlendBlend:
    case kBlendPreMulBlend: result = s + b * (e - s); break;
    case kBlendAdditive: result = s + b * e; break;
    case kBlendSubtractive: result = s - b * e; break;
    case kBlendMultiply: result = s + b * (e * s - s); break;
    case kBlendMax: result = s + b * (std::max(s, e) - s); break;
    case kBlendMin: result = s + b * (std::min(s, e) - s); break;
    // The product is taken away from s, not added.
    case kBlendScreen: result = s - b * e * (1.0f - s); break;
    case kBlendLight: result = s + b * e * s; break;
    default: break;
    }
    // Only the lower end is limited: subtractive can fall below 0 and is raised to it, while
    // additive may exceed 1.
    return std::max(result, 0.0f);
}

// ---- The class-wide effect ------------------------------------------------------------

ClassWideEffect::ClassWideEffect(std::string_view key, const uint8_t* blob, size_t size)
    : m_key(key)
    , m_blob(blob)
    , m_size(size)
{
}

ClassWideEffect::ClassWideEffect() = default;
ClassWideEffect::~ClassWideEffect() = default;
ClassWideEffect::ClassWideEffect(ClassWideEffect&&) noexcept = default;
ClassWideEffect& ClassWideEffect::operator=(ClassWideEffect&&) noexcept = default;

void ClassWideEffect::Reset()
{
    // The key and blob stay, so a later Get can fetch the effect again.
    m_effect.Reset();
}

BaseShader* ClassWideEffect::Get()
{
    // A default-constructed object has no blob and yields null. A failed fetch is tried again on
    // the next call.
    if (!m_effect && m_blob)
        m_effect = RenderServices::CurrentBuiltInEffect(m_key, m_blob, m_size);
    return m_effect.Get();
}

// ---- The post chain's step ------------------------------------------------------------

void ExecuteOnLayerImage(BasePostProcessNode& node, RenderContext* ctx, RenderManager* renderManager)
{
    if (!ctx || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // Without a current layer the first one is used, which is why an empty layer list was ruled
    // out above.
    RenderLayer* layer = ctx->m_currentRenderLayer ? ctx->m_currentRenderLayer : renderManager->m_renderLayers[0];
    if (!layer)
        return;
    // A reference, so that the assignment at the end changes the layer's own lease.
    D3D11::RenderTargetLease& image = layer->m_compositionBuffer;
    D3D11::RenderTarget* target = image.Get();
    if (!target)
        return;
    node.Render(target, *ctx);
    // An unchanged pointer means the node drew nothing, and the layer's lease is still right.
    if (target == image.Get())
        return;
    // Render gave the old image back to the cache and holds the new one's
    // lock, which the layer takes over.
    (void)image.Detach();
    // Detach has emptied the old lease, so this assignment cannot give the old image back a second
    // time.
    D3D11::RenderTargetCache* cache = ImagePostProcessDetail::CacheOf(*ctx);
    image = cache ? D3D11::RenderTargetLease(*cache, cache->m_renderTargets, target)
                  : D3D11::RenderTargetLease::Unpooled(target);
}

// ---- The node -------------------------------------------------------------------------

BaseImagePostProcessNode::~BaseImagePostProcessNode()
{
    // Held is asked here because Get could fetch the effect merely to drop it.
    if (m_shader && m_shader == m_builtinShader.Held())
        m_shader = nullptr;
    // The device context keeps the last draw's input layout bound, and it
    // belongs to the class's effect, which this may be the last to hold.
    if (m_builtinShader.Held())
        BaseGeometry::UnbindAll();
    m_builtinShader.Reset();
}

void BaseImagePostProcessNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteOnLayerImage(*this, &ctx, renderManager);
}

void BaseImagePostProcessNode::ExecuteIfReady(RenderContext* ctx, RenderManager* renderManager)
{
    ExecuteOnLayerImage(*this, ctx, renderManager);
}

void BaseImagePostProcessNode::UseClassWideEffect(std::string_view key, const uint8_t* blob, size_t size)
{
    // The Get below fetches the effect now, not at the first draw; its result is ignored because
    // later calls try again.
    m_builtinShader = ClassWideEffect(key, blob, size);
    (void)m_builtinShader.Get();
}

bool BaseImagePostProcessNode::BeginRender()
{
    // A false return means the node is off or has no shader; after true, m_shader is not null.
    if (!HasActiveFlag() || m_active.m_currentValue < ImagePostProcessDetail::kActiveThreshold)
        return false;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader)
        return false;
    SetBlendParameters(m_shader);
    return true;
}

D3D11::RenderTargetLease BaseImagePostProcessNode::RunPass(RenderContext& ctx, const char* technique, uint32_t width,
                                                           uint32_t height, Platform::Gpu::Format format)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || !m_shader)
        return {};
    D3D11::RenderTargetLease target = cache->LeaseRenderTarget(width, height, format, 1);
    if (!target)
        return target;
    D3D11::ShaderTechnique* const found = technique ? m_shader->GetTechniqueByName(technique) : nullptr;
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    // Push is the last condition, so whenever this is false there is nothing to pop.
    const bool pushed = found && m_quad && services->TargetStack().Push(targets, 1, nullptr, false);
    if (!pushed)
    {
        // A leased target may still hold an earlier user's image, so a pass that cannot draw
        // returns transparent black instead. An empty lease is returned only if there is no cache,
        // shader or target.
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        return target;
    }
    m_shader->SetTechnique(found);
    (void)m_quad->Draw(ctx, m_shader);
    (void)services->TargetStack().Pop();
    return target;
}

D3D11::RenderTargetLease BaseImagePostProcessNode::RunPass(RenderContext& ctx, const char* technique,
                                                           const D3D11::RenderTarget& input)
{
    const Platform::Gpu::Texture2DDesc& desc = input.m_desc;
    // Size and format follow the input, but the sample count does not: the target is
    // single-sampled.
    return RunPass(ctx, technique, desc.width, desc.height, desc.format);
}

void BaseImagePostProcessNode::FinishRender(RenderContext& ctx, D3D11::RenderTarget*& image,
                                            D3D11::RenderTargetLease& result)
{
    D3D11::RenderTargetCache* cache = ImagePostProcessDetail::CacheOf(ctx);
    // An empty result leaves the chain's image as it is.
    if (!result || !cache || !image)
        return;
    ReplaceChainImage(*cache, image, result);
}

void BaseImagePostProcessNode::SetTexture(const char* semantic, D3D11::Texture* texture)
{
    // Before a shader has been chosen the call has no effect, and the texture is not remembered
    // for later.
    if (m_shader)
        m_shader->SetTextureParam(semantic, &texture);
}

} // namespace Halvenmark::Fwd
