/*
 * Traces rays through a triangle octree on the GPU and composites the result over the deferred
 * image. Submission queues a job behind the G-buffer pass, and that job calls RenderRays of the
 * CSG or the transparency tracer. Each one calls SetUp, generates rays into a counted buffer,
 * turns the count into indirect dispatch arguments, traces, and ends with Finish and
 * ClearFrameParameters. All passes share the parameters of one effect, so a buffer must be unbound
 * from its writable slot before a later pass reads it, and the other way round.
 */
#include "Fwd/GlobalIllumination/OctreeRaytracers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Core/System/NodeInput.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/GlobalIllumination/GlassLightRecords.h"
#include "Fwd/GlobalIllumination/LightmapBaker.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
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
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kCSGRaytracer;
extern const size_t kCSGRaytracerSize;
extern const uint8_t* const kTransparencyRaytracer;
extern const size_t kTransparencyRaytracerSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace OctreeRaytracerDetail {

using Platform::Gpu::Format;

constexpr const char* kQuadKey = "OctreeRaytracer/quad";
// Fill for the hit buffer before tracing, so that a pixel no ray has written differs from one that
// holds zeros.
constexpr uint32_t kEmptyWords = 0xFFFFFFFFu;

// Rounds up so that a partly covered group at the right or bottom edge still runs. Were the group
// side 8, 1920 pixels would give 240 groups and 1921 would give 241.
uint32_t Groups(uint32_t side)
{
    return (side + OctreeRaytracerNode::kGroupSide - 1) / OctreeRaytracerNode::kGroupSide;
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace OctreeRaytracerDetail

void OctreeRaytracerRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The job is reference counted and can outlive its node in a pass's list; the node's
    // destructor clears this pointer, and the job then does nothing.
    if (m_node)
        m_node->RenderRays(ctx, renderManager);
}

OctreeRaytracerNode::OctreeRaytracerNode(const char* effectKey, const uint8_t* blob, size_t blobSize)
    : m_renderJob(new OctreeRaytracerRenderJob(this), Core::AdoptRef)
{
    m_cutObjectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_triangleOctreeInput.AddAllowedNodeType(kTriangleOctreeNodePrime);
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_skyboxInput.AddAllowedNodeType(kSkyboxPrime);
    // Without a device or services only the input filters are set up. The GPU members stay empty,
    // and SetUp refuses to render.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    auto count = Core::MakeRefAdopted(new D3D11::RawBuffer());
    // This and the buffers below are kept only if their creation succeeded, so a non-null member
    // can be used without a further check.
    if (count->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false))
        m_rayCountBuffer = count;
    auto lights = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
    if (lights->Create(GlassLightRecords::kBufferBytes))
        m_lightBuffer = lights;
    // Bound when no skybox is linked, so that the effect has a cube to sample in every case.
    auto sky = Core::MakeRefAdopted(new D3D11::TextureArray());
    const uint32_t black = 0;
    if (sky->CreateDefaultCube(&black, OctreeRaytracerDetail::Format::R8G8B8A8_Unorm))
        m_emptySkybox = sky;
    m_sharedShader = services->SharedBuiltInEffect(effectKey, blob, blobSize);
    // Both tracers ask for the quad under the same key and therefore share one geometry.
    m_quadGeometry = services->Shared<BaseGeometry>(OctreeRaytracerDetail::kQuadKey,
                                                    [] { return CreateQuadGeometry(false, false, false); });
    // A plain pointer into the shared effect; m_sharedShader holds the reference that keeps it
    // alive.
    m_shader = m_sharedShader.Get();
}

OctreeRaytracerNode::~OctreeRaytracerNode()
{
    // Cuts the link first, since a pass may still hold the job after the node is gone. The plain
    // shader pointer is cleared before the reference behind it is released.
    m_renderJob->m_node = nullptr;
    m_shader = nullptr;
    PathTracerOwnerLinks::ReleaseSharedDrawing(m_quadGeometry, m_sharedShader);
}

