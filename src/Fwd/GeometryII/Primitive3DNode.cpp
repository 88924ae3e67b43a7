/*
 * Turns the node's shape settings into GPU buffers and queues them as a surface and, if asked, as
 * edge lines. Updates compare the settings with those of the last build; a difference drops the
 * old mesh, builds a new shape on the CPU and uploads it with its polygon, edge and neighbour
 * tables. A draw first runs deformer children over scratch copies, then fills the gaps in the
 * context's deform slots from the uploaded buffers, resolves the material and adds the render
 * elements. Scratch buffers come from the render-target cache and go back through a cleanup job,
 * so the uploaded mesh is the same for each draw.
 */
#include "Fwd/GeometryII/Primitive3DNode.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Deformers/FoldingNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/LineSettings.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/GeometryII/Primitive3DDispatch.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"

namespace Halvenmark::EmbeddedEffectText {
// The effect text that the constructor and ApplyDeformers hand to SharedEffect.
extern const char kPrimitive3DDeformShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using BufferRef = Core::Ref<D3D11::StructuredBuffer>;

constexpr const char* kSource = "Primitive3DNode";
// One key for all nodes of this kind, so they ask the services for the same shared effect and not
// one each.
constexpr const char* kDeformShaderKey = "Primitive3DNode/deformShader";
// Element sizes in bytes. They have to agree with the element types behind the data pointers in
// UploadShapeMesh, because MakeBuffer sees only a void pointer and a size.
constexpr uint32_t kFloat4Size = 16;
constexpr uint32_t kFloat2Size = 8;
constexpr uint32_t kWordSize = 4;
constexpr uint32_t kPairSize = 8;
// Count buffers hold {count, 0, 0, 0}.
constexpr uint32_t kCountWords = 4;
// The largest byte size one GPU buffer may have.
constexpr uint64_t kMaxBufferBytes = 0xFFFFFFFFull;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// The assertion lines the winged-edge build reports under.
constexpr int kCompactLine = 270;
constexpr int kBackwardsLine = 316;
constexpr int kFoundLine = 331;

// Reports a broken expectation of the winged-edge build under a fixed line number. The callers go
// on afterwards, so an odd polygon costs a log entry and not the whole edge table.
void Assertion(int line, const char* condition)
{
    Core::LogMessage(Core::Assert, kSource, line, condition).Stream();
}

// An immutable buffer holding `data`; null for no elements or a failed
// creation.
BufferRef MakeBuffer(uint64_t count, uint32_t size, const void* data)
{
    // The product is taken in 64 bits and tested before the count is narrowed for Create. For
    // example 268435456 elements of 16 bytes make 4294967296, one more than the limit, and give
    // null.
    if (count == 0 || count * size > kMaxBufferBytes)
        return nullptr;
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(static_cast<uint32_t>(count), size, false, false, data))
        return nullptr;
    return buffer;
}

// The whole count goes into the first word and the other three stay zero, so a mesh of 12
// triangles gives {12, 0, 0, 0}.
BufferRef MakeCountBuffer(uint32_t count)
{
    const uint32_t words[kCountWords] = {count, 0, 0, 0};
    return MakeBuffer(kCountWords, kWordSize, words);
}

// The buffer is on loan from the cache: whoever takes it has to hand it back, either at once with
// ReturnToCache or through the cleanup job. Its contents are whatever the last user left, so it
// must be written or cleared before it is read.
D3D11::StructuredBuffer* TakeFromCache(uint32_t count, uint32_t size)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    return cache && count > 0 ? cache->GetStructuredBuffer(count, size, false, false) : nullptr;
}

// A scratch copy of `source` from the render-target cache, or null.
D3D11::StructuredBuffer* CopyToScratch(const D3D11::StructuredBuffer* source, uint32_t size)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!source || !context || source->m_elementCount == 0)
        return nullptr;
    // CopyResource needs two resources of the same total size, so `size` must be the element size
    // the source was made with.
    D3D11::StructuredBuffer* copy = TakeFromCache(source->m_elementCount, size);
    if (copy)
        context->CopyResource(copy->m_buffer.Get(), source->m_buffer.Get());
    return copy;
}

// Null counts as no elements, which lets GenerateCornerTangents take a minimum over several
// buffers without testing each one.
uint32_t ElementsOf(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_elementCount : 0;
}

// Callers ask this before they take buffers from the cache, because RunPass skips a missing
// technique without a word and would leave the output unwritten.
bool HasTechnique(BaseShader* shader, const char* technique)
{
    return shader && shader->GetTechniqueByName(technique) != nullptr;
}

// Runs `technique` over `count` elements, its groups folded into rows.
void RunPass(BaseShader& shader, RenderContext& ctx, const char* technique, uint32_t count)
{
    D3D11::ShaderTechnique* chosen = shader.GetTechniqueByName(technique);
    if (!chosen || !shader.SetTechnique(chosen) || count == 0)
        return;
    // Small counts give one row: 1000 elements need 16 groups. 5000000 elements need 78125 groups,
    // more than one axis allows, so they become 3 rows of 32768.
    const Primitive3DDispatch::Groups groups = Primitive3DDispatch::FoldGroups(count);
    // The row length in threads lets a pass number its elements across rows, as y times the row
    // length plus x. The last group or row usually holds more threads than there are elements, and
    // POINTCOUNT marks where the real ones end.
    shader.SetUIntParam("DISPATCHROWTHREADS", groups.m_x * Primitive3DDispatch::kGroupSize);
    shader.SetUIntParam("POINTCOUNT", count);
    shader.Dispatch(ctx, groups.m_x, groups.m_y, 1);
}

// D3D11 does not allow a buffer to be bound for reading and writing at the same time. Clearing the
// slots after a pass lets the next one bind the same buffer in the other role.
void Unbind(BaseShader& shader, std::initializer_list<const char*> semantics)
{
    for (const char* semantic : semantics)
        shader.SetStructuredBufferParam(semantic, nullptr);
}

// Prefix sums of per-vertex counts into runs.
std::vector<Primitive3DShapeMesh::NeighbourRun> RunsFromCounts(const std::vector<uint32_t>& counts)
{
    // Counts {2, 0, 3} give the offsets 0, 2 and 2. Each run's count starts at zero and not at its
    // final value, because the callers use it as the write cursor while they fill the entries.
    std::vector<Primitive3DShapeMesh::NeighbourRun> runs(counts.size());
    uint32_t offset = 0;
    for (size_t v = 0; v < counts.size(); ++v)
    {
        runs[v].m_offset = offset;
        runs[v].m_count = 0;
        offset += counts[v];
    }
    return runs;
}

// The type code a node of the exact class `prime` answers.
bool HasExactType(Core::BaseNode& node, uint32_t prime)
{
    // The qualified call skips the override and gives the base class's own code. A type code is a
    // product of one factor per class, so equality with base times `prime` turns down a derived
    // class, whose code has a further factor. IsAKindOf would be the looser test.
    auto* scene = dynamic_cast<Scenegraph::BaseNode*>(&node);
    return scene && scene->GetNodeTypeId() == scene->Scenegraph::BaseNode::GetNodeTypeId() * prime;
}

} // namespace

// ---------------------------------------------------------------- Winged edges

