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
};

// Picks and drags the editor's move, turn and scale handles. This base finds
// no handle and changes nothing; the render core draws and picks the real
// gizmos.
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

    // Draws the editor grid in the plane normal to the given axis.
    virtual void RenderGrid(RenderContext&, int32_t, float, float, float) {}

    // Node gizmos. This base draws nothing; the render core's renderer
    // draws the icons and lines.
    // One of the editor's node icons at the given world matrix.
    virtual void DrawIcon(RenderContext&, int32_t /*icon*/, const Core::Matrix& /*world*/, int32_t /*mode*/,
                          float /*scale*/)
    {
    }
    // The unit frustum (apex at the origin, far face at z = 1 from -1 to 1
    // in x and y) under the given transform.
    virtual void DrawFrustum(RenderContext&, const Core::Matrix& /*transform*/, const Core::Vector4& /*colour*/) {}
    // The outline of the unit square (-1 to 1 in x and y) under the given
    // transform.
    virtual void DrawGridLines(RenderContext&, const Core::Matrix& /*transform*/, const Core::Vector4& /*colour*/) {}
};

} // namespace Halvenmark::Scenegraph
