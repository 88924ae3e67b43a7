/*
 * Lights the viewport by tracing paths through a triangle octree on the GPU and merges the outcome
 * into the first render layer. A job behind the G-buffer pass calls ExecuteRenderJob, which
 * readies the octree, sky and lights; TraceFrame then makes and traces the rays and composites
 * their sums into a result target, and CompositeToLayer swaps the merged image into the layer. The
 * passes share one effect and hand buffers on through its named bindings, so both their order and
 * the unbinding between them matter. Sums, light paths and primary hits carry over to the next
 * frame until ResetState drops them.
 */
#include "Fwd/GlobalIllumination/LightmapBaker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Core/Math/BoundingBox.h"
#include "Core/System/NodeInput.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "Fwd/GlobalIllumination/GlassLightRecords.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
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
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kLightmapTracer;
extern const size_t kLightmapTracerSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace LightmapBakerDetail {

using Platform::Gpu::Format;

constexpr const char* kEffectKey = "LightmapBaker/effect";
constexpr const char* kQuadKey = "LightmapBaker/quad";
// Element sizes of the structured buffers. Each must equal the size of the matching structure in
// the effect, because Direct3D 11 expects the buffer's stride and the shader's to agree.
constexpr uint32_t kRayHitBytes = 16;
constexpr uint32_t kBidirRayBytes = 48;
constexpr uint32_t kPathNodeBytes = 24;
constexpr uint32_t kJoinBytes = 16;
constexpr uint32_t kOutputBytes = 16;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kSumWords = 4;
// Sizes the join buffer: with room for 1000 eye rays it holds 2000 joins.
constexpr uint32_t kJoinsPerEyeRay = 2;
// Fourth channel of a freshly cleared result target: close to nothing, yet not zero.
constexpr float kEmptyResultWeight = 0.000001f;

uint32_t GroupsOf(uint32_t count, uint32_t size)
{
    // Rounds up so that a partly filled last group still runs: 130 items in groups of 64 give (130
    // + 63) / 64 = 3, 128 give 2 and 0 give 0. The size must not be zero.
    return (count + size - 1) / size;
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    // A layer may lack a target, such as the motion one; null then goes on to the binding and
    // leaves the slot empty.
    return target ? target->m_texture.Get() : nullptr;
}

void Unbind(BaseShader& shader, const char* semantic)
{
    shader.SetParam(semantic, static_cast<D3D11::StructuredBuffer*>(nullptr));
}

void UnbindWritable(BaseShader& shader, const char* semantic)
{
    // A buffer that one pass writes and a later one reads has to leave its writable slot first, as
    // Direct3D 11 refuses to have it bound both ways at once.
    shader.SetWritable(semantic, static_cast<D3D11::StructuredBuffer*>(nullptr));
}

} // namespace LightmapBakerDetail

// The scratch buffers of one traced frame, leased from the cache.
struct LightmapBaker::FrameBuffers
{
    // Borrowed from the context and used for further leases while the frame is traced.
    D3D11::RenderTargetCache* cache = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // Counted at the traced size, after downsampling, and not at the viewport's size.
    uint32_t pixels = 0;
    uint32_t eyeCapacity = 0;
    // The leases end with this struct unless they are moved out. The primary hits and the light
    // paths are moved into members of the node, because the next frame reads them.
    D3D11::StructuredBufferLease primaryHits;
    D3D11::StructuredBufferLease importance;
    D3D11::StructuredBufferLease importanceSum;
    D3D11::StructuredBufferLease eyeRays;
    D3D11::StructuredBufferLease lightRays;
    D3D11::StructuredBufferLease eyeLengths;
    D3D11::StructuredBufferLease eyeNodes;
    D3D11::StructuredBufferLease lightLengths;
    D3D11::StructuredBufferLease lightNodes;
    D3D11::StructuredBufferLease joins;
};

void LightmapBakerRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ExecuteRenderJob(ctx, renderManager);
}

LightmapBaker::LightmapBaker() : m_renderJob(new LightmapBakerRenderJob(this), Core::AdoptRef)
{
    // Each input takes one kind of node, apart from the bounding box, which takes any node because
    // only its world matrix is read.
    m_objectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_triangleOctreeInput.AddAllowedNodeType(kTriangleOctreeNodePrime);
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_skyboxInput.AddAllowedNodeType(kSkyboxPrime);
    m_cameraInput.AddAllowedNodeType(kCameraPrime);
    m_previousView.SetIdentity();
    m_previousProjection.SetIdentity();
    // Without a device (nodes made for CPU-side checks) nothing is traced.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_eyeRayDispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    m_joinDispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    auto count = Core::MakeRefAdopted(new D3D11::RawBuffer());
    // The member is set only once creation has succeeded, so a non-null buffer is one that can be
    // used. The light buffer and the empty sky below follow the same rule.
    if (count->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false))
        m_countBuffer = count;
    auto lights = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
    if (lights->Create(GlassLightRecords::kBufferBytes))
        m_lightBuffer = lights;
    auto sky = Core::MakeRefAdopted(new D3D11::TextureArray());
    const uint32_t black = 0;
    if (sky->CreateDefaultCube(&black, LightmapBakerDetail::Format::R8G8B8A8_Unorm))
        m_emptySkybox = sky;
    m_sharedShader = services->SharedBuiltInEffect(LightmapBakerDetail::kEffectKey, EmbeddedEffectBlob::kLightmapTracer,
                                                   EmbeddedEffectBlob::kLightmapTracerSize);
    m_quadGeometry = services->Shared<BaseGeometry>(LightmapBakerDetail::kQuadKey,
                                                    [] { return CreateQuadGeometry(false, false, false); });
}

LightmapBaker::~LightmapBaker()
{
    // A frame's lists may still hold the job; it must not reach back.
    m_renderJob->m_node = nullptr;
    m_outputBuffer.Reset();
    m_resultTarget.Reset();
    m_lightPathNodes.Reset();
    m_lightPathLengths.Reset();
    m_previousPrimaryHits.Reset();
    m_normalDepthTarget.Reset();
    m_objects.Clear();
    m_shader = nullptr;
    PathTracerOwnerLinks::ReleaseSharedDrawing(m_quadGeometry, m_sharedShader);
}

