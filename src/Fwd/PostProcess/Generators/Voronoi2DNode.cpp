/*
 * Turns GPU particles into a 2D Delaunay mesh and draws it. On submission the node advances a
 * countdown, queues its job ahead of the drawing and registers one or two effect elements. The job
 * runs GenerateTessellation: when the countdown has run out it sorts the particles, makes points
 * and triangulates them over one or more dispatches, otherwise it moves the existing points and
 * keeps the triangle list. The draw callbacks then reach RenderMesh, which draws with the indirect
 * arguments written by the last triangulation. The leased point and index buffers link the two
 * halves, so nothing is drawn until a triangulation has succeeded.
 */
#include "Fwd/PostProcess/Generators/Voronoi2DNode.h"

#include <algorithm>
#include <new>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/PostProcess/Generators/Gradient2DNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderElementDraw.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MaterialNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDelaunay2DShader;
extern const size_t kDelaunay2DShaderSize;
extern const uint8_t* const kDelaunayRenderShader;
extern const size_t kDelaunayRenderShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// Nodes that ask RenderServices for the same key are meant to share one object, so a key must stay
// unique to its effect or shape.
constexpr const char* kVoronoiComputeKey = "Voronoi2DNode/computeEffect";
constexpr const char* kVoronoiRenderKey = "Voronoi2DNode/renderEffect";
constexpr const char* kVoronoiPointKey = "Voronoi2DNode/pointGeometry";
constexpr const char* kVoronoiQuadKey = "Voronoi2DNode/quadGeometry";
// The blend states of effect elements in the render manager's table.
constexpr int32_t kVoronoiBlendTable = 1;
constexpr uint32_t kVoronoiPatchList = 35;
constexpr uint32_t kVoronoiSampleSeed = 0xBC602Fu;
constexpr uint32_t kVoronoiGolden = 0x9E3779B9u;
// The triangulation pass flags: lay down the enclosing triangle, write the
// output and the arguments.
constexpr uint32_t kVoronoiFirstPass = 1;
// The flags are bits and combine: a triangulation that fits into one pass is dispatched with both
// set, which makes 3.
constexpr uint32_t kVoronoiLastPass = 2;

// Rounds up, so a partly filled group still gets dispatched: one element needs one group,
// kGroupSize + 1 elements need two, and zero elements need none.
uint32_t VoronoiGroupsFor(uint32_t count)
{
    return (count + Voronoi2DNode::kGroupSize - 1) / Voronoi2DNode::kGroupSize;
}

// False means that the technique could not be selected. With zero groups the technique is still
// selected and the result is true, though nothing is dispatched.
bool RunVoronoiTechnique(const RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t groups)
{
    if (!SelectTechnique(shader, technique))
        return false;
    if (groups > 0)
        shader.Dispatch(ctx, groups, 1, 1);
    return true;
}

// A null buffer clears the slot, which is how UnbindComputeBuffers uses this helper.
void BindVoronoiReadable(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    shader.SetParam(semantic, buffer ? buffer->m_shaderResourceView.Get() : nullptr);
}

} // namespace

// The job is reference counted and can outlive its node in a render manager's queue. The node's
// destructor clears m_postProcess, so a job that runs after that logs and leaves instead of
// following a dangling pointer.
void Voronoi2DOperation::Execute(RenderContext& ctx, RenderManager*)
{
    if (!m_postProcess)
    {
        Core::LogMessage(Core::Assert, "Voronoi2DNode", __LINE__, "m_postProcess").Stream()
            << "a Voronoi 2D job has no node to run";
        return;
    }
    m_postProcess->GenerateTessellation(ctx);
}

// The job gets a plain back pointer to this node, not a reference, so the two don't keep each
// other alive. The mesh geometry starts without an index buffer and receives one after the first
// triangulation.
Voronoi2DNode::Voronoi2DNode()
    : m_job(Core::MakeRefAdopted(new Voronoi2DOperation(this)))
    , m_meshGeometry(Core::MakeRefAdopted(new BaseGeometry))
{
    m_material.AddAllowedNodeType(kMaterialPrime);
    m_particleNode.AddAllowedNodeType(ParticleGPUNode::m_nodeTypeId);
    m_gradientNode.AddAllowedNodeType(kGradientPrime);
    m_opticalFlow.AddAllowedNodeType(VideoOpticalFlowNode::m_nodeTypeId);
    m_boundingBox.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_meshGeometry->m_topology = GeometryTopology::kTriangleList;
    MakeBarycentricSamples();
}

Voronoi2DNode::~Voronoi2DNode()
{
    // Must come before the node's reference is dropped, since another holder may still execute the
    // job.
    if (m_job)
        m_job->m_postProcess = nullptr;
    m_job = nullptr;
    // The context keeps what the last draw bound: the effects' layouts and
    // the shared geometry's streams.
    BaseGeometry::UnbindAll();
    // Detached before ReleaseBuffers returns the lease, so the geometry doesn't go on pointing at
    // an index buffer that the cache may hand out again.
    if (m_meshGeometry)
        m_meshGeometry->SetIndexBuffer(nullptr, false);
    m_meshGeometry = nullptr;
    ReleaseBuffers();
    m_drawArguments = nullptr;
    m_dispatchArguments = nullptr;
    m_pointGeometry.Reset();
    m_quadGeometry.Reset();
    m_builtInCompute.Reset();
    m_builtInRender.Reset();
    m_fallbackVideo.Reset();
}

