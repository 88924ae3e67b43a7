#pragma once

#include <cstdint>

#include "Fwd/Render/CameraViewSet.h"
#include "Scenegraph/Cameras/ProxyCameraNode.h"

namespace Halvenmark::Fwd {

// The render-side multi camera: fills the context's camera view set, which
// the scene copies into the frame's views, with one tile per connected
// camera.
class MultiCameraNode : public Scenegraph::MultiCameraNode
{
public:
    void SetUpViews(Scenegraph::RenderContext& ctx) override;
    void ResolveOutput(Scenegraph::RenderContext&, int32_t) override {}

    // The views of the connected cameras for an output of the given size.
    // The view set has room for twelve; cameras past that are left out, with
    // one report per camera node.
    void FillViews(CameraViewSet& views, uint32_t outputWidth, uint32_t outputHeight);

private:
    bool m_reportedTooManyCameras = false;
};

} // namespace Halvenmark::Fwd
