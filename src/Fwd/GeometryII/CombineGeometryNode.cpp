/*
 * Merges the triangles and edges of several source objects, including their cloned copies, into
 * one set of leased GPU buffers, then draws them as a surface with optional lines.
 * SubmitRenderJobs rebuilds the source list, queues the combine job and adds render elements
 * before the frame's buffers exist. The job calls CombineGeometry, which sizes and leases the
 * buffers, copies source after source by compute dispatch, applies child deformers and patches the
 * queued elements. Exact counts stay in GPU counters; the CPU knows upper bounds, so the draws
 * take indirect arguments. Buffers go back to the cache before a new combine takes any.
 */
#include "Fwd/GeometryII/CombineGeometryNode.h"

#include <algorithm>
#include <initializer_list>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Cloners/ClonerKinds.h"
#include "Fwd/Cloners/ClonerNode.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/LineSettings.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MaterialNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kCombineGeometryShader;
extern const size_t kCombineGeometryShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::EmbeddedEffectText {
extern const char kObjectDeformShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kCombineSource = "CombineGeometryNode";
constexpr const char* kCombineShaderKey = "CombineGeometryNode/generatorShader";
// The key the object layers share the deform effect under, so that every
// user of "ObjectDeformShader" holds the one effect.
constexpr const char* kCombineDeformShaderKey = "ObjectLayerShaders/deformShader";
constexpr uint32_t kCombineMaterialPrime = 1667;
constexpr uint32_t kCombineMultiMaterialPrime = 1871;
constexpr uint32_t kCombineObjectNodePrime = 211;
// Strides in bytes of the leased buffers: positions, normals and tangents take 16, uvs 8, colours,
// indices and counters 4, and a winged-edge element 16. They have to agree with the structures the
// generator shader declares.
constexpr uint32_t kCombineFloat4Bytes = 16;
constexpr uint32_t kCombineFloat2Bytes = 8;
constexpr uint32_t kCombineWordBytes = 4;
constexpr uint32_t kCombinePairBytes = 8;
constexpr uint32_t kCombineEdgeBytes = 16;
constexpr uint32_t kCombineCounterElements = 4;
// Direct3D 11 accepts at most 65535 thread groups along one axis of a dispatch; FoldGroups spreads
// larger counts over two axes.
constexpr uint32_t kCombineMaxGroupsPerAxis = 65535;
// A direct dispatch covers its whole count.
constexpr uint32_t kCombineUnlimited = 0xFFFFFFFFu;

// The primes of the cloner classes: a cloner linked as a source gives the
// objects below it.
constexpr uint32_t kClonerPrimes[] = {ClonerNode::m_nodeTypeId, CloneToImageNode::m_nodeTypeId,
                                      CloneToMeshNode::m_nodeTypeId, CloneToParticlesNode::m_nodeTypeId,
                                      CloneToVoxelsNode::m_nodeTypeId};

// Tells RebuildSourceList whether a linked node stands for itself or for the objects below it. A
// new cloner class needs its prime in kClonerPrimes, or its node is added as a plain source.
bool IsCloner(const Core::BaseNode& node)
{
    for (uint32_t prime : kClonerPrimes)
        if (node.IsAKindOf(prime))
            return true;
    return false;
}

// True when the node's type id is exactly the base id times the prime. A class whose id carries a
// further factor fails this test, and so does a node that is not a scenegraph node, because the
// cast gives null.
bool HasExactType(Core::BaseNode& node, uint32_t prime)
{
    auto* scene = dynamic_cast<Scenegraph::BaseNode*>(&node);
    return scene && scene->GetNodeTypeId() == scene->Scenegraph::BaseNode::GetNodeTypeId() * prime;
}

// The edges a source draws as lines are the edges of its surface: copying
// that element too would combine the source twice.
bool IsLineElement(const RenderElement& element)
{
    // The kind has to be tested first: the static_cast below is valid for effect elements alone.
    // An element without geometry counts as not being lines, so it stays a candidate for copying.
    if (element.GetKind() != RenderElement::kEffect)
        return false;
    const BaseGeometry* geometry = static_cast<const EffectRenderElement&>(element).m_geometry;
    return geometry && geometry->m_topology == GeometryTopology::kLineList;
}

uint32_t ElementsOf(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_elementCount : 0;
}

// Narrows a 64-bit total after limiting it to kMaxElements. Narrowing first would wrap: a total of
// 2^32 + 5 would come out as 5, and the buffers would be sized for five elements.
uint32_t ClampTotal(uint64_t total)
{
    return static_cast<uint32_t>(std::min<uint64_t>(total, CombineGeometryNode::kMaxElements));
}

// An empty lease is the failure signal: it comes back when there is no cache or when the count is
// zero. TakeBuffers treats one empty lease as failure of the whole set.
D3D11::StructuredBufferLease LeaseBuffer(uint32_t count, uint32_t bytes)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    return cache && count > 0 ? cache->LeaseStructuredBuffer(count, bytes, false, false)
                              : D3D11::StructuredBufferLease();
}

void ClearUint(const D3D11::StructuredBuffer* buffer)
{
    // The clear goes through the unordered access view, so a buffer without one is left as it is,
    // without an error.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context || !buffer || !buffer->m_unorderedAccessView)
        return;
    const uint32_t zero[4] = {0, 0, 0, 0};
    context->ClearUnorderedAccessViewUint(buffer->m_unorderedAccessView.Get(), zero);
}

// A GPU copy of `source` into a scratch buffer of the same size.
D3D11::StructuredBufferLease CopyToScratch(const D3D11::StructuredBuffer* source)
{
    // A null or empty source gives an empty lease, which ApplyDeformers sees as a null stream. The
    // caller must hold the returned lease for as long as it uses the raw pointer taken from it.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!source || !context || source->m_elementCount == 0)
        return {};
    D3D11::StructuredBufferLease copy = LeaseBuffer(source->m_elementCount, source->m_elementSize);
    if (copy)
        context->CopyResource(copy->m_buffer.Get(), source->m_buffer.Get());
    return copy;
}

void CopyBack(D3D11::StructuredBuffer* target, const D3D11::StructuredBuffer* copy)
{
    // CopyResource needs two different resources of identical size, hence the tests on pointer,
    // count and stride. A stream that was not copied to scratch arrives here as null and leaves
    // the target unchanged.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (context && target && copy && target != copy && target->m_elementCount == copy->m_elementCount &&
        target->m_elementSize == copy->m_elementSize)
        context->CopyResource(target->m_buffer.Get(), copy->m_buffer.Get());
}

} // namespace

// ---------------------------------------------------------------- Job and entries

void CombineGeometryRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // PatchElements, at the end of this call, looks for elements the node has already queued. The
    // job therefore has to run after submission has filled the manager's lists and before those
    // elements are drawn.
    m_node.CombineGeometry(ctx, renderManager);
}

uint32_t CombineGeometrySource::Copies() const
{
    // Uses the size of the transform buffer, because the number of live clones sits in a GPU
    // buffer the CPU does not read here. It is an upper bound: 1,000 vertices with a 64-element
    // transform buffer reserve 64,000 vertices even if fewer clones are alive. A source without
    // clones counts once.
    return m_cloneInstances.m_transformBuffer ? m_cloneInstances.m_transformBuffer->m_elementCount : 1;
}