int32_t OctreeRaytracerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    const int32_t count = PathTracerOwnerLinks::AppendInputs(
        out, capacity, {&m_cutObjectsInput, &m_triangleOctreeInput, &m_boundingBoxInput, &m_skyboxInput});
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t OctreeRaytracerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return PathTracerOwnerLinks::AppendEnvelopes(out, capacity, {&m_envmapBrightness});
}

void OctreeRaytracerNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    RenderManager* renderManager =
        PathTracerOwnerLinks::SubmissionManager(*this, ctx, rm, *m_renderJob, m_shader, m_sharedShader.Get());
    if (!renderManager)
        return;
    // Runs after the G-buffer pass because SetUp binds the depth, colour and normal targets that
    // pass fills. Without such a pass nothing is queued.
    if (RenderPass* gBufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        gBufferPass->AddPostJob(m_renderJob.Get());
}

void OctreeRaytracerNode::ResetState()
{
    Scenegraph::Node::ResetState();
    // The node's own octree is generated once and then kept; dropping the buffers and the flag
    // together makes the next SetUp generate it from the scene as it is then.
    m_octree.ReleaseBuffers();
    m_octreeBuilt = false;
}

void OctreeRaytracerNode::SetOctreeShader(BaseShader* shader)
{
    // Affects the node's own octree, not one that comes from a linked octree node.
    m_octree.m_shader = Core::Ref<BaseShader>(shader);
}

// Collects one bit per object index of the linked nodes. The index is taken modulo 32, so index 5
// and index 37 both set bit 5 (0x20).
uint32_t OctreeRaytracerNode::CutObjectMask(const RenderManager& renderManager) const
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < m_cutObjectsInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* cut = m_cutObjectsInput.GetNode(i);
        if (!cut || !cut->IsAKindOf(kObjectNodePrime))
            continue;
        for (int32_t e = 0; e < renderManager.m_elements.GetCount(); ++e)
        {
            const RenderElement* element = renderManager.m_elements[e];
            // The search goes on after a match because one node can own several render elements,
            // each with its own index. Elements with a negative index have no bit and are left
            // out.
            if (element && element->m_node == cut && element->GetObjectIndex() >= 0)
                mask |= 1u << (uint32_t(element->GetObjectIndex()) % 32u);
        }
    }
    return mask;
}

TriangleOctreeNode* OctreeRaytracerNode::LinkedOctreeNode() const
{
    return PathTracerOwnerLinks::FirstOctreeNode(m_triangleOctreeInput);
}

void OctreeRaytracerNode::Unbind(const char* semantic)
{
    // The cast picks the structured-buffer overload; a bare nullptr would not say which parameter
    // kind is meant.
    m_shader->SetParam(semantic, static_cast<D3D11::StructuredBuffer*>(nullptr));
}

void OctreeRaytracerNode::UnbindWritable(const char* semantic)
{
    m_shader->SetWritable(semantic, static_cast<D3D11::StructuredBuffer*>(nullptr));
}

// Answers false when the technique cannot be selected. The callers ignore that, so one missing
// pass is skipped and the passes after it still run.
bool OctreeRaytracerNode::Run(RenderContext& ctx, const char* technique, uint32_t x, uint32_t y)
{
    if (!SelectTechnique(*m_shader, technique))
        return false;
    m_shader->Dispatch(ctx, x, y, 1);
    return true;
}

// Uses whatever PrepareIndirect last wrote into the argument buffer, so that call must come first,
// for the ray buffer about to be traced.
bool OctreeRaytracerNode::RunIndirect(RenderContext& ctx, const char* technique)
{
    if (!SelectTechnique(*m_shader, technique))
        return false;
    m_shader->DispatchIndirect(ctx, *m_dispatchArguments);
    return true;
}

// The number of rays is known only to the GPU. It is copied from the buffer's counter, and a
// single compute group turns it into dispatch arguments. Call this after the rays are generated
// and before their counter is reset, or the trace would get the wrong size.
void OctreeRaytracerNode::PrepareIndirect(RenderContext& ctx, D3D11::StructuredBuffer& rays)
{
    rays.CopyCountTo(m_rayCountBuffer.Get());
    m_shader->SetParam("COUNTBUFFER", m_rayCountBuffer.Get());
    m_shader->SetWritable("RWDRAWCALLBUFFER", m_dispatchArguments->GetWritableBuffer());
    (void)Run(ctx, "GenerateDispatchDrawCall", 1, 1);
    // The argument buffer must leave its writable slot before the indirect dispatch reads it.
    UnbindWritable("RWDRAWCALLBUFFER");
    (void)m_dispatchArguments->UpdateCountBuffer(nullptr);
}

