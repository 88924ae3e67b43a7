#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"

#include "Scenegraph/EditorObjectRenderer.h"

namespace Halvenmark::Fwd {

void BoundingBoxRenderer::Draw(Scenegraph::RenderContext& ctx, Scenegraph::EditorObjectRenderer* editor,
                               Geometry geometry, const Core::Matrix& world, const Core::Vector4& colour)
{
    DrawRecord record;
    record.m_geometry = geometry;
    record.m_world = world;
    record.m_colour = colour;
    m_draws.Add(record);
    if (!editor)
        return;
    // The editor renderer draws outlines of the unit square, the unit
    // frustum and the unit circle; a cone is shown by the frustum around it.
    switch (geometry)
    {
    case kGridLines:
        editor->DrawGridLines(ctx, world, colour);
        break;
    case kConeLines:
        editor->DrawFrustum(ctx, world, colour);
        break;
    case kSphereCircle:
        editor->DrawCircleLines(ctx, world, colour);
        break;
    }
}

} // namespace Halvenmark::Fwd
