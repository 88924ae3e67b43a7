/*
 * Queues an occlusion job after the G-buffer pass and, when it runs, scales one deferred layer's
 * lighting by how open each sample is. SubmitRenderJobs stores the current layer in the post
 * operation; Execute later binds that layer, fills the shader's parameters, draws a half-size
 * depth target and runs the occlusion technique over the layer's tiles with that depth as input.
 * Binding the layer has to come first, because it moves the context's camera and views, which
 * BindViews and the view grid then read. The random seed, the kernel and the built-in shader stay
 * in the node between runs.
 */
#include "Fwd/ScreenSpaceLighting/ScreenSpaceAmbientOcclusionNode.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kScreenSpaceAmbientOcclusionShader;
extern const size_t kScreenSpaceAmbientOcclusionShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kSsaoShaderKey = "ScreenSpaceAmbientOcclusionNode/builtInShader";
constexpr const char* kSsaoResolveTechnique = "ResolveDepthBuffer";
constexpr const char* kSsaoWorkTechnique = "ScreenSpaceAmbientOcclusion";
// Views are laid out in rows of at most four; Execute derives both grid dimensions from this
// number.
constexpr int32_t kSsaoViewsPerRow = 4;

// The cells of a layer of two or more views and each view's camera: the
// pass reconstructs, rotates and projects every sample with its own view's.
void BindViews(BaseShader& shader, const RenderContext& ctx)
{
    // The clamp keeps the loop and the local array below within kMaxViews, whatever count the
    // context carries.
    const CameraViewSet& views = ctx.m_viewSet;
    const int32_t count = std::clamp(views.m_viewCount, 0, int32_t(CameraViewSet::kMaxViews));
    shader.SetIntParam("SSAOVIEWCOUNT", count);
    // With one view or none, only the count is written and the per-view parameters keep their
    // earlier values, so the count decides whether they mean anything.
    if (count < 2)
        return;
    // A tile side of zero is raised to one, so the shader is never handed an empty cell.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SSAOVIEWTILESIZE"))
        param->Set(std::max(views.m_tileWidth, 1), std::max(views.m_tileHeight, 1));
    // Only the first count inverses are computed, while the uploads below pass kMaxViews entries;
    // SSAOVIEWCOUNT marks how many of them belong to this frame.
    Core::Matrix inverses[CameraViewSet::kMaxViews];
    for (int32_t i = 0; i < count; ++i)
        Core::MatrixInverse(inverses[i], nullptr, views.m_viewProjections[i]);
    shader.SetParam("SSAOVIEWS", static_cast<const Core::Matrix*>(views.m_views), uint32_t(CameraViewSet::kMaxViews));
    shader.SetParam("SSAOPROJECTIONS", static_cast<const Core::Matrix*>(views.m_projections),
                    uint32_t(CameraViewSet::kMaxViews));
    shader.SetParam("SSAOVIEWPROJECTIONINVERSES", static_cast<const Core::Matrix*>(inverses),
                    uint32_t(CameraViewSet::kMaxViews));
}

} // namespace

ScreenSpaceAmbientOcclusionNode::ScreenSpaceAmbientOcclusionNode()
{
    m_postOperation->m_order = kJobOrder;
    m_lastMatrix.SetIdentity();
}

ScreenSpaceAmbientOcclusionNode::~ScreenSpaceAmbientOcclusionNode()
{
    // m_shader may be a plain pointer to the built-in effect, so it is cleared before the
    // reference behind it is dropped. A different shader is left untouched for the base class.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* ScreenSpaceAmbientOcclusionNode::GetBuiltInShader()
{
    // Fetched on first use and then held by the node, so later frames skip the lookup. A failed
    // fetch leaves the reference empty and is tried again on the next call.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(
            kSsaoShaderKey, EmbeddedEffectBlob::kScreenSpaceAmbientOcclusionShader,
            EmbeddedEffectBlob::kScreenSpaceAmbientOcclusionShaderSize);
    return m_builtInShader.Get();
}

int32_t ScreenSpaceAmbientOcclusionNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base fills its slots first and returns the running count, which each append then
    // continues. The order of these lines is therefore the order in which callers see the
    // envelopes.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_sampleRadius);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_normalBias);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_maxRayDistance);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_occlusionBlendAmount);
    return count;
}

int32_t ScreenSpaceAmbientOcclusionNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objects);
    // The rest of the list comes straight from Scenegraph::BaseNode; the version in
    // BasePostProcessNode is bypassed.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

void ScreenSpaceAmbientOcclusionNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx,
                                                       Scenegraph::BaseRenderManager* rm)
{
    // A null manager and one of another type both end up null here, and the node then queues
    // nothing.
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || !m_postOperation)
        return;
    RenderPass* gBufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer);
    if (!gBufferPass)
        return;
    m_postOperation->m_order = kJobOrder;
    // The layer is recorded now because the job runs later, when the context may have moved on to
    // another one.
    m_postOperation->m_renderLayer = static_cast<RenderContext&>(ctx).m_currentRenderLayer;
    gBufferPass->AddPostJob(m_postOperation.Get());
}

void ScreenSpaceAmbientOcclusionNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    if (!shader || !renderManager)
        return;
    // 2.
    const int32_t mask = AffectedObjectMask(m_objects, *renderManager);
    // 3.
    if (renderManager->m_renderLayers.GetCount() == 0)
        return;
    // A context without a current layer falls back to the manager's first, which exists because
    // the empty list has already returned.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::Texture* depth = layer ? layer->GetDepthTexture(ctx) : nullptr;
    if (!depth || !layer->m_colourTarget || !layer->m_normalTarget || !layer->m_tileInfoBuffer ||
        !layer->m_tileCountBuffer || !layer->m_tileMsaaCounts || !layer->m_lightingMsaaBuffer)
        return;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderServices* services = ctx.Services();
    if (!cache || !services)
        return;

    // 4. The camera and views that binding the layer moves to the layer's
    // come back when the pass ends.
    DeferredOutputSteps::SavedViewState savedView(ctx);
    // Must precede every use of ctx.m_viewSet below: the view counts and matrices have to be those
    // of the layer, not of the caller.
    layer->BindBuffers(ctx, shader);
    // Hashing the previous seed gives each run a new one; the shader receives only its remainder,
    // 0 to 151050.
    m_seed = IntegerHash(m_seed);
    shader->SetParam("AFFECTINGOBJECTMASK", uint32_t(mask));
    shader->SetFloatParam("BLENDAMOUNT", m_occlusionBlendAmount.m_currentValue);
    // Grid of the views, rounded up to whole rows: 6 views give 4 across and (6 + 3) / 4 = 2 down,
    // so the scale is (0.25, 0.5). No views count as one, which keeps both divisions finite.
    const int32_t views = std::max(ctx.m_viewSet.m_viewCount, 1);
    const int32_t viewsX = std::min(views, kSsaoViewsPerRow);
    const int32_t viewsY = (views + kSsaoViewsPerRow - 1) / kSsaoViewsPerRow;
    shader->SetIntParam("NUMMULTIVIEWSX", viewsX);
    shader->SetIntParam("NUMMULTIVIEWSY", viewsY);
    shader->SetParam("MULTIEWVIEWSCALE", Core::Vector2(1.0f / float(viewsX), 1.0f / float(viewsY)));
    BindViews(*shader, ctx);
    shader->SetIntParam("APPLYMODE", m_applyMode);
    shader->SetParam("BASERANDOMSEED", m_seed % kSeedModulus);

    // 5.
    if (shader->GetParamBySemantic("SPHERESAMPLES"))
    {
        // Outside accumulation the frame number passed to the kernel is 0, so only the radius can
        // change it; while accumulating, each frame count is passed on.
        const uint32_t accumulation = ctx.m_accumulate ? uint32_t(std::max(ctx.m_accumulatedFrames, 0)) : 0u;
        m_kernel.Build(accumulation, m_sampleRadius.m_currentValue);
        shader->SetParam("SPHERESAMPLES", m_kernel.m_points, uint32_t(AmbientOcclusionKernel::kPoints));
        shader->SetParam("SPHERESAMPLEDISTANCES", m_kernel.m_heights,
                         uint32_t(AmbientOcclusionKernel::kHeightVectors));
        shader->SetParam("SPHERESAMPLEINVDISTANCES", m_kernel.m_inverseHeights,
                         uint32_t(AmbientOcclusionKernel::kHeightVectors));
    }
    // 6.
    shader->SetFloatParam("ZBIAS", m_normalBias.m_currentValue);
    // The distance goes in as a reciprocal: the default 10 becomes 0.1, and 0 is raised to 0.0001
    // and becomes 10000.
    shader->SetFloatParam("RAYLENGTH", RayLengthScale(m_maxRayDistance.m_currentValue));

    // 7.
    DeferredOutputSteps::GpuLabel label("ScreenSpaceAmbientOcclusion");
    // A 1920 x 1080 depth buffer gives a 960 x 540 target. Leaving early when the lease fails
    // still restores the saved view on the way out.
    D3D11::RenderTargetLease halfDepth =
        cache->LeaseRenderTarget(HalfSize(depth->m_desc.width), HalfSize(depth->m_desc.height),
                                 Platform::Gpu::Format::R32_Float, 1);
    if (!halfDepth)
        return;
    if (D3D11::ShaderTechnique* resolve = shader->GetTechniqueByName(kSsaoResolveTechnique))
    {
        D3D11::RenderTarget* const targets[1] = {halfDepth.Get()};
        // The pop sits inside this branch so that it only ever matches a push that succeeded.
        if (services->TargetStack().Push(targets, 1, nullptr, false))
        {
            shader->SetTechnique(resolve);
            if (m_fullScreenTriangle)
                (void)m_fullScreenTriangle->Draw(ctx, shader);
            (void)services->TargetStack().Pop();
        }
    }
    // Handed over as input only after the pop, since D3D11 does not let a resource be render
    // target and shader input at once.
    shader->SetParam("SSAODEPTHTEXTURE", halfDepth->m_texture.Get());
    shader->SetParam("SSAODEPTHSIZE",
                     Core::Vector2(float(halfDepth->m_desc.width), float(halfDepth->m_desc.height)));

    // 8.
    (void)m_dispatch.Run(ctx, *layer, *shader, {kSsaoWorkTechnique});
    // Both bindings are dropped before the lease ends: the depth target goes back to the cache,
    // and a lighting buffer still bound for writing could not be read by a later pass.
    shader->SetParam("SSAODEPTHTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("RWLIGHTINGMSAABUFFER", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));

    // 9. The lease gives the depth target back; the label closes.
    m_lastMatrix = ctx.m_viewProjection;
}

Core::BaseNode* ScreenSpaceAmbientOcclusionNode::CreateClone()
{
    // The clone is constructed in place with default settings; none of this node's values are
    // copied here. Failed allocation yields null.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(ScreenSpaceAmbientOcclusionNode));
    return memory ? new (memory) ScreenSpaceAmbientOcclusionNode() : nullptr;
}

} // namespace Halvenmark::Fwd
