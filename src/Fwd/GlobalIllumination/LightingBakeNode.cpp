/*
 * Bakes path-traced light for the linked objects into an 8-bit lightmap or into one byte per
 * vertex. A run of the bake job picks a triangle octree, lets the generator of the current mode
 * fill a ray buffer, has the path tracer accumulate several passes over those rays, and hands the
 * sums to the output step of that mode. The two map modes end in m_bakedLightmap, which the
 * previews and the copy to memory read; the vertex mode reads the sums back and cuts them up by
 * m_vertexSpans. The steps share one effect, so each binds its resources before its dispatch or
 * draw and unbinds them afterwards, because the next step often reads what the last one wrote.
 */
#include "Fwd/GlobalIllumination/LightingBakeNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Core/System/NodeInput.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Meshing/BakedSurfaceNetNode.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kLightingBakeShader;
extern const size_t kLightingBakeShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace LightingBakeDetail {

using Platform::Gpu::Format;

// The two keys name the effect and the quad in the render services' shared store, so that several
// bake nodes can use one copy of each.
constexpr const char* kEffectKey = "LightingBakeNode/effect";
constexpr const char* kQuadKey = "LightingBakeNode/quad";
// The dispatch counts are worked out from these two sizes, so they have to agree with the thread
// group sizes declared in the effect: 8 x 8 for the map passes, 64 in a row for the vertex pass.
constexpr uint32_t kGroupSide = 8;
constexpr uint32_t kVertexGroup = 64;

// Rounds up so that a partly filled last group is still dispatched: 513 texels in groups of 8 give
// (513 + 7) / 8 = 65 groups, where plain division would give 64 and lose the last texel. A count
// of 0 gives 0 groups.
uint32_t Groups(uint32_t count, uint32_t size)
{
    return (count + size - 1) / size;
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Full float precision, with an unordered access format as well as a shader resource format,
// because a compute pass writes the map and a later pass reads it.
D3D11::TextureLease LeaseFloatMap(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height)
{
    return cache.LeaseTexture(width, height, Format::R32G32B32A32_Float, Format::R32G32B32A32_Float, 1, true,
                              Format::R32G32B32A32_Float);
}

void ClearFloat(D3D11::Texture& texture)
{
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    texture.ClearUAVFloat(zero);
}

} // namespace LightingBakeDetail

// Jobs are reference counted and may still sit in a manager's list when the node dies. The node's
// destructor nulls m_node, which turns a late run into a no-op.
void LightingBakeRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ExecuteRenderJob(ctx, renderManager);
}

void LightingBakeRenderPreviewJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderPreview(ctx, renderManager);
}

// The octree, jobs and input filters are set up even without a GPU device. In that case m_shader
// stays null, and the bake and preview steps test it before they do any work.
LightingBakeNode::LightingBakeNode()
    : m_octree(std::make_unique<TriangleOctree>())
    , m_renderJob(new LightingBakeRenderJob(this), Core::AdoptRef)
    , m_applyJob(new LightingBakeRenderApplyJob(this), Core::AdoptRef)
    , m_previewJob(new LightingBakeRenderPreviewJob(this), Core::AdoptRef)
{
    m_objectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_triangleOctreeInput.AddAllowedNodeType(kTriangleOctreeNodePrime);
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_skyboxInput.AddAllowedNodeType(kSkyboxPrime);
    m_cameraInput.AddAllowedNodeType(kCameraPrime);
    // With both matrices at identity, CopyLightmapToMemory reports an identity matrix until a
    // camera map has been baked.
    m_bakeView.SetIdentity();
    m_bakeProjection.SetIdentity();
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    // m_sharedShader holds the reference and m_shader is the plain pointer the passes use, so
    // m_shader can be pointed at another effect without giving up the shared one.
    m_sharedShader = services->SharedBuiltInEffect(LightingBakeDetail::kEffectKey, EmbeddedEffectBlob::kLightingBakeShader,
                                                   EmbeddedEffectBlob::kLightingBakeShaderSize);
    m_quadGeometry = services->Shared<BaseGeometry>(LightingBakeDetail::kQuadKey,
                                                    [] { return CreateQuadGeometry(false, false, false); });
    m_shader = m_sharedShader.Get();
}

// The jobs are cut off first, so that none can call back into a node that is half torn down. The
// maps go back next, then the octree and the tracer's resources, and the shared drawing objects
// are released last, after m_shader has stopped pointing at the effect.
LightingBakeNode::~LightingBakeNode()
{
    m_renderJob->m_node = nullptr;
    m_applyJob->m_node = nullptr;
    m_previewJob->m_node = nullptr;
    m_currentLightmap.Reset();
    m_bakedLightmap.Reset();
    m_octree.reset();
    m_pathTracer.ReleaseResources();
    m_shader = nullptr;
    PathTracerOwnerLinks::ReleaseSharedDrawing(m_quadGeometry, m_sharedShader);
}

// The node's own inputs come first and the base class fills what is left, hence the shifted
// pointer and the reduced capacity. The order of the list decides the index of each input.
int32_t LightingBakeNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    const int32_t count = PathTracerOwnerLinks::AppendInputs(
        out, capacity, {&m_objectsInput, &m_triangleOctreeInput, &m_boundingBoxInput, &m_skyboxInput, &m_cameraInput});
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t LightingBakeNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope : {&m_envmapBrightness, &m_previousFrameBlend, &m_emissiveSurfaceIntensityScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count + Scenegraph::BaseNode::GetEnvelopes(out + count, capacity - count);
}

void LightingBakeNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                       Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::BaseNode::UpdateHierarchy(parent, ctx, rm);
}

// Draws the preview only while m_visualiseResults is off. RenderPreview does so only while it is
// on, so the two paths never both draw for the same setting.
void LightingBakeNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    if (!m_visualiseResults)
        DrawPreview(static_cast<RenderContext&>(ctx));
}

