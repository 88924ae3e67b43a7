/*
 * Bends a vertex buffer along a curve with one compute technique. Deform is the short form of
 * BendAlongSpline, which picks the source of the knots: the first enabled spline node on the
 * input, or else the deformer's own points, which UpdateOwnPointBuffer turns into the same record
 * layout. The records and the vertex buffers are then bound by name, one dispatch rewrites the
 * vertices in place, and the buffers are unbound again. The shader and the own-point buffer are
 * kept between calls.
 */
#include "Fwd/Deformers/SplineDeformerNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/GeometryII/SplinePointRecord.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSplineDeformerShader;
extern const size_t kSplineDeformerShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// Both knot sources go into the one SPLINEPOINTBUFFER slot, so their strides must agree; a record
// changed on one side alone stops the build here.
static_assert(SplineNode::kKnotRecordSize == sizeof(SplinePointRecord), "knots and own points share a record");

void Copy3(float* to, const float* from)
{
    for (int c = 0; c < 3; ++c)
        to[c] = from[c];
}

// The buffer when it holds one writable float4 direction a vertex, else
// null (corner normals and missing buffers are not turned).
D3D11::StructuredBuffer* OneDirectionAVertex(D3D11::StructuredBuffer* buffer, uint32_t points)
{
    // Four floats. A mesh of 100 vertices with 300 corner normals already fails the count test, so
    // its normals come back as null.
    constexpr uint32_t kDirectionSize = 16;
    return buffer && buffer->m_elementCount == points && buffer->m_elementSize == kDirectionSize &&
                   buffer->m_unorderedAccessView
               ? buffer
               : nullptr;
}

float Distance(const float* a, const float* b)
{
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

} // namespace

SplineDeformerNode::SplineDeformerNode() = default;

SplineDeformerNode::~SplineDeformerNode()
{
    m_shader.Reset();
    m_ownPointBuffer = nullptr;
}

// Fetches the built-in effect on first use. A failed lookup leaves m_shader null, so the next call
// tries again and BendAlongSpline leaves the vertices as they are until then.
BaseShader* SplineDeformerNode::GetShader()
{
    if (!m_shader)
        m_shader = RenderServices::CurrentBuiltInEffect(kShaderKey, EmbeddedEffectBlob::kSplineDeformerShader,
                                                        EmbeddedEffectBlob::kSplineDeformerShaderSize);
    return m_shader.Get();
}

SplineNode* SplineDeformerNode::FindSpline() const
{
    for (int32_t i = 0; i < m_splineInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_splineInput.GetNode(i);
        // Inputs that are empty, of another kind or switched off are passed over, so a later
        // enabled spline can still be chosen.
        auto* spline = node && node->IsAKindOf(kSplineNodePrime) ? dynamic_cast<SplineNode*>(node) : nullptr;
        if (spline && spline->m_enabled)
            return spline;
    }
    return nullptr;
}

D3D11::StructuredBuffer* SplineDeformerNode::UpdateOwnPointBuffer()
{
    const int32_t count = GetPointCount();
    // The times below divide by count - 1, which needs at least two points.
    if (count < 2)
        return nullptr;
    // Straight segments between the points: the tangents are the chords, so
    // the curve through them is the polyline, measured by its length.
    std::vector<float> lengths(size_t(count), 0.0f);
    // Running length up to each point: gaps of 3 and 1 give 0, 3, 4.
    for (int32_t i = 1; i < count; ++i)
        lengths[size_t(i)] = lengths[size_t(i - 1)] + Distance(m_points[i - 1].m_position, m_points[i].m_position);
    // When all points coincide the length is 0; dividing by 1 instead keeps the length times at 0
    // rather than NaN.
    const float total = lengths.back() > 0.0f ? lengths.back() : 1.0f;
    std::vector<SplinePointRecord> records(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const SplinePoint& a = m_points[i];
        // There is one record a point, though only count - 1 segments. The last record ends where
        // it starts, so its tangent is zero and its start and end times are both 1.
        const SplinePoint& b = m_points[i + 1 < count ? i + 1 : i];
        SplinePointRecord& r = records[size_t(i)];
        Copy3(r.m_startPosition, a.m_position);
        Copy3(r.m_endPosition, b.m_position);
        for (int c = 0; c < 3; ++c)
            r.m_startTangent[c] = r.m_endTangent[c] = b.m_position[c] - a.m_position[c];
        // The second row of the point's rotation is taken as the up direction.
        Copy3(r.m_up, a.m_rotation[1]);
        r.m_scale[0] = r.m_scale[1] = r.m_scale[2] = 1.0f;
        const int32_t next = i + 1 < count ? i + 1 : i;
        // Two parametrisations are stored side by side. With the lengths 0, 3, 4 the three points
        // start at 0, 0.5, 1 by index and at 0, 0.75, 1 by length.
        r.m_startTime = float(i) / float(count - 1);
        r.m_endTime = float(next) / float(count - 1);
        r.m_extraTimes[0] = lengths[size_t(i)] / total;
        r.m_extraTimes[1] = lengths[size_t(next)] / total;
    }
    // Only a changed count makes a new buffer; the contents are written on every call, so moved or
    // turned points take effect without one.
    if (!m_ownPointBuffer || m_ownPointBuffer->m_elementCount != uint32_t(count))
    {
        m_ownPointBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!m_ownPointBuffer->Create(uint32_t(count), sizeof(SplinePointRecord), true, false, nullptr))
        {
            // Dropping the failed buffer keeps the test above from accepting it on the next call.
            m_ownPointBuffer = nullptr;
            return nullptr;
        }
    }
    if (!m_ownPointBuffer->WriteMapped(
            [&](void* data) { std::copy(records.begin(), records.end(), static_cast<SplinePointRecord*>(data)); }))
        return nullptr;
    return m_ownPointBuffer.Get();
}

