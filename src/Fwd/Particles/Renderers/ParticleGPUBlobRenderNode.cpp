/*
 * Draws particles as a merged surface in two steps that share leased targets. PostLightingRender
 * sorts the particles, then RenderBlobs splats them into colour, depth and normal targets, smooths
 * the last two and may add a shadow map. Render later reads those targets in the main pass and
 * draws one full-screen quad, so it has nothing to show until the first step has succeeded. The
 * targets stay leased between the two steps and are given back when the next RenderBlobs starts or
 * the node is destroyed. Each pass selects its technique on the one shared effect, so parameters
 * and bindings left by one pass are still there for the next.
 */
#include "Fwd/Particles/Renderers/ParticleGPUBlobRenderNode.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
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
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::EmbeddedEffectText {
// The extern is needed because a const array at namespace scope would otherwise have internal
// linkage and not match a definition elsewhere.
extern const char kParticleBlobRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr uint32_t kLightNodeType = 29;
// What an empty buffer holds: nothing covered, everything far away.
constexpr float kFarDepth = 1000.0f;
// Four values even for the one-channel depth format, because Borrow reads four floats from its
// clear pointer.
constexpr float kFarDepths[4] = {kFarDepth, kFarDepth, kFarDepth, kFarDepth};
constexpr float kNothing[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// The normal buffer's empty value: no coverage, z far.
constexpr float kNoNormal[4] = {0.0f, 0.0f, kFarDepth, 0.0f};
// The blend state the splat binds as "CurrentBlendState" when an effect has
// one (the built-in effect blends with its own state).
constexpr int32_t kSplatBlendState = 1;

// Passing null unbinds the texture. The passes do this after drawing, since Direct3D 11 does not
// let a texture be shader input and render target at the same time.
void SetTarget(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(target ? target->m_texture.Get() : nullptr);
}

// A target from the cache, cleared to `clear` in every channel unless it
// is null (for a target a full-screen pass writes whole).
D3D11::RenderTargetLease Borrow(uint32_t width, uint32_t height, Format format, const float* clear)
{
    // Without a cache the lease stays empty, so callers have to test the result before they use
    // it.
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::RenderTargetLease target;
    if (cache)
        target = cache->LeaseRenderTarget(width, height, format, 1);
    if (target && clear)
        target->Clear(clear[0], clear[1], clear[2], clear[3]);
    return target;
}

// False means nothing was pushed, so a caller may call Pop only after a true result; an extra Pop
// would upset the targets of whoever pushed before.
bool Push(D3D11::RenderTarget* const* targets, uint32_t count)
{
    return RenderServices::Current() && RenderServices::Current()->TargetStack().Push(targets, count, nullptr, false);
}

void Pop()
{
    if (RenderServices::Current())
        RenderServices::Current()->TargetStack().Pop();
}

} // namespace

ParticleGPUBlobRenderNode::ParticleGPUBlobRenderNode()
{
    m_affectingLights.AddAllowedNodeType(kLightNodeType);
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUBlobPreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUBlobPostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPUBlobPostRender(this));
    m_requiresPreRender = true;
    m_shadowTransform.SetIdentity();
    // Without render services there is neither a built-in effect nor a quad; the null checks in
    // GetShader's callers, Blur and Render then skip the drawing.
    if (RenderServices* services = RenderServices::Current())
    {
        m_builtInShader = services->SharedEffect("ParticleGPUBlobRenderNode/blobRenderEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleBlobRenderShaderSource);
        m_quad = Core::MakeRefAdopted(CreateQuadGeometry(false, false, false));
    }
    m_particlePoints = Core::MakeRefAdopted(new BaseGeometry);
    // One point stands for one particle. The counts are filled in by RenderBlobs, because the
    // capacity belongs to the particle state.
    m_particlePoints->m_topology = GeometryTopology::kPointList;
}

ParticleGPUBlobRenderNode::~ParticleGPUBlobRenderNode()
{
    DetachJobs();
    // SubmitRenderJobs may have stored the built-in effect in this raw pointer, so it is cleared
    // before the owning reference goes. A user's effect is left as it is.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    ReleaseTargets();
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_particlePoints = nullptr;
    m_quad = nullptr;
}

int32_t ParticleGPUBlobRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectingLights);
    // The lights input goes in first and the base appends behind it with the room left: with a
    // capacity of 4 it gets 3 slots starting at out + 1.
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUBlobRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_particleAlpha, &m_particleSize, &m_visible, &m_depthBias, &m_blobCutoff, &m_alphaScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUBlobRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Reported where this renderer's own submission checks it.
    if (!HasActiveFlag() || !HasPreRenderJob(kReportFile, kReportLine))
        return;
    // Fills the raw pointer before the base submits. From then on m_shader is no longer null, so a
    // non-null value does not prove that the user set an effect.
    if (!m_shader)
        m_shader = m_builtInShader.Get();
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
}