int32_t LightmapBaker::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own inputs come first and the base class fills what room is left, so the order of
    // this list fixes the positions at which callers find the inputs.
    const int32_t count = PathTracerOwnerLinks::AppendInputs(
        out, capacity, {&m_objectsInput, &m_triangleOctreeInput, &m_boundingBoxInput, &m_skyboxInput, &m_cameraInput});
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t LightmapBaker::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    const int32_t count = PathTracerOwnerLinks::AppendEnvelopes(
        out, capacity, {&m_envmapBrightness, &m_temporalReprojectionWeighting, &m_directLightingBlendAmount});
    return count + Scenegraph::Node::GetEnvelopes(out + count, capacity - count);
}

void LightmapBaker::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                    Scenegraph::BaseRenderManager* rm)
{
    // Layers keep a motion target while a baker asks for motion vectors.
    if (auto* renderManager = dynamic_cast<RenderManager*>(rm))
        renderManager->m_motionBlur = true;
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
}

void LightmapBaker::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    RenderManager* renderManager =
        PathTracerOwnerLinks::SubmissionManager(*this, ctx, rm, *m_renderJob, m_shader, m_sharedShader.Get());
    // No manager means that there is nothing to submit this frame.
    if (!renderManager)
        return;
    renderManager->m_motionBlur = true;
    // Behind the G-buffer pass the layer's depth, normal, colour and motion targets are filled,
    // and ExecuteRenderJob reads all four.
    if (RenderPass* gBufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        gBufferPass->AddPostJob(m_renderJob.Get());
}

// Drops what is carried between frames. Clearing m_octreeBuilt makes the next frame with the
// node's own octree gather and build again, and a traced width of 0 switches off the size
// comparison in ExecuteRenderJob until a frame has been traced. The normal and depth target may
// stay: without the previous hits, TraceFrame does not reproject from it.
void LightmapBaker::ResetState()
{
    Scenegraph::Node::ResetState();
    m_octree.ReleaseBuffers();
    m_resultTarget.Reset();
    m_outputBuffer.Reset();
    m_lightPathNodes.Reset();
    m_lightPathLengths.Reset();
    m_previousPrimaryHits.Reset();
    m_octreeBuilt = false;
    m_lightPathCount = 0;
    m_tracedWidth = 0;
    m_tracedHeight = 0;
}

void LightmapBaker::SetOctreeShader(BaseShader* shader)
{
    // Reaches the node's own octree only; a linked octree node keeps its own shader.
    m_octree.m_shader = Core::Ref<BaseShader>(shader);
}

// ---- decisions ------------------------------------------------------------------

LightmapBaker::PoolStep LightmapBaker::LightPoolStep(bool hasPool, uint32_t pathCount)
{
    // Without a pool only this frame's new light paths take part and the count is handed back as
    // it came.
    PoolStep step{false, 0, pathCount, kNewLightPaths};
    if (!hasPool)
        return step;
    step.appends = true;
    // Whole groups only: the division drops a remainder smaller than a group. With a pool whose
    // count is still 0 this gives no groups, so nothing is copied, yet the count below grows to
    // kNewLightPaths.
    step.appendGroups = std::min(pathCount, kMaxCarriedLightPaths) / kGroupThreads;
    // Grows by kNewLightPaths each frame up to kMaxLightPaths, the number of paths for which
    // TraceLightAndEyePaths leases its light buffers.
    step.pathCount = std::min(pathCount + kNewLightPaths, kMaxLightPaths);
    step.numLightRays = step.pathCount;
    return step;
}

uint32_t LightmapBaker::AmbientOcclusionRays(uint32_t requested)
{
    // A request of 0 still gives one ray.
    return std::clamp(requested, 1u, kMaxAmbientOcclusionRays);
}

uint32_t LightmapBaker::RandomSeed(uint32_t frameCounter)
{
    // Depends on the counter alone, so the same counter value gives the same random sequence
    // again.
    return IntegerHash(frameCounter) % kSeedModulus;
}

uint32_t LightmapBaker::EyeRayCapacity(int32_t mode, uint32_t pixels, uint32_t triangles)
{
    // The triangle and vertex modes make their rays per octree triangle, whose number has no tie
    // to the screen, so the larger of the two needs is taken. The result is therefore at least the
    // pixel count in every mode.
    if (mode == kTriangleFacets)
        return std::max(pixels, kTriangleEyeRays * triangles);
    if (mode == kVertexColours)
        return std::max(pixels, kVertexEyeRays * triangles);
    return pixels;
}

Core::Matrix LightmapBaker::OwnOctreeWorld(const Core::Vector3& boundsMin, const Core::Vector3& boundsMax)
{
    // Maps the cube from -1 to 1 onto the bounds: half the extent is the scale and the centre is
    // the translation, kept in the fourth row. With x from -2 to 6 the scale is 4 and the centre
    // 2, so -1 goes to -2 and 1 goes to 6.
    Core::Matrix world;
    world.SetIdentity();
    world.m[0][0] = 0.5f * (boundsMax.x - boundsMin.x);
    world.m[1][1] = 0.5f * (boundsMax.y - boundsMin.y);
    world.m[2][2] = 0.5f * (boundsMax.z - boundsMin.z);
    world.m[3][0] = 0.5f * (boundsMin.x + boundsMax.x);
    world.m[3][1] = 0.5f * (boundsMin.y + boundsMax.y);
    world.m[3][2] = 0.5f * (boundsMin.z + boundsMax.z);
    return world;
}

Core::Vector4 LightmapBaker::SceneAmbientColour(const RenderContext& ctx)
{
    // Adds the ambient colour of every light in the frame without clamping: two reds of 0.2 and
    // 0.3 give 0.5. An empty list gives zero in all four channels.
    Core::Vector4 sum(0.0f, 0.0f, 0.0f, 0.0f);
    for (const Scenegraph::LightDescription& light : ctx.m_lightList)
        sum = sum + Core::Vector4(light.m_ambientColour[0], light.m_ambientColour[1], light.m_ambientColour[2],
                                  light.m_ambientColour[3]);
    return sum;
}

