/*
 * Builds a curve through control points and evaluates position, tangent and up vector along it.
 * Each hierarchy update calls BuildSpline, which takes its points from connected nodes or from
 * SetPoints, derives the scale and up tangents, measures arc length and settles the parameter
 * range. Evaluate then finds the segment holding a parameter, blends its ends with Hermite weights
 * and applies the world matrix last. The points' start and end parameters and m_length must stay
 * in the same unit, so Evaluate relies on a finished build.
 */
#include "Scenegraph/Objects/SplineNode.h"

#include <algorithm>
#include <cmath>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

struct HermiteWeights
{
    float h00, h01, h10, h11;
    explicit HermiteWeights(float f)
    {
        const float f2 = f * f;
        const float f3 = f2 * f;
        h01 = 3.0f * f2 - 2.0f * f3;
        h00 = 1.0f - h01;
        h10 = f3 - 2.0f * f2 + f;
        h11 = f3 - f2;
    }
    Core::Vector3 Blend(const Core::Vector3& p0, const Core::Vector3& p1, const Core::Vector3& t0,
                        const Core::Vector3& t1) const
    {
        return p0 * h00 + p1 * h01 + t0 * h10 + t1 * h11;
    }
};

Core::Vector3 Normalised(Core::Vector3 v)
{
    v.Normalise();
    return v;
}

// a / b, or fallback when b is 0.
float RatioOr(float a, float b, float fallback)
{
    return b != 0.0f ? a / b : fallback;
}

} // namespace

SplineNode::SplineNode()
{
    m_splineNodes.AddAllowedNodeType(kTransformablePrime);
}

SplineNode::~SplineNode() = default;

int32_t SplineNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_splineNodes);
    return count + Node::GetInputs(out + count, capacity - count);
}

void SplineNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    BuildSpline();
}

void SplineNode::CopyTo(BaseNode* target)
{
    Node::CopyTo(target);
    auto* spline = target && target->IsAKindOf(m_nodeTypeId) ? dynamic_cast<SplineNode*>(target) : nullptr;
    if (!spline)
        return;
    spline->m_showSpline = m_showSpline;
    spline->m_looping = m_looping;
    // Points read from connected nodes are not copied, because the target's next BuildSpline
    // clears its list and reads its own connections.
    if (m_fromChildNodes)
        spline->m_fromChildNodes = true;
    else
        spline->SetPoints(m_points.GetData(), m_points.GetCount());
}

void SplineNode::SetPoints(const SplinePoint* points, int32_t count)
{
    m_points.Clear();
    for (int32_t i = 0; points && i < count; ++i)
        m_points.Add(points[i]);
    m_fromChildNodes = false;
    m_showSpline = true;
    // Without this, BuildSpline would return early for supplied points and keep the results of the
    // previous build.
    m_dirty = true;
}

// The index of the point after this one. With four points, the one after point 3 is point 0 on a
// looping path and point 3 itself on an open one, so the result is a valid index either way.
int32_t SplineNode::Following(int32_t index) const
{
    if (index + 1 < m_points.GetCount())
        return index + 1;
    return m_looping ? 0 : index;
}