// Gives the leased buffers back. Without them the next GenerateTessellation can't take its update
// path and has to make the points again.
void Voronoi2DNode::ReleaseBuffers()
{
    m_pointBuffer.Reset();
    m_normalBuffer.Reset();
    m_colourBuffer.Reset();
    m_pointIndexBuffer.Reset();
    m_sortedKeyBuffer.Reset();
    m_indexBuffer.Reset();
}

// Estimates the cost of inserting one entry, which grows with the triangles already present, about
// two per point. The added kGroupSize makes the division count one more than the full groups: with
// groups of 64, entry 100 costs 264 / 64 = 4 steps plus the fixed kInsertionSteps.
uint32_t Voronoi2DNode::InsertionSteps(uint32_t entry)
{
    const uint32_t slots = 2 * entry + kGroupSize;
    return slots / kGroupSize + kInsertionSteps;
}

// Picks the end of the half-open range [first, last) that one dispatch inserts. Entries are added
// until the estimated steps reach kPassSteps, so the final one may overshoot the budget. The
// budget is tested before an entry is added, so a single costly entry still fits and the loop in
// Triangulate keeps advancing. An empty range returns first.
uint32_t Voronoi2DNode::TriangulationPassEnd(uint32_t first, uint32_t last)
{
    uint32_t steps = 0;
    uint32_t end = first;
    while (end < last && steps < kPassSteps)
        steps += InsertionSteps(end++);
    return end;
}

// ---------------------------------------------------------------- Samples

float Voronoi2DNode::SampleValue(uint32_t n)
{
    // An integer hash of n with a fixed seed, so the same n gives the same value in every run.
    // Unsigned arithmetic wraps by definition, which the multiplications rely on.
    uint32_t h = (n ^ kVoronoiSampleSeed) * kVoronoiGolden;
    h = (h ^ (h >> 26) ^ (h << 6)) * kVoronoiGolden;
    const uint32_t r = h + ((h >> 12) ^ (h << 5));
    // The division is done in double because a float can't hold all 32 bits. Narrowing can still
    // round the largest results up to exactly 1, which the test in MakeBarycentricSamples rejects.
    return static_cast<float>(static_cast<double>(r) / 4294967296.0);
}

// Fills the table with weights spread over a triangle. The third weight, 1 - u - v, is not stored
// and is left for the reader of the table to derive.
void Voronoi2DNode::MakeBarycentricSamples()
{
    uint32_t n = 0;
    for (Core::Vector4& sample : m_barycentricSamples)
    {
        float u = 0.0f;
        float v = 0.0f;
        // Pairs outside the triangle are thrown away, not folded back: (0.7, 0.6) sums to 1.3 and
        // is drawn again, while (0.2, 0.5) stays and leaves 0.3 for the third corner.
        do
        {
            u = SampleValue(n);
            v = SampleValue(n + 1);
            // Advances for rejected pairs too. The hash is deterministic, so retrying with the
            // same n would loop forever.
            n += 2;
        } while (u + v >= 1.0f);
        sample = Core::Vector4(u, v, 0.0f, 0.0f);
    }
}

// -------------------------------------------------------------- Settings

uint32_t Voronoi2DNode::PointCount(uint32_t particleCount) const
{
    // A negative setting counts as no skipping. The divisor is therefore at least 1: 1000
    // particles with 3 to skip give 1000 / 4 = 250 points, and a remainder is dropped, so 10
    // particles give 2.
    const uint32_t skip = static_cast<uint32_t>(std::max(m_particlesToSkip, 0));
    return particleCount / (skip + 1);
}

// Maps the share of life onto 0 to kKeyRange, truncating the fraction; a life of 1 out of 4 lands
// at a quarter of the range. A positive life over a zero total is infinite and clamps to the top
// key.
uint32_t Voronoi2DNode::SortKey(float life, float totalLife)
{
    const float ratio = std::clamp(life / totalLife, 0.0f, 1.0f);
    // A 0 / 0 ratio saturates to 0, as the GPU's does.
    return static_cast<uint32_t>((ratio == ratio ? ratio : 0.0f) * kKeyRange);
}

// Called once per submission, ahead of the job that tests the result. A rebuild is due at zero or
// below: after a restart at 0.05 with steps of 0.02 the values are 0.03, 0.01 and -0.01, so the
// third submission rebuilds.
void Voronoi2DNode::AdvanceCountdown(float contextTime, float timeStep)
{
    // Near the start of the timeline the remaining wait is dropped, so jumping back to the
    // beginning rebuilds at once instead of keeping a mesh from later on.
    if (contextTime < kStartContextTime)
        m_countdown = 0.0f;
    m_countdown -= timeStep;
}

// Uses the first linked box alone; further links are ignored. Both the compute and the render
// effect get their bounds from here through BindBounds, which keeps the two in the same space.
Core::Matrix Voronoi2DNode::BoundsTransform() const
{
    Core::Matrix bounds;
    if (m_boundingBox.GetNumNodes() > 0)
    {
        if (auto* box = dynamic_cast<Scenegraph::Node*>(m_boundingBox.GetNode(0)))
        {
            bounds = box->m_worldMatrix;
            return bounds;
        }
    }
    bounds.SetScaling(kBoundsScale, kBoundsScale, kBoundsScale);
    return bounds;
}

