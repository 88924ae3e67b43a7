/*
 * Uploads a spline's knots for GPU readers and draws the curve as a list of line segments with
 * short markers. A rebuilt spline passes through OnSplineBuilt, which uploads the knots at once
 * but only flags the drawing as stale. The line vertices are refilled at the next
 * SubmitRenderJobs, so a hidden spline costs no curve evaluation here. Geometry is created once
 * and keeps its size; curve and markers share its fixed number of segments.
 */
#include "Fwd/Geometry/SplineNode.h"

#include <algorithm>
#include <limits>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kSplineShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// One slot for all spline nodes, passed to the helpers that take and drop the shared effect.
BaseShader* g_sharedEffect = nullptr;

// Four floats: position and ramp coordinate. It has to agree with the stream format in
// CreateGeometry and the step of 4 floats in FillGeometry.
constexpr uint32_t kVertexSize = 16;

// Bounds hold the minimum in 0 to 2 and the maximum in 3 to 5.
void Grow(float (&bounds)[6], const Core::Vector3& p)
{
    const float v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i)
    {
        bounds[i] = std::min(bounds[i], v[i]);
        bounds[i + 3] = std::max(bounds[i + 3], v[i]);
    }
}

void Put(float* vertex, const Core::Vector3& p, float ramp)
{
    vertex[0] = p.x;
    vertex[1] = p.y;
    vertex[2] = p.z;
    vertex[3] = ramp;
}

void Copy3(float* out, const Core::Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Gives 8 for both 5 and 8, and 1 for 0. The upper limit stops the shift from overflowing to 0,
// which would loop forever.
uint32_t NextPowerOfTwo(uint32_t n)
{
    uint32_t p = 1;
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}

} // namespace

SplineNode::SplineNode() = default;

SplineNode::~SplineNode()
{
    DropSharedComputeEffect(m_effect, g_sharedEffect);
}

int32_t SplineNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = Scenegraph::SplineNode::GetInputs(out, capacity);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourSource);
    return count;
}

BaseShader* SplineNode::GetEffect()
{
    // Created on first use. Without a device it stays null and a later call tries again.
    if (!m_effect && D3D11::GpuDevice())
        m_effect = TakeSharedComputeEffect(g_sharedEffect, kShaderName, EmbeddedEffectText::kSplineShaderSource,
                                           nullptr);
    return m_effect.Get();
}

bool SplineNode::OnSplineBuilt()
{
    m_drawingStale = true;
    return UpdateKnotBuffer();
}

// Fills floats 0 to 21 without gaps: six vectors, then four scalars. The next knot's tangent comes
// before this knot's own, and code reading the buffer must use the same offsets.
void SplineNode::WriteKnotRecord(const Scenegraph::SplinePoint& knot, float* record)
{
    Copy3(record + 0, knot.m_position);
    Copy3(record + 3, knot.m_nextPosition);
    Copy3(record + 6, knot.m_nextTangent);
    Copy3(record + 9, knot.m_tangent);
    Copy3(record + 12, knot.m_up);
    Copy3(record + 15, knot.m_scale);
    record[18] = knot.m_startParameter;
    record[19] = knot.m_endParameter;
    record[20] = knot.m_startLength;
    record[21] = knot.m_endLength;
}

bool SplineNode::UpdateKnotBuffer()
{
    // Fewer than two knots make no curve, so this counts as success and leaves any earlier buffer
    // as it is.
    const int32_t count = GetNumPoints();
    if (count < 2)
        return true;
    if (!D3D11::GpuDevice())
        return false;
    const auto knots = static_cast<uint32_t>(count);
    if (m_knotBuffer && m_knotBuffer->m_elementCount < knots)
        m_knotBuffer = nullptr;
    if (!m_knotBuffer)
    {
        m_knotBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // Rounding up spares a new buffer for each added knot: 5 knots allocate 8 records, enough
        // until the ninth. Records past the knot count are not written, so readers need the count
        // as well.
        if (!m_knotBuffer->Create(NextPowerOfTwo(knots), kKnotRecordSize, true, false, nullptr))
        {
            m_knotBuffer = nullptr;
            return false;
        }
    }
    auto* records = static_cast<float*>(m_knotBuffer->Lock());
    if (!records)
        return false;
    for (int32_t i = 0; i < count; ++i)
        WriteKnotRecord(GetPoint(i), records + size_t(i) * kKnotFloats);
    m_knotBuffer->Unlock();
    return true;
}

bool SplineNode::CreateGeometry()
{
    if (m_lineGeometry)
        return true;
    auto vertices = Core::MakeRefAdopted(new D3D11::VertexBuffer());
    if (!vertices->Create(kVertexCount * kVertexSize, true, nullptr))
        return false;
    auto geometry = Core::MakeRefAdopted(new BaseGeometry());
    BaseGeometry::StreamDescription position;
    position.element.semanticName = "POSITION";
    position.element.format = Platform::Gpu::Format::R32G32B32A32_Float;
    position.element.alignedByteOffset = 0;
    position.stride = kVertexSize;
    geometry->AddVertexStream(vertices.Get(), position);
    geometry->m_vertexCount = kVertexCount;
    geometry->m_primitiveCount = kSegmentCount;
    geometry->m_topology = GeometryTopology::kLineList;
    // Placeholder box until FillGeometry stores the real bounds.
    for (int i = 0; i < 3; ++i)
    {
        geometry->m_bounds[i] = -1.0f;
        geometry->m_bounds[i + 3] = 1.0f;
    }
    // Both members are set together at the end, so a failed creation leaves neither behind.
    m_vertices = vertices;
    m_lineGeometry = geometry;
    return true;
}

