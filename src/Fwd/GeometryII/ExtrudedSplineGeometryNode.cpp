/*
 * Sweeps tubes along splines and node trails on the GPU and draws them as a surface and as lines.
 * SubmitRenderJobs sizes and leases the buffers and queues draws that point at them; a pre-render
 * job later calls GenerateGeometry to fill them before those draws run. The m_allocated fields
 * carry the sizes from the first step to the second, because sources can change in between.
 * Generation copies the source points into one list, runs a vertex and an index pass, then lets
 * deformer children rework the mesh in place. The previous frame's positions are kept for motion.
 */
#include "Fwd/GeometryII/ExtrudedSplineGeometryNode.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/LineSettings.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/GeometryII/NodeTrailNode.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kExtrudedSplineGeometryShader;
extern const size_t kExtrudedSplineGeometryShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::EmbeddedEffectText {
extern const char kObjectDeformShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Spline knots and trail points are copied into one list record by record.
static_assert(SplineNode::kKnotRecordSize == sizeof(SplinePointRecord), "knots and trail points share a record");

constexpr const char* kExtrudeSource = "ExtrudedSplineGeometryNode";
constexpr const char* kExtrudeShaderKey = "ExtrudedSplineGeometryNode/generatorShader";
// The deform effect every object deform pipeline shares.
constexpr const char* kExtrudeDeformKey = "ObjectLayerShaders/deformShader";
constexpr uint32_t kExtrudeGroupSize = 64;
constexpr uint32_t kExtrudeFloat4 = 16;
constexpr uint32_t kExtrudeFloat2 = 8;
constexpr uint32_t kExtrudeWord = 4;
constexpr uint32_t kExtrudeWordPair = 8;
constexpr uint32_t kExtrudeEdgeSize = 16;
constexpr uint32_t kExtrudeCountWords = 4;
constexpr float kExtrudeFloatMax = std::numeric_limits<float>::max();
// The lines are drawn wherever the tube goes.
constexpr float kExtrudeLineBounds = 10000.0f;
// The largest mesh whose buffers stay within what one buffer may hold.
constexpr uint64_t kExtrudeMaxBytes = 0xFFFFFFFFull;

// Rounds up to whole groups of 64: 65 elements give 2, 0 gives 0. The count is 64-bit so that
// adding 63 to a 32-bit size can't wrap.
uint32_t ExtrudeGroups(uint64_t count)
{
    return static_cast<uint32_t>((count + kExtrudeGroupSize - 1) / kExtrudeGroupSize);
}

// False when the effect lacks the technique, which lets the callers skip the dispatch instead of
// running whichever technique was set before.
bool ExtrudeSelectTechnique(BaseShader& shader, const char* name)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    return technique && shader.SetTechnique(technique);
}

// Compares the id with exactly one prime factor on top of the base id, so a class derived further
// down, whose id carries more factors, doesn't match.
bool ExtrudeHasExactType(Core::BaseNode& node, uint32_t prime)
{
    auto* scene = dynamic_cast<Scenegraph::BaseNode*>(&node);
    return scene && scene->GetNodeTypeId() == scene->Scenegraph::BaseNode::GetNodeTypeId() * prime;
}

// A spline that brings points: a drawable one with its knot buffer.
SplineNode* SplineSource(Core::BaseNode* node)
{
    if (!node || !node->m_enabled || !node->IsAKindOf(ExtrudedSplineGeometryNode::kSplinePrime))
        return nullptr;
    auto* spline = dynamic_cast<SplineNode*>(node);
    return spline && spline->GetKnotBuffer() ? spline : nullptr;
}

NodeTrailNode* TrailSource(Core::BaseNode* node)
{
    // Turning down the spline kind here keeps a spline whose knot buffer is missing, which
    // SplineSource refused, from being tried as a trail.
    if (!node || !node->m_enabled || node->IsAKindOf(ExtrudedSplineGeometryNode::kSplinePrime))
        return nullptr;
    auto* trail = AsKind<NodeTrailNode>(node);
    return trail && trail->GetPointBuffer() ? trail : nullptr;
}

void GrowExtrudeBounds(Core::BoundingBox& box, const Core::Vector3& min, const Core::Vector3& max)
{
    box.min = Core::Vector3(std::min(box.min.x, min.x), std::min(box.min.y, min.y), std::min(box.min.z, min.z));
    box.max = Core::Vector3(std::max(box.max.x, max.x), std::max(box.max.y, max.y), std::max(box.max.z, max.z));
}

Core::Ref<D3D11::StructuredBuffer> MakeExtrudeCountBuffer()
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    const uint32_t zero[kExtrudeCountWords] = {};
    if (!buffer->Create(kExtrudeCountWords, kExtrudeWord, true, false, zero))
        return nullptr;
    return buffer;
}

// The count goes in the first of four words and the rest are zeroed. If the buffer is missing or
// can't be locked, nothing is written and no error is raised.
void WriteExtrudeCount(const Core::Ref<D3D11::StructuredBuffer>& buffer, uint32_t value)
{
    if (!buffer)
        return;
    if (auto* words = static_cast<uint32_t*>(buffer->Lock()))
    {
        words[0] = value;
        words[1] = words[2] = words[3] = 0;
        buffer->Unlock();
    }
}

} // namespace

void ExtrudedSplineGeometryRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The destructor clears m_node, so a job that is still queued after its node has gone does
    // nothing.
    if (m_node)
        m_node->GenerateGeometry(ctx, renderManager);
}

ExtrudedSplineGeometryNode::ExtrudedSplineGeometryNode()
{
    m_splineSources.AddAllowedNodeType(kSplinePrime);
    m_splineSources.AddAllowedNodeType(kTrailPrime);
    m_materialInput.AddAllowedNodeType(kMaterialPrime);
    m_defaultGeneratorShader =
        RenderServices::CurrentBuiltInEffect(kExtrudeShaderKey, EmbeddedEffectBlob::kExtrudedSplineGeometryShader,
                                             EmbeddedEffectBlob::kExtrudedSplineGeometryShaderSize);
    if (RenderServices* services = RenderServices::Current())
        m_deformShader = services->SharedEffect(kExtrudeDeformKey, "ObjectDeformShader",
                                                EmbeddedEffectText::kObjectDeformShaderSource);
    m_drawGeometry = Core::MakeRefAdopted(new BaseGeometry);
    m_drawGeometry->m_topology = GeometryTopology::kTriangleList;
    m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry);
    m_lineGeometry->m_topology = GeometryTopology::kLineList;
    // Until GenerateGeometry measures the sources, the surface's box spans the whole float range,
    // so a test against it can't turn the tube away on the strength of a box that means nothing
    // yet.
    for (int i = 0; i < 3; ++i)
    {
        m_drawGeometry->m_bounds[i] = -kExtrudeFloatMax;
        m_drawGeometry->m_bounds[i + 3] = kExtrudeFloatMax;
    }
    m_renderJob = Core::MakeRefAdopted(new ExtrudedSplineGeometryRenderJob(this));
}

// Others may still hold the job and outlive the node, so its pointer is cleared before the
// reference is dropped. The line geometry lets go of its index buffer before ReleaseMesh returns
// that lease; by then m_lineGeometry is null, which ReleaseMesh allows for.
ExtrudedSplineGeometryNode::~ExtrudedSplineGeometryNode()
{
    m_defaultGeneratorShader.Reset();
    m_deformShader.Reset();
    if (m_renderJob)
        m_renderJob->m_node = nullptr;
    m_renderJob = nullptr;
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    m_drawGeometry = nullptr;
    m_lineGeometry = nullptr;
    ReleaseMesh();
    m_previousPositionBuffer.Reset();
}

// Tries again for the built-in effect if the services weren't up at construction. A user's shader
// goes first, and the result is null when there is neither.
BaseShader* ExtrudedSplineGeometryNode::GetGeneratorShader()
{
    if (!m_defaultGeneratorShader)
        m_defaultGeneratorShader = RenderServices::CurrentBuiltInEffect(
            kExtrudeShaderKey, EmbeddedEffectBlob::kExtrudedSplineGeometryShader,
            EmbeddedEffectBlob::kExtrudedSplineGeometryShaderSize);
    return m_generatorShader ? m_generatorShader : m_defaultGeneratorShader.Get();
}

int32_t ExtrudedSplineGeometryNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_splineSources);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_materialInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ExtrudedSplineGeometryNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_visible, &m_radius, &m_maxVisibleAge, &m_fadeFrontDuration, &m_fadeBackDuration})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    count += m_lineParameters.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

void ExtrudedSplineGeometryNode::GetLocalBounds(float out[6]) const
{
    for (int i = 0; i < 3; ++i)
    {
        out[i] = m_drawGeometry ? m_drawGeometry->m_bounds[i] : -1.0f;
        out[i + 3] = m_drawGeometry ? m_drawGeometry->m_bounds[i + 3] : 1.0f;
    }
}

Core::BoundingBox& ExtrudedSplineGeometryNode::GetBoundingBox(Core::BoundingBox& out)
{
    float b[6];
    GetLocalBounds(b);
    out = Core::BoundingBox(Core::Vector3(b[0], b[1], b[2]), Core::Vector3(b[3], b[4], b[5]));
    return out;
}

void ExtrudedSplineGeometryNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                                 Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
    // The saved bindings refer to leased buffers, so they are dropped at each hierarchy update and
    // stay empty until SubmitRenderJobs saves new ones.
    m_geometryBindings.Reset();
}

void ExtrudedSplineGeometryNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.ClearDraws();
    if (m_drawGeometry)
        m_boundingBoxRenderer.DrawBounds(ctx, m_drawGeometry->m_bounds, m_worldMatrix);
}

void ExtrudedSplineGeometryNode::ResetState()
{
    Scenegraph::Node::ResetState();
    // No motion from before the reset.
    m_previousPositionBuffer.Reset();
}

// ---------------------------------------------------------------- Buffers

float ExtrudedSplineGeometryNode::TailAge() const
{
    // Written as a greater-than test so that a NaN from the envelope also falls back to the
    // minimum.
    const float age = m_maxVisibleAge.GetCurrentValue();
    return age > kMinimumVisibleAge ? age : kMinimumVisibleAge;
}

