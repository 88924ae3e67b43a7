#pragma once

#include "Fwd/Cameras/CameraGizmo.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Fwd {

// The render-side camera: the engine camera with its editor gizmo.
class CameraNode : public Scenegraph::CameraNode
{
public:
    CameraNode() = default;
    ~CameraNode() override = default;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override { RenderCameraGizmo(*this, ctx); }
};

} // namespace Halvenmark::Fwd