TriangleOctreeNode* LightmapBaker::LinkedOctreeNode() const
{
    return PathTracerOwnerLinks::FirstOctreeNode(m_triangleOctreeInput);
}

D3D11::TextureArray* LightmapBaker::LinkedSkybox() const
{
    return PathTracerOwnerLinks::LastSkyboxCube(m_skyboxInput);
}

// ---- lights and objects -----------------------------------------------------------

void LightmapBaker::FillDeferredLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light,
                                      const TriangleOctree& octree)
{
    GlassLightRecords::FillDeferredLight(out, light, octree.m_worldToGridTransform);
}

uint32_t LightmapBaker::FillLights(ShaderStructures::DeferredLightBuffer& out,
                                  const Core::Array<Scenegraph::LightDescription>& lights,
                                  const TriangleOctree& octree)
{
    // The lights are written with the octree's world-to-grid transform, so the octree must be
    // ready for the frame before this runs; ExecuteRenderJob fills the lights after its octree
    // step for that reason.
    return GlassLightRecords::FillLights(out, lights, octree.m_worldToGridTransform);
}

uint32_t LightmapBaker::FillLightBuffer(RenderContext& ctx, const TriangleOctree& octree)
{
    return WriteLightBuffer(m_lightBuffer.Get(), ctx.m_lightList, octree);
}

uint32_t LightmapBaker::WriteLightBuffer(D3D11::ConstantBuffer* buffer,
                                         const Core::Array<Scenegraph::LightDescription>& lights,
                                         const TriangleOctree& octree)
{
    return GlassLightRecords::FillLightBuffer(buffer, lights, octree.m_worldToGridTransform);
}

void LightmapBaker::GatherObjects()
{
    // Comes first because it clears the octree and all carried sums, which belong to the former
    // set of objects.
    ResetState();
    m_lightPathCount = 0;
    m_objects.Clear();
    Core::BoundingBox bounds;
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
    {
        auto* object = PathTracerOwnerLinks::LinkedOfKind<HalvenmarkResource::ObjectNode>(m_objectsInput, i,
                                                                                         kObjectNodePrime);
        const HalvenmarkResource::ObjectLayer* layer = object ? object->GetActiveLayer() : nullptr;
        // An object without an active layer has no bounds to add and is left out of m_objects too.
        if (!layer)
            continue;
        m_objects.Add(object);
        Core::BoundingBox world;
        // The layer's bounds are local, so they are brought into world space before they join the
        // union.
        Core::TransformBoundingBox(world, Core::BoundingBox(layer->m_boundsMin, layer->m_boundsMax),
                                   object->m_worldMatrix);
        bounds.min = Core::Vector3(std::min(bounds.min.x, world.min.x), std::min(bounds.min.y, world.min.y),
                                   std::min(bounds.min.z, world.min.z));
        bounds.max = Core::Vector3(std::max(bounds.max.x, world.max.x), std::max(bounds.max.y, world.max.y),
                                   std::max(bounds.max.z, world.max.z));
    }
    // The margin widens the box on all sides, so surfaces lying exactly on the bounds fall inside
    // the octree. It also gives a flat scene some thickness, without which OwnOctreeWorld would
    // yield a scale of 0 on that axis.
    const Core::Vector3 margin(kBoundsMargin, kBoundsMargin, kBoundsMargin);
    m_boundsMin = bounds.min - margin;
    m_boundsMax = bounds.max + margin;
    // Restarts the random sequence: ExecuteRenderJob increments the counter before it takes the
    // seed, so the first frame after a gathering uses 2.
    m_frameCounter = 1;
    ++m_gatherCount;
}

// ---- passes ---------------------------------------------------------------------

bool LightmapBaker::Run(RenderContext& ctx, const char* technique, uint32_t x, uint32_t y)
{
    // A technique that cannot be selected skips its pass. The callers ignore the answer, so the
    // rest of the frame still runs with whatever the buffers hold.
    if (!SelectTechnique(*m_shader, technique))
        return false;
    DeferredOutputSteps::GpuLabel label(technique);
    m_shader->Dispatch(ctx, x, y, 1);
    return true;
}

bool LightmapBaker::RunIndirect(RenderContext& ctx, const char* technique,
                                D3D11::DrawIndirectArgumentBuffer& arguments)
{
    if (!SelectTechnique(*m_shader, technique))
        return false;
    DeferredOutputSteps::GpuLabel label(technique);
    // The group count comes from GPU memory, so PrepareIndirect must have filled these arguments
    // earlier in the frame.
    m_shader->DispatchIndirect(ctx, arguments);
    return true;
}

bool LightmapBaker::Draw(RenderContext& ctx, D3D11::RenderTarget& target, const char* technique)
{
    // Nothing may fail between this push and the pop below without popping; the draw's answer is
    // kept until the former target is back.
    if (!m_quadGeometry || !DeferredOutputSteps::PushTarget(&target))
        return false;
    DeferredOutputSteps::GpuLabel label(technique);
    const bool drawn = DeferredOutputSteps::DrawWithTechnique(ctx, m_shader, m_quadGeometry.Get(), technique);
    DeferredOutputSteps::PopTarget();
    return drawn;
}

void LightmapBaker::PrepareIndirect(RenderContext& ctx, D3D11::StructuredBuffer& appended,
                                    D3D11::DrawIndirectArgumentBuffer& arguments)
{
    BaseShader& shader = *m_shader;
    // How many elements were appended is known only to the GPU. The hidden counter is copied into
    // a small buffer, and a single compute group turns it into dispatch arguments, so the CPU need
    // not wait to read it back.
    appended.CopyCountTo(m_countBuffer.Get());
    shader.SetParam("COUNTBUFFER", m_countBuffer.Get());
    shader.SetWritable("RWDRAWCALLBUFFER", arguments.GetWritableBuffer());
    (void)Run(ctx, "GenerateDispatchDrawCall", 1, 1);
    // The argument buffer has to leave its writable slot before an indirect dispatch can read it.
    LightmapBakerDetail::UnbindWritable(shader, "RWDRAWCALLBUFFER");
    (void)arguments.UpdateCountBuffer(nullptr);
}

