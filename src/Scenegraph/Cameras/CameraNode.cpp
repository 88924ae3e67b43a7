/*
 * Builds a camera's view and projection from its envelopes and works out its depth-of-field focus.
 * BuildProjection settles the aspect, then the angle or orthographic size, adds the film offset
 * and passes both matrices to TakeFiniteMatrices, which keeps the earlier pair if the new one is
 * unusable. It reads current envelope values and m_worldMatrix, so both must be up to date before
 * it runs.
 */
#include "Scenegraph/Cameras/CameraNode.h"

#include <cmath>
#include <numbers>

#include "Scenegraph/Cameras/CameraAngles.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr float kInFocusShare = 0.4f;

} // namespace

CameraNode::CameraNode() = default;

CameraNode::~CameraNode() = default;

int32_t CameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseCameraNode::GetEnvelopes(out, capacity);
    for (Envelope* envelope : {&m_zoom, &m_fieldOfViewY, &m_focalPlaneDistance, &m_focalRange, &m_focalBluriness,
                               &m_priority, &m_aspectRatio, &m_filmOffsetX, &m_filmOffsetY})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void CameraNode::CopyTo(BaseNode* target)
{
    BaseCameraNode::CopyTo(target);
    // A target of another class receives only the base part.
    auto* camera = dynamic_cast<CameraNode*>(target);
    if (!camera)
        return;
    m_zoom.ShareKeyframesWith(&camera->m_zoom);
    m_fieldOfViewY.ShareKeyframesWith(&camera->m_fieldOfViewY);
    camera->m_fieldOfViewAsX = m_fieldOfViewAsX;
    camera->m_useFieldOfView = m_useFieldOfView;
}

CameraFocusParameters CameraNode::GetFocusParameters(float)
{
    return FocusWithTargets(*this, m_focalPlaneDistance.m_currentValue, m_focalRange.m_currentValue,
                            m_focalBluriness.m_currentValue);
}

CameraFocusParameters FocusWithTargets(const BaseNode& camera, float planeDistance, float range, float bluriness)
{
    // Only direct children count, and the last focus target decides.
    for (int32_t i = 0; i < camera.GetNumChildren(); ++i)
    {
        BaseNode* child = camera.GetChild(i);
        auto* focus = child && child->IsAKindOf(kCameraFocusPrime) ? dynamic_cast<Node*>(child) : nullptr;
        if (!focus)
            continue;
        // The distance is measured in the camera's own space: a target at local (3, 0, 4) focuses
        // at 5, whatever scale the camera has.
        planeDistance = focus->m_localTransform.GetTranslation().Length();
        const Core::Envelope* focusRange = focus->GetEnvelope("Focus Range");
        const Core::Envelope* amount = focus->GetEnvelope("DOF Amount");
        // A target lacking an envelope keeps the value reached so far, from an earlier target or
        // from the caller.
        range = focusRange ? focusRange->m_currentValue : range;
        bluriness = amount ? amount->m_currentValue : bluriness;
    }
    CameraFocusParameters focus;
    focus.m_focalPlaneDistance = planeDistance;
    focus.m_focalRange = range;
    focus.m_inFocusRange = kInFocusShare * range;
    focus.m_bluriness = bluriness;
    return focus;
}

float CameraNode::GetFieldOfViewY()
{
    if (m_useFieldOfView)
        return m_fieldOfViewY.m_currentValue;
    // The zoom is the cotangent of the half angle, and 360 / pi doubles that half and turns it
    // into degrees. Zoom 1 gives 90; zoom 0 gives 180 rather than a division by zero, and
    // BuildProjection then refuses the angle.
    return static_cast<float>(std::atan2(1.0, static_cast<double>(m_zoom.m_currentValue)) * 360.0 / std::numbers::pi);
}

Core::Matrix CameraNode::GetViewOffsetTransform()
{
    return Core::Matrix();
}

float CameraNode::ProjectionAspect(float viewportAspect)
{
    float aspect = UsesViewportAspect() ? viewportAspect : 1.0f;
    if (m_lockAspectRatio)
        aspect = m_aspectRatio.m_currentValue;
    return aspect;
}

float CameraNode::FieldOfViewRadians(float aspect)
{
    float radians = static_cast<float>(static_cast<double>(GetFieldOfViewY()) * kDegreesToRadians);
    // The angle from the zoom is already vertical, so both switches are needed. A horizontal 90
    // degrees at aspect 2 becomes 2 * atan(0.5), about 53 degrees vertically.
    if (m_fieldOfViewAsX && m_useFieldOfView)
        radians = 2.0f * std::atan(std::tan(radians * 0.5f) / aspect);
    return radians;
}

void CameraNode::BuildProjection(float viewportAspect)
{
    const float aspect = ProjectionAspect(viewportAspect);
    Core::Matrix projection;
    bool lensUsable = true;
    if (m_orthographic)
    {
        float zoom = m_zoom.m_currentValue;
        // Written so that NaN also takes the minimum.
        if (!(zoom > kMinimumOrthographicZoom))
            zoom = kMinimumOrthographicZoom;
        // Zoom 2 gives a view 1 unit high, and the minimum zoom one of 2000 units.
        const float height = (1.0f / zoom) * 2.0f;
        projection.SetOrthographic(height * aspect, height, m_nearClip, m_farClip);
    }
    else
    {
        // An angle of 0, or of half a turn and more (a zero or negative
        // zoom), makes no image; the tangent near half a turn is only large
        // and of the wrong sign, not infinite.
        const float radians = FieldOfViewRadians(aspect);
        // NaN fails both comparisons, so it is refused too.
        lensUsable = radians > 0.0f && radians < std::numbers::pi_v<float>;
        Core::MatrixPerspectiveFov(projection, radians, aspect, m_nearClip, m_farClip);
    }

    // The film offset, plus the sub-pixel jitter the scene asks for, moves
    // the image in normalised device units after the divide.
    Core::Matrix offset;
    offset.SetTranslation(m_filmOffsetX.m_currentValue + m_projectionOffset.x,
                          m_filmOffsetY.m_currentValue + m_projectionOffset.y, 0.0f);
    // Multiplying on the right scales the shift by w, so after the divide it is the same at every
    // depth.
    projection = projection * offset;

    Core::Matrix view;
    // The view is the inverse of the camera's placement; a world matrix with zero scale has no
    // usable inverse and is rejected below.
    view.Invert(GetViewOffsetTransform() * m_worldMatrix, false);
    TakeFiniteMatrices(view, projection, lensUsable);
}

void CameraNode::SetZoom(float zoom)
{
    m_zoom.m_value = zoom;
    m_zoom.m_currentValue = zoom;
}

} // namespace Halvenmark::Scenegraph