// Adds up the sources for both the sizing and the generation step. m_capacity takes whole buffer
// sizes, for the point list's size; m_points takes the points in use, to tell whether there is a
// curve. A trail counts from the point before the tail time: with the clock at 10, a tail age of
// 3, 50 points and point 20 found for time 7, it adds 30. Of several colour ramps the last one
// found is kept.
ExtrudedSplineGeometryNode::SourceScan ExtrudedSplineGeometryNode::ScanSources(float tailAge) const
{
    SourceScan scan;
    for (int32_t i = 0; i < m_splineSources.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_splineSources.GetNode(i);
        if (SplineNode* spline = SplineSource(node))
        {
            ++scan.m_sources;
            scan.m_capacity += spline->GetKnotBuffer()->m_elementCount;
            scan.m_points += static_cast<uint64_t>(std::max(spline->GetNumPoints(), 0));
            float b[6];
            spline->GetGeneratedBounds(b);
            GrowExtrudeBounds(scan.m_bounds, Core::Vector3(b[0], b[1], b[2]), Core::Vector3(b[3], b[4], b[5]));
            if (spline->m_colourSource.GetNumNodes() > 0)
                if (D3D11::Texture* ramp = spline->m_colourSource.GetFirstTexture())
                    scan.m_ramp = ramp;
        }
        else if (NodeTrailNode* trail = TrailSource(node))
        {
            ++scan.m_sources;
            scan.m_capacity += trail->GetPointBuffer()->m_elementCount;
            const int32_t first = trail->FindPointBeforeTime(static_cast<float>(trail->GetClock()) - tailAge);
            scan.m_points += static_cast<uint64_t>(std::max(trail->GetPointCount() - first, 0));
            GrowExtrudeBounds(scan.m_bounds, trail->m_boundsMin, trail->m_boundsMax);
        }
    }
    return scan;
}

void ExtrudedSplineGeometryNode::ReleaseMesh()
{
    m_positionBuffer.Reset();
    m_normalBuffer.Reset();
    m_uvBuffer.Reset();
    m_colourBuffer.Reset();
    m_triangleIndexBuffer.Reset();
    m_lineIndexBuffer.Reset();
    m_wingedEdgeBuffer.Reset();
    m_polygonOffsetCountBuffer.Reset();
    // The geometry must let go of the index buffer before the lease below goes back to the cache.
    // The count buffers aren't leased and stay for the next frame.
    if (m_lineGeometry)
        m_lineGeometry->SetIndexBuffer(nullptr, false);
    m_renderTriangleIndexBuffer.Reset();
    m_renderLineIndexBuffer.Reset();
    // m_geometry holds pointers to the buffers just released, so it is emptied with them.
    m_geometry = GeometryBuffers();
}

// Leases a set for v vertices and t triangles. There is one line per triangle, so 2 indices for
// lines and 3 for corners; the two index buffers are asked for in bytes, 2 * 4 = 8 and 3 * 4 = 12
// a triangle. A false result can leave some leases held, and the caller releases them.
bool ExtrudedSplineGeometryNode::TakeBuffers(uint32_t v, uint32_t t)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return false;
    m_positionBuffer = cache->LeaseStructuredBuffer(v, kExtrudeFloat4, false, false);
    m_normalBuffer = cache->LeaseStructuredBuffer(v, kExtrudeFloat4, false, false);
    m_colourBuffer = cache->LeaseStructuredBuffer(v, kExtrudeWord, false, false);
    m_uvBuffer = cache->LeaseStructuredBuffer(v, kExtrudeFloat2, false, false);
    m_lineIndexBuffer = cache->LeaseStructuredBuffer(2 * t, kExtrudeWord, false, false);
    m_triangleIndexBuffer = cache->LeaseStructuredBuffer(3 * t, kExtrudeWord, false, false);
    m_renderLineIndexBuffer = cache->LeaseIndexBuffer(8 * t);
    m_renderTriangleIndexBuffer = cache->LeaseIndexBuffer(12 * t);
    m_wingedEdgeBuffer = cache->LeaseStructuredBuffer(t, kExtrudeEdgeSize, false, false);
    m_polygonOffsetCountBuffer = cache->LeaseStructuredBuffer(t, kExtrudeWordPair, false, false);
    return m_positionBuffer && m_normalBuffer && m_colourBuffer && m_uvBuffer && m_lineIndexBuffer &&
           m_triangleIndexBuffer && m_renderLineIndexBuffer && m_renderTriangleIndexBuffer && m_wingedEdgeBuffer &&
           m_polygonOffsetCountBuffer;
}

// Makes the count buffers on first use and reuses them afterwards. For 512 triangles it writes
// 1536 indices, 1536 corners and 1024 line indices.
void ExtrudedSplineGeometryNode::WriteCounts(uint32_t v, uint32_t t)
{
    for (Core::Ref<D3D11::StructuredBuffer>* buffer :
         {std::addressof(m_vertexCountBuffer), std::addressof(m_indexCountBuffer), std::addressof(m_lineIndexCountBuffer),
          std::addressof(m_cornerCountBuffer)})
        if (!*buffer)
            *buffer = MakeExtrudeCountBuffer();
    WriteExtrudeCount(m_vertexCountBuffer, v);
    WriteExtrudeCount(m_indexCountBuffer, 3 * t);
    WriteExtrudeCount(m_cornerCountBuffer, 3 * t);
    WriteExtrudeCount(m_lineIndexCountBuffer, 2 * t);
}