// Fills the frame and binds what both tracers read; false means that something needed is missing
// and no ray may be traced. It overwrites the context's current layer and world matrix, which is
// why RenderRays creates its SavedViewState before calling.
bool OctreeRaytracerNode::SetUp(RenderContext& ctx, RenderManager* renderManager, bool depthSized, Frame& frame)
{
    // 1.
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0 || !D3D11::g_renderDevice ||
        !m_dispatchArguments || !m_rayCountBuffer)
        return false;
    RenderLayer* layer = renderManager->m_renderLayers[0];
    D3D11::DepthStencil* depth = layer ? layer->GetDepthTarget(ctx) : nullptr;
    frame.cache = RenderCache(ctx);
    if (!depth || !frame.cache)
        return false;
    frame.layer = layer;
    BaseShader& shader = *m_shader;
    layer->BindBuffers(ctx, &shader);
    // 2.
    TriangleOctreeNode* octreeNode = LinkedOctreeNode();
    // A linked octree node takes precedence. If it has no octree to give, the frame is skipped;
    // the node's own octree does not step in.
    frame.octree = octreeNode ? octreeNode->GetTriangleOctree() : &m_octree;
    if (!frame.octree)
        return false;
    ctx.m_currentRenderLayer = nullptr;
    // 3.
    uint32_t x = 0, y = 0;
    D3D11::g_renderDevice->GetViewport(x, y, frame.width, frame.height);
    if (depthSized)
    {
        // The transparency tracer works at the size of the depth target, whatever viewport is set
        // at the moment; the CSG tracer keeps the viewport's size.
        frame.width = depth->m_desc.width;
        frame.height = depth->m_desc.height;
    }
    // A zero side would mean buffers without elements and dispatches without groups.
    if (frame.width == 0 || frame.height == 0)
        return false;
    shader.SetUIntParam("OUTPUTBUFFERWIDTH", frame.width);
    shader.SetUIntParam("OUTPUTBUFFERHEIGHT", frame.height);
    // 4. - 6.
    D3D11::TextureArray* sky = PathTracerOwnerLinks::LastSkyboxCube(m_skyboxInput);
    shader.SetParam("SKYBOXCUBEMAP", sky ? sky : m_emptySkybox.Get());
    // With no sky linked the brightness is forced to 0, so the envelope's value has no effect on
    // the black cube.
    shader.SetFloatParam("ENVMAPBRIGHTNESS", sky ? m_envmapBrightness.m_currentValue : 0.0f);
    shader.SetParam("SCENEAMBIENTCOLOUR", LightmapBaker::SceneAmbientColour(ctx));
    shader.SetUIntParam("CUTOBJECTIDMASK", CutObjectMask(*renderManager));
    // 7.
    if (frame.octree == &m_octree)
    {
        // The octree's own volume comes from the context's world matrix: that of the linked box if
        // there is one, else this node's. It has to be in place before Generate runs.
        Core::BaseNode* box = m_boundingBoxInput.GetNumNodes() > 0 ? m_boundingBoxInput.GetNode(0) : nullptr;
        ctx.m_worldMatrix = box ? box->m_worldMatrix : m_worldMatrix;
        ctx.UpdateWorldMatrices();
        if (!m_octreeBuilt)
        {
            m_octree.ReleaseBuffers();
            m_octree.Generate(ctx, renderManager, false, nullptr, nullptr, true);
            m_octreeBuilt = true;
        }
        // Runs every frame, also when the triangles are kept from an earlier one, and must come
        // before the colour textures are rebuilt from what it collects.
        m_octree.CollectTextures(renderManager);
        // The colour array went back with the collection; the transparency
        // passes sample it.
        m_octree.RebuildColourTextures(ctx);
    }
    // A linked octree is not generated here, so it may still be without triangles or bricks;
    // tracing waits until both exist.
    if (!frame.octree->m_triangleBuffer || !frame.octree->m_brickIndexTexture)
        return false;
    // 8.
    frame.octree->SetShaderParameters(&shader);
    shader.SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    DeferredOutputSteps::SetTexture(&shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
    DeferredOutputSteps::SetTexture(&shader, "COLOURBUFFER", OctreeRaytracerDetail::TextureOf(layer->m_colourTarget));
    DeferredOutputSteps::SetTexture(&shader, "NORMALBUFFER", OctreeRaytracerDetail::TextureOf(layer->m_normalTarget));
    // 9.
    (void)LightmapBaker::WriteLightBuffer(m_lightBuffer.Get(), ctx.m_lightList, *frame.octree);
    shader.SetParamByName("DeferredLightBuffer", m_lightBuffer.Get());
    return true;
}