// The techniques of the generator shader, looked up by name once per combine instead of once per
// source. A replacement shader has to use the same names; a null entry makes its dispatch a no-op,
// so that part of the result is left out.
struct CombineGeometryNode::Techniques
{
    D3D11::ShaderTechnique* m_copyVertices = nullptr;
    D3D11::ShaderTechnique* m_copyIndices = nullptr;
    D3D11::ShaderTechnique* m_copyEdges = nullptr;
    D3D11::ShaderTechnique* m_copyClonedVertices = nullptr;
    D3D11::ShaderTechnique* m_copyClonedIndices = nullptr;
    D3D11::ShaderTechnique* m_copyClonedEdges = nullptr;
    D3D11::ShaderTechnique* m_increment = nullptr;
    D3D11::ShaderTechnique* m_incrementCloned = nullptr;
    D3D11::ShaderTechnique* m_clamp = nullptr;

    explicit Techniques(BaseShader& shader)
        : m_copyVertices(shader.GetTechniqueByName("CopyVertices")),
          m_copyIndices(shader.GetTechniqueByName("CopyIndices")),
          m_copyEdges(shader.GetTechniqueByName("CopyEdgeIndices")),
          m_copyClonedVertices(shader.GetTechniqueByName("CopyClonedVertices")),
          m_copyClonedIndices(shader.GetTechniqueByName("CopyClonedIndices")),
          m_copyClonedEdges(shader.GetTechniqueByName("CopyClonedEdgeIndices")),
          m_increment(shader.GetTechniqueByName("IncrementCounters")),
          m_incrementCloned(shader.GetTechniqueByName("IncrementCountersCloned")),
          m_clamp(shader.GetTechniqueByName("ClampCounters"))
    {
    }
};

CombineGeometryNode::Groups CombineGeometryNode::FoldGroups(uint32_t count)
{
    Groups groups;
    // Rounds up so that a partly filled last group still runs. Adding kGroupSize - 1 before the
    // division would wrap for counts close to the 32-bit limit; the separate remainder test does
    // not.
    groups.m_x = count / kGroupSize + (count % kGroupSize != 0 ? 1 : 0);
    while (groups.m_x > kCombineMaxGroupsPerAxis)
    {
        // Halving rounds up too, so the product of both axes still covers the count. With 100,001
        // groups needed, X becomes 50,001 while Y doubles; starting from a Y of one that makes
        // 100,002 groups, one more than needed, and the shader has to tolerate the surplus.
        groups.m_x = (groups.m_x + 1) / 2;
        groups.m_y *= 2;
    }
    return groups;
}

// ---------------------------------------------------------------- Node

CombineGeometryNode::CombineGeometryNode()
{
    m_geometrySources.AddAllowedNodeType(kClonerPrimes[0]);
    m_materialInput.AddAllowedNodeType(kCombineMaterialPrime);
    m_sources.reserve(16);
    m_renderJob = Core::MakeRefAdopted(new CombineGeometryRenderJob(*this));
    TakeDefaultGeneratorShader();
    // Both geometries live as long as the node; a combine changes their bounds, counts and the
    // line index buffer. The surface gets no index buffer because it is drawn with non-indexed
    // arguments and finds its corners through a structured buffer, while the lines are drawn
    // indexed.
    m_geometry = Core::MakeRefAdopted(new BaseGeometry);
    m_geometry->m_topology = GeometryTopology::kTriangleList;
    m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry);
    m_lineGeometry->m_topology = GeometryTopology::kLineList;
}

void CombineGeometryNode::TakeDefaultGeneratorShader()
{
    // Without a device nothing is made; the first draw with one makes it.
    if (!m_defaultGeneratorShader && D3D11::GpuDevice())
        m_defaultGeneratorShader = RenderServices::CurrentBuiltInEffect(
            kCombineShaderKey, EmbeddedEffectBlob::kCombineGeometryShader, EmbeddedEffectBlob::kCombineGeometryShaderSize);
}

CombineGeometryNode::~CombineGeometryNode()
{
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    ReleaseBuffers();
}

int32_t CombineGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_geometrySources);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_materialInput);
    // The base class receives the remaining part of the array, so its inputs follow this node's
    // two. The returned count covers both parts.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t CombineGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Base class envelopes come first here, then visibility, lines and material. Code that
    // addresses an envelope by position depends on this order. Once the array is full, the nested
    // calls receive a capacity of zero instead of a negative one.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_visible);
    count += m_lineParameters.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

void CombineGeometryNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                          Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
    // These bindings are raw pointers into leased buffers, copied from the last patched element.
    // They are dropped here so that nothing reads them before PatchElements fills them again.
    m_geometryBindings.Reset();
}

void CombineGeometryNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* /*rm*/)
{
    // Outside its time window, or while inactive, the node gives its leased buffers back, so it
    // holds no combined geometry during the time it draws nothing.
    if (!IsInTimeWindow(ctx.m_sceneTime) || !HasActiveFlag())
        ResetState();
    m_geometryBindings.Reset();
}

void CombineGeometryNode::ResetState()
{
    ReleaseBuffers();
}

void CombineGeometryNode::ReleaseBuffers()
{
    // Can be called repeatedly and in a half-filled state, which is what a failed TakeBuffers
    // leaves behind. The indirect argument buffers and the two geometries are not leased per frame
    // and stay.
    for (D3D11::StructuredBufferLease* lease :
         {&m_positionBuffer, &m_normalBuffer, &m_tangentBuffer, &m_colourBuffer, &m_uvBuffer, &m_vertexUvBuffer,
          &m_indexBuffer, &m_polygonOffsetCountBuffer, &m_wingedEdgeBuffer, &m_vertexCountBuffer,
          &m_indexCountBuffer, &m_triangleCountBuffer, &m_lineIndexCountBuffer, &m_edgeCountBuffer})
        lease->Reset();
    // The line geometry must let go of the index buffer before the lease is reset; afterwards the
    // cache may hand that buffer to another user.
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    m_lineIndexBuffer.Reset();
    // The hand-over holds raw pointers to the buffers just returned, so it is emptied with them.
    // Zero capacities mark that there is no combined result.
    m_handOver = GeometryBuffers();
    m_geometryBindings.Reset();
    m_vertexCapacity = m_triangleCapacity = m_edgeCapacity = 0;
}

// ---------------------------------------------------------------- Sources

void CombineGeometryNode::AddAcceptedDescendants(Scenegraph::BaseNode& node)
{
    // Walks the whole subtree depth first and adds a node ahead of its own children. The type
    // filter decides only about adding: the walk also continues below a node that was not
    // accepted, so an object under a plain grouping node is still found.
    for (int32_t i = 0; i < node.GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = node.GetChild(i);
        if (!child)
            continue;
        if (m_hiddenSources.AllowsNodeType(child->GetNodeTypeId()))
            m_hiddenSources.AddNode(child);
        AddAcceptedDescendants(*child);
    }
}