// Sets the sizes of draws that may already be queued, so a count of 0 is how generation hides a
// mesh it couldn't fill. The surface's vertex count is its corners, three a triangle, not the
// mesh's shared vertices.
void ExtrudedSplineGeometryNode::SetDrawnCounts(uint32_t t)
{
    m_drawGeometry->m_vertexCount = 3 * t;
    m_drawGeometry->m_primitiveCount = t;
    m_lineGeometry->m_vertexCount = 2 * t;
    m_lineGeometry->m_primitiveCount = t;
}

// Describes the mesh in m_geometry. A temporary ObjectDeformContext gives names to the slots, and
// BufferAt reads them out by role number, so the order can't drift from the one the deform code
// uses. Positions fill both the deformed and the undeformed slot because the mesh is deformed in
// place.
void ExtrudedSplineGeometryNode::FillHandOver()
{
    ObjectDeformContext roles;
    roles.m_deformedVertices = m_positionBuffer.Get();
    roles.m_undeformedVertices = m_positionBuffer.Get();
    roles.m_normals = m_normalBuffer.Get();
    roles.m_vertexNormals = m_normalBuffer.Get();
    roles.m_uvs[0] = m_uvBuffer.Get();
    roles.m_vertexUvs = m_uvBuffer.Get();
    roles.m_wingedEdges = m_wingedEdgeBuffer.Get();
    roles.m_extraBuffers[ObjectDeformContext::kVertexCountSlot] = m_vertexCountBuffer.Get();
    roles.m_extraBuffers[ObjectDeformContext::kTriangleCountSlot] = m_cornerCountBuffer.Get();
    m_geometry = GeometryBuffers();
    for (int32_t role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        m_geometry.m_vertexBuffers[role] = roles.BufferAt(role);
    m_geometry.m_indexBuffer = m_triangleIndexBuffer.Get();
    m_geometry.m_vertexCount = static_cast<uint32_t>(m_vertexCount);
    m_geometry.m_primitiveCount = 3 * static_cast<uint32_t>(m_triangleCount);
    float b[6];
    GetLocalBounds(b);
    // Still the last generation's box at this point; GenerateGeometry writes the new one.
    m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(b[0], b[1], b[2]), Core::Vector3(b[3], b[4], b[5]));
}

// Runs in the submit step, before the job that fills the buffers. When it gives up,
// m_positionBuffer is left empty, which both SubmitRenderJobs and GenerateGeometry take as nothing
// to do.
void ExtrudedSplineGeometryNode::AllocateBuffers()
{
    // This frame's positions become last frame's; everything else goes back.
    m_previousPositionBuffer = std::move(m_positionBuffer);
    // The position lease has to be moved out before this, or it would go back to the cache with
    // the rest and leave no previous positions.
    ReleaseMesh();
    m_triangleCount = m_vertexCount = 0;
    m_allocatedRadial = m_allocatedSegments = m_allocatedRows = 0;
    m_meshDeformed = false;

    const int64_t r = std::max(m_radialSegments, kMinimumSegments);
    const int64_t s = std::max(m_splineSegments, kMinimumSegments);
    const SourceScan scan = ScanSources(TailAge());
    // One point has no curve to sweep along.
    if (scan.m_sources == 0 || scan.m_capacity == 0 || scan.m_points < 2)
        return;
    // S segments have S + 1 rings of R vertices, and each quad between two rings is two triangles.
    // With R = 8, S = 16 and 2 sources that is 8 * 17 * 2 = 272 vertices and 2 * 16 * 8 * 2 = 512
    // triangles. The products are 64-bit so that the limit below is tested on the true size.
    const uint64_t v = uint64_t(r) * uint64_t(s + 1) * uint64_t(scan.m_sources);
    const uint64_t t = 2 * uint64_t(s) * uint64_t(r) * uint64_t(scan.m_sources);
    // Sixteen bytes is the largest element per vertex and per triangle, so the other mesh buffers
    // fit when these do. Passing also keeps v and t below 2^28, so the 12 * t bytes of indices and
    // the casts to 32 bits can't overflow.
    if (v * kExtrudeFloat4 > kExtrudeMaxBytes || t * kExtrudeEdgeSize > kExtrudeMaxBytes ||
        scan.m_capacity * NodeTrailNode::kRecordSize > kExtrudeMaxBytes)
    {
        Core::LogMessage(Core::Warning, kExtrudeSource, __LINE__, "").Stream()
            << "a tube of " << v << " vertices and " << t << " triangles is too large to generate";
        return;
    }
    SetDrawnCounts(static_cast<uint32_t>(t));
    if (!TakeBuffers(static_cast<uint32_t>(v), static_cast<uint32_t>(t)))
    {
        ReleaseMesh();
        SetDrawnCounts(0);
        return;
    }
    WriteCounts(static_cast<uint32_t>(v), static_cast<uint32_t>(t));
    m_triangleCount = static_cast<int32_t>(t);
    m_vertexCount = static_cast<int32_t>(v);
    m_allocatedRadial = static_cast<int32_t>(r);
    m_allocatedSegments = static_cast<int32_t>(s);
    m_allocatedRows = scan.m_sources;
    m_lineGeometry->SetIndexBuffer(m_renderLineIndexBuffer.Get(), false);
    FillHandOver();
}

// ---------------------------------------------------------------- Generation

