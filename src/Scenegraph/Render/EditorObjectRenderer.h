#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::Scenegraph {

class RenderContext;

// The gizmo a manipulated node shows: its matrices and current values.
struct GizmoDesc
{
    Core::Matrix m_worldMatrix;
    Core::Matrix m_parentMatrix;
    Core::Vector3 m_value;
    // The current rotation, for the turn gizmos.
    Core::Vector3 m_angles;
};

// The editor's overlay drawer. Scene-graph code draws line shapes, icons and
// the move, rotate and scale manipulators through it without knowing the
// renderer: the drawing primitives are virtual (this base draws and hits
// nothing; the render core's renderer draws for real), and the manipulator,
// falloff and grid helpers are built on them, so they work with any
// implementation. The handle picks and drags of the first block are the
// root's editing seam; this base finds no handle and changes nothing there.
class EditorObjectRenderer
{
public:
    static constexpr int32_t kNoHandle = -1;

    virtual ~EditorObjectRenderer() = default;

    virtual int32_t PickMoveHandle(RenderContext&, const GizmoDesc&, const Core::Vector2&, int32_t, uint32_t) { return kNoHandle; }
    virtual int32_t PickTurnHandle(RenderContext&, const GizmoDesc&, const Core::Vector2&, int32_t, uint32_t) { return kNoHandle; }
    virtual int32_t PickScaleHandle(RenderContext&, const GizmoDesc&, const Core::Vector2&, int32_t, uint32_t) { return kNoHandle; }
    virtual int32_t PickUniformScaleHandle(RenderContext&, const GizmoDesc&, const Core::Vector2&, int32_t, uint32_t) { return kNoHandle; }
    virtual int32_t PickMoveHandle2D(RenderContext&, const GizmoDesc&, const Core::Vector2&, int32_t, uint32_t) { return kNoHandle; }
    virtual int32_t PickTurnHandle2D(RenderContext&, const GizmoDesc&, const Core::Vector2&, int32_t, uint32_t) { return kNoHandle; }
    virtual int32_t PickScaleHandle2D(RenderContext&, const GizmoDesc&, const Core::Vector2&, int32_t, uint32_t) { return kNoHandle; }

    // Each drag answers whether the value changed; without a gizmo to drag
    // nothing changes.
    virtual bool DragMoveHandle(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t) { return false; }
    virtual bool DragMoveAxis(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t) { return false; }
    virtual bool DragTurnHandle(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t, const Core::Matrix&, int32_t) { return false; }
    virtual bool DragTurnAxis(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t, const Core::Matrix&, int32_t) { return false; }
    virtual bool DragScaleHandle(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t) { return false; }
    virtual bool DragScaleAxis(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t) { return false; }
    virtual bool DragUniformScale(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t) { return false; }
    virtual bool DragMoveHandle2D(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t) { return false; }
    virtual bool DragTurnHandle2D(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t, const Core::Matrix&, int32_t) { return false; }
    virtual bool DragScaleHandle2D(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t) { return false; }
    virtual bool DragUniformScale2D(Core::Vector3&, RenderContext&, const GizmoDesc&, const Core::Vector3&, const Core::Vector2&, const Core::Vector2&, int32_t) { return false; }

    // Draws the editor grid in the plane normal to the given axis: the
    // viewport grid with that extent, subdivisions and step.
    virtual void RenderGrid(RenderContext& ctx, int32_t axis, float extent, float subdivisions, float step)
    {
        DrawViewportGrid(ctx, axis, extent, static_cast<int32_t>(subdivisions), step);
    }

    // ---- Drawing and picking primitives -------------------------------------
    // This base draws nothing and hits nothing; the render core's renderer
    // draws for real. A colour is red, green, blue, alpha.

