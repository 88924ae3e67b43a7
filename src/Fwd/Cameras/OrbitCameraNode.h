#pragma once

#include "Fwd/Cameras/CameraGizmo.h"
#include "Scenegraph/Cameras/OrbitCameraNode.h"

namespace Halvenmark::Fwd {

// The render-side orbit camera: the engine orbit camera with the camera
// gizmo.
class OrbitCameraNode : public Scenegraph::OrbitCameraNode
{
public:
    void RenderGizmo(Scenegraph::RenderContext& ctx) override { RenderCameraGizmo(*this, ctx); }
};

} // namespace Halvenmark::Fwd