// Drops what the tracer has accumulated, so that light gathered before the reset does not carry
// over.
void LightingBakeNode::ResetState()
{
    Scenegraph::BaseNode::ResetState();
    m_pathTracer.ResetAccumulation();
}

// Reaches the node's own octree only. An octree supplied through the "Triangle Octree" link keeps
// the shader it has.
void LightingBakeNode::SetOctreeShader(BaseShader* shader)
{
    if (m_octree)
        m_octree->m_shader.Reset(shader);
}

void LightingBakeNode::SetPathTracerShader(BaseShader* shader)
{
    // A null override makes the tracer take its shared effect again.
    m_pathTracer.m_shader.Reset(shader);
}

// SubmissionManager decides whether this node submits at all; a null result means there is nothing
// to queue.
void LightingBakeNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    RenderManager* renderManager =
        PathTracerOwnerLinks::SubmissionManager(*this, sceneCtx, rm, *m_renderJob, m_shader, m_sharedShader.Get());
    if (!renderManager)
        return;
    // The bake is queued ahead of the G-buffer pass and the apply job behind it. Without such a
    // pass the bake runs before rendering and no apply job is queued.
    if (RenderPass* gBufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer))
    {
        gBufferPass->AddPreJob(m_renderJob.Get());
        gBufferPass->AddPostJob(m_applyJob.Get());
    }
    else
    {
        renderManager->AddPreRenderJob(m_renderJob.Get());
    }
    // The preview goes after the transparent pass, so that later drawing in that pass does not
    // cover it.
    if (RenderPass* postPass = renderManager->FindRenderPass(RenderPassId::kTransparent))
        postPass->AddPostJob(m_previewJob.Get());
}

// ---- Values -------------------------------------------------------------------

uint32_t LightingBakeNode::ClampLightmapSide(int32_t side)
{
    // The clamp works on signed values and converts afterwards. Converted first, a side of -1
    // would become 4294967295 and end up at the maximum instead of the minimum.
    return uint32_t(std::clamp<int32_t>(side, int32_t(kMinLightmapSide), int32_t(kMaxLightmapSide)));
}

uint32_t LightingBakeNode::ClampRefinementPasses(int32_t passes)
{
    return uint32_t(std::clamp<int32_t>(passes, int32_t(kMinRefinementPasses), int32_t(kMaxRefinementPasses)));
}

LightingBakeNode::PixelRect LightingBakeNode::PreviewRect(uint32_t width, uint32_t height)
{
    // Clip x from 0 to 0.8 is the pixel span from W / 2 to 0.9 W; clip y from
    // 0.8 down to 0 the rows from 0.1 H to H / 2 (row 0 at the top).
    const float clipLow = -kPreviewScale + kPreviewScale, clipHigh = kPreviewScale + kPreviewScale;
    // The edges are inclusive, which is why 1 is taken off the right and the bottom. For 1920 x
    // 1080 this gives columns 960 to 1727 and rows 108 to 539, that is 768 x 432 pixels.
    PixelRect rect;
    rect.m_left = int32_t(std::lround((clipLow + 1.0f) * 0.5f * float(width)));
    rect.m_right = int32_t(std::lround((clipHigh + 1.0f) * 0.5f * float(width))) - 1;
    rect.m_top = int32_t(std::lround((1.0f - clipHigh) * 0.5f * float(height)));
    rect.m_bottom = int32_t(std::lround((1.0f - clipLow) * 0.5f * float(height))) - 1;
    return rect;
}

// Divides the accumulated value by its weight and cuts the fraction off: a sum of 3 with weight 4
// gives 0.75, then 191.25, then 191. A slot with no weight uses its red value as it stands, which
// avoids a division by zero, and the clamp keeps the product within a byte.
uint8_t LightingBakeNode::VertexByte(const BidirOutputElement& sum)
{
    const float red = float(sum.m_red), weight = float(sum.m_weight);
    const float value = std::clamp(weight > 0.0f ? red / weight : red, 0.0f, 1.0f);
    return uint8_t(value * 255.0f);
}

// Turns the sums into one byte array that covers the spans, then passes each net its own slice.
// For spans (0, 100) and (100, 50) the array has 150 bytes and the second slice starts at byte
// 100.
void LightingBakeNode::ReadVertexBytes(const BidirOutputElement* sums, uint32_t sumCount,
                                       const std::vector<VertexSpan>& spans, std::vector<uint8_t>& bytes)
{
    uint32_t total = 0;
    for (const VertexSpan& span : spans)
        total = std::max(total, span.m_offset + span.m_count);
    // Starts from zero, so slots beyond sumCount stay dark: with 150 bytes and 120 sums, bytes 120
    // to 149 remain 0.
    bytes.assign(total, 0);
    for (const VertexSpan& span : spans)
        for (uint32_t v = 0; v < span.m_count; ++v)
        {
            const uint32_t slot = span.m_offset + v;
            if (slot < sumCount)
                bytes[slot] = VertexByte(sums[slot]);
        }
    // A Baked Surface Net source keeps its own bytes and its span; objects
    // are given nothing.
    for (const VertexSpan& span : spans)
        if (auto* net = dynamic_cast<BakedSurfaceNetNode*>(span.m_node))
            net->SetBakedLighting(bytes.data() + span.m_offset, span.m_count, span.m_offset);
}

// ---- Links --------------------------------------------------------------------

