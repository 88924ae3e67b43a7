#include "Devices/JointFilter.h"

namespace Halvenmark::Core {

namespace {

constexpr float kDefaultSmoothing = 0.9f;
constexpr float kDefaultJitterRadius = 0.05f;
constexpr float kDefaultMaximumDeviationRadius = 0.001f;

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
    const float smoothing = m_smoothing;
    const float radius = m_jitterRadius;
    JointHistory* histories = m_history.GetData();
    JointTransform* output = m_output.GetData();
    const int32_t count = m_history.GetCount();
    // One pass over the joints with every value in locals: the loop runs
    // at every evaluation of every tracked body.
    for (int32_t i = 0; i < count; ++i)
    {
        JointHistory& history = histories[i];
        const Vector3 rawPosition(positions[i][0], positions[i][1], positions[i][2]);
        const Quaternion rawOrientation(orientations[i][0], orientations[i][1], orientations[i][2],
                                        orientations[i][3]);
        Vector3 position = rawPosition;
        Quaternion orientation = rawOrientation;
        if (history.m_frameCount == 0)
        {
            history.m_frameCount = 1;
        }
        else if (history.m_frameCount == 1)
        {
            // The second frame starts from the mean of the first two: half
            // the sum of the positions and half of the two rotations
            // combined, taken from the identity.
            position = (rawPosition + history.m_raw.m_position) * 0.5f;
            Quaternion::Slerp(orientation, Quaternion(), rawOrientation * history.m_raw.m_orientation, 0.5f);
            history.m_frameCount = 2;
        }
        else
        {
            const JointTransform& previous = history.m_filtered;
            const float distance = (rawPosition - previous.m_position).Length();
            if (distance <= radius)
            {
                // Inside the radius the new value is pulled towards the old
                // one, the more the smaller the move.
                const float t = 1.0f - distance / radius;
                position = rawPosition * (1.0f - t) + previous.m_position * t;
                Quaternion::Slerp(orientation, rawOrientation, previous.m_orientation, t);
            }
            position = position * (1.0f - smoothing) + previous.m_position * smoothing;
            Quaternion::Slerp(orientation, orientation, previous.m_orientation, smoothing);
            orientation.Normalise();
        }
        history.m_raw = {rawPosition, rawOrientation};
        history.m_filtered = {position, orientation};
        output[i] = {position, orientation};
    }
}

} // namespace Halvenmark::Core