void OctreeRaytracerNode::Finish(RenderContext& ctx, const Frame& frame, D3D11::StructuredBuffer& output)
{
    using OctreeRaytracerDetail::Format;
    const D3D11::RenderTarget* composite = frame.layer->m_compositionBuffer.Get();
    // The new target takes over the format of the image it will replace, or a half-float one if
    // there is none yet.
    const Format format = composite ? composite->m_desc.format : Format::R16G16B16A16_Float;
    // Drawn into a fresh target instead of the current composition buffer, so that a failed draw
    // leaves the old image untouched.
    D3D11::RenderTargetLease screen = frame.cache->LeaseRenderTarget(frame.width, frame.height, format, 1);
    if (!screen || !m_quadGeometry)
        return;
    m_shader->SetParam("OUTPUTBUFFER", &output);
    bool drawn = false;
    if (DeferredOutputSteps::PushTarget(screen.Get()))
    {
        DeferredOutputSteps::GpuLabel label("CompositeToScreen");
        drawn = DeferredOutputSteps::DrawWithTechnique(ctx, m_shader, m_quadGeometry.Get(), "CompositeToScreen");
        DeferredOutputSteps::PopTarget();
    }
    Unbind("OUTPUTBUFFER");
    // The layer takes ownership of the lease only after a successful draw; otherwise the lease
    // goes back to the cache on return.
    if (drawn)
        frame.layer->m_compositionBuffer = std::move(screen);
}

// The effect is shared and the leased buffers return to the cache after the frame, so no slot may
// keep pointing at them. The list covers the slots of both tracers.
void OctreeRaytracerNode::ClearFrameParameters()
{
    for (const char* semantic : {"RAYBUFFER", "RAYOUTPUTBUFFER", "OUTPUTBUFFER", "COUNTBUFFER"})
        Unbind(semantic);
    for (const char* semantic : {"RWRAYBUFFER", "RWRAYOUTPUTBUFFER", "RWOUTPUTBUFFER"})
        UnbindWritable(semantic);
    TriangleOctree::ClearShaderParameters(m_shader);
}

// ---- the CSG tracer -----------------------------------------------------------------

CSGRaytracer::CSGRaytracer()
    : OctreeRaytracerNode("CSGRaytracer/effect", EmbeddedEffectBlob::kCSGRaytracer,
                          EmbeddedEffectBlob::kCSGRaytracerSize)
{
}