void CombineGeometryNode::RebuildSourceList()
{
    // Rebuilt from scratch on every submission that gets this far, so changed links and children
    // are picked up. List order is also copy order: linked sources come first and this node's own
    // descendants last.
    m_hiddenSources.ClearNodes();
    for (int32_t i = 0; i < m_geometrySources.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_geometrySources.GetNode(i);
        if (!node)
            continue;
        if (IsCloner(*node))
        {
            // The cloner itself is not added. Its clone buffers come in later, through the render
            // elements of the objects below it, in AddSourceEntries.
            if (auto* cloner = dynamic_cast<Scenegraph::BaseNode*>(node))
                AddAcceptedDescendants(*cloner);
        }
        else
            m_hiddenSources.AddNode(node);
    }
    AddAcceptedDescendants(*this);
}

// ---------------------------------------------------------------- Material

HalvenmarkResource::MaterialParameters* CombineGeometryNode::ResolveMaterial(RenderContext& ctx)
{
    // The first linked material that yields a block wins, and the loop stops there. Disabled nodes
    // and nodes outside their time window are passed over. If none yields a block, the node's own
    // parameters are used, so the result is not null.
    HalvenmarkResource::MaterialParameters* block = nullptr;
    for (int32_t i = 0; i < m_materialInput.GetNumNodes() && !block; ++i)
    {
        Core::BaseNode* node = m_materialInput.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            continue;
        if (HasExactType(*node, kCombineMaterialPrime))
        {
            if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(node))
                block = &material->m_parameters;
        }
        else if (HasExactType(*node, kCombineMultiMaterialPrime))
        {
            if (auto* select = dynamic_cast<MultiMaterialSelectNode*>(node))
            {
                // The selection is applied to the context before the active material is asked for
                // with that same context. If it returns null, the loop moves on to the next linked
                // node.
                select->ApplyToRenderContext(ctx);
                block = select->GetActiveMaterial(&ctx);
            }
        }
    }
    if (!block)
        block = &m_material;
    // Textures are resolved before the surface properties are filled, so that the context receives
    // the state of the block after resolution.
    Fwd::ResolveMaterialTextures(this, *block);
    block->FillSurfaceProperties(ctx.m_surface, ctx, true);
    return block;
}

// ---------------------------------------------------------------- Draw

void CombineGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled)
        return;
    if (!m_renderJob)
    {
        Core::LogMessage(Core::Assert, kCombineSource, kRenderJobLine, "m_renderJob").Stream();
        ReleaseBuffers();
        return;
    }
    TakeDefaultGeneratorShader();
    // A generator shader that is already set is kept; the built-in one fills the gap. If both are
    // missing, the node gives its buffers back and queues nothing.
    if (!m_generatorShader)
        m_generatorShader = m_defaultGeneratorShader.Get();
    if (!m_generatorShader)
    {
        ReleaseBuffers();
        return;
    }
    RebuildSourceList();
    // Leaving here also skips the job, which would otherwise have released last frame's buffers,
    // so they have to be released on the spot.
    if (m_hiddenSources.GetNumNodes() == 0)
    {
        ReleaseBuffers();
        return;
    }
    RenderManager* const savedManager = ctx.m_renderManager;
    if (manager)
        ctx.m_renderManager = manager;
    // Reaching this return means both the argument and the context's manager were null. The
    // context was not changed in that case, and there is nothing to restore.
    if (!ctx.m_renderManager)
        return;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // The job is added only while its use count is zero. Running it twice in a row would release
    // and rebuild the same buffers.
    if (m_renderJob->m_usageRefCount == 0)
        ctx.m_renderManager->AddPreRenderJob(m_renderJob.Get());

    m_geometryBindings.Reset();
    ctx.m_objectRenderState.Reset();
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    HalvenmarkResource::MaterialParameters& material = *ResolveMaterial(ctx);
    // An invisible surface is still submitted, with its draw flag off, and the job queued above
    // still runs. Nodes that read the combined geometry therefore get it even when the surface is
    // hidden.
    if (m_visible.GetCurrentValue() < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    Shader* shader = material.m_shader ? material.m_shader : &m_materialShader.Get();
    // The surface has to go in before the lines, because SubmitLines overwrites the colour, blend
    // mode and draw flag in the context. Setting the draw flag there also means lines can show on
    // a hidden surface.
    SubmitSurface(ctx, *ctx.m_renderManager, *shader, material);
    if (m_lineParameters.m_linesVisible.GetCurrentValue() > kLinesVisibleThreshold)
        SubmitLines(ctx, *ctx.m_renderManager, *shader, material);

    ctx.m_objectDeformContext.Reset();
    ctx.m_objectRenderState.Reset();
    // The index advances once, after both submissions, so surface and lines are queued under the
    // same object index. The draw flag and the manager are then put back for the next node.
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
    ctx.m_renderManager = savedManager;
}

void CombineGeometryNode::SubmitSurface(RenderContext& ctx, RenderManager& manager, Shader& shader,
                                        const HalvenmarkResource::MaterialParameters& material)
{
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_geometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = material.m_alphaSortBias.GetCurrentValue();
    element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
    element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
    element->m_lit = ctx.m_surface.m_lit != 0;
    // At this point the arguments can be null, on a first frame, or belong to an earlier combine.
    // PatchElements replaces both pointers after the job has built this frame's buffers.
    element->m_indirectArguments = m_drawArgs.Get();
    element->m_indexCountBuffer = m_indexCountBuffer.Get();
}

void CombineGeometryNode::SubmitLines(RenderContext& ctx, RenderManager& manager, Shader& shader,
                                      const HalvenmarkResource::MaterialParameters& material)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    const HalvenmarkResource::LineParameters& lines = m_lineParameters;
    ctx.m_drawFlag = 1;
    // The line alpha is the product of the colour's alpha and the animated value: 0.8 with an
    // envelope at 0.5 gives 0.4. The material's own colour in the context is replaced, not
    // blended.
    ctx.m_surface.m_colour = Core::Vector4(lines.m_lineColour[0], lines.m_lineColour[1], lines.m_lineColour[2],
                                           lines.m_lineColour[3] * lines.m_linesAlpha.GetCurrentValue());
    ctx.m_surface.m_blendMode = lines.m_lineBlendMode;
    // The line settings have to be in the context before the element is created from it.
    CopyLineSettings(lines, deform);
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_lineGeometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = material.m_alphaSortBias.GetCurrentValue();
    element->m_transparent = 1;
    element->m_fertilizer = deform.m_useFertilizer ? 1 : 0;
    // A technique name also marks the element as lines: PatchElements tests it for null to choose
    // between the indexed and non-indexed arguments. SubmitSurface must leave the name unset, or
    // the surface would be given the line arguments.
    element->m_techniqueName = lines.m_thickLines != 0 ? "LinesExpandedDefault" : "LinesDefault";
    element->m_indirectArguments = m_drawIndexedArgs.Get();
    element->m_indexCountBuffer = m_lineIndexCountBuffer.Get();
}

// ---------------------------------------------------------------- The job