// Pairs a technique with the kind of input it is drawn with, and the two must stay matched: a
// patch technique needs patches from the input assembler and a plain one needs triangles. Pass
// kinds not listed use the surface technique.
Voronoi2DNode::PassTechnique Voronoi2DNode::ChoosePassTechnique(int32_t passKind, int32_t transparencyMode) const
{
    const bool subdivided = IsSubdivided();
    const PassTechnique surface = subdivided ? PassTechnique{"RenderTrianglesSubd", Topology::kPatchList}
                                             : PassTechnique{"RenderTriangles", Topology::kTriangleList};
    switch (passKind)
    {
    case kPointGenerationPass:
        return {"RenderGeneratePoints", Topology::kTriangleList};
    // Shadows go through the patch technique whether or not the mesh is subdivided.
    case kShadowPass:
        return {"Shadow", Topology::kPatchList};
    case kGBufferPass:
        return subdivided ? PassTechnique{"DeferredGBufferPassSubd", Topology::kPatchList}
                          : PassTechnique{"DeferredGBufferPass", Topology::kTriangleList};
    case kTransparentPass:
        // An opaque surface has no business in the transparent pass, so the technique is null.
        // DrawViews skips the surface in that case but still draws the lines.
        return transparencyMode == 0 ? PassTechnique{nullptr, Topology::kTriangleList} : surface;
    case kTriangleCapturePass:
        return {"CaptureTriangleOctreeGeometry", Topology::kCompute};
    default:
        return surface;
    }
}

// ----------------------------------------------------------------- Effects

BaseShader* Voronoi2DNode::GetComputeEffect()
{
    // A replacement takes precedence at each call, so setting or clearing one takes effect without
    // touching the built-in effect. If the built-in one can't be obtained, the member stays null
    // and the next call asks again.
    if (m_computeShader)
        return m_computeShader;
    if (!m_builtInCompute)
        m_builtInCompute = RenderServices::CurrentBuiltInEffect(
            kVoronoiComputeKey, EmbeddedEffectBlob::kDelaunay2DShader, EmbeddedEffectBlob::kDelaunay2DShaderSize);
    return m_builtInCompute.Get();
}

BaseShader* Voronoi2DNode::GetRenderEffect()
{
    if (m_renderShader)
        return m_renderShader;
    if (!m_builtInRender)
        m_builtInRender = RenderServices::CurrentBuiltInEffect(kVoronoiRenderKey,
                                                               EmbeddedEffectBlob::kDelaunayRenderShader,
                                                               EmbeddedEffectBlob::kDelaunayRenderShaderSize);
    return m_builtInRender.Get();
}

// White stands in for a missing video so that the sampler has a texture to read. The result is
// null while there are no render services.
D3D11::Texture* Voronoi2DNode::FallbackVideoTexture()
{
    if (!m_fallbackVideo)
    {
        if (RenderServices* services = RenderServices::Current())
            m_fallbackVideo = services->WhiteTexture();
    }
    return m_fallbackVideo.Get();
}

// Buffers that already exist are kept, because frames without a rebuild draw with the arguments an
// earlier triangulation left in them. A failed creation is tried again at the next call.
bool Voronoi2DNode::EnsureArgumentBuffers()
{
    if (!m_drawArguments)
        m_drawArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
    if (!m_dispatchArguments)
        m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    return m_drawArguments && m_dispatchArguments;
}

// ------------------------------------------------------------ Traversal

void Voronoi2DNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto* manager = dynamic_cast<RenderManager*>(rm);
    // Both effects are required here because the job uses one and the drawing the other;
    // submitting half of the work would be useless.
    if (!manager || !sceneCtx.m_renderCoreContext || !HasActiveFlag() || !m_job)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    BaseShader* const renderEffect = GetRenderEffect();
    if (!GetComputeEffect() || !renderEffect)
        return;
    // Must happen before the job is queued to run, since GenerateTessellation reads the countdown
    // but doesn't advance it.
    AdvanceCountdown(ctx.m_time, ctx.m_timeStep);
    m_videoNode.UpdateConnectedNodes();
    m_depthVideoNode.UpdateConnectedNodes();
    m_job->m_order = Voronoi2DOperation::kOrder;
    // The mesh buffers must be ready before the first pass that draws them. With a G-buffer pass
    // the job is attached ahead of that pass, otherwise ahead of rendering as a whole.
    if (RenderPass* gBuffer = manager->FindRenderPass(RenderPassId::kGBuffer))
        gBuffer->AddPreJob(m_job.Get());
    else
        manager->AddPreRenderJob(m_job.Get());
    SubmitMesh(ctx, *manager, *renderEffect);
}

// ----------------------------------------------------------- Tessellation

Voronoi2DNode::ParticleSource Voronoi2DNode::FindParticleSource() const
{
    ParticleSource source;
    // Each usable system overwrites the one before, so with several links the last one supplies
    // the particles. They are not merged.
    for (int32_t link = 0; link < m_particleNode.GetNumNodes(); ++link)
    {
        auto* system = AsKind<ParticleGPUNode>(m_particleNode.GetNode(link));
        if (!system || !system->m_preRenderJob)
            continue;
        const ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
        source.m_positions = buffers.m_positionLife;
        source.m_velocities = buffers.m_velocityTime;
        source.m_colours = buffers.m_shadedColour;
        source.m_properties = buffers.m_property;
        source.m_materials = buffers.m_materialBuffer.Get();
        source.m_count = system->GetParticleCount();
    }
    return source;
}