// Traces a coarse set of primary rays, adds rays in two finer rounds, follows the bounces and
// interpolates the hits in between. The subdivision size is the state that steers this: it is set
// before each round and again before each interpolation.
void CSGRaytracer::RenderRays(RenderContext& ctx, RenderManager* renderManager)
{
    DeferredOutputSteps::SavedViewState savedView(ctx);
    Frame frame;
    if (!SetUp(ctx, renderManager, false, frame))
        return;
    BaseShader& shader = *m_shader;
    // Each buffer has room for one entry per pixel, so 1920 by 1080 takes 2,073,600 entries.
    const uint32_t pixels = frame.width * frame.height;
    const uint32_t gx = OctreeRaytracerDetail::Groups(frame.width), gy = OctreeRaytracerDetail::Groups(frame.height);
    // 1.
    D3D11::StructuredBufferLease rays = frame.cache->LeaseStructuredBuffer(pixels, kRayBytes, true, false);
    D3D11::StructuredBufferLease output = frame.cache->LeaseStructuredBuffer(pixels, kOutputBytes, false, false);
    D3D11::StructuredBufferLease results = frame.cache->LeaseStructuredBuffer(pixels, kRayHitBytes, false, false);
    if (!rays || !output || !results)
        return;
    output->ClearUAVUint(0);
    results->ClearUAVUint(OctreeRaytracerDetail::kEmptyWords);
    rays->ResetCounter();
    // 2.
    shader.SetUIntParam("RAYSUBDIVISIONSIZE", kSubdivision);
    shader.SetWritable("RWRAYBUFFER", rays.Get());
    {
        DeferredOutputSteps::GpuLabel label("GeneratePrimaryRays");
        (void)Run(ctx, "GeneratePrimaryRays", gx, gy);
    }
    UnbindWritable("RWRAYBUFFER");
    // 3. - 4.
    const auto trace = [&](const char* label) {
        // Must read the counter that the generating pass has just left, so it comes before
        // anything resets the ray buffer.
        PrepareIndirect(ctx, *rays);
        shader.SetParam("RAYBUFFER", rays.Get());
        shader.SetWritable("RWRAYOUTPUTBUFFER", results.Get());
        DeferredOutputSteps::GpuLabel timer(label);
        (void)RunIndirect(ctx, "TraceRays");
        // The ray buffer is written again in the next round and must not stay bound for reading.
        // The hit buffer stays bound for writing on purpose, as the rounds build on each other's
        // hits.
        Unbind("RAYBUFFER");
    };
    trace("TracePrimaryRays");
    // Two rounds, the second at half the size: were kSubdivision 4, they would run at 4 and then
    // at 2.
    for (uint32_t level : {kSubdivision, kSubdivision / 2})
    {
        shader.SetUIntParam("RAYSUBDIVISIONSIZE", level);
        // The same buffer is filled again from its start, so each round traces just its new rays
        // and not those already done.
        rays->ResetCounter();
        shader.SetWritable("RWRAYBUFFER", rays.Get());
        shader.SetWritable("RWRAYOUTPUTBUFFER", results.Get());
        {
            DeferredOutputSteps::GpuLabel label("GenerateAdditionalPrimaryRays");
            (void)Run(ctx, "GenerateAdditionalPrimaryRays", gx, gy);
        }
        UnbindWritable("RWRAYBUFFER");
        trace("TraceAdditionalPrimaryRays");
    }
    // The hits now change from a written to a read resource; leaving them bound here would
    // conflict with RAYOUTPUTBUFFER below.
    UnbindWritable("RWRAYOUTPUTBUFFER");
    // 5.
    rays->ResetCounter();
    shader.SetWritable("RWRAYBUFFER", rays.Get());
    // Stays bound through all the bounces, so that they can add to the same image, and is released
    // after the interpolation.
    shader.SetWritable("RWOUTPUTBUFFER", output.Get());
    shader.SetParam("RAYOUTPUTBUFFER", results.Get());
    {
        DeferredOutputSteps::GpuLabel label("GenerateFirstBounceRays");
        (void)Run(ctx, "GenerateFirstBounceRays", gx, gy);
    }
    UnbindWritable("RWRAYBUFFER");
    // The hit buffer is bound for writing again in the interpolation, so its read slot is freed
    // here.
    Unbind("RAYOUTPUTBUFFER");
    // 6.
    for (uint32_t bounce = 0; bounce < kBounces; ++bounce)
    {
        PrepareIndirect(ctx, *rays);
        // Set for the final round alone: with three bounces the values are 0, 0, 1.
        shader.SetUIntParam("ISLASTBOUNCE", bounce + 1 == kBounces ? 1u : 0u);
        // A second buffer is needed because a bounce reads its rays while it writes those of the
        // next one.
        D3D11::StructuredBufferLease next = frame.cache->LeaseStructuredBuffer(pixels, kRayBytes, true, false);
        // Without another buffer the remaining bounces are dropped, and the frame is finished with
        // what the output holds so far.
        if (!next)
            break;
        next->ResetCounter();
        shader.SetParam("RAYBUFFER", rays.Get());
        shader.SetWritable("RWRAYBUFFER", next.Get());
        {
            DeferredOutputSteps::GpuLabel label("TraceBounceRays");
            (void)RunIndirect(ctx, "TraceReflectionRays");
        }
        Unbind("RAYBUFFER");
        UnbindWritable("RWRAYBUFFER");
        // The new rays become the input of the next round. The move releases the old lease, so the
        // cache can lend that buffer out again; both slots were unbound above for this reason.
        rays = std::move(next);
    }
    // 7.
    shader.SetWritable("RWRAYOUTPUTBUFFER", results.Get());
    {
        DeferredOutputSteps::GpuLabel label("InterpolateRayResults");
        // Goes from coarse to fine, in the same order as the tracing rounds, so that the finer
        // step can use what the coarser one filled in.
        for (uint32_t level : {kSubdivision, kSubdivision / 2})
        {
            shader.SetUIntParam("RAYSUBDIVISIONSIZE", level);
            (void)Run(ctx, "InterpolateRayResults", gx, gy);
        }
    }
    UnbindWritable("RWRAYOUTPUTBUFFER");
    UnbindWritable("RWOUTPUTBUFFER");
    // 8.
    Finish(ctx, frame, *output);
    ClearFrameParameters();
    ++m_renderCount;
}