void SplineNode::ReadControlNodes()
{
    for (int32_t i = 0; i < m_splineNodes.GetNumNodes(); ++i)
    {
        const Node* control = AsTransformable(m_splineNodes.GetNode(i));
        if (!control)
            continue;
        const Envelope* t = control->m_transform;
        Core::Matrix rotation;
        Core::MatrixRotationZXY(rotation, t[RotationPitch].m_currentValue, t[RotationHeading].m_currentValue,
                                t[RotationBank].m_currentValue);
        // Built from rotation alone, so the control's own scale does not enter the axes; the
        // parent's still can, which is why the up vector is normalised below.
        const Core::Matrix frame = rotation * control->m_parentTransform;
        SplinePoint point;
        const Core::Vector3 local(t[PositionX].m_currentValue, t[PositionY].m_currentValue,
                                  t[PositionZ].m_currentValue);
        Core::Vector3TransformPoint(point.m_position, local, control->m_parentTransform);
        point.m_up = Normalised(frame.GetRow3(1));
        // The Z scale sets the tangent's length: doubling it doubles how strongly the control
        // pulls the curve along its Z axis.
        point.m_tangent = frame.GetRow3(2) * t[ScaleZ].m_currentValue;
        point.m_scale = Core::Vector3(t[ScaleX].m_currentValue, t[ScaleY].m_currentValue, t[ScaleZ].m_currentValue);
        // Read before the point is added, so it is the point's own index: the third point covers 2
        // to 3. Skipped connections leave no gap in the numbering.
        const float index = static_cast<float>(m_points.GetCount());
        point.m_startParameter = index;
        point.m_endParameter = index + 1.0f;
        m_points.Add(point);
    }
    // A second pass, because a point's successor does not exist yet while the first pass is adding
    // it.
    for (int32_t i = 0; i < m_points.GetCount(); ++i)
    {
        SplinePoint& point = m_points[i];
        const SplinePoint& next = m_points[Following(i)];
        point.m_nextPosition = next.m_position;
        // ComputeTcbTangents multiplies by 1 - tension, which is 0.33 times the Z scale: a scale
        // of 1 gives a tension of 0.67.
        point.m_tension = 1.0f - 0.33f * point.m_scale.z;
        point.m_continuity = 0.0f;
        point.m_bias = 0.0f;
        point.m_nextTangent = next.m_tangent;
    }
}

// Derives tension, continuity and bias tangents for scale and up; positions use the control
// points' own tangents. Each point stores both tangents of the segment it starts: the one leaving
// it and the one arriving at the next point. Start parameters must still be point indices here, as
// BuildSpline sets them.
void SplineNode::ComputeTcbTangents()
{
    const int32_t count = m_points.GetCount();
    for (int32_t l = 0; l < count; ++l)
    {
        SplinePoint& p = m_points[l];
        const int32_t n = Following(l);
        const int32_t q = Following(n);
        const SplinePoint& pn = m_points[n];
        const SplinePoint& pq = m_points[q];

        float a = (1.0f + p.m_continuity) * (1.0f - p.m_tension) * (1.0f + p.m_bias);
        const float b = (1.0f - p.m_continuity) * (1.0f - p.m_tension) * (1.0f - p.m_bias);
        float g = 1.0f;
        if (l > 0 && l < count - 1)
        {
            const float span = m_points[l + 1].m_startParameter - m_points[l - 1].m_startParameter;
            // The share of the two neighbouring intervals that lies ahead of this point; with
            // index parameters it is 1 / 2 = 0.5.
            g = RatioOr(m_points[l + 1].m_startParameter - p.m_startParameter, span, 1.0f);
        }
        else
        {
            // An end point drops the chord from its predecessor and keeps just the one ahead.
            a = 0.0f;
        }
        const float c = (1.0f - pn.m_continuity) * (1.0f - pn.m_tension) * (1.0f + pn.m_bias);
        float d = (1.0f + pn.m_continuity) * (1.0f - pn.m_tension) * (1.0f - pn.m_bias);
        float h = 1.0f;
        // The chord beyond the next point counts only if the list goes on that far; otherwise its
        // weight d becomes 0.
        if (l + 2 < count)
            h = RatioOr(pn.m_startParameter - p.m_startParameter, pq.m_startParameter - p.m_startParameter, 1.0f);
        else
            d = 0.0f;

        const SplinePoint* previous = l > 0 ? &m_points[l - 1] : nullptr;
        auto outgoing = [&](const Core::Vector3& vl, const Core::Vector3& vPrev, const Core::Vector3& vn) {
            const Core::Vector3 before = previous ? vl - vPrev : Core::Vector3();
            return (before * a + (vn - vl) * b) * g;
        };
        auto incoming = [&](const Core::Vector3& vl, const Core::Vector3& vn, const Core::Vector3& vq) {
            return ((vq - vn) * d + (vn - vl) * c) * h;
        };
        const Core::Vector3 prevScale = previous ? previous->m_scale : p.m_scale;
        const Core::Vector3 prevUp = previous ? previous->m_up : p.m_up;
        p.m_scaleOutTangent = outgoing(p.m_scale, prevScale, pn.m_scale);
        p.m_scaleInTangent = incoming(p.m_scale, pn.m_scale, pq.m_scale);
        p.m_upOutTangent = outgoing(p.m_up, prevUp, pn.m_up);
        p.m_upInTangent = incoming(p.m_up, pn.m_up, pq.m_up);
    }
}

