/*
 * Turns the pixels of a rendered layer into GPU particles in two stages. SubmitRenderJobs queues a
 * small job whose Execute calls CaptureScreenBuffers, which copies the layer's colour, depth and
 * normal into three leased targets. EmitParticles then builds a histopyramid from those captures
 * and dispatches the emission shader with it. The three leases link the stages: with one of them
 * missing, emission does nothing. Capture draws with the node's own copy effects, whereas emission
 * uses whichever effect GetEffect picks.
 */
#include "Fwd/Particles/Emitters/ParticleGPUScreenEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Shader.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Layers/OverlayLayerNode.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Shading/ParticleShadingParams.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/ShaderSemanticParam.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleScreenEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kScreenEmitterEffectName = "ParticleScreenEmitterShader";
constexpr int32_t kMainPass = 1;

// The copy pass's form for multisampled layers, made by the first one met.
constexpr const char* kMultisampledEffectName = "ParticleScreenEmitterShaderMultisampled";

// The view the copy reads a layer buffer through: the per-sample view of a
// multisampled one, the plain view otherwise.
Platform::Gpu::ShaderResourceView* SourceView(const D3D11::Texture* texture)
{
    if (!texture)
        return nullptr;
    // A multisampled texture has to be read through a view of its own kind, which is why its
    // presence decides; a null texture gives a null view, which simply clears the slot it is set
    // on.
    return texture->m_multisampleView ? texture->m_multisampleView.Get() : texture->m_textureView.Get();
}

D3D11::Texture* TextureOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace

void ParticleGPUScreenEmitterPostRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->CaptureScreenBuffers(ctx, renderManager);
}

ParticleGPUScreenEmitterNode::ParticleGPUScreenEmitterNode()
{
    m_renderLayer.AddAllowedNodeType(kLayerNodePrime);
    m_renderJob = Core::Ref<ParticleGPUScreenEmitterPostRender>(new ParticleGPUScreenEmitterPostRender(this),
                                                                Core::AdoptRef);
    RenderServices* services = RenderServices::Current();
    // With no services the effect and the quad stay empty. SubmitRenderJobs then queues nothing
    // unless an effect was set from outside, and the capture stops at its own check of both.
    if (!services)
        return;
    m_defaultEffect =
        services->SharedEffect("ParticleGPUScreenEmitterNode/screenEmitterEffect", kScreenEmitterEffectName,
                               EmbeddedEffectText::kParticleScreenEmitterShaderSource);
    m_quad = services->Shared<BaseGeometry>("ParticleGPUScreenEmitterNode/screenEmitterQuad",
                                            [] { return CreateQuadGeometry(false, false, false); });
}

ParticleGPUScreenEmitterNode::~ParticleGPUScreenEmitterNode()
{
    // The job is reference counted and can outlive this node, so its back pointer is cleared
    // before the reference is dropped; Execute then finds null and does nothing.
    if (m_renderJob)
        m_renderJob->m_node = nullptr;
    m_renderJob.Reset();
    ReleaseCaptures();
    m_pyramid.Release(true);
    m_quad.Reset();
    m_defaultEffect.Reset();
    m_multisampledCopyEffect.Reset();
}

int32_t ParticleGPUScreenEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_renderLayer);
    // The base class writes after the entries already placed, so it gets the advanced pointer and
    // only the room that is left.
    return count + ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUScreenEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    // The base class's envelopes come first and these follow in list order, so inserting one in
    // the middle shifts the index of those after it.
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_emissionRate, &m_lifeRandomness, &m_imageColourAdaption, &m_motionVectorEffect,
          &m_timeOffset, &m_alphaThreshold, &m_luminanceOffsetScale, &m_maxEmissionsPerPixel,
          &m_emissionNormalVelocity})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUScreenEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    return AddMaterialsWithLife(buffers, m_life.m_currentValue, m_lifeRandomness.m_currentValue);
}

bool ParticleGPUScreenEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

void ParticleGPUScreenEmitterNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    if (!m_gizmoRenderer)
        m_gizmoRenderer = std::make_unique<EditorObjectRenderer>();
    m_gizmoRenderer->DrawGridLines(ctx, m_worldMatrix * m_sourceMatrix, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

void ParticleGPUScreenEmitterNode::ResetState()
{
    ParticleGPUEmitterNode::ResetState();
    // Without captures EmitParticles returns early, so after a reset nothing is emitted from an
    // old picture; emission resumes once the job has captured again.
    ReleaseCaptures();
}

void ParticleGPUScreenEmitterNode::ReleaseCaptures()
{
    m_colourCapture.Reset();
    m_normalCapture.Reset();
    m_depthCapture.Reset();
}

BaseShader* ParticleGPUScreenEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

// Gives the per-pixel cap as a whole number, or the image emitter's no-limit value when the limit
// is switched off. The envelope is cut towards zero, so 2.9 becomes 2 and 0.7 becomes 0.
int32_t ParticleGPUScreenEmitterNode::MaxEmissionsPerPixel() const
{
    if (m_limitEmissions == 0)
        return static_cast<int32_t>(ParticleGPUImageEmitterNode::kNoEmissionLimit);
    const float value = std::trunc(m_maxEmissionsPerPixel.m_currentValue);
    // Converting a float outside the int32 range is undefined, so the value is clamped first. The
    // bounds are the largest floats below 2^31 in magnitude: 2147483647 itself has no exact float
    // and would round up to 2147483648, which no longer fits. An envelope at 3e9 therefore gives
    // 2147483520.
    return static_cast<int32_t>(std::clamp(value, -2147483520.0f, 2147483520.0f));
}

void ParticleGPUScreenEmitterNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!m_renderJob || !renderManager || !GetEffect())
        return;
    // A job whose usage count is not zero is left alone, so a second submit in that state does not
    // add it to a list again.
    if (m_renderJob->m_usageRefCount != 0)
        return;
    // After the main pass the layer's buffers hold this frame's picture. When the manager has no
    // such pass, the job goes in with the pre-render jobs instead, so that a capture still takes
    // place.
    if (RenderPass* pass = renderManager->FindRenderPass(kMainPass))
        pass->AddPostJob(m_renderJob.Get());
    else
        renderManager->AddPreRenderJob(m_renderJob.Get());
}

RenderLayer* ParticleGPUScreenEmitterNode::FindSourceLayer(RenderManager& renderManager) const
{
    // The first layer is only the fallback, and it is null when the manager has no layers. The
    // loop has no early exit, so each later link that resolves to a layer replaces the earlier
    // choice: links to A and then B give B.
    RenderLayer* layer = renderManager.m_renderLayers.GetCount() > 0 ? renderManager.m_renderLayers[0] : nullptr;
    for (int32_t i = 0; i < m_renderLayer.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_renderLayer.GetNode(i);
        if (!node || !node->IsAKindOf(kLayerNodePrime))
            continue;
        if (auto* render = dynamic_cast<RenderLayerNode*>(node))
            layer = &render->GetRenderLayer();
        else if (auto* overlay = dynamic_cast<OverlayLayerNode*>(node))
            layer = &overlay->GetRenderLayer();
    }
    return layer;
}