std::vector<Primitive3DWingedEdge> BuildWingedEdges(const uint32_t* polygonIndices,
                                                    const Primitive3DShapeMesh::Polygon* polygons,
                                                    uint32_t polygonCount, uint32_t vertexCount)
{
    // Two triangles {0,1,2} and {2,1,3} serve as the example in the steps below. They share the
    // edge 1-2, so their six pairs make five edges.
    constexpr uint32_t kNone = Primitive3DWingedEdge::kNoWing;
    // Every consecutive pair of every polygon, last to first, in order;
    // pairs of one vertex and pairs naming no vertex of the mesh are no edge.
    auto forEachPair = [&](auto&& visit) {
        for (uint32_t p = 0; p < polygonCount; ++p)
        {
            const uint32_t first = polygons[p].m_first;
            const uint32_t count = polygons[p].m_count;
            for (uint32_t k = 0; k < count; ++k)
            {
                const uint32_t a = polygonIndices[first + k];
                // The modulo closes the loop from the last corner to the first. Each pair is then
                // visited as smaller and larger vertex, so 1-2 in one face and 2-1 in its
                // neighbour meet as the same edge.
                const uint32_t b = polygonIndices[first + (k + 1) % count];
                if (a != b && a < vertexCount && b < vertexCount)
                    visit(p, std::min(a, b), std::max(a, b));
            }
        }
    };

    // 1. Slots per smaller vertex.
    std::vector<uint32_t> slots(vertexCount, 0);
    // Counts each pair, shared edges included, so the slots are an upper limit for the unique
    // edges of a vertex. The example gives 2, 3 and 1 slots for vertices 0, 1 and 2, and the
    // starts 0, 2, 5 and 6.
    forEachPair([&](uint32_t, uint32_t lo, uint32_t) { ++slots[lo]; });
    std::vector<uint32_t> start(vertexCount + 1, 0);
    for (uint32_t v = 0; v < vertexCount; ++v)
        start[v + 1] = start[v] + slots[v];

    // 2. Unique edges with their first and last polygon.
    struct Entry
    {
        uint32_t m_lo;
        uint32_t m_hi;
        uint32_t m_polygons[2];
    };
    // One entry per pair, six in the example. Since a vertex cannot have more unique edges than
    // pairs, step 2 stays inside its own range without a bounds test.
    std::vector<Entry> entries(start[vertexCount]);
    std::vector<uint32_t> used(vertexCount, 0);
    forEachPair([&](uint32_t p, uint32_t lo, uint32_t hi) {
        // Only the edges of the same smaller vertex are searched, so the cost depends on how many
        // edges meet at a vertex and not on the size of the mesh.
        Entry* begin = entries.data() + start[lo];
        for (uint32_t k = 0; k < used[lo]; ++k)
            if (begin[k].m_hi == hi)
            {
                // A third polygon on the same edge replaces the second, so the entry keeps the
                // first and the latest one. An edge that just one polygon uses keeps kNone here
                // and ends with no second wing.
                begin[k].m_polygons[1] = p;
                return;
            }
        begin[used[lo]++] = Entry{lo, hi, {p, kNone}};
    });

    // 3. Compacted in vertex order.
    std::vector<Primitive3DWingedEdge> edges;
    // Shared edges leave unused slots at the end of a vertex's range; copying only the used
    // entries closes those gaps. The example shrinks from six slots to 0-1, 0-2, 1-2, 1-3 and 2-3.
    std::vector<Entry> compact;
    compact.reserve(entries.size());
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        // The compacted list may never run ahead of the range it reads from. That holds because no
        // vertex uses more entries than the slots counted for it.
        if (start[v] < compact.size())
            Assertion(kCompactLine, "offset <= curOffset");
        for (uint32_t k = 0; k < used[v]; ++k)
            compact.push_back(entries[start[v] + k]);
    }

    // 4. The wing of each face: the vertex after the edge as the face runs.
    edges.resize(compact.size());
    for (size_t e = 0; e < compact.size(); ++e)
    {
        // In the example edge 1-2 lies in {0,1,2} and {2,1,3}. The first face runs 1 to 2, so its
        // wing is the next vertex, 0. The second runs 2 to 1, so its wing is the vertex after 1,
        // which is 3, marked with kBackwards.
        const Entry& entry = compact[e];
        Primitive3DWingedEdge& edge = edges[e];
        edge.m_i0 = entry.m_lo;
        edge.m_i1 = entry.m_hi;
        for (int side = 0; side < 2; ++side)
        {
            const uint32_t p = entry.m_polygons[side];
            if (p == kNone)
                continue;
            const uint32_t* poly = polygonIndices + polygons[p].m_first;
            const uint32_t n = polygons[p].m_count;
            uint32_t k = 0;
            while (k < n && poly[k] != entry.m_lo)
                ++k;
            // Stays kNone when the smaller vertex is not in the polygon, so the side then reads as
            // one without a face.
            uint32_t wing = kNone;
            if (k == n)
                Assertion(kFoundLine, "found");
            else if (poly[(k + 1) % n] == entry.m_hi)
                wing = poly[(k + 2) % n];
            else
            {
                // The smaller vertex is not followed by the larger one, so the larger one has to
                // come before it. If it does not, the fault is logged and the wing is still
                // written.
                if (poly[(k + n - 1) % n] != entry.m_hi)
                    Assertion(kBackwardsLine, "polyIndices[poff + prevJ] == i1");
                // The flag shares the word with the vertex number, so a reader has to mask
                // kBackwards off before it uses the wing as an index.
                wing = poly[(k + 1) % n] | Primitive3DWingedEdge::kBackwards;
            }
            (side == 0 ? edge.m_wing0 : edge.m_wing1) = wing;
        }
    }
    return edges;
}

// Lists for each vertex the vertices at the other end of its edges. Edges 0-1 and 0-2 over three
// vertices give runs of 2, 1 and 1 entries and the entries {1, 2, 0, 0}. The edge ends are used as
// indices without a test, so they must be below `vertexCount`, which BuildWingedEdges ensures when
// given the same count.
Primitive3DVertexLists BuildVertexEdgeLists(const std::vector<Primitive3DWingedEdge>& edges, uint32_t vertexCount)
{
    std::vector<uint32_t> counts(vertexCount, 0);
    for (const Primitive3DWingedEdge& edge : edges)
    {
        ++counts[edge.m_i0];
        ++counts[edge.m_i1];
    }
    Primitive3DVertexLists lists;
    lists.m_runs = RunsFromCounts(counts);
    // Each edge is entered twice, once at either end, so the total is known without adding up the
    // counts.
    lists.m_entries.assign(2 * edges.size(), 0);
    for (const Primitive3DWingedEdge& edge : edges)
    {
        Primitive3DShapeMesh::NeighbourRun& a = lists.m_runs[edge.m_i0];
        lists.m_entries[a.m_offset + a.m_count++] = edge.m_i1;
        Primitive3DShapeMesh::NeighbourRun& b = lists.m_runs[edge.m_i1];
        lists.m_entries[b.m_offset + b.m_count++] = edge.m_i0;
    }
    return lists;
}

// Lists for each vertex the triangles that touch it. Corners naming a vertex outside the mesh are
// skipped in both the counting and the filling loop; the two tests have to stay the same, or a run
// would write past its share of the entries.
Primitive3DVertexLists BuildVertexTriangleLists(const uint32_t* cornerIndices, uint32_t cornerCount,
                                                uint32_t vertexCount)
{
    std::vector<uint32_t> counts(vertexCount, 0);
    for (uint32_t c = 0; c < cornerCount; ++c)
        if (cornerIndices[c] < vertexCount)
            ++counts[cornerIndices[c]];
    Primitive3DVertexLists lists;
    lists.m_runs = RunsFromCounts(counts);
    uint32_t total = 0;
    for (uint32_t count : counts)
        total += count;
    lists.m_entries.assign(total, 0);
    for (uint32_t c = 0; c < cornerCount; ++c)
    {
        if (cornerIndices[c] >= vertexCount)
            continue;
        Primitive3DShapeMesh::NeighbourRun& run = lists.m_runs[cornerIndices[c]];
        // Corners come in threes, so corners 3, 4 and 5 all enter triangle 1. A triangle that
        // names one vertex twice is entered twice in that vertex's run.
        lists.m_entries[run.m_offset + run.m_count++] = c / 3;
    }
    return lists;
}