// The inverse is sent along so that the effect can go into the bounds' space and back without
// inverting a matrix itself.
void Voronoi2DNode::BindBounds(BaseShader& shader) const
{
    const Core::Matrix bounds = BoundsTransform();
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, bounds);
    shader.SetMatrixBySemantic("BOUNDSTRANSFORM", bounds);
    shader.SetMatrixBySemantic("INVBOUNDSTRANSFORM", inverse);
}

// The steps depend on their order: particle inputs are bound first, then keys are sorted, points
// made or moved, triangles built, and lastly deformers applied to the finished points. The early
// exits before the points are touched leave the previous mesh in place, so it can still be drawn.
void Voronoi2DNode::GenerateTessellation(RenderContext& ctx)
{
    BaseShader* const shader = GetComputeEffect();
    D3D11::RenderTargetCache* const cache = RenderCache(ctx);
    if (!shader || !cache || !EnsureArgumentBuffers())
        return;
    BindBounds(*shader);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // A second reset, on the scene time this time, where AdvanceCountdown looked at the context
    // time.
    if (ctx.m_sceneTime < kStartResolvedTime)
        m_countdown = 0.0f;

    const ParticleSource source = FindParticleSource();
    if (!source.m_positions)
        return;
    m_pointCount = PointCount(source.m_count);
    BindVoronoiReadable(*shader, "PARTICLEPOSITIONBUFFER", source.m_positions);
    BindVoronoiReadable(*shader, "PARTICLEVELOCITYBUFFER", source.m_velocities);
    BindVoronoiReadable(*shader, "PARTICLECOLOURBUFFER", source.m_colours);
    BindVoronoiReadable(*shader, "PARTICLEPROPERTYBUFFER", source.m_properties);
    shader->SetParamByName("ParticleMaterialBuffer",
                           source.m_materials ? source.m_materials->m_shaderResourceView.Get() : nullptr);
    shader->SetParam("NUMPARTICLES", m_pointCount);
    const float threshold = m_edgeLengthThreshold.m_currentValue;
    // Sent squared, so 0.5 arrives as 0.25 and squared edge lengths can be compared without a
    // square root.
    shader->SetParam("EDGELENGTHTHRESHOLD", threshold * threshold);
    shader->SetParam("NUMCLONEINSTANCES", 0u);

    // Stored once for the whole run, because the countdown is restarted further down and testing
    // it again would give a different answer.
    m_rebuildDue = m_countdown <= 0.0f;
    if (m_rebuildDue)
        SortParticles(ctx, *shader, *cache);
    BindVoronoiReadable(*shader, "KEYVALUEBUFFER", m_sortedKeyBuffer);

    // Moving points needs the complete set from an earlier run. If one is absent the points are
    // made anew even when no rebuild is due, but sorting and triangulation still wait for the
    // countdown.
    const bool haveBuffers = m_pointBuffer && m_normalBuffer && m_colourBuffer && m_pointIndexBuffer && m_indexBuffer;
    if (!m_rebuildDue && haveBuffers)
        UpdatePoints(ctx, *shader);
    else if (!MakePoints(ctx, *shader, *cache))
    {
        // The countdown has not been restarted at this point, so a rebuild that fails for lack of
        // buffers is still due at the next frame.
        UnbindComputeBuffers(*shader);
        return;
    }
    BindVoronoiReadable(*shader, "DELAUNAYPOINTBUFFER", m_pointBuffer);

    if (m_rebuildDue)
    {
        m_countdown = m_updateTessellationTime.m_currentValue;
        Triangulate(ctx, *shader, *cache);
    }
    // Direct3D 11 doesn't allow a buffer to be bound for writing and reading at once. The slots
    // are cleared here so that the deformers and the draw can bind the same buffers.
    UnbindComputeBuffers(*shader);
    ApplyDeformers(ctx);
    if (m_meshGeometry && m_indexBuffer)
    {
        // Attached again after each run, as Triangulate detaches the old list. The primitive count
        // is a fixed figure; the amount really drawn comes from the indirect arguments.
        m_meshGeometry->SetIndexBuffer(m_indexBuffer, false);
        m_meshGeometry->m_primitiveCount = kMeshPrimitiveCount;
        m_meshGeometry->m_vertexCount = m_pointCount;
    }
}

void Voronoi2DNode::SortParticles(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache)
{
    // Dropped first, so that zero particles or a failed lease leave a null key buffer to bind and
    // not the order of an earlier rebuild.
    m_sortedKeyBuffer.Reset();
    if (m_pointCount == 0)
        return;
    D3D11::StructuredBufferLease keys = cache.LeaseStructuredBuffer(m_pointCount, kKeyValueBytes, false, false);
    if (!keys)
        return;
    shader.SetWritable("RWKEYVALUEBUFFER", keys.Get());
    (void)RunVoronoiTechnique(ctx, shader, "PreSortDelaunayPoints", VoronoiGroupsFor(m_pointCount));
    // The sorter takes the keys as its input, so the write binding has to go before it runs.
    shader.SetWritable<D3D11::StructuredBuffer>("RWKEYVALUEBUFFER", nullptr);
    if (D3D11::StructuredBuffer* sorted = m_sorter.Sort(ctx, keys))
        m_sortedKeyBuffer = D3D11::StructuredBufferLease(cache, cache.m_structuredBuffers, sorted);
}