void CombineGeometryNode::AddSourceEntries(RenderManager* manager, Core::BaseNode& source,
                                           const ObjectGeometryDesc& desc, const ObjectDeformContext& resolved)
{
    if (!manager)
        return;
    // One entry is built per matching render element, all sharing the same resolved buffers. A
    // source that queued no element this frame adds no entry and so contributes no geometry.
    CombineGeometrySource entry;
    entry.m_desc = desc;
    entry.m_cornerNormals = resolved.m_normals;
    entry.m_vertexNormals = resolved.m_vertexNormals;
    entry.m_cornerUvs = resolved.m_uvs[0];
    entry.m_vertexUvs = resolved.m_vertexUvs;
    entry.m_tangents = resolved.m_tangents;
    entry.m_colours = resolved.m_colours;
    // The edge buffer of the geometry description takes precedence over the one from the resolved
    // context. The edge count buffer comes from the resolved context in both cases.
    entry.m_wingedEdges = desc.m_wingedEdgeBuffer ? desc.m_wingedEdgeBuffer : resolved.m_wingedEdges;
    entry.m_edgeCountBuffer = resolved.m_extraBuffers[ObjectDeformContext::kEdgeCountSlot];
    const bool object = source.IsAKindOf(kCombineObjectNodePrime);
    // Object nodes are looked up in the manager's mesh list, all other sources in its effect list.
    // Searching the wrong list would find no element and silently drop the source.
    const Core::Array<RenderElement*>& elements = object ? manager->m_meshElements : manager->m_effectElements;
    for (int32_t i = 0; i < elements.GetCount(); ++i)
    {
        RenderElement* element = elements[i];
        if (!element || element->m_node != &source || IsLineElement(*element))
            continue;
        entry.m_element = element;
        // The entry object is reused across iterations, so its clone buffers are set or cleared
        // each time. Otherwise an element would inherit the clones of the one before it.
        if (element->GetKind() == RenderElement::kMesh)
            entry.m_cloneInstances = static_cast<MeshRenderElement*>(element)->m_cloneInstances;
        else if (element->GetKind() == RenderElement::kEffect)
            entry.m_cloneInstances = static_cast<EffectRenderElement*>(element)->m_cloneInstances;
        else
            entry.m_cloneInstances.Reset();
        m_sources.push_back(entry);
    }
}

void CombineGeometryNode::GatherSources(RenderContext& ctx, RenderManager* manager, Core::BoundingBox& box)
{
    // Sources are resolved inside the job and not at submission, because the clone buffers are
    // read from render elements that the sources themselves have to queue first.
    m_sources.clear();
    box.SetEmpty();
    for (int32_t i = 0; i < m_hiddenSources.GetNumNodes(); ++i)
    {
        ObjectGeometryDesc desc;
        ObjectDeformContext resolved;
        if (!m_hiddenSources.ResolveGeometry(desc, ctx, true, i, &resolved))
            continue;
        Core::BoundingBox world;
        // Bounds are brought into world space before the union, since the sources have different
        // world matrices. A source whose geometry does not resolve is skipped and does not widen
        // the box.
        Core::TransformBoundingBox(world, desc.m_bounds, desc.m_worldMatrix);
        Core::BoundingBoxUnion(box, box, world);
        if (Core::BaseNode* source = m_hiddenSources.GetNode(i))
            AddSourceEntries(manager, *source, desc, resolved);
    }
}

bool CombineGeometryNode::TakeBuffers(uint32_t vertices, uint32_t triangles, uint32_t edges)
{
    m_vertexCapacity = CapacityFor(vertices);
    m_triangleCapacity = CapacityFor(triangles);
    m_edgeCapacity = CapacityFor(edges);
    // Normals, tangents, uvs and indices are stored per triangle corner; positions, colours and
    // vertex uvs per vertex. A capacity of 1,000 triangles gives 3,000 corners, so the normal
    // buffer takes 48,000 bytes.
    const uint32_t corners = 3 * m_triangleCapacity;
    m_positionBuffer = LeaseBuffer(m_vertexCapacity, kCombineFloat4Bytes);
    m_normalBuffer = LeaseBuffer(corners, kCombineFloat4Bytes);
    m_tangentBuffer = LeaseBuffer(corners, kCombineFloat4Bytes);
    m_colourBuffer = LeaseBuffer(m_vertexCapacity, kCombineWordBytes);
    m_uvBuffer = LeaseBuffer(corners, kCombineFloat2Bytes);
    m_vertexUvBuffer = LeaseBuffer(m_vertexCapacity, kCombineFloat2Bytes);
    m_indexBuffer = LeaseBuffer(corners, kCombineWordBytes);
    m_polygonOffsetCountBuffer = LeaseBuffer(m_triangleCapacity, kCombinePairBytes);
    // Three 16-byte elements are reserved per edge, which is 48 bytes. The line index buffer below
    // needs 8 bytes per edge, for the two ends of a line.
    m_wingedEdgeBuffer = LeaseBuffer(3 * m_edgeCapacity, kCombineEdgeBytes);
    if (D3D11::RenderTargetCache* cache = RenderCache())
        m_lineIndexBuffer = cache->LeaseIndexBuffer(kCombinePairBytes * m_edgeCapacity);
    m_vertexCountBuffer = LeaseBuffer(kCombineCounterElements, kCombineWordBytes);
    m_indexCountBuffer = LeaseBuffer(kCombineCounterElements, kCombineWordBytes);
    m_triangleCountBuffer = LeaseBuffer(kCombineCounterElements, kCombineWordBytes);
    m_lineIndexCountBuffer = LeaseBuffer(kCombineCounterElements, kCombineWordBytes);
    m_edgeCountBuffer = LeaseBuffer(kCombineCounterElements, kCombineWordBytes);
    // The set is all or nothing. On failure some leases may already be held, and the caller has to
    // give them back with ReleaseBuffers.
    return m_positionBuffer && m_normalBuffer && m_tangentBuffer && m_colourBuffer && m_uvBuffer &&
           m_vertexUvBuffer && m_indexBuffer && m_polygonOffsetCountBuffer && m_wingedEdgeBuffer &&
           m_lineIndexBuffer && m_vertexCountBuffer && m_indexCountBuffer && m_triangleCountBuffer &&
           m_lineIndexCountBuffer && m_edgeCountBuffer;
}

void CombineGeometryNode::ClearCounters()
{
    // Leased buffers may still hold what their last user wrote. The counters must start at zero,
    // because the copies place a source after whatever the counters already account for.
    for (const D3D11::StructuredBufferLease* counter :
         {&m_vertexCountBuffer, &m_indexCountBuffer, &m_triangleCountBuffer, &m_lineIndexCountBuffer,
          &m_edgeCountBuffer})
        ClearUint(counter->Get());
    // Gatherers read the triangle capacity, not the exact count: the slots
    // past the count stay degenerate triangles at vertex 0.
    ClearUint(m_indexBuffer.Get());
}

