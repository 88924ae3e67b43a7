#pragma once

#include "Fwd/Cameras/CameraGizmo.h"
#include "Scenegraph/Cameras/ExposedCameraNode.h"

namespace Halvenmark::Fwd {

// The render-side exposable camera: the engine camera with its gizmo.
class ExposedCameraNode : public Scenegraph::ExposedCameraNode
{
public:
    void RenderGizmo(Scenegraph::RenderContext& ctx) override { RenderExposedCameraGizmo(*this, ctx); }
};

// The render-side region camera: the engine camera with its gizmo.
class RegionCameraNode : public Scenegraph::RegionCameraNode
{
public:
    void RenderGizmo(Scenegraph::RenderContext& ctx) override { RenderRegionCameraGizmo(*this, ctx); }
};

} // namespace Halvenmark::Fwd