// ---------------------------------------------------------------- Node

Primitive3DNode::Primitive3DNode()
{
    // The material link takes a material node, a multi-material node or an input selector that
    // stands in for one of them. ResolveMaterial handles these three kinds, so a new kind has to
    // be added in both places.
    m_materialInput.AddAllowedNodeType(HalvenmarkResource::MaterialNode::m_nodeTypeId);
    m_materialInput.AddAllowedNodeType(kMultiMaterialPrime);
    m_materialInput.AddAllowedNodeType(kInputSelectorPrime);
    if (RenderServices* services = RenderServices::Current())
        m_deformShader = services->SharedEffect(kDeformShaderKey, "Primitive3DDeformShader",
                                                EmbeddedEffectText::kPrimitive3DDeformShaderSource);
}

// Gives back the cache buffers that this node still holds, then drops the mesh.
Primitive3DNode::~Primitive3DNode()
{
    if (m_cleanupJob)
    {
        // Buffers of a frame whose job never ran go back now.
        for (D3D11::StructuredBuffer* buffer : m_cleanupJob->m_structuredBuffers)
            ObjectDeformerCleanupJob::ReturnToCache(buffer);
        // The kept positions may already sit in m_previousPositionBuffer, which is returned on its
        // own below. Skipping that entry keeps the same buffer from going back to the cache twice.
        for (const ObjectDeformerCleanupJob::KeepEntry& entry : m_cleanupJob->m_keepEntries)
            if (entry.m_buffer != m_previousPositionBuffer)
                ObjectDeformerCleanupJob::ReturnToCache(entry.m_buffer);
        // The keep entries were made with the address of this node's slot. The job can outlive the
        // node in a render manager's queue, so its lists must be empty before the slot is gone.
        m_cleanupJob->Clear();
    }
    ObjectDeformerCleanupJob::ReturnToCache(m_previousPositionBuffer);
    m_previousPositionBuffer = nullptr;
    ReleaseMesh();
}

// The material input comes first and the base class's inputs follow it, in the room that is left.
int32_t Primitive3DNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_materialInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

// The base class's envelopes come first, then the node's own, then those of the line and material
// blocks. The room left is held at zero before each block is asked, so a full array does not turn
// into a negative capacity.
int32_t Primitive3DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_visible, &m_subdivisionDistance, &m_subdivisionNearDistance, &m_maxTessellationFactor,
          &m_normalSmoothingAngle, &m_reveal, &m_revealBack, &m_uvOutputScaleX, &m_uvOutputScaleY,
          &m_uvOutputOffsetX, &m_uvOutputOffsetY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    count += m_lineParameters.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

// Minimum x, y, z fill the first three floats and the maximum fills the last three. Without a mesh
// the answer is the cube from -1 to 1, so callers get a box with some size even when the shape
// could not be built.
void Primitive3DNode::GetLocalBounds(float out[6]) const
{
    for (int i = 0; i < 3; ++i)
    {
        out[i] = m_drawGeometry ? m_drawGeometry->m_bounds[i] : -1.0f;
        out[i + 3] = m_drawGeometry ? m_drawGeometry->m_bounds[i + 3] : 1.0f;
    }
}

Core::BoundingBox& Primitive3DNode::GetBoundingBox(Core::BoundingBox& out)
{
    float b[6];
    GetLocalBounds(b);
    out = Core::BoundingBox(Core::Vector3(b[0], b[1], b[2]), Core::Vector3(b[3], b[4], b[5]));
    return out;
}

// Drops the bindings of the last draw before anything can rebuild the mesh, since they point at
// buffers that a rebuild releases.
void Primitive3DNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                      Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
    m_geometryBindings.Reset();
    UpdateGeometry();
}

void Primitive3DNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* /*rm*/)
{
    // The reset does not end the update: the mesh is still brought up to date while the node is
    // inactive or outside its time window.
    if (!IsInTimeWindow(ctx.m_sceneTime) || !HasActiveFlag())
        ResetState();
    m_geometryBindings.Reset();
    UpdateGeometry();
}

// Uses the undeformed bounds of the uploaded mesh. Earlier draws are cleared even when there is no
// mesh, so no old box stays behind.
void Primitive3DNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.ClearDraws();
    if (m_drawGeometry)
        m_boundingBoxRenderer.DrawBounds(ctx, m_drawGeometry->m_bounds, m_worldMatrix);
}

// ---------------------------------------------------------------- Rebuild

Primitive3DShapeParameters Primitive3DNode::GetShapeParameters() const
{
    Primitive3DShapeParameters p;
    p.m_shapeType = m_shapeType;
    p.m_subdivisionsX = m_subdivisionsX;
    p.m_subdivisionsY = m_subdivisionsY;
    p.m_axis = m_axis;
    p.m_lineThickness = m_lineThickness;
    p.m_radius = m_radius;
    p.m_innerRadius = m_innerRadius;
    p.m_bevelRadius = m_bevelRadius;
    p.m_sizeX = m_sizeX;
    p.m_sizeY = m_sizeY;
    p.m_sizeZ = m_sizeZ;
    p.m_startAngle = m_startAngle;
    p.m_endAngle = m_endAngle;
    p.m_lineArrayRadial = m_lineArrayRadial;
    return p;
}

bool Primitive3DNode::MatchesBuildRecord() const
{
    // Floats compare by value, so a NaN never matches and rebuilds.
    const Primitive3DShapeParameters& b = m_built.m_parameters;
    return b.m_shapeType == m_shapeType && b.m_subdivisionsX == m_subdivisionsX &&
           b.m_subdivisionsY == m_subdivisionsY && b.m_axis == m_axis && b.m_lineThickness == m_lineThickness &&
           b.m_radius == m_radius && b.m_innerRadius == m_innerRadius && b.m_bevelRadius == m_bevelRadius &&
           b.m_sizeX == m_sizeX && b.m_sizeY == m_sizeY && b.m_sizeZ == m_sizeZ && b.m_startAngle == m_startAngle &&
           b.m_endAngle == m_endAngle && b.m_lineArrayRadial == m_lineArrayRadial;
}

// Rebuilds the mesh when the shape settings differ from those of the last attempt. The record is
// written after the attempt whether it worked or not.
void Primitive3DNode::UpdateGeometry()
{
    // Clamped before the comparison, so that an axis of 7 is seen and recorded as 2. Left as it
    // was, the value compared and the value built could differ.
    m_axis = std::clamp(m_axis, 0, 2);
    // A matching record stands for a mesh built, or one that could not be
    // (an unknown type, a mesh too large): neither is tried again until a
    // value changes.
    if (MatchesBuildRecord())
        return;
    ReleaseMesh();
    BuildMesh();
    m_built.m_parameters = GetShapeParameters();
}

void Primitive3DNode::BuildMesh()
{
    // Counts attempts and not successes, so a refused shape raises it too.
    ++m_buildCount;
    Primitive3DShapeMesh mesh;
    std::string error;
    if (!BuildPrimitive3DShape(GetShapeParameters(), mesh, &error))
    {
        // An unknown type draws nothing without a word; a refused mesh says why.
        if (!error.empty())
            Core::LogMessage(Core::Warning, kSource, __LINE__, "").Stream() << error;
        return;
    }
    (void)UploadShapeMesh(mesh);
}