// ---- one frame ------------------------------------------------------------------

void LightmapBaker::ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0 || !D3D11::g_renderDevice)
        return;
    RenderLayer* layer = renderManager->m_renderLayers[0];
    if (!layer || !layer->GetDepthTexture(ctx))
        return;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    D3D11::g_renderDevice->GetViewport(x, y, width, height);
    // An empty viewport would otherwise lead to a division by zero in the inverse size below.
    if (width == 0 || height == 0)
        return;
    // A traced size other than the one the sums and the result were made
    // for would read and write them out of shape: start again.
    const uint32_t tracedWidth = width >> m_downsampleAmount;
    // Each step of the downsample amount halves both sides, rounding down: 1920 x 1080 with an
    // amount of 1 is traced at 960 x 540. A very small viewport can reach 0, and then no frame is
    // traced.
    const uint32_t tracedHeight = height >> m_downsampleAmount;
    // Changing the amount from 1 to 2 at 1920 x 1080 turns 960 x 540 into 480 x 270 and starts
    // again. This stands before the octree step because the reset also clears m_octreeBuilt, so a
    // gathering due to it happens in this same frame.
    if (m_tracedWidth != 0 && (tracedWidth != m_tracedWidth || tracedHeight != m_tracedHeight))
        ResetState();
    BaseShader& shader = *m_shader;
    // Binding the layer moves the camera to the layer's; it comes back when
    // the frame's work ends.
    DeferredOutputSteps::SavedViewState savedView(ctx);
    layer->BindBuffers(ctx, &shader);

    // 2. A linked octree node takes precedence: the node then never gathers.
    TriangleOctreeNode* octreeNode = LinkedOctreeNode();
    TriangleOctree* octree = octreeNode ? octreeNode->GetTriangleOctree() : &m_octree;
    // A linked node that has no octree yet ends the frame; the node's own octree does not step in
    // for it.
    if (!octree)
        return;
    const bool ownOctree = octree == &m_octree;
    if (ownOctree && !m_octreeBuilt)
        GatherObjects();

    // 3.
    ctx.m_currentRenderLayer = nullptr;
    // The full viewport size for now. TraceFrame puts the traced size under the same names, and
    // CompositeToLayer the result target's.
    shader.SetUIntParam("OUTPUTBUFFERWIDTH", width);
    shader.SetUIntParam("OUTPUTBUFFERHEIGHT", height);
    shader.SetParam("LIGHTMAPINVVIEWPORTSIZE", Core::Vector2(1.0f / float(width), 1.0f / float(height)));
    ++m_frameCounter;

    // 4.
    D3D11::TextureArray* sky = LinkedSkybox();
    shader.SetParam("SKYBOXCUBEMAP", sky ? sky : m_emptySkybox.Get());
    // Without a linked sky the black cube fills the slot and the brightness is 0, so rays that
    // leave the scene bring back nothing whatever the envelope says.
    shader.SetFloatParam("ENVMAPBRIGHTNESS", sky ? m_envmapBrightness.m_currentValue : 0.0f);
    shader.SetIntParam("BASERANDOMSEED", int32_t(RandomSeed(m_frameCounter)));
    shader.SetParam("SCENEAMBIENTCOLOUR", SceneAmbientColour(ctx));

    // 5.
    if (ownOctree)
    {
        // A linked bounding box replaces the gathered bounds, so its world matrix alone decides
        // which space the octree covers.
        if (Core::BaseNode* box = m_boundingBoxInput.GetNumNodes() > 0 ? m_boundingBoxInput.GetNode(0) : nullptr)
            ctx.m_worldMatrix = box->m_worldMatrix;
        else
            ctx.m_worldMatrix = OwnOctreeWorld(m_boundsMin, m_boundsMax);
        // Generate and the material step receive the context and not the matrix, so the values
        // derived from the new world matrix have to be brought up to date first.
        ctx.UpdateWorldMatrices();
        if (!m_octreeBuilt)
        {
            m_octree.ReleaseBuffers();
            m_octree.Generate(ctx, renderManager, false, &m_objectsInput, nullptr, true);
            // Set after one call whatever came of it; the build is not tried again until a reset.
            // An octree left without buffers is caught by the check after the bindings.
            m_octreeBuilt = true;
        }
        m_octree.PrepareMaterials(ctx, &m_objectsInput, nullptr);
        // The material preparation gives the colour array back; without it
        // every albedo would read black.
        m_octree.RebuildColourTextures(ctx);
    }

    // 6.
    octree->SetShaderParameters(&shader);
    D3D11::StructuredBuffer* materials = renderManager->m_materialBuffer.Get();
    shader.SetParam("MATERIALPARAMETERSBUFFER", materials);
    // The effect knows the material table under two names; both receive the same buffer.
    shader.SetParam("RENDEREDMATERIALPARAMETERSBUFFER", materials);
    if (!octree->m_triangleBuffer || !octree->m_brickIndexTexture)
    {
        // Nothing can be traced without triangles and the brick index, so the octree's bindings
        // are taken off and the layer keeps its image.
        TriangleOctree::ClearShaderParameters(&shader);
        return;
    }

    // 7.
    (void)FillLightBuffer(ctx, *octree);
    shader.SetParamByName("DeferredLightBuffer", m_lightBuffer.Get());

    // 8.
    DeferredOutputSteps::SetTexture(&shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
    DeferredOutputSteps::SetTexture(&shader, "COLOURBUFFER", LightmapBakerDetail::TextureOf(layer->m_colourTarget));
    DeferredOutputSteps::SetTexture(&shader, "NORMALBUFFER", LightmapBakerDetail::TextureOf(layer->m_normalTarget));
    DeferredOutputSteps::SetTexture(&shader, "MOTIONBUFFER", LightmapBakerDetail::TextureOf(layer->m_motionTarget));

    // 9.
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return;
    // Only the first frame after a reset comes here. The buffer has a slot for each viewport
    // pixel, and TraceFrame leases a larger one if its mode needs more.
    if (!m_outputBuffer)
    {
        m_outputBuffer = cache->LeaseStructuredBuffer(width * height, LightmapBakerDetail::kOutputBytes, false, false);
        if (!m_outputBuffer)
            return;
        // A leased buffer may still hold an earlier user's data, which would otherwise count as
        // light already gathered.
        m_outputBuffer->ClearUAVUint(0);
    }

    // 10.
    if (tracedWidth > 0 && tracedHeight > 0)
        TraceFrame(ctx, renderManager, *octree, *layer, tracedWidth, tracedHeight);

    // 11.
    if (m_resultTarget)
        CompositeToLayer(ctx, *layer, width, height);
    // Releases the effect's hold on buffers and textures that may be written next frame or go back
    // to the cache.
    TriangleOctree::ClearShaderParameters(&shader);
    for (const char* semantic : {"PRIMARYRAYHITBUFFER", "RAYOUTPUTBUFFER", "COUNTBUFFER"})
        LightmapBakerDetail::Unbind(shader, semantic);
    DeferredOutputSteps::SetTexture(&shader, "RESULTTARGET", nullptr);
    DeferredOutputSteps::SetTexture(&shader, "NORMALDEPTHTARGET", nullptr);
    DeferredOutputSteps::SetTexture(&shader, "PREVIOUSNORMALDEPTHTARGET", nullptr);
}

