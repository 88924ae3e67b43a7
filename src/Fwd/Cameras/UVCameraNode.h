#pragma once

#include <memory>

#include "Scenegraph/Cameras/UVCameraNode.h"

namespace Halvenmark::Fwd {

class VisionProcessingUtils;

// The render-side UV camera: after the render it fills the gutter around
// the texture islands of the layer's output, so that filtered lookups near
// island edges do not bleed.
class UVCameraNode : public Scenegraph::UVCameraNode
{
public:
    static constexpr uint32_t m_nodeTypeId = Scenegraph::kUVCameraPrime;

    UVCameraNode();
    ~UVCameraNode() override;

    // With a border asked for, replaces the colour target of the context's
    // current render layer (else the render manager's first) by its filled
    // copy; the old target goes back to the render-target cache.
    void ResolveOutput(Scenegraph::RenderContext& ctx, int32_t flag) override;

private:
    std::unique_ptr<VisionProcessingUtils> m_vision;
};

} // namespace Halvenmark::Fwd
