/*
 * Draws particles as a gradient field that is computed at low resolution and then stretched over
 * the screen. PostLightingRender captures the active particles into a list and runs a compute pass
 * that fills a leased texture, one texel for a block of viewport pixels; Render draws that texture
 * with a quad in the main pass. The texture is what links the two, and Render draws nothing
 * without it. PostRender returns only the particle list, while the texture stays leased until the
 * next PostLightingRender, a reset or destruction.
 */
#include "Fwd/Particles/Renderers/ParticleGPUGradient2DRenderNode.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleEffectParams.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleRenderGradient2DShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

} // namespace

ParticleGPUGradient2DRenderNode::ParticleGPUGradient2DRenderNode()
{
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUGradient2DPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUGradient2DPostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUGradient2DPostRender(this));
    m_requiresPreRender = true;
    // Without current services there is neither a built-in effect nor a quad, and Render returns
    // early because the quad is null.
    if (RenderServices* services = RenderServices::Current())
    {
        m_builtInShader = services->SharedEffect("ParticleGPUGradient2DRenderNode/gradient2DEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleRenderGradient2DShaderSource);
        m_screenQuad = Core::MakeRefAdopted(CreateQuadGeometry(false, false, false));
    }
}

ParticleGPUGradient2DRenderNode::~ParticleGPUGradient2DRenderNode()
{
    // The jobs point back at this node, so they are cut loose before the members they would use
    // are released.
    DetachJobs();
    ReturnActiveParticles();
    ReturnGradientTexture();
    // The plain pointer may alias the built-in effect and must not outlast the reference dropped
    // below.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_screenQuad = nullptr;
}

// Own envelopes follow the base class's in the array, starting at the count it returns.
int32_t ParticleGPUGradient2DRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_falloffPower, &m_falloffScale, &m_alpha, &m_visible})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUGradient2DRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                       Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    // Reported from here so that the report names this renderer.
    if (!m_preRender)
    {
        HM_REPORT(Core::Assert, "m_preRender") << "m_preRender";
        return;
    }
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
}

BaseShader* ParticleGPUGradient2DRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

// Scales the envelope's value and holds it to a floor. Whatever does not compare above the floor,
// NaN included, yields the floor itself.
float ParticleGPUGradient2DRenderNode::EffectiveFalloffScale(float falloffScale)
{
    const float scaled = falloffScale * kFalloffScaleFactor;
    return scaled > kMinimumFalloffScale ? scaled : kMinimumFalloffScale;
}

// Converts a viewport side to texels, rounding up twice so that a partial pixel or a partial block
// at the edge is still covered. Were kPixelsPerTexel 4, 1920.5 pixels would become 1921 and then
// (1921 + 3) / 4 = 481 texels. The negated test sends NaN and negative sizes to 1 before the cast
// to unsigned.
uint32_t ParticleGPUGradient2DRenderNode::TexelsFor(float pixels)
{
    // A viewport of no pixels still gets one texel, so that the pass always
    // has a texture to draw.
    if (!(pixels >= 1.0f))
        return 1;
    const uint32_t whole = static_cast<uint32_t>(std::ceil(pixels));
    return (whole + kPixelsPerTexel - 1) / kPixelsPerTexel;
}

// Used by the capture, the evaluation and the screen draw, so all of them see the same falloff and
// alpha values within a frame.
void ParticleGPUGradient2DRenderNode::BindCommon(BaseShader& shader, ParticleBufferSet& state)
{
    BindSpriteBuffers(shader, state, m_activeParticles);
    SetReadable(shader, "PARTICLENORMALBUFFER", state.m_normal);
    SetReadable(shader, "DISPLACEMENTBUFFER", state.m_displacement);
    SetFloat(shader, "FALLOFFPOWER", m_falloffPower.m_currentValue);
    SetFloat(shader, "FALLOFFSCALE", EffectiveFalloffScale(m_falloffScale.m_currentValue));
    SetFloat(shader, "ALPHA", m_alpha.m_currentValue);
}

void ParticleGPUGradient2DRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    if (!m_particleState)
        return;
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    // Both leases go back before the checks below, so a frame that stops early leaves Render with
    // no texture and not with last frame's picture.
    ReturnActiveParticles();
    ReturnGradientTexture();
    BaseShader* shader = GetShader();
    if (!shader || !m_particleState->m_positionLife || !RenderCache())
        return;
    ParticleBufferSet& state = *m_particleState;
    const WorldMatrixScope world(ctx, state.m_worldMatrix);
    CaptureActiveParticles(ctx, *shader, state);
    // Bound again here because the capture returns or skips its pass without binding anything when
    // the buffer or the technique is not available.
    BindCommon(*shader, state);
    EvaluateGradient(ctx, *shader);
}