// Drops the buffers, both geometries and the CPU tables, and empties the hand-over and the
// bindings. Those two hold plain pointers into the buffers, so they must not outlive them. It can
// run on a node that has no mesh.
void Primitive3DNode::ReleaseMesh()
{
    for (BufferRef* buffer :
         {std::addressof(m_positionBuffer), std::addressof(m_vertexNormalBuffer), std::addressof(m_vertexUvBuffer),
          std::addressof(m_normalBuffer), std::addressof(m_uvBuffer), std::addressof(m_tangentBuffer),
          std::addressof(m_remapIndexBuffer), std::addressof(m_triangleCountBuffer),
          std::addressof(m_polygonListBuffer), std::addressof(m_polygonIndexBuffer),
          std::addressof(m_polygonCountBuffer), std::addressof(m_wingedEdgeBuffer),
          std::addressof(m_vertexEdgeListBuffer), std::addressof(m_vertexNeighbourBuffer),
          std::addressof(m_vertexTriangleListBuffer), std::addressof(m_vertexTriangleIndexBuffer),
          std::addressof(m_vertexMarkBuffer), std::addressof(m_vertexCountBuffer),
          std::addressof(m_neighbourListBuffer), std::addressof(m_neighbourIndexBuffer)})
        *buffer = nullptr;
    m_drawGeometry = nullptr;
    m_lineGeometry = nullptr;
    m_wingedEdges.clear();
    m_triangleIndices.clear();
    m_triangleIndices.shrink_to_fit();
    m_vertexCount = m_triangleCount = m_polygonCount = 0;
    m_geometry = GeometryBuffers();
    m_geometryBindings.Reset();
}

// Checks the mesh, uploads it and builds the tables that lines and deformers need. On false the
// node has no mesh at all, as the old one is released before the new one is checked.
bool Primitive3DNode::UploadShapeMesh(const Primitive3DShapeMesh& mesh)
{
    ReleaseMesh();
    const uint32_t v = mesh.GetVertexCount();
    const uint32_t t = mesh.GetTriangleCount();
    // Held in 64 bits because three times a large triangle count, and the byte sizes taken from
    // it, can pass 32 bits.
    const uint64_t corners = uint64_t(t) * 3;
    // The uploads below read as many elements as these counts say, so an attribute array of
    // another length would be read past its end. Normals, UVs and tangents exist once per triangle
    // corner; vertex normals and vertex UVs exist once per vertex.
    const bool consistent = v > 0 && t > 0 && mesh.m_triangleIndices.size() == corners &&
                            mesh.m_vertexNormals.size() == v && mesh.m_vertexUvs.size() == v &&
                            mesh.m_normals.size() == corners && mesh.m_uvs.size() == corners &&
                            mesh.m_tangents.size() == corners &&
                            std::all_of(mesh.m_triangleIndices.begin(), mesh.m_triangleIndices.end(),
                                        [v](uint32_t i) { return i < v; });
    if (!consistent || corners * kFloat4Size > kMaxBufferBytes)
    {
        Core::LogMessage(Core::Warning, kSource, __LINE__, "").Stream()
            << "shape type " << m_shapeType << ": a mesh of " << v << " vertices and " << t
            << " triangles cannot be uploaded";
        return false;
    }

    // Without authored polygons the triangles stand for them.
    std::vector<Primitive3DShapeMesh::Polygon> triangles;
    const std::vector<Primitive3DShapeMesh::Polygon>* polygons = &mesh.m_polygons;
    const std::vector<uint32_t>* polygonIndices = &mesh.m_polygonIndices;
    if (mesh.m_polygons.empty())
    {
        // Triangle i becomes the polygon that starts at 3 * i with three corners, so the triangle
        // indices serve as the polygon indices unchanged.
        triangles.resize(t);
        for (uint32_t i = 0; i < t; ++i)
            triangles[i] = Primitive3DShapeMesh::Polygon{3 * i, 3};
        polygons = &triangles;
        polygonIndices = &mesh.m_triangleIndices;
    }
    const uint32_t p = static_cast<uint32_t>(polygons->size());
    // The sum is taken in 64 bits, so a first index near the 32-bit limit cannot wrap round and
    // pass. BuildWingedEdges relies on this check, as it reads the polygon indices without one of
    // its own.
    const bool polygonsValid = std::all_of(polygons->begin(), polygons->end(), [&](const auto& polygon) {
        return uint64_t(polygon.m_first) + polygon.m_count <= polygonIndices->size();
    });
    if (!polygonsValid)
    {
        Core::LogMessage(Core::Warning, kSource, __LINE__, "").Stream()
            << "shape type " << m_shapeType << ": a polygon reaches past the polygon indices";
        return false;
    }

    m_positionBuffer = MakeBuffer(v, kFloat4Size, mesh.m_positions.data());
    m_vertexNormalBuffer = MakeBuffer(v, kFloat4Size, mesh.m_vertexNormals.data());
    m_vertexUvBuffer = MakeBuffer(v, kFloat2Size, mesh.m_vertexUvs.data());
    m_normalBuffer = MakeBuffer(corners, kFloat4Size, mesh.m_normals.data());
    m_uvBuffer = MakeBuffer(corners, kFloat2Size, mesh.m_uvs.data());
    m_tangentBuffer = MakeBuffer(corners, kFloat4Size, mesh.m_tangents.data());
    m_remapIndexBuffer = MakeBuffer(corners, kWordSize, mesh.m_triangleIndices.data());
    m_triangleCountBuffer = MakeCountBuffer(t);
    m_polygonListBuffer = MakeBuffer(p, kPairSize, polygons->data());
    m_polygonIndexBuffer = MakeBuffer(polygonIndices->size(), kWordSize, polygonIndices->data());
    m_polygonCountBuffer = MakeCountBuffer(p);
    // Each vertex starts with all bits set. ApplyDeformers copies this buffer as the colour stream
    // it hands to the deformers.
    const std::vector<uint32_t> marks(v, 0xFFFFFFFFu);
    m_vertexMarkBuffer = MakeBuffer(v, kWordSize, marks.data());
    m_vertexCountBuffer = MakeCountBuffer(v);
    if (!mesh.m_neighbourRuns.empty())
    {
        m_neighbourListBuffer = MakeBuffer(mesh.m_neighbourRuns.size(), kPairSize, mesh.m_neighbourRuns.data());
        m_neighbourIndexBuffer =
            MakeBuffer(mesh.m_neighbourIndices.size(), kWordSize, mesh.m_neighbourIndices.data());
    }
    // Only the buffers the surface and its polygons depend on can refuse the mesh. The count, mark
    // and neighbour buffers are not in the list, so the node still draws if one of them is
    // missing.
    if (!m_positionBuffer || !m_vertexNormalBuffer || !m_vertexUvBuffer || !m_normalBuffer || !m_uvBuffer ||
        !m_tangentBuffer || !m_remapIndexBuffer || !m_polygonListBuffer || !m_polygonIndexBuffer)
    {
        ReleaseMesh();
        return false;
    }

    m_vertexCount = v;
    m_triangleCount = t;
    m_polygonCount = p;
    m_triangleIndices = mesh.m_triangleIndices;

    // The uber-shader fetches every attribute by the vertex number: no index
    // buffer and no streams. The plain Line draws its first 2T corners as T
    // segments.
    m_drawGeometry = Core::MakeRefAdopted(new BaseGeometry);
    m_drawGeometry->m_vertexCount = mesh.m_lineList ? 2 * t : 3 * t;
    m_drawGeometry->m_primitiveCount = t;
    m_drawGeometry->m_topology = mesh.m_lineList ? GeometryTopology::kLineList : GeometryTopology::kTriangleList;
    const float bounds[6] = {mesh.m_boundsMin.x, mesh.m_boundsMin.y, mesh.m_boundsMin.z,
                             mesh.m_boundsMax.x, mesh.m_boundsMax.y, mesh.m_boundsMax.z};
    std::copy(bounds, bounds + 6, m_drawGeometry->m_bounds);

    // Needs polygon indices already checked against their array. It works on the authored polygons
    // where there are some, so the diagonals of a split quad do not become edges.
    m_wingedEdges = BuildWingedEdges(polygonIndices->data(), polygons->data(), p, v);
    // Only the corners that are drawn take part: 3T for triangles, but 2T for a line list.
    const Primitive3DVertexLists triangleLists =
        BuildVertexTriangleLists(m_triangleIndices.data(), m_drawGeometry->m_vertexCount, v);
    m_vertexTriangleListBuffer = MakeBuffer(v, kPairSize, triangleLists.m_runs.data());
    m_vertexTriangleIndexBuffer =
        MakeBuffer(triangleLists.m_entries.size(), kWordSize, triangleLists.m_entries.data());
    // Lines are optional. When they cannot be made the surface stays usable, and SubmitLines finds
    // no line geometry and adds nothing.
    if (!CreateLineGeometry())
        m_lineGeometry = nullptr;
    // Comes last because it collects pointers to the buffers made above and reads the bounds of
    // the draw geometry.
    FillHandOver();
    return true;
}