uint32_t ExtrudedSplineGeometryNode::CopyPoints(RenderContext& ctx, BaseShader& shader, int32_t& looping,
                                                int32_t& isTrail, float& tailTime)
{
    // Packs the points of the sources end to end in the bound point list and returns how many
    // there are. A spline of 10 points followed by a trail of 50 that starts at point 20 uses
    // offsets 0 and 10 and returns 10 + 30 = 40.
    const bool canCopy = ExtrudeSelectTechnique(shader, "GetSplineNodePoints");
    uint32_t offset = 0;
    for (int32_t i = 0; i < m_splineSources.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_splineSources.GetNode(i);
        if (SplineNode* spline = SplineSource(node))
        {
            const auto count = static_cast<uint32_t>(std::max(spline->GetNumPoints(), 0));
            shader.SetStructuredBufferParam("SPLINENODEBUFFER", spline->GetKnotBuffer());
            shader.SetIntParam("SPLINEPOINTOFFSET", static_cast<int32_t>(offset));
            shader.SetIntParam("NUMSPLINEPOINTS", static_cast<int32_t>(count));
            shader.SetIntParam("INSPLINEPOINTOFFSET", 0);
            if (canCopy && count > 0)
                shader.Dispatch(ctx, ExtrudeGroups(count), 1, 1);
            offset += count;
            // The last source in link order decides about looping, while isTrail stays set once a
            // trail has been seen.
            looping = spline->m_looping ? 1 : 0;
        }
        else if (NodeTrailNode* trail = TrailSource(node))
        {
            tailTime = static_cast<float>(trail->GetClock()) - TailAge();
            const int32_t first = trail->FindPointBeforeTime(tailTime);
            const auto count = static_cast<uint32_t>(std::max(trail->GetPointCount(), 0));
            shader.SetStructuredBufferParam("SPLINENODEBUFFER", trail->GetPointBuffer());
            shader.SetIntParam("SPLINEPOINTOFFSET", static_cast<int32_t>(offset));
            shader.SetIntParam("NUMSPLINEPOINTS", static_cast<int32_t>(count));
            shader.SetIntParam("INSPLINEPOINTOFFSET", first);
            if (canCopy && count > 0)
                shader.Dispatch(ctx, ExtrudeGroups(count), 1, 1);
            // The dispatch is sized by the trail's full count, but the next source starts right
            // after the points from first on.
            offset += count - static_cast<uint32_t>(first);
            looping = 0;
            isTrail = 1;
        }
    }
    // The source buffers belong to other nodes, so none is left bound.
    shader.SetStructuredBufferParam("SPLINENODEBUFFER", nullptr);
    return offset;
}

void ExtrudedSplineGeometryNode::RunGeneration(RenderContext& ctx, BaseShader& shader, const SourceScan& scan,
                                               int32_t S)
{
    D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance();
    if (timer)
        timer->BeginProfile("GenerateVertexData", 0);
    shader.SetStructuredBufferParam("RWPOSITIONBUFFER", m_positionBuffer.Get());
    shader.SetStructuredBufferParam("RWNORMALBUFFER", m_normalBuffer.Get());
    shader.SetStructuredBufferParam("RWCOLOURBUFFER", m_colourBuffer.Get());
    shader.SetStructuredBufferParam("RWUVBUFFER", m_uvBuffer.Get());
    D3D11::Texture* ramp = scan.m_ramp;
    // Without a ramp the colour setting is forced to 0, so the shader isn't told to use a texture
    // that isn't there.
    shader.SetIntParam("COLOURCLONES", ramp ? m_useSplineColours : 0);
    shader.SetTextureParam("COLOURRAMP", &ramp);
    const auto rows = static_cast<uint32_t>(scan.m_sources);
    // One more element than segments, for the end ring; rows go on the second axis. With S = 64
    // this is 65 rings in 2 groups, while the index pass below needs 1. Radial segments aren't in
    // the dispatch size and reach the shader as NUMRADIALSEGMENTS.
    if (ExtrudeSelectTechnique(shader, "GenerateVertices"))
        shader.Dispatch(ctx, ExtrudeGroups(uint64_t(S) + 1), rows, 1);
    // The index pass writes through the same slots as the vertex pass.
    shader.SetStructuredBufferParam("RWWINGEDEDGEBUFFER", m_wingedEdgeBuffer.Get());
    shader.SetStructuredBufferParam("RWLINEINDEXBUFFER", m_lineIndexBuffer.Get());
    shader.SetStructuredBufferParam("RWTRIANGLEINDEXBUFFER", m_triangleIndexBuffer.Get());
    shader.SetWritable("RWRENDERLINEINDEXBUFFER", m_renderLineIndexBuffer.Get());
    shader.SetWritable("RWRENDERTRIANGLEINDEXBUFFER", m_renderTriangleIndexBuffer.Get());
    shader.SetStructuredBufferParam("RWPOLYOFFSETCOUNTBUFFER", m_polygonOffsetCountBuffer.Get());
    if (ExtrudeSelectTechnique(shader, "GenerateIndices"))
        shader.Dispatch(ctx, ExtrudeGroups(uint64_t(S)), rows, 1);
    // Direct3D 11 won't let a resource be read while it is bound for writing, and the mesh is read
    // by the draws that follow. SPLINEPOINTBUFFER goes too, as the caller gives up its lease right
    // after this returns.
    for (const char* semantic : {"RWPOSITIONBUFFER", "RWNORMALBUFFER", "RWCOLOURBUFFER", "RWUVBUFFER",
                                 "RWWINGEDEDGEBUFFER", "RWLINEINDEXBUFFER", "RWTRIANGLEINDEXBUFFER",
                                 "RWPOLYOFFSETCOUNTBUFFER", "SPLINEPOINTBUFFER"})
        shader.SetStructuredBufferParam(semantic, nullptr);
    shader.SetWritable<D3D11::IndexBuffer>("RWRENDERLINEINDEXBUFFER", nullptr);
    shader.SetWritable<D3D11::IndexBuffer>("RWRENDERTRIANGLEINDEXBUFFER", nullptr);
    D3D11::Texture* none = nullptr;
    shader.SetTextureParam("COLOURRAMP", &none);
    if (timer)
        timer->EndProfile();
}