// Sums straight chords between samples of each segment, which approximates the curve's length. The
// list must not be empty, which BuildSpline checks first.
void SplineNode::MeasureArcLength()
{
    const int32_t count = m_points.GetCount();
    m_length = static_cast<float>(count);
    // Starts just above zero so that the divisions at the end hold even when all points coincide.
    float running = 0.00001f;
    Core::Vector3 previous = m_points[0].m_position;
    for (int32_t m = 0; m < count; ++m)
    {
        SplinePoint& point = m_points[m];
        const SplinePoint& following = m_points[Following(m)];
        point.m_startLength = running;
        for (int32_t k = 0; k < kArcSamplesPerSegment; ++k)
        {
            const HermiteWeights w(static_cast<float>(k) / static_cast<float>(kArcSamplesPerSegment));
            const Core::Vector3 sample =
                w.Blend(point.m_position, following.m_position, point.m_tangent, point.m_nextTangent);
            running += (sample - previous).Length();
            previous = sample;
        }
        point.m_endLength = running;
    }
    // In this mode parameters become distances, so a long segment takes up more of the range than
    // a short one. It has to happen before the lengths are turned into fractions below.
    if (m_timeMode == 1)
    {
        for (SplinePoint& point : m_points)
        {
            point.m_startParameter = point.m_startLength;
            point.m_endParameter = point.m_endLength;
        }
        m_length = running;
    }
    for (SplinePoint& point : m_points)
    {
        // Lengths end up as fractions of the whole: 25 out of 100 becomes 0.25.
        point.m_startLength /= running;
        point.m_endLength /= running;
    }
}

// Answers whether there is a path to evaluate. Connected nodes are read again on every call, while
// points from SetPoints are processed only when marked dirty.
bool SplineNode::BuildSpline()
{
    if (m_fromChildNodes)
    {
        m_points.Clear();
        if (m_splineNodes.GetNumNodes() == 0)
            return false;
        m_dirty = true;
        ReadControlNodes();
    }
    else
    {
        if (!m_dirty)
            return true;
        for (int32_t i = 0; i < m_points.GetCount(); ++i)
        {
            // An earlier build may have left distances or normalised values here, and the tangent
            // step needs plain indices.
            m_points[i].m_startParameter = static_cast<float>(i);
            m_points[i].m_endParameter = static_cast<float>(i + 1);
        }
    }
    if (m_points.GetCount() == 0)
    {
        // Nothing transformable was connected, or the importer gave no
        // points: there is no path to measure.
        m_length = 0.0f;
        m_dirty = false;
        return false;
    }
    ComputeTcbTangents();
    MeasureArcLength();
    if (m_normaliseTime && m_length != 0.0f)
    {
        // Four looping points numbered from 0 get starts of 0, 0.25, 0.5 and 0.75, with a length
        // of 1.
        for (SplinePoint& point : m_points)
        {
            point.m_startParameter /= m_length;
            point.m_endParameter /= m_length;
        }
        m_length = 1.0f;
    }
    // The last point of an open path leads nowhere, so the path ends where that point starts: four
    // points with index parameters give 3.0001. The small excess keeps the length above zero for a
    // single point.
    if (!m_looping)
        m_length = m_points[m_points.GetCount() - 1].m_startParameter + 0.0001f;
    OnSplineBuilt();
    m_dirty = false;
    return true;
}

