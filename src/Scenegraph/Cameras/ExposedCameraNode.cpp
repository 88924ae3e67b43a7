/*
 * Implements two cameras that are placed by their own values instead of transform envelopes.
 * ExposedCameraNode takes a position, a quaternion and raw projection terms; its
 * UpdateWorldTransform must run before BuildProjection, which inverts the world matrix.
 * RegionCameraNode frames a rectangle on an axis plane, and GetFraming feeds both its local
 * transform and its view, so the two agree. Both finish in TakeFiniteMatrices and share
 * FocusWithTargets for their focus.
 */
#include "Scenegraph/Cameras/ExposedCameraNode.h"

#include <cmath>
#include <numbers>

#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Scenegraph {

ExposedCameraNode::ExposedCameraNode() = default;

ExposedCameraNode::~ExposedCameraNode() = default;

int32_t ExposedCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseCameraNode::GetEnvelopes(out, capacity);
    for (Envelope* envelope : {&m_focalPlaneDistance, &m_focalRange, &m_focalBluriness, &m_priority})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix ExposedCameraNode::LocalFromValues() const
{
    Core::Vector3 position = m_position;
    Core::Quaternion orientation = m_orientation;
    if (m_flipZ)
    {
        // A mirror of the Z axis, applied to the position and the turn.
        position.z = -position.z;
        // Mirroring Z reverses turns about X and Y but not about Z, so z and w stay: 30 degrees
        // about X become -30.
        orientation.x = -orientation.x;
        orientation.y = -orientation.y;
    }
    Core::Matrix local;
    local.SetRotationQuaternion(orientation);
    // The fourth row holds the translation, as vectors are multiplied from the left.
    local.m[3][0] = position.x;
    local.m[3][1] = position.y;
    local.m[3][2] = position.z;
    return local;
}

void ExposedCameraNode::UpdateWorldTransform(TransformState&, BaseNode* parent)
{
    m_localTransform = LocalFromValues();
    // The parent's world matrix is read as it stands, so parents must be updated before their
    // children.
    if (parent)
        m_parentTransform = parent->m_worldMatrix;
    else
        m_parentTransform.SetIdentity();
    m_worldMatrix = m_localTransform * m_parentTransform;
}

CameraFocusParameters ExposedCameraNode::GetFocusParameters(float)
{
    return FocusWithTargets(*this, m_focalPlaneDistance.m_currentValue, m_focalRange.m_currentValue,
                            m_focalBluriness.m_currentValue);
}

void ExposedCameraNode::BuildProjection(float)
{
    Core::Matrix projection;
    // The angle and aspect here do not matter, since the scales they produce are overwritten
    // below. The call supplies the depth terms from the clip planes.
    Core::MatrixPerspectiveFov(projection, std::numbers::pi_v<float> / 3.0f, 1.0f, m_nearClip, m_farClip);
    projection.m[0][0] = m_projectionScaleX;
    projection.m[1][1] = m_projectionScaleY;
    // These terms are multiplied by depth, so after the divide they shift the image evenly, as an
    // off-centre lens does.
    projection.m[2][0] = m_projectionOffsetX;
    projection.m[2][1] = m_projectionOffsetY;
    Core::Matrix view;
    view.Invert(GetViewOffsetTransform() * m_worldMatrix, false);
    TakeFiniteMatrices(view, projection);
}

RegionCameraNode::RegionCameraNode() = default;

RegionCameraNode::~RegionCameraNode() = default;

int32_t RegionCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseCameraNode::GetEnvelopes(out, capacity);
    for (Envelope* envelope : {&m_topLeftX, &m_topLeftY, &m_bottomRightX, &m_bottomRightY, &m_distance,
                               &m_focalPlaneDistance, &m_focalRange, &m_focalBluriness, &m_priority})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

RegionCameraNode::Framing RegionCameraNode::GetFraming() const
{
    const float l = m_topLeftX.m_currentValue, t = m_topLeftY.m_currentValue;
    const float r = m_bottomRightX.m_currentValue, b = m_bottomRightY.m_currentValue;
    const float d = m_distance.m_currentValue;
    // With l = -2 and r = 4 the centre lies at 1 and the width is 6.
    const float across = (l + r) * 0.5f, down = (t + b) * 0.5f;
    Framing framing;
    Core::Vector3 direction;
    switch (m_axis)
    {
    case kAxisX:
        // On this plane the rectangle's horizontal values run along world Z.
        framing.centre = Core::Vector3(0.0f, down, across);
        direction = Core::Vector3(1.0f, 0.0f, 0.0f);
        framing.up = Core::Vector3(0.0f, 1.0f, 0.0f);
        break;
    case kAxisY:
        // The camera sits above the plane looking down.
        framing.centre = Core::Vector3(across, 0.0f, down);
        direction = Core::Vector3(0.0f, -1.0f, 0.0f);
        // Y cannot be up here, because it is parallel to the viewing direction.
        framing.up = Core::Vector3(0.0f, 0.0f, 1.0f);
        break;
    default:
        framing.centre = Core::Vector3(across, down, 0.0f);
        direction = Core::Vector3(0.0f, 0.0f, 1.0f);
        framing.up = Core::Vector3(0.0f, 1.0f, 0.0f);
        break;
    }
    // For kAxisY a distance of 5 puts the eye at y = 5; a negative distance moves it to the other
    // side of the plane.
    framing.eye = framing.centre - direction * d;
    // Absolute values let the corners be given in either order.
    framing.width = std::fabs(r - l);
    framing.height = std::fabs(b - t);
    return framing;
}

void RegionCameraNode::CalculateLocalTransform(BaseNode*)
{
    // The rectangle alone places the camera; the node's own transform
    // envelopes are not used. The parent's transform still applies.
    const Framing framing = GetFraming();
    Core::Matrix lookAt;
    lookAt.LookAt(framing.centre, framing.eye, framing.up);
    // LookAt yields a world-to-camera matrix, while a node's transform is the placement, hence the
    // inverse.
    m_localTransform.Invert(lookAt, false);
}

CameraFocusParameters RegionCameraNode::GetFocusParameters(float)
{
    return FocusWithTargets(*this, m_focalPlaneDistance.m_currentValue, m_focalRange.m_currentValue,
                            m_focalBluriness.m_currentValue);
}

void RegionCameraNode::BuildProjection(float)
{
    const Framing framing = GetFraming();
    Core::Matrix projection;
    // The orthographic depth range is fixed and ignores the clip planes; it reaches behind the eye
    // as well, and the distance does not change the image size.
    if (m_orthographic)
        projection.SetOrthographic(framing.width, framing.height, -2000.0f, 2000.0f);
    else
    {
        const float halfHeight = std::fabs((m_bottomRightY.m_currentValue - m_topLeftY.m_currentValue) * 0.5f);
        // The angle makes the rectangle fill the image height exactly at its own distance: half
        // height 3 at distance 3 gives 90 degrees.
        const float fieldOfView = 2.0f * std::atan(halfHeight / std::fabs(m_distance.m_currentValue));
        Core::MatrixPerspectiveFov(projection, fieldOfView, framing.width / framing.height, m_nearClip, m_farClip);
    }
    // The view frames the rectangle in world space; the parent's transform
    // does not enter it.
    Core::Matrix view;
    view.LookAt(framing.centre, framing.eye, framing.up);
    TakeFiniteMatrices(view, projection);
}

} // namespace Halvenmark::Scenegraph