void LightmapBaker::TraceFrame(RenderContext& ctx, RenderManager* renderManager, TriangleOctree& octree,
                               RenderLayer& layer, uint32_t width, uint32_t height)
{
    using LightmapBakerDetail::Format;
    (void)renderManager;
    (void)layer;
    BaseShader& shader = *m_shader;
    FrameBuffers buffers;
    buffers.cache = RenderCache(ctx);
    buffers.width = width;
    buffers.height = height;
    buffers.pixels = width * height;
    // Uses the octree's triangle count, so the octree must be built by now.
    buffers.eyeCapacity = EyeRayCapacity(m_mode, buffers.pixels, octree.m_triangleCount);
    D3D11::RenderTargetCache& cache = *buffers.cache;
    // Pixel passes work in square groups, rounded up so that the right and bottom edges are
    // covered.
    const uint32_t groupsX = LightmapBakerDetail::GroupsOf(width, kGroupSide);
    const uint32_t groupsY = LightmapBakerDetail::GroupsOf(height, kGroupSide);

    shader.SetUIntParam("RAYSUBDIVISIONSIZE", 1);
    shader.SetUIntParam("DOWNSAMPLEAMOUNT", m_downsampleAmount);
    shader.SetFloatParam("TEMPORALREPROJECTIONWEIGHTING", m_temporalReprojectionWeighting.m_currentValue);
    shader.SetFloatParam("FAKELIGHTINGBLEND", m_directLightingBlendAmount.m_currentValue);
    shader.SetUIntParam("OUTPUTBUFFERWIDTH", width);
    shader.SetUIntParam("OUTPUTBUFFERHEIGHT", height);
    shader.SetUIntParam("NUMAMBIENTOCCLUSIONRAYSPERPIXEL", AmbientOcclusionRays(m_numAmbientOcclusionRaysPerPixel));
    shader.SetUIntParam("LIGHTMAPMODE", uint32_t(std::clamp(m_mode, kViewportPixels, kVertexColours)));
    // Its own semantic: SCENETRIANGLECOUNT is bound again from the render
    // manager with the context at every dispatch.
    shader.SetUIntParam("LIGHTMAPTRIANGLECOUNT", octree.m_triangleCount);
    octree.SetShaderParameters(&shader);

    // 1.
    buffers.primaryHits = cache.LeaseStructuredBuffer(buffers.pixels, LightmapBakerDetail::kRayHitBytes, false, false);
    if (!buffers.primaryHits)
        return;
    shader.SetWritable("RWPRIMARYRAYHITBUFFER", buffers.primaryHits.Get());
    (void)Run(ctx, "AnalysePrimaryRays", groupsX, groupsY);
    LightmapBakerDetail::UnbindWritable(shader, "RWPRIMARYRAYHITBUFFER");
    // From here on later passes read the hits. TraceEyeRays exchanges them for a fuller set in the
    // viewport mode.
    shader.SetParam("PRIMARYRAYHITBUFFER", buffers.primaryHits.Get());

    // 2. Modes 1 and 2 keep one frame of samples; the slots they need may
    // outnumber the pixels.
    const uint32_t slots = std::max(buffers.eyeCapacity, buffers.pixels);
    m_lastCarriedOver = false;
    // Reprojection needs last frame's hits, normals and sums together. If one is missing, as after
    // a reset, the sums start from zero below.
    if (m_mode == kViewportPixels && m_previousPrimaryHits && m_normalDepthTarget && m_outputBuffer)
    {
        D3D11::StructuredBufferLease carried =
            cache.LeaseStructuredBuffer(buffers.pixels, LightmapBakerDetail::kOutputBytes, false, false);
        if (carried)
        {
            // A pixel for which the pass finds no earlier sample keeps an empty sum and starts
            // over.
            carried->ClearUAVUint(0);
            shader.SetWritable("RWOUTPUTBUFFER", carried.Get());
            // The matrices stored when the last frame was traced, view first, take a world
            // position to where that frame's camera saw it.
            shader.SetParam("REPROJECTVIEWPROJECTION", m_previousView * m_previousProjection);
            DeferredOutputSteps::SetTexture(&shader, "PREVIOUSNORMALDEPTHTARGET",
                                            LightmapBakerDetail::TextureOf(m_normalDepthTarget));
            shader.SetParam("RAYOUTPUTBUFFER", m_outputBuffer.Get());
            shader.SetParam("PREVPRIMARYRAYHITBUFFER", m_previousPrimaryHits.Get());
            (void)Run(ctx, "TemporalReproject", groupsX, groupsY);
            LightmapBakerDetail::UnbindWritable(shader, "RWOUTPUTBUFFER");
            LightmapBakerDetail::Unbind(shader, "RAYOUTPUTBUFFER");
            // Last frame's sums are let go only now, after the pass has read them, and this frame
            // adds to the carried ones.
            m_outputBuffer = std::move(carried);
            m_lastCarriedOver = true;
        }
    }
    if (!m_lastCarriedOver)
    {
        // The buffer at hand is reused if it has enough slots, for example when only the triangle
        // count has changed a little.
        if (!m_outputBuffer || m_outputBuffer->m_elementCount < slots)
            m_outputBuffer = cache.LeaseStructuredBuffer(slots, LightmapBakerDetail::kOutputBytes, false, false);
        if (!m_outputBuffer)
            return;
        m_outputBuffer->ClearUAVUint(0);
    }

    // 3.
    m_normalDepthTarget.Reset();
    // Comes after the reprojection, which still had to read last frame's normals and depth; this
    // frame's replace them for the next one.
    m_normalDepthTarget = cache.LeaseRenderTarget(width, height, Format::R16G16B16A16_Float, 1);
    if (m_normalDepthTarget)
        (void)Draw(ctx, *m_normalDepthTarget, "UpdateNormalDepthBuffer");

    // 4.
    buffers.importance = cache.LeaseStructuredBuffer(buffers.pixels, LightmapBakerDetail::kWordBytes, false, false);
    buffers.importanceSum =
        cache.LeaseStructuredBuffer(LightmapBakerDetail::kSumWords, LightmapBakerDetail::kWordBytes, false, false);
    if (!buffers.importance || !buffers.importanceSum)
        return;
    // The totals must cover this frame alone, so they start from zero.
    buffers.importanceSum->ClearUAVUint(0);
    shader.SetWritable("RWIMPORTANCEWEIGHTBUFFER", buffers.importance.Get());
    shader.SetWritable("RWIMPORTANCEWEIGHTSUMBUFFER", buffers.importanceSum.Get());
    // The importance pass can read the sums gathered so far, so it has to follow the reprojection
    // or the clearing above.
    shader.SetParam("RAYOUTPUTBUFFER", m_outputBuffer.Get());
    (void)Run(ctx, "GeneratePrimaryRayImportance", groupsX, groupsY);
    LightmapBakerDetail::UnbindWritable(shader, "RWIMPORTANCEWEIGHTBUFFER");
    LightmapBakerDetail::UnbindWritable(shader, "RWIMPORTANCEWEIGHTSUMBUFFER");
    LightmapBakerDetail::Unbind(shader, "RAYOUTPUTBUFFER");
    shader.SetParam("IMPORTANCEWEIGHTBUFFER", buffers.importance.Get());
    shader.SetParam("IMPORTANCEWEIGHTSUMBUFFER", buffers.importanceSum.Get());

    // 5.
    buffers.eyeRays = cache.LeaseStructuredBuffer(buffers.eyeCapacity, LightmapBakerDetail::kBidirRayBytes, true, false);
    // Room for the new paths only; older ones come back from the pool as finished path nodes and
    // need no ray.
    buffers.lightRays = cache.LeaseStructuredBuffer(kNewLightPaths, LightmapBakerDetail::kBidirRayBytes, false, false);
    if (!buffers.eyeRays || !buffers.lightRays)
        return;
    // An append buffer keeps its counter between uses. Without this the eye rays would follow an
    // earlier user's, and the indirect dispatch would take in those stale rays as well.
    buffers.eyeRays->ResetCounter();
    // Holds while the new light paths are made and traced; TraceLightAndEyePaths raises it to the
    // whole pool before the eye paths are joined.
    shader.SetUIntParam("NUMLIGHTRAYS", kNewLightPaths);

    // 6.
    TraceEyeRays(ctx, octree, buffers);

    // 7. - 12.
    if (m_lightingMode == kAmbientOcclusionOnly)
    {
        // Ambient occlusion needs the eye rays alone: light paths and joins are skipped, and the
        // pass writes straight into the sums.
        shader.SetParam("BIDIRRAYBUFFER", buffers.eyeRays.Get());
        shader.SetWritable("RWOUTPUTBUFFER", m_outputBuffer.Get());
        (void)RunIndirect(ctx, "BidirTraceAmbientOcclusion", *m_eyeRayDispatchArguments);
        LightmapBakerDetail::UnbindWritable(shader, "RWOUTPUTBUFFER");
    }
    else
        TraceLightAndEyePaths(ctx, buffers);
    LightmapBakerDetail::Unbind(shader, "BIDIRRAYBUFFER");
    for (const char* semantic : {"IMPORTANCEWEIGHTBUFFER", "IMPORTANCEWEIGHTSUMBUFFER", "CAMERAPATHNODEBUFFER",
                                 "CAMERAPATHLENGTHBUFFER", "LIGHTPATHNODEBUFFER", "LIGHTPATHLENGTHBUFFER",
                                 "JOINPATHINDEXBUFFER", "PREVPRIMARYRAYHITBUFFER"})
        LightmapBakerDetail::Unbind(shader, semantic);

    // 13. - 14.
    CompositeResult(ctx, buffers);

    // 15.
    m_previousPrimaryHits = std::move(buffers.primaryHits);
    // The camera is still the layer's here, because ExecuteRenderJob restores the former one only
    // when it returns. Next frame's reprojection relies on these matching the hits just stored.
    m_previousView = ctx.m_view;
    m_previousProjection = ctx.m_projection;
    // Recorded only after a complete trace; ExecuteRenderJob compares the next frame's size with
    // it.
    m_tracedWidth = width;
    m_tracedHeight = height;
    ++m_traceCount;
}

