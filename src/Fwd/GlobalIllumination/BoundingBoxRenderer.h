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
// bone shapes), drawn with the shared effect "BoundingBoxShader" over ten
// shared geometries. Every renderer holds one reference on each of the
// eleven shared objects: the first renderer made while a device is open
// creates them, the last one destroyed lets them go, and a later renderer
// creates them anew. A renderer made without a device takes them at its
// first draw that has one.
// Every draw is also kept for the frame, so that a test can read what a
// node asked for; where no effect can be had (a plain scene-graph context,
// no device) the shapes the editor renderer has hooks for go on to it.
class BoundingBoxRenderer
{
public:
    // The shapes by kind, for callers that name them rather than read the
    // members.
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
        // normals, along y with normals. Only the bone draws them; they are
        // shared beside the eleven objects.
        kCylinder = 5,
        kShadedCylinder = 6,
        // Three great circles through the y axis, 64 segments each.
        kSphereLines = 7,
        // Two 16-segment circles at y = -1 and y = 1 joined by four lines.
        kCylinderLines = 8,
        // A 16-segment solid disc of radius 1 in the xy plane.
        kDisc = 9,
        // A four-sided capped prism from a square of corner radius 1 at
        // y = -1 to one of corner radius 0.1 at y = 1.
        kSpike = 10,
        kGeometryCount = 11,
    };
    static constexpr uint32_t kConeSegments = 16;
    static constexpr uint32_t kCircleSegments = 256;
    static constexpr uint32_t kCylinderSides = 4;
    // Shared objects every renderer holds: the effect and ten geometries.
    static constexpr int32_t kSharedObjectCount = 11;
    // The techniques of the effect: one flat colour, the flat colour faded
    // behind the first layer's depth, and solids shaded by their facets.
    static constexpr const char* kFlatTechnique = "ColorNormal";
    static constexpr const char* kSoftDepthTechnique = "ColorNormalSoftZ";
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

    // Draws any geometry (as a rule one of the members) under the world
    // matrix in one colour: soft against the first render layer's depth
    // when that layer has one, else flat; once per view of a multi-view
    // context, each into its column of the viewport. The context keeps the
    // world matrix afterwards; the viewport and projection come back.
    void Draw(RenderContext& ctx, BaseGeometry* geometry, const Core::Matrix& world, const Core::Vector4& colour);

    // Records the draw and draws the shape of that kind in the colour with
    // the technique (soft or flat as above when null); without the effect
    // it goes to the editor renderer instead (null: recorded only).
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
    // The key each shared object lives under in the device's shared table
    // (0 the effect, then the geometries in member order).
    static const char* GetSharedKey(int32_t index);

    // The eleven shared objects, in this order.
    SharedRef<BaseShader> m_boxShader;
    SharedRef<BaseGeometry> m_solidBox;
    SharedRef<BaseGeometry> m_boxLines;
    SharedRef<BaseGeometry> m_solidBox2;
    SharedRef<BaseGeometry> m_sphereLines;
    SharedRef<BaseGeometry> m_cylinderLines;
    SharedRef<BaseGeometry> m_coneLines;
    SharedRef<BaseGeometry> m_squareLines;
    SharedRef<BaseGeometry> m_disc;
    SharedRef<BaseGeometry> m_circleLines;
    SharedRef<BaseGeometry> m_spike;

private:
    bool Acquire();
    bool DrawWithEffect(RenderContext& ctx, BaseGeometry* shape, const Core::Matrix& world,
                        const Core::Vector4& colour, const char* technique);

    Core::Array<DrawRecord> m_draws;
    // The bone's cylinders.
    SharedRef<BaseGeometry> m_cylinder;
    SharedRef<BaseGeometry> m_shadedCylinder;
    int32_t m_shaderDraws = 0;
    bool m_acquired = false;
};

} // namespace Halvenmark::Fwd
