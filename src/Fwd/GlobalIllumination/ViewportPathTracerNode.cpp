/*
 * Refines a path-traced image of one render layer over successive frames and draws it onto that
 * layer's composite. Submission remembers the current layer and queues a job behind the G-buffer
 * pass; the job calls ExecuteRenderJob, which turns the G-buffer into eye rays, traces them
 * through the linked octree, averages the sums into a lightmap and draws it. The steps share the
 * tracer's output buffer, the ray index map and the lightmap, and this iteration's index map,
 * position texture and view-projection become the next one's history. So eye rays must come before
 * the trace, the trace before the emit, and the new view-projection is stored last.
 */
#include "Fwd/GlobalIllumination/ViewportPathTracerNode.h"

#include <cstdint>

#include "Core/System/NodeInput.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kViewportPathTracerShader;
extern const size_t kViewportPathTracerShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace ViewportPathTracerDetail {

// Keys under which the effect and the quad are shared through RenderServices, so nodes asking with
// the same key use one copy. State set on the effect is therefore not private to a node.
constexpr const char* kEffectKey = "ViewportPathTracerNode/effect";
constexpr const char* kQuadKey = "ViewportPathTracerNode/quad";
constexpr const char* kEyeRaysTechnique = "GenerateEyeRays";
constexpr const char* kEmitTechnique = "EmitLightmapResult";
constexpr const char* kCopyTechnique = "CopyToScreen";
constexpr uint32_t kCountElements = 4;

using Platform::Gpu::Format;

// A missing target gives a null texture, so optional G-buffer targets can be passed on without a
// check at each binding.
D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// A per-pixel texture of the cache with a write view in its own format.
D3D11::TextureLease LeasePixelTexture(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height,
                                      Format format)
{
    return cache.LeaseTexture(width, height, format, format, 1, true, format);
}

// The viewport's side when a layer has none of its own.
uint32_t ViewportSide(bool width)
{
    // A zero side reaches GenerateViewportEyeRays, which then returns no rays, so nothing is
    // traced.
    if (!D3D11::g_renderDevice)
        return 0;
    uint32_t x = 0, y = 0, w = 0, h = 0;
    D3D11::g_renderDevice->GetViewport(x, y, w, h);
    return width ? w : h;
}

} // namespace ViewportPathTracerDetail

void ViewportPathTracerRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor nulls this pointer, so a job that is still queued afterwards does
    // nothing.
    if (m_node)
        m_node->ExecuteRenderJob(ctx, renderManager);
}

ViewportPathTracerNode::ViewportPathTracerNode()
    : m_renderJob(new ViewportPathTracerRenderJob(this), Core::AdoptRef)
{
    // The constants are factors of the ids that GetNodeTypeId multiplies together: 1423, for
    // instance, is the factor TriangleOctreeNode adds to the base node's.
    m_objectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_triangleOctreeInput.AddAllowedNodeType(kTriangleOctreeNodePrime);
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_skyboxInput.AddAllowedNodeType(kSkyboxPrime);
    m_cameraInput.AddAllowedNodeType(kCameraPrime);
    m_affectingLightsInput.AddAllowedNodeType(kLightPrime);
    m_excludedLightsInput.AddAllowedNodeType(kLightPrime);
    // Gives the first iteration a defined matrix for REPROJECTTRANSFORM; later ones use the matrix
    // stored at the end of the iteration before.
    m_previousViewProjection.SetIdentity();
    // Without a device (nodes made for CPU-side checks) nothing is drawn.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    // Leaves m_shader and the quad null. ExecuteRenderJob tests m_shader first, so such a node can
    // be queried but draws nothing.
    if (!services)
        return;
    m_defaultShader = services->SharedBuiltInEffect(ViewportPathTracerDetail::kEffectKey,
                                                    EmbeddedEffectBlob::kViewportPathTracerShader,
                                                    EmbeddedEffectBlob::kViewportPathTracerShaderSize);
    m_quadGeometry = services->Shared<BaseGeometry>(ViewportPathTracerDetail::kQuadKey,
                                                    [] { return CreateQuadGeometry(false, false, false); });
    // A plain pointer that owns nothing; m_defaultShader keeps the effect alive while m_shader
    // points to it.
    m_shader = m_defaultShader.Get();
}