// The second step, run from the pre-render job on the buffers AllocateBuffers leased. The draws
// have been queued by now, so when there is nothing to generate it sets their counts to 0 rather
// than taking them back.
void ExtrudedSplineGeometryNode::GenerateGeometry(RenderContext& ctx, RenderManager* manager)
{
    BaseShader* shader = GetGeneratorShader();
    if (!shader || !m_positionBuffer)
        return;
    // The mesh was sized when the draws were submitted: segment counts and
    // sources that changed since wait for the next frame.
    const int32_t R = m_allocatedRadial;
    const int32_t S = m_allocatedSegments;
    const SourceScan scan = ScanSources(TailAge());
    D3D11::RenderTargetCache* cache = RenderCache();
    if (scan.m_sources == 0 || scan.m_capacity == 0 || !cache || R < kMinimumSegments || S < kMinimumSegments)
    {
        SetDrawnCounts(0);
        return;
    }
    // Sources may have come or gone since allocation. The smaller number stays inside the buffers
    // and doesn't count a source that has left.
    const int32_t rows = std::min(scan.m_sources, m_allocatedRows);
    D3D11::StructuredBufferLease points =
        cache->LeaseStructuredBuffer(static_cast<uint32_t>(scan.m_capacity), NodeTrailNode::kRecordSize, false, false);
    if (!points || rows <= 0)
    {
        SetDrawnCounts(0);
        return;
    }
    shader->SetStructuredBufferParam("RWSPLINEPOINTBUFFER", points.Get());
    shader->SetFloatParam("SPLINERADIUS", m_radius.GetCurrentValue());
    shader->SetIntParam("NUMRADIALSEGMENTS", R);
    shader->SetIntParam("NUMSPLINESEGMENTS", S);
    const float front = m_fadeFrontDuration.GetCurrentValue();
    const float back = m_fadeBackDuration.GetCurrentValue();
    // Fade times at or below the minimum, or NaN, become the minimum.
    shader->SetFloatParam("FADEHEADTIME", front > kMinimumFadeDuration ? front : kMinimumFadeDuration);
    shader->SetFloatParam("FADETAILTIME", back > kMinimumFadeDuration ? back : kMinimumFadeDuration);
    shader->SetFloatParam("TIMEDELTA", ctx.m_timeStep);

    int32_t looping = 0;
    int32_t isTrail = 0;
    float tailTime = 0.0f;
    const uint32_t copied = CopyPoints(ctx, *shader, looping, isTrail, tailTime);
    // Unbound for writing so the same buffer can be read as SPLINEPOINTBUFFER below.
    shader->SetStructuredBufferParam("RWSPLINEPOINTBUFFER", nullptr);
    // Fewer than two points give no curve: nothing is drawn this frame.
    if (copied < 2)
    {
        SetDrawnCounts(0);
        return;
    }
    // A closed curve has no ends to fade, so looping turns both fades off.
    shader->SetIntParam("FADESCALE", looping ? 0 : m_fadeScale);
    shader->SetIntParam("FADEALPHA", looping ? 0 : m_fadeAlpha);
    shader->SetFloatParam("SPLINETAILTIME", tailTime);
    shader->SetIntParam("ISNODETRAIL", isTrail);
    shader->SetStructuredBufferParam("SPLINEPOINTBUFFER", points.Get());
    shader->SetIntParam("NUMSPLINES", rows);
    // Replaces the per-source count CopyPoints left in this parameter with the total.
    shader->SetIntParam("NUMSPLINEPOINTS", static_cast<int32_t>(copied));
    shader->SetIntParam("SPLINELOOPING", looping);

    // Rows of sources that went away since the draw stay undrawn.
    SetDrawnCounts(static_cast<uint32_t>(2 * int64_t(S) * R * rows));
    // The scan's box covers the curves, not the tube around them, so it grows by the radius on
    // each side: a curve from x = 0 to 10 with radius 2 gives -2 to 12.
    Core::BoundingBox bounds = scan.m_bounds;
    const float radius = m_radius.GetCurrentValue();
    bounds.min = bounds.min - Core::Vector3(radius, radius, radius);
    bounds.max = bounds.max + Core::Vector3(radius, radius, radius);
    const float surface[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
    std::copy(surface, surface + 6, m_drawGeometry->m_bounds);
    for (int i = 0; i < 3; ++i)
    {
        m_lineGeometry->m_bounds[i] = -kExtrudeLineBounds;
        m_lineGeometry->m_bounds[i + 3] = kExtrudeLineBounds;
    }
    m_geometry.m_bounds = bounds;

    // RunGeneration takes its row count from the scan, so it gets a copy with the clamped number.
    SourceScan generated = scan;
    generated.m_sources = rows;
    RunGeneration(ctx, *shader, generated, S);
    // The passes are done with the point list, so the cache may lend it again while the deformers
    // run.
    points.Reset();
    if (m_positionBuffer)
        (void)ApplyDeformers(ctx, manager);
}

// ---------------------------------------------------------------- Deformers

bool ExtrudedSplineGeometryNode::RunDeformerChildren(RenderContext& ctx)
{
    // Brings the deformer children up to date before they are applied, and tells whether there are
    // some. Time windows aren't tested here; ApplyDeformers does that.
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
            // Spline deformers are evaluated on a clock shifted by this node's start: with a start
            // of 5 s and a context time of 2, they see 7. The old time is put back for the
            // children that follow.
            const float savedTime = ctx.m_time;
            ctx.m_time += Scenegraph::StartTimeSeconds(*this);
            child->EvaluateSubtree(this, ctx);
            ctx.m_time = savedTime;
            found = true;
        }
    }
    return found;
}