void ParticleGPUScreenEmitterNode::CaptureScreenBuffers(RenderContext& ctx, RenderManager* renderManager)
{
    // Letting go of the old captures before the checks means that a forward renderer, a missing
    // layer or a missing buffer leaves none behind, and EmitParticles skips its work instead of
    // using an outdated image.
    ReleaseCaptures();
    if (!renderManager || !renderManager->m_deferredRendering)
        return;
    RenderLayer* layer = FindSourceLayer(*renderManager);
    if (!layer)
        return;
    D3D11::RenderTarget* composition = layer->GetCompositionBuffer();
    D3D11::RenderTarget* normal = layer->m_normalTarget;
    if (!composition || !normal)
        return;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return;
    // All three captures take the composition buffer's size, so one pixel position addresses
    // matching colour, depth and normal. Colour keeps the source format, while depth goes into a
    // single float channel that can be sampled like any other texture.
    const uint32_t width = composition->m_desc.width;
    const uint32_t height = composition->m_desc.height;
    m_colourCapture = cache->LeaseRenderTarget(width, height, composition->m_desc.format, 1);
    m_normalCapture = cache->LeaseRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
    m_depthCapture = cache->LeaseRenderTarget(width, height, Format::R32_Float, 1);
    BaseShader* shader = m_defaultEffect.Get();
    D3D11::Texture* depth = layer->GetDepthTexture(ctx);
    RenderServices* services = ctx.Services();
    if (!shader || !depth || !m_colourCapture || !m_normalCapture || !m_depthCapture || !m_quad || !services)
        return;
    // A multisampled layer is copied by the effect's multisampled form,
    // which takes sample 0 of each buffer. A layer multisamples all of its
    // buffers or none; one that mixes them is not captured.
    const bool multisampled = composition->m_desc.sampleDesc.count > 1;
    if ((normal->m_desc.sampleDesc.count > 1) != multisampled || (depth->m_desc.sampleDesc.count > 1) != multisampled)
    {
        // The captures were leased above but nothing has been drawn into them. They must go back
        // here, because EmitParticles only tests that they exist and would otherwise read
        // undefined contents.
        ReleaseCaptures();
        return;
    }
    // Made on the first multisampled layer and kept until the node is destroyed, so later frames
    // reuse it. The null pair ends the macro list.
    if (multisampled && !m_multisampledCopyEffect)
    {
        const D3D11::ShaderMacro defines[] = {{"MULTISAMPLED_SOURCES", "1"}, {nullptr, nullptr}};
        m_multisampledCopyEffect =
            services->SharedEffect("ParticleGPUScreenEmitterNode/screenEmitterMultisampledEffect",
                                   kMultisampledEffectName, EmbeddedEffectText::kParticleScreenEmitterShaderSource,
                                   defines);
    }
    // The copy uses the node's own effect and ignores one set with SetCurrentEffect, so a
    // replacement effect needs no CopyToColourDepth technique.
    BaseShader* copy = multisampled ? m_multisampledCopyEffect.Get() : shader;
    if (!copy || !SelectTechnique(*copy, "CopyToColourDepth"))
    {
        ReleaseCaptures();
        return;
    }
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // Position in this array is the output slot: colour 0, depth 1, normal 2. Reordering it means
    // reordering the copy shader's outputs as well.
    D3D11::RenderTarget* const targets[3] = {m_colourCapture, m_depthCapture, m_normalCapture};
    if (!stack.Push(targets, 3, nullptr, false))
        return;
    // The captures can differ in size from whatever was being drawn before, so the viewport is set
    // to cover them fully and the caller's one is kept for restoring after the draw.
    const Platform::Gpu::Viewport outer = services->Device().m_viewport;
    services->Device().SetViewport(0, 0, width, height);
    SetBySemantic(*copy, "SRCCOLOURBUFFER", SourceView(TextureOf(composition)));
    SetBySemantic(*copy, "SRCNORMALBUFFER", SourceView(TextureOf(normal)));
    SetBySemantic(*copy, "SRCDEPTHBUFFER", SourceView(depth));
    m_quad->Draw(ctx, copy);
    // Direct3D 11 does not allow a resource to be a shader input and an output at once. The
    // layer's buffers are render targets again later, so their views must not stay bound.
    for (const char* source : {"SRCCOLOURBUFFER", "SRCNORMALBUFFER", "SRCDEPTHBUFFER"})
        SetBySemantic(*copy, source, static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    services->Device().m_viewport = outer;
    (void)stack.Pop();
}

void ParticleGPUScreenEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_emitterActive.m_currentValue < kEmitActiveThreshold || !m_colourCapture || !m_normalCapture ||
        !m_depthCapture)
        return;
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    D3D11::Texture* colour = TextureOf(m_colourCapture);
    // These values are set ahead of Build because it is handed the same shader; setting them
    // afterwards would leave the counting of pixels with the values of an earlier emission.
    SetBySemantic(*shader, "DEPTHIMAGETEXTURE", TextureOf(m_depthCapture));
    SetBySemantic(*shader, "MAXEMISSIONSPERPIXEL", MaxEmissionsPerPixel());
    SetBySemantic(*shader, "PIXELCULLMODE", m_pixelCullMode);
    SetBySemantic(*shader, "IMAGEALPHATHRESHOLD", m_alphaThreshold.m_currentValue);
    SetBySemantic(*shader, "USETHICKNESS", 0u);
    m_pyramid.Build(ctx, *shader, colour, true);

    // Emission works in the space of the particle set, so the world matrix is swapped for the
    // emitter's transform relative to that set. The context is shared with other passes and gets
    // its own matrix back below.
    const Core::Matrix saved = ctx.m_worldMatrix;
    const Core::Matrix local = RelativeTo(m_worldMatrix, buffers.m_worldMatrix);
    ctx.m_worldMatrix = local;
    ctx.UpdateWorldMatrices();
    SetUint(*shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetBySemantic(*shader, "LIFE", m_life.m_currentValue);
    SetBySemantic(*shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetBySemantic(*shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetBySemantic(*shader, "IMAGETEXTURE", colour);
    ParticleShadingParams::SetPair(*shader, "IMAGESIZE", colour->m_desc.width, colour->m_desc.height);
    SetBySemantic(*shader, "DEPTHIMAGETEXTURE", TextureOf(m_depthCapture));
    SetBySemantic(*shader, "NORMALIMAGETEXTURE", TextureOf(m_normalCapture));
    SetBySemantic(*shader, "HISTOPYRAMIDTEXTURE", m_pyramid.m_pyramid.Get());
    ParticleShadingParams::SetPair(*shader, "HISTOPYRAMIDSIZE", m_pyramid.m_shape.m_width, m_pyramid.m_shape.m_height);
    // Zero levels go together with a null pyramid texture, so the shader is never told of levels
    // that do not exist.
    SetUint(*shader, "HISTOPYRAMIDLEVELS", m_pyramid.m_pyramid ? m_pyramid.m_shape.m_levels : 0u);
    // The flag goes out under both spellings, so an effect that declares either one receives it.
    SetBySemantic(*shader, "RESPAWNENABLED", m_respawnEnabled);
    SetBySemantic(*shader, "RESPAWNEANBLED", m_respawnEnabled);
    SetBySemantic(*shader, "MAXSPAWNCOUNT",
                  ParticleGPUImageEmitterNode::MaxSpawnCountOf(m_maxParticleCount.m_currentValue, buffers.m_capacity));
    SetBySemantic(*shader, "LUMINANCEOFFSETSCALE", m_luminanceOffsetScale.m_currentValue);
    SetBySemantic(*shader, "IMAGECOLOURADAPTION", m_imageColourAdaption.m_currentValue);
    SetBySemantic(*shader, "IMAGEASPECT", 1.0f);
    SetBySemantic(*shader, "RWPIXELEMISSIONCOUNTERTEXTURE",
                  m_pyramid.m_pixelEmissionCounter ? m_pyramid.m_pixelEmissionCounter->m_unorderedAccessView.Get()
                                                   : nullptr);
    SetBySemantic(*shader, "PARTICLECOUNTTEXTURE", m_pyramid.m_particleCount.Get());
    SetBySemantic(*shader, "USEIMAGEALPHA", m_useImageAlpha);
    SetBySemantic(*shader, "EMISSIONNORMALVELOCITY", m_emissionNormalVelocity.m_currentValue);
    SetUint(*shader, "MAXNUMPARTICLES", buffers.m_capacity);
    // "VIEWINVERSE", "CAMERABACKPROJECT" and "INVERSEPROJECTIONSCALE" are the
    // current camera's, bound with the context by the dispatch.
    shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    BindEmissionColour(ctx, shader);

    const uint32_t n = m_frameEmissionCount;
    // The technique is selected only here, after Build has worked with the same shader. When a
    // condition fails just the dispatch is skipped; the unbinding and the matrix updates below
    // still run.
    if (counter && n > 0 && buffers.m_respawnList && SelectTechnique(*shader, "EmitParticles"))
    {
        DispatchEmission(ctx, buffers, *shader, n);
        // The particle streams are read by other passes, and Direct3D 11 cannot bind a buffer for
        // reading while it is still bound for writing.
        for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                     "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER"})
            SetWritable(*shader, semantic, nullptr);
        SetReadable(*shader, "RESPAWNLISTBUFFER", nullptr);
    }
    // Cleared outside the branch above, since these were bound whether or not a dispatch took
    // place.
    SetBySemantic(*shader, "RWPIXELEMISSIONCOUNTERTEXTURE", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    SetBySemantic(*shader, "HISTOPYRAMIDTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    SetBySemantic(*shader, "PARTICLECOUNTTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    // The order matters: the old matrix moves to previous before the new one is stored. With A
    // stored and B current, the result is previous A and last B. Below kMatrixResetTime both
    // become B, so a restart shows no jump from wherever the emitter stood before.
    m_previousEmissionMatrix = m_lastEmissionMatrix;
    m_lastEmissionMatrix = local;
    if (ctx.m_time < kMatrixResetTime)
        m_previousEmissionMatrix = m_lastEmissionMatrix;
    if (counter)
        SetReadable(*shader, "COUNTERBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
