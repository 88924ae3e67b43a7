/*
 * Mirrors one tracked device of the headset into the scene graph. Update and UpdateHierarchy cache
 * the head-mounted camera's recentring flags and transform in the node, and UpdateWorldTransform
 * combines that cache with the device record to build the world matrix and the output envelopes.
 * The placement therefore follows the camera that was read last, so a camera read has to come
 * before the transform pass. RenderBoundingBox then draws a marker with the resulting matrix.
 */
#include "Fwd/Interactive/VRTouchControllerNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Quaternion.h"
#include "Core/Renderer/BaseHMD.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

constexpr float kMarkerScale = 0.05f;
constexpr uint32_t kButtonFirst = 1;
constexpr uint32_t kButtonSecond = 2;
constexpr uint32_t kButtonThumb = 4;

// Writes both the stored and the evaluated value, so a reader of either one sees the same output.
void SetOutput(Scenegraph::Envelope& envelope, float value)
{
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

float Bit(uint32_t buttons, uint32_t bit)
{
    return (buttons & bit) ? 1.0f : 0.0f;
}

} // namespace

Core::BaseHMD* VRTouchControllerNode::Headset()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    return device ? device->GetHMD() : nullptr;
}

int32_t VRTouchControllerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    // The base node's envelopes come first and the count runs on from them, so the order of this
    // list decides the index of each output.
    for (Scenegraph::Envelope* envelope : {&m_controllerActive, &m_buttonA, &m_buttonB, &m_indexTrigger,
                                           &m_handTrigger, &m_thumbStickX, &m_thumbStickY, &m_thumbPressed})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void VRTouchControllerNode::ReadCamera(const Scenegraph::RenderContext& ctx, int32_t (&offsetAxes)[3],
                                       Core::Matrix& cameraTransform)
{
    // The flags are cleared before the camera is tested, but the transform is not: under another
    // kind of camera the node keeps the last headset camera's transform.
    offsetAxes[0] = offsetAxes[1] = offsetAxes[2] = 0;
    Scenegraph::BaseCameraNode* camera = ctx.m_camera;
    if (!camera || !camera->IsAKindOf(HMDCameraNode::m_nodeTypeId))
        return;
    const auto* headsetCamera = static_cast<const HMDCameraNode*>(camera);
    offsetAxes[0] = headsetCamera->m_recentreX;
    offsetAxes[1] = headsetCamera->m_recentreY;
    offsetAxes[2] = headsetCamera->m_recentreZ;
    cameraTransform = headsetCamera->m_nodeWorld;
}

void VRTouchControllerNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::Update(ctx, rm);
    if (!IsActiveNow(ctx) || !HasActiveFlag())
    {
        // A node that is not active now but still has its active flag is reset and yet goes on to
        // read the camera; only a cleared flag ends the update here.
        ResetState();
        if (!HasActiveFlag())
            return;
    }
    ReadCamera(ctx, m_offsetAxes, m_cameraTransform);
}

void VRTouchControllerNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                            Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
    if (HasActiveFlag())
        ReadCamera(ctx, m_offsetAxes, m_cameraTransform);
}

Core::Matrix VRTouchControllerNode::PlaceInCameraSpace(const Core::Matrix& pose, const Core::BaseHMD& headset,
                                                       const int32_t (&offsetAxes)[3],
                                                       const Core::Matrix& cameraTransform)
{
    // The offset must come off in tracking space, before the camera transform turns and moves the
    // pose. With a pose x of 0.5 and an average x of 0.2, a set flag gives 0.3 and a zero flag
    // leaves 0.5.
    Core::Matrix placed = pose;
    const Core::Vector3 average = headset.GetAverageOffset();
    if (offsetAxes[0])
        placed.m[3][0] -= average.x;
    if (offsetAxes[1])
        placed.m[3][1] -= average.y;
    if (offsetAxes[2])
        placed.m[3][2] -= average.z;
    return placed * cameraTransform;
}

void VRTouchControllerNode::UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent)
{
    Scenegraph::Node::UpdateWorldTransform(ctx, parent);
    // Cleared first, so the early return below reports an inactive controller while the buttons,
    // sticks and transform outputs keep their last values.
    SetOutput(m_controllerActive, 0.0f);
    Core::BaseHMD* headset = Headset();
    // The id indexes the device records directly, so 0 to 10 inclusive are accepted.
    if (!headset || m_controllerId < 0 || m_controllerId > kLastControllerId)
        return;
    const Core::HMDTrackedDevice& device = headset->m_trackedDevices[m_controllerId];
    const Core::Matrix placed = PlaceInCameraSpace(device.m_transform, *headset, m_offsetAxes, m_cameraTransform);
    // The tracked pose replaces whatever the base call left in these matrices, and both get the
    // same value.
    m_worldMatrix = placed;
    m_prevWorldMatrix = placed;

    SetOutput(m_buttonA, Bit(device.m_buttons, kButtonFirst));
    SetOutput(m_buttonB, Bit(device.m_buttons, kButtonSecond));
    SetOutput(m_thumbPressed, Bit(device.m_buttons, kButtonThumb));
    SetOutput(m_indexTrigger, device.m_indexTrigger);
    SetOutput(m_handTrigger, device.m_handTrigger);
    SetOutput(m_thumbStickX, device.m_thumbstick[0]);
    SetOutput(m_thumbStickY, device.m_thumbstick[1]);

    // Published after the base call above, so these values describe the finished placement in the
    // scene rather than feeding into it.
    const Core::Vector3 position = placed.GetTranslation();
    SetOutput(m_transform[PositionX], position.x);
    SetOutput(m_transform[PositionY], position.y);
    SetOutput(m_transform[PositionZ], position.z);
    Core::Quaternion q;
    // The sine used for the heading is clamped because rounding can push it just past 1, where
    // asin returns NaN. A 30 degree turn about y (w 0.966, y 0.259) gives 0.5 and so 0.524
    // radians.
    q.SetFromMatrix(placed);
    const float x = q.x;
    const float y = q.y;
    const float z = q.z;
    const float w = q.w;
    // The one-argument arctangent keeps pitch and bank within -pi/2..pi/2.
    SetOutput(m_transform[RotationHeading], std::asin(std::clamp(-2.0f * (x * z - w * y), -1.0f, 1.0f)));
    // A 120 degree turn about x (w 0.5, x 0.866) gives 0.866 / -0.5 = -1.732, which reads as -60
    // degrees.
    SetOutput(m_transform[RotationPitch], std::atan(2.0f * (w * x + y * z) / (w * w - x * x - y * y + z * z)));
    SetOutput(m_transform[RotationBank], std::atan(2.0f * (w * z + x * y) / (w * w + x * x - y * y - z * z)));
    // Written last from the device's own flag; the pose and buttons above are published even when
    // that flag is off.
    SetOutput(m_controllerActive, device.m_active ? 1.0f : 0.0f);
}

void VRTouchControllerNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Id 1 keeps this blue, as does a negative id; 0 turns green and higher ids purple.
    Core::Vector4 colour(0.6f, 0.6f, 1.0f, 1.0f);
    if (m_controllerId == 0)
        colour = Core::Vector4(0.6f, 1.0f, 0.6f, 1.0f);
    else if (m_controllerId > 1)
        colour = Core::Vector4(0.8f, 0.5f, 0.8f, 1.0f);
    Core::Matrix scale;
    scale.SetScaling(kMarkerScale, kMarkerScale, kMarkerScale);
    m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, scale * m_worldMatrix, colour);
}

} // namespace Halvenmark::Fwd
