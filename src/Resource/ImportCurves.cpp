/*
 * Turns polygons of four or more corners into smooth curves and precomputes tables for walking
 * them. BuildCurves copies a polygon's points, has BuildCurveTables sample the curve, and finally
 * joins the points of the kept curves into one list. The tables rest on the two evaluators, which
 * share SpanAt to pick four control points and blend them with Catmull-Rom weights or their
 * derivatives.
 */
#include "Resource/ImportCurves.h"

#include <cmath>

#include "Base/LogMessage.h"
#include "Resource/LightWave/LWObject.h"
#include "Resource/ObjectLayer.h"
#include "Resource/VectorMath.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

struct SplineSpan
{
    int32_t index[4];
    float f;
};

// The four control points of t and the fraction within their span; indices
// wrap, so at t = 1 the last one names point 0 with weight 0.
SplineSpan SpanAt(int32_t count, float t)
{
    // The end points only shape the bend, so count points give count - 3 spans: with 6 points, t =
    // 0.5 gives s = 1.5, hence points 1 to 4 and f = 0.5.
    const float s = t * float(count - 3);
    const int32_t i = int32_t(s);
    SplineSpan span;
    span.f = s - float(i);
    for (int32_t k = 0; k < 4; ++k)
    {
        // The remainder keeps the sign of i + k, which can be negative when count is below 3; the
        // next line lifts it back into range.
        int32_t index = (i + k) % count;
        span.index[k] = index < 0 ? index + count : index;
    }
    return span;
}

Core::Vector3 Transformed(const Core::Vector3& p, const Core::Matrix& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Core::Vector3 Combine(const Core::Vector3* points, const SplineSpan& span, const float w[4], const Core::Matrix& m)
{
    Core::Vector3 sum;
    for (int32_t k = 0; k < 4; ++k)
        sum += Transformed(points[span.index[k]], m) * w[k];
    return sum;
}

Core::Matrix Identity()
{
    Core::Matrix m;
    m.SetIdentity();
    return m;
}

// Running length at parameter j / kTableSize, normalised by the whole
// length. A curve of coincident points has no length and keeps zeros.
void BuildLengths(const ImportCurve& curve, float* lengths)
{
    const int32_t n = curve.GetNumPoints();
    const Core::Matrix identity = Identity();
    const float step = 1.0f / float(ImportCurve::kTableSize);
    Core::Vector3 previous = EvaluateCurvePoint(curve.points.data(), n, 0.0f, identity);
    float running = 0.0f;
    for (int32_t j = 0; j < ImportCurve::kTableSize; ++j)
    {
        const Core::Vector3 p = EvaluateCurvePoint(curve.points.data(), n, float(j) * step, identity);
        // The first sample equals previous, so lengths[0] is 0, and the sum does not fall from
        // there, which the cursor in BuildArcLengthTable relies on.
        running += (p - previous).Length();
        lengths[j] = running;
        previous = p;
    }
    const float total = lengths[ImportCurve::kTableSize - 1];
    if (total > 0.0f)
        for (int32_t j = 0; j < ImportCurve::kTableSize; ++j)
            lengths[j] /= total;
}

// Inverts the length table: entry i is the curve parameter at which about i / kTableSize of the
// length is covered. The cursor c only moves forward, since lengths do not fall. With a size of 4
// and lengths 0, 0.1, 0.4 and 1, the entries would be 0, 0.5, 0.75 and 0.75.
void BuildArcLengthTable(ImportCurve& curve, const float* lengths)
{
    constexpr int32_t kSize = ImportCurve::kTableSize;
    curve.arcLength.resize(kSize);
    int32_t c = 0;
    float v = 0.0f;
    for (int32_t i = 0; i < kSize; ++i)
    {
        // The bound is tested before the read: a curve without length would
        // otherwise walk the cursor one past the table.
        while (c < kSize && int32_t(lengths[c] * float(kSize)) < i)
        {
            ++c;
            v += 1.0f / float(kSize);
        }
        curve.arcLength[i] = v;
    }
}

// Each frame turns the previous up vector as little as possible onto the
// plane across the tangent; once a cross product vanishes the frame stays
// zero.
void BuildFrames(ImportCurve& curve)
{
    constexpr int32_t kSize = ImportCurve::kTableSize;
    const Core::Matrix identity = Identity();
    curve.frames.resize(kSize);
    Core::Vector3 up(0.0f, 1.0f, 0.0f);
    for (int32_t k = 0; k < kSize; ++k)
    {
        const Core::Vector3 t =
            EvaluateCurveTangent(curve.points.data(), curve.GetNumPoints(), float(k) / float(kSize), identity);
        // b is perpendicular to both the old up and the tangent, so crossing back gives an up
        // square to t; a tangent along z keeps the starting (0, 1, 0).
        const Core::Vector3 b = Normalised(Core::Vector3Cross(up, t));
        up = Normalised(Core::Vector3Cross(t, b));
        curve.frames[k] = up;
    }
}

} // namespace