void CombineGeometryNode::BindOutputs(BaseShader& shader)
{
    // Bound once per combine and kept through the whole source loop until UnbindAll. BindSource
    // changes the inputs between sources and leaves these outputs alone.
    shader.SetStructuredBufferParam("RWPOSITIONBUFFER", m_positionBuffer.Get());
    shader.SetStructuredBufferParam("RWNORMALBUFFER", m_normalBuffer.Get());
    shader.SetStructuredBufferParam("RWTANGENTBUFFER", m_tangentBuffer.Get());
    shader.SetStructuredBufferParam("RWCOLOURBUFFER", m_colourBuffer.Get());
    shader.SetStructuredBufferParam("RWUVBUFFER", m_uvBuffer.Get());
    shader.SetStructuredBufferParam("RWVERTEXUVBUFFER", m_vertexUvBuffer.Get());
    shader.SetStructuredBufferParam("RWVERTEXCOUNTBUFFER", m_vertexCountBuffer.Get());
    shader.SetStructuredBufferParam("RWINDEXCOUNTBUFFER", m_indexCountBuffer.Get());
    shader.SetStructuredBufferParam("RWINDEXSTRUCTUREDBUFFER", m_indexBuffer.Get());
    shader.SetStructuredBufferParam("RWPOLYGONOFFSETCOUNTBUFFER", m_polygonOffsetCountBuffer.Get());
    shader.SetStructuredBufferParam("RWWINGEDEDGEBUFFER", m_wingedEdgeBuffer.Get());
    shader.SetWritable("RWLINEINDEXBUFFER", m_lineIndexBuffer.Get());
    shader.SetStructuredBufferParam("RWTRIANGLECOUNTBUFFER", m_triangleCountBuffer.Get());
    shader.SetStructuredBufferParam("RWLINEINDEXCOUNTBUFFER", m_lineIndexCountBuffer.Get());
    shader.SetStructuredBufferParam("RWEDGECOUNTBUFFER", m_edgeCountBuffer.Get());
    // The capacities tell the shader how far the buffers reach, since the totals may have been cut
    // by ClampTotal and the GPU counts are not known on the CPU.
    shader.SetUIntParam("VERTEXCAPACITY", m_vertexCapacity);
    shader.SetUIntParam("TRIANGLECAPACITY", m_triangleCapacity);
    shader.SetUIntParam("EDGECAPACITY", m_edgeCapacity);
}

void CombineGeometryNode::BindSource(BaseShader& shader, const CombineGeometrySource& source)
{
    const ObjectGeometryDesc& d = source.m_desc;
    // Per-corner data is preferred and per-vertex data is the fallback. The flags set further down
    // tell the shader which of the two it got, because they are indexed differently: by corner or
    // by vertex.
    D3D11::StructuredBuffer* normals = source.m_cornerNormals ? source.m_cornerNormals : source.m_vertexNormals;
    D3D11::StructuredBuffer* uvs = source.m_cornerUvs ? source.m_cornerUvs : source.m_vertexUvs;
    shader.SetStructuredBufferParam("SOURCEPOSITIONBUFFER", d.m_buffers[ObjectGeometryDesc::kPositionSlot]);
    shader.SetStructuredBufferParam("SOURCEVERTEXNORMALBUFFER", source.m_vertexNormals);
    shader.SetStructuredBufferParam("SOURCENORMALBUFFER", normals);
    shader.SetStructuredBufferParam("SOURCETANGENTBUFFER", source.m_tangents);
    shader.SetStructuredBufferParam("SOURCECOLOURBUFFER", source.m_colours);
    shader.SetStructuredBufferParam("SOURCEUVBUFFER", uvs);
    shader.SetStructuredBufferParam("SOURCEVERTEXUVBUFFER", source.m_vertexUvs);
    shader.SetStructuredBufferParam("SOURCEVERTEXCOUNTBUFFER", d.m_vertexCountBuffer);
    shader.SetStructuredBufferParam("SOURCEINDEXSTRUCTUREDBUFFER", d.m_buffers[ObjectGeometryDesc::kIndexSlot]);
    shader.SetStructuredBufferParam("SOURCEWINGEDEDGEBUFFER", source.m_wingedEdges);
    shader.SetStructuredBufferParam("SOURCEEDGECOUNTBUFFER", source.m_edgeCountBuffer);
    shader.SetUIntParam("SOURCEVERTEXCOUNT", d.m_vertexCount);
    shader.SetUIntParam("SOURCEPOLYGONCOUNT", d.m_triangleCount);
    shader.SetUIntParam("SOURCEEDGECOUNT", d.m_edgeCount);
    shader.SetMatrixParam("SOURCEWORLD", d.m_worldMatrix);
    // In Direct3D 11, reading an unbound buffer yields zeros without an error, so the shader needs
    // explicit flags for optional streams. SOURCEUSEVERTEXNORMALS is also 1 when there are no
    // normals at all; SOURCEHASNORMALS then says 0.
    shader.SetUIntParam("SOURCEHASCOLOURS", source.m_colours ? 1 : 0);
    shader.SetUIntParam("SOURCEUSEVERTEXNORMALS", source.m_cornerNormals ? 0 : 1);
    shader.SetUIntParam("SOURCEUSEVERTEXUVS", source.m_cornerUvs ? 0 : 1);
    shader.SetUIntParam("SOURCEHASVERTEXCOUNTBUFFER", d.m_vertexCountBuffer ? 1 : 0);
    shader.SetUIntParam("SOURCEHASEDGECOUNTBUFFER", source.m_edgeCountBuffer ? 1 : 0);
    shader.SetUIntParam("SOURCEHASNORMALS", normals ? 1 : 0);
    shader.SetUIntParam("SOURCEHASTANGENTS", source.m_tangents ? 1 : 0);
    shader.SetUIntParam("SOURCEHASUVS", uvs ? 1 : 0);
    shader.SetUIntParam("SOURCEHASVERTEXUVS", source.m_vertexUvs ? 1 : 0);
    shader.SetUIntParam("SOURCEHASEDGES", source.m_wingedEdges ? 1 : 0);
    // The running counters are bound again under read-only names. Direct3D 11 does not let a pass
    // read and write one resource through both kinds of view, so a technique has to use one name
    // or the other.
    shader.SetStructuredBufferParam("VERTEXCOUNTBUFFER", m_vertexCountBuffer.Get());
    shader.SetStructuredBufferParam("INDEXCOUNTBUFFER", m_indexCountBuffer.Get());
    shader.SetStructuredBufferParam("LINEINDEXCOUNTBUFFER", m_lineIndexCountBuffer.Get());
    shader.SetStructuredBufferParam("EDGECOUNTBUFFER", m_edgeCountBuffer.Get());
    const CloneInstanceBuffers& clones = source.m_cloneInstances;
    shader.SetStructuredBufferParam("CLONECOUNTBUFFER", clones.m_countBuffer);
    shader.SetUIntParam("CLONECOLOURSACTIVE", clones.m_colourBuffer ? 1 : 0);
    // The number of clones is read from a GPU buffer; this gives the shader the size of the
    // transform buffer behind it. Without clones it is zero.
    shader.SetUIntParam("CLONECAPACITY", ElementsOf(clones.m_transformBuffer));
}