TriangleOctree* LightingBakeNode::ChooseOctree(RenderContext& ctx, RenderManager* renderManager)
{
    // A linked octree node takes precedence, and its octree is returned as it is, even if null;
    // the node's own octree is not used as a fallback then. The caller ends the bake on null.
    if (TriangleOctreeNode* linked = PathTracerOwnerLinks::FirstOctreeNode(m_triangleOctreeInput))
        return linked->GetTriangleOctree();
    if (!m_octree)
        return nullptr;
    // The own octree is rebuilt from the whole scene every frame, in the box
    // of the node or of its "Bounding Box" link.
    ctx.m_worldMatrix = m_worldMatrix;
    // The first "Bounding Box" link replaces the node's own matrix. A null link leaves the node's
    // matrix in place.
    if (m_boundingBoxInput.GetNumNodes() > 0)
        if (Core::BaseNode* box = m_boundingBoxInput.GetNode(0))
            ctx.m_worldMatrix = box->m_worldMatrix;
    // Has to follow the choice of world matrix and come before Generate, which is handed this
    // context.
    ctx.UpdateWorldMatrices();
    // The buffers of the previous build are dropped before the new ones are made, and the textures
    // are collected from the manager once the octree has been generated.
    m_octree->ReleaseBuffers();
    m_octree->Generate(ctx, renderManager, false, nullptr, nullptr, true);
    m_octree->CollectTextures(renderManager);
    return m_octree.get();
}

D3D11::TextureArray* LightingBakeNode::LinkedSkybox() const
{
    return PathTracerOwnerLinks::LastSkyboxCube(m_skyboxInput);
}

uint32_t LightingBakeNode::AffectingObjectMask(const RenderManager* renderManager) const
{
    // With no manager the elements cannot be looked up: no links then means every object (all bits
    // set), while any link means none.
    if (!renderManager)
        return m_objectsInput.GetNumNodes() == 0 ? 0xFFFFFFFFu : 0u;
    return uint32_t(Fwd::AffectedObjectMask(m_objectsInput, *renderManager));
}

// Lays the linked sources end to end in one slot range. An object with 100 vertices, a link
// without usable buffers and a net with 50 vertices give the spans (0, 100) and (100, 50). Ray
// generation and the readback both rely on this packing without gaps.
std::vector<LightingBakeNode::VertexSpan> LightingBakeNode::CollectVertexSources(RenderContext&, bool createGpuData)
{
    std::vector<VertexSpan> spans;
    uint32_t offset = 0;
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* linked = m_objectsInput.GetNode(i);
        uint32_t count = 0;
        if (auto* object = PathTracerOwnerLinks::LinkedOfKind<ObjectNode>(m_objectsInput, i, kObjectNodePrime))
        {
            auto* layer = dynamic_cast<ObjectLayer*>(object->GetActiveLayer());
            if (!layer)
                continue;
            // GPU data is made on demand here, because the vertex count below is read from the
            // position buffer and a layer without buffers would be left out of the bake.
            if (createGpuData && !layer->m_gpuDataCreated)
                layer->CreateGPUData();
            // Both buffers must exist, since a ray needs a position and a normal; otherwise the
            // count stays 0 and the source gets no span.
            if (layer->m_positionBuffer && layer->m_normalBuffer)
                count = layer->m_positionBuffer->m_elementCount;
        }
        else if (auto* net = PathTracerOwnerLinks::LinkedOfKind<BakedSurfaceNetNode>(m_objectsInput, i,
                                                                                    kBakedSurfaceNetPrime))
        {
            if (net->GetPositionBuffer() && net->GetNormalBuffer())
                count = net->GetPositionBuffer()->m_elementCount;
        }
        if (count == 0)
            continue;
        // The count is above 0 only for the two kinds tested above, so the null case and foreign
        // node types never reach this cast.
        spans.push_back({static_cast<Scenegraph::BaseNode*>(linked), offset, count});
        offset += count;
    }
    return spans;
}

// ---- The bake frame -----------------------------------------------------------

void LightingBakeNode::ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    m_bakedLightmap.Reset();
    // The last baked map has already been released at this point, so every early return below
    // leaves the node without a map, and the preview and the copy then do nothing.
    if (!m_shader || !renderManager)
        return;
    BaseShader& shader = *m_shader;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return;
    // 2.-4.
    TriangleOctree* octree = ChooseOctree(ctx, renderManager);
    if (!octree)
        return;
    D3D11::TextureArray* sky = LinkedSkybox();
    // The mask and the grid transform are set before the rays are generated, because the
    // generators run on this same effect.
    shader.SetParam("AFFECTINGOBJECTMASK", AffectingObjectMask(renderManager));
    shader.SetParam("WORLDTOGRIDTRANSFORM", octree->m_worldToGridTransform);
    // 5.
    D3D11::StructuredBufferLease rays;
    // Each generator returns an empty lease when a technique, a target or its sources are missing.
    // An unknown mode ends the bake here.
    switch (m_mode)
    {
    case kCameraMap: rays = GenerateCameraMapRays(ctx, renderManager, *octree); break;
    case kUvMap: rays = GenerateLightMapRays(ctx, renderManager, *octree); break;
    case kVertexColours: rays = GenerateVertexRays(ctx, *octree); break;
    default: return;
    }
    if (!rays)
        return;
    // 6.
    D3D11::StructuredBufferLease rayCount = cache->LeaseStructuredBuffer(1, sizeof(uint32_t), false, false);
    // One 32-bit word is enough, as it holds just the number of rays.
    if (!rayCount)
        return;
    // The ray buffer has a slot for each texel or vertex, but not all of them need to be filled.
    // Its append counter is copied on the GPU, so the tracer learns the real number without a
    // stall for a CPU readback.
    rays->CopyCountToBuffer(rayCount.Get());
    // 7.
    m_pathTracer.ResetOutput(ctx);
    // The output is reset once before the loop and not between passes, so the passes of one frame
    // add up in the same slots. More passes mean less noise at a proportional cost in tracing.
    for (uint32_t pass = 0; pass < m_numRefinementPasses; ++pass)
        m_pathTracer.Trace(ctx, renderManager, octree, nullptr, rays.Get(), rayCount.Get(), sky,
                           m_emissiveSurfaceIntensityScale.m_currentValue);
    // Counts the bakes that got as far as tracing, whether or not the output step then succeeds.
    ++m_bakedFrames;
    // 8.
    D3D11::StructuredBuffer* results = m_pathTracer.m_outputBuffer.Get();
    // The results may be null if the tracer made no output buffer; the output steps check for that
    // themselves. The default branch can only be the vertex mode, since other values have returned
    // above.
    switch (m_mode)
    {
    case kCameraMap: EmitLightmap(ctx, results, rays.Get()); break;
    case kUvMap: ApplyLightMap(ctx, renderManager, results, rays.Get()); break;
    default: ApplyVertexResults(ctx, results, rays.Get()); break;
    }
    // 9. The leases give the buffers back.
}

