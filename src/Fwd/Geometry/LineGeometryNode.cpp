/*
 * Draws a line from every connected source node to every connected destination node, each cut into
 * equal segments. On a submit, BuildLines remakes the buffers if the number of lines or segments
 * changed and rewrites the vertices from the nodes' current positions; SubmitLines then runs the
 * deformers and queues one material element for all lines. A non-null m_lineGeometry is the sign
 * that a complete set of buffers exists, and m_builtLines and m_builtSegments tell what size it
 * has.
 */
#include "Fwd/Geometry/LineGeometryNode.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/GeneratedGeometryDeformers.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/LineSettings.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"

namespace Halvenmark::Fwd {

namespace {

// Four 32-bit words a segment: its two vertex numbers, then two that stay 0.
constexpr uint32_t kLineIndexSize = 16;

// Makes a buffer without initial data, to be written through Lock. Null means that Create failed;
// callers have to check before they lock it.
Core::Ref<D3D11::StructuredBuffer> MakeDynamicBuffer(uint32_t count, uint32_t size)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!buffer->Create(count, size, true, false, nullptr))
        return nullptr;
    return buffer;
}

// The connected node's world position, or none for an empty slot.
bool WorldPositionOf(const Core::NodeInput& input, int32_t index, Core::Vector3& out)
{
    const Core::BaseNode* node = input.GetNode(index);
    if (!node)
        return false;
    out = node->m_worldMatrix.GetTranslation();
    return true;
}

} // namespace

LineGeometryNode::LineGeometryNode() = default;

LineGeometryNode::~LineGeometryNode()
{
    // Deform buffers the job still lists go back to the cache before the list is cleared, as no
    // later submit of this node will do it.
    if (m_cleanupJob)
    {
        for (D3D11::StructuredBuffer* buffer : m_cleanupJob->m_structuredBuffers)
            ObjectDeformerCleanupJob::ReturnToCache(buffer);
        m_cleanupJob->Clear();
    }
    ReleaseBuffers();
}

int32_t LineGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : std::initializer_list<Core::NodeInput*>{&m_sources, &m_destinations})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t LineGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_visible);
    return count + m_lineParameters.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
}

Shader* LineGeometryNode::GetShader()
{
    return DefaultShaderInstance::ChosenOrShared(nullptr, m_defaultShader);
}

// Returns the node to its unbuilt state. m_geometry holds plain pointers into the buffers released
// here, so it has to be emptied with them or geometry inputs would read freed buffers.
void LineGeometryNode::ReleaseBuffers()
{
    m_lineGeometry = nullptr;
    m_positions = nullptr;
    m_normals = nullptr;
    m_uvs = nullptr;
    m_lineIndices = nullptr;
    m_builtLines = 0;
    m_builtSegments = 0;
    m_geometry = GeometryBuffers();
}

bool LineGeometryNode::CreateBuffers(uint32_t lines, uint32_t segments)
{
    // Computed in 64 bits so that the product cannot wrap before the limit check. Three sources,
    // two destinations and 4 segments give 6 lines of 8 vertices, 48 in all: neighbouring segments
    // repeat the vertex where they meet, as a line list needs two for each segment.
    const uint64_t vertices = uint64_t(lines) * segments * 2;
    // The connection limits bound lines to a million; the segment count is
    // the user's, so a count no buffer could hold draws nothing.
    if (vertices == 0 || vertices > 0x7FFFFFFFull / GeneratedGeometryStreams::kFloat4Size || !D3D11::GpuDevice())
        return false;
    const auto v = static_cast<uint32_t>(vertices);
    m_positions = MakeDynamicBuffer(v, GeneratedGeometryStreams::kFloat4Size);
    m_normals = MakeDynamicBuffer(v, GeneratedGeometryStreams::kFloat4Size);
    m_uvs = MakeDynamicBuffer(v, GeneratedGeometryStreams::kFloat2Size);
    if (!m_positions || !m_normals || !m_uvs)
    {
        ReleaseBuffers();
        return false;
    }
    // Segment j joins vertices 2j and 2j + 1, whatever the ends: written
    // once here.
    std::vector<uint32_t> pairs(size_t(v) * 2, 0u);
    for (uint32_t j = 0; j < v / 2; ++j)
    {
        pairs[4 * size_t(j)] = 2 * j;
        pairs[4 * size_t(j) + 1] = 2 * j + 1;
    }
    m_lineIndices = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!m_lineIndices->Create(v / 2, kLineIndexSize, false, false, pairs.data()))
    {
        ReleaseBuffers();
        return false;
    }
    // The coordinates are all zero and never change: written once here.
    if (auto* uvs = static_cast<float*>(m_uvs->Lock()))
    {
        for (uint32_t i = 0; i < 2 * v; ++i)
            uvs[i] = 0.0f;
        m_uvs->Unlock();
    }
    // Made last, after every step that can fail, so that BuildLines and SubmitRenderJobs can take
    // this one pointer as proof that the buffers are there too.
    m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_lineGeometry->m_vertexCount = v;
    m_lineGeometry->m_primitiveCount = lines;
    m_lineGeometry->m_topology = GeometryTopology::kLineList;
    for (int i = 0; i < 3; ++i)
    {
        m_lineGeometry->m_bounds[i] = -1.0f;
        m_lineGeometry->m_bounds[i + 3] = 1.0f;
    }
    m_builtLines = lines;
    m_builtSegments = segments;
    // Geometry inputs read the lines as any generated mesh.
    m_geometry = GeometryBuffers();
    // These are borrowed pointers; the node's references keep the buffers alive. Slots 0 and 1
    // both get the undeformed positions.
    m_geometry.m_vertexBuffers[0] = m_positions.Get();
    m_geometry.m_vertexBuffers[1] = m_positions.Get();
    m_geometry.m_vertexBuffers[3] = m_normals.Get();
    m_geometry.m_vertexBuffers[5] = m_uvs.Get();
    m_geometry.m_indexBuffer = m_lineIndices.Get();
    m_geometry.m_vertexCount = v;
    m_geometry.m_primitiveCount = lines;
    m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    return true;
}