    // Whether the screen point (-1..1, y up) lies on the projected polygons
    // of the icon layer under the transform, or within 0.03 of their edges.
    virtual bool HitTestIcon(RenderContext&, const Core::Vector2& /*point*/, const Core::Matrix& /*transform*/,
                             int32_t /*layer*/, int32_t /*unused*/ = 0)
    {
        return false;
    }
    // One of the icon library's layers at the transform; highlighted icons
    // are pale yellow. With boundDepth the icon ignores the layer's depth.
    virtual void DrawIcon(RenderContext&, const Core::Matrix& /*transform*/, int32_t /*layer*/, bool /*highlight*/,
                          bool /*boundDepth*/)
    {
    }
    // The icon form the node gizmos call: icon number, world matrix, then the
    // highlight and bound-depth flags as numbers.
    virtual void DrawIcon(RenderContext& ctx, int32_t icon, const Core::Matrix& world, int32_t mode, float scale)
    {
        DrawIcon(ctx, world, icon, mode != 0, scale != 0.0f);
    }
    virtual void DrawCone(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    virtual void DrawBox(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    // The edges of the cube -1..1.
    virtual void DrawBoxLines(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    // `count` segments: 2 x count points and 2 x count colours.
    virtual void DrawLines(RenderContext&, const Core::Matrix& /*transform*/, const Core::Vector3* /*points*/,
                           const Core::Vector4* /*colours*/, uint32_t /*count*/)
    {
    }
    // The unit circle in the XY plane.
    virtual void DrawCircleLines(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    virtual void DrawArrow(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    // The outline of the unit square (-1 to 1 in x and y) under the given
    // transform.
    virtual void DrawGridLines(RenderContext&, const Core::Matrix& /*transform*/, const Core::Vector4& /*colour*/) {}
    virtual void DrawQuad(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    // An endless grid on the transform's XY plane, four lines a unit.
    virtual void DrawGridPlane(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    virtual void DrawSphereLines(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    virtual void DrawCylinderLines(RenderContext&, const Core::Matrix&, const Core::Vector4&) {}
    // The unit frustum (apex at the origin, far face at z = 1 from -1 to 1
    // in x and y) under the given transform.
    virtual void DrawFrustum(RenderContext&, const Core::Matrix& /*transform*/, const Core::Vector4& /*colour*/) {}

    // ---- Manipulators ---------------------------------------------------------
    // Screen points are -1..1 with y up. Drags start from the start value and
    // answer whether it changed, writing the out value only then. Euler
    // angles are pitch (x), heading (y), bank (z) in radians. A hide mask bit
    // i hides handle i; `selected` is the highlighted handle.

    // The world size that keeps a unit gizmo at the point a constant size on
    // screen.
    static float GetGizmoScale(const RenderContext& ctx, const Core::Matrix& transform, const Core::Vector3& point);
    // The ray through the screen point, in the transform's input space.
    static void GetPickRay(Core::Vector3& origin, Core::Vector3& direction, const RenderContext& ctx,
                           const Core::Matrix& transform, const Core::Vector2& point);
    // The nearest of twelve projected segments (24 points) within the
    // threshold, or -1; distance gets the smallest distance in any case.
    static int32_t PickLineSegments(float& distance, const Core::Vector2& point, const Core::Vector3* segments,
                                    const Core::Matrix& transform, const Core::Matrix& viewProjection,
                                    float threshold);

    void DrawTranslateGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector3& point,
                            const Core::Matrix& orientation, int32_t selected, uint32_t hideMask);
    int32_t PickTranslateGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector3& point,
                               const Core::Matrix& orientation, const Core::Vector2& screen, uint32_t hideMask);
    static bool DragTranslateHandle(Core::Vector3& out, const RenderContext& ctx, const Core::Matrix& parent,
                                    const Core::Vector3& start, const Core::Matrix& orientation,
                                    const Core::Vector2& s0, const Core::Vector2& s1, int32_t handle);
    // Mode 1 moves along y, every other mode in x and z.
    static bool DragTranslateFree(Core::Vector3& out, const RenderContext& ctx, const Core::Matrix& parent,
                                  const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                                  int32_t mode);

    // Rotation mode 0 turns every ring by the whole rotation, 1 each ring by
    // its own angle and those applied after it, any other the parent's axes.
    void DrawRotateGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector3& point,
                         const Core::Vector3& angles, int32_t rotationMode, int32_t selected, uint32_t hideMask);
    int32_t PickRotateGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector3& point,
                            const Core::Vector3& angles, const Core::Vector2& screen, int32_t rotationMode,
                            uint32_t hideMask);
    static bool DragRotateHandle(Core::Vector3& out, const RenderContext& ctx, const Core::Matrix& parent,
                                 const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                                 int32_t handle, const Core::Matrix& frame, int32_t rotationMode);
    static bool DragRotateFree(Core::Vector3& out, const Core::Vector3& start, const Core::Vector2& s0,
                               const Core::Vector2& s1, int32_t mode, const Core::Matrix& frame,
                               int32_t rotationMode);
    // Euler angles whose rotation matches the start rotation followed by the
    // delta, by coordinate search from the guess; the change from the start
    // is wrapped once into -pi..pi. Also written to out.
    static Core::Vector3 SolveEulerAngles(const Core::Vector3& start, Core::Vector3& out, const Core::Matrix& delta,
                                          const Core::Vector3& guess, float amount);
    // The largest number of search steps SolveEulerAngles takes.
    static constexpr int32_t kSolveIterations = 10000;

    void DrawScaleGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector3& point,
                        int32_t selected, uint32_t hideMask);
    int32_t PickScaleGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector3& point,
                           const Core::Vector2& screen, uint32_t hideMask);
    static bool DragScaleHandle(Core::Vector3& out, const RenderContext& ctx, const Core::Matrix& parent,
                                const Core::Vector3& start, const Core::Vector2& s0, const Core::Vector2& s1,
                                int32_t handle);
    static bool DragScaleFree(Core::Vector3& out, const Core::Vector3& start, const Core::Vector2& s0,
                              const Core::Vector2& s1, int32_t mode);
    void DrawUniformScaleGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector3& point,
                               bool highlight);
    int32_t PickUniformScaleGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector3& point,
                                  const Core::Vector2& screen);
    // Never below zero: a scale that reaches 0 stays there.
    static bool DragUniformScale(Core::Vector3& out, const Core::Vector3& start, const Core::Vector2& s0,
                                 const Core::Vector2& s1);