// Hands out an append buffer that is empty and already bound for writing. Callers must have
// checked m_shader, and must unbind RWRAYINPUTBUFFER when their dispatches are done. A count of 0,
// a missing cache or a failed lease gives an empty lease.
D3D11::StructuredBufferLease LightingBakeNode::LeaseRayBuffer(RenderContext& ctx, uint32_t count)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || count == 0)
        return {};
    D3D11::StructuredBufferLease rays = cache->LeaseStructuredBuffer(count, sizeof(BidirRay), true, false);
    if (!rays)
        return {};
    // Leased memory can hold the rays of an earlier user, so each slot is marked empty and the
    // append counter starts again at 0. Without this, old rays or an old count could reach the
    // tracer.
    rays->ClearUAVUint(kEmptySlot);
    rays->ResetCounter();
    m_shader->SetWritable("RWRAYINPUTBUFFER", rays.Get());
    return rays;
}

// Draws the linked objects from the bake camera into colour, normal and depth targets, then lets a
// compute pass turn those texels into rays. The view of the frame is replaced for the duration and
// put back before the return.
D3D11::StructuredBufferLease LightingBakeNode::GenerateCameraMapRays(RenderContext& ctx, RenderManager* renderManager,
                                                                    const TriangleOctree& octree)
{
    using LightingBakeDetail::Format;
    // 1.
    if (!m_shader || !m_shader->GetTechniqueByName("GenerateCameraMapRays"))
        return {};
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderServices* services = ctx.Services();
    if (!cache || !services)
        return {};
    // 2. The view comes back when the step ends.
    DeferredOutputSteps::SavedViewState savedView(ctx);
    // The clip planes are saved separately and written back by hand at the end. The one return
    // after this line, for a missing camera, happens before they are changed.
    const float nearClip = ctx.m_nearClip, farClip = ctx.m_farClip;
    // 3.
    Scenegraph::BaseCameraNode* camera = ctx.m_camera;
    // Only the first link is looked at. If it is not a camera, the camera of the frame is used.
    if (m_cameraInput.GetNumNodes() > 0)
        if (auto* linked = PathTracerOwnerLinks::LinkedOfKind<Scenegraph::BaseCameraNode>(m_cameraInput, 0, kCameraPrime))
            camera = linked;
    if (!camera)
        return {};
    // 4.
    camera->BuildProjection(float(m_lightmapWidth) / float(m_lightmapHeight));
    // Copied after BuildProjection, which has just been given the aspect ratio of the map, 2 for a
    // 1024 x 512 map. UpdateViewProjection comes after both assignments because it combines them.
    ctx.m_view = camera->m_view;
    ctx.m_projection = camera->m_projection;
    ctx.UpdateViewProjection();
    ctx.m_nearClip = camera->GetNearClip();
    ctx.m_farClip = camera->GetFarClip();
    // Kept beyond the step, so that CopyLightmapToMemory can report the matrices the map was baked
    // with after the frame's own view is back.
    m_bakeView = ctx.m_view;
    m_bakeProjection = ctx.m_projection;
    // 5.
    D3D11::RenderTargetLease colour = cache->LeaseRenderTarget(m_lightmapWidth, m_lightmapHeight,
                                                               Format::R16G16B16A16_Float, 1);
    D3D11::RenderTargetLease normal = cache->LeaseRenderTarget(m_lightmapWidth, m_lightmapHeight,
                                                               Format::R16G16B16A16_Float, 1);
    D3D11::DepthStencilLease depth = cache->LeaseDepthStencil(m_lightmapWidth, m_lightmapHeight,
                                                              Format::D24_Unorm_S8_Uint, 1);
    D3D11::StructuredBufferLease rays;
    // A failed lease skips the work but does not return, so the clip planes below are restored on
    // this path too.
    if (colour && normal && depth)
    {
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Texels that no object covers keep a zero colour and a zero normal, and a depth of 1, the
        // far plane.
        RenderLayer::ClearTarget(colour.Get(), zero);
        RenderLayer::ClearTarget(normal.Get(), zero);
        depth->Clear(1.0f);
        D3D11::RenderTarget* const targets[2] = {colour.Get(), normal.Get()};
        if (services->TargetStack().Push(targets, 2, depth.Get(), false))
        {
            (void)services->TargetStack().Apply();
            // 6.
            DrawLinkedObjects(ctx, renderManager);
            // The earlier targets must be bound again before the compute pass: Direct3D 11 does
            // not let a texture be read by a shader while it is still bound as an output.
            if (services->TargetStack().Pop())
                (void)services->TargetStack().Apply();
        }
        // 7.
        rays = AppendCameraMapRays(ctx, colour->m_texture.Get(), normal->m_texture.Get(), depth->m_texture.Get(),
                                   octree);
    }
    // 8.
    ctx.m_nearClip = nearClip;
    ctx.m_farClip = farClip;
    return rays;
}