void LightmapBaker::TraceEyeRays(RenderContext& ctx, TriangleOctree& octree, FrameBuffers& buffers)
{
    BaseShader& shader = *m_shader;
    shader.SetWritable("RWEYERAYBUFFER", buffers.eyeRays.Get());
    // One thread per triangle, rounded up to whole groups, so the dispatch depends on the scene
    // and not on the screen.
    const uint32_t triangleGroups = LightmapBakerDetail::GroupsOf(octree.m_triangleCount, kGroupThreads);
    if (m_mode == kTriangleFacets)
    {
        DeferredOutputSteps::GpuLabel label("AnalyseScreenTriangles");
        (void)Run(ctx, "BidirGenerateTriangleEyeRays", triangleGroups, 1);
    }
    else if (m_mode == kVertexColours)
    {
        DeferredOutputSteps::GpuLabel label("AnalyseScreenVertices");
        (void)Run(ctx, "BidirGenerateVertexEyeRays", triangleGroups, 1);
    }
    else
    {
        // The frame's hits come back with the locations of the eye rays.
        D3D11::StructuredBufferLease hits =
            buffers.cache->LeaseStructuredBuffer(buffers.pixels, LightmapBakerDetail::kRayHitBytes, false, false);
        // The new hits go to a second buffer because the first is still bound for reading. If the
        // lease fails, no eye rays are appended and the indirect passes have none to work on.
        if (hits)
        {
            DeferredOutputSteps::GpuLabel label("AnalyseScreen");
            shader.SetWritable("RWPRIMARYRAYHITBUFFER", hits.Get());
            (void)Run(ctx, "BidirAnalyseScreen", LightmapBakerDetail::GroupsOf(buffers.width, kGroupSide),
                      LightmapBakerDetail::GroupsOf(buffers.height, kGroupSide));
            LightmapBakerDetail::UnbindWritable(shader, "RWPRIMARYRAYHITBUFFER");
            // Lets the first buffer go while the effect still has it bound, which is why the hits
            // are bound again below.
            buffers.primaryHits = std::move(hits);
        }
    }
    LightmapBakerDetail::UnbindWritable(shader, "RWEYERAYBUFFER");
    shader.SetParam("PRIMARYRAYHITBUFFER", buffers.primaryHits.Get());
    // Has to follow the passes that append, since it takes the counter as they left it. The
    // arguments then serve each later pass over the eye rays.
    PrepareIndirect(ctx, *buffers.eyeRays, *m_eyeRayDispatchArguments);
}