    void Draw2DMoveGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector2& position,
                         int32_t selected, uint32_t hideMask);
    int32_t Pick2DMoveGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector2& position,
                            const Core::Vector2& screen, uint32_t hideMask);
    static bool Drag2DMove(Core::Vector2& out, const RenderContext& ctx, const Core::Vector2& start,
                           const Core::Vector2& s0, const Core::Vector2& s1, int32_t handle);
    // The additive 2D scale: the same as a 2D move.
    static bool Drag2DScaleAdditive(Core::Vector2& out, const RenderContext& ctx, const Core::Vector2& start,
                                    const Core::Vector2& s0, const Core::Vector2& s1, int32_t handle)
    {
        return Drag2DMove(out, ctx, start, s0, s1, handle);
    }
    void Draw2DRotateGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector2& position, float angle,
                           int32_t selected, uint32_t hideMask);
    int32_t Pick2DRotateGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector2& position,
                              float angle, const Core::Vector2& screen, uint32_t hideMask);
    static bool Drag2DRotate(float& out, const RenderContext& ctx, float start, const Core::Vector2& s0,
                             const Core::Vector2& s1);
    void Draw2DScaleGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector2& position,
                          int32_t selected, uint32_t hideMask);
    void Draw2DUniformScaleGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector2& position,
                                 int32_t selected, uint32_t hideMask);
    int32_t Pick2DScaleGizmo(RenderContext& ctx, const Core::Matrix& parent, const Core::Vector2& position,
                             const Core::Vector2& screen, uint32_t hideMask);
    static bool Drag2DScale(Core::Vector2& out, const RenderContext& ctx, const Core::Vector2& start,
                            const Core::Vector2& s0, const Core::Vector2& s1, int32_t handle);

    // ---- Falloff volumes and the viewport grid -------------------------------
    // Shape 0 draws nothing, 1 a box, 5 a grid plane, any other a sphere.
    void DrawFalloff(RenderContext& ctx, const Core::Vector4& colour, const Core::Matrix& transform, float inner,
                     float outer, const Core::Vector3& size, int32_t shape);
    void DrawFalloffSphere(RenderContext& ctx, const Core::Vector4& colour, const Core::Matrix& transform,
                           float inner, float outer);
    void DrawFalloffBox(RenderContext& ctx, const Core::Vector4& colour, const Core::Matrix& transform, float inner,
                        float outer, const Core::Vector3& size);
    // The grid through the origin on the plane normal to the axis, with its
    // two axis lines and two far circles.
    void DrawViewportGrid(RenderContext& ctx, int32_t axis, float extent, int32_t subdivisions, float step);
    // The most lines one list of the viewport grid holds.
    static constexpr uint32_t kMaxGridLines = 1024;

    // Three orthogonal unit circles (in the XY, YZ and ZX planes) under the
    // transform: a sphere's outline that reads from any side.
    void DrawSphereCircles(RenderContext& ctx, const Core::Matrix& transform, const Core::Vector4& colour);
};

} // namespace Halvenmark::Scenegraph
