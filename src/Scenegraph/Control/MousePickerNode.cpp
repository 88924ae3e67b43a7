/*
 * Turns a queued mouse position into a node position on a plane, and the movement between picks
 * into a rotation and a speed. RequestPick only stores the position; the next update runs Pick,
 * which decays the speed, lets FindPickPoint cast the ray and hands the former point to
 * FollowMotion. The picked point, smoothed direction and speed persist between picks, so each
 * result depends on earlier ones.
 */
#include "Scenegraph/Control/MousePickerNode.h"

#include <algorithm>
#include <cmath>

#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// The largest smoothing weight: 1 would freeze the direction for good.
constexpr float kMaxSmoothing = 0.99999f;
constexpr float kSmoothingExponent = 0.2f;
// A projection scale below this cannot be divided by.
constexpr float kMinProjectionScale = 1e-12f;

// The PlaneMode values 0 to 2 double as axis indexes here, so renumbering them would select the
// wrong component.
float Component(const Core::Vector3& v, int32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

} // namespace

int32_t MousePickerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    for (Envelope* envelope : {&m_leftButton, &m_rightButton, &m_planeOffset, &m_speedOutput, &m_directionSmoothing})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MousePickerNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    Pick(parent ? &parent->m_worldMatrix : nullptr, ctx);
}

void MousePickerNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    Node::Update(ctx, rm);
    Pick(nullptr, ctx);
}

void MousePickerNode::SetButtons(bool left, bool right)
{
    m_leftButton.m_value = left ? 1.0f : 0.0f;
    m_rightButton.m_value = right ? 1.0f : 0.0f;
}

// There is no queue behind this: a second request before the next update replaces the first.
void MousePickerNode::RequestPick(float x, float y)
{
    m_mouseX = x;
    m_mouseY = y;
    m_pickPending = true;
}

void MousePickerNode::FollowPointer(float movement)
{
    // From 0, repeated steps of 0.1 or more give 0.03, then 0.051, and approach 0.1.
    m_outputValue = 0.3f * std::clamp(movement, 0.0f, kMaxSpeedStep) + 0.7f * m_outputValue;
}

void MousePickerNode::SetRotationDefaults(float heading, float pitch, float bank)
{
    m_transform[RotationHeading].m_value = heading;
    m_transform[RotationPitch].m_value = pitch;
    m_transform[RotationBank].m_value = bank;
}

bool MousePickerNode::FindPickPoint(const Core::Matrix* parentWorld, const RenderContext& ctx,
                                    Core::Vector3& out) const
{
    // Without a usable projection there is no ray: dividing by it would put
    // NaN into the node's position.
    const float px = ctx.m_projection.m[0][0];
    const float py = ctx.m_projection.m[1][1];
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) < kMinProjectionScale ||
        std::fabs(py) < kMinProjectionScale)
        return false;
    // Undoes the projection scale to get the view-space offset at depth 1: a mouse x of 0.5 with a
    // scale of 2 gives 0.25.
    const float x = m_mouseX / px;
    const float y = m_mouseY / py;

    Core::Vector3 origin;
    Core::Vector3 direction;
    // Orthographic rays run parallel from different origins, while perspective rays share the eye
    // as origin and differ in direction.
    if (ctx.m_camera && ctx.m_camera->IsOrthographic())
    {
        origin = Core::Vector3(x, y, 0.0f);
        direction = Core::Vector3(0.0f, 0.0f, 1.0f);
    }
    else
    {
        direction = Core::Vector3(x, y, 1.0f);
        direction.Normalise();
    }

    Core::Matrix viewToNode;
    // The product leads from the parent's space to view space, so its inverse brings the ray back.
    // Without a parent the ray ends up in world space.
    if (!InverseOrIdentity(viewToNode, parentWorld ? *parentWorld * ctx.m_view : ctx.m_view))
        return false;

    if (m_planeMode == CameraViewPlane)
    {
        // The offset is a depth, not a length along the ray: at offset 5 and a direction z of 0.8
        // the ray runs 6.25 units.
        const Core::Vector3 point = origin + direction * (m_planeOffset.m_currentValue / std::fabs(direction.z));
        Core::Vector3TransformPoint(out, point, viewToNode);
        return true;
    }
    // Needed before Component is called, which would treat an unknown mode as z.
    if (m_planeMode < LocalXPlane || m_planeMode > LocalZPlane)
        return false;
    Core::Vector3TransformNormal(direction, direction, viewToNode);
    // The matrix may carry scale; normalising again makes kRayLength count in the target space's
    // units.
    direction.Normalise();
    Core::Vector3TransformPoint(origin, origin, viewToNode);
    // This is how far the whole ray moves along the plane's axis, and s is the fraction at the
    // hit. From height 10 with a direction of -0.5 and offset 0, along is -500 and s is 0.02, a
    // hit 20 units away.
    const float along = Component(direction, m_planeMode) * kRayLength;
    if (along == 0.0f)
        return false;
    const float s = (m_planeOffset.m_currentValue - Component(origin, m_planeMode)) / along;
    if (!(s >= 0.0f && s <= 1.0f))
        return false;
    out = origin + direction * (s * kRayLength);
    return true;
}

