// The root's pick-and-drag seam of the render core's editor renderer: each
// hook answers what the manipulator it stands for answers.
#include "Fwd/Render/EditorObjectRenderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Math/MathUtils.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {
namespace {

using Core::Matrix;
using Core::Vector2;
using Core::Vector3;
using Scenegraph::GizmoDesc;

// Used for the 90-degree lens, given in radians as kPi / 2.
constexpr float kPi = 3.14159265f;

// Puts the eye at z = -10 looking along +z through a 90-degree lens. At the origin the view
// reaches 10 units to each side, so a screen step of 0.1 is worth one unit there. The view matrix
// and m_cameraPosition are set separately and must agree, and the combined matrix is updated only
// once view and projection are both in place.
void LookDownZ(RenderContext& ctx)
{
    ctx.m_view.SetTranslation(0.0f, 0.0f, 10.0f);
    Core::MatrixPerspectiveFov(ctx.m_projection, kPi / 2.0f, 1.0f, 0.1f, 100.0f);
    ctx.UpdateViewProjection();
    ctx.m_cameraPosition = Vector3(0.0f, 0.0f, -10.0f);
}

// Hits one icon layer and records the layers asked, in order.
class HitRecorder : public EditorObjectRenderer
{
public:
    // Ignores the point and the transform, so a test chooses the handle that is hit without
    // needing any icon geometry.
    bool HitTestIcon(Scenegraph::RenderContext&, const Vector2&, const Matrix&, int32_t layer, int32_t) override
    {
        m_asked.push_back(layer);
        return layer == m_hitLayer;
    }
    // -1 lies below the layers asked here, 3 to 5, so an unset recorder misses.
    int32_t m_hitLayer = -1;
    std::vector<int32_t> m_asked;
};

TEST(EditorManipulationTest, MoveHooksPickAndDragTheTranslateManipulator)
{
    RenderContext ctx;
    LookDownZ(ctx);
    HitRecorder renderer;
    renderer.m_hitLayer = 5;
    const GizmoDesc gizmo{Matrix(), Matrix(), Vector3(), Vector3()};
    // Handles count from the first layer asked: misses on 3 and 4 and a hit on 5 give 5 - 3 = 2.
    EXPECT_EQ(renderer.PickMoveHandle(ctx, gizmo, Vector2(), 0, 0), 2);
    EXPECT_EQ(renderer.m_asked, (std::vector<int32_t>{3, 4, 5}));
    // A locked axis hides its handle.
    renderer.m_asked.clear();
    // The mask 4 is 1 << 2, the bit of handle 2. The recorder would still report a hit on layer 5,
    // so -1 shows that the lock wins over the hit test.
    EXPECT_EQ(renderer.PickMoveHandle(ctx, gizmo, Vector2(), 0, 4u), -1);

    Vector3 out;
    Vector3 expected;
    ASSERT_TRUE(renderer.DragMoveHandle(out, ctx, gizmo, Vector3(), Vector2(), Vector2(0.1f, 0.0f), 0));
    // The static manipulator gets the same drag and serves as the reference for the hook's result.
    ASSERT_TRUE(Scenegraph::EditorObjectRenderer::DragTranslateHandle(expected, ctx, Matrix(), Vector3(), Matrix(),
                                                                      Vector2(), Vector2(0.1f, 0.0f), 0));
    // Rules out two results that agree only because neither moved.
    EXPECT_GT(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.x, expected.x);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
}

TEST(EditorManipulationTest, FreeMovesTakeTheAxisAsTheirMode)
{
    RenderContext ctx;
    LookDownZ(ctx);
    EditorObjectRenderer renderer;
    const GizmoDesc gizmo{Matrix(), Matrix(), Vector3(), Vector3()};
    // The nines mark components that the call leaves unwritten.
    Vector3 out(9.0f, 9.0f, 9.0f);
    // Axis 1 moves along y only.
    ASSERT_TRUE(renderer.DragMoveAxis(out, ctx, gizmo, Vector3(), Vector2(), Vector2(0.2f, 0.2f), 1));
    // The drag is diagonal, so x must be written as 0 and not merely left out.
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_GT(out.y, 0.0f);
    EXPECT_FLOAT_EQ(out.z, 0.0f);
    // Any other axis moves in x and z; a vertical drag on a view down z
    // has nothing to move in that plane.
    out = Vector3(9.0f, 9.0f, 9.0f);
    EXPECT_FALSE(renderer.DragMoveAxis(out, ctx, gizmo, Vector3(), Vector2(), Vector2(0.0f, 0.2f), 0));
    // A refused drag leaves the caller's vector as it was.
    EXPECT_FLOAT_EQ(out.x, 9.0f);
}

TEST(EditorManipulationTest, TwoDimensionalScalingAddsByHandleAndMultipliesUniformly)
{
    RenderContext ctx;
    LookDownZ(ctx);
    EditorObjectRenderer renderer;
    const GizmoDesc gizmo{Matrix(), Matrix(), Vector3(), Vector3()};
    // y is twice x, a ratio that uniform scaling has to keep.
    const Vector3 start(2.0f, 4.0f, 0.0f);
    Vector3 added;
    Vector3 multiplied;
    ASSERT_TRUE(renderer.DragScaleHandle2D(added, ctx, gizmo, start, Vector2(), Vector2(0.5f, 0.0f), 0));
    ASSERT_TRUE(renderer.DragUniformScale2D(multiplied, ctx, gizmo, start, Vector2(), Vector2(0.5f, 0.0f), 0));
    Vector2 moved;
    // Scaling by a handle adds like a 2D move, so a move from the same start gives the expected x.
    // Handle 0 leaves y at 4.
    ASSERT_TRUE(Scenegraph::EditorObjectRenderer::Drag2DMove(moved, ctx, Vector2(2.0f, 4.0f), Vector2(),
                                                             Vector2(0.5f, 0.0f), 0));
    EXPECT_FLOAT_EQ(added.x, moved.x);
    EXPECT_FLOAT_EQ(added.y, 4.0f);
    // Uniform: both components by one factor, z stays 0.
    EXPECT_FLOAT_EQ(multiplied.y / multiplied.x, 2.0f);
    // The ratio alone would also hold for an unchanged (2, 4), so x must be seen to differ from
    // its start.
    EXPECT_NE(multiplied.x, 2.0f);
    EXPECT_FLOAT_EQ(multiplied.z, 0.0f);
}

TEST(EditorManipulationTest, TwoDimensionalTurnsStartFromTheGivenAngle)
{
    RenderContext ctx;
    LookDownZ(ctx);
    EditorObjectRenderer renderer;
    const GizmoDesc gizmo{Matrix(), Matrix(), Vector3(), Vector3(0.5f, 0.0f, 0.0f)};
    Vector3 out;
    ASSERT_TRUE(renderer.DragTurnHandle2D(out, ctx, gizmo, Vector3(0.5f, 0.0f, 0.0f), Vector2(), Vector2(0.2f, 0.0f),
                                          0, Matrix(), 0));
    float expected = 0.0f;
    // The angle travels in the x component of the hook's vectors; the reference takes the same 0.5
    // as a plain float.
    ASSERT_TRUE(Scenegraph::EditorObjectRenderer::Drag2DRotate(expected, ctx, 0.5f, Vector2(), Vector2(0.2f, 0.0f)));
    EXPECT_FLOAT_EQ(out.x, expected);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
