#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"

namespace Halvenmark::Scenegraph {
class EditorObjectRenderer;
class RenderContext;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

// Flat-colour editor overlays of primitive shapes: the cone lines, the
// one-cell grid and the circles of an attenuation sphere. Every draw is kept
// for the frame, so that an editor renderer or a test can read what a node
// asked for; the shapes the editor renderer has line hooks for go on to it.
class BoundingBoxRenderer
{
public:
    enum Geometry : int32_t
    {
        // Apex at the origin, a 16-segment unit circle at z = 1, lines from
        // the apex to every circle point and around the circle.
        kConeLines = 0,
        // The outline of the square -1..1 in x and y.
        kGridLines = 1,
        // One 256-segment unit circle in the xy plane.
        kSphereCircle = 2,
    };
    static constexpr uint32_t kConeSegments = 16;
    static constexpr uint32_t kCircleSegments = 256;

    struct DrawRecord
    {
        Geometry m_geometry = kGridLines;
        Core::Matrix m_world;
        Core::Vector4 m_colour;
    };

    BoundingBoxRenderer() = default;
    BoundingBoxRenderer(const BoundingBoxRenderer&) = delete;
    BoundingBoxRenderer& operator=(const BoundingBoxRenderer&) = delete;

    // Records the draw and hands it to the editor renderer (null: recorded
    // only).
    void Draw(Scenegraph::RenderContext& ctx, Scenegraph::EditorObjectRenderer* editor, Geometry geometry,
              const Core::Matrix& world, const Core::Vector4& colour);
    // Forgets the recorded draws; their storage is kept.
    void ClearDraws() { m_draws.Clear(); }
    const Core::Array<DrawRecord>& GetDraws() const { return m_draws; }

private:
    Core::Array<DrawRecord> m_draws;
};

} // namespace Halvenmark::Fwd
