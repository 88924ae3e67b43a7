/*
 * Checks the editor gizmo helpers of EditorObjectRenderer: sizing, drawing, picking, dragging,
 * angle solving and grid lines. Sizes, drags and the solver are static functions, judged by their
 * return value and out parameter. Drawing and icon picking go through a Recorder, whose overrides
 * store the arguments of the primitive calls for the test to count and read. Tests that project
 * points first fill a RenderContext through LookDownZ or Orthographic, which set the matrices
 * before UpdateViewProjection combines them. No context or recorder is shared between tests.
 */
#include "Scenegraph/Render/EditorObjectRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Scenegraph/AngleConstants.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Scenegraph {
namespace {

using Core::Matrix;
using Core::Vector2;
using Core::Vector3;
using Core::Vector4;
using Testing::kPi;

// Every primitive call the helpers make, with its matrix.
class Recorder : public EditorObjectRenderer
{
public:
    struct Call
    {
        std::string what;
        Matrix transform;
        int32_t layer = 0;
        bool highlight = false;
        Vector4 colour;
    };

    using EditorObjectRenderer::DrawIcon;
    void DrawIcon(RenderContext&, const Matrix& transform, int32_t layer, bool highlight, bool) override
    {
        m_calls.push_back({"icon", transform, layer, highlight, {}});
    }
    // Logs the layer before answering, so m_hitTests shows the order of the questions up to and
    // including the hit.
    bool HitTestIcon(RenderContext&, const Vector2&, const Matrix&, int32_t layer, int32_t) override
    {
        m_hitTests.push_back(layer);
        return layer == m_hitLayer;
    }
    void DrawCircleLines(RenderContext&, const Matrix& transform, const Vector4& colour) override
    {
        m_calls.push_back({"circle", transform, 0, false, colour});
    }
    void DrawBoxLines(RenderContext&, const Matrix& transform, const Vector4& colour) override
    {
        m_calls.push_back({"box", transform, 0, false, colour});
    }
    void DrawGridPlane(RenderContext&, const Matrix& transform, const Vector4& colour) override
    {
        m_calls.push_back({"plane", transform, 0, false, colour});
    }
    // A count of n means n segments, so both arrays hold 2n entries, one colour for each end
    // point. The matrix is dropped, so the stored points are as passed in.
    void DrawLines(RenderContext&, const Matrix&, const Vector3* points, const Vector4* colours,
                   uint32_t count) override
    {
        m_lineLists.push_back({points, points + 2 * count});
        m_lineColours.push_back({colours, colours + 2 * count});
    }

