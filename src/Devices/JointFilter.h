#pragma once

#include <cstdint>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"

namespace Halvenmark::Core {

// One joint of a tracked skeleton: a position and an orientation.
struct JointTransform
{
    Vector3 m_position;
    Quaternion m_orientation;
};

// Smooths the joints of a depth-camera skeleton frame by frame. A new
// position closer than the jitter radius to the last filtered one is pulled
// towards it (the orientation by the same factor), and every result is then
// blended with the last filtered value by the smoothing weight. Correction,
// prediction and the maximum deviation radius are kept with the parameters
// but shape nothing.
class JointFilter
{
public:
    // Jitter radii are never smaller: the pull divides by the radius.
    static constexpr float kMinimumJitterRadius = 0.0001f;

    // Sizes the filter for the joints and restarts it with smoothing 0.9,
    // jitter radius 0.05 and maximum deviation radius 0.001.
    void Init(int32_t jointCount);
    // Stores the parameters and restarts every joint.
    void SetParameters(float smoothing, float correction, float prediction, float jitterRadius,
                       float maximumDeviationRadius);
    // Filters one frame: a position triple and an orientation quaternion
    // (x, y, z, w) for each joint the filter was sized for. Allocates
    // nothing.
    void Update(const float (*positions)[3], const float (*orientations)[4]);

    const Array<JointTransform>& GetOutput() const { return m_output; }
    int32_t GetJointCount() const { return m_output.GetCount(); }

    // Written by the skeleton nodes before every update, without a restart.
    float m_smoothing = 0.0f;
    float m_correction = 0.0f;
    float m_prediction = 0.0f;
    float m_jitterRadius = kMinimumJitterRadius;
    float m_maximumDeviationRadius = 0.0f;

private:
    struct JointHistory
    {
        JointTransform m_raw;
        JointTransform m_filtered;
        // 0, 1, or 2 for every frame from the third on.
        int32_t m_frameCount = 0;
    };

    Array<JointHistory> m_history;
    Array<JointTransform> m_output;
};

} // namespace Halvenmark::Core