// Builds the edge buffers and a line-list geometry with two indices per edge. It reads
// m_wingedEdges, m_vertexCount and m_drawGeometry, so all three have to be set first. The vertex
// lists are made before the first return, since deformers use them even where no line geometry
// results.
bool Primitive3DNode::CreateLineGeometry()
{
    const auto e = static_cast<uint32_t>(m_wingedEdges.size());
    m_wingedEdgeBuffer = MakeBuffer(e, sizeof(Primitive3DWingedEdge), m_wingedEdges.data());
    const Primitive3DVertexLists edgeLists = BuildVertexEdgeLists(m_wingedEdges, m_vertexCount);
    m_vertexEdgeListBuffer = MakeBuffer(m_vertexCount, kPairSize, edgeLists.m_runs.data());
    m_vertexNeighbourBuffer = MakeBuffer(edgeLists.m_entries.size(), kWordSize, edgeLists.m_entries.data());
    // The byte size of the index buffer is worked out in 32 bits further down, so this test has to
    // come first. For example 18 edges give 36 indices and 144 bytes.
    if (e == 0 || !m_wingedEdgeBuffer || uint64_t(e) * 2 * kWordSize > kMaxBufferBytes)
        return false;
    std::vector<uint32_t> indices(2 * size_t(e));
    for (uint32_t i = 0; i < e; ++i)
    {
        indices[2 * i] = m_wingedEdges[i].m_i0;
        indices[2 * i + 1] = m_wingedEdges[i].m_i1;
    }
    auto indexBuffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    if (!indexBuffer->Create(2 * e * kWordSize, false, indices.data()))
        return false;
    m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry);
    // Detach passes the reference on to the geometry, so the local one no longer releases the
    // buffer.
    m_lineGeometry->SetIndexBuffer(indexBuffer.Detach(), true);
    m_lineGeometry->m_vertexCount = m_vertexCount;
    m_lineGeometry->m_primitiveCount = e;
    m_lineGeometry->m_topology = GeometryTopology::kLineList;
    std::copy(m_drawGeometry->m_bounds, m_drawGeometry->m_bounds + 6, m_lineGeometry->m_bounds);
    return true;
}

// Publishes the uploaded, undeformed mesh in the slot order of ObjectDeformContext. Going through
// a context and BufferAt keeps that order in one place. The entries are plain pointers that hold
// no reference and last until ReleaseMesh.
void Primitive3DNode::FillHandOver()
{
    ObjectDeformContext roles;
    roles.m_deformedVertices = m_positionBuffer.Get();
    roles.m_undeformedVertices = m_positionBuffer.Get();
    roles.m_normals = m_normalBuffer.Get();
    roles.m_vertexNormals = m_vertexNormalBuffer.Get();
    roles.m_uvs[0] = m_uvBuffer.Get();
    roles.m_tangents = m_tangentBuffer.Get();
    roles.m_vertexUvs = m_vertexUvBuffer.Get();
    roles.m_wingedEdges = m_wingedEdgeBuffer.Get();
    roles.m_extraBuffers[ObjectDeformContext::kVertexCountSlot] = m_vertexCountBuffer.Get();
    roles.m_extraBuffers[ObjectDeformContext::kTriangleCountSlot] = m_triangleCountBuffer.Get();
    m_geometry = GeometryBuffers();
    for (int32_t role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        m_geometry.m_vertexBuffers[role] = roles.BufferAt(role);
    m_geometry.m_indexBuffer = m_remapIndexBuffer.Get();
    m_geometry.m_vertexCount = m_vertexCount;
    // Holds the number of corners: a mesh of 12 triangles gives 36 here.
    m_geometry.m_primitiveCount = 3 * m_triangleCount;
    const float* b = m_drawGeometry->m_bounds;
    m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(b[0], b[1], b[2]), Core::Vector3(b[3], b[4], b[5]));
}

// ---------------------------------------------------------------- Material

HalvenmarkResource::MaterialParameters* Primitive3DNode::ResolveMaterial(RenderContext& ctx)
{
    HalvenmarkResource::MaterialParameters* block = nullptr;
    for (int32_t i = 0; i < m_materialInput.GetNumNodes() && !block; ++i)
    {
        Core::BaseNode* node = m_materialInput.GetNode(i);
        if (node && node->IsAKindOf(Scenegraph::InputSelectorModifierNode::m_nodeTypeId))
        {
            auto* selector = dynamic_cast<Scenegraph::InputSelectorModifierNode*>(node);
            // From here on the selected node is tested and not the selector, so the selected node
            // has to be enabled and in its window itself.
            node = selector ? selector->GetSelectedNode() : nullptr;
        }
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            continue;
        if (HasExactType(*node, HalvenmarkResource::MaterialNode::m_nodeTypeId))
        {
            if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(node))
                block = &material->m_parameters;
        }
        else if (HasExactType(*node, kMultiMaterialPrime))
        {
            if (auto* select = dynamic_cast<MultiMaterialSelectNode*>(node))
            {
                // Applied to the context before the choice is asked for, as GetActiveMaterial is
                // given the same context. If it gives null, the search goes on with the next
                // connection.
                select->ApplyToRenderContext(ctx);
                block = select->GetActiveMaterial(&ctx);
            }
        }
    }
    if (!block)
        block = &m_material;
    Fwd::ResolveMaterialTextures(this, *block);
    // Runs for a linked block and for the node's own alike. The textures are resolved first, while
    // the block may still lack them.
    block->FillSurfaceProperties(ctx.m_surface, ctx, true);
    return block;
}

// ---------------------------------------------------------------- Draw

void Primitive3DNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // The casts are unchecked, so the caller has to pass this renderer's own context and manager
    // types.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled)
        return;
    // The shader comes from the node's own block even when a linked material supplies the surface
    // values.
    Shader* shader = m_material.m_shader ? m_material.m_shader : &m_materialShader.Get();
    m_lastShader = shader;
    PlaceNodeInContext(ctx, *this);
    if (!m_drawGeometry)
        return;
    // A manager that is passed in replaces the context's for the length of this draw. One of the
    // two has to be set, because the elements are queued through it.
    RenderManager* const savedManager = ctx.m_renderManager;
    if (manager)
        ctx.m_renderManager = manager;
    ctx.m_objectRenderState.Reset();
    // Deformers run first so that FillBindings can see which slots they filled, and the material
    // follows once the geometry is settled. The lines come last because SubmitLines overwrites the
    // surface colour, blend mode and draw flag that the surface element needs.
    const bool deformed = ApplyDeformers(ctx, ctx.m_renderManager);
    FillBindings(ctx, deformed);
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    HalvenmarkResource::MaterialParameters& material = *ResolveMaterial(ctx);
    SubmitSurface(ctx, *ctx.m_renderManager, *shader, material);
    if (m_lineParameters.m_linesVisible.GetCurrentValue() > kLinesVisibleThreshold)
        SubmitLines(ctx, *ctx.m_renderManager, *shader, material);

    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // The node keeps this draw's bindings for later readers. The copy has to be taken before the
    // context is reset for the next object.
    m_geometryBindings.CopyFrom(deform);
    if (!m_geometryBindings.m_deformedVertices)
        m_geometryBindings.m_deformedVertices = m_positionBuffer.Get();
    deform.Reset();
    ctx.m_objectRenderState.Reset();
    // Moves on once per node and not once per element, so the surface and lines of one node share
    // an object index.
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
    ctx.m_renderManager = savedManager;
}