    std::vector<Call> m_calls;
    std::vector<int32_t> m_hitTests;
    int32_t m_hitLayer = -1;
    std::vector<std::vector<Vector3>> m_lineLists;
    std::vector<std::vector<Vector4>> m_lineColours;
};

// A camera at z = -10 looking along +z with a 90-degree lens.
void LookDownZ(RenderContext& ctx)
{
    // Puts the world origin at view depth 10. With this lens and an aspect of 1, P00 = P11 = 1, so
    // a screen offset of 0.1 at that depth is 0.1 x 10 = 1 world unit. Several expected values
    // below rest on these numbers.
    ctx.m_view.SetTranslation(0.0f, 0.0f, 10.0f);
    Core::MatrixPerspectiveFov(ctx.m_projection, kPi / 2.0f, 1.0f, 0.1f, 100.0f);
    ctx.UpdateViewProjection();
    // Set by hand, so it has to stay the negative of the view translation above.
    ctx.m_cameraPosition = Vector3(0.0f, 0.0f, -10.0f);
}

void Orthographic(RenderContext& ctx, float width, float height)
{
    Core::MatrixOrthographic(ctx.m_projection, width, height, 0.1f, 100.0f);
    ctx.m_view.SetIdentity();
    ctx.UpdateViewProjection();
}

Matrix Scaling(float s)
{
    Matrix m;
    m.SetScaling(s, s, s);
    return m;
}

float RowLength(const Matrix& m, int r)
{
    return m.GetRow3(r).Length();
}

// Draws each gizmo under an unscaled parent and under one scaled by 2, then compares the first
// primitive's matrix. The point is the origin, so scaling the parent leaves it at depth 10 and the
// ratio shows the parent's effect alone.
TEST(EditorGizmosTest, ParentScaleKeepsRotateAndScaleSizeButGrowsTheMoveGizmo)
{
    RenderContext ctx;
    LookDownZ(ctx);
    const Vector3 point;
    const Matrix identity;
    struct Case
    {
        const char* gizmo;
        float growth; // the world size under a parent scaled 2, over the unscaled one
    };
    for (const Case& c : {Case{"move", 2.0f}, Case{"rotate", 1.0f}, Case{"scale", 1.0f}})
    {
        SCOPED_TRACE(c.gizmo);
        float sizes[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            Recorder recorder;
            const Matrix parent = k == 0 ? identity : Scaling(2.0f);
            const std::string gizmo = c.gizmo;
            if (gizmo == "move")
                recorder.DrawTranslateGizmo(ctx, parent, point, identity, -1, 0);
            else if (gizmo == "rotate")
                recorder.DrawRotateGizmo(ctx, parent, point, Vector3(), 2, -1, 0);
            else
                recorder.DrawScaleGizmo(ctx, parent, point, -1, 0);
            ASSERT_FALSE(recorder.m_calls.empty());
            sizes[k] = RowLength(recorder.m_calls[0].transform, 0);
        }
        EXPECT_NEAR(sizes[1] / sizes[0], c.growth, 1e-4f);
    }
}

TEST(EditorGizmosTest, OrthographicSizeIgnoresDistance)
{
    struct Case
    {
        float width, height;
    };
    for (const Case& c : {Case{2.0f, 2.0f}, Case{8.0f, 2.0f}, Case{3.0f, 12.0f}})
    {
        RenderContext ctx;
        Orthographic(ctx, c.width, c.height);
        // 1/P00 is half the view's width and 1/P11 half its height, and the larger one sets the
        // size. For 8 x 2 that is 0.25 x max(4, 1) = 1; for 3 x 12 it is 0.25 x max(1.5, 6) = 1.5.
        const float p00 = ctx.m_projection.m[0][0];
        const float p11 = ctx.m_projection.m[1][1];
        const float expected = 0.25f * std::max(1.0f / p00, 1.0f / p11);
        for (float z : {1.0f, 50.0f})
            EXPECT_FLOAT_EQ(EditorObjectRenderer::GetGizmoScale(ctx, Matrix(), Vector3(0.0f, 0.0f, z)), expected);
    }
}

TEST(EditorGizmosTest, PerspectiveSizeGrowsWithDepth)
{
    RenderContext ctx;
    LookDownZ(ctx);
    // 3 x min(1/P00, 1/P11) x 0.2 x depth, with a 90-degree lens P00 = 1.
    EXPECT_NEAR(EditorObjectRenderer::GetGizmoScale(ctx, Matrix(), Vector3()), 3.0f * 0.2f * 10.0f, 1e-4f);
    // This point is 0.0001 in front of the camera, where 0.2 x depth would be 0.00002. The
    // expected 0.003 shows that this factor is held at 0.001, so the gizmo does not shrink to
    // nothing.
    EXPECT_NEAR(EditorObjectRenderer::GetGizmoScale(ctx, Matrix(), Vector3(0.0f, 0.0f, -9.9999f)),
                3.0f * 0.001f, 1e-4f);
}

// Drags the x handle from the screen centre: a step of 0.1 becomes 1 unit of x, and -0.2 becomes
// -2. A vertical drag has no part along the axis, so the call returns false and must leave out at
// its 99s.
TEST(EditorGizmosTest, MoveHandleFollowsItsScreenAxisOnly)
{
    RenderContext ctx;
    LookDownZ(ctx);
    const float w = 10.0f; // the start point's clip w: its view depth
    struct Case
    {
        Vector2 s1;
        bool moves;
        float x;
    };
    const Case cases[] = {
        {Vector2(0.1f, 0.0f), true, 0.1f * w},
        {Vector2(-0.2f, 0.0f), true, -0.2f * w},
        {Vector2(0.0f, 0.1f), false, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.s1.x << ", " << c.s1.y);
        Vector3 out(99.0f, 99.0f, 99.0f);
        EXPECT_EQ(EditorObjectRenderer::DragTranslateHandle(out, ctx, Matrix(), Vector3(), Matrix(), Vector2(), c.s1, 0),
                  c.moves);
        if (c.moves)
        {
            EXPECT_NEAR(out.x, c.x, 1e-4f);
            EXPECT_FLOAT_EQ(out.y, 0.0f);
            EXPECT_FLOAT_EQ(out.z, 0.0f);
        }
        else
        {
            EXPECT_EQ(out, Vector3(99.0f, 99.0f, 99.0f));
        }
    }
}

// The z axis runs along the view direction, so a horizontal drag stands in for it. Left of the
// centre, a point moving away from the camera drifts right on the screen, so a drag to the right
// raises z; on the other side it lowers z.
TEST(EditorGizmosTest, AxisSeenEndOnIsDraggedHorizontallyBySide)
{
    RenderContext ctx;
    LookDownZ(ctx);
    struct Case
    {
        float x;     // the start point's side of the screen
        float sign;  // the z change of a drag to the right
    };
    for (const Case& c : {Case{-1.0f, 1.0f}, Case{1.0f, -1.0f}})
    {
        SCOPED_TRACE(c.x);
        const Vector3 start(c.x, 0.0f, 0.0f);
        Vector3 out;
        ASSERT_TRUE(
            EditorObjectRenderer::DragTranslateHandle(out, ctx, Matrix(), start, Matrix(), Vector2(), Vector2(0.1f, 0.0f), 2));
        EXPECT_NEAR(out.z, c.sign * 0.1f * 10.0f, 1e-4f);
        EXPECT_FLOAT_EQ(out.x, c.x);
    }
}

// The camera is at z = -10, so this start has a view depth of -10 and no screen position to drag
// from.
TEST(EditorGizmosTest, MoveFailsBehindTheCamera)
{
    RenderContext ctx;
    LookDownZ(ctx);
    Vector3 out;
    EXPECT_FALSE(EditorObjectRenderer::DragTranslateHandle(out, ctx, Matrix(), Vector3(0.0f, 0.0f, -20.0f), Matrix(),
                                                           Vector2(), Vector2(0.1f, 0.0f), 0));
}

TEST(EditorGizmosTest, GimbalHeadingChangesOnlyY)
{
    RenderContext ctx;
    LookDownZ(ctx);
    const Vector3 start(0.3f, 0.2f, 0.1f);
    Vector3 out;
    ASSERT_TRUE(EditorObjectRenderer::DragRotateHandle(out, ctx, Matrix(), start, Vector2(), Vector2(0.1f, 0.05f), 1,
                                                       Matrix(), 1));
    EXPECT_FLOAT_EQ(out.x, start.x);
    EXPECT_NE(out.y, start.y);
    EXPECT_FLOAT_EQ(out.z, start.z);
}

// The heading turn is 5 x 0.02 = 0.1, the angle given to SetRotationAxis below. Rotations are
// compared as matrices, since different angle triples can describe the same one, and loosely,
// since the angles come from an iterative search.
TEST(EditorGizmosTest, ObjectModeSolvesTheTurnedRotation)
{
    const Vector3 start(0.3f, 0.2f, 0.1f);
    Vector3 out;
    // Mode 0 of the free drag turns the heading by five times the drag.
    ASSERT_TRUE(EditorObjectRenderer::DragRotateFree(out, start, Vector2(), Vector2(0.02f, 0.0f), 0, Matrix(), 0));
    Matrix expected, turn, solved;
    Core::MatrixRotationZXY(expected, start.x, start.y, start.z);
    turn.SetRotationAxis(0.1f, Vector3(0.0f, 1.0f, 0.0f));
    // With row vectors, multiplying on the right applies the turn after the start rotation, about
    // the fixed y axis. The other order would turn about the object's own axis.
    expected = expected * turn;
    Core::MatrixRotationZXY(solved, out.x, out.y, out.z);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(solved.m[r][col], expected.m[r][col], 5e-3f);
    // Gimbal mode adds the drag to the one angle.
    ASSERT_TRUE(EditorObjectRenderer::DragRotateFree(out, start, Vector2(), Vector2(0.0f, 0.02f), 2, Matrix(), 1));
    EXPECT_NEAR(out.x, start.x + 0.1f, 1e-6f);
    EXPECT_EQ(out.y, start.y);
    EXPECT_EQ(out.z, start.z);
}

TEST(EditorGizmosTest, SolverWrapsEachChangeOnce)
{
    struct Case
    {
        Vector3 guess;
    };
    // A guess a whole turn away already matches: the change wraps to 0.
    for (const Case& c : {Case{Vector3(0.0f, 2.0f * kPi, 0.0f)}, Case{Vector3(-2.0f * kPi, 0.0f, 0.0f)},
                          Case{Vector3(0.0f, 0.0f, 2.0f * kPi)}})
    {
        Vector3 out;
        // The target is no rotation and the guess is a full turn off on one axis. The result comes
        // back both through out and as the return value, and the two must agree.
        const Vector3 result = EditorObjectRenderer::SolveEulerAngles(Vector3(), out, Matrix(), c.guess, 0.05f);
        EXPECT_EQ(result, out);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], 0.0f, 1e-5f);
    }
}