ViewportPathTracerNode::~ViewportPathTracerNode()
{
    // A frame's lists may still hold the job; it must not reach back.
    m_renderJob->m_node = nullptr;
    // The leases and the tracer's resources go first. m_shader is then cleared before the shared
    // effect is released, because it may point to that effect.
    m_currentLightmap.Reset();
    m_rayIndexMap.Reset();
    m_previousRayIndexMap.Reset();
    m_previousPositionIdTexture.Reset();
    m_pathTracer.ReleaseResources();
    m_shader = nullptr;
    PathTracerOwnerLinks::ReleaseSharedDrawing(m_quadGeometry, m_defaultShader);
}

int32_t ViewportPathTracerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // This node's inputs come first and the base class writes behind them into the remaining
    // slots. GetEnvelopes uses the opposite order, base class first.
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_objectsInput), static_cast<Core::NodeInput*>(&m_triangleOctreeInput),
          static_cast<Core::NodeInput*>(&m_boundingBoxInput), static_cast<Core::NodeInput*>(&m_skyboxInput),
          static_cast<Core::NodeInput*>(&m_cameraInput), static_cast<Core::NodeInput*>(&m_affectingLightsInput),
          static_cast<Core::NodeInput*>(&m_excludedLightsInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ViewportPathTracerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_envmapBrightness, &m_previousFrameBlend,
                                           &m_emissiveSurfaceIntensityScale, &m_directIlluminationScale,
                                           &m_indirectIlluminationScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ViewportPathTracerNode::ResetState()
{
    Scenegraph::Node::ResetState();
    // Dropping the sums, the lightmap and the history together makes the next iteration start as
    // if new: without a lightmap EmitsAt accepts the first trace, and a traced pixel count of 0
    // switches off the size comparison.
    m_pathTracer.ResetAccumulation();
    m_currentLightmap.Reset();
    m_rayIndexMap.Reset();
    m_previousRayIndexMap.Reset();
    m_previousPositionIdTexture.Reset();
    m_iterationCount = 0;
    m_tracedPixels = 0;
}

// Affects the trace alone. The eye-ray, emit and copy techniques are looked up in m_shader, which
// this leaves as it is.
void ViewportPathTracerNode::SetPathTracerShader(BaseShader* shader)
{
    // A null override makes the tracer take its shared effect again.
    m_pathTracer.m_shader.Reset(shader);
}

void ViewportPathTracerNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    RenderManager* renderManager =
        PathTracerOwnerLinks::SubmissionManager(*this, sceneCtx, rm, *m_renderJob, m_shader, m_defaultShader.Get());
    if (!renderManager)
        return;
    // The job runs later, when the context may stand at another layer, so the layer is remembered
    // here for TracedLayer.
    m_renderLayer = ctx.m_currentRenderLayer;
    // The eye rays read the colour, normal, depth and motion targets, so the job has to run after
    // the pass that fills them. Without a G-buffer pass nothing is queued.
    if (RenderPass* gBufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        gBufferPass->AddPostJob(m_renderJob.Get());
}

// ---- Decisions ----------------------------------------------------------------

bool ViewportPathTracerNode::RestartsAt(float time, uint32_t mode, uint32_t iteration, uint32_t maxIterations)
{
    // With a maximum of 100 in the reset mode, iterations 0 to 99 add samples and the count of 100
    // restarts at 0, giving 100 samples a cycle. A maximum of 0 restarts on every frame.
    return time < kRestartTime || (mode == kRefineThenReset && iteration >= maxIterations);
}

bool ViewportPathTracerNode::TracesAt(uint32_t mode, uint32_t iteration, uint32_t maxIterations)
{
    // With a maximum of 100 in the fixed-count mode, iterations 0 to 99 trace and later frames
    // just redraw the last lightmap. With a maximum of 0 this mode never traces.
    return !(mode == kRefineFixedCount && iteration >= maxIterations);
}

bool ViewportPathTracerNode::EmitsAt(bool hasLightmap, uint32_t iteration, uint32_t minVisible,
                                     uint32_t maxIterations)
{
    // With a minimum of 10 and a maximum of 100, iteration 0 emits because there is no lightmap
    // yet, 1 to 10 keep that image, and 11 onwards emit. With a minimum of 200, iteration 99 still
    // emits, since 99 + 2 > 100, while 98 does not. The 64-bit sum cannot wrap, and a maximum of 0
    // or 1 emits every time.
    return !hasLightmap || iteration > minVisible || uint64_t(iteration) + 2 > uint64_t(maxIterations);
}

// ---- Links --------------------------------------------------------------------

RenderLayer* ViewportPathTracerNode::TracedLayer(const RenderManager* renderManager) const
{
    // The remembered layer wins even if the manager is null; the fallback needs a manager with at
    // least one layer, and otherwise the result is null.
    if (m_renderLayer)
        return m_renderLayer;
    return renderManager && renderManager->m_renderLayers.GetCount() > 0 ? renderManager->m_renderLayers[0]
                                                                          : nullptr;
}

uint32_t ViewportPathTracerNode::LayerWidth(RenderLayer& layer, const RenderContext& ctx)
{
    const uint32_t width = layer.GetWidth(ctx);
    // A width of 1920 is kept, while 0 or 16384 takes the viewport's width. The height is judged
    // separately, so one side can come from the layer and the other from the viewport.
    return width >= kMaxLayerSide || width == 0 ? ViewportPathTracerDetail::ViewportSide(true) : width;
}

uint32_t ViewportPathTracerNode::LayerHeight(RenderLayer& layer, const RenderContext& ctx)
{
    const uint32_t height = layer.GetHeight(ctx);
    return height >= kMaxLayerSide || height == 0 ? ViewportPathTracerDetail::ViewportSide(false) : height;
}

TriangleOctreeNode* ViewportPathTracerNode::LinkedOctreeNode() const
{
    return PathTracerOwnerLinks::FirstOctreeNode(m_triangleOctreeInput);
}

D3D11::TextureArray* ViewportPathTracerNode::LinkedSkybox() const
{
    return PathTracerOwnerLinks::LastSkyboxCube(m_skyboxInput);
}

bool ViewportPathTracerNode::ApplyCameraOverride(RenderContext& ctx) const
{
    bool applied = false;
    // The loop does not stop at the first match: with cameras 0 and 2 active and 1 outside its
    // time window, camera 2 is the one left in the context.
    for (int32_t i = 0; i < m_cameraInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* linked = m_cameraInput.GetNode(i);
        if (!linked || !linked->IsAKindOf(kCameraPrime) || !Scenegraph::IsInWindowAt(*linked, ctx.m_time))
            continue;
        auto* camera = dynamic_cast<Scenegraph::BaseCameraNode*>(linked);
        if (!camera)
            continue;
        // Overwrites the caller's context. ExecuteRenderJob holds a SavedViewState around the call
        // so that later jobs see their own camera again.
        ctx.m_camera = camera;
        ctx.m_view = camera->m_view;
        ctx.m_projection = camera->m_projection;
        ctx.UpdateViewProjection();
        applied = true;
    }
    return applied;
}

uint32_t ViewportPathTracerNode::AffectingObjectMask(const RenderManager& renderManager) const
{
    // Objects 5 and 37 share bit 5, so linking one of them also lets the other through the mask.
    return uint32_t(Fwd::AffectedObjectMask(m_objectsInput, renderManager));
}

// ---- The iteration ------------------------------------------------------------

void ViewportPathTracerNode::BindFrameParameters(BaseShader& shader, RenderManager* renderManager,
                                                 const TriangleOctree& octree, uint32_t objectMask)
{
    // Both parameter names receive the same material buffer.
    D3D11::StructuredBuffer* materials = renderManager->m_materialBuffer.Get();
    shader.SetParam("MATERIALPARAMETERSBUFFER", materials);
    shader.SetParam("RENDEREDMATERIALPARAMETERSBUFFER", materials);
    shader.SetParam("AFFECTINGOBJECTMASK", objectMask);
    shader.SetParam("WORLDTOGRIDTRANSFORM", octree.m_worldToGridTransform);
    shader.SetFloatParam("DIRECTILLUMINATIONSCALE", m_directIlluminationScale.m_currentValue);
    shader.SetFloatParam("INDIRECTILLUMINATIONSCALE", m_indirectIlluminationScale.m_currentValue);
}

void ViewportPathTracerNode::ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    BaseShader& shader = *m_shader;
    // 2. The camera and matrices come back when the iteration ends.
    DeferredOutputSteps::SavedViewState savedView(ctx);
    RenderLayer* layer = TracedLayer(renderManager);
    // 3.
    TriangleOctreeNode* octreeNode = LinkedOctreeNode();
    if (!layer || !octreeNode)
        return;
    TriangleOctree& octree = *octreeNode->GetTriangleOctree();
    // 4.-6.
    D3D11::TextureArray* sky = LinkedSkybox();
    // An empty "Objects" input gives a mask with every bit set, so linking nothing means all
    // objects take part.
    const uint32_t mask = AffectingObjectMask(*renderManager);
    (void)ApplyCameraOverride(ctx);
    // 7.
    BindFrameParameters(shader, renderManager, octree, mask);

    // 8. A view of another size also starts again: the sums are indexed by
    // pixel, and a buffer of the old size would be read and written past.
    const uint32_t pixels = LayerWidth(*layer, ctx) * LayerHeight(*layer, ctx);
    // The comparison is skipped while m_tracedPixels is 0, which means no trace has run since
    // construction or ResetState.
    if (RestartsAt(ctx.m_time, m_refinementMode, m_iterationCount, m_maxRefinementIterations) ||
        (m_tracedPixels != 0 && pixels != m_tracedPixels))
    {
        // The sums and the iteration count restart together; a count that ran on over emptied sums
        // would make the refinement decisions wrong.
        m_pathTracer.ResetOutput(ctx);
        m_iterationCount = 0;
    }

    // 9.
    D3D11::StructuredBufferLease rays;
    if (TracesAt(m_refinementMode, m_iterationCount, m_maxRefinementIterations))
    {
        // Must outlive the Trace call, which reads the ray count from it; the lease ends with this
        // block.
        D3D11::StructuredBufferLease count;
        rays = GenerateViewportEyeRays(count, ctx, renderManager, octree);
        // Null rays skip both trace and emit, and a lightmap from an earlier iteration is still
        // drawn below.
        if (rays)
        {
            m_pathTracer.Trace(ctx, renderManager, &octree, octreeNode, rays.Get(), count.Get(), sky,
                               m_emissiveSurfaceIntensityScale.m_currentValue);
            ++m_traceCount;
            m_tracedPixels = pixels;
            // The count is raised at the end of the iteration, so the first trace is judged as
            // iteration 0. The emit reads the sums that the trace has just updated, along with the
            // rays and index map of this same iteration.
            if (EmitsAt(m_currentLightmap.Get() != nullptr, m_iterationCount, m_minVisibleRefinementIterations,
                        m_maxRefinementIterations))
                EmitLightmapResult(ctx, renderManager, m_pathTracer.m_outputBuffer.Get(), rays.Get());
        }
    }

    // 10.
    if (m_currentLightmap)
        DrawLightmap(ctx, *layer);
    // 11. The ray lease ends with the scope.
    rays.Reset();
    // 12.
    m_previousViewProjection = ctx.m_view * ctx.m_projection;
    // 13.
    ++m_iterationCount;
    // 14. SavedViewState puts the camera back.
}