// Completes the deform slots after ApplyDeformers. A slot that a deformer or pass has filled stays
// as it is, and an empty one gets the uploaded buffer, so a normal or tangent pass that gave null
// falls back to the undeformed data.
void Primitive3DNode::FillBindings(RenderContext& ctx, bool deformed)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    auto fill = [](D3D11::StructuredBuffer*& slot, D3D11::StructuredBuffer* buffer) {
        if (!slot)
            slot = buffer;
    };
    deform.m_indices = m_remapIndexBuffer.Get();
    // Set outright and not through `fill`: without a deformation the uploaded positions must win
    // over anything a deformer child left in the slot.
    if (!deformed)
        deform.m_deformedVertices = m_positionBuffer.Get();
    fill(deform.m_tangents, m_tangentBuffer.Get());
    fill(deform.m_undeformedVertices, m_positionBuffer.Get());
    fill(deform.m_normals, m_normalBuffer.Get());
    fill(deform.m_uvs[0], m_uvBuffer.Get());
    fill(deform.m_vertexUvs, m_vertexUvBuffer.Get());
    fill(deform.m_vertexNormals, m_vertexNormalBuffer.Get());
    fill(deform.m_extraBuffers[ObjectDeformContext::kVertexCountSlot], m_vertexCountBuffer.Get());
    fill(deform.m_extraBuffers[ObjectDeformContext::kTriangleCountSlot], m_triangleCountBuffer.Get());
    deform.m_hasVertexNormals = 1;
    deform.m_hasVertexUvs = 1;
}

void Primitive3DNode::SetDrawState(RenderContext& ctx)
{
    Scenegraph::ObjectRenderState& state = ctx.m_objectRenderState;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_tessellate = m_tessellationEnabled;
    // The context's limit scales the node's own factor, so a limit of 0.5 and a factor of 8 give
    // 4.
    deform.m_maxTessellationFactor = ctx.m_maxTessellation * m_maxTessellationFactor.GetCurrentValue();
    state.SetFloat(ObjectStateWord::kMaxSubdivisionDistance, m_subdivisionDistance.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kMinSubdivisionDistance, m_subdivisionNearDistance.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kGrowTime, m_reveal.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kGrowBackTime, m_revealBack.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kUvOutputScale, m_uvOutputScaleX.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kUvOutputScale + 1, m_uvOutputScaleY.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kUvOutputOffset, m_uvOutputOffsetX.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kUvOutputOffset + 1, m_uvOutputOffsetY.GetCurrentValue());
}

void Primitive3DNode::SubmitSurface(RenderContext& ctx, RenderManager& manager, Shader& shader,
                                    const HalvenmarkResource::MaterialParameters& material)
{
    // A hidden surface clears the draw flag but its element is still added. The lines are not
    // affected, as SubmitLines sets the flag again.
    if (m_visible.GetCurrentValue() < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    // The state goes into the context before the element is added from that context.
    SetDrawState(ctx);
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_drawGeometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = material.m_alphaSortBias.GetCurrentValue();
    element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
    element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
    element->m_lit = ctx.m_surface.m_lit != 0;
    element->m_fertilizer = ctx.m_objectDeformContext.m_useFertilizer ? 1 : 0;
}

// Adds the edge lines as a second element over the same positions, deformed ones included. It
// changes the surface, draw flag and deform slots of the context, so it has to come after
// SubmitSurface; SubmitRenderJobs puts the draw flag back.
void Primitive3DNode::SubmitLines(RenderContext& ctx, RenderManager& manager, Shader& shader,
                                  const HalvenmarkResource::MaterialParameters& material)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    const HalvenmarkResource::LineParameters& lines = m_lineParameters;
    ctx.m_drawFlag = 1;
    // Only alpha is scaled by the envelope: a line alpha of 0.8 with the envelope at 0.5 gives
    // 0.4.
    ctx.m_surface.m_colour = Core::Vector4(lines.m_lineColour[0], lines.m_lineColour[1], lines.m_lineColour[2],
                                           lines.m_lineColour[3] * lines.m_linesAlpha.GetCurrentValue());
    ctx.m_surface.m_blendMode = lines.m_lineBlendMode;
    CopyLineSettings(lines, deform);
    // Switches off the tessellation that SetDrawState may have turned on for the surface, since
    // this element draws a line list.
    deform.m_tessellate = 0;
    deform.m_wingedEdges = m_wingedEdgeBuffer.Get();
    if (!deform.m_deformedVertices)
        deform.m_deformedVertices = m_positionBuffer.Get();
    if (!deform.m_deformedVertices || !m_lineGeometry)
        return;
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_lineGeometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = material.m_alphaSortBias.GetCurrentValue();
    element->m_fertilizer = deform.m_useFertilizer ? 1 : 0;
    // Lines count as transparent whatever the material's alpha mode, because their colour carries
    // its own alpha.
    element->m_transparent = 1;
    element->m_techniqueName = lines.m_thickLines != 0 ? "LinesExpandedDefault" : "LinesDefault";
}

// ---------------------------------------------------------------- Deformers

float Primitive3DNode::SmoothingThresholdFor(float degrees)
{
    // Turns an angle into the cosine that two normals are compared with. A larger angle gives a
    // smaller threshold and so smooths across sharper edges: 60 degrees give 0.5. Near 0 degrees
    // the cosine reaches 1, and kMaxSmoothingThreshold caps it there.
    return std::min(std::cos(degrees * kDegreesToRadians), kMaxSmoothingThreshold);
}

// Tells the uploaded buffers from borrowed ones, so that the cleanup job is not given a buffer the
// node still needs. A null argument would match a member that was never made, so the caller tests
// for null first.
bool Primitive3DNode::IsOwnBuffer(const D3D11::StructuredBuffer* buffer) const
{
    for (const D3D11::StructuredBuffer* own :
         {m_positionBuffer.Get(), m_vertexNormalBuffer.Get(), m_vertexUvBuffer.Get(), m_normalBuffer.Get(),
          m_uvBuffer.Get(), m_tangentBuffer.Get(), m_vertexMarkBuffer.Get()})
        if (own == buffer)
            return true;
    return false;
}

bool Primitive3DNode::RunDeformerChildren(RenderContext& ctx, RenderManager* manager)
{
    bool found = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag())
            continue;
        // These kinds are evaluated here, before any buffer is copied; their effect on the
        // vertices follows in ApplyDeformers.
        if (child->IsAKindOf(FoldingNode::m_nodeTypeId) || child->IsAKindOf(BaseObjectDeformerNode::m_nodeTypeId))
        {
            child->EvaluateSubtree(this, ctx);
            found = true;
        }
        else if (child->IsAKindOf(SplineDeformerNode::m_nodeTypeId))
        {
            const float savedTime = ctx.m_time;
            // The child's start time is added only while its subtree is evaluated. With a context
            // time of 5 and a start of 2 the subtree sees 7, and 5 is put back for the next child.
            ctx.m_time += Scenegraph::StartTimeSeconds(*child);
            child->EvaluateSubtree(this, ctx);
            ctx.m_time = savedTime;
            found = true;
        }
        else if (child->IsAKindOf(ParticleMeshDeformerNode::m_nodeTypeId))
            found = true;
    }
    (void)manager;
    // True if there is an active deformer child, whether or not it is inside its time window.
    // ApplyDeformers tests the window itself, so a draw can take the copying path and still apply
    // no deformer.
    return found;
}

