/*
 * Fills two values between 0 and 1 while the viewer's gaze or a hand controller hits the node's
 * box, and drains them otherwise. Evaluate does the work: it casts rays in the node's own space,
 * records hit points and flags, and steps both values by the frame time. Update and
 * UpdateHierarchy both call it, and the m_updated flag they share decides whether a hit may fill.
 * SubmitRenderJobs and RenderBoundingBox only read the recorded points, which stay in node space,
 * so both draw them through the node's world matrix.
 */
#include "Fwd/Interactive/VRLookatTriggerNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/BoundingBox.h"
#include "Core/Renderer/BaseHMD.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Interactive/VRTouchControllerNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVRLookAtShader;
extern const size_t kVRLookAtShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEffectKey = "VRLookAtShader";
// The effect and the quad are fetched from the render services under these keys, so trigger nodes
// share them instead of each making their own.
constexpr const char* kQuadKey = "VRLookatTriggerNode/quad";
// The shortest duration a value fills over.
constexpr float kMinDuration = 0.0001f;
constexpr float kTriggerPressed = 0.1f;
// Half the edge of the box that stands for a hand controller's body.
constexpr float kControllerHalfSize = 0.2f;
// Below this the node's transform has no usable inverse.
constexpr float kMinDeterminant = 1e-20f;
// What effect-drawn node markers set as their element mode.
constexpr int32_t kMarkerElementMode = 2;
// The hands index the tracked devices, and a hand plus one is its hit point slot. The hand loop in
// Evaluate needs the two numbers to be consecutive.
constexpr int32_t kLeftHand = 0;
constexpr int32_t kRightHand = 1;
constexpr int32_t kRemote = 10;
constexpr uint32_t kButtonEnter = 1;

const Core::BoundingBox kUnitBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));

Core::Vector3 TransformPoint(const Core::Vector3& p, const Core::Matrix& m)
{
    Core::Vector3 out;
    return Core::Vector3TransformPoint(out, p, m);
}

Core::Vector3 TransformVector(const Core::Vector3& v, const Core::Matrix& m)
{
    Core::Vector3 out;
    return Core::Vector3TransformNormal(out, v, m);
}

// False for a direction of no length: such a ray is not cast.
bool Normalise(Core::Vector3& v)
{
    // Written as a negated test so that a NaN length fails too. On failure the vector is left as
    // it was.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    v = Core::Vector3(v.x / length, v.y / length, v.z / length);
    return true;
}

// The ray against the unit box: 0 from inside, else the entry distance.
bool CastAtUnitBox(const Core::Vector3& origin, const Core::Vector3& direction, float& distance)
{
    float entry = 0.0f;
    float exit = 0.0f;
    if (!Core::BoundingBox::IntersectRay(kUnitBox, origin, direction, &entry, &exit))
        return false;
    // An origin inside the box has its entry behind it, a negative distance, which becomes 0. From
    // z = -3 looking along +z the entry is 2, and Along then gives the point at z = -1.
    distance = std::max(entry, 0.0f);
    return true;
}

Core::Vector3 Along(const Core::Vector3& origin, const Core::Vector3& direction, float distance)
{
    return Core::Vector3(origin.x + direction.x * distance, origin.y + direction.y * distance,
                         origin.z + direction.z * distance);
}

void Write(Scenegraph::Envelope& envelope, float value)
{
    // Evaluate continues from m_value while RenderBoundingBox reads m_currentValue, so both must
    // hold the same number.
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

} // namespace

VRLookatTriggerNode::VRLookatTriggerNode()
{
    TakeMarkerResources();
}

VRLookatTriggerNode::~VRLookatTriggerNode() = default;

void VRLookatTriggerNode::TakeMarkerResources()
{
    // Without a device or render services nothing is taken and the pointers stay empty.
    // SubmitRenderJobs calls this again before drawing, so a node built too early gets its
    // resources then.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    if (!m_shader)
        m_shader = services->SharedBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kVRLookAtShader,
                                                 EmbeddedEffectBlob::kVRLookAtShaderSize);
    if (!m_quad)
        m_quad = services->Shared<BaseGeometry>(kQuadKey, [] { return CreateQuadGeometry(false, false, false); });
}

int32_t VRLookatTriggerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_currentValue, &m_currentValueWithButton, &m_requiredHitDuration, &m_requiredHitDurationWithButton,
          &m_lookatSpeedMultiplier, &m_hitPointSize, &m_hitPointAlpha})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t VRLookatTriggerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetInputs(out, capacity);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_hitPointImage);
    return count;
}

void VRLookatTriggerNode::ResetOutputs()
{
    Write(m_currentValue, 0.0f);
    Write(m_currentValueWithButton, 0.0f);
}

void VRLookatTriggerNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::Update(ctx, rm);
    if (!IsActiveNow(ctx) || !HasActiveFlag())
    {
        // A node that has its active flag but is outside its time is reset and still evaluated
        // below; without the flag it stops here.
        ResetState();
        if (!HasActiveFlag())
            return;
    }
    m_updated = true;
    Evaluate(ctx);
}

void VRLookatTriggerNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                          Scenegraph::BaseRenderManager* rm)
{
    Scenegraph::Node::UpdateHierarchy(parent, ctx, rm);
    // Runs with m_updated as Update or SubmitRenderJobs left it. Clearing it afterwards means
    // that, unless one of them runs again, the next call here drains both values even on a hit.
    if (HasActiveFlag())
        Evaluate(ctx);
    m_updated = false;
}

void VRLookatTriggerNode::Evaluate(Scenegraph::RenderContext& sceneCtx)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    for (int32_t i = 0; i < kHitPointCount; ++i)
    {
        // Cleared on each evaluation, so the drawing methods show the hits of the latest one only.
        m_hitPoints[i] = Core::Vector3(0.0f, 0.0f, 0.0f);
        m_hitFlags[i] = 0.0f;
    }
    bool hit = false;
    bool button = false;
    bool controllersPresent = false;
    bool handActive = false;

    // A zone scaled to nothing has no inside: it is never hit.
    const bool testable = std::fabs(m_worldMatrix.GetDeterminant3x3()) > kMinDeterminant;
    // Takes world space into the node's space, where the zone is the box from -1 to 1 whatever the
    // node's scale or rotation. Both hit tests are skipped when there is no inverse.
    Core::Matrix toNode;
    if (testable)
        toNode.Invert(m_worldMatrix, false);

    Core::BaseHMD* headset = VRTouchControllerNode::Headset();
    const bool controllers = m_checkControllers != 0 && headset;
    if (controllers)
    {
        // An active hand replaces the gaze altogether, while the remote leaves the gaze in use and
        // only adds a button. With m_checkControllers at 0 both flags stay false and the gaze
        // decides alone.
        handActive = headset->m_trackedDevices[kLeftHand].m_active || headset->m_trackedDevices[kRightHand].m_active;
        controllersPresent = handActive || headset->m_trackedDevices[kRemote].m_active;
    }

    auto castGaze = [&](Core::Vector3 origin, Core::Vector3 direction) {
        origin = TransformPoint(origin, toNode);
        direction = TransformVector(direction, toNode);
        float distance = 0.0f;
        // The direction is normalised after the transform, because the node's scale changes its
        // length; the distance is therefore in node units, as Along expects.
        if (!Normalise(direction) || !CastAtUnitBox(origin, direction, distance))
            return false;
        m_hitPoints[0] = Along(origin, direction, distance);
        m_hitFlags[0] = 1.0f;
        return true;
    };

    if (testable && !handActive)
    {
        if (ctx.m_viewSet.m_viewCount < 2)
        {
            // The camera's forward axis: the context keeps the inverse view
            // beside the view.
            hit = castGaze(ctx.m_cameraPosition, ctx.m_inverseView.GetRow3(2));
        }
        else
        {
            // The second eye is tried only when the first misses, and both write to slot 0, so a
            // gaze leaves at most one point.
            for (int32_t view = 0; view < 2 && !hit; ++view)
            {
                const Core::Vector4& eye = ctx.m_viewSet.m_eyePositions[view];
                hit = castGaze(Core::Vector3(eye.x, eye.y, eye.z), ctx.m_viewSet.m_inverseViews[view].GetRow3(2));
            }
            if (hit && headset && headset->m_trackedDevices[kRemote].m_active &&
                (headset->m_trackedDevices[kRemote].m_buttons & kButtonEnter))
                button = true;
        }
    }

    if (testable && controllers)
    {
        int32_t offsetAxes[3] = {0, 0, 0};
        Core::Matrix cameraTransform;
        VRTouchControllerNode::ReadCamera(sceneCtx, offsetAxes, cameraTransform);
        for (int32_t hand = kLeftHand; hand <= kRightHand; ++hand)
        {
            const Core::HMDTrackedDevice& device = headset->m_trackedDevices[hand];
            if (!device.m_active)
                continue;
            // Without a head-mounted camera no axis is flagged and the camera
            // transform stays the identity.
            const Core::Matrix pose =
                VRTouchControllerNode::PlaceInCameraSpace(device.m_transform, *headset, offsetAxes, cameraTransform);
            // In this product the translation row is the controller's position in node space and
            // the third row its pointing direction.
            const Core::Matrix local = pose * toNode;
            const Core::Vector3 origin = local.GetTranslation();
            Core::Vector3 direction = local.GetRow3(2);
            const Core::BoundingBox body(Core::Vector3(-kControllerHalfSize, -kControllerHalfSize, -kControllerHalfSize),
                                         Core::Vector3(kControllerHalfSize, kControllerHalfSize, kControllerHalfSize));
            Core::BoundingBox placedBody;
            Core::TransformBoundingBox(placedBody, body, local);
            float distance = 0.0f;
            const bool rayHit = Normalise(direction) && CastAtUnitBox(origin, direction, distance);
            // The body counts as well as the ray, so a controller held in or against the zone hits
            // it even when pointing away. A node scaled by 2 sees the 0.2 half edge as 0.1.
            const bool touching = placedBody.Intersects(kUnitBox);
            if (!rayHit && !touching)
                continue;
            hit = true;
            // A touch without a ray hit has no entry point, so the controller's own position is
            // recorded.
            m_hitPoints[hand + 1] = Along(origin, direction, rayHit ? distance : 0.0f);
            m_hitFlags[hand + 1] = 1.0f;
            if (device.m_indexTrigger > kTriggerPressed)
                button = true;
        }
    }

    float rate = m_lookatSpeedMultiplier.m_currentValue;
    bool buttonHit = hit;
    if (controllersPresent && handActive)
    {
        // With a hand active the second value fills only while the hitting hand holds its trigger.
        // A remote's button doubles the speed instead, and without either the speed multiplier
        // applies.
        rate = button ? 1.0f : 0.0f;
        buttonHit = hit && button;
    }
    else if (controllersPresent && button)
    {
        rate = 2.0f;
    }
    const float dt = ctx.m_timeStep;
    // With a duration of 2 seconds, a step of 0.02 adds or removes 0.01. The clamp bounds the
    // result, so a duration of 0 fills in one ordinary step.
    const float value = m_currentValue.m_value +
                        (hit && m_updated ? dt : -dt) / std::max(m_requiredHitDuration.m_currentValue, kMinDuration);
    Write(m_currentValue, std::clamp(value, 0.0f, 1.0f));
    // The rate scales filling only: at rate 2 and a duration of 2 seconds it fills in 1 second but
    // still drains in 2.
    const float withButton =
        m_currentValueWithButton.m_value +
        (buttonHit && m_updated ? dt * rate : -dt) / std::max(m_requiredHitDurationWithButton.m_currentValue, kMinDuration);
    Write(m_currentValueWithButton, std::clamp(withButton, 0.0f, 1.0f));
}

void VRLookatTriggerNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // Set before any element is added, since the marker positions handed over below are in node
    // space.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    m_updated = true;
    TakeMarkerResources();
    auto* renderManager = static_cast<RenderManager*>(rm);
    const float size = m_hitPointSize.m_currentValue;
    const float alpha = m_hitPointAlpha.m_currentValue;
    if (!m_showHitPoints || !renderManager || !m_shader || !m_quad || !(alpha > 0.0f) || !(size > 0.0f))
        return;
    D3D11::Texture* texture = m_hitPointImage.GetTexture(sceneCtx, nullptr, nullptr);
    if (!texture)
        texture = m_fallbackTexture.Get();
    const char* techniqueName = texture ? kTexturedTechnique : kFlatTechnique;
    D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName(techniqueName);
    if (!technique)
        return;
    const float p00 = ctx.m_projection.m[0][0];
    for (int32_t i = 0; i < kHitPointCount; ++i)
    {
        if (!(m_hitFlags[i] > 0.0f))
            continue;
        EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_quad.Get(), m_shader.Get());
        if (!element)
            return;
        element->m_node = this;
        element->m_alphaMode = kMarkerElementMode;
        // A p00 of 1.5 and a size of 0.03 give a width of 0.02; a p00 of zero passes the size
        // undivided.
        element->AddFloat3Parameter("QUADSIZE", Core::Vector3(p00 != 0.0f ? size / p00 : size, size, 1.0f));
        element->AddFloat4Parameter("TOUCHPOINTCOLOUR",
                                    Core::Vector4(m_hitPointColour.x, m_hitPointColour.y, m_hitPointColour.z,
                                                  m_hitFlags[i] * alpha * m_hitPointColour.w));
        element->AddFloat3Parameter("TOUCHPOINTPOS", m_hitPoints[i]);
        if (texture)
            element->AddTextureParameter("TOUCHTEXTURE", texture);
        element->m_techniqueName = techniqueName;
        element->m_technique = technique;
    }
}

void VRLookatTriggerNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    const float v = std::clamp(m_currentValue.m_currentValue, 0.0f, 1.0f);
    // Fades from white at 0 to red at 1; at 0.5 green and blue are 0.6.
    m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, m_worldMatrix,
                       Core::Vector4(1.0f, 1.0f - 0.8f * v, 1.0f - 0.8f * v, 0.8f));
    Core::Matrix marker;
    for (int32_t i = 0; i < kHitPointCount; ++i)
    {
        if (!(m_hitFlags[i] > 0.0f))
            continue;
        marker.SetScaling(0.02f, 0.02f, 0.02f);
        marker.m[3][0] = m_hitPoints[i].x;
        marker.m[3][1] = m_hitPoints[i].y;
        marker.m[3][2] = m_hitPoints[i].z;
        // Scaled by 0.02 before the node's matrix, each marker is a fiftieth of the zone's box and
        // stretches with it.
        m_boxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, marker * m_worldMatrix,
                           Core::Vector4(0.0f, 1.0f, 0.0f, 1.0f));
    }
}

} // namespace Halvenmark::Fwd