bool MousePickerNode::FollowMotion(const Core::Vector3& previous)
{
    m_lastMotion = m_pickedPosition - previous;
    m_lastMotionLength = m_lastMotion.Length();
    // The small exponent makes low settings act strongly: 0.01 already keeps about 0.4 of the old
    // direction. Negative settings are raised to 0 first, because pow would return NaN for them.
    const float g = std::clamp(std::pow(std::max(m_directionSmoothing.m_currentValue, 0.0f), kSmoothingExponent),
                               0.0f, kMaxSmoothing);
    m_smoothedDirection = m_lastMotion * (1.0f - g) + m_smoothedDirection * g;
    FollowPointer(m_lastMotionLength);
    // Too little direction to turn by: the rotation is left as it stands, and Pick carries on.
    if (m_smoothedDirection.LengthSquared() <= 0.00001f)
        return true;
    Core::Vector3 n = m_smoothedDirection;
    n.Normalise();
    SetRotationDefaults(0.0f, 0.0f, 0.0f);
    switch (m_planeMode)
    {
    case LocalXPlane: m_transform[RotationBank].m_value = std::atan2(n.y, n.z); break;
    case LocalYPlane: m_transform[RotationBank].m_value = std::atan2(n.x, n.z); break;
    case LocalZPlane: m_transform[RotationBank].m_value = std::atan2(-n.x, n.y); break;
    default:
        // The rotation has just been zeroed, so Pick only has the speed left to publish.
        if (!m_rotateToDirection)
            return false;
        m_transform[RotationHeading].m_value = std::atan2(n.x, n.z);
        m_transform[RotationPitch].m_value = std::asin(std::clamp(n.y, -1.0f, 1.0f));
        break;
    }
    return true;
}

void MousePickerNode::Pick(const Core::Matrix* parentWorld, RenderContext& ctx)
{
    // Decays before the pick, so a new drag step is blended with the reduced speed. At 0.016 per
    // step a speed of 0.1 is gone after seven steps without a pick.
    m_outputValue = std::max(m_outputValue - ctx.m_timeStep, 0.0f);
    if (m_pickPending)
    {
        m_pickPending = false;
        const Core::Vector3 previous = m_pickedPosition;
        Core::Vector3 point;
        if (FindPickPoint(parentWorld, ctx, point))
        {
            m_pickedPosition = point;
            m_transform[PositionX].m_value = point.x;
            m_transform[PositionY].m_value = point.y;
            m_transform[PositionZ].m_value = point.z;
        }
        // Also runs after a failed pick: m_pickedPosition is then unchanged, so the motion is zero
        // and the speed and direction fade.
        if (!FollowMotion(previous))
        {
            m_speedOutput.m_value = m_outputValue;
            return;
        }
    }
    // Without the flag, a bank angle set for one of the axis planes is cleared again here.
    if (!m_rotateToDirection)
        SetRotationDefaults(0.0f, 0.0f, 0.0f);
    m_speedOutput.m_value = m_outputValue;
}

} // namespace Halvenmark::Scenegraph