bool ParticleGPUBlobRenderNode::RendersInPass(int32_t passId) const
{
    // The shadow setting answers for this pass first; when it is off, the base's answer still
    // counts.
    if (passId == kShadowPass && m_castShadows)
        return true;
    return ParticleGPURenderNode::RendersInPass(passId);
}

// The user's effect wins over the built-in one. The result can still be null, and callers check
// for that.
BaseShader* ParticleGPUBlobRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

void ParticleGPUBlobRenderNode::ReleaseTargets()
{
    m_colourTarget.Reset();
    m_normalTarget.Reset();
    m_depthTarget.Reset();
    m_shadowMap.Reset();
}

void ParticleGPUBlobRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    if (!m_particleState || !m_particleState->IsCreated())
        return;
    // Sorting has to come first: the splat reads the sorted index buffer and the draw arguments
    // that the sorter holds.
    m_depthSorter.Sort(ctx, *m_particleState, kSortFar, kSortNear);
    RenderBlobs(ctx);
}

void ParticleGPUBlobRenderNode::BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state)
{
    BindSpriteBuffers(shader, state, m_depthSorter.GetSortedIndexBuffer());
    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    // The envelope is scaled by the system's own size factor: an envelope of 0.5 with a factor of
    // 2 gives a size of 1.
    SetFloat(shader, "PARTICLESIZE", m_particleSize.m_currentValue * state.m_sizeScale);
    SetFloat(shader, "LUMINANCERANDOMNESS", m_luminanceRandomness.m_currentValue);
    SetFloat(shader, "TIMEDELTA", DrawTimeDelta(ctx.m_timeStep));
    SetFloat(shader, "BLOBCUTOFF", m_blobCutoff.m_currentValue);
    SetFloat(shader, "ALPHASCALE", m_alphaScale.m_currentValue);
}

// Runs a compute pass in the middle of a splat: it remembers the selected technique, switches to
// the gathering one and switches back. An empty result tells the effect, through a null sprite
// buffer, to read the particle buffers itself.
D3D11::StructuredBufferLease ParticleGPUBlobRenderNode::GatherSprites(RenderContext& ctx, BaseShader& shader,
                                                                      D3D11::DrawIndirectArgumentBuffer* sorted)
{
    D3D11::ShaderTechnique* splat = shader.GetSelectedTechnique();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!splat || !cache || !m_particleState || !SelectTechnique(shader, "GenerateSplatSprites"))
        return {};
    // Room for the whole capacity at 32 bytes a sprite, so 1000 particles take 32000 bytes.
    D3D11::StructuredBufferLease sprites =
        cache->LeaseStructuredBuffer(m_particleState->m_capacity, kSpriteBytes, false, false);
    if (sprites)
    {
        ComputeProfileLabel label("GatherBlobSprites");
        SetWritable(shader, "RWBLOBSPRITEBUFFER", sprites);
        SetReadable(shader, "BLOBSORTEDCOUNTBUFFER", sorted ? sorted->GetWritableBuffer() : nullptr);
        const ShaderStructures::ParticleDispatch groups =
            ShaderStructures::ParticleDispatchFor(m_particleState->m_capacity);
        shader.Dispatch(ctx, groups.x, groups.y, groups.z);
        // The write binding must go before the draw, which binds the same buffer for reading;
        // Direct3D 11 does not allow both at once.
        SetWritable(shader, "RWBLOBSPRITEBUFFER", nullptr);
        SetReadable(shader, "BLOBSORTEDCOUNTBUFFER", nullptr);
    }
    // Also reached when the lease failed, since the gathering technique is selected by then and
    // the draw that follows needs the splat.
    shader.SetTechnique(splat);
    return sprites;
}