void LightmapBaker::TraceLightAndEyePaths(RenderContext& ctx, FrameBuffers& buffers)
{
    BaseShader& shader = *m_shader;
    D3D11::RenderTargetCache& cache = *buffers.cache;
    // 8.
    shader.SetWritable("RWLIGHTRAYBUFFER", buffers.lightRays.Get());
    (void)Run(ctx, "BidirGenerateLightRays", kNewLightPaths / kGroupThreads, 1);
    LightmapBakerDetail::UnbindWritable(shader, "RWLIGHTRAYBUFFER");

    // 9.
    buffers.eyeLengths = cache.LeaseStructuredBuffer(buffers.eyeCapacity, LightmapBakerDetail::kWordBytes, false, false);
    // Sized for the full pool and not just the new paths, because the old ones are appended to the
    // same buffers.
    buffers.lightLengths = cache.LeaseStructuredBuffer(kMaxLightPaths, LightmapBakerDetail::kWordBytes, false, false);
    buffers.eyeNodes = cache.LeaseStructuredBuffer(buffers.eyeCapacity * kPathSlots, LightmapBakerDetail::kPathNodeBytes,
                                                   false, false);
    buffers.lightNodes =
        cache.LeaseStructuredBuffer(kMaxLightPaths * kPathSlots, LightmapBakerDetail::kPathNodeBytes, false, false);
    if (!buffers.eyeLengths || !buffers.lightLengths || !buffers.eyeNodes || !buffers.lightNodes)
        return;

    // 10.
    {
        DeferredOutputSteps::GpuLabel label("TraceLightRays");
        shader.SetParam("BIDIRRAYBUFFER", buffers.lightRays.Get());
        // These two outputs stay bound through the append step below, which adds the old paths
        // behind the new ones.
        shader.SetWritable("RWPATHNODEBUFFER", buffers.lightNodes.Get());
        shader.SetWritable("RWPATHLENGTHBUFFER", buffers.lightLengths.Get());
        (void)Run(ctx, "BidirTraceLightPaths", kNewLightPaths / kGroupThreads, 1);
    }

    // 11. The pool's old paths follow the new ones.
    const PoolStep pool = LightPoolStep(m_lightPathNodes && m_lightPathLengths, m_lightPathCount);
    m_lastAppendGroups = 0;
    if (pool.appends)
    {
        // The old pool is read while the new buffers are written. They are separate leases, so
        // nothing is overwritten before it has been copied.
        shader.SetParam("LIGHTPATHNODEBUFFER", m_lightPathNodes.Get());
        shader.SetParam("LIGHTPATHLENGTHBUFFER", m_lightPathLengths.Get());
        if (pool.appendGroups > 0)
            (void)Run(ctx, "AppendLightPaths", pool.appendGroups, 1);
        m_lastAppendGroups = pool.appendGroups;
        m_lightPathCount = pool.pathCount;
        LightmapBakerDetail::Unbind(shader, "LIGHTPATHNODEBUFFER");
        LightmapBakerDetail::Unbind(shader, "LIGHTPATHLENGTHBUFFER");
    }
    // Eye paths can now be joined with the new and the carried light paths alike. This waits until
    // the tracing and appending are done, as both work with the number of new paths.
    shader.SetUIntParam("NUMLIGHTRAYS", pool.numLightRays);
    m_lastNumLightRays = pool.numLightRays;

    // 12.
    shader.SetParam("BIDIRRAYBUFFER", buffers.eyeRays.Get());
    // Takes the writable slots over from the light buffers, so the append step must be finished by
    // now.
    shader.SetWritable("RWPATHNODEBUFFER", buffers.eyeNodes.Get());
    shader.SetWritable("RWPATHLENGTHBUFFER", buffers.eyeLengths.Get());
    {
        DeferredOutputSteps::GpuLabel label("TraceEyeRays");
        (void)RunIndirect(ctx, "BidirTracePaths", *m_eyeRayDispatchArguments);
    }
    LightmapBakerDetail::UnbindWritable(shader, "RWPATHNODEBUFFER");
    LightmapBakerDetail::UnbindWritable(shader, "RWPATHLENGTHBUFFER");
    // The new buffers become the pool and the old pool's leases end. Both moves come before the
    // bindings below, which read the members.
    m_lightPathNodes = std::move(buffers.lightNodes);
    m_lightPathLengths = std::move(buffers.lightLengths);
    shader.SetParam("CAMERAPATHNODEBUFFER", buffers.eyeNodes.Get());
    shader.SetParam("CAMERAPATHLENGTHBUFFER", buffers.eyeLengths.Get());
    shader.SetParam("LIGHTPATHNODEBUFFER", m_lightPathNodes.Get());
    shader.SetParam("LIGHTPATHLENGTHBUFFER", m_lightPathLengths.Get());
    // Stays bound through both the expansion and the join, so either pass can add to the sums.
    shader.SetWritable("RWOUTPUTBUFFER", m_outputBuffer.Get());

    buffers.joins = cache.LeaseStructuredBuffer(LightmapBakerDetail::kJoinsPerEyeRay * buffers.eyeCapacity,
                                                LightmapBakerDetail::kJoinBytes, true, false);
    if (buffers.joins)
    {
        // Same rule as for the eye rays: stale joins would otherwise be counted.
        buffers.joins->ResetCounter();
        shader.SetWritable("RWJOINPATHINDEXBUFFER", buffers.joins.Get());
        {
            DeferredOutputSteps::GpuLabel label("ExpandJoinPaths");
            (void)RunIndirect(ctx, "BidirExpandJoinPaths", *m_eyeRayDispatchArguments);
        }
        LightmapBakerDetail::UnbindWritable(shader, "RWJOINPATHINDEXBUFFER");
        // A second set of arguments is needed because the number of joins differs from the number
        // of eye rays.
        PrepareIndirect(ctx, *buffers.joins, *m_joinDispatchArguments);
        shader.SetParam("JOINPATHINDEXBUFFER", buffers.joins.Get());
        DeferredOutputSteps::GpuLabel label("JoinPaths");
        (void)RunIndirect(ctx, "BidirJoinPaths", *m_joinDispatchArguments);
    }
    LightmapBakerDetail::UnbindWritable(shader, "RWOUTPUTBUFFER");
}