// Calls RenderCache() without testing it; PostLightingRender has already checked that it is not
// null.
void ParticleGPUGradient2DRenderNode::CaptureActiveParticles(RenderContext& ctx, BaseShader& shader,
                                                             ParticleBufferSet& state)
{
    m_activeParticles =
        RenderCache()->LeaseStructuredBuffer(state.m_capacity, ShaderStructures::kWordBytes, true, false);
    if (!m_activeParticles)
        return;
    // The leased buffer may hold a count from an earlier use, and this frame's captures must start
    // from zero.
    m_activeParticles->ResetCounter();
    if (!m_drawArguments)
    {
        Core::Ref<D3D11::DrawIndirectArgumentBuffer> arguments =
            Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        // Kept for later frames once created. After a failure the member stays null and the next
        // frame tries again.
        if (arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr))
            m_drawArguments = arguments;
    }
    if (SelectTechnique(shader, "CaptureActiveParticles"))
    {
        BindCommon(shader, state);
        SetWritable(shader, "RWPARTICLEINDEXBUFFER", m_activeParticles);
        // Past 65,535 groups the pass folds into y like every per-particle
        // pass of the system.
        const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(state.m_capacity);
        SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
        shader.Dispatch(ctx, groups.x, groups.y, groups.z);
        // The write binding is removed so that the same buffer can be bound for reading by the
        // evaluation, which Direct3D 11 does not allow while it is still an output.
        SetWritable(shader, "RWPARTICLEINDEXBUFFER", nullptr);
    }
    if (m_drawArguments)
        (void)m_drawArguments->UpdateCountBuffer(m_activeParticles);
}

// Expects BindCommon to have been called on this shader, since only the texture and its size are
// set here.
void ParticleGPUGradient2DRenderNode::EvaluateGradient(RenderContext& ctx, BaseShader& shader)
{
    // The device's viewport, not the target: the texture covers whatever the
    // main pass will draw into.
    const Platform::Gpu::Viewport viewport = ctx.Services()->Device().m_viewport;
    const uint32_t width = TexelsFor(viewport.width);
    const uint32_t height = TexelsFor(viewport.height);
    m_gradientTexture = RenderCache()->LeaseTexture(width, height, Format::R16G16B16A16_Float,
                                                    Format::R16G16B16A16_Float, 1, true, Format::R16G16B16A16_Float);
    // With no texture there is no dispatch, and Render skips its draw on the same null.
    if (!m_gradientTexture)
        return;
    // The size of one texel in a 0 to 1 range: a texture of 480 by 270 gives (1/480, 1/270).
    // TexelsFor returns at least 1, so neither side divides by zero.
    if (D3D11::ShaderParam* inverse = shader.GetParamBySemantic("INVTEXTURESIZE"))
        inverse->Set(Core::Vector2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)));
    SetWritableTextureView(shader, "RWLOWRESTEXTURE", m_gradientTexture);
    ComputeProfileLabel label("EvaluateParticleGradient");
    // One thread group for each texel, so 480 by 270 texels take 129,600 groups and the cost rises
    // with the viewport's area.
    if (SelectTechnique(shader, "EvaluateLowResParticles"))
        shader.Dispatch(ctx, width, height, 1);
    // Runs even when the technique was not found, so the texture is never left bound as an output
    // when Render comes to read it.
    SetWritableTextureView(shader, "RWLOWRESTEXTURE", nullptr);
}

void ParticleGPUGradient2DRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    if (passId != kMainPass)
        return;
    BaseShader* shader = GetShader();
    if (!m_particleState || !shader || !m_particleState->m_positionLife || !m_gradientTexture || !m_screenQuad)
        return;
    // Visibility is tested first, so a hidden node leaves the shader's technique alone. The
    // negated form also hides the node on NaN.
    if (!(m_visible.m_currentValue >= kMinimumVisible) || !SelectTechnique(*shader, "RenderToScreen"))
        return;
    BindCommon(*shader, *m_particleState);
    SetTexture(*shader, "PARTICLEGRADIENTTEXTURE", m_gradientTexture);
    if (ctx.m_renderManager)
        BindBlendMode(*shader, *ctx.m_renderManager, m_blendMode);
    (void)m_screenQuad->Draw(ctx, shader);
    // The texture goes back to the cache and may next be written by a compute pass, so it must not
    // remain bound as an input.
    SetTexture(*shader, "PARTICLEGRADIENTTEXTURE", nullptr);
}

void ParticleGPUGradient2DRenderNode::PostRender(RenderContext&, RenderManager*)
{
    // Not possible any earlier, because Render passes the list to the shader again through
    // BindCommon.
    ReturnActiveParticles();
}

// After this, Render draws nothing until PostLightingRender has filled a new texture.
void ParticleGPUGradient2DRenderNode::ResetState()
{
    ParticleGPURenderNode::ResetState();
    ReturnActiveParticles();
    ReturnGradientTexture();
}

// Also runs when no list is held, for instance at the start of PostLightingRender after PostRender
// has already returned it.
void ParticleGPUGradient2DRenderNode::ReturnActiveParticles()
{
    m_activeParticles.Reset();
}

void ParticleGPUGradient2DRenderNode::ReturnGradientTexture()
{
    m_gradientTexture.Reset();
}

} // namespace Halvenmark::Fwd