// Either all four buffers are replaced or none is: the leases stay local until the dispatch is
// issued, and a failure returns false with the members as they were.
bool Voronoi2DNode::MakePoints(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache)
{
    // The additional entries hold the enclosing triangle's corners, which exist whatever the
    // particle count is.
    const uint32_t entries = m_pointCount + kExtraPointEntries;
    D3D11::StructuredBufferLease points = cache.LeaseStructuredBuffer(entries, kPointBytes, false, false);
    D3D11::StructuredBufferLease normals = cache.LeaseStructuredBuffer(entries, kPointBytes, false, false);
    D3D11::StructuredBufferLease colours = cache.LeaseStructuredBuffer(entries, kPointBytes, false, false);
    D3D11::StructuredBufferLease indices = cache.LeaseStructuredBuffer(entries, 4, false, false);
    if (!points || !normals || !colours || !indices)
        return false;
    points->ClearUAVUint(0);
    normals->ClearUAVUint(0);
    colours->ClearUAVUint(0);
    // Zero is a valid particle index, so unused entries get the kNoParticle marker and not the
    // zero used for the other buffers.
    indices->ClearUAVUint(kNoParticle);
    shader.SetWritable("RWDELAUNAYPOINTBUFFER", points.Get());
    shader.SetWritable("RWDELAUNAYNORMALBUFFER", normals.Get());
    shader.SetWritable("RWDELAUNAYCOLOURBUFFER", colours.Get());
    shader.SetWritable("RWDELAUNAYPOINTINDEXBUFFER", indices.Get());
    // The enclosing triangle's corners are written even without particles.
    (void)RunVoronoiTechnique(ctx, shader, "GenerateDelaunayPoints", std::max(VoronoiGroupsFor(m_pointCount), 1u));
    m_pointBuffer = std::move(points);
    m_normalBuffer = std::move(normals);
    m_colourBuffer = std::move(colours);
    m_pointIndexBuffer = std::move(indices);
    return true;
}