void CombineGeometryNode::DispatchIndirect(RenderContext& ctx, BaseShader& shader, D3D11::ShaderTechnique* technique)
{
    if (!technique || !m_dispatchArgs || !shader.SetTechnique(technique))
        return;
    // This must be the same limit that was given when the arguments were generated. There is one
    // argument buffer for all indirect copies, so each set of arguments has to be dispatched
    // before the next is generated.
    shader.SetUIntParam("DISPATCHMAXELEMENTS", kMaxDispatchElements);
    shader.DispatchIndirect(ctx, *m_dispatchArgs);
}

void CombineGeometryNode::DispatchDirect(RenderContext& ctx, BaseShader& shader, D3D11::ShaderTechnique* technique,
                                         uint32_t count)
{
    // For counts the CPU knows. A zero count is refused here, so FoldGroups does not have to
    // handle an empty dispatch.
    if (!technique || count == 0 || !shader.SetTechnique(technique))
        return;
    const Groups groups = FoldGroups(count);
    shader.SetUIntParam("DISPATCHMAXELEMENTS", kCombineUnlimited);
    shader.Dispatch(ctx, groups.m_x, groups.m_y, 1);
}

void CombineGeometryNode::CopySource(RenderContext& ctx, BaseShader& shader, const CombineGeometrySource& source,
                                     const Techniques& techniques)
{
    const ObjectGeometryDesc& d = source.m_desc;
    BindSource(shader, source);
    // Puts this source's clone buffers into the context that the dispatches below receive. They
    // are cleared again at the end, so the next source starts without them.
    ctx.m_cloneInstance = source.m_cloneInstances;
    // Without positions or indices the source has nothing to copy. No dispatch is made and the
    // counters do not advance, so it leaves no gap in the output.
    const bool copies = d.m_buffers[ObjectGeometryDesc::kPositionSlot] && d.m_buffers[ObjectGeometryDesc::kIndexSlot];
    // Mirrors the total in CombineGeometry, where a source without winged edges also counts zero
    // edges. Both must use the same rule, or copies and capacity would disagree.
    const uint32_t edges = source.m_wingedEdges ? d.m_edgeCount : 0;
    D3D11::GenerateDrawCall& generate = *m_generateDrawCall;
    D3D11::DrawIndirectArgumentBuffer* args = m_dispatchArgs.Get();
    const CloneInstanceBuffers& clones = source.m_cloneInstances;
    if (copies && clones.m_transformBuffer && clones.m_countBuffer)
    {
        // The work is vertices times live clones, and the clone count exists only on the GPU, so
        // the group count is computed there. With 200 vertices and 30 live clones the dispatch has
        // to cover 6,000 elements. The literal variant serves sources whose vertex count is known
        // on the CPU.
        if (d.m_vertexCountBuffer)
            generate.GenerateFoldedDispatch2(args, d.m_vertexCountBuffer, clones.m_countBuffer, kGroupSize,
                                             kMaxDispatchElements);
        else
            generate.GenerateFoldedDispatch2Literal(args, clones.m_countBuffer, d.m_vertexCount, kGroupSize,
                                                    kMaxDispatchElements);
        DispatchIndirect(ctx, shader, techniques.m_copyClonedVertices);
        // The triangle count comes from the CPU in both branches: the source entry carries no GPU
        // counter for it. Vertices and edges can have one.
        generate.GenerateFoldedDispatch2Literal(args, clones.m_countBuffer, d.m_triangleCount, kGroupSize,
                                                kMaxDispatchElements);
        DispatchIndirect(ctx, shader, techniques.m_copyClonedIndices);
        if (source.m_edgeCountBuffer)
            generate.GenerateFoldedDispatch2(args, source.m_edgeCountBuffer, clones.m_countBuffer, kGroupSize,
                                             kMaxDispatchElements);
        else
            generate.GenerateFoldedDispatch2Literal(args, clones.m_countBuffer, edges, kGroupSize,
                                                    kMaxDispatchElements);
        DispatchIndirect(ctx, shader, techniques.m_copyClonedEdges);
    }
    else if (copies)
    {
        // Without clones, indirect arguments are needed only where the source's own count lives on
        // the GPU. The rest goes out directly, without generating arguments.
        if (d.m_vertexCountBuffer)
        {
            generate.GenerateFoldedDispatch(args, d.m_vertexCountBuffer, 0, kGroupSize, kMaxDispatchElements);
            DispatchIndirect(ctx, shader, techniques.m_copyVertices);
        }
        else
            DispatchDirect(ctx, shader, techniques.m_copyVertices, d.m_vertexCount);
        DispatchDirect(ctx, shader, techniques.m_copyIndices, d.m_triangleCount);
        if (source.m_edgeCountBuffer)
        {
            generate.GenerateFoldedDispatch(args, source.m_edgeCountBuffer, 0, kGroupSize, kMaxDispatchElements);
            DispatchIndirect(ctx, shader, techniques.m_copyEdges);
        }
        else
            DispatchDirect(ctx, shader, techniques.m_copyEdges, edges);
    }
    if (copies)
    {
        // The same test as the one that chose the cloned copies above. If the two differed, the
        // counters would advance by another amount than was written.
        const bool cloned = clones.m_transformBuffer && clones.m_countBuffer;
        D3D11::ShaderTechnique* increment = cloned ? techniques.m_incrementCloned : techniques.m_increment;
        // The counters advance after all copies of this source, because vertices, indices and
        // edges are placed relative to the same starting values. If a first source brings 100
        // vertices and a second 50, the second begins at 100 and the count ends at 150.
        if (increment && shader.SetTechnique(increment))
            shader.Dispatch(ctx, 1, 1, 1);
    }
    ctx.m_cloneInstance.Reset();
}

void CombineGeometryNode::UnbindAll(BaseShader& shader)
{
    // Direct3D 11 does not let a buffer be read while it is still bound for writing, and the draws
    // and deformers read these next. The list has to match BindOutputs and BindSource: a semantic
    // added there needs an entry here.
    for (const char* semantic :
         {"SOURCEPOSITIONBUFFER", "SOURCEVERTEXNORMALBUFFER", "SOURCENORMALBUFFER", "SOURCETANGENTBUFFER",
          "SOURCECOLOURBUFFER", "SOURCEUVBUFFER", "SOURCEVERTEXUVBUFFER", "SOURCEVERTEXCOUNTBUFFER",
          "SOURCEINDEXSTRUCTUREDBUFFER", "SOURCEWINGEDEDGEBUFFER", "SOURCEEDGECOUNTBUFFER", "VERTEXCOUNTBUFFER",
          "INDEXCOUNTBUFFER", "LINEINDEXCOUNTBUFFER", "EDGECOUNTBUFFER", "CLONECOUNTBUFFER", "RWPOSITIONBUFFER",
          "RWNORMALBUFFER", "RWTANGENTBUFFER", "RWCOLOURBUFFER", "RWUVBUFFER", "RWVERTEXUVBUFFER",
          "RWVERTEXCOUNTBUFFER", "RWINDEXCOUNTBUFFER", "RWINDEXSTRUCTUREDBUFFER", "RWPOLYGONOFFSETCOUNTBUFFER",
          "RWWINGEDEDGEBUFFER", "RWTRIANGLECOUNTBUFFER", "RWLINEINDEXCOUNTBUFFER", "RWEDGECOUNTBUFFER"})
        shader.SetStructuredBufferParam(semantic, nullptr);
    // The type is spelled out because it cannot be deduced from a null pointer.
    shader.SetWritable<D3D11::IndexBuffer>("RWLINEINDEXBUFFER", nullptr);
}