// Runs the deformer children over scratch copies and puts the results into the context's deform
// slots. It returns false when there is nothing to deform or something needed is missing, and
// FillBindings then uses the uploaded mesh. On true the slots for normals and tangents may still
// be null.
bool Primitive3DNode::ApplyDeformers(RenderContext& ctx, RenderManager* manager)
{
    // The constructor finds no shader if it runs before the render services exist, so the draw
    // asks again until there is one.
    if (!m_deformShader)
        if (RenderServices* services = RenderServices::Current())
            m_deformShader = services->SharedEffect(kDeformShaderKey, "Primitive3DDeformShader",
                                                    EmbeddedEffectText::kPrimitive3DDeformShaderSource);
    if (!m_drawGeometry || m_drawGeometry->m_vertexCount == 0 || !m_positionBuffer || !m_normalBuffer ||
        !m_deformShader)
        return false;
    // Last frame's cleanup job has put the kept positions into the slot:
    // the reference moves with them.
    if (m_previousPositionBuffer == m_keptPositionHold.Get())
        m_previousPositionHold = m_keptPositionHold;
    else if (!m_previousPositionBuffer)
        m_previousPositionHold = nullptr;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // Cleared before the children are evaluated, so what they write into the context is kept for
    // the rest of the draw.
    deform.Reset();
    ctx.m_worldMatrix = m_worldMatrix;
    if (!RunDeformerChildren(ctx, manager))
        return false;

    // Working copies, so that the node's own buffers stay as uploaded.
    D3D11::StructuredBuffer* positions = CopyToScratch(m_positionBuffer.Get(), kFloat4Size);
    D3D11::StructuredBuffer* vertexNormals = CopyToScratch(m_vertexNormalBuffer.Get(), kFloat4Size);
    D3D11::StructuredBuffer* vertexUvs = CopyToScratch(m_vertexUvBuffer.Get(), kFloat2Size);
    D3D11::StructuredBuffer* scratch = CopyToScratch(m_vertexMarkBuffer.Get(), kWordSize);
    // Remembers the first copies, because the working pointers below can be swapped for a
    // deformer's own output while the copies still have to go back.
    D3D11::StructuredBuffer* const copies[] = {positions, vertexNormals, vertexUvs, scratch};
    // Positions and vertex normals are required. The UV and mark copies may be null, and the
    // deformers then get a null stream.
    if (!positions || !vertexNormals)
    {
        for (D3D11::StructuredBuffer* copy : copies)
            ObjectDeformerCleanupJob::ReturnToCache(copy);
        return false;
    }

    // A manager set to render everything applies each active deformer, even one outside its time
    // window.
    const bool applyAll = manager && manager->m_renderAll;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag() || !(applyAll || Scenegraph::IsInWindowAt(*child, ctx.m_sceneTime)))
            continue;
        bool applied = true;
        if (auto* deformer = AsKind<BaseObjectDeformerNode>(child))
        {
            DeformBufferSet set;
            set.m_positions = positions;
            set.m_normals = vertexNormals;
            set.m_thirdStream = vertexUvs;
            set.m_colours = scratch;
            set.m_chunks[0] = m_vertexEdgeListBuffer.Get();
            set.m_chunks[1] = m_vertexNeighbourBuffer.Get();
            // The deformer may work in place or answer with other buffers, and only streams it
            // names are swapped. Normals in the answer are not taken over, as they are worked out
            // again from the new positions below.
            const DeformBufferSet result = deformer->DeformObject(ctx, set);
            if (result.m_positions)
                positions = result.m_positions;
            if (result.m_thirdStream)
                vertexUvs = result.m_thirdStream;
            if (result.m_colours)
                scratch = result.m_colours;
        }
        else if (auto* spline = AsKind<SplineDeformerNode>(child))
            spline->Deform(ctx, positions, vertexNormals);
        else if (auto* particles = AsKind<ParticleMeshDeformerNode>(child))
            particles->ApplyDisplacement(ctx, positions, vertexNormals, m_neighbourListBuffer.Get(),
                                         m_neighbourIndexBuffer.Get());
        else
            applied = false;
        if (!applied)
            continue;
        // Each deformer has to see normals that fit the positions left by the one before, so they
        // are made again after every applied child. If the pass cannot run, the earlier normals
        // stay in use.
        if (D3D11::StructuredBuffer* normals = GenerateVertexNormals(ctx, positions))
        {
            // With two applied deformers the normals go from the copy to a first and then a second
            // generated buffer. The first generated one goes back here. The copy is left alone
            // because the list of produced buffers releases it later, and a second return must not
            // happen.
            if (vertexNormals != copies[1])
                ObjectDeformerCleanupJob::ReturnToCache(vertexNormals);
            vertexNormals = normals;
        }
    }
    deform.m_deformedVertices = positions;
    deform.m_undeformedVertices = m_positionBuffer.Get();
    deform.m_vertexNormals = vertexNormals;
    deform.m_vertexUvs = vertexUvs;
    deform.m_colours = scratch;
    deform.m_extraBuffers[ObjectDeformContext::kVertexCountSlot] = m_vertexCountBuffer.Get();
    deform.m_extraBuffers[ObjectDeformContext::kTriangleCountSlot] = m_triangleCountBuffer.Get();
    deform.m_indices = m_remapIndexBuffer.Get();
    deform.m_gpuDeformed = 1;

    // Comes after the slots above are set. The tangent pass reads indices, positions, normals and
    // UVs from the context, so the normals and the UV fallback have to be in place before it.
    deform.m_normals = GenerateCornerNormals(ctx, positions);
    if (!deform.m_uvs[0])
        deform.m_uvs[0] = m_uvBuffer.Get();
    deform.m_tangents = GenerateCornerTangents(ctx);

    // Holds the four first copies and the latest vertex normals. Most of them can also sit in a
    // deform slot; RegisterFrameBuffers hands over each buffer just once.
    D3D11::StructuredBuffer* const produced[] = {copies[0], copies[1], copies[2], copies[3], vertexNormals};
    RegisterFrameBuffers(ctx, manager, produced, 5);
    // The slot still holds the positions of an earlier frame, as the cleanup job puts this frame's
    // into it only after rendering. It is null when nothing has been kept yet.
    deform.m_previousDeformedVertices = m_previousPositionBuffer;
    return true;
}

// Hands this frame's borrowed buffers to the cleanup job, which returns them after rendering, when
// the queued elements no longer need them. The deformed positions may be kept for the next frame
// instead.
void Primitive3DNode::RegisterFrameBuffers(RenderContext& ctx, RenderManager* manager,
                                           D3D11::StructuredBuffer* const* produced, int32_t producedCount)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    if (!m_cleanupJob)
        m_cleanupJob = Core::MakeRefAdopted(new ObjectDeformerCleanupJob);
    // Without a render manager no post-render job runs: the buffers wait in
    // the job until the node is next drawn or destroyed.
    if (manager && m_cleanupJob->m_usageRefCount <= 0)
        manager->AddPostRenderJob(m_cleanupJob.Get());
    D3D11::StructuredBuffer* positions = deform.m_deformedVertices;
    // Keeping starts with motion blur. Once the slot holds a buffer it goes on even without blur,
    // so that the old buffer is still replaced through the job.
    const bool keep = m_previousPositionBuffer != nullptr || (manager && manager->m_motionBlur);
    if (keep)
    {
        m_cleanupJob->Keep(&m_previousPositionBuffer, positions);
        m_keptPositionHold = Core::Ref<D3D11::StructuredBuffer>(positions);
    }
    else
        m_cleanupJob->Unlock(positions);
    // Every other buffer of the frame: the copies the deformers left behind
    // and what the passes made. The cache only takes back its own.
    std::vector<D3D11::StructuredBuffer*> seen{positions};
    auto release = [&](D3D11::StructuredBuffer* buffer) {
        // Own buffers turn up here because empty slots were filled with uploaded ones, such as the
        // UVs. Buffers named twice, like a copy that was deformed in place, are passed on only the
        // first time.
        if (!buffer || IsOwnBuffer(buffer) || std::find(seen.begin(), seen.end(), buffer) != seen.end())
            return;
        seen.push_back(buffer);
        m_cleanupJob->Unlock(buffer);
    };
    for (int32_t i = 0; i < producedCount; ++i)
        release(produced[i]);
    for (D3D11::StructuredBuffer* buffer :
         {deform.m_vertexNormals, deform.m_normals, deform.m_vertexUvs, deform.m_uvs[0], deform.m_colours,
          deform.m_tangents})
        release(buffer);
}

