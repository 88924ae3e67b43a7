// The root's pick-and-drag seam of the editor renderer, answered by the
// manipulators the scene-graph renderer builds on the drawing primitives.
#include "Fwd/Render/EditorObjectRenderer.h"

namespace Halvenmark::Fwd {

using Core::Vector2;
using Core::Vector3;
using Scenegraph::GizmoDesc;

namespace {

// Takes the plane part of a value and drops z. The 2D pickers and drags work on two components,
// while the gizmo and the drag start keep their values in a Vector3.
Vector2 XY(const Vector3& v)
{
    return Vector2(v.x, v.y);
}

// A 2D drag's answer in the 3D out value the root reads: z stays 0.
bool Answer2D(Vector3& out, bool changed, const Vector2& value)
{
    // Without a change out is not written, so the caller's value survives and the 2D value is not
    // read. For example, a changed drag to (3, 4) gives (3, 4, 0).
    if (changed)
        out = Vector3(value.x, value.y, 0.0f);
    return changed;
}

} // namespace

// The unnamed argument is the rotation mode of the common pick signature, which has no bearing on
// a move. The parent matrix goes along here, and DragMoveHandle passes the same one, so pick and
// drag work in one frame.
int32_t EditorObjectRenderer::PickMoveHandle(Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                             const Vector2& screen, int32_t, uint32_t lockMask)
{
    return PickTranslateGizmo(ctx, gizmo.m_worldMatrix, gizmo.m_value, gizmo.m_parentMatrix, screen, lockMask);
}

// A turn also needs the gizmo's angles and the rotation mode. DragTurnHandle should be given the
// same mode, because the handle number picked here is what it drags.
int32_t EditorObjectRenderer::PickTurnHandle(Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                             const Vector2& screen, int32_t rotationMode, uint32_t lockMask)
{
    return PickRotateGizmo(ctx, gizmo.m_worldMatrix, gizmo.m_value, gizmo.m_angles, screen, rotationMode, lockMask);
}

int32_t EditorObjectRenderer::PickScaleHandle(Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                              const Vector2& screen, int32_t, uint32_t lockMask)
{
    return PickScaleGizmo(ctx, gizmo.m_worldMatrix, gizmo.m_value, screen, lockMask);
}

// Neither the rotation mode nor the lock mask reaches the uniform picker, so a lock does not keep
// this handle from being picked.
int32_t EditorObjectRenderer::PickUniformScaleHandle(Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                                     const Vector2& screen, int32_t, uint32_t)
{
    return PickUniformScaleGizmo(ctx, gizmo.m_worldMatrix, gizmo.m_value, screen);
}

int32_t EditorObjectRenderer::PickMoveHandle2D(Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                               const Vector2& screen, int32_t, uint32_t lockMask)
{
    return Pick2DMoveGizmo(ctx, gizmo.m_worldMatrix, XY(gizmo.m_value), screen, lockMask);
}

// In 2D there is a single angle, carried in m_angles.x. The y and z angles are not read.
int32_t EditorObjectRenderer::PickTurnHandle2D(Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                               const Vector2& screen, int32_t, uint32_t lockMask)
{
    return Pick2DRotateGizmo(ctx, gizmo.m_worldMatrix, XY(gizmo.m_value), gizmo.m_angles.x, screen, lockMask);
}

int32_t EditorObjectRenderer::PickScaleHandle2D(Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                                const Vector2& screen, int32_t, uint32_t lockMask)
{
    return Pick2DScaleGizmo(ctx, gizmo.m_worldMatrix, XY(gizmo.m_value), screen, lockMask);
}

// The drag works from start and the two screen points, not from gizmo.m_value, so the gizmo may
// already show the moved value while the drag goes on.
bool EditorObjectRenderer::DragMoveHandle(Vector3& out, Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                          const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t handle)
{
    return DragTranslateHandle(out, ctx, gizmo.m_worldMatrix, start, gizmo.m_parentMatrix, s0, s1, handle);
}

// Takes an axis in place of a picked handle and needs no parent matrix, unlike DragMoveHandle.
bool EditorObjectRenderer::DragMoveAxis(Vector3& out, Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                        const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t axis)
{
    return DragTranslateFree(out, ctx, gizmo.m_worldMatrix, start, s0, s1, axis);
}

bool EditorObjectRenderer::DragTurnHandle(Vector3& out, Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                          const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t handle,
                                          const Core::Matrix& frame, int32_t rotationMode)
{
    return DragRotateHandle(out, ctx, gizmo.m_worldMatrix, start, s0, s1, handle, frame, rotationMode);
}

// The free turn is worked out from the screen points, the axis and the frame alone, so context and
// gizmo stay unnamed.
bool EditorObjectRenderer::DragTurnAxis(Vector3& out, Scenegraph::RenderContext&, const GizmoDesc&,
                                        const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t axis,
                                        const Core::Matrix& frame, int32_t rotationMode)
{
    return DragRotateFree(out, start, s0, s1, axis, frame, rotationMode);
}

bool EditorObjectRenderer::DragScaleHandle(Vector3& out, Scenegraph::RenderContext& ctx, const GizmoDesc& gizmo,
                                           const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t handle)
{
    // The scope is spelled out because this method bears the same name: it selects the Scenegraph
    // overload that takes a world matrix instead of a gizmo, and keeps the call from coming back
    // here.
    return Scenegraph::EditorObjectRenderer::DragScaleHandle(out, ctx, gizmo.m_worldMatrix, start, s0, s1, handle);
}

bool EditorObjectRenderer::DragScaleAxis(Vector3& out, Scenegraph::RenderContext&, const GizmoDesc&,
                                         const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t axis)
{
    return DragScaleFree(out, start, s0, s1, axis);
}

bool EditorObjectRenderer::DragUniformScale(Vector3& out, Scenegraph::RenderContext&, const GizmoDesc&,
                                            const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t)
{
    // Qualified for the same reason as in DragScaleHandle. The handle is not passed on, since one
    // factor serves the whole value.
    return Scenegraph::EditorObjectRenderer::DragUniformScale(out, start, s0, s1);
}

bool EditorObjectRenderer::DragMoveHandle2D(Vector3& out, Scenegraph::RenderContext& ctx, const GizmoDesc&,
                                            const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t handle)
{
    // Filled by the drag as an argument of Answer2D, which takes it by reference and so sees the
    // finished value.
    Vector2 moved;
    return Answer2D(out, Drag2DMove(moved, ctx, XY(start), s0, s1, handle), moved);
}

bool EditorObjectRenderer::DragTurnHandle2D(Vector3& out, Scenegraph::RenderContext& ctx, const GizmoDesc&,
                                            const Vector3& start, const Vector2& s0, const Vector2& s1, int32_t,
                                            const Core::Matrix&, int32_t)
{
    // The angle travels in x, as in PickTurnHandle2D. It starts at the old angle, so it holds a
    // defined value whatever the drag does.
    float angle = start.x;
    if (!Drag2DRotate(angle, ctx, start.x, s0, s1))
        return false;
    // Reached after a successful drag only; on failure out keeps what it had. A new angle of 30
    // comes back as (30, 0, 0).
    out = Vector3(angle, 0.0f, 0.0f);
    return true;
}

bool EditorObjectRenderer::DragScaleHandle2D(Vector3& out, Scenegraph::RenderContext& ctx, const GizmoDesc&,
                                             const Vector3& start, const Vector2& s0, const Vector2& s1,
                                             int32_t handle)
{
    Vector2 scaled;
    // A handle drag uses the additive form of the 2D scale, where DragUniformScale2D uses
    // Drag2DScale. Swapping the two would change how the same mouse path alters the value.
    return Answer2D(out, Drag2DScaleAdditive(scaled, ctx, XY(start), s0, s1, handle), scaled);
}

bool EditorObjectRenderer::DragUniformScale2D(Vector3& out, Scenegraph::RenderContext& ctx, const GizmoDesc&,
                                              const Vector3& start, const Vector2& s0, const Vector2& s1,
                                              int32_t handle)
{
    Vector2 scaled;
    return Answer2D(out, Drag2DScale(scaled, ctx, XY(start), s0, s1, handle), scaled);
}

} // namespace Halvenmark::Fwd