// Serves both the screen splat and the shadow map. The caller must already have selected the
// technique, pushed the targets and set the matrices. Sprites hold view positions, so they are
// gathered anew for each camera and cannot be shared between the two.
void ParticleGPUBlobRenderNode::DrawSplat(RenderContext& ctx, BaseShader& shader)
{
    // The sorter's draw arguments count only together with a sorted index buffer; without one, the
    // draw falls back to the point list's full vertex count.
    D3D11::DrawIndirectArgumentBuffer* sorted =
        m_depthSorter.GetSortedIndexBuffer() ? m_depthSorter.GetDrawArguments() : nullptr;
    SetInt(shader, "SORTENABLED", sorted ? 1 : 0);
    // The built-in effect draws from sprites gathered in draw order; an
    // effect without the gathering pass reads the particle buffers itself.
    D3D11::StructuredBufferLease sprites = GatherSprites(ctx, shader, sorted);
    SetReadable(shader, "BLOBSPRITEBUFFER", sprites);
    if (sorted)
        (void)m_particlePoints->DrawIndirect(ctx, &shader, nullptr, sorted);
    else
        (void)m_particlePoints->Draw(ctx, &shader);
    // Unbound before the lease ends with this function, so the effect does not keep a buffer that
    // the cache may hand out again.
    SetReadable(shader, "BLOBSPRITEBUFFER", nullptr);
}

void ParticleGPUBlobRenderNode::Blur(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetLease& source,
                                     const char* semantic, const char* technique, uint32_t width, uint32_t height)
{
    if (!source || !m_quad || !SelectTechnique(shader, technique))
        return;
    // The blur's quad writes every texel without blending.
    D3D11::RenderTargetLease blurred = Borrow(width, height, source->m_desc.format, nullptr);
    if (!blurred)
        return;
    // A second target is needed because the pass reads the source while it writes. On a failed
    // push the source stays unblurred and still usable.
    D3D11::RenderTarget* const target = blurred;
    if (!Push(&target, 1))
    {
        blurred.Reset();
        return;
    }
    SetTarget(shader, semantic, source);
    SetUint(shader, "RENDERBUFFERWIDTH", width);
    SetUint(shader, "RENDERBUFFERHEIGHT", height);
    (void)m_quad->Draw(ctx, &shader);
    Pop();
    // The source must be unbound before the move below gives up its target.
    SetTarget(shader, semantic, nullptr);
    source = std::move(blurred);
}

void ParticleGPUBlobRenderNode::RenderShadowMap(RenderContext& ctx, BaseShader& shader)
{
    // Only the first connected light can cast this shadow; further lights are not looked at. If it
    // has no matching entry in the context's list, the map stays empty and the transform stays
    // identity, and Render picks the unshadowed technique.
    const Core::BaseNode* firstLight = m_affectingLights.GetNode(0);
    if (!firstLight)
        return;
    for (const Scenegraph::LightDescription& light : ctx.m_lightList)
    {
        if (light.m_lightType != kShadowLightType || light.m_lightNode != firstLight || !light.m_shadowed)
            continue;
        if (!SelectTechnique(shader, "RenderPointsShadowMap"))
            return;
        m_shadowMap.Reset();
        m_shadowMap = Borrow(kShadowMapSize, kShadowMapSize, Format::R32_Float, kFarDepths);
        D3D11::RenderTarget* const shadowMap = m_shadowMap;
        if (!shadowMap || !Push(&shadowMap, 1))
        {
            // An empty lease keeps Render from choosing the shadowed technique with a map that was
            // never drawn.
            m_shadowMap.Reset();
            return;
        }
        const Core::Matrix savedView = ctx.m_view;
        const Core::Matrix savedProjection = ctx.m_projection;
        // The splat takes its camera from the context, so the light's matrices stand in for the
        // camera's and the derived ones are refreshed both here and after the restore.
        ctx.m_view = light.m_view;
        ctx.m_projection = light.m_projection;
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        {
            ComputeProfileLabel label("RenderShadowBlobs");
            DrawSplat(ctx, shader);
        }
        // Kept for the later passes, which need the light's transform after the context has gone
        // back to the camera.
        m_shadowTransform = light.m_view * light.m_projection;
        ctx.m_view = savedView;
        ctx.m_projection = savedProjection;
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        Pop();
        return;
    }
}