// Finds the segment by the first later point that starts beyond the parameter: with starts 0, 1, 2
// and 3, a parameter of 1.5 gives segment 1. Past the last start it answers the last point. The
// parameter is a reference so that the caller sees the wrapped value matching the returned
// segment.
int32_t SplineNode::FindSegment(float& parameter) const
{
    const int32_t count = m_points.GetCount();
    if (m_looping && m_length > 0.0f && parameter >= m_length)
        parameter = std::fmod(parameter, m_length);
    if (count < 2)
        return 0;
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        if (m_points[i + 1].m_startParameter > parameter)
            return i;
    }
    return count - 1;
}

void SplineNode::Evaluate(Core::Vector3& position, Core::Vector3& tangent, Core::Vector3& up, float parameter) const
{
    const int32_t count = m_points.GetCount();
    if (count == 0)
    {
        position = Core::Vector3();
        tangent = Core::Vector3(0.0f, 0.0f, 1.0f);
        return;
    }
    // NaN would pass through the comparisons and the clamp below, so it and the infinities start
    // the path instead.
    if (!std::isfinite(parameter))
        parameter = 0.0f;
    if (m_looping)
    {
        // std::fmod keeps the sign of its first argument, so a negative parameter is first raised
        // by 100 lengths. With a length of 4, -1 becomes 399 and wraps to 3.
        if (parameter < 0.0f)
            parameter = m_length * 100.0f + parameter;
        if (m_length > 0.0f)
            parameter = std::fmod(parameter, m_length);
        // A parameter far below -100 lengths stays negative; it starts the
        // path.
        parameter = std::max(parameter, 0.0f);
    }
    else
    {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        parameter = std::clamp(parameter, 0.0f, std::max(m_length, 0.0f));
    }
    const int32_t i = FindSegment(parameter);
    const int32_t next = m_looping ? (i + 1) % count : std::min(i + 1, count - 1);
    const SplinePoint& p = m_points[i];
    const SplinePoint& pn = m_points[next];
    // A segment of no parameter length (the end of an open path measured by
    // arc length, coincident control points) answers its start.
    const float span = p.m_endParameter - p.m_startParameter;
    const float f = span != 0.0f ? (parameter - p.m_startParameter) / span : 0.0f;

    const HermiteWeights w(f);
    const Core::Vector3 localPosition = w.Blend(p.m_position, p.m_nextPosition, p.m_tangent, p.m_nextTangent);
    const float f2 = f * f;
    // The derivative of the position blend. At f = 0 just m_tangent has a weight other than zero,
    // and at f = 1 just m_nextTangent, so the path leaves and arrives along the control points'
    // own tangents.
    Core::Vector3 localTangent = p.m_position * (6.0f * f2 - 6.0f * f) + p.m_nextPosition * (6.0f * f - 6.0f * f2) +
                                 p.m_tangent * (3.0f * f2 - 4.0f * f + 1.0f) + p.m_nextTangent * (3.0f * f2 - 2.0f * f);
    localTangent.Normalise();
    Core::Vector3 localUp = w.Blend(p.m_up, pn.m_up, p.m_upOutTangent, p.m_upInTangent);
    // Blending unit vectors does not in general give a unit vector.
    localUp.Normalise();

    // The position takes the world translation and the two directions do not. These are normalised
    // again because the world matrix may scale them.
    Core::Vector3TransformPoint(position, localPosition, m_worldMatrix);
    Core::Vector3TransformNormal(tangent, localTangent, m_worldMatrix);
    tangent.Normalise();
    Core::Vector3TransformNormal(up, localUp, m_worldMatrix);
    up.Normalise();
}

} // namespace Halvenmark::Scenegraph
