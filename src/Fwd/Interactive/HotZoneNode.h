#pragma once

#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Control/HotZoneNode.h"

namespace Halvenmark::Fwd {

// The hot zone with its editor drawing: each zone's shape in lines, red
// while it holds a test point.
class HotZoneNode : public Scenegraph::HotZoneNode
{
public:
    static Core::Vector4 HitColour() { return Core::Vector4(1.0f, 0.5f, 0.5f, 1.0f); }
    static Core::Vector4 IdleColour() { return Core::Vector4(0.6f, 1.0f, 0.6f, 0.8f); }

    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    BoundingBoxRenderer m_boxRenderer;

private:
    void DrawShape(Scenegraph::RenderContext& ctx, const Core::Matrix& world, const Core::Vector4& colour);
};

} // namespace Halvenmark::Fwd