bool SplineNode::FillGeometry()
{
    if (!m_vertices || !m_lineGeometry)
        return false;
    auto* out = static_cast<float*>(m_vertices->Lock());
    if (!out)
        return false;
    const uint64_t markerCount = uint64_t(kMarkersPerKnot) * uint64_t(std::max(GetNumPoints(), 0));
    // Markers take their share first and the curve gets the rest. With a budget of 100 segments,
    // 30 markers would leave 70 for the curve; 100 or more markers would all be dropped and the
    // curve would take everything. Thus the whole budget is filled either way, and n is not zero
    // when it divides below.
    const uint32_t n = markerCount < kSegmentCount ? kSegmentCount - uint32_t(markerCount) : kSegmentCount;
    const float length = GetLength();
    constexpr float kHuge = std::numeric_limits<float>::max();
    // Inverted limits, so the first point grown into the box sets both ends.
    float bounds[6] = {kHuge, kHuge, kHuge, -kHuge, -kHuge, -kHuge};
    Core::Vector3 previous, tangent, up;
    Evaluate(previous, tangent, up, 0.0f);
    // Every ramp coordinate is a fraction of the curve, so the ramp image
    // spans the whole spline once whatever its time mode.
    uint32_t written = 0;
    // A line list shares no vertices, so each segment repeats the end of the one before. With n at
    // 4, segment 1 runs from ramp 0.25 to 0.5.
    for (uint32_t j = 0; j < n; ++j)
    {
        const float fraction = float(j + 1) / float(n);
        Core::Vector3 p;
        Evaluate(p, tangent, up, fraction * length);
        Put(out + 4 * written++, previous, float(j) / float(n));
        Put(out + 4 * written++, p, fraction);
        Grow(bounds, previous);
        Grow(bounds, p);
        previous = p;
    }
    m_curveVertices = written;
    const auto markers = static_cast<uint32_t>(std::min<uint64_t>(markerCount, kSegmentCount - n));
    // Markers are spaced evenly along the length, not placed at the knots: four of them stand at
    // 0.25, 0.5, 0.75 and 1, with none at the start.
    for (uint32_t j = 0; j < markers; ++j)
    {
        const float fraction = float(j + 1) / float(markers);
        Core::Vector3 p;
        Evaluate(p, tangent, up, fraction * length);
        Put(out + 4 * written++, p, fraction);
        Put(out + 4 * written++, p + up * kMarkerLength, fraction);
    }
    m_markerVertices = written - m_curveVertices;
    m_vertices->Unlock();
    for (int i = 0; i < 6; ++i)
        m_lineGeometry->m_bounds[i] = bounds[i];
    // Cleared only here, so a failed lock leaves the flag set and the next submit fills again.
    m_drawingStale = false;
    return true;
}

void SplineNode::GetGeneratedBounds(float (&bounds)[6]) const
{
    for (int i = 0; i < 3; ++i)
    {
        bounds[i] = m_lineGeometry ? m_lineGeometry->m_bounds[i] : -1.0f;
        bounds[i + 3] = m_lineGeometry ? m_lineGeometry->m_bounds[i + 3] : 1.0f;
    }
}

void SplineNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled || !manager || !m_showSpline || GetNumPoints() < 2)
        return;
    BaseShader* effect = GetEffect();
    if (!effect)
        return;
    // Only a failed creation ends the submit. A failed fill still draws the buffer as it stands.
    if (m_drawingStale || !m_lineGeometry)
    {
        if (!CreateGeometry())
            return;
        (void)FillGeometry();
    }
    // The vertices are already in world space.
    ctx.m_worldMatrix = Core::Matrix();
    // The previous matrix is reset too, so the element carries no movement left in the context by
    // an earlier node.
    ctx.m_prevWorldMatrix = Core::Matrix();
    ctx.UpdateWorldMatrices();
    EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_lineGeometry.Get(), effect);
    if (!element)
        return;
    element->m_node = this;
    element->m_castsShadows = 0;
    // A connected colour source counts only if it yields a texture; otherwise the line gets the
    // fixed colour and the technique without a ramp.
    D3D11::Texture* ramp = m_colourSource.GetNumNodes() > 0 ? m_colourSource.GetFirstTexture() : nullptr;
    if (ramp)
    {
        element->AddFloat4Parameter("CONSTANTCOLOUR", Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
        element->AddTextureParameter("COLOURRAMP", ramp);
        element->m_techniqueName = "RenderSolidRamp";
    }
    else
    {
        element->AddFloat4Parameter("CONSTANTCOLOUR", Core::Vector4(1.0f, 0.7f, 1.0f, 1.0f));
        element->m_techniqueName = "RenderSolid";
    }
}

} // namespace Halvenmark::Fwd