void SplineDeformerNode::Deform(RenderContext& ctx, D3D11::StructuredBuffer* positions,
                                D3D11::StructuredBuffer* normals)
{
    BendAlongSpline(ctx, positions, normals, nullptr);
}

void SplineDeformerNode::BendAlongSpline(RenderContext& ctx, D3D11::StructuredBuffer* positions,
                                         D3D11::StructuredBuffer* normals, D3D11::StructuredBuffer* tangents)
{
    BaseShader* shader = positions ? GetShader() : nullptr;
    if (!shader)
        return;
    // An enabled spline takes precedence even when it has fewer than two knots: nothing is bent
    // then, and the own points are not used in its place.
    SplineNode* spline = FindSpline();
    const int32_t knots = spline ? spline->GetNumPoints() : GetPointCount();
    D3D11::StructuredBuffer* records = spline ? spline->GetKnotBuffer() : UpdateOwnPointBuffer();
    if (knots < 2 || !records)
        return;
    const uint32_t points = positions->m_elementCount;
    // Unsuitable buffers become null before binding, and their count below becomes 0, so the
    // shader is told that there is nothing to turn.
    normals = OneDirectionAVertex(normals, points);
    tangents = OneDirectionAVertex(tangents, points);
    shader->SetStructuredBufferParam("SPLINEPOINTBUFFER", records);
    shader->SetStructuredBufferParam("RWVERTEXBUFFER", positions);
    shader->SetStructuredBufferParam("RWNORMALBUFFER", normals);
    shader->SetStructuredBufferParam("RWTANGENTBUFFER", tangents);
    shader->SetUIntParam("POINTCOUNT", points);
    shader->SetUIntParam("NORMALCOUNT", normals ? points : 0u);
    shader->SetUIntParam("TANGENTCOUNT", tangents ? points : 0u);
    shader->SetIntParam("NUMSPLINEPOINTS", knots);
    // Own points never loop; only a spline node can ask for that.
    shader->SetIntParam("SPLINELOOPING", spline && spline->m_looping ? 1 : 0);
    shader->SetIntParam("SPLINETIMEMODE", m_lengthMode);
    shader->SetFloatParam("SHIFTOFFSET", m_shiftOffset.GetCurrentValue());
    shader->SetFloatParam("SHIFTSCALE", m_shiftScale.GetCurrentValue());
    shader->SetParam("POSITIONOFFSET",
                     Core::Vector3(m_deltaX.GetCurrentValue(), m_deltaY.GetCurrentValue(), m_deltaZ.GetCurrentValue()));
    shader->DispatchTechnique(ctx, "ApplySplineDeformer", points);
    // The shader object outlives this call, so its buffer parameters are cleared instead of being
    // left pointing at this mesh's buffers.
    shader->SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
    shader->SetStructuredBufferParam("RWNORMALBUFFER", nullptr);
    shader->SetStructuredBufferParam("RWTANGENTBUFFER", nullptr);
    shader->SetStructuredBufferParam("SPLINEPOINTBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