void LightmapBaker::CompositeResult(RenderContext& ctx, FrameBuffers& buffers)
{
    using LightmapBakerDetail::Format;
    BaseShader& shader = *m_shader;
    // The sums must have left their writable slot, which both lighting branches of TraceFrame see
    // to.
    shader.SetParam("RAYOUTPUTBUFFER", m_outputBuffer.Get());
    if (!m_resultTarget)
    {
        // Made once and kept until a reset. It has the traced size and 32-bit channels, which
        // leave room for large sums.
        m_resultTarget = buffers.cache->LeaseRenderTarget(buffers.width, buffers.height, Format::R32G32B32A32_Float, 1);
        if (!m_resultTarget)
            return;
        m_resultTarget->Clear(0.0f, 0.0f, 0.0f, LightmapBakerDetail::kEmptyResultWeight);
    }
    // The order follows the mode values, which serve as the index: pixels, triangles, vertices.
    static constexpr const char* kComposites[3] = {"CompositeResults", "CompositeTriangleResults",
                                                   "CompositeVertexResults"};
    (void)Draw(ctx, *m_resultTarget, kComposites[std::clamp(m_mode, kViewportPixels, kVertexColours)]);
    LightmapBakerDetail::Unbind(shader, "RAYOUTPUTBUFFER");
    // Bound only after the draw, since a texture cannot be read while it is the render target.
    DeferredOutputSteps::SetTexture(&shader, "RESULTTARGET", LightmapBakerDetail::TextureOf(m_resultTarget));
}

void LightmapBaker::CompositeToLayer(RenderContext& ctx, RenderLayer& layer, uint32_t width, uint32_t height)
{
    BaseShader& shader = *m_shader;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    const D3D11::RenderTarget* colour = layer.m_colourTarget.Get();
    if (!cache || !colour)
        return;
    // The composite reads the layer's colour, so it cannot draw into it; a second target of the
    // same format takes the merged image.
    D3D11::RenderTargetLease lit = cache->LeaseRenderTarget(width, height, colour->m_desc.format, 1);
    if (!lit)
        return;
    // The composite's filter compares this frame's neighbouring normals.
    DeferredOutputSteps::SetTexture(&shader, "RESULTTARGET", LightmapBakerDetail::TextureOf(m_resultTarget));
    DeferredOutputSteps::SetTexture(&shader, "NORMALDEPTHTARGET", LightmapBakerDetail::TextureOf(m_normalDepthTarget));
    // The result may be smaller than the screen, so the effect is given its real size to find
    // neighbouring texels: 960 x 540 for a 1920 x 1080 viewport with a downsample amount of 1.
    shader.SetUIntParam("OUTPUTBUFFERWIDTH", m_resultTarget->m_desc.width);
    shader.SetUIntParam("OUTPUTBUFFERHEIGHT", m_resultTarget->m_desc.height);
    // Only a finished draw replaces the layer's image. If it fails, the layer keeps its colour and
    // the new target is given up.
    if (Draw(ctx, *lit, "CompositeToScreen"))
    {
        // The old colour target is released by the move below, so the effect must not keep it
        // bound.
        DeferredOutputSteps::SetTexture(&shader, "COLOURBUFFER", nullptr);
        layer.m_colourTarget = std::move(lit);
    }
}

} // namespace Halvenmark::Fwd