// Runs one compute dispatch over the layer's G-buffer that fills the ray buffer, the ray index map
// and a position texture, and counts the rays. The same dispatch gets the previous maps and the
// tracer's sums, so a moved pixel's sum can be cleared before new samples are added. Any missing
// resource gives a null lease, which the caller takes as no trace this frame.
D3D11::StructuredBufferLease ViewportPathTracerNode::GenerateViewportEyeRays(D3D11::StructuredBufferLease& countBuffer,
                                                                            RenderContext& ctx,
                                                                            RenderManager* renderManager,
                                                                            TriangleOctree& octree)
{
    using ViewportPathTracerDetail::Format;
    // 1.
    D3D11::ShaderTechnique* technique = m_shader ? m_shader->GetTechniqueByName(ViewportPathTracerDetail::kEyeRaysTechnique) : nullptr;
    RenderLayer* layer = TracedLayer(renderManager);
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!technique || !layer || !cache)
        return {};
    BaseShader& shader = *m_shader;
    // 2.
    m_previousRayIndexMap = std::move(m_rayIndexMap);
    // 3.
    DeferredOutputSteps::GpuLabel label("GenerateViewportEyeRays");
    // Bound for the dispatch below and taken off again by ClearShaderParameters after it.
    octree.SetShaderParameters(&shader);
    // 4. Every group that holds a ray reserves 64 records, so the buffer
    // holds the records of every group of the rounded-up grid.
    const uint32_t width = LayerWidth(*layer, ctx), height = LayerHeight(*layer, ctx);
    if (width == 0 || height == 0)
        return {};
    // A 1366 x 768 view has 171 x 96 groups, hence 1,050,624 records for 1,049,088 pixels; a
    // buffer sized by pixels would be too small for the partial groups.
    D3D11::StructuredBufferLease rays =
        cache->LeaseStructuredBuffer(RayCapacity(width, height), sizeof(BidirRay), false, false);
    m_rayIndexMap = ViewportPathTracerDetail::LeasePixelTexture(*cache, width, height, Format::R32_Uint);
    D3D11::TextureLease positionIds =
        ViewportPathTracerDetail::LeasePixelTexture(*cache, width, height, Format::R16G16B16A16_Float);
    if (!rays || !m_rayIndexMap || !positionIds)
        return {};
    // Entries the dispatch leaves unwritten then hold 0xFFFFFFFF. Clearing to 0 would make them
    // look like a reference to record 0, which is a valid index.
    rays->ClearUAVUint(kEmptySlot);
    m_rayIndexMap->ClearUAVUint(kEmptySlot);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    positionIds->ClearUAVFloat(zero);

    // 5.
    layer->BindBuffers(ctx, &shader);
    shader.SetWritable("RWRAYINPUTBUFFER", rays.Get());
    shader.SetWritable("RWRAYINDEXMAPTEXTURE", m_rayIndexMap.Get());
    // Null on the first iteration and after ResetState, as is the previous position texture.
    shader.SetParam("PREVIOUSRAYINDEXMAPTEXTURE", m_previousRayIndexMap.Get());
    shader.SetWritable("RWPOSITIONIDTEXTURE", positionIds.Get());
    shader.SetParam("PREVIOUSPOSITIONIDTEXTURE", m_previousPositionIdTexture.Get());
    // The tracer's running sums are writable here for the pixels whose surface moved. Before the
    // first trace there may be no buffer, and CLEARMOVEDRESULTS then tells the shader so.
    shader.SetWritable("RWRESULTOUTPUTBUFFER", m_pathTracer.m_outputBuffer.Get());
    shader.SetParam("CLEARMOVEDRESULTS", m_pathTracer.m_outputBuffer.Get() != nullptr);
    shader.SetParam("COLOURBUFFER", ViewportPathTracerDetail::TextureOf(layer->m_colourTarget));
    shader.SetParam("NORMALBUFFER", ViewportPathTracerDetail::TextureOf(layer->m_normalTarget));
    shader.SetParam("DEPTHBUFFER", layer->GetDepthTexture(ctx));
    shader.SetParam("MOTIONBUFFER", ViewportPathTracerDetail::TextureOf(layer->m_motionTarget));
    shader.SetParam("WORLDSPACEPOSITIONBUFFER", ViewportPathTracerDetail::TextureOf(layer->m_worldPositionTarget));
    // Tells the shader whether the layer has a world-position target, as the texture bound above
    // may be null.
    shader.SetParam("USEWORLDSPACEPOSITIONBUFFER", layer->m_worldPositionTarget.Get() != nullptr);
    shader.SetUIntParam("LIGHTMAPWIDTH", width);
    shader.SetUIntParam("LIGHTMAPHEIGHT", height);
    Core::Matrix gridToWorld;
    // Vectors multiply from the left, so a grid-space position goes to world space first and then
    // through the last iteration's view and projection, landing where that surface point was on
    // screen.
    Core::MatrixInverse(gridToWorld, nullptr, octree.m_worldToGridTransform);
    shader.SetParam("REPROJECTTRANSFORM", gridToWorld * m_previousViewProjection);

    // 6.
    countBuffer = cache->LeaseStructuredBuffer(ViewportPathTracerDetail::kCountElements, sizeof(uint32_t), false,
                                               false);
    if (!countBuffer)
        return {};
    // The counter must start at zero, or the tracer would be given more rays than this dispatch
    // wrote.
    countBuffer->ClearUAVUint(0);
    shader.SetWritable("RWCOUNTERBUFFER", countBuffer.Get());
    shader.SetTechnique(technique);
    shader.Dispatch(ctx, GroupsFor(width), GroupsFor(height), 1);
    // Direct3D 11 does not let a resource be bound for reading while it is still bound for
    // writing. The tracer and the emit read these buffers next, so the write views are removed
    // here.
    shader.SetWritable("RWRAYINPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetWritable("RWRAYINDEXMAPTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    shader.SetWritable("RWPOSITIONIDTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    shader.SetWritable("RWRESULTOUTPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetWritable("RWCOUNTERBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    TriangleOctree::ClearShaderParameters(&shader);

    // 7.
    label.Close();
    // Becomes history only after a completed dispatch; an early return above keeps the older
    // position texture.
    m_previousPositionIdTexture = std::move(positionIds);
    return rays;
}

// Builds a new lightmap from the sums and the rays, optionally blended with the shown one, then
// puts it in the shown one's place. The index map has to be the one made with these rays.
void ViewportPathTracerNode::EmitLightmapResult(RenderContext& ctx, RenderManager* renderManager,
                                                D3D11::StructuredBuffer* results, D3D11::StructuredBuffer* rays)
{
    using ViewportPathTracerDetail::Format;
    // 1.
    RenderLayer* layer = TracedLayer(renderManager);
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!m_shader || !layer || !cache)
        return;
    BaseShader& shader = *m_shader;
    layer->BindBuffers(ctx, &shader);
    const uint32_t width = LayerWidth(*layer, ctx), height = LayerHeight(*layer, ctx);
    // 2.
    D3D11::TextureLease lightmap =
        ViewportPathTracerDetail::LeasePixelTexture(*cache, width, height, Format::R32G32B32A32_Float);
    // The lightmap shown so far stays in place when no new texture can be leased.
    if (!lightmap)
        return;
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    lightmap->ClearUAVFloat(zero);
    // 3.
    shader.SetWritable("RWCURRENTLIGHTMAP", lightmap.Get());
    shader.SetParam("RESULTOUTPUTBUFFER", results);
    shader.SetParam("RAYINPUTBUFFER", rays);
    shader.SetUIntParam("LIGHTMAPWIDTH", width);
    shader.SetUIntParam("LIGHTMAPHEIGHT", height);
    // The old lightmap is read while the new one is written, which is why a second texture is
    // leased and the member is replaced after the dispatch.
    shader.SetParam("PREVIOUSRESULTLIGHTMAP", m_currentLightmap.Get());
    // Without an earlier lightmap, or at the very start of the timeline, the weight is 0 and the
    // new average stands alone.
    const bool blend = m_currentLightmap && ctx.m_time > kBlendStartTime;
    shader.SetFloatParam("PREVIOUSFRAMEWEIGHT", blend ? m_previousFrameBlend.m_currentValue : 0.0f);
    shader.SetParam("RAYINDEXMAPTEXTURE", m_rayIndexMap.Get());
    // 4. Without sums yet the map stays cleared, as an emit of zero sums
    // would leave it.
    D3D11::ShaderTechnique* emit = shader.GetTechniqueByName(ViewportPathTracerDetail::kEmitTechnique);
    if (emit && results && rays)
    {
        DeferredOutputSteps::GpuLabel label(ViewportPathTracerDetail::kEmitTechnique);
        shader.SetTechnique(emit);
        shader.Dispatch(ctx, GroupsFor(width), GroupsFor(height), 1);
    }
    // The finished lightmap is read by DrawLightmap next, so its write binding has to go first.
    shader.SetWritable("RWCURRENTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
    shader.SetParam("PREVIOUSRESULTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
    // 5.
    m_currentLightmap = std::move(lightmap);
    // Counts replaced lightmaps, including one left cleared because the dispatch was skipped.
    ++m_emitCount;
}

// Expects m_shader and m_currentLightmap to be set; ExecuteRenderJob tests both before calling.
void ViewportPathTracerNode::DrawLightmap(RenderContext& ctx, RenderLayer& layer)
{
    BaseShader& shader = *m_shader;
    D3D11::RenderTarget* composite = layer.GetCompositionBuffer();
    RenderServices* services = ctx.Services();
    D3D11::ShaderTechnique* copy = shader.GetTechniqueByName(ViewportPathTracerDetail::kCopyTechnique);
    if (!composite || !services || !m_quadGeometry || !copy)
        return;
    layer.BindBuffers(ctx, &shader);
    shader.SetParam("CURRENTLIGHTMAP", m_currentLightmap.Get());
    // Taken from the lightmap itself, not the layer: on frames without an emit the lightmap is
    // older and can differ in size from the layer.
    shader.SetUIntParam("LIGHTMAPWIDTH", m_currentLightmap->m_desc.width);
    shader.SetUIntParam("LIGHTMAPHEIGHT", m_currentLightmap->m_desc.height);
    shader.SetFloatParam("INDIRECTILLUMINATIONSCALE", m_indirectIlluminationScale.m_currentValue);
    D3D11::RenderTarget* const targets[1] = {composite};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // Every later path must reach the matching Pop, so the conditions that can end the draw early
    // are tested before the push.
    if (!stack.Push(targets, 1, nullptr, false))
        return;
    (void)stack.Apply();
    shader.SetTechnique(copy);
    (void)m_quadGeometry->Draw(ctx, &shader);
    // Applying again after the pop binds the earlier targets, so later drawing does not land in
    // this composite.
    if (stack.Pop())
        (void)stack.Apply();
    // The effect outlives the lease, so it should not keep pointing at a lightmap that the next
    // emit or ResetState lets go.
    shader.SetParam("CURRENTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
}

} // namespace Halvenmark::Fwd