// Moves the points of the existing mesh without changing its connections. Normals are not bound
// for writing, so they keep their values from the rebuild. The write bindings are left for the
// caller to clear.
void Voronoi2DNode::UpdatePoints(RenderContext& ctx, BaseShader& shader)
{
    shader.SetWritable("RWDELAUNAYPOINTBUFFER", m_pointBuffer.Get());
    shader.SetWritable("RWDELAUNAYCOLOURBUFFER", m_colourBuffer.Get());
    shader.SetWritable("RWDELAUNAYPOINTINDEXBUFFER", m_pointIndexBuffer.Get());
    // The vertices of the kept mesh: no more than were made at the rebuild.
    const uint32_t count = std::min(m_pointCount, m_pointBuffer->m_elementCount - kExtraPointEntries);
    // Narrowed for this dispatch and put back at the end. If the mesh was built from 100 points
    // and there are now 120 particles, the minimum is 100, which keeps the writes inside the
    // buffer and leaves the newcomers for the next rebuild.
    shader.SetParam("NUMPARTICLES", count);
    VideoOpticalFlowNode* flow = nullptr;
    if (m_opticalFlow.GetNumNodes() > 0)
        flow = AsKind<VideoOpticalFlowNode>(m_opticalFlow.GetNode(0));
    if (flow)
    {
        shader.SetParam("OPTICALFLOWTEXTURE", flow->m_flowTexture);
        // Scales the flow from one video interval to one render step: a step of 1/60 over an
        // interval of 1/30 applies half of it. An interval of zero gives no movement instead of a
        // division by zero.
        const float steps = flow->m_frameInterval > 0.0f ? ctx.m_timeStep / flow->m_frameInterval : 0.0f;
        shader.SetParam("OPTICALFLOWAMOUNT", steps * m_opticalFlowAmount.m_currentValue);
        (void)RunVoronoiTechnique(ctx, shader, "UpdateDelaunayPointsWithOpticalFlow", VoronoiGroupsFor(count));
        shader.SetParam("OPTICALFLOWTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    }
    else
    {
        (void)RunVoronoiTechnique(ctx, shader, "UpdateDelaunayPoints", VoronoiGroupsFor(count));
    }
    shader.SetParam("NUMPARTICLES", m_pointCount);
}

// Builds the triangle list by inserting points in batches. The working buffers are leased for this
// call alone, while the index list and the indirect arguments outlive it for drawing. Capacities
// are fixed and don't follow the point count.
void Voronoi2DNode::Triangulate(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache)
{
    D3D11::StructuredBufferLease triangles = cache.LeaseStructuredBuffer(kTriangleSlots, kTriangleBytes, false, false);
    D3D11::StructuredBufferLease edges = cache.LeaseStructuredBuffer(kEdgeSlots, kEdgeBytes, false, false);
    D3D11::StructuredBufferLease scratch = cache.LeaseStructuredBuffer(kScratchEntries, 4, false, false);
    D3D11::StructuredBufferLease vertexEdges =
        cache.LeaseStructuredBuffer(kScratchEntries, kVertexEdgeBytes, false, false);
    D3D11::IndexBufferLease indices = cache.LeaseIndexBuffer(kIndexBufferBytes);
    D3D11::StructuredBufferLease state = cache.LeaseStructuredBuffer(4, 4, false, false);
    // Checked before anything is cleared or swapped, so a failed lease leaves the old index list
    // and arguments intact.
    if (!triangles || !edges || !scratch || !vertexEdges || !indices || !state)
        return;
    triangles->ClearUAVUint(0);
    edges->ClearUAVUint(0);
    Platform::Gpu::DeviceContext* const context = D3D11::GpuContext();
    if (context && indices->m_unorderedAccessView)
    {
        const uint32_t zero[4] = {0, 0, 0, 0};
        // Zeroed entries form triples with three equal indices, which are degenerate and cover no
        // pixels.
        context->ClearUnorderedAccessViewUint(indices->m_unorderedAccessView.Get(), zero);
    }
    // The draw reads the new list from here on; the old one goes back.
    if (m_meshGeometry)
        m_meshGeometry->SetIndexBuffer(nullptr, false);
    m_indexBuffer = std::move(indices);

    shader.SetWritable("RWTRIANGLEBUFFER", triangles.Get());
    shader.SetWritable("RWEDGEBUFFER", edges.Get());
    shader.SetWritable("RWINDEXBUFFER", m_indexBuffer.Get());
    shader.SetWritable("RWTEMPUINTBUFFER", scratch.Get());
    shader.SetWritable("RWTEMPUINT4BUFFER", vertexEdges.Get());
    shader.SetWritable("RWINDEXDRAWCALLBUFFER", m_drawArguments->GetWritableBuffer());
    shader.SetWritable("RWDISPATCHBUFFER", m_dispatchArguments->GetWritableBuffer());
    shader.SetWritable("RWDELAUNAYSTATEBUFFER", state.Get());
    if (SelectTechnique(shader, "GenerateDelaunay"))
    {
        ComputeProfileLabel section("GenerateDelaunay", this);
        // Point entries are numbered after the enclosing triangle's, so insertion starts at
        // kSuperTriangleEntries and the end is shifted by the same amount.
        const uint32_t last = m_pointCount + kSuperTriangleEntries;
        uint32_t first = kSuperTriangleEntries;
        uint32_t flags = kVoronoiFirstPass;
        // Runs at least once. With no points first equals last, and the single dispatch carries
        // both flags, so the arguments are still written and the draw doesn't use stale ones.
        do
        {
            const uint32_t end = TriangulationPassEnd(first, last);
            if (end >= last)
                flags |= kVoronoiLastPass;
            shader.SetParam("DELAUNAYFIRSTENTRY", first);
            shader.SetParam("DELAUNAYLASTENTRY", end);
            shader.SetParam("DELAUNAYPASSFLAGS", flags);
            // Batches build on each other through the triangle, edge and state buffers, which stay
            // bound across the loop, so they must be dispatched in ascending order.
            shader.Dispatch(ctx, 1, 1, 1);
            first = end;
            // The first-pass flag must not be repeated, or a later batch would start the
            // triangulation over. Three batches are sent with flags 1, 0 and 2.
            flags = 0;
        } while (first < last);
    }
    // The draw reads the index list and both argument buffers, so their write bindings have to be
    // gone by then.
    for (const char* semantic : {"RWTRIANGLEBUFFER", "RWEDGEBUFFER", "RWINDEXBUFFER", "RWTEMPUINTBUFFER",
                                 "RWTEMPUINT4BUFFER", "RWINDEXDRAWCALLBUFFER", "RWDISPATCHBUFFER",
                                 "RWDELAUNAYSTATEBUFFER"})
        shader.SetWritable<D3D11::StructuredBuffer>(semantic, nullptr);
    (void)m_drawArguments->UpdateCountBuffer(nullptr);
    (void)m_dispatchArguments->UpdateCountBuffer(nullptr);
}

// Clears the slots of the sort, make and update steps together, whichever of them ran. Clearing a
// slot that was not used does no harm, so the failure path calls this too.
void Voronoi2DNode::UnbindComputeBuffers(BaseShader& shader)
{
    for (const char* semantic : {"RWDELAUNAYPOINTBUFFER", "RWDELAUNAYNORMALBUFFER", "RWDELAUNAYCOLOURBUFFER",
                                 "RWDELAUNAYPOINTINDEXBUFFER", "RWKEYVALUEBUFFER"})
        shader.SetWritable<D3D11::StructuredBuffer>(semantic, nullptr);
    for (const char* semantic : {"PARTICLEPOSITIONBUFFER", "PARTICLEVELOCITYBUFFER", "PARTICLECOLOURBUFFER",
                                 "PARTICLEPROPERTYBUFFER", "KEYVALUEBUFFER", "DELAUNAYPOINTBUFFER"})
        BindVoronoiReadable(shader, semantic, nullptr);
    shader.SetParamByName("ParticleMaterialBuffer", static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
}

void Voronoi2DNode::ApplyDeformers(RenderContext& ctx)
{
    if (!m_pointBuffer || !m_normalBuffer)
        return;
    // Deformers run in child order on the same two buffers, so each one starts from what the
    // previous one left. Children of other kinds are passed over.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* deformer = AsKind<BaseObjectDeformerNode>(GetChild(i));
        if (!deformer)
            continue;
        DeformBufferSet target;
        target.m_positions = m_pointBuffer;
        target.m_normals = m_normalBuffer;
        (void)deformer->DeformObject(ctx, target);
    }
}

// ------------------------------------------------------------- Drawing

void Voronoi2DNode::SubmitMesh(RenderContext& ctx, RenderManager& manager, BaseShader& renderEffect)
{
    RenderServices* services = ctx.Services() ? ctx.Services() : RenderServices::Current();
    // The quad gives the effect elements a geometry to be registered with. The callback draws
    // m_meshGeometry in its place.
    if (services && !m_quadGeometry)
        m_quadGeometry = services->Shared<BaseGeometry>(kVoronoiQuadKey, [] {
            return CreateQuadGeometry(false, false, false);
        });
    if (services && !m_pointGeometry)
        m_pointGeometry = services->Shared<BaseGeometry>(kVoronoiPointKey, [] { return CreatePointGeometry(); });

    ctx.m_worldMatrix = m_worldMatrix;
    // The context is shared between nodes, so the surface goes back to defaults first; otherwise a
    // node without a usable material would take on the surface set before it.
    ctx.m_surface = HalvenmarkResource::SurfaceProperties();
    bool hasMaterial = false;
    if (m_material.GetNumNodes() > 0)
    {
        auto* material = AsKind<HalvenmarkResource::MaterialNode>(m_material.GetNode(0));
        if (material && material->m_enabled && Scenegraph::IsInWindowAt(*material, ctx.m_sceneTime))
        {
            material->m_parameters.FillSurfaceProperties(ctx.m_surface, ctx, true);
            hasMaterial = true;
        }
    }
    EffectRenderElement* mesh = manager.AddEffectRenderElement(ctx, m_quadGeometry.Get(), &renderEffect);
    if (!mesh)
        return;
    mesh->m_node = this;
    mesh->m_callback = &Voronoi2DNode::RenderElementCallback;
    // Both flags need an active material. Without one the mesh is opaque and casts no shadow.
    mesh->m_transparent = hasMaterial && ctx.m_surface.m_alphaMode != 0 ? 1 : 0;
    mesh->m_castsShadows = hasMaterial && ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
    // Lines are blended, so they get their own transparent element; an opaque mesh element alone
    // would not bring the node into the transparent pass. At or below the threshold the element is
    // left out.
    if (m_lineAlpha.m_currentValue > kLineAlphaThreshold)
    {
        if (EffectRenderElement* lines = manager.AddEffectRenderElement(ctx, m_quadGeometry.Get(), &renderEffect))
        {
            lines->m_node = this;
            lines->m_callback = &Voronoi2DNode::RenderElementCallback;
            lines->m_transparent = 1;
        }
    }
}

// A static function can't see the node, so it is recovered from the element. The cast yields null
// for a missing or different node, and then nothing is drawn.
bool Voronoi2DNode::RenderElementCallback(void*, EffectRenderElement* element, RenderContext& ctx, RenderManager*,
                                          int32_t passKind, BaseShader*)
{
    if (element)
    {
        if (auto* node = dynamic_cast<Voronoi2DNode*>(element->m_node))
            node->RenderMesh(ctx, passKind);
    }
    return false;
}

void Voronoi2DNode::BindMeshParameters(RenderContext& ctx, BaseShader& shader)
{
    BindVoronoiReadable(shader, "DELAUNAYPOINTBUFFER", m_pointBuffer);
    BindVoronoiReadable(shader, "DELAUNAYCOLOURBUFFER", m_colourBuffer);
    BindVoronoiReadable(shader, "DELAUNAYNORMALBUFFER", m_normalBuffer);
    shader.SetParam("COLOURALPHATHRESHOLD", m_alphaThreshold.m_currentValue);
    shader.SetParam("CONSTANTCOLOURBLEND", m_constantColourBlend.m_currentValue);
    shader.SetParam("DEPTHDISPLACEAMOUNT", m_depthDisplaceAmount.m_currentValue);
    shader.SetParam("INDEXBUFFER", m_indexBuffer ? m_indexBuffer->m_shaderResourceView.Get() : nullptr);
    BindBounds(shader);
    D3D11::Texture* video = m_videoNode.GetTexture(ctx, nullptr, nullptr);
    const bool realVideo = video != nullptr;
    if (!video)
        video = FallbackVideoTexture();
    shader.SetParam("VIDEOTEXTURE", video);
    shader.SetParam("CULLALPHATRIANGLES", static_cast<uint32_t>(m_cullTrianglesByAlpha));
    shader.SetParam("USEVIDEOTEXTURECOLOURS", realVideo && m_colourSource != 0 ? 1u : 0u);
    shader.SetParam("TESSELLATIONAMOUNT", m_subdivisionAmount.m_currentValue);
    shader.SetParam("LINEALPHA", m_lineAlpha.m_currentValue);
    D3D11::Texture* depth = m_depthVideoNode.GetTexture(ctx, nullptr, nullptr);
    // Without a depth video the colour video drives the depth, or the white fallback when that is
    // absent as well.
    shader.SetParam("DEPTHVIDEOTEXTURE", depth ? depth : video);
    // As bytes: the samples are float4s laid out as the array is.
    shader.SetRawParam("BARYCENTRICCOORDS", m_barycentricSamples, sizeof(m_barycentricSamples));
    shader.SetParam("NUMCLONEINSTANCES", 0u);
    shader.SetParam("SCENETRIANGLEINDEXOFFSET", static_cast<uint32_t>(ctx.m_sceneTriangleIndexOffset));
}

void Voronoi2DNode::BindGradients(RenderContext& ctx, BaseShader& shader)
{
    uint32_t bound = 0;
    for (int32_t link = 0; link < m_gradientNode.GetNumNodes(); ++link)
    {
        auto* gradient = AsKind<Gradient2DNode>(m_gradientNode.GetNode(link));
        // Activity is tested in the gradient's own time, with m_startTime in hundredths: a start
        // of 250 at scene time 3.0 gives 3.0 - 2.5 = 0.5.
        if (!gradient || !gradient->m_enabled ||
            !gradient->IsActiveAt(ctx.m_sceneTime - static_cast<float>(gradient->m_startTime) * 0.01f))
            continue;
        gradient->BindGradientParameters(&shader, &ctx);
        ++bound;
    }
    // Set to 0 explicitly when no gradient was bound, because the effect would otherwise keep the
    // 1 from an earlier draw.
    shader.SetParam("USEGRADIENT", bound > 0 ? 1u : 0u);
}

void Voronoi2DNode::RenderMesh(RenderContext& ctx, int32_t passKind)
{
    BaseShader* const shader = GetRenderEffect();
    if (!shader)
        return;
    BindMeshParameters(ctx, *shader);
    BindGradients(ctx, *shader);
    if (RenderManager* manager = ctx.m_renderManager)
    {
        const HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
        // The material's blend mode counts in alpha mode 2; other modes use state 0. Clamping
        // keeps an out-of-range mode inside the table.
        const int32_t index = surface.m_alphaMode == 2 ? std::clamp(surface.m_blendMode, 0, kMaxBlendIndex) : 0;
        shader->SetParamByName("CurrentBlendState", manager->GetBlendState(kVoronoiBlendTable, index));
    }
    if (!m_indexBuffer || !m_meshGeometry)
        return;
    const PassTechnique pass = ChoosePassTechnique(passKind, ctx.m_surface.m_alphaMode);
    DrawViews(ctx, *shader, passKind, pass);
    // Moves the running offset on by a fixed stride, not by the triangles drawn, since that number
    // is known to the GPU alone. BindMeshParameters has already passed on the value from before
    // the step.
    ctx.m_sceneTriangleIndexOffset += kSceneTriangleStride;
}

// Draws one pass for the views in the context's set, changing the view and the mesh topology as it
// goes and putting both back at the end.
void Voronoi2DNode::DrawViews(RenderContext& ctx, BaseShader& shader, int32_t passKind, const PassTechnique& pass)
{
    using namespace ElementDraw;
    const SavedView saved(ctx);
    const int32_t viewCount = ctx.m_viewSet.m_viewCount;
    const bool capture = passKind == kTriangleCapturePass;
    // Capturing triangles runs once however many views there are. A view count of zero also means
    // one iteration, made with the context's current view.
    const int32_t iterations = viewCount == 0 || capture ? 1 : viewCount;
    // A compute technique falls into the triangle list case too, without effect, because capture
    // dispatches and ignores the topology.
    const uint32_t topology =
        pass.m_topology == Topology::kPatchList ? kVoronoiPatchList : GeometryTopology::kTriangleList;
    for (int32_t view = 0; view < iterations; ++view)
    {
        if (viewCount > 0)
        {
            EnterView(ctx, saved, view, DrawKind::kEffect);
            ApplyView(ctx, view);
        }
        if (pass.m_technique && SelectTechnique(shader, pass.m_technique))
        {
            if (capture)
            {
                shader.DispatchIndirect(ctx, *m_dispatchArguments);
            }
            else
            {
                m_meshGeometry->m_topology = topology;
                (void)m_meshGeometry->DrawIndirect(ctx, &shader, m_pointGeometry.Get(), m_drawArguments.Get());
            }
        }
        // The lines follow the surface so that they end up on top of it. Their topology is set
        // again because a subdivided surface may have left patches behind.
        if (passKind == kTransparentPass && SelectTechnique(shader, "RenderLines"))
        {
            m_meshGeometry->m_topology = GeometryTopology::kTriangleList;
            (void)m_meshGeometry->DrawIndirect(ctx, &shader, m_pointGeometry.Get(), m_drawArguments.Get());
        }
    }
    m_meshGeometry->m_topology = GeometryTopology::kTriangleList;
    saved.Restore(ctx);
    // Restoring the saved view leaves the combined matrices to be worked out again, which is
    // needed if a view was entered.
    if (viewCount > 0)
        ctx.UpdateViewProjection();
}

// ------------------------------------------------------------ Node lists

int32_t Voronoi2DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_edgeLengthThreshold, &m_updateTessellationTime, &m_subdivisionAmount, &m_alphaThreshold, &m_lineAlpha,
          &m_constantColourBlend, &m_depthDisplaceAmount, &m_opticalFlowAmount})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// This node's inputs come first and the base class fills what remains: with room for 10, the seven
// here leave 3 slots, starting at out + 7.
int32_t Voronoi2DNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : std::initializer_list<Core::NodeInput*>{
             &m_particleNode, &m_videoNode, &m_gradientNode, &m_opticalFlow, &m_boundingBox, &m_depthVideoNode,
             &m_material})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

// Constructs in memory from the clone allocator, so a plain new must not replace it. The clone
// starts with default settings, and a failed allocation gives null.
Core::BaseNode* Voronoi2DNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(Voronoi2DNode));
    return memory ? new (memory) Voronoi2DNode() : nullptr;
}

} // namespace Halvenmark::Fwd