// Returns false and leaves m_meshDeformed unset when there is no shader, no mesh or no active
// deformer child. Otherwise the children in their time window get the node's own buffers in turn,
// so a later one works on the result of the earlier ones.
bool ExtrudedSplineGeometryNode::ApplyDeformers(RenderContext& ctx, RenderManager* manager)
{
    if (!m_deformShader)
        if (RenderServices* services = RenderServices::Current())
            m_deformShader = services->SharedEffect(kExtrudeDeformKey, "ObjectDeformShader",
                                                    EmbeddedEffectText::kObjectDeformShaderSource);
    if (!m_deformShader || !m_positionBuffer)
        return false;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    ctx.m_worldMatrix = m_worldMatrix;
    if (!RunDeformerChildren(ctx))
        return false;
    deform.m_subdivisionWord = 0;
    deform.m_gpuDeformed = 1;

    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    const bool applyAll = manager && manager->m_renderAll;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag() || !(applyAll || Scenegraph::IsInWindowAt(*child, ctx.m_sceneTime)))
            continue;
        if (auto* deformer = AsKind<BaseObjectDeformerNode>(child))
        {
            DeformBufferSet set;
            set.m_positions = m_positionBuffer.Get();
            set.m_normals = m_normalBuffer.Get();
            set.m_thirdStream = m_uvBuffer.Get();
            set.m_colours = m_colourBuffer.Get();
            const DeformBufferSet result = deformer->DeformObject(ctx, set);
            // A deformer that answers buffers of its own hands its work
            // over into the mesh the node keeps.
            auto takeBack = [&](D3D11::StructuredBuffer* produced, D3D11::StructuredBuffer* own) {
                // Null or the node's own buffer means there is nothing to copy. CopyResource needs
                // two different resources of the same size, hence the byte count test, which
                // accepts a different element size with an equal total.
                if (produced && own && produced != own && context &&
                    produced->m_elementCount * produced->m_elementSize == own->m_elementCount * own->m_elementSize)
                    context->CopyResource(own->m_buffer.Get(), produced->m_buffer.Get());
            };
            takeBack(result.m_positions, m_positionBuffer.Get());
            takeBack(result.m_thirdStream, m_uvBuffer.Get());
            takeBack(result.m_colours, m_colourBuffer.Get());
        }
        else if (auto* spline = AsKind<SplineDeformerNode>(child))
            spline->Deform(ctx, m_positionBuffer.Get(), m_normalBuffer.Get());
    }
    // Stops RunDeformerPass from deforming this mesh a second time; AllocateBuffers clears it for
    // the next one.
    m_meshDeformed = true;
    return true;
}

void ExtrudedSplineGeometryNode::RunDeformerPass(RenderContext& ctx)
{
    // The mesh is deformed in place, so its deformers run once for each
    // generation, whoever asks first.
    ctx.m_objectDeformContext.Reset();
    if (m_meshDeformed || !m_positionBuffer)
        return;
    const float savedTime = ctx.m_time;
    // Time counted from the node's start, and not below 0: a start of 5 gives 2 at time 7 and 0 at
    // time 3. The caller's time is put back afterwards.
    ctx.m_time = std::max(ctx.m_time - Scenegraph::StartTimeSeconds(*this), 0.0f);
    (void)ApplyDeformers(ctx, ctx.m_renderManager);
    ctx.m_time = savedTime;
    ctx.m_objectDeformContext.Reset();
}

// ---------------------------------------------------------------- Material

HalvenmarkResource::MaterialParameters* ExtrudedSplineGeometryNode::ResolveMaterial(RenderContext& ctx)
{
    // The first active link that yields a block wins, and a multi-material node that answers null
    // lets the search go on. The result is never null, since the node's own block is the last
    // resort. Filling ctx.m_surface is part of the job: SubmitRenderJobs reads the colour from it
    // right after.
    HalvenmarkResource::MaterialParameters* block = nullptr;
    for (int32_t i = 0; i < m_materialInput.GetNumNodes() && !block; ++i)
    {
        Core::BaseNode* node = m_materialInput.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            continue;
        if (ExtrudeHasExactType(*node, kMaterialPrime))
        {
            if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(node))
                block = &material->m_parameters;
        }
        else if (ExtrudeHasExactType(*node, kMultiMaterialPrime))
        {
            if (auto* select = dynamic_cast<MultiMaterialSelectNode*>(node))
            {
                select->ApplyToRenderContext(ctx);
                block = select->GetActiveMaterial(&ctx);
            }
        }
    }
    if (!block)
        block = &m_material;
    Fwd::ResolveMaterialTextures(this, *block);
    block->FillSurfaceProperties(ctx.m_surface, ctx, true);
    return block;
}

