/*
 * Turns a source mesh into slice geometry on the GPU and queues it as one indirect draw.
 * SubmitRenderJobs drives the frame: it picks the shader and the compute effect, has UpdateSlices
 * build the mesh, then hands the leased buffers to the renderer through the object deform context
 * and a render element. UpdateSlices leases its output from the render target cache, runs compute
 * passes over the source's vertices, edges and polygons, and turns the resulting index count into
 * draw arguments. The leases must outlive the draw, so a post-render job calls ResetState
 * afterwards to return them.
 */
#include "Fwd/GeometryII/DisplacementGeometryNode.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BindMappingParams.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Objects/MappingNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDisplacementGeometryShader;
extern const size_t kDisplacementGeometryShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kSliceCountElements = 4;
constexpr uint32_t kSliceWordBytes = 4;
constexpr uint32_t kSliceVertexBytes = 16;

// The connections of an input that are switched on and inside their time
// window at the context time; the last one counts.
Scenegraph::BaseNode* LastActiveLink(const Scenegraph::NodeInput& input, const RenderContext& ctx,
                                     uint32_t prime = 0)
{
    // Later matches overwrite earlier ones, so the result follows link order; it stays null when
    // nothing qualifies. A prime of 0 accepts nodes of whatever type.
    Scenegraph::BaseNode* last = nullptr;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(i));
        if (!node || !node->HasActiveFlag() || (prime && !node->IsAKindOf(prime)))
            continue;
        if (Scenegraph::IsInWindowAt(*node, ctx.m_time))
            last = node;
    }
    return last;
}

} // namespace

void DisplacementGeometryPostRenderJob::Execute(RenderContext&, RenderManager*)
{
    m_node.ResetState();
}

DisplacementGeometryNode::DisplacementGeometryNode()
{
    m_materialInput.AddAllowedNodeType(kMaterialPrime);
    m_mappingInput.AddAllowedNodeType(kMappingPrime);
    m_name = "Slice Geometry";
    m_drawArguments =
        D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
    m_geometry = Core::MakeRefAdopted(new BaseGeometry());
    m_postRenderJob = Core::MakeRefAdopted(new DisplacementGeometryPostRenderJob(*this));
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_builtInEffect = services->SharedBuiltInEffect(kEffectName, EmbeddedEffectBlob::kDisplacementGeometryShader,
                                                        EmbeddedEffectBlob::kDisplacementGeometryShaderSize);
}

DisplacementGeometryNode::~DisplacementGeometryNode()
{
    if (m_geometry)
        m_geometry->SetIndexBuffer(nullptr, false);
    // A virtual call made in a destructor resolves to this class's own version, so this returns
    // this node's leases and no further override runs.
    ResetState();
    m_builtInEffect.Reset();
}

// Gives back all three leases. The post-render job, the destructor and a failed allocation in
// UpdateSlices come through here, so it has to work when some or none of the leases are held.
void DisplacementGeometryNode::ResetState()
{
    Scenegraph::Node::ResetState();
    // The geometry points at the indices only while they are held.
    if (m_geometry)
        m_geometry->SetIndexBuffer(nullptr, false);
    m_sliceVertices.Reset();
    m_sliceIndices.Reset();
    m_indexCount.Reset();
}

int32_t DisplacementGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_objectNodeInput), static_cast<Core::NodeInput*>(&m_materialInput),
          static_cast<Core::NodeInput*>(&m_sliceTransformInput),
          static_cast<Core::NodeInput*>(&m_displacementImageInput), static_cast<Core::NodeInput*>(&m_mappingInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t DisplacementGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_visible, &m_extrudeAmount, &m_sliceThickness, &m_sliceScale, &m_cutsVisible})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

// Sizes the output from the edge count alone. For 3,000 edges the loop stops at 4096, and (4096 +
// 4096) * 16 gives 131,072 vertices; 0 or 1 edge stops at 1. The 64-bit power keeps the shift and
// the product from wrapping, and the cap of 268,435,455 keeps the 8 * capacity that UpdateSlices
// asks for the indices below 2^31.
uint32_t DisplacementGeometryNode::CapacityFor(uint32_t edges)
{
    uint64_t power = 1;
    while (power < edges)
        power <<= 1;
    return uint32_t(std::min<uint64_t>((power + 4096) * 16, 0x7FFFFFFFull / 8));
}

// Splits the groups into a grid because Direct3D 11 allows at most 65,535 groups on an axis. 100
// elements need 2 groups, so x = 2 and y = 1; 10,000,000 need 156,250, so x = 65,535 and y = 3.
// The grid may hold more groups than needed, 196,605 in the second case, as y is rounded up. A
// count of 0 gives 0 and 0, which the caller takes as nothing to run.
void DisplacementGeometryNode::FoldGroups(uint32_t count, uint32_t& x, uint32_t& y)
{
    const uint32_t groups = (count + kGroupSize - 1) / kGroupSize;
    x = std::min(groups, kMaxGroupsPerAxis);
    y = x > 0 ? (groups + x - 1) / x : 0;
}

