#include "Devices/JointFilter.h"

namespace Halvenmark::Core {

namespace {

constexpr float kDefaultSmoothing = 0.9f;
constexpr float kDefaultJitterRadius = 0.05f;
constexpr float kDefaultMaximumDeviationRadius = 0.001f;

// A (+) B: positions add, rotations compose.
JointTransform Combine(const JointTransform& a, const JointTransform& b)
{
    return {a.m_position + b.m_position, a.m_orientation * b.m_orientation};
}

// scale(A, s): the position scaled and the rotation taken part of the way
// from the identity.
JointTransform Scale(const JointTransform& a, float s)
{
    JointTransform out;
    out.m_position = a.m_position * s;
    Quaternion::Slerp(out.m_orientation, Quaternion(), a.m_orientation, s);
    return out;
}

} // namespace

void JointFilter::Init(int32_t jointCount)
{
    m_history.Clear();
    m_output.Clear();
    for (int32_t i = 0; i < jointCount; ++i)
    {
        m_history.Add(JointHistory());
        m_output.Add(JointTransform());
    }
    SetParameters(kDefaultSmoothing, 0.0f, 0.0f, kDefaultJitterRadius, kDefaultMaximumDeviationRadius);
}

void JointFilter::SetParameters(float smoothing, float correction, float prediction, float jitterRadius,
                                float maximumDeviationRadius)
{
    m_smoothing = smoothing;
    m_correction = correction;
    m_prediction = prediction;
    m_jitterRadius = jitterRadius < kMinimumJitterRadius ? kMinimumJitterRadius : jitterRadius;
    m_maximumDeviationRadius = maximumDeviationRadius;
    for (int32_t i = 0; i < m_history.GetCount(); ++i)
        m_history[i] = JointHistory();
    for (int32_t i = 0; i < m_output.GetCount(); ++i)
        m_output[i] = JointTransform();
}

void JointFilter::Update(const float (*positions)[3], const float (*orientations)[4])
{
    // The radius is a public value the owners may have written.
    if (m_jitterRadius < kMinimumJitterRadius)
        m_jitterRadius = kMinimumJitterRadius;
    const Parameters parameters{m_smoothing, m_jitterRadius};
    JointHistory* history = m_history.GetData();
    JointTransform* output = m_output.GetData();
    const int32_t count = m_history.GetCount();
    for (int32_t i = 0; i < count; ++i)
    {
        const JointTransform raw{Vector3(positions[i][0], positions[i][1], positions[i][2]),
                                 Quaternion(orientations[i][0], orientations[i][1], orientations[i][2],
                                            orientations[i][3])};
        FilterJoint(history[i], raw, parameters, output[i]);
    }
}

void JointFilter::FilterJoint(JointHistory& history, const JointTransform& raw, const Parameters& parameters,
                              JointTransform& output)
{
    Vector3 position = raw.m_position;
    Quaternion orientation = raw.m_orientation;
    if (history.m_frameCount == 0)
    {
        history.m_frameCount = 1;
    }
    else if (history.m_frameCount == 1)
    {
        // The second frame starts from the mean of the first two.
        const JointTransform mean = Scale(Combine(raw, history.m_raw), 0.5f);
        position = mean.m_position;
        orientation = mean.m_orientation;
        history.m_frameCount = 2;
    }
    else
    {
        const Vector3 previousPosition = history.m_filtered.m_position;
        const Quaternion previousOrientation = history.m_filtered.m_orientation;
        const float distance = (position - previousPosition).Length();
        if (distance <= parameters.m_jitterRadius)
        {
            // Inside the radius the new value is pulled towards the old one,
            // the more the smaller the move.
            const float t = 1.0f - distance / parameters.m_jitterRadius;
            Vector3::Lerp(position, raw.m_position, previousPosition, t);
            Quaternion::Slerp(orientation, raw.m_orientation, previousOrientation, t);
        }
        Vector3::Lerp(position, position, previousPosition, parameters.m_smoothing);
        Quaternion::Slerp(orientation, orientation, previousOrientation, parameters.m_smoothing);
        orientation.Normalise();
    }
    history.m_raw = raw;
    history.m_filtered.m_position = position;
    history.m_filtered.m_orientation = orientation;
    output.m_position = position;
    output.m_orientation = orientation;
}

} // namespace Halvenmark::Core