// Ten thousand iterations give an axis about 3,334 steps, so the heading can reach at most 3,334 x
// 2e-5 = 0.067 of the 1 radian asked for. This checks both that a zero drag does not stall the
// search and that the search ends.
TEST(EditorGizmosTest, SolverWithZeroDragStillStepsAndStops)
{
    Matrix delta;
    delta.SetRotationY(1.0f);
    Vector3 out;
    EditorObjectRenderer::SolveEulerAngles(Vector3(), out, delta, Vector3(), 0.0f);
    // Steps of 2e-5 at the least, one axis an iteration, ten thousand at
    // the most: the heading moves, but not past what those steps reach.
    const float reach = 2e-5f * float(EditorObjectRenderer::kSolveIterations / 3 + 1);
    EXPECT_GT(out.y, 1e-5f);
    EXPECT_LE(out.y, reach + 1e-6f);
}

// The expected numbers fit a factor of 1 + 5 x the larger drag component: 0.2 doubles, and (0.1,
// 0.05) gives 1.5. A start of 0 cannot grow by a factor, so it gains 5 x 0.2 = 1 instead. A drag
// of -1 would give a factor of -4 and stops at 0.
TEST(EditorGizmosTest, UniformScaleGrowsZeroAndNeverGoesNegative)
{
    struct Case
    {
        Vector3 start;
        Vector2 s1;
        Vector3 expected;
    };
    const Case cases[] = {
        {Vector3(0.0f, 1.0f, 1.0f), Vector2(0.2f, 0.0f), Vector3(1.0f, 2.0f, 2.0f)},
        {Vector3(1.0f, 2.0f, 3.0f), Vector2(0.0f, -1.0f), Vector3(0.0f, 0.0f, 0.0f)},
        {Vector3(1.0f, 2.0f, 3.0f), Vector2(0.1f, 0.05f), Vector3(1.5f, 3.0f, 4.5f)},
    };
    for (const Case& c : cases)
    {
        Vector3 out;
        ASSERT_TRUE(EditorObjectRenderer::DragUniformScale(out, c.start, Vector2(), c.s1));
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(out[k], c.expected[k], 1e-5f);
            EXPECT_GE(out[k], 0.0f);
        }
    }
    Vector3 out;
    EXPECT_FALSE(EditorObjectRenderer::DragUniformScale(out, Vector3(1, 1, 1), Vector2(), Vector2(1e-5f, 0.0f)));
    // The free scale has no such floor.
    ASSERT_TRUE(EditorObjectRenderer::DragScaleFree(out, Vector3(1, 1, 1), Vector2(), Vector2(-1.0f, 0.0f), 0));
    EXPECT_FLOAT_EQ(out.x, -4.0f);
}