void LineGeometryNode::BuildLines()
{
    // One line for each pair, so an input without connections gives 0 lines: the old buffers are
    // then released and none are made. After a failed CreateBuffers m_lineGeometry is still null,
    // and the next submit tries again.
    const auto lines = static_cast<uint32_t>(m_sources.GetNumNodes()) *
                       static_cast<uint32_t>(m_destinations.GetNumNodes());
    const uint32_t segments = m_requestedSegments > 1 ? static_cast<uint32_t>(m_requestedSegments) : 1u;
    if (m_lineGeometry && (lines != m_builtLines || segments != m_builtSegments))
        ReleaseBuffers();
    if (!m_lineGeometry && lines > 0)
    {
        m_requestedSegments = static_cast<int32_t>(segments);
        (void)CreateBuffers(lines, segments);
    }
    // Runs on every submit, not just after a rebuild, because the connected nodes or this one may
    // have moved while the counts stayed the same.
    if (m_lineGeometry)
        FillBuffers();
}

// Brings the connected nodes' world positions into this node's space, because the lines are placed
// by its world matrix again when drawn. The list is reused between frames, so an empty slot can
// still hold an older position: read m_position only where m_present is set.
void LineGeometryNode::GatherEnds(const Core::NodeInput& input, std::vector<End>& ends) const
{
    Core::Matrix toLocal;
    (void)Scenegraph::InverseOrIdentity(toLocal, m_worldMatrix);
    ends.resize(static_cast<size_t>(input.GetNumNodes()));
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        Core::Vector3 world;
        End& end = ends[static_cast<size_t>(i)];
        end.m_present = WorldPositionOf(input, i, world);
        if (end.m_present)
            Core::Vector3TransformPoint(end.m_position, world, toLocal);
    }
}

