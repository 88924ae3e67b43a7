/*
 * Draws the editor shapes of cameras. Every entry point first asks GizmoRenderer for the camera's
 * renderer and returns without drawing when it gets null. The perspective ones then work out the
 * view's half-width and half-height at depth one, from the field of view or from the projection's
 * scales, and pass them to DrawFrustum, which adds the icon. The region camera builds an outline
 * matrix instead, and RenderCameraIconGizmo draws an icon alone.
 */
#include "Fwd/Cameras/CameraGizmo.h"

#include <cmath>
#include <numbers>

#include "D3D11/RenderDevice.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

constexpr int32_t kCameraIcon = 46;
constexpr int32_t kRegionIcon = 19;
constexpr int32_t kStereoCameraIcon = 48;
constexpr int32_t kTrackingCameraIcon = 45;
constexpr float kFrustumDepth = 5.0f;
const Core::Vector4 kGizmoColour(1.0f, 1.0f, 1.0f, 0.7f);

// Falls back to a square aspect without render services or when a side is zero, so the callers
// never divide by zero. The casts keep the fraction: 1920 x 1080 gives 1.78, where integer
// division would give 1.
float DeviceViewportAspect()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return 1.0f;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    services->Device().GetViewport(x, y, width, height);
    return width && height ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
}

// The camera's editor renderer, or null when the camera is the one looked
// through.
Scenegraph::EditorObjectRenderer* GizmoRenderer(Scenegraph::BaseCameraNode& camera,
                                                const Scenegraph::RenderContext& ctx)
{
    // The renderer is made before the test below, so the looked-through camera gets one too. The
    // camera owns it; callers just borrow the pointer.
    if (!camera.m_editorRenderer)
        camera.m_editorRenderer = std::make_unique<EditorObjectRenderer>();
    return ctx.m_camera == &camera ? nullptr : camera.m_editorRenderer.get();
}

// halfWidth and halfHeight are measured at depth one and grow with the depth here. A 90 degree
// view of aspect 2 passes 2 and 1, which become 10 and 5 at depth 5.
void DrawFrustum(Scenegraph::EditorObjectRenderer& renderer, Scenegraph::RenderContext& ctx,
                 const Core::Matrix& world, float halfWidth, float halfHeight, int32_t icon = kCameraIcon)
{
    renderer.DrawIcon(ctx, icon, world, 0, 1.0f);
    Core::Matrix scaling;
    scaling.SetScaling(halfWidth * kFrustumDepth, halfHeight * kFrustumDepth, kFrustumDepth);
    // Row vectors: the scaling acts first, in camera space, and the world matrix then places the
    // result.
    renderer.DrawFrustum(ctx, scaling * world, kGizmoColour);
}

} // namespace

void RenderCameraGizmo(Scenegraph::CameraNode& camera, Scenegraph::RenderContext& ctx)
{
    Scenegraph::EditorObjectRenderer* renderer = GizmoRenderer(camera, ctx);
    if (!renderer)
        return;
    const float aspect = camera.m_lockAspectRatio ? camera.m_aspectRatio.m_currentValue : DeviceViewportAspect();
    const float t = std::tan(camera.FieldOfViewRadians(aspect) * 0.5f);
    DrawFrustum(*renderer, ctx, camera.m_worldMatrix, t * aspect, t);
}

void RenderExposedCameraGizmo(Scenegraph::ExposedCameraNode& camera, Scenegraph::RenderContext& ctx)
{
    Scenegraph::EditorObjectRenderer* renderer = GizmoRenderer(camera, ctx);
    if (!renderer)
        return;
    // A projection scale is the reciprocal of the half-extent at depth one: a scale of 2 gives
    // 0.5, so 2.5 at the frustum's far end.
    DrawFrustum(*renderer, ctx, camera.m_worldMatrix, 1.0f / camera.m_projectionScaleX,
                1.0f / camera.m_projectionScaleY);
}

void RenderRegionCameraGizmo(Scenegraph::RegionCameraNode& camera, Scenegraph::RenderContext& ctx)
{
    Scenegraph::EditorObjectRenderer* renderer = GizmoRenderer(camera, ctx);
    if (!renderer)
        return;
    renderer->DrawIcon(ctx, kRegionIcon, camera.m_worldMatrix, 0, 0.0f);
    const Scenegraph::RegionCameraNode::Framing framing = camera.GetFraming();
    Core::Matrix outline;
    // Half the distance between the corners: x from -2 to 4 gives a scale of 3.
    outline.SetScaling((camera.m_bottomRightX.m_currentValue - camera.m_topLeftX.m_currentValue) * 0.5f,
                       (camera.m_bottomRightY.m_currentValue - camera.m_topLeftY.m_currentValue) * 0.5f, 1.0f);
    Core::Matrix turn;
    // The outline starts in the XY plane. A quarter turn about Y makes it face along X, one about
    // X makes it face along Y, and for the remaining axis it stays as it is.
    if (camera.m_axis == Scenegraph::RegionCameraNode::kAxisX)
        turn.SetRotationY(std::numbers::pi_v<float> * 0.5f);
    else if (camera.m_axis == Scenegraph::RegionCameraNode::kAxisY)
        turn.SetRotationX(std::numbers::pi_v<float> * 0.5f);
    outline = outline * turn;
    // The centre is written after the turn, straight into the translation row, so the rotation
    // cannot move it.
    outline.m[3][0] = framing.centre.x;
    outline.m[3][1] = framing.centre.y;
    outline.m[3][2] = framing.centre.z;
    renderer->DrawGridLines(ctx, outline, kGizmoColour);
}

void RenderCameraIconGizmo(Scenegraph::BaseCameraNode& camera, Scenegraph::RenderContext& ctx, int32_t icon)
{
    if (Scenegraph::EditorObjectRenderer* renderer = GizmoRenderer(camera, ctx))
        renderer->DrawIcon(ctx, icon, camera.m_worldMatrix, 0, 1.0f);
}

void RenderStereoCameraGizmo(Scenegraph::CameraNode& camera, Scenegraph::RenderContext& ctx)
{
    Scenegraph::EditorObjectRenderer* renderer = GizmoRenderer(camera, ctx);
    if (!renderer)
        return;
    const float aspect = camera.m_lockAspectRatio ? camera.m_aspectRatio.m_currentValue : DeviceViewportAspect();
    const float t = std::tan(camera.FieldOfViewRadians(aspect) * 0.5f);
    DrawFrustum(*renderer, ctx, camera.m_worldMatrix, t * aspect, t, kStereoCameraIcon);
}

void RenderTrackingCameraGizmo(Scenegraph::BaseCameraNode& camera, Scenegraph::RenderContext& ctx,
                               float fieldOfViewDegrees, const float* lockedAspect)
{
    Scenegraph::EditorObjectRenderer* renderer = GizmoRenderer(camera, ctx);
    if (!renderer)
        return;
    const float aspect = lockedAspect ? *lockedAspect : DeviceViewportAspect();
    // The angle comes in degrees and is vertical: 60 gives t = tan(30 degrees) = 0.577, and an
    // aspect of 1.5 a half-width of 0.866.
    const float t = std::tan(fieldOfViewDegrees * (std::numbers::pi_v<float> / 180.0f) * 0.5f);
    DrawFrustum(*renderer, ctx, camera.m_worldMatrix, t * aspect, t, kTrackingCameraIcon);
}

} // namespace Halvenmark::Fwd