void CombineGeometryNode::FillHandOver()
{
    // A temporary context serves as a map from named members to role numbers; the loop below then
    // reads it by number. This keeps the slot layout in ObjectDeformContext alone. Positions fill
    // both the deformed and undeformed roles, since the deformers write their result back into the
    // same buffer.
    ObjectDeformContext roles;
    roles.m_deformedVertices = m_positionBuffer.Get();
    roles.m_undeformedVertices = m_positionBuffer.Get();
    roles.m_normals = m_normalBuffer.Get();
    roles.m_uvs[0] = m_uvBuffer.Get();
    roles.m_tangents = m_tangentBuffer.Get();
    roles.m_vertexUvs = m_vertexUvBuffer.Get();
    roles.m_colours = m_colourBuffer.Get();
    roles.m_wingedEdges = m_wingedEdgeBuffer.Get();
    roles.m_extraBuffers[ObjectDeformContext::kEdgeCountSlot] = m_edgeCountBuffer.Get();
    roles.m_extraBuffers[ObjectDeformContext::kVertexCountSlot] = m_vertexCountBuffer.Get();
    roles.m_extraBuffers[ObjectDeformContext::kTriangleCountSlot] = m_triangleCountBuffer.Get();
    m_handOver = GeometryBuffers();
    for (int32_t role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        m_handOver.m_vertexBuffers[role] = roles.BufferAt(role);
    m_handOver.m_indexBuffer = m_indexBuffer.Get();
    m_handOver.m_vertexCount = m_geometry->m_vertexCount;
    // Gatherers are given the triangle capacity: the exact count is on the
    // GPU only, and the slots past it are degenerate.
    m_handOver.m_primitiveCount = ElementsOf(m_indexBuffer.Get());
    m_handOver.m_bounds = m_bounds;
}

void CombineGeometryNode::PatchElements(RenderManager* manager, bool combined)
{
    if (!manager)
        return;
    // Elements were queued before the buffers were leased, so this walks the whole effect list and
    // fills in those that belong to this node. That can be several: the surface, the lines, and
    // those of further submissions.
    for (int32_t i = 0; i < manager->m_effectElements.GetCount(); ++i)
    {
        auto* element = static_cast<EffectRenderElement*>(manager->m_effectElements[i]);
        if (!element || element->m_node != this)
            continue;
        if (!combined)
        {
            // Nothing was combined this frame: the element draws nothing
            // rather than last frame's arguments.
            element->m_enabled = 0;
            // The pointers are cleared as well as the flag: the arguments still describe an
            // earlier combine, and the index count buffer has gone back to the cache.
            element->m_indirectArguments = nullptr;
            element->m_indexCountBuffer = nullptr;
            continue;
        }
        ObjectDeformContext& bindings = element->m_state.m_deformContext;
        bindings.m_deformedVertices = m_positionBuffer.Get();
        bindings.m_undeformedVertices = m_positionBuffer.Get();
        bindings.m_normals = m_normalBuffer.Get();
        bindings.m_vertexUvs = m_vertexUvBuffer.Get();
        bindings.m_tangents = m_tangentBuffer.Get();
        bindings.m_uvs[0] = m_uvBuffer.Get();
        bindings.m_colours = m_colourBuffer.Get();
        bindings.m_indices = m_indexBuffer.Get();
        bindings.m_extraBuffers[ObjectDeformContext::kEdgeCountSlot] = m_edgeCountBuffer.Get();
        bindings.m_wingedEdges = m_wingedEdgeBuffer.Get();
        bindings.m_hasVertexUvs = 1;
        // Surface and lines share all vertex streams and differ in how they are drawn. The
        // technique name set by SubmitLines tells them apart.
        const bool lines = element->m_techniqueName != nullptr;
        element->m_indirectArguments = lines ? m_drawIndexedArgs.Get() : m_drawArgs.Get();
        element->m_indexCountBuffer = lines ? m_lineIndexCountBuffer.Get() : m_indexCountBuffer.Get();
        const float box[6] = {m_bounds.min.x, m_bounds.min.y, m_bounds.min.z,
                              m_bounds.max.x, m_bounds.max.y, m_bounds.max.z};
        std::copy_n(box, 6, element->m_localBounds);
        Core::BoundingBox world;
        Core::TransformBoundingBox(world, m_bounds, m_worldMatrix);
        const float worldBox[6] = {world.min.x, world.min.y, world.min.z, world.max.x, world.max.y, world.max.z};
        std::copy_n(worldBox, 6, element->m_worldBounds);
        // Keeps a copy of the complete bindings outside the render list. With several elements,
        // the last one patched remains.
        m_geometryBindings.CopyFrom(bindings);
    }
}

void CombineGeometryNode::CombineGeometry(RenderContext& ctx, RenderManager* manager)
{
    // J1: the previous frame's buffers go back before anything is taken.
    ReleaseBuffers();
    if (!m_generatorShader)
        m_generatorShader = m_defaultGeneratorShader.Get();
    BaseShader* shader = m_generatorShader;
    if (!shader || !D3D11::GpuContext())
    {
        // The buffers are already released, so the queued elements must be switched off before
        // leaving. The other early exits of this method do the same.
        PatchElements(manager, false);
        return;
    }

    // J2, J3: the sources and the upper bounds of their sizes.
    Core::BoundingBox box;
    GatherSources(ctx, manager, box);
    // Summed in 64 bits, because the product of source size and clone capacity can exceed 32 bits:
    // 100,000 vertices times 50,000 copies is 5,000,000,000.
    uint64_t vertices = 0;
    uint64_t triangles = 0;
    uint64_t edges = 0;
    for (const CombineGeometrySource& source : m_sources)
    {
        const uint64_t copies = source.Copies();
        vertices += uint64_t(source.m_desc.m_vertexCount) * copies;
        triangles += uint64_t(source.m_desc.m_triangleCount) * copies;
        edges += uint64_t(source.m_wingedEdges ? source.m_desc.m_edgeCount : 0) * copies;
    }
    // J4.
    if (vertices == 0 || triangles == 0)
    {
        // Missing edges are no reason to stop: sources without winged edges still combine into a
        // surface, and the line counter simply stays at zero.
        PatchElements(manager, false);
        return;
    }
    // The generator and the three argument buffers are made on first use and kept across frames;
    // ReleaseBuffers does not touch them. The buffers are tested again before use, since making
    // them may fail.
    if (!m_generateDrawCall)
        m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    if (!m_dispatchArgs)
        m_dispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (!m_drawArgs)
        m_drawArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    if (!m_drawIndexedArgs)
        m_drawIndexedArgs =
            D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
    const uint32_t v = ClampTotal(vertices);
    const uint32_t t = ClampTotal(triangles);
    const uint32_t e = ClampTotal(edges);

    // J5.
    m_bounds = box;
    const float bounds[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    std::copy_n(bounds, 6, m_geometry->m_bounds);
    std::copy_n(bounds, 6, m_lineGeometry->m_bounds);
    // These counts are upper bounds used for the CPU side. What is actually drawn comes from the
    // argument buffers that the GPU counters fill.
    m_geometry->m_vertexCount = v;
    m_geometry->m_primitiveCount = t;
    m_lineGeometry->m_vertexCount = v;
    m_lineGeometry->m_primitiveCount = e;

    // J6.
    const CloneInstanceBuffers savedClones = ctx.m_cloneInstance;
    if (!m_dispatchArgs || !m_drawArgs || !m_drawIndexedArgs || !TakeBuffers(v, t, e))
    {
        ReleaseBuffers();
        PatchElements(manager, false);
        return;
    }
    ClearCounters();
    // Clears deform state left in the context, so that it does not enter the copy dispatches,
    // which receive the same context.
    ctx.m_objectDeformContext.Reset();

    // J7, J8.
    BindOutputs(*shader);
    const Techniques techniques(*shader);
    for (const CombineGeometrySource& source : m_sources)
        CopySource(ctx, *shader, source, techniques);
    // Runs once after the last source, when the counters hold the full sum. That sum can exceed
    // the capacities if ClampTotal cut them, and the draw arguments are taken from these counters
    // next.
    if (techniques.m_clamp && shader->SetTechnique(techniques.m_clamp))
        shader->Dispatch(ctx, 1, 1, 1);
    UnbindAll(*shader);

    // J9, J10.
    m_generateDrawCall->GenerateDraw(m_drawArgs.Get(), m_indexCountBuffer.Get(), 1);
    // The line draw is capped at kMaxLineIndices on top of the counter. Both sets of arguments
    // have to be generated after the clamp and after the counters are unbound from writing.
    m_generateDrawCall->GenerateDrawIndexed(m_drawIndexedArgs.Get(), m_lineIndexCountBuffer.Get(), 0, 1,
                                            kMaxLineIndices);
    // CopySource leaves the clone buffers in the context empty, so the caller's are put back
    // before the deformers run.
    ctx.m_cloneInstance = savedClones;
    m_lineGeometry->SetIndexBuffer(m_lineIndexBuffer.Get(), false);

    // J11, J12.
    if (m_positionBuffer)
        ApplyDeformers(ctx, manager);
    // Deformers run before the hand-over and the patching, so those who read the buffers see
    // deformed positions. The pointers stay the same, because the results are copied back into the
    // node's own buffers.
    m_geometryBindings.Reset();
    FillHandOver();
    PatchElements(manager, true);
}

// ---------------------------------------------------------------- Deformers

bool CombineGeometryNode::FindDeformers(RenderContext& ctx)
{
    // Evaluates all active deformer children before one of them is applied and reports whether
    // there are any. The time window is not tested here, so a deformer outside its window still
    // counts as found; ApplyDeformers skips it later.
    bool found = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag())
            continue;
        if (child->IsAKindOf(BaseObjectDeformerNode::m_nodeTypeId))
        {
            child->EvaluateSubtree(this, ctx);
            found = true;
        }
        else if (child->IsAKindOf(SplineDeformerNode::m_nodeTypeId))
        {
            // A spline deformer is evaluated with the context time moved by its start time: at 12
            // seconds with a start of 5 it sees 17. The old time is restored at once, or the next
            // child would inherit the shift.
            const float savedTime = ctx.m_time;
            ctx.m_time += Scenegraph::StartTimeSeconds(*child);
            child->EvaluateSubtree(this, ctx);
            ctx.m_time = savedTime;
            found = true;
        }
    }
    return found;
}