Core::Vector3 EvaluateCurvePoint(const Core::Vector3* points, int32_t count, float t, const Core::Matrix& matrix)
{
    if (count <= 0)
        return {};
    const SplineSpan span = SpanAt(count, t);
    const float f = span.f;
    const float f2 = f * f;
    const float f3 = f2 * f;
    // The weights sum to 1 and are 0, 1, 0, 0 at f = 0, so the curve passes through its inner
    // control points, running from point 1 to point count - 2.
    const float w[4] = {f2 - f3 * 0.5f - f * 0.5f, 1.5f * f3 - 2.5f * f2 + 1.0f, 2.0f * f2 - 1.5f * f3 + f * 0.5f,
                        f3 * 0.5f - f2 * 0.5f};
    return Combine(points, span, w, matrix);
}

Core::Vector3 EvaluateCurveTangent(const Core::Vector3* points, int32_t count, float t,
                                   const Core::Matrix& matrix)
{
    if (count <= 0)
        return {};
    const SplineSpan span = SpanAt(count, t);
    const float f = span.f;
    const float f2 = f * f;
    // Derivatives of the point weights by f; they sum to 0, so the matrix's translation cancels
    // out of the direction.
    const float d[4] = {-1.5f * f2 + 2.0f * f - 0.5f, 4.5f * f2 - 5.0f * f, -4.5f * f2 + 4.0f * f + 0.5f,
                        1.5f * f2 - f};
    return Normalised(Combine(points, span, d, matrix));
}

void BuildCurveTables(ImportCurve& curve)
{
    // Scratch space: BuildLengths must fill it before BuildArcLengthTable reads it, and it is not
    // kept with the curve.
    std::vector<float> lengths(ImportCurve::kTableSize);
    BuildLengths(curve, lengths.data());
    BuildArcLengthTable(curve, lengths.data());
    BuildFrames(curve);
}

void BuildCurves(ImportCurveSet& curveSet, const LWObjectPolygonList& sourcePolygons,
                 const std::vector<LWObjectPoint>& sourcePoints)
{
    // With three points the factor count - 3 in SpanAt would be 0 and the curve would stay at
    // point 1.
    constexpr uint32_t kMinCurveCorners = 4;
    size_t count = 0;
    for (const LWObjectPolygon& polygon : sourcePolygons.polygons)
        count += polygon.GetNumCorners() >= kMinCurveCorners ? 1 : 0;
    if (count == 0)
        return;
    curveSet.curves.reserve(count);
    size_t totalPoints = 0;
    for (const LWObjectPolygon& polygon : sourcePolygons.polygons)
    {
        if (polygon.GetNumCorners() < kMinCurveCorners)
            continue;
        ImportCurve curve;
        curve.points.reserve(polygon.GetNumCorners());
        for (const LWObjectPolygonCorner& corner : polygon.corners)
        {
            if (corner.pointIndex >= sourcePoints.size())
                break;
            const float* p = sourcePoints[corner.pointIndex].position;
            curve.points.push_back({p[0], p[1], p[2]});
        }
        // A bad index ended the copy early, so a size mismatch drops the whole curve instead of
        // keeping a shortened one.
        if (curve.points.size() != polygon.GetNumCorners())
        {
            HM_REPORT(Core::Assert, "pointIndex < pointCount") << "Curve names a point outside its layer";
            continue;
        }
        BuildCurveTables(curve);
        // Counted before the move below takes the points out of curve.
        totalPoints += curve.points.size();
        curveSet.curves.push_back(std::move(curve));
    }
    curveSet.points.reserve(totalPoints);
    for (const ImportCurve& curve : curveSet.curves)
        curveSet.points.insert(curveSet.points.end(), curve.points.begin(), curve.points.end());
}

} // namespace Halvenmark::HalvenmarkResource