void ParticleGPUBlobRenderNode::RenderBlobs(RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    if (!shader || !m_particleState || !m_particleState->m_positionLife)
        return;
    ParticleBufferSet& state = *m_particleState;
    // Last frame's targets go back before new ones are leased, so the node does not hold two sets
    // and a change of output size takes effect here.
    ReleaseTargets();
    m_shadowTransform.SetIdentity();
    // At least 1 by 1, because Direct3D cannot create a texture with a zero side.
    const uint32_t width = std::max(ctx.m_outputWidth, 1u);
    const uint32_t height = std::max(ctx.m_outputHeight, 1u);
    m_colourTarget = Borrow(width, height, Format::R16G16B16A16_Float, kNothing);
    m_normalTarget = Borrow(width, height, Format::R16G16B16A16_Float, kNoNormal);
    m_depthTarget = Borrow(width, height, Format::R32_Float, kFarDepths);
    // All or nothing: Render needs the three targets together, so a partial set is given back.
    if (!m_colourTarget || !m_normalTarget || !m_depthTarget)
    {
        ReleaseTargets();
        return;
    }

    const WorldMatrixScope world(ctx, state.m_worldMatrix);
    m_particlePoints->m_vertexCount = state.m_capacity;
    m_particlePoints->m_primitiveCount = state.m_capacity;

    if (SelectTechnique(*shader, "RenderPointsSorted"))
    {
        // The array order is the slot order, so it has to match the outputs of the splat
        // technique: colour, depth, normal.
        D3D11::RenderTarget* targets[3] = {m_colourTarget, m_depthTarget, m_normalTarget};
        if (Push(targets, 3))
        {
            BindParameters(ctx, *shader, state);
            if (D3D11::ShaderParam* blend = shader->GetParamByName("CurrentBlendState"); blend && ctx.m_renderManager)
                blend->Set(ctx.m_renderManager->GetBlendState(kBlendTable, kSplatBlendState));
            {
                ComputeProfileLabel label("RenderBlobs");
                DrawSplat(ctx, *shader);
            }
            Pop();
        }
    }

    Blur(ctx, *shader, m_depthTarget, "BLOBDEPTHBUFFER", "BlurDepth", width, height);
    Blur(ctx, *shader, m_normalTarget, "BLOBNORMALBUFFER", "BlurNormal", width, height);

    if (m_affectingLights.GetNumNodes() > 0)
    {
        // Bound again because the first binding is skipped when the splat's technique or targets
        // are missing.
        BindParameters(ctx, *shader, state);
        RenderShadowMap(ctx, *shader);
    }
    shader->SetMatrixBySemantic("BLOBSHADOWTRANSFORM", m_shadowTransform);
    // Comes after the splat into the map and reuses the depth blur, as both hold one-channel
    // depths. It leaves 1024 in the effect's buffer size parameters.
    if (m_shadowMap)
        Blur(ctx, *shader, m_shadowMap, "BLOBDEPTHBUFFER", "BlurDepth", kShadowMapSize, kShadowMapSize);

}

void ParticleGPUBlobRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    if (passId == kShadowPass)
    {
        RenderShadows(ctx);
        return;
    }
    if (passId != kMainPass || !m_particleState || !m_particleState->m_positionLife)
        return;
    BaseShader* shader = GetShader();
    // Missing targets mean RenderBlobs did not finish, so there is no surface to shade. Visibility
    // below the threshold skips the quad, though the buffers were already filled.
    if (!shader || !m_quad || !m_colourTarget || !m_normalTarget || !m_depthTarget ||
        m_visible.m_currentValue < kMinVisible)
        return;
    if (!SelectTechnique(*shader, m_shadowMap ? "RenderToScreenShadowed" : "RenderToScreen"))
        return;
    const WorldMatrixScope world(ctx, m_particleState->m_worldMatrix);
    SetTarget(*shader, "BLOBCOLOURBUFFER", m_colourTarget);
    SetTarget(*shader, "BLOBNORMALBUFFER", m_normalTarget);
    SetTarget(*shader, "BLOBDEPTHBUFFER", m_depthTarget);
    SetTarget(*shader, "BLOBSHADOWMAP", m_shadowMap);
    shader->SetMatrixBySemantic("BLOBSHADOWTRANSFORM", m_shadowTransform);
    // Set afresh from the colour target, because a blur of the shadow map may have left its own
    // size here.
    SetUint(*shader, "RENDERBUFFERWIDTH", m_colourTarget->m_desc.width);
    SetUint(*shader, "RENDERBUFFERHEIGHT", m_colourTarget->m_desc.height);
    BindParameters(ctx, *shader, *m_particleState);
    (void)m_quad->Draw(ctx, shader);
    // The targets stay leased after this draw and may be written again later, so they must not
    // remain bound as inputs.
    SetTarget(*shader, "BLOBCOLOURBUFFER", nullptr);
    SetTarget(*shader, "BLOBNORMALBUFFER", nullptr);
    SetTarget(*shader, "BLOBDEPTHBUFFER", nullptr);
    SetTarget(*shader, "BLOBSHADOWMAP", nullptr);
}

} // namespace Halvenmark::Fwd