// ---- the transparency tracer ------------------------------------------------------------

TransparencyRaytracer::TransparencyRaytracer()
    : OctreeRaytracerNode("TransparencyRaytracer/effect", EmbeddedEffectBlob::kTransparencyRaytracer,
                          EmbeddedEffectBlob::kTransparencyRaytracerSize)
{
}

// The short form of the same scheme: one pass generates the rays and one indirect pass traces them
// straight into the output, with no refinement and no bounces. Passing true to SetUp makes it work
// at the depth target's size.
void TransparencyRaytracer::RenderRays(RenderContext& ctx, RenderManager* renderManager)
{
    DeferredOutputSteps::SavedViewState savedView(ctx);
    Frame frame;
    if (!SetUp(ctx, renderManager, true, frame))
        return;
    BaseShader& shader = *m_shader;
    const uint32_t pixels = frame.width * frame.height;
    // 1.
    D3D11::StructuredBufferLease rays = frame.cache->LeaseStructuredBuffer(pixels, kRayBytes, true, false);
    D3D11::StructuredBufferLease output = frame.cache->LeaseStructuredBuffer(pixels, kOutputBytes, false, false);
    D3D11::StructuredBufferLease results = frame.cache->LeaseStructuredBuffer(pixels, kRayHitBytes, false, false);
    if (!rays || !output || !results)
        return;
    // A leased buffer may still carry an earlier count, which would otherwise be added to the size
    // of this frame's trace.
    rays->ResetCounter();
    output->ClearUAVUint(0);
    results->ClearUAVUint(OctreeRaytracerDetail::kEmptyWords);
    // 2.
    shader.SetWritable("RWRAYBUFFER", rays.Get());
    {
        DeferredOutputSteps::GpuLabel label("GeneratePrimaryRays");
        (void)Run(ctx, "GeneratePrimaryRays", OctreeRaytracerDetail::Groups(frame.width),
                  OctreeRaytracerDetail::Groups(frame.height));
    }
    UnbindWritable("RWRAYBUFFER");
    // Placed after the generating pass, whose count it needs, and after the ray buffer has left
    // its writable slot, since the trace reads it next.
    PrepareIndirect(ctx, *rays);
    // 3.
    shader.SetParam("RAYBUFFER", rays.Get());
    shader.SetWritable("RWOUTPUTBUFFER", output.Get());
    {
        DeferredOutputSteps::GpuLabel label("TracePrimaryRays");
        (void)RunIndirect(ctx, "TraceRays");
    }
    Unbind("RAYBUFFER");
    // Finish reads this buffer as OUTPUTBUFFER, so it must not be bound for writing any longer.
    UnbindWritable("RWOUTPUTBUFFER");
    // 4.
    Finish(ctx, frame, *output);
    ClearFrameParameters();
    ++m_renderCount;
}

} // namespace Halvenmark::Fwd