TEST(EditorGizmosTest, TwoDimensionalDrags)
{
    RenderContext ctx;
    // Writes the combined matrix directly, so UpdateViewProjection must not run after this. Screen
    // drags are divided by these scales: (0.2, 0.4) becomes (0.1, 0.1) in the world.
    ctx.m_viewProjection.SetScaling(2.0f, 4.0f, 1.0f);
    Vector2 moved(7.0f, 7.0f);
    // Handle 2 moves both axes and refuses a drag with no horizontal part, leaving moved at its
    // 7s. Handle 1 accepts the same drag, moves y by 0.4 / 4 and takes x from the start.
    EXPECT_FALSE(EditorObjectRenderer::Drag2DMove(moved, ctx, Vector2(1, 1), Vector2(), Vector2(0.0f, 0.4f), 2));
    EXPECT_EQ(moved, Vector2(7.0f, 7.0f));
    ASSERT_TRUE(EditorObjectRenderer::Drag2DMove(moved, ctx, Vector2(1, 1), Vector2(), Vector2(0.0f, 0.4f), 1));
    EXPECT_FLOAT_EQ(moved.x, 1.0f);
    EXPECT_NEAR(moved.y, 1.1f, 1e-6f);
    ASSERT_TRUE(EditorObjectRenderer::Drag2DMove(moved, ctx, Vector2(1, 1), Vector2(), Vector2(0.2f, 0.4f), 2));
    EXPECT_NEAR(moved.x, 1.1f, 1e-6f);
    EXPECT_NEAR(moved.y, 1.1f, 1e-6f);

    for (float t : {0.1f, -0.3f})
    {
        float angle = 0.0f;
        // The drag 2t is divided by the x scale of 2, giving t. For t = 0.1 the angle is 0.5 -
        // 0.6121 = -0.1121.
        ASSERT_TRUE(EditorObjectRenderer::Drag2DRotate(angle, ctx, 0.5f, Vector2(), Vector2(2.0f * t, 0.0f)));
        EXPECT_NEAR(angle, 0.5f - 6.121f * t, 1e-5f);
    }
    float angle = 0.0f;
    EXPECT_FALSE(EditorObjectRenderer::Drag2DRotate(angle, ctx, 0.5f, Vector2(), Vector2(0.0f, 1.0f)));

    Vector2 scaled;
    ASSERT_TRUE(EditorObjectRenderer::Drag2DScale(scaled, ctx, Vector2(2, 3), Vector2(), Vector2(0.0f, 2.0f), 0));
    EXPECT_NEAR(scaled.x, 3.0f, 1e-6f);
    EXPECT_NEAR(scaled.y, 4.5f, 1e-6f);
}