void LineGeometryNode::FillBuffers()
{
    auto* positions = static_cast<float*>(m_positions->Lock());
    // The normals are locked only if the positions were, and a failure there has to unlock the
    // positions again. The buffers then keep the previous contents.
    auto* normals = positions ? static_cast<float*>(m_normals->Lock()) : nullptr;
    if (!positions || !normals)
    {
        if (positions)
            m_positions->Unlock();
        return;
    }
    // Each end is read and taken into the node's space once, not once a line.
    GatherEnds(m_sources, m_sourceEnds);
    GatherEnds(m_destinations, m_destinationEnds);
    const float step = 1.0f / float(m_builtSegments);
    for (const End& source : m_sourceEnds)
        for (const End& destination : m_destinationEnds)
        {
            // An empty slot still fills its line's place, as a zero line at
            // the origin, so the order of the others never shifts.
            const bool whole = source.m_present && destination.m_present;
            const Core::Vector3 p = whole ? source.m_position : Core::Vector3();
            const Core::Vector3 q = whole ? destination.m_position : Core::Vector3();
            const Core::Vector3 d(q.x - p.x, q.y - p.y, q.z - p.z);
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Two nodes at the same place give a length of 0. The factor 1 then leaves a zero
            // direction where a division would give NaN.
            const float inverse = length != 0.0f ? 1.0f / length : 1.0f;
            // The normal stream carries the line's unit direction, the same for all its vertices.
            const float n[3] = {d.x * inverse, d.y * inverse, d.z * inverse};
            for (uint32_t k = 0; k < 2 * m_builtSegments; ++k)
            {
                // Vertex 2j starts segment j, vertex 2j + 1 ends it.
                const float t = k + 1 == 2 * m_builtSegments ? 1.0f : float((k + 1) >> 1) * step;
                positions[0] = p.x + d.x * t;
                positions[1] = p.y + d.y * t;
                positions[2] = p.z + d.z * t;
                positions[3] = 0.0f;
                normals[0] = n[0];
                normals[1] = n[1];
                normals[2] = n[2];
                normals[3] = 0.0f;
                positions += 4;
                normals += 4;
            }
        }
    m_normals->Unlock();
    m_positions->Unlock();
}

void LineGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled || !manager)
        return;
    // Asked before anything is built, so a node without a shader makes no buffers.
    Shader* shader = GetShader();
    if (!shader)
        return;
    PlaceNodeInContext(ctx, *this);
    BuildLines();
    if (!m_lineGeometry)
        return;
    // The context carries this manager just for the nested call and gets its former one back.
    RenderManager* const savedManager = ctx.m_renderManager;
    ctx.m_renderManager = manager;
    SubmitLines(ctx, *manager, *shader);
    ctx.m_renderManager = savedManager;
}

void LineGeometryNode::SubmitLines(RenderContext& ctx, RenderManager& manager, Shader& shader)
{
    ctx.m_surface.Reset();
    GeneratedGeometryStreams streams;
    streams.m_positions = m_positions.Get();
    streams.m_normals = m_normals.Get();
    streams.m_uvs = m_uvs.Get();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // A false result leaves the binding to this block, which uses the node's own streams. Current
    // and previous positions are then the same buffer, and no index buffer is bound because the
    // vertices already lie in line-list order.
    if (!RunGeneratedGeometryDeformers(*this, ctx, &manager, streams, m_cleanupJob))
    {
        deform.m_deformedVertices = m_positions.Get();
        deform.m_previousDeformedVertices = m_positions.Get();
        deform.m_undeformedVertices = m_positions.Get();
        deform.m_normals = m_normals.Get();
        deform.m_uvs[0] = m_uvs.Get();
        deform.m_indices = nullptr;
        deform.m_gpuDeformed = 1;
    }
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    // "Visible" hides the lines as it hides every generated mesh; the line
    // block's own visibility is not asked, since the lines are all there is.
    ctx.m_drawFlag = m_visible.GetCurrentValue() < kVisibleThreshold ? 0 : 1;
    const HalvenmarkResource::LineParameters& lines = m_lineParameters;
    // Colour, blend mode and line settings have to be in the context before the element is added,
    // because both parts are reset right after it. A colour alpha of 0.5 with a lines alpha of 0.5
    // gives 0.25.
    ctx.m_surface.m_colour = Core::Vector4(lines.m_lineColour[0], lines.m_lineColour[1], lines.m_lineColour[2],
                                           lines.m_lineColour[3] * lines.m_linesAlpha.GetCurrentValue());
    ctx.m_surface.m_blendMode = lines.m_lineBlendMode;
    CopyLineSettings(lines, deform);
    // Without positions nothing is queued, but the steps below still have to run.
    if (deform.m_deformedVertices)
        if (EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_lineGeometry.Get(), &shader))
        {
            element->m_node = this;
            element->m_transparent = 1;
            element->m_techniqueName = lines.m_thickLines != 0 ? "LinesExpandedDefault" : "LinesDefault";
        }
    // Leaves the shared context as the next node expects it: no pointers to these buffers, a fresh
    // surface, the next object index and the caller's draw flag.
    deform.Reset();
    ctx.m_surface.Reset();
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
}

void LineGeometryNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Drops the boxes of the previous call first, so they do not pile up; without built lines none
    // is drawn.
    m_boundingBoxRenderer.ClearDraws();
    if (m_lineGeometry)
        m_boundingBoxRenderer.DrawBounds(ctx, m_lineGeometry->m_bounds, m_worldMatrix);
}

} // namespace Halvenmark::Fwd
