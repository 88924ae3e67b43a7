#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Scenegraph {
class EditorObjectRenderer;
class RenderContext;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

// Flat-colour editor overlays of primitive shapes (node bounds, light cones,
// bone shapes), drawn with the shared effect "BoundingBoxShader" over shared
// geometries. The effect and the geometries are the device's, shared: the
// first renderer that draws with a device takes them, the last one lets them
// go.
// Every draw is also kept for the frame, so that a test can read what a
// node asked for; where no effect can be had (a plain scene-graph context,
// no device) the shapes the editor renderer has hooks for go on to it.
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
        // The twelve edges of the cube -1..1.
        kBoxLines = 3,
        // The solid cube -1..1.
        kBox = 4,
        // Four-sided cylinders of radius 1 from -0.5 to 0.5: along z without
        // normals, along y with normals for the shaded technique.
        kCylinder = 5,
        kShadedCylinder = 6,
        kGeometryCount = 7,
    };
    static constexpr uint32_t kConeSegments = 16;
    static constexpr uint32_t kCircleSegments = 256;
    static constexpr uint32_t kCylinderSides = 4;
    // The techniques of the effect: one flat colour, and solids shaded by
    // how much they face the viewer.
    static constexpr const char* kFlatTechnique = "ColorNormal";
    static constexpr const char* kShadedTechnique = "SolidShaded";

    struct DrawRecord
    {
        Geometry m_geometry = kGridLines;
        Core::Matrix m_world;
        Core::Vector4 m_colour;
    };

    BoundingBoxRenderer();
    ~BoundingBoxRenderer();
    BoundingBoxRenderer(const BoundingBoxRenderer&) = delete;
    BoundingBoxRenderer& operator=(const BoundingBoxRenderer&) = delete;

    // Records the draw and draws the geometry under the world matrix in the
    // colour ("BOXCOLOUR") with the technique (the flat one when null);
    // without the effect it goes to the editor renderer instead (null:
    // recorded only).
    void Draw(Scenegraph::RenderContext& ctx, Scenegraph::EditorObjectRenderer* editor, Geometry geometry,
              const Core::Matrix& world, const Core::Vector4& colour, const char* technique = nullptr);
    void Draw(Scenegraph::RenderContext& ctx, Geometry geometry, const Core::Matrix& world,
              const Core::Vector4& colour)
    {
        Draw(ctx, nullptr, geometry, world, colour);
    }
    // The box edges of local bounds (min x, y, z, then max x, y, z) under
    // the world matrix, in the bounds colour (1, 1, 1, 0.8).
    void DrawBounds(Scenegraph::RenderContext& ctx, const float (&bounds)[6], const Core::Matrix& world);
    // Forgets the recorded draws; their storage is kept.
    void ClearDraws() { m_draws.Clear(); }
    const Core::Array<DrawRecord>& GetDraws() const { return m_draws; }

    // The shared effect and geometries, taken at the first call with a
    // device; null without one.
    BaseShader* GetShader();
    BaseGeometry* GetGeometry(Geometry geometry);
    // Draws that reached the effect.
    int32_t GetShaderDrawCount() const { return m_shaderDraws; }

private:
    bool Acquire();
    bool DrawWithEffect(RenderContext& ctx, Geometry geometry, const Core::Matrix& world,
                        const Core::Vector4& colour, const char* technique);

    Core::Array<DrawRecord> m_draws;
    SharedRef<BaseShader> m_shader;
    SharedRef<BaseGeometry> m_geometries[kGeometryCount];
    int32_t m_shaderDraws = 0;
    bool m_acquired = false;
};

} // namespace Halvenmark::Fwd
