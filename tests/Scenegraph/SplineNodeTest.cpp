/*
 * Checks how a spline turns control nodes or imported points into a path, and what position,
 * tangent and up vector it answers for a parameter. Most tests place control nodes through a
 * fixture, set the time mode, looping or normalising flag on the spline, call BuildSpline and then
 * sample. A changed flag takes a new BuildSpline before the next check. The last test leaves
 * BuildSpline to the hierarchy update of a rendered frame.
 */
#include "Scenegraph/Objects/SplineNode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

void ExpectNear(const Core::Vector3& v, float x, float y, float z, float tolerance = 1e-3f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

bool Finite(const Core::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A spline through control nodes at the given positions.
struct SplineFixture
{
    SplineNode spline;
    Node controls[4];
    int count = 0;

    // Takes at most four points, the size of controls. The order of the list is the order of the
    // path.
    SplineFixture(std::initializer_list<Core::Vector3> points)
    {
        for (const Core::Vector3& p : points)
        {
            Node& control = controls[count++];
            // The tests that use this fixture call BuildSpline directly and render no frame, so
            // the positions go straight into the current values.
            control.m_transform[Node::PositionX].m_currentValue = p.x;
            control.m_transform[Node::PositionY].m_currentValue = p.y;
            control.m_transform[Node::PositionZ].m_currentValue = p.z;
            spline.m_splineNodes.AddNode(&control);
        }
    }

    Core::Vector3 At(float parameter)
    {
        Core::Vector3 position, tangent, up;
        spline.Evaluate(position, tangent, up, parameter);
        return position;
    }
};

TEST(SplineNodeTest, WithoutNodesThereIsNoPath)
{
    SplineNode spline;
    EXPECT_FALSE(spline.BuildSpline());
    // The odd starting values show which outputs are written: position drops from 5 to 0 and the
    // tangent becomes +Z, while up keeps its 7s.
    Core::Vector3 position(5.0f, 5.0f, 5.0f), tangent, up(7.0f, 7.0f, 7.0f);
    spline.Evaluate(position, tangent, up, 0.5f);
    ExpectNear(position, 0.0f, 0.0f, 0.0f);
    ExpectNear(tangent, 0.0f, 0.0f, 1.0f);
    ExpectNear(up, 7.0f, 7.0f, 7.0f);

    // A connection that is not transformable gives no point either.
    BaseNode plain;
    spline.m_splineNodes.AddNode(&plain);
    EXPECT_FALSE(spline.BuildSpline());
    EXPECT_EQ(spline.GetNumPoints(), 0);
}

TEST(SplineNodeTest, TwoPointsInIndexMode)
{
    SplineFixture f({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
    // The control nodes lie at y = 0, so the y = 2 in the results below can come only from the
    // spline's own world matrix.
    f.spline.m_worldMatrix.SetTranslation(0.0f, 2.0f, 0.0f);
    ASSERT_TRUE(f.spline.BuildSpline());
    // In index mode a segment counts 1 whatever its size, so the 10 units between the points do
    // not show. An open path adds 0.0001 to the sum: 1 + 0.0001.
    EXPECT_FLOAT_EQ(f.spline.GetLength(), 1.0001f);
    ExpectNear(f.At(0.0f), 0.0f, 2.0f, 0.0f);
    ExpectNear(f.At(1.0f), 10.0f, 2.0f, 0.0f);
    // Past the ends of an open path the ends hold.
    ExpectNear(f.At(-3.0f), 0.0f, 2.0f, 0.0f);
    ExpectNear(f.At(7.0f), 10.0f, 2.0f, 0.0f, 2e-3f);
    Core::Vector3 position, tangent, up;
    f.spline.Evaluate(position, tangent, up, 0.5f);
    EXPECT_NEAR(tangent.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(up.Length(), 1.0f, 1e-5f);
    EXPECT_GT(tangent.x, 0.0f);
}

TEST(SplineNodeTest, ArcLengthModeRunsToThePathLength)
{
    SplineFixture f({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}});
    // Short control tangents keep the path close to the straight line.
    for (int i = 0; i < 2; ++i)
        f.controls[i].m_transform[Node::ScaleZ].m_currentValue = 0.01f;
    f.spline.m_timeMode = 1;
    ASSERT_TRUE(f.spline.BuildSpline());
    // The first segment starts a hair above zero in this mode, not at zero.
    EXPECT_NEAR(f.spline.GetPoint(0).m_startParameter, 0.00001f, 1e-7f);
    // The last of the 24 samples of a segment stops short of its end, so
    // the measured length falls a little short of 10.
    EXPECT_NEAR(f.spline.GetLength(), 10.0f, 0.1f);
    // Start and end lengths are fractions of the whole path, unlike GetLength, which is in world
    // units: the last one ends at 1 while the path measures about 10. Each segment must begin
    // where the one before it ended, or a parameter could fall between two segments.
    EXPECT_NEAR(f.spline.GetPoint(0).m_endLength, f.spline.GetPoint(1).m_startLength, 1e-6f);
    EXPECT_NEAR(f.spline.GetPoint(1).m_endLength, 1.0f, 1e-6f);
    ExpectNear(f.At(f.spline.GetLength()), 10.0f, 0.0f, 0.0f, 1e-2f);
}

TEST(SplineNodeTest, ZeroLengthSegmentsAnswerTheirStart)
{
    // Coincident control points and no tangents: every segment of the
    // arc-length parameterisation has zero length.
    SplineFixture f({{3.0f, 1.0f, 0.0f}, {3.0f, 1.0f, 0.0f}});
    for (int i = 0; i < 2; ++i)
        f.controls[i].m_transform[Node::ScaleZ].m_currentValue = 0.0f;
    f.spline.m_timeMode = 1;
    ASSERT_TRUE(f.spline.BuildSpline());
    // Covers zero, the tiny start parameter of the first segment, and values beyond a path without
    // length. Dividing by a zero segment length would give NaN or infinity. Tangent and up have no
    // expected value here, so Finite is what checks them.
    for (float parameter : {0.0f, 0.00001f, 0.5f, 1.0f})
    {
        Core::Vector3 position, tangent, up;
        f.spline.Evaluate(position, tangent, up, parameter);
        EXPECT_TRUE(Finite(position) && Finite(tangent) && Finite(up));
        ExpectNear(position, 3.0f, 1.0f, 0.0f);
    }
}

TEST(SplineNodeTest, LoopingPathWraps)
{
    SplineFixture f({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 0.0f}});
    f.spline.m_looping = true;
    ASSERT_TRUE(f.spline.BuildSpline());
    // Three points give three segments once the closing one is counted, and a looping path has no
    // extra 0.0001.
    EXPECT_FLOAT_EQ(f.spline.GetLength(), 3.0f);
    const Core::Vector3 half = f.At(0.5f);
    // Parameters wrap by the length of 3: 3.5 - 3 = 0.5 here, and -0.5 + 3 = 2.5 below, which lies
    // in the closing segment.
    const Core::Vector3 wrapped = f.At(3.5f);
    ExpectNear(wrapped, half.x, half.y, half.z);
    const Core::Vector3 last = f.At(2.5f);
    const Core::Vector3 negative = f.At(-0.5f);
    ExpectNear(negative, last.x, last.y, last.z);
    // The closing segment runs from the last point back to the first.
    ExpectNear(f.At(2.9999f), 0.0f, 0.0f, 0.0f, 1e-2f);
}

TEST(SplineNodeTest, NormalisedTimeSpansZeroToOne)
{
    SplineFixture f({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}});
    f.spline.m_normaliseTime = true;
    ASSERT_TRUE(f.spline.BuildSpline());
    // Time is shared among the points, not the segments: three points get a third each. The open
    // path has two segments, so it ends at 2/3 + 0.0001, although the last point's own share runs
    // on to 1.
    EXPECT_NEAR(f.spline.GetLength(), 2.0f / 3.0f + 0.0001f, 1e-6f);
    EXPECT_NEAR(f.spline.GetPoint(2).m_endParameter, 1.0f, 1e-6f);
    ExpectNear(f.At(2.0f / 3.0f), 20.0f, 0.0f, 0.0f);

    f.spline.m_looping = true;
    ASSERT_TRUE(f.spline.BuildSpline());
    // With looping on, the closing segment fills the last third and the length becomes the full 1.
    EXPECT_FLOAT_EQ(f.spline.GetLength(), 1.0f);
}

TEST(SplineNodeTest, ImportedPointsAreReparameterisedOnlyWhenChanged)
{
    SplinePoint points[2];
    points[0].m_position = Core::Vector3(0.0f, 0.0f, 0.0f);
    points[0].m_nextPosition = Core::Vector3(0.0f, 4.0f, 0.0f);
    points[1].m_position = Core::Vector3(0.0f, 4.0f, 0.0f);
    // The last point of this open path has nowhere to go, so its next position is its own.
    points[1].m_nextPosition = points[1].m_position;
    SplineNode spline;
    spline.SetPoints(points, 2);
    EXPECT_FALSE(spline.m_fromChildNodes);
    EXPECT_TRUE(spline.m_showSpline);
    ASSERT_TRUE(spline.BuildSpline());
    EXPECT_FALSE(spline.m_dirty);
    // A value that no rebuild would produce. With the dirty flag clear, BuildSpline answers true
    // and leaves the points alone, so the 42 survives.
    spline.m_points[1].m_startParameter = 42.0f;
    EXPECT_TRUE(spline.BuildSpline());
    EXPECT_FLOAT_EQ(spline.m_points[1].m_startParameter, 42.0f);

    SplineNode copy;
    spline.CopyTo(&copy);
    EXPECT_EQ(copy.GetNumPoints(), 2);
    EXPECT_FALSE(copy.m_fromChildNodes);
    // The copy starts from the 42 of its source, yet parameter 1 finds the second point, so its
    // own build has set the parameters anew.
    ASSERT_TRUE(copy.BuildSpline());
    Core::Vector3 position, tangent, up;
    copy.Evaluate(position, tangent, up, 1.0f);
    ExpectNear(position, 0.0f, 4.0f, 0.0f);
}

TEST(SplineNodeTest, TheHierarchyUpdateRebuildsFromMovedControlNodes)
{
    LiveRoot root;
    SplineNode spline;
    spline.SetEndTime(kLongTime);
    root.AddChild(&spline);
    Node a, b;
    SetPosition(a, 0.0f, 0.0f, 0.0f);
    SetPosition(b, 10.0f, 0.0f, 0.0f);
    for (Node* control : {&a, &b})
    {
        control->SetEndTime(kLongTime);
        root.AddChild(control);
        spline.m_splineNodes.AddNode(control);
    }
    // Nothing in this test calls BuildSpline; the hierarchy update inside RenderFrame has to do
    // it, on the first frame and again after the move.
    BuildPaths(root);
    RenderContext ctx;
    BaseRenderManager rm;
    RenderFrame(root, ctx, &rm);
    Core::Vector3 position, tangent, up;
    spline.Evaluate(position, tangent, up, 1.0f);
    ExpectNear(position, 10.0f, 0.0f, 0.0f);
    // The node list evaluation of a frame moves the control node before the
    // hierarchy update.
    b.m_transform[Node::PositionX].m_value = 20.0f;
    // RenderFrame runs just the hierarchy update and the render, so the test writes the current
    // value itself.
    b.m_transform[Node::PositionX].m_currentValue = 20.0f;
    RenderFrame(root, ctx, &rm);
    spline.Evaluate(position, tangent, up, 1.0f);
    ExpectNear(position, 20.0f, 0.0f, 0.0f);
}

} // namespace
} // namespace Halvenmark::Scenegraph
