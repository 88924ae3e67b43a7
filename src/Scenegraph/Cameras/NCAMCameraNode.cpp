/*
 * Turns live tracking data into the camera's placement and lens. UpdateWorldTransform stores the
 * tracked pose in m_trackedTransform, CalculateLocalTransform multiplies it into the local
 * transform, and BuildProjection then derives the view from the world matrix and the projection
 * from the tracked or overridden angle. The pose and the angle are read separately, but both try
 * the tracking instance before the lens receiver.
 */
#include "Scenegraph/Cameras/NCAMCameraNode.h"

#include <cmath>
#include <numbers>

#include "Devices/StypeManager.h"
#include "Devices/StypeReceiver.h"
#include "Scenegraph/Cameras/CameraAngles.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;

// The first receiver's sample as it was a frame ago, when one was ever
// accepted.
const Core::StypeSample* ValidFirstReceiver()
{
    // No manager, no first receiver and no valid sample all end in null, so callers have one test
    // to make. The pointer refers to the sample itself, not to a copy made here, so use it at
    // once.
    const Core::StypeManager* stype = Core::StypeManager::GetInstance();
    const Core::StypeReceiver* receiver = stype ? stype->GetReceiver(0) : nullptr;
    return receiver && receiver->GetDelayed1().m_valid ? &receiver->GetDelayed1() : nullptr;
}

} // namespace

NCAMCameraNode::NCAMCameraNode()
{
    m_view.SetIdentity();
    m_previousView.SetIdentity();
    m_projection.SetIdentity();
}

NCAMCameraNode::~NCAMCameraNode() = default;

int32_t NCAMCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseCameraNode::GetEnvelopes(out, capacity);
    for (Envelope* envelope : {&m_fieldOfView, &m_fieldOfViewOffset, &m_focalPlaneDistance, &m_focalRange,
                               &m_focalBluriness, &m_priority, &m_aspectRatio})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

CameraFocusParameters NCAMCameraNode::GetFocusParameters(float)
{
    return FocusWithTargets(*this, m_focalPlaneDistance.m_currentValue, m_focalRange.m_currentValue,
                            m_focalBluriness.m_currentValue);
}

Core::Matrix NCAMCameraNode::GetTrackedTransform()
{
    TrackingSample sample;
    // Keep this order of sources the same as in GetTrackedFieldOfView, or the pose and the lens
    // angle could come from different devices.
    if (ReadTrackingInstance(sample))
    {
        Core::Matrix pose;
        // Element 14, for example, lands in row 3, column 2: the Z translation.
        for (int32_t i = 0; i < 16; ++i)
            pose.m[i / 4][i % 4] = static_cast<float>(sample.pose[i]);
        // The tracking system's axes are turned into ours: its right-handed
        // camera frame, inverted into a world placement, then half a turn
        // about X.
        pose.m[0][0] = -pose.m[0][0];
        // Row 0 and column 2 both change sign, so [0][2], which lies in both, keeps its own. Two
        // flips leave the determinant's sign alone, so the pose does not become a mirror image.
        pose.m[0][1] = -pose.m[0][1];
        pose.m[1][2] = -pose.m[1][2];
        pose.m[2][2] = -pose.m[2][2];
        pose.m[3][2] = -pose.m[3][2];
        Core::Matrix placement;
        placement.Invert(pose, false);
        Core::Matrix halfTurn;
        // Half turns about Z and Y together equal one about X: diag(-1, -1, 1) times diag(-1, 1,
        // -1) is diag(1, -1, -1). Multiplied from the left, it turns the camera in its own frame
        // and leaves its position alone.
        Core::MatrixRotationZXY(halfTurn, 0.0f, std::numbers::pi_v<float>, std::numbers::pi_v<float>);
        return halfTurn * placement;
    }
    if (const Core::StypeSample* sample = ValidFirstReceiver())
    {
        const auto tilt = static_cast<float>(-sample->m_tilt * kDegreesToRadians);
        const float pan = static_cast<float>(sample->m_pan * kDegreesToRadians) + std::numbers::pi_v<float>;
        const auto roll = static_cast<float>(sample->m_roll * kDegreesToRadians);
        Core::Matrix placement;
        Core::MatrixRotationZXY(placement, tilt, pan, roll);
        placement.m[3][0] = sample->m_x;
        placement.m[3][1] = sample->m_y;
        placement.m[3][2] = sample->m_z;
        return placement;
    }
    return Core::Matrix();
}

void NCAMCameraNode::UpdateWorldTransform(TransformState& ctx, BaseNode* parent)
{
    // Read before the base update, so that a local transform calculated during it uses this
    // update's pose and not the last one.
    m_trackedTransform = GetTrackedTransform();
    BaseCameraNode::UpdateWorldTransform(ctx, parent);
}

void NCAMCameraNode::CalculateLocalTransform(BaseNode* parent)
{
    // The base call has to come first: the product below is written back into m_localTransform,
    // and multiplying an old result again would apply the pose twice.
    BaseCameraNode::CalculateLocalTransform(parent);
    // The tracked pose applies after the node's own offset.
    m_localTransform = m_localTransform * m_trackedTransform;
}

float NCAMCameraNode::GetTrackedFieldOfView(float aspect)
{
    TrackingSample sample;
    if (ReadTrackingInstance(sample))
        return static_cast<float>(sample.fieldOfView);
    if (const Core::StypeSample* stype = ValidFirstReceiver())
    {
        // The receiver gives a horizontal angle, and the aspect divides its tangent, not the angle
        // itself. At 90 degrees and 16:9, tan 45 is 1, 1 / 1.7778 is 0.5625, and twice its
        // arctangent is about 58.7 degrees.
        const double half = std::tan(stype->m_horizontalFieldOfView * kDegreesToRadians * 0.5);
        return static_cast<float>(2.0 * std::atan(half / aspect) * kRadiansToDegrees);
    }
    return kUntrackedFieldOfView;
}

void NCAMCameraNode::BuildProjection(float viewportAspect)
{
    // The aspect is settled before the angle because the receiver's conversion depends on it. A
    // locked ratio wins over both the viewport's and the square default.
    float aspect = UsesViewportAspect() ? viewportAspect : 1.0f;
    if (m_lockAspectRatio)
        aspect = m_aspectRatio.m_currentValue;
    // The offset applies to the tracked angle only: an offset of 5 with no tracking gives 60 + 5 =
    // 65 degrees, while an override is taken as it is.
    const float fieldOfView = m_overrideFieldOfView ? m_fieldOfView.m_currentValue
                                                    : m_fieldOfViewOffset.m_currentValue + GetTrackedFieldOfView(aspect);
    m_lastFieldOfView = fieldOfView;
    Core::Matrix projection;
    Core::MatrixPerspectiveFov(projection, static_cast<float>(fieldOfView * kDegreesToRadians), aspect, m_nearClip,
                               m_farClip);
    // The view is the inverse of the camera's placement, so the world matrix must be up to date
    // before this runs.
    Core::Matrix view;
    view.Invert(m_worldMatrix, false);
    // An angle outside (0, 180) degrees makes no image: the last usable
    // matrices stay.
    TakeFiniteMatrices(view, projection, fieldOfView > 0.0f && fieldOfView < 180.0f);
}

} // namespace Halvenmark::Scenegraph
