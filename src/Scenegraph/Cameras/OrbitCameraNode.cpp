/*
 * Converts the transform of the circled point into the placement of the camera that looks at it,
 * and lists the envelopes of the orbit camera and the focus node.
 */
#include "Scenegraph/Cameras/OrbitCameraNode.h"

namespace Halvenmark::Scenegraph {

int32_t OrbitCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = CameraNode::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_distance);
    return count;
}

void OrbitCameraNode::CalculateLocalTransform(BaseNode* parent)
{
    CameraNode::CalculateLocalTransform(parent);
    // This is a reference to the matrix that the last line overwrites, so everything needed from
    // it, the point included, must be read before then.
    const Core::Matrix& local = m_localTransform;
    Core::Vector3 forward = local.GetRow3(2);
    Core::Vector3 up = local.GetRow3(1);
    // Unit length keeps a scale in the transform from stretching the orbit distance.
    forward.Normalise();
    up.Normalise();
    // At zero the eye would coincide with its target and leave no viewing direction; a negative
    // value would put the camera in front of the point.
    float distance = m_distance.m_currentValue;
    // Written so that NaN also takes the minimum.
    if (!(distance > kMinimumDistance))
        distance = kMinimumDistance;
    Core::Matrix lookAt;
    lookAt.LookAt(Core::Vector3(0.0f, 0.0f, 0.0f), forward * -distance, up);
    Core::Matrix placement;
    placement.Invert(lookAt, false);
    // The look-at is built around the origin, then moved to the point. With the point at (0, 1,
    // 0), forward +Z and distance 10, the camera ends at (0, 1, -10).
    const Core::Vector3 point = local.GetTranslation();
    placement.m[3][0] += point.x;
    placement.m[3][1] += point.y;
    placement.m[3][2] += point.z;
    m_localTransform = placement;
}

int32_t CameraFocusNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_focusRange);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_dofAmount);
    return count;
}

} // namespace Halvenmark::Scenegraph
