/*
 * Turns four linked wheel nodes according to how far the controller's world position has moved
 * since the last update. SubmitRenderJobs calls UpdateWheels, which derives one spin for all
 * wheels and one steering angle for the front pair.
 */
#include "Scenegraph/Control/WheelControllerNode.h"

#include <cmath>

#include "Core/Math/MathUtils.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

namespace {

void TurnWheel(NodeInput& input, float spin, const float* steering)
{
    Node* wheel = input.GetNumNodes() > 0 ? Node::AsTransformable(input.GetNode(0)) : nullptr;
    if (!wheel)
        return;
    // Spin accumulates on the wheel's pitch, while steering replaces its heading; a null steering
    // leaves the heading untouched.
    wheel->m_transform[Node::RotationPitch].m_value += spin;
    if (steering)
        wheel->m_transform[Node::RotationHeading].m_value = *steering;
}

} // namespace

int32_t WheelControllerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (NodeInput* input : {&m_frontLeft, &m_frontRight, &m_backLeft, &m_backRight})
        AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t WheelControllerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_spinRate);
    return count;
}

void WheelControllerNode::SubmitRenderJobs(RenderContext&, BaseRenderManager*)
{
    UpdateWheels();
}

void WheelControllerNode::UpdateWheels()
{
    m_currentPosition = m_worldMatrix.GetTranslation();
    const Core::Vector3 delta = m_currentPosition - m_previousPosition;
    const float distance = delta.Length();
    float steering = 0.0f;
    // The guard avoids dividing by zero when nothing moved; the steering angle is then 0. Movement
    // straight along +z gives atan2(0, 1) + pi = pi.
    if (distance > 0.0f)
        steering = std::atan2(kSidewaysWeight * delta.x / distance, delta.z / distance) + Core::kPi;
    const float spin = m_spinRate.m_currentValue * distance;
    TurnWheel(m_frontLeft, spin, &steering);
    TurnWheel(m_frontRight, spin, &steering);
    TurnWheel(m_backLeft, spin, nullptr);
    TurnWheel(m_backRight, spin, nullptr);
    // Stored last, because the distance above needs the old position.
    m_previousPosition = m_currentPosition;
}

} // namespace Halvenmark::Scenegraph