// The outer radius is kept 0.001 or more above the inner one, so inner 1 with outer 0.2 draws at
// 1.001. An inner radius of 0 or 1e-4 is too small to draw, which leaves four circles instead of
// five.
TEST(EditorGizmosTest, FalloffSphereCircles)
{
    RenderContext ctx;
    struct Case
    {
        float inner, outer;
        size_t circles;
        float outerRadius;
    };
    const Case cases[] = {
        {0.5f, 2.0f, 5, 2.0f},
        {1.0f, 1.0f, 5, 1.001f},
        {1.0f, 0.2f, 5, 1.001f},
        {0.0f, 2.0f, 4, 2.0f},
        {1e-4f, 2.0f, 4, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inner << " " << c.outer);
        Recorder recorder;
        recorder.DrawFalloffSphere(ctx, Vector4(1, 1, 1, 1), Matrix(), c.inner, c.outer);
        ASSERT_EQ(recorder.m_calls.size(), c.circles);
        EXPECT_NEAR(RowLength(recorder.m_calls[0].transform, 0), c.outerRadius, 1e-5f);
        EXPECT_FLOAT_EQ(recorder.m_calls[1].colour.w, 0.5f);
    }
}

// Shape 0 draws nothing, 1 draws two boxes and 5 a single plane. The other values listed, 9
// included, come out as five circles.
TEST(EditorGizmosTest, FalloffShapes)
{
    RenderContext ctx;
    struct Case
    {
        int32_t shape;
        const char* first;
        size_t calls;
    };
    const Case cases[] = {{0, "", 0},       {1, "box", 2},    {2, "circle", 5}, {3, "circle", 5},
                          {4, "circle", 5}, {5, "plane", 1},  {6, "circle", 5}, {9, "circle", 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        Recorder recorder;
        recorder.DrawFalloff(ctx, Vector4(1, 1, 1, 1), Matrix(), 0.5f, 1.0f, Vector3(1, 1, 1), c.shape);
        ASSERT_EQ(recorder.m_calls.size(), c.calls);
        if (c.calls)
        {
            EXPECT_EQ(recorder.m_calls[0].what, c.first);
        }
    }
    // The plane's normal is the transform's first axis.
    Recorder recorder;
    // Unequal scales tell the axes apart: row 0 of the transform, (1, 0, 0), must land in row 2 of
    // the plane's matrix, and row 2, (0, 0, 3), in row 0.
    Matrix transform;
    transform.SetScaling(1.0f, 2.0f, 3.0f);
    recorder.DrawFalloff(ctx, Vector4(1, 1, 1, 1), transform, 0.5f, 1.0f, Vector3(1, 1, 1), 5);
    EXPECT_FLOAT_EQ(recorder.m_calls[0].transform.m[2][0], 1.0f);
    EXPECT_FLOAT_EQ(recorder.m_calls[0].transform.m[0][2], 3.0f);
}

TEST(EditorGizmosTest, PickLineSegmentsSkipsWhatIsBehindAndNeedsAThreshold)
{
    // Twelve segments: the first lies wholly behind the near limit, the
    // second crosses it, the rest lie far off to the side.
    std::vector<Vector3> segments(24, Vector3(50.0f, 50.0f, 5.0f));
    // Divided by its negative w, the first segment would land almost on the pointer and win the
    // pick. The visible part of the second ends at (0.3 / 5, 1 / 5) = (0.06, 0.2), about 0.21 from
    // the pointer and within the threshold of 0.5. The rest project to (10, 10).
    segments[0] = Vector3(0.0f, 0.0f, -5.0f);
    segments[1] = Vector3(0.0f, 0.1f, -3.0f);
    segments[2] = Vector3(0.3f, -1.0f, -5.0f);
    segments[3] = Vector3(0.3f, 1.0f, 5.0f);
    Matrix vp;
    vp.m[2][3] = 1.0f; // w = z
    vp.m[3][3] = 0.0f;
    float distance = 0.0f;
    EXPECT_EQ(EditorObjectRenderer::PickLineSegments(distance, Vector2(0.0f, 0.0f), segments.data(), Matrix(), vp, 0.5f),
              1);
    EXPECT_LT(distance, 0.5f);
    EXPECT_EQ(EditorObjectRenderer::PickLineSegments(distance, Vector2(0.0f, 0.0f), segments.data(), Matrix(), vp, 0.0f),
              -1);
    EXPECT_LT(distance, 0.5f);
}

TEST(EditorGizmosTest, PicksAskTheIconsInOrderAfterTheSphereTest)
{
    RenderContext ctx;
    LookDownZ(ctx);
    Recorder recorder;
    recorder.m_hitLayer = 5;
    // Handle n is tested as layer 3 + n, so a hit on layer 5 returns 2 and ends the search before
    // the planes.
    EXPECT_EQ(recorder.PickTranslateGizmo(ctx, Matrix(), Vector3(), Matrix(), Vector2(), 0), 2);
    EXPECT_EQ(recorder.m_hitTests, (std::vector<int32_t>{3, 4, 5}));
    // Hiding z hides the z handle and both planes that use it.
    recorder.m_hitTests.clear();
    // The mask 4 is bit 2, for handle 2. Layer 5 would still answer with a hit, so -1 shows that
    // it was not asked.
    EXPECT_EQ(recorder.PickTranslateGizmo(ctx, Matrix(), Vector3(), Matrix(), Vector2(), 4u), -1);
    EXPECT_EQ(recorder.m_hitTests, (std::vector<int32_t>{3, 4, 6}));
    // A point far from the gizmo fails the sphere test before any icon.
    recorder.m_hitTests.clear();
    EXPECT_EQ(recorder.PickTranslateGizmo(ctx, Matrix(), Vector3(), Matrix(), Vector2(0.95f, 0.95f), 0), -1);
    EXPECT_TRUE(recorder.m_hitTests.empty());
}

TEST(EditorGizmosTest, ViewportGridLinesAndTheirFading)
{
    RenderContext ctx;
    ctx.m_farClip = 100.0f;
    ctx.m_cameraPosition = Vector3(1.0f, 2.0f, 3.0f);
    Recorder recorder;
    recorder.DrawViewportGrid(ctx, 1, 20.0f, 2, 1.0f);
    // Lists 0 and 1 are the two grid directions, 2 holds two more lines, and 3 and 4 are the far
    // circles. A half-width of 20 with two lines a unit gives 2 x 20 x 2 + 1 = 81 lines.
    ASSERT_EQ(recorder.m_lineLists.size(), 5u);
    ASSERT_EQ(recorder.m_lineLists[0].size(), 2u * 81u);
    EXPECT_EQ(recorder.m_lineLists[1].size(), 2u * 81u);
    // Colours come two to a line, so index 2 starts the second line, which lies between whole
    // units and is fainter.
    EXPECT_FLOAT_EQ(recorder.m_lineColours[0][0].w, 0.5f);
    EXPECT_FLOAT_EQ(recorder.m_lineColours[0][2].w, 0.35f);
    // Normal axis y: the lines lie at y = 0, the first along x.
    EXPECT_EQ(recorder.m_lineLists[0][0], Vector3(-20.0f, 0.0f, -20.0f));
    EXPECT_EQ(recorder.m_lineLists[0][1], Vector3(-20.0f, 0.0f, 20.0f));
    EXPECT_EQ(recorder.m_lineLists[2].size(), 4u);
    // The far circles: 1,024 segments of radius 90 around the camera.
    ASSERT_EQ(recorder.m_lineLists[3].size(), 2048u);
    EXPECT_NEAR(recorder.m_lineLists[3][0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(recorder.m_lineLists[3][0].z, 3.0f + 90.0f, 1e-3f);
    EXPECT_NEAR(recorder.m_lineLists[4][0].y, 1.0f, 1e-4f);
}

TEST(EditorGizmosTest, ViewportGridStopsAtItsLimitAndReports)
{
    RenderContext ctx;
    Recorder recorder;
    TestSupport::ReportCapture reports;
    // By the same count this asks for 2 x 100 x 8 + 1 = 1,601 lines each way. Both directions are
    // cut at the limit, yet one report covers the whole draw.
    recorder.DrawViewportGrid(ctx, 2, 100.0f, 8, 1.0f);
    ASSERT_GE(recorder.m_lineLists.size(), 2u);
    EXPECT_EQ(recorder.m_lineLists[0].size(), 2u * EditorObjectRenderer::kMaxGridLines);
    EXPECT_EQ(recorder.m_lineLists[1].size(), 2u * EditorObjectRenderer::kMaxGridLines);
    EXPECT_EQ(reports.Take().size(), 1u);
}

} // namespace
} // namespace Halvenmark::Scenegraph