// Object and GPU particle nodes draw themselves through RenderInstance, while surface nets need
// their own capture call. Links of other kinds, and empty ones, are passed over.
void LightingBakeNode::DrawLinkedObjects(RenderContext& ctx, RenderManager* renderManager)
{
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* linked = m_objectsInput.GetNode(i);
        if (!linked)
            continue;
        if (linked->IsAKindOf(kObjectNodePrime) || linked->IsAKindOf(kGpuParticleRenderPrime))
        {
            if (auto* node = dynamic_cast<Scenegraph::BaseNode*>(linked))
                node->RenderInstance(ctx, RenderPassId::kGBuffer);
        }
        else if (auto* net = PathTracerOwnerLinks::LinkedOfKind<BakedSurfaceNetNode>(m_objectsInput, i,
                                                                                    kBakedSurfaceNetPrime))
        {
            net->RenderForCapture(ctx, renderManager, RenderPassId::kGBuffer);
        }
    }
}

D3D11::StructuredBufferLease LightingBakeNode::AppendCameraMapRays(RenderContext& ctx, D3D11::Texture* colour,
                                                                  D3D11::Texture* normal, D3D11::Texture* depth,
                                                                  const TriangleOctree& octree)
{
    D3D11::ShaderTechnique* technique = m_shader ? m_shader->GetTechniqueByName("GenerateCameraMapRays") : nullptr;
    if (!technique)
        return {};
    // One slot per texel, the most this pass can need: a 512 x 512 map takes 262144 slots and is
    // covered by 64 x 64 groups.
    D3D11::StructuredBufferLease rays = LeaseRayBuffer(ctx, m_lightmapWidth * m_lightmapHeight);
    if (!rays)
        return {};
    BaseShader& shader = *m_shader;
    DeferredOutputSteps::GpuLabel label("GenerateCameraMapRays");
    shader.SetParam("WORLDTOGRIDTRANSFORM", octree.m_worldToGridTransform);
    shader.SetParam("COLOURBUFFER", colour);
    shader.SetParam("NORMALBUFFER", normal);
    shader.SetParam("DEPTHBUFFER", depth);
    shader.SetUIntParam("LIGHTMAPWIDTH", m_lightmapWidth);
    shader.SetUIntParam("LIGHTMAPHEIGHT", m_lightmapHeight);
    shader.SetTechnique(technique);
    shader.Dispatch(ctx, LightingBakeDetail::Groups(m_lightmapWidth, LightingBakeDetail::kGroupSide),
                    LightingBakeDetail::Groups(m_lightmapHeight, LightingBakeDetail::kGroupSide), 1);
    // The tracer reads this buffer next, and Direct3D 11 cannot bind one resource for writing and
    // reading at once.
    shader.SetWritable("RWRAYINPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    // The three textures are leased by the caller and go back to the cache soon, so the shared
    // effect must not keep pointing at them.
    for (const char* semantic : {"COLOURBUFFER", "NORMALBUFFER", "DEPTHBUFFER"})
        shader.SetParam(semantic, static_cast<D3D11::Texture*>(nullptr));
    return rays;
}

// Works like the camera variant, but the surfaces are drawn flat at their lightmap coordinates, so
// a texel stands for a place on an object and not for something a camera sees.
D3D11::StructuredBufferLease LightingBakeNode::GenerateLightMapRays(RenderContext& ctx, RenderManager*,
                                                                   const TriangleOctree& octree)
{
    using LightingBakeDetail::Format;
    // 1.
    D3D11::ShaderTechnique* technique = m_shader ? m_shader->GetTechniqueByName("GenerateLightMapRays") : nullptr;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderServices* services = ctx.Services();
    if (!technique || !cache || !services)
        return {};
    BaseShader& shader = *m_shader;
    // 2.
    D3D11::RenderTargetLease positions = cache->LeaseRenderTarget(m_lightmapWidth, m_lightmapHeight,
                                                                  Format::R32G32B32A32_Float, 1);
    // The normals make do with 16-bit floats, while the positions take 32 bits, since rays start
    // from them and a rounded start would shift off the surface.
    D3D11::RenderTargetLease normals = cache->LeaseRenderTarget(m_lightmapWidth, m_lightmapHeight,
                                                                Format::R16G16B16A16_Float, 1);
    if (!positions || !normals)
        return {};
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    RenderLayer::ClearTarget(positions.Get(), zero);
    RenderLayer::ClearTarget(normals.Get(), zero);
    // 3. The objects' lightmap coordinates lay their surfaces out.
    D3D11::RenderTarget* const targets[2] = {positions.Get(), normals.Get()};
    // There is no depth target, so depth does not decide between surfaces that share lightmap
    // coordinates. Objects that are to be baked together need separate areas of the map.
    if (services->TargetStack().Push(targets, 2, nullptr, false))
    {
        (void)services->TargetStack().Apply();
        DrawLightmapUvs(ctx);
        // Both targets are read by the dispatch below, so they have to be off the output stage by
        // then.
        if (services->TargetStack().Pop())
            (void)services->TargetStack().Apply();
    }
    // 4.
    D3D11::StructuredBufferLease rays = LeaseRayBuffer(ctx, m_lightmapWidth * m_lightmapHeight);
    if (!rays)
        return {};
    DeferredOutputSteps::GpuLabel label("GenerateLightMapRays");
    shader.SetParam("WORLDTOGRIDTRANSFORM", octree.m_worldToGridTransform);
    shader.SetParam("POSITIONBUFFER", positions->m_texture.Get());
    shader.SetParam("NORMALBUFFER", normals->m_texture.Get());
    shader.SetUIntParam("LIGHTMAPWIDTH", m_lightmapWidth);
    shader.SetUIntParam("LIGHTMAPHEIGHT", m_lightmapHeight);
    shader.SetTechnique(technique);
    shader.Dispatch(ctx, LightingBakeDetail::Groups(m_lightmapWidth, LightingBakeDetail::kGroupSide),
                    LightingBakeDetail::Groups(m_lightmapHeight, LightingBakeDetail::kGroupSide), 1);
    shader.SetWritable("RWRAYINPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetParam("POSITIONBUFFER", static_cast<D3D11::Texture*>(nullptr));
    shader.SetParam("NORMALBUFFER", static_cast<D3D11::Texture*>(nullptr));
    // 5. The leases give the targets back.
    return rays;
}

// Draws object nodes with an active object layer; surface nets take no part in the lightmap
// layout.
void LightingBakeNode::DrawLightmapUvs(RenderContext& ctx)
{
    D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName("RenderLightmapUvs");
    if (!technique)
        return;
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
    {
        auto* object = PathTracerOwnerLinks::LinkedOfKind<ObjectNode>(m_objectsInput, i, kObjectNodePrime);
        auto* layer = object ? dynamic_cast<ObjectLayer*>(object->GetActiveLayer()) : nullptr;
        if (!layer)
            continue;
        // Set again for each object, so that no draw depends on the technique the previous one
        // left selected.
        m_shader->SetTechnique(technique);
        layer->DrawWithShader(ctx, object->m_worldMatrix, m_shader);
    }
}

// Fills one ray buffer from several vertex sources, with one dispatch for each, and remembers the
// spans for the readback.
D3D11::StructuredBufferLease LightingBakeNode::GenerateVertexRays(RenderContext& ctx, const TriangleOctree& octree)
{
    // 1.
    D3D11::ShaderTechnique* technique = m_shader ? m_shader->GetTechniqueByName("GenerateVertexRays") : nullptr;
    if (!technique)
        return {};
    // 2.
    const std::vector<VertexSpan> spans = CollectVertexSources(ctx, true);
    // The spans are packed without gaps, so the end of the last one is the total: (0, 100) and
    // (100, 50) give 150. A total of 0 yields an empty lease below, which ends the bake.
    const uint32_t total = spans.empty() ? 0 : spans.back().m_offset + spans.back().m_count;
    // 3. Each source owns the output slots after those of the sources
    // before it, so that the sums of different objects never meet.
    D3D11::StructuredBufferLease rays = LeaseRayBuffer(ctx, total);
    if (!rays)
        return {};
    DeferredOutputSteps::GpuLabel label("GenerateVertexRays");
    for (const VertexSpan& span : spans)
    {
        D3D11::StructuredBuffer* positions = nullptr;
        D3D11::StructuredBuffer* normals = nullptr;
        // A span stores just the node, offset and count, so the buffers are looked up again here
        // by the kind of node. If they are missing, AppendVertexRays skips the source and its
        // slots stay empty.
        if (auto* object = dynamic_cast<ObjectNode*>(span.m_node))
        {
            auto* layer = dynamic_cast<ObjectLayer*>(object->GetActiveLayer());
            positions = layer ? layer->m_positionBuffer.Get() : nullptr;
            normals = layer ? layer->m_normalBuffer.Get() : nullptr;
        }
        else if (auto* net = dynamic_cast<BakedSurfaceNetNode*>(span.m_node))
        {
            positions = net->GetPositionBuffer();
            normals = net->GetNormalBuffer();
        }
        // The append counter is not reset between sources, so their rays follow one another in the
        // buffer, while the offset tells where the result of each vertex belongs.
        AppendVertexRays(ctx, *rays, positions, normals, span.m_node->m_worldMatrix, span.m_offset, span.m_count,
                         octree);
    }
    // Stored only once the rays exist. ApplyVertexResults uses these spans to find each source's
    // slots in the sums of the same bake.
    m_vertexSpans = spans;
    return rays;
}

void LightingBakeNode::AppendVertexRays(RenderContext& ctx, D3D11::StructuredBuffer& rays,
                                        D3D11::StructuredBuffer* positions, D3D11::StructuredBuffer* normals,
                                        const Core::Matrix& world, uint32_t offset, uint32_t count,
                                        const TriangleOctree& octree)
{
    D3D11::ShaderTechnique* technique = m_shader ? m_shader->GetTechniqueByName("GenerateVertexRays") : nullptr;
    if (!technique || !positions || !normals || count == 0)
        return;
    BaseShader& shader = *m_shader;
    // Bound on every call because the end of this method unbinds it, and the previous source has
    // already been through here.
    shader.SetWritable("RWRAYINPUTBUFFER", &rays);
    shader.SetParam("WORLDTOGRIDTRANSFORM", octree.m_worldToGridTransform);
    shader.SetParam("INPOSITIONBUFFER", positions);
    shader.SetParam("INNORMALBUFFER", normals);
    // Vertex v of this source belongs to output slot offset + v, which is the slot ReadVertexBytes
    // looks up later.
    shader.SetUIntParam("OUTPUTOFFSET", offset);
    shader.SetUIntParam("NUMVERTICES", count);
    shader.SetParam("OBJECTWORLD", world);
    shader.SetTechnique(technique);
    // The last group may be partly idle: 1000 vertices take 16 groups, that is 1024 threads, and
    // NUMVERTICES lets the shader tell the 24 surplus ones apart.
    shader.Dispatch(ctx, LightingBakeDetail::Groups(count, LightingBakeDetail::kVertexGroup), 1, 1);
    shader.SetWritable("RWRAYINPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetParam("INPOSITIONBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetParam("INNORMALBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
}

// ---- Results ------------------------------------------------------------------

void LightingBakeNode::EmitLightmap(RenderContext& ctx, D3D11::StructuredBuffer* results, D3D11::StructuredBuffer* rays)
{
    // Writes the traced sums into a fresh float map, mixed with the previous one, then cleans it
    // and packs it to 8 bits. Both map modes end up here.
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!m_shader || !cache)
        return;
    BaseShader& shader = *m_shader;
    const uint32_t width = m_lightmapWidth, height = m_lightmapHeight;
    // 1.
    D3D11::TextureLease map = LightingBakeDetail::LeaseFloatMap(*cache, width, height);
    if (!map)
        return;
    // A leased map can hold old contents, and the dispatch need not write every texel, so it
    // starts from zero.
    LightingBakeDetail::ClearFloat(*map);
    shader.SetWritable("RWCURRENTLIGHTMAP", map.Get());
    shader.SetParam("RESULTOUTPUTBUFFER", results);
    shader.SetParam("RAYINPUTBUFFER", rays);
    shader.SetUIntParam("LIGHTMAPWIDTH", width);
    shader.SetUIntParam("LIGHTMAPHEIGHT", height);
    shader.SetParam("PREVIOUSRESULTLIGHTMAP", m_currentLightmap.Get());
    // A previous map takes part only if one exists and the time is past kBlendStartTime. Otherwise
    // its weight is 0, so the first frames do not drag along an early, unsettled result.
    const bool blend = m_currentLightmap && ctx.m_time > kBlendStartTime;
    shader.SetFloatParam("PREVIOUSFRAMEWEIGHT", blend ? m_previousFrameBlend.m_currentValue : 0.0f);
    // 2. One thread per ray slot, in groups laid over the map's 8 x 8 tiles
    // (at least W x H / 64 of them, rounded up, so that no slot is lost).
    D3D11::ShaderTechnique* emit = shader.GetTechniqueByName("EmitLightmapResult");
    // If the technique or one of the buffers is missing, the cleared map still goes through the
    // steps below.
    if (emit && results && rays)
    {
        DeferredOutputSteps::GpuLabel label("EmitLightmapResult");
        shader.SetTechnique(emit);
        shader.Dispatch(ctx, LightingBakeDetail::Groups(width, LightingBakeDetail::kGroupSide),
                        LightingBakeDetail::Groups(height, LightingBakeDetail::kGroupSide), 1);
    }
    // The new map is read by the cleanup right after this, so it must no longer be bound for
    // writing. The previous map is unbound before the assignment below lets go of it.
    shader.SetWritable("RWCURRENTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
    shader.SetParam("PREVIOUSRESULTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
    // 3.
    m_currentLightmap = std::move(map);
    // 4.
    D3D11::TextureLease cleaned = CleanupLightmap(ctx, *cache, m_currentLightmap.Get());
    // 5.-6.
    CompressLightmap(ctx, *cache, cleaned ? cleaned.Get() : m_currentLightmap.Get());
}

// Writes a cleaned copy and leaves the source map untouched. m_currentLightmap therefore keeps the
// uncleaned values, and the cleanup does not build up through the blend from frame to frame. On an
// empty result the caller packs the uncleaned map.
D3D11::TextureLease LightingBakeNode::CleanupLightmap(RenderContext& ctx, D3D11::RenderTargetCache& cache,
                                                      D3D11::Texture* map)
{
    D3D11::ShaderTechnique* cleanup = m_shader->GetTechniqueByName("CleanupLightmapResult");
    if (!cleanup)
        return {};
    // A second map is needed because the pass reads neighbouring data from one texture while it
    // writes another; the same texture cannot be bound both ways.
    D3D11::TextureLease cleaned = LightingBakeDetail::LeaseFloatMap(cache, m_lightmapWidth, m_lightmapHeight);
    if (!cleaned)
        return {};
    DeferredOutputSteps::GpuLabel label("CleanupLightmapResult");
    m_shader->SetWritable("RWCURRENTLIGHTMAP", cleaned.Get());
    m_shader->SetParam("CURRENTLIGHTMAP", map);
    m_shader->SetUIntParam("LIGHTMAPWIDTH", m_lightmapWidth);
    m_shader->SetUIntParam("LIGHTMAPHEIGHT", m_lightmapHeight);
    m_shader->SetTechnique(cleanup);
    m_shader->Dispatch(ctx, LightingBakeDetail::Groups(m_lightmapWidth, LightingBakeDetail::kGroupSide),
                       LightingBakeDetail::Groups(m_lightmapHeight, LightingBakeDetail::kGroupSide), 1);
    m_shader->SetWritable("RWCURRENTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
    m_shader->SetParam("CURRENTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
    return cleaned;
}

// Reduces the float map to one 8-bit channel by drawing a full quad into a render target, then
// copies that into a texture which outlives this call.
void LightingBakeNode::CompressLightmap(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::Texture* map)
{
    using LightingBakeDetail::Format;
    RenderServices* services = ctx.Services();
    if (!services)
        return;
    D3D11::RenderTargetLease target = cache.LeaseRenderTarget(m_lightmapWidth, m_lightmapHeight, Format::R8_Unorm, 1);
    if (!target)
        return;
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    RenderLayer::ClearTarget(target.Get(), zero);
    D3D11::ShaderTechnique* compress = m_shader->GetTechniqueByName("CompressTo8Bit");
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    // Push comes last in the condition, so a missing technique or quad leaves the target stack
    // alone and needs no matching Pop.
    if (compress && m_quadGeometry && services->TargetStack().Push(targets, 1, nullptr, false))
    {
        (void)services->TargetStack().Apply();
        m_shader->SetParam("CURRENTLIGHTMAP", map);
        m_shader->SetTechnique(compress);
        (void)m_quadGeometry->Draw(ctx, m_shader);
        if (services->TargetStack().Pop())
            (void)services->TargetStack().Apply();
        m_shader->SetParam("CURRENTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
    }
    // The render target is only leased for this call and returns to the cache at its end, while
    // m_bakedLightmap is kept until the next bake. Size and format equal those of the target, as
    // CopyResource requires.
    m_bakedLightmap = cache.LeaseTexture(m_lightmapWidth, m_lightmapHeight, Format::R8_Unorm, Format::R8_Unorm, 1,
                                         false, Format::Unknown);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (m_bakedLightmap && context)
        context->CopyResource(m_bakedLightmap->m_texture.Get(), target->m_texture->m_texture.Get());
}

void LightingBakeNode::ApplyLightMap(RenderContext& ctx, RenderManager* renderManager, D3D11::StructuredBuffer* results,
                                     D3D11::StructuredBuffer* rays)
{
    // Has to run first, because it creates the m_bakedLightmap that the loop below hands out.
    EmitLightmap(ctx, results, rays);
    if (!renderManager)
        return;
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
    {
        const Core::BaseNode* linked = m_objectsInput.GetNode(i);
        if (!linked)
            continue;
        for (int32_t e = 0; e < renderManager->m_elements.GetCount(); ++e)
        {
            // Elements of other kinds have no lightmap slot, so the cast filters them out.
            auto* mesh = dynamic_cast<MeshRenderElement*>(renderManager->m_elements[e]);
            // The node keeps the lease and the element is handed the texture from it. If packing
            // produced no map, the element gets null and loses any earlier lightmap.
            if (mesh && mesh->BelongsToNode(linked))
                mesh->m_state.m_lightmapTexture = m_bakedLightmap.Get();
        }
    }
}

void LightingBakeNode::ApplyVertexResults(RenderContext& ctx, D3D11::StructuredBuffer* results, D3D11::StructuredBuffer*)
{
    // Object layers only get their GPU data; the baked values go to the
    // vertex sources' spans of the node's lighting array.
    (void)CollectVertexSources(ctx, true);
    if (!results)
        return;
    // The staging buffer is kept between frames and made again only when the number of results
    // changes. A failed creation leaves the old one in place and ends the step.
    if (!m_outputReadback || m_outputReadback->m_elementCount != results->m_elementCount)
    {
        auto readback = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!readback->CreateStaging(results->m_elementCount, results->m_elementSize))
            return;
        m_outputReadback = readback;
    }
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    // The CPU cannot map the tracer's own buffer, so the sums pass through a staging copy of the
    // same size.
    context->CopyResource(m_outputReadback->m_buffer.Get(), results->m_buffer.Get());
    (void)m_outputReadback->ReadMapped(true, [&](const void* data) {
        // The pointer is good only while the buffer is mapped, so the conversion to bytes happens
        // inside the callback. The element count keeps spans that reach beyond the results from
        // reading past the end.
        ReadVertexBytes(static_cast<const BidirOutputElement*>(data), m_outputReadback->m_elementCount, m_vertexSpans,
                        m_vertexLighting);
    });
}

// ---- Preview and copies -------------------------------------------------------

void LightingBakeNode::DrawPreview(RenderContext& ctx)
{
    // Draws into whatever target is bound at the time. The vertex mode has no map to show, and a
    // bake that ended early has left none.
    if ((m_mode != kCameraMap && m_mode != kUvMap) || !m_bakedLightmap || !m_shader || !m_quadGeometry)
        return;
    D3D11::ShaderTechnique* copy = m_shader->GetTechniqueByName("CopyToScreen");
    if (!copy)
        return;
    m_shader->SetParam("CURRENTLIGHTMAP", m_bakedLightmap.Get());
    m_shader->SetTechnique(copy);
    (void)m_quadGeometry->Draw(ctx, m_shader);
    // The next bake releases this map, so the effect must not hold on to it.
    m_shader->SetParam("CURRENTLIGHTMAP", static_cast<D3D11::Texture*>(nullptr));
}

// Binds the colour target of the first render layer without depth, draws the preview over it and
// then restores the earlier targets.
void LightingBakeNode::RenderPreview(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_visualiseResults || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* layer = renderManager->m_renderLayers[0];
    RenderServices* services = ctx.Services();
    if (!layer || !layer->m_colourTarget || !services)
        return;
    D3D11::RenderTarget* const targets[1] = {layer->m_colourTarget.Get()};
    // A failed push has changed nothing, so there is no Pop to make up for.
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    (void)services->TargetStack().Apply();
    DrawPreview(ctx);
    if (services->TargetStack().Pop())
        (void)services->TargetStack().Apply();
}

// Copies the map as tightly packed bytes, so the destination must hold width * height of them. The
// matrix is written before any check and is therefore valid even when the result is false.
bool LightingBakeNode::CopyLightmapToMemory(uint8_t* destination, uint32_t width, uint32_t height, Core::Matrix* matrix)
{
    using LightingBakeDetail::Format;
    // 1.
    if (matrix)
        *matrix = m_bakeView * m_bakeProjection;
    // 2. A map baked at another size than the destination's is not copied:
    // its rows would run past the buffer or leave it partly stale.
    if ((m_mode != kCameraMap && m_mode != kUvMap) || !m_bakedLightmap || !destination)
        return false;
    const uint32_t mapWidth = m_bakedLightmap->m_desc.width, mapHeight = m_bakedLightmap->m_desc.height;
    if (mapWidth != width || mapHeight != height)
        return false;
    // 3.
    if (!m_readbackTexture || m_readbackTexture->m_desc.width != mapWidth || m_readbackTexture->m_desc.height != mapHeight)
    {
        // The staging texture is kept for later calls and replaced only when the map size changes;
        // the member is not touched if creation fails.
        auto readback = Core::MakeRefAdopted(new D3D11::Texture);
        if (!readback->CreateStaging(mapWidth, mapHeight, Format::R8_Unorm))
            return false;
        m_readbackTexture = readback;
    }
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return false;
    context->CopyResource(m_readbackTexture->m_texture.Get(), m_bakedLightmap->m_texture.Get());
    // Rows of a mapped texture can be padded, so each is copied by itself: with a width of 100 and
    // a pitch of 256, row 2 is read from byte 512 and written to byte 200.
    return m_readbackTexture->ReadMapped(0, true, [&](const D3D11::TextureMapping& mapping) {
        const auto* rows = static_cast<const uint8_t*>(mapping.data);
        for (uint32_t r = 0; r < mapHeight; ++r)
            std::memcpy(destination + size_t(r) * mapWidth, rows + size_t(r) * mapping.rowPitch, mapWidth);
    });
}

} // namespace Halvenmark::Fwd