// Works out vertex normals for deformed positions in two passes, one over the polygons that
// gathers sums and one over the vertices that normalises them. The result is on loan from the
// cache and the caller has to return it; null means that nothing was changed.
D3D11::StructuredBuffer* Primitive3DNode::GenerateVertexNormals(RenderContext& ctx, D3D11::StructuredBuffer* positions)
{
    BaseShader* shader = m_deformShader.Get();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!m_polygonIndexBuffer || !m_polygonListBuffer || !m_positionBuffer || !positions || !context ||
        !HasTechnique(shader, "GenerateNormalsUint") || !HasTechnique(shader, "NormaliseNormals"))
        return nullptr;
    // Four integer words per vertex, so a mesh of 100 vertices takes 400 elements.
    D3D11::StructuredBuffer* sums = TakeFromCache(4 * m_vertexCount, kWordSize);
    D3D11::StructuredBuffer* normals = sums ? TakeFromCache(m_vertexCount, kFloat4Size) : nullptr;
    if (!normals)
    {
        ObjectDeformerCleanupJob::ReturnToCache(sums);
        return nullptr;
    }
    const uint32_t zero[4] = {0, 0, 0, 0};
    // The cached buffer still holds values from its last use, and the first pass would add to
    // them.
    context->ClearUnorderedAccessViewUint(sums->m_unorderedAccessView.Get(), zero);
    shader->SetStructuredBufferParam("VERTEXBUFFER", positions);
    shader->SetStructuredBufferParam("POLYGONLISTBUFFER", m_polygonListBuffer.Get());
    shader->SetStructuredBufferParam("POLYGONINDEXBUFFER", m_polygonIndexBuffer.Get());
    shader->SetStructuredBufferParam("RWNORMALUINTBUFFER", sums);
    RunPass(*shader, ctx, "GenerateNormalsUint", m_polygonCount);
    // The sums change from output to input between the passes, so the writing slot has to be
    // cleared before the reading slot is set.
    shader->SetStructuredBufferParam("RWNORMALUINTBUFFER", nullptr);
    shader->SetStructuredBufferParam("NORMALUINTBUFFER", sums);
    shader->SetStructuredBufferParam("RWNORMALBUFFER", normals);
    RunPass(*shader, ctx, "NormaliseNormals", m_vertexCount);
    Unbind(*shader, {"VERTEXBUFFER", "POLYGONLISTBUFFER", "POLYGONINDEXBUFFER", "NORMALUINTBUFFER", "RWNORMALBUFFER"});
    // The sums are needed only inside this method and go back at once, while the normals live on
    // with the caller.
    ObjectDeformerCleanupJob::ReturnToCache(sums);
    return normals;
}

// Makes one normal per drawn corner from the triangles around its vertex, so corners at one vertex
// can differ across a sharp edge. The caller owns the return of the buffer; null leaves the slot
// for FillBindings.
D3D11::StructuredBuffer* Primitive3DNode::GenerateCornerNormals(RenderContext& ctx, D3D11::StructuredBuffer* positions)
{
    BaseShader* shader = m_deformShader.Get();
    if (!m_polygonIndexBuffer || !m_polygonListBuffer || !m_positionBuffer || !m_vertexTriangleListBuffer ||
        !m_vertexTriangleIndexBuffer || !positions || !m_drawGeometry ||
        !HasTechnique(shader, "GenerateIndexedNormals2"))
        return nullptr;
    // The drawn corners: 3T for triangles and 2T for a line list, the same count the vertex
    // triangle lists were built from.
    const uint32_t n = m_drawGeometry->m_vertexCount;
    D3D11::StructuredBuffer* normals = TakeFromCache(n, kFloat4Size);
    if (!normals)
        return nullptr;
    shader->SetStructuredBufferParam("VERTEXBUFFER", positions);
    shader->SetStructuredBufferParam("REMAPINDEXBUFFER", m_remapIndexBuffer.Get());
    shader->SetStructuredBufferParam("VERTEXPOLYGONLISTBUFFER", m_vertexTriangleListBuffer.Get());
    shader->SetStructuredBufferParam("VERTEXPOLYGONINDEXBUFFER", m_vertexTriangleIndexBuffer.Get());
    shader->SetStructuredBufferParam("RWVERTEXBUFFER", normals);
    shader->SetFloatParam("SMOOTHINGTHRESHOLD", SmoothingThresholdFor(m_normalSmoothingAngle.GetCurrentValue()));
    RunPass(*shader, ctx, "GenerateIndexedNormals2", n);
    Unbind(*shader, {"VERTEXBUFFER", "REMAPINDEXBUFFER", "VERTEXPOLYGONLISTBUFFER", "VERTEXPOLYGONINDEXBUFFER",
                     "RWVERTEXBUFFER"});
    return normals;
}

// Makes one tangent per corner from what the deform context holds by now, so it needs the corner
// normals of the same draw. Without them it gives null.
D3D11::StructuredBuffer* Primitive3DNode::GenerateCornerTangents(RenderContext& ctx)
{
    BaseShader* shader = m_deformShader.Get();
    const ObjectDeformContext& deform = ctx.m_objectDeformContext;
    D3D11::StructuredBuffer* indices = deform.m_indices;
    D3D11::StructuredBuffer* positions = deform.m_deformedVertices ? deform.m_deformedVertices : m_positionBuffer.Get();
    if (!indices || !positions || !deform.m_normals || !deform.m_uvs[0] ||
        !HasTechnique(shader, "GenerateIndexedTangents"))
        return nullptr;
    const uint32_t count = ElementsOf(indices);
    D3D11::StructuredBuffer* tangents = TakeFromCache(count, kFloat4Size);
    if (!tangents)
        return nullptr;
    // Every corner of a triangle reads its neighbours' normals and UVs, so
    // only whole triangles the inputs cover are worked on.
    const uint32_t covered = std::min({count, ElementsOf(deform.m_normals), ElementsOf(deform.m_uvs[0])}) / 3 * 3;
    shader->SetStructuredBufferParam("VERTEXBUFFER", positions);
    shader->SetStructuredBufferParam("NORMALBUFFER", deform.m_normals);
    shader->SetStructuredBufferParam("UVBUFFER", deform.m_uvs[0]);
    shader->SetStructuredBufferParam("REMAPINDEXBUFFER", indices);
    shader->SetStructuredBufferParam("RWVERTEXBUFFER", tangents);
    shader->SetUIntParam("USEREMAPPEDVERTICES", 0);
    RunPass(*shader, ctx, "GenerateIndexedTangents", covered);
    Unbind(*shader, {"VERTEXBUFFER", "NORMALBUFFER", "UVBUFFER", "REMAPINDEXBUFFER", "RWVERTEXBUFFER"});
    return tangents;
}

} // namespace Halvenmark::Fwd