// Leases from an earlier call are dropped first: the post-render job is queued only for frames
// that draw, so a mesh that was sliced but left undrawn is still held here. After an early return
// the geometry has no indices, and the caller submits nothing.
bool DisplacementGeometryNode::UpdateSlices(RenderContext& ctx)
{
    if (m_geometry)
        m_geometry->SetIndexBuffer(nullptr, false);
    m_sliceVertices.Reset();
    m_sliceIndices.Reset();
    BaseShader* effect = m_effect;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!effect || !cache)
        return false;
    // The index count is kept from call to call until ResetState, so it is cleared when newly
    // leased and not on reuse.
    if (!m_indexCount)
    {
        m_indexCount = cache->LeaseStructuredBuffer(kSliceCountElements, kSliceWordBytes, false, false);
        if (!m_indexCount)
            return false;
        m_indexCount->ClearUAVUint(0);
    }

    ObjectGeometryDesc source;
    if (!m_objectNodeInput.ResolveAnyGeometry(source, ctx, true))
        return false;
    D3D11::StructuredBuffer* positions = source.m_buffers[ObjectGeometryDesc::kPositionSlot];
    if (!positions || !source.m_wingedEdgeBuffer || !source.m_polygonListBuffer || !source.m_polygonIndexBuffer)
        return false;
    const uint32_t vertices = positions->m_elementCount;
    const uint32_t edges = source.m_wingedEdgeBuffer->m_elementCount;
    const uint32_t polygons = source.m_polygonListBuffer->m_elementCount;

    effect->SetStructuredBufferParam("POSITIONBUFFER", positions);
    effect->SetStructuredBufferParam("EDGEBUFFER", source.m_wingedEdgeBuffer);
    effect->SetUIntParam("NUMEDGES", edges);
    effect->SetUIntParam("NUMPOLYGONS", polygons);
    effect->SetStructuredBufferParam("POLYGONLISTBUFFER", source.m_polygonListBuffer);
    effect->SetStructuredBufferParam("POLYGONINDEXBUFFER", source.m_polygonIndexBuffer);
    effect->SetIntParam("CUTSVISIBLE", m_cutsVisible.m_currentValue > 0.5f ? 1 : 0);

    // Mapping and displacement image: the last active link of each.
    auto* mapping = dynamic_cast<Scenegraph::MappingNode*>(LastActiveLink(m_mappingInput, ctx, kMappingPrime));
    BindMappingParams(mapping, ctx, *effect);
    BindMappingTextureParams(LastActiveLink(m_displacementImageInput, ctx), ctx, *effect, nullptr);

    // The last active transform link decides the cut; with none, the default-constructed matrix is
    // used.
    Core::Matrix cut;
    for (int32_t i = 0; i < m_sliceTransformInput.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_sliceTransformInput.GetNode(i));
        if (node && node->HasActiveFlag() && Scenegraph::IsInWindowAt(*node, ctx.m_time))
            cut = node->m_worldMatrix;
    }
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, cut);
    effect->SetMatrixParam("CUTTRANSFORM", cut);
    effect->SetMatrixParam("CUTINVERSETRANSFORM", inverse);
    effect->SetFloatParam("EXTRUDEAMOUNT", m_extrudeAmount.m_currentValue);
    // Keeps the thickness strictly between 0 and 1: an envelope at 0 arrives as 0.0001, one at 1
    // as 0.9999.
    effect->SetFloatParam("SLICETHICKNESS", std::clamp(m_sliceThickness.m_currentValue, 0.0001f, 0.9999f));
    effect->SetFloatParam("SLICESCALE", m_sliceScale.m_currentValue);

    const uint32_t capacity = CapacityFor(edges);
    m_sliceVertices = cache->LeaseStructuredBuffer(capacity, kSliceVertexBytes, false, false);
    D3D11::StructuredBufferLease counters =
        cache->LeaseStructuredBuffer(kSliceCountElements, kSliceWordBytes, false, false);
    m_sliceIndices = cache->LeaseIndexBuffer(8 * capacity);
    if (!m_sliceVertices || !counters || !m_sliceIndices)
    {
        ResetState();
        return false;
    }
    // A leased buffer may hold what its last user left, so the counters are wiped before the
    // passes count in them.
    counters->ClearUAVUint(0);
    effect->SetWritable("RWPOSITIONBUFFER", m_sliceVertices.Get());
    effect->SetWritable("RWCOUNTERBUFFER", counters.Get());
    effect->SetWritable("RWINDEXCOUNTERBUFFER", m_indexCount.Get());
    effect->SetWritable("RWINDEXBUFFER", m_sliceIndices.Get());

    const struct
    {
        const char* technique;
        uint32_t count;
    } passes[] = {{"CopyVertices", vertices}, {"SubdivideEdges", edges}, {"SubdividePolygons", polygons}};
    // The passes share the output and counter buffers and run in table order, vertices first. One
    // with no elements or no such technique is skipped without failing the build. x goes along as
    // a parameter because a compute shader has no built-in value for the grid's width, which it
    // needs to turn a folded group position into a linear index.
    for (const auto& pass : passes)
    {
        uint32_t x = 0, y = 0;
        FoldGroups(pass.count, x, y);
        if (x == 0 || !SelectTechnique(*effect, pass.technique))
            continue;
        effect->SetUIntParam("DISPATCHGROUPSX", x);
        effect->Dispatch(ctx, x, y, 1);
    }
    // The counters are read from here on, not written.
    effect->SetWritable("RWCOUNTERBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    effect->SetWritable("RWPOSITIONBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    // Direct3D 11 can't have one resource bound for reading and writing at once, so the writable
    // binding had to go before this one.
    effect->SetStructuredBufferParam("COUNTERBUFFER", counters.Get());
    if (SelectTechnique(*effect, "GenerateIndexCount"))
        effect->Dispatch(ctx, 1, 1, 1);
    // Nothing the cache may lend to others stays bound.
    effect->SetStructuredBufferParam("COUNTERBUFFER", nullptr);
    effect->SetWritable("RWINDEXCOUNTERBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    effect->SetWritable("RWINDEXBUFFER", static_cast<D3D11::IndexBuffer*>(nullptr));
    for (const char* semantic : {"POSITIONBUFFER", "EDGEBUFFER", "POLYGONLISTBUFFER", "POLYGONINDEXBUFFER"})
        effect->SetStructuredBufferParam(semantic, nullptr);

    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    // From the clamped index count rather than the raw triangle counter,
    // which keeps counting past a full buffer.
    m_drawCallGenerator->GenerateDrawIndexed(m_drawArguments.Get(), m_indexCount.Get(), 0, 1, 3 * kMaxDrawTriangles);

    m_geometry->SetIndexBuffer(m_sliceIndices.Get(), false);
    // The real counts stay on the GPU, and the draw takes its size from m_drawArguments; these
    // CPU-side counts are a fixed nonzero figure.
    m_geometry->m_vertexCount = kPlaceholderCount;
    m_geometry->m_primitiveCount = kPlaceholderCount;
    const float bounds[6] = {source.m_bounds.min.x, source.m_bounds.min.y, source.m_bounds.min.z,
                             source.m_bounds.max.x, source.m_bounds.max.y, source.m_bounds.max.z};
    std::copy(bounds, bounds + 6, m_geometry->m_bounds);
    return true;
}

void DisplacementGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = rm ? static_cast<RenderManager*>(rm) : ctx.m_renderManager;
    if (!m_enabled)
        return;
    Shader* shader =
        m_material.m_shader ? m_material.m_shader : DefaultShaderInstance::ChosenOrShared(nullptr, m_defaultShader);
    if (!shader)
        return;
    if (!m_effect)
        m_effect = m_builtInEffect.Get();
    PlaceNodeInContext(ctx, *this);
    const bool sliced = UpdateSlices(ctx);
    if (!m_effect || !sliced || m_visible.m_currentValue <= kVisibleThreshold || !manager)
        return;
    manager->AddPostRenderJob(m_postRenderJob.Get());

    // Resolving the source mesh worked on this same context and may have changed it, so the node's
    // placement is set again.
    PlaceNodeInContext(ctx, *this);
    ctx.m_objectRenderState.Reset();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    // Each vertex's position serves as its normal as well.
    deform.m_deformedVertices = m_sliceVertices.Get();
    deform.m_normals = m_sliceVertices.Get();

    HalvenmarkResource::MaterialParameters* block = &m_material;
    auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_materialInput.GetNumNodes() > 0 ? m_materialInput.GetNode(0)
                                                                                         : nullptr);
    // Type ids multiply along the class chain, so equality with the base id times 1667 accepts a
    // plain material node and turns down classes derived from it. Only the first link is looked
    // at; when it is disabled, outside its time window or of another type, the node's own block
    // stays in use.
    if (linked && linked->m_enabled && Scenegraph::IsInWindowAt(*linked, ctx.m_time) &&
        linked->GetNodeTypeId() == linked->Scenegraph::BaseNode::GetNodeTypeId() * kMaterialPrime)
        if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(linked))
            block = &material->m_parameters;
    ResolveMaterialTextures(this, *block);
    block->FillSurfaceProperties(ctx.m_surface, ctx, true);
    if (EffectRenderElement* element = manager->AddMaterialRenderElement(ctx, m_geometry.Get(), shader))
    {
        element->m_node = this;
        element->m_sortLayer = block->m_alphaSortBias.GetCurrentValue();
        element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
        element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
        element->m_lit = ctx.m_surface.m_lit != 0;
        element->m_indirectArguments = m_drawArguments.Get();
        element->m_indexCountBuffer = m_indexCount.Get();
    }
    // The context is shared with the nodes submitted next, so the slice buffers are taken out of
    // it before they can be picked up for another mesh.
    ctx.m_objectRenderState.Reset();
    deform.Reset();
    ++ctx.m_objectIndex;
}

} // namespace Halvenmark::Fwd
