#pragma once

#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Cameras/ExposedCameraNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

// The editor gizmos of the render-side cameras: an icon at the camera and
// its frustum or framed region. A camera makes its editor renderer at its
// first gizmo; nothing is drawn for the camera being looked through.

// The icon and a frustum five units deep.
void RenderCameraGizmo(Scenegraph::CameraNode& camera, Scenegraph::RenderContext& ctx);
// The icon and a frustum five units deep shaped by the projection's scales.
void RenderExposedCameraGizmo(Scenegraph::ExposedCameraNode& camera, Scenegraph::RenderContext& ctx);
// The region icon and the outline of the framed rectangle.
void RenderRegionCameraGizmo(Scenegraph::RegionCameraNode& camera, Scenegraph::RenderContext& ctx);
// One editor icon at the camera, for cameras that see all around them and
// so have no frustum to show.
void RenderCameraIconGizmo(Scenegraph::BaseCameraNode& camera, Scenegraph::RenderContext& ctx, int32_t icon);
// The stereo and head-mounted cameras' icon and the camera's frustum.
void RenderStereoCameraGizmo(Scenegraph::CameraNode& camera, Scenegraph::RenderContext& ctx);
// The tracking camera's icon and a frustum of the given vertical angle, at
// the locked aspect when one is given, else the device viewport's.
void RenderTrackingCameraGizmo(Scenegraph::BaseCameraNode& camera, Scenegraph::RenderContext& ctx,
                               float fieldOfViewDegrees, const float* lockedAspect);

} // namespace Halvenmark::Fwd