// ---------------------------------------------------------------- Draw

void ExtrudedSplineGeometryNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                  Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!manager)
        manager = ctx.m_renderManager;
    if (!m_enabled)
        return;
    if (!m_renderJob)
    {
        Core::LogMessage(Core::Assert, kExtrudeSource, kRenderJobAssertionLine, "m_renderJob").Stream();
        return;
    }
    // A node drawn several times a frame generates once.
    if (GetGeneratorShader() && m_renderJob->m_usageRefCount == 0 && manager)
    {
        // Must come before FillBindings, which stores pointers to the new leases. The contents
        // follow later, when the job runs.
        AllocateBuffers();
        manager->AddPreRenderJob(m_renderJob.Get());
    }
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.m_prevWorldMatrix = m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
    // An empty position buffer is what AllocateBuffers leaves when it gives up: too few points,
    // too large a mesh or a lease refused.
    if (!m_drawGeometry || !m_positionBuffer || !manager)
        return;

    ctx.m_objectRenderState.Reset();
    FillBindings(ctx);
    // SubmitLines and a hidden surface both change the flag, so it is restored at the end for the
    // next node.
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    HalvenmarkResource::MaterialParameters& material = *ResolveMaterial(ctx);
    // Visible governs the surface alone: SubmitLines sets the flag back to 1 and has its own
    // envelope.
    if (m_visible.GetCurrentValue() < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    Shader* shader = material.m_shader ? material.m_shader : &m_materialShader.Get();
    // The surface goes first because SubmitLines overwrites the colour and blend mode in
    // ctx.m_surface.
    if (m_drawTriangles != 0 && ctx.m_surface.m_colour.w > 0.0f)
        SubmitSurface(ctx, *manager, *shader, material);
    if (m_lineParameters.m_linesVisible.GetCurrentValue() > kLinesVisibleThreshold)
        SubmitLines(ctx, *manager, *shader, material);

    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // Saved before the reset, so the bindings stay available until the next UpdateHierarchy.
    m_geometryBindings.CopyFrom(deform);
    deform.Reset();
    ctx.m_objectRenderState.Reset();
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
}

void ExtrudedSplineGeometryNode::FillBindings(RenderContext& ctx)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_deformedVertices = m_positionBuffer.Get();
    deform.m_undeformedVertices = m_positionBuffer.Get();
    // Empty on the first generation and after ResetState, where there is no earlier position to
    // take motion from.
    deform.m_previousDeformedVertices = m_previousPositionBuffer.Get();
    deform.m_normals = m_normalBuffer.Get();
    deform.m_vertexNormals = m_normalBuffer.Get();
    deform.m_uvs[0] = m_uvBuffer.Get();
    deform.m_vertexUvs = m_uvBuffer.Get();
    deform.m_colours = m_colourBuffer.Get();
    deform.m_indices = m_triangleIndexBuffer.Get();
    deform.m_wingedEdges = m_wingedEdgeBuffer.Get();
    deform.m_hasVertexNormals = 1;
    deform.m_hasVertexUvs = 1;
}

void ExtrudedSplineGeometryNode::SubmitSurface(RenderContext& ctx, RenderManager& manager, Shader& shader,
                                               const HalvenmarkResource::MaterialParameters& material)
{
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_drawGeometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = material.m_alphaSortBias.GetCurrentValue();
    // Alpha modes 0 and 1 count as opaque, 2 and up as transparent.
    element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
    element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
    element->m_lit = ctx.m_surface.m_lit != 0;
}

void ExtrudedSplineGeometryNode::SubmitLines(RenderContext& ctx, RenderManager& manager, Shader& shader,
                                             const HalvenmarkResource::MaterialParameters& material)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    const HalvenmarkResource::LineParameters& lines = m_lineParameters;
    ctx.m_drawFlag = 1;
    // The line alpha is the colour's alpha times the envelope: 0.5 and 0.5 give 0.25.
    ctx.m_surface.m_colour = Core::Vector4(lines.m_lineColour[0], lines.m_lineColour[1], lines.m_lineColour[2],
                                           lines.m_lineColour[3] * lines.m_linesAlpha.GetCurrentValue());
    ctx.m_surface.m_blendMode = lines.m_lineBlendMode;
    CopyLineSettings(lines, deform);
    // CopyLineSettings writes to the same context, so the positions are put back in case they were
    // lost.
    if (!deform.m_deformedVertices)
        deform.m_deformedVertices = m_positionBuffer.Get();
    if (!deform.m_deformedVertices || !m_lineGeometry)
        return;
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, m_lineGeometry.Get(), &shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = material.m_alphaSortBias.GetCurrentValue();
    element->m_transparent = 1;
    element->m_fertilizer = deform.m_useFertilizer ? 1 : 0;
    element->m_techniqueName = lines.m_thickLines != 0 ? "LinesExpandedDefault" : "LinesDefault";
}

} // namespace Halvenmark::Fwd