bool CombineGeometryNode::ApplyDeformers(RenderContext& ctx, RenderManager* manager)
{
    if (!m_deformShader)
    {
        // The effect is fetched on first use and then kept. Without render services the pointer
        // stays null, the geometry is left undeformed, and the next combine tries again.
        if (!m_deformEffect)
            if (RenderServices* services = RenderServices::Current())
                m_deformEffect = services->SharedEffect(kCombineDeformShaderKey, "ObjectDeformShader",
                                                        EmbeddedEffectText::kObjectDeformShaderSource);
        m_deformShader = m_deformEffect.Get();
    }
    if (!m_deformShader || !m_positionBuffer)
        return false;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    ctx.m_worldMatrix = m_worldMatrix;
    // Leaving here when there are no deformers avoids four full buffer copies.
    if (!FindDeformers(ctx))
        return false;
    deform.m_subdivisionWord = 0;
    deform.m_gpuDeformed = 1;

    D3D11::StructuredBufferLease copies[] = {CopyToScratch(m_positionBuffer.Get()),
                                             CopyToScratch(m_normalBuffer.Get()), CopyToScratch(m_uvBuffer.Get()),
                                             CopyToScratch(m_colourBuffer.Get())};
    // The raw pointers below start at the scratch copies and move along the chain of deformers.
    // The leases in the array must live until the copies back are issued, so they are held to the
    // end of the method.
    D3D11::StructuredBuffer* positions = copies[0].Get();
    D3D11::StructuredBuffer* normals = copies[1].Get();
    D3D11::StructuredBuffer* uvs = copies[2].Get();
    D3D11::StructuredBuffer* colours = copies[3].Get();
    // Positions are required. The other streams may be null: they are passed on as they are, and
    // CopyBack ignores them at the end.
    if (!positions)
        return false;
    // With m_renderAll set, deformers are applied regardless of their time window.
    const bool applyAll = manager && manager->m_renderAll;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag())
            continue;
        if (auto* deformer = AsKind<BaseObjectDeformerNode>(child))
        {
            if (!applyAll && !Scenegraph::IsInWindowAt(*child, ctx.m_sceneTime))
                continue;
            // Each deformer works on the output of the one before it, so the order of the children
            // affects the result. A null stream in the result means the current one stays in use.
            DeformBufferSet set;
            set.m_positions = positions;
            set.m_normals = normals;
            set.m_thirdStream = uvs;
            set.m_colours = colours;
            const DeformBufferSet result = deformer->DeformObject(ctx, set);
            if (result.m_positions)
                positions = result.m_positions;
            if (result.m_thirdStream)
                uvs = result.m_thirdStream;
            if (result.m_colours)
                colours = result.m_colours;
        }
        else if (auto* spline = AsKind<SplineDeformerNode>(child))
            spline->Deform(ctx, positions, normals);
    }
    // The render elements and the hand-over refer to the node's own buffers and not to the scratch
    // ones, so the final streams are copied back. A result of another size is not copied, and the
    // undeformed data stays.
    CopyBack(m_positionBuffer.Get(), positions);
    CopyBack(m_normalBuffer.Get(), normals);
    CopyBack(m_uvBuffer.Get(), uvs);
    CopyBack(m_colourBuffer.Get(), colours);
    // Clears the deformers' parameters from the shared context, so that they do not act on
    // whatever is processed with it next.
    deform.Reset();
    return true;
}

} // namespace Halvenmark::Fwd
