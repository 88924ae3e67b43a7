/*
 * Drives a NodeTrailNode frame by frame on the test device and compares what it leaves behind with
 * expected numbers. Frame moves the source, sets the time step in the render context and calls
 * UpdateTrail; Records then copies the point buffer back, while count, clock, stamps and bounds
 * are read from the node itself. The long-list tests run one real frame first, since there is no
 * point buffer before it, then let FillRecords put a nearly full list in place so that a single
 * further frame crosses the limit. The last two tests follow the trail on to its submitted element
 * and its pixels.
 */
#include "Fwd/GeometryII/NodeTrailNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ParentToVertexNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The node trail on the software device: which frames append a point and
// which only move the open end, the records the passes write (read back),
// the up vector and tangents, resets, pruning, the capacity, the time
// search and the line strip's element.

namespace Halvenmark::EmbeddedEffectBlob {
// Bytes and size of an effect that has the technique AppendPoint but no PrunePoints; the capacity
// test asserts both facts before it relies on them.
extern const uint8_t* const kNodeTrailWithoutPruning;
extern const size_t kNodeTrailWithoutPruningSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

// Default time step of a frame. A point is stamped with the clock as it stood before the step, so
// three frames on a fresh node stamp 0, 0.1 and 0.2 while the clock ends at 0.3.
constexpr float kStep = 0.1f;

// Owns a trail node, the source it follows and the render manager its elements go to. The trail's
// source list refers to m_source, which is a plain member, and submitted elements refer to the
// trail, so the order of teardown matters.
class NodeTrailNodeGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // Without a device nothing is built and m_node stays null, which is what TearDown tests
        // for.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<NodeTrailNode>();
        m_node->SetEndTime(kLongTime);
        m_source.SetEndTime(kLongTime);
        m_node->m_trailSource.AddNode(&m_source);
        m_ctx.m_renderManager = m_manager.get();
    }
    void TearDown() override
    {
        if (m_node)
        {
            // Whatever points at the node goes before the node does: first the manager's elements
            // of this frame, then the bindings on the context. The source list is emptied while
            // m_source still exists.
            m_manager->ResetFrame();
            m_context->ClearState();
            m_node->m_trailSource.ClearNodes();
            m_node.reset();
        }
        // Released after the node, because the capacity test puts this shader into the node as a
        // raw pointer. The base class comes last, since the steps above still use its context.
        m_custom.Reset();
        m_manager.reset();
        DrawingGLTest::TearDown();
    }

    // One frame with the source at p, time stepping by dt.
    void Frame(const Core::Vector3& p, float dt = kStep)
    {
        m_source.m_worldMatrix.SetTranslation(p.x, p.y, p.z);
        m_ctx.m_timeStep = dt;
        m_node->UpdateTrail(m_ctx);
    }

    // Reads the whole point buffer back, not just the points in use, so tests can also look at the
    // cleared records past the end. Gives an empty vector before the first update has made a
    // buffer.
    std::vector<SplinePointRecord> Records()
    {
        const D3D11::StructuredBuffer* buffer = m_node->GetPointBuffer();
        if (!buffer)
            return {};
        std::vector<SplinePointRecord> out =
            Platform::Gpu::Test::ReadBufferAs<SplinePointRecord>(m_device, m_context, buffer->m_buffer.Get());
        // Trimmed to the buffer's own element count, so that an index here is an index in the
        // buffer.
        out.resize(buffer->m_elementCount);
        return out;
    }

    // Overwrites the point list with `count` records whose start time is
    // their index, as if that many points had been appended.
    void FillRecords(int32_t count)
    {
        // Sized to the full capacity whatever the count, because CopyResource needs source and
        // destination of the same size. Records from count onwards are zero.
        std::vector<SplinePointRecord> records(NodeTrailNode::kCapacity, SplinePointRecord{});
        for (uint32_t k = 0; k < uint32_t(count); ++k)
        {
            records[k].m_startTime = float(k);
            records[k].m_startPosition[0] = float(k);
        }
        auto source = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(source->Create(NodeTrailNode::kCapacity, sizeof(SplinePointRecord), false, false, records.data()));
        D3D11::GpuContext()->CopyResource(m_node->GetPointBuffer()->m_buffer.Get(), source->m_buffer.Get());
        // The stamps are a second array next to the buffer, so they get the same values; otherwise
        // the two would disagree after the next prune.
        float* stamps = m_node->GetPointTimes();
        for (int32_t k = 0; k < count; ++k)
            stamps[k] = float(k);
        // The last point must match the faked list, as the next frame's distance is taken from it:
        // a move to x = -5 is then far beyond the step. The clock is left alone, so after one real
        // frame the next point is stamped 0.1, however large the stamps before it.
        m_node->m_pointCount = count;
        m_node->m_lastPoint = Core::Vector3(float(count - 1), 0.0f, 0.0f);
    }

    std::unique_ptr<NodeTrailNode> m_node;
    Scenegraph::Node m_source;
    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager = std::make_unique<RenderManager>();
    SharedRef<BaseShader> m_custom;
};

// Takes a reference to an array of exactly three floats, so a field of another length fails to
// compile instead of being read past its end.
void ExpectVector(const float (&v)[3], float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v[0], x, 1e-5f) << what;
    EXPECT_NEAR(v[1], y, 1e-5f) << what;
    EXPECT_NEAR(v[2], z, 1e-5f) << what;
}

// A trail of one point is a single open record whose start and end are both the current position.
// The three still frames advance the clock but add nothing.
TEST_F(NodeTrailNodeGLTest, StillSourceAddsOnePointThenMovesOnlyTheOpenEnd)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The shader is there before the first update, the point buffer is not.
    ASSERT_NE(m_node->GetDefaultShader(), nullptr);
    EXPECT_EQ(m_node->GetPointBuffer(), nullptr);
    for (int frame = 0; frame < 3; ++frame)
        Frame(Core::Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(m_node->GetPointCount(), 1);
    EXPECT_NEAR(m_node->GetClock(), 3 * kStep, 1e-6);
    // Closer than the step: the open end follows without a new point.
    Frame(Core::Vector3(1.003f, 2.0f, 3.0f));
    EXPECT_EQ(m_node->GetPointCount(), 1);
    const std::vector<SplinePointRecord> records = Records();
    ASSERT_EQ(records.size(), NodeTrailNode::kCapacity);
    ExpectVector(records[0].m_startPosition, 1.003f, 2.0f, 3.0f, "open end start");
    ExpectVector(records[0].m_endPosition, 1.003f, 2.0f, 3.0f, "open end end");
    ExpectVector(records[0].m_up, 0.0f, 1.0f, 0.0f, "first up");
    ExpectVector(records[0].m_scale, 1.0f, 1.0f, 1.0f, "scale");
    // The open end keeps the start time of its point and an end time 0.001 later, although the
    // clock has reached 0.4 by now.
    EXPECT_FLOAT_EQ(records[0].m_startTime, 0.0f);
    EXPECT_FLOAT_EQ(records[0].m_endTime, 0.001f);
    EXPECT_FLOAT_EQ(records[0].m_extraTimes[1], 0.001f);
    // The bounds and stamps stay those of the appended point.
    EXPECT_FLOAT_EQ(m_node->m_boundsMax.x, 1.0f);
    EXPECT_FLOAT_EQ(m_node->m_storedBounds.max.x, 1.0f);
    // The record after the open end has not been written.
    EXPECT_FLOAT_EQ(records[1].m_startPosition[0], 0.0f);
}

// The distance is measured from the last appended point, not from where the open end was last
// drawn. From 0.0045 to 0.005 is a move of only 0.0005, yet it appends, being 0.005 away from the
// point at 0. The next point is measured from 0.005: 0.009 is 0.004 away and adds none, 0.0101 is
// 0.0051 away and does.
TEST_F(NodeTrailNodeGLTest, SmallStepsAddAPointOnlyFiveThousandthsAway)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const struct
    {
        float x;
        int32_t points;
    } steps[] = {{0.0f, 1}, {0.004f, 1}, {0.0045f, 1}, {0.005f, 2}, {0.009f, 2}, {0.0101f, 3}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.x);
        Frame(Core::Vector3(step.x, 0.0f, 0.0f));
        EXPECT_EQ(m_node->GetPointCount(), step.points);
    }
}

// Adding the point at x = 2 settles the tangents at x = 1, where record 0 ends and record 1
// starts. The two tangents there differ in length, so neither can be copied from the other.
TEST_F(NodeTrailNodeGLTest, TangentsSpanTheSegmentsAroundThePreviousPoint)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    for (float x : {0.0f, 1.0f, 2.0f})
        Frame(Core::Vector3(x, 0.0f, 0.0f));
    ASSERT_EQ(m_node->GetPointCount(), 3);
    const std::vector<SplinePointRecord> records = Records();
    ExpectVector(records[1].m_startTangent, 0.7429630f, 0.0f, 0.0f, "record 1 start tangent");
    ExpectVector(records[0].m_endTangent, 0.5970370f, 0.0f, 0.0f, "record 0 end tangent");
    ExpectVector(records[0].m_startTangent, 0.5f * 0.300762951f, 0.0f, 0.0f, "record 0 start tangent");
    // Each closed record ends where and when the next one starts, while the open end still has a
    // zero end tangent.
    ExpectVector(records[0].m_endPosition, 1.0f, 0.0f, 0.0f, "record 0 end");
    ExpectVector(records[1].m_endPosition, 2.0f, 0.0f, 0.0f, "record 1 end");
    ExpectVector(records[2].m_startPosition, 2.0f, 0.0f, 0.0f, "open end");
    ExpectVector(records[2].m_endTangent, 0.0f, 0.0f, 0.0f, "open end tangent");
    EXPECT_NEAR(records[0].m_endTime, kStep, 1e-6f);
    EXPECT_NEAR(records[1].m_startTime, kStep, 1e-6f);
    EXPECT_NEAR(records[2].m_startTime, 2 * kStep, 1e-6f);
    const float* stamps = m_node->GetPointTimes();
    EXPECT_NEAR(stamps[2], 2 * kStep, 1e-6f);
    EXPECT_FLOAT_EQ(m_node->m_boundsMin.x, 0.0f);
    EXPECT_FLOAT_EQ(m_node->m_boundsMax.x, 2.0f);
}

// The reset acts on the rise of the value, not on its level. At 1.0 the first frame clears the
// list, and the frames at 6 and 7 append as usual while it stays there; it has to fall (0.2 here)
// before the next rise (0.5) clears the list again.
TEST_F(NodeTrailNodeGLTest, ResetTimeHeldHighResetsOnceAndTheFirstPointTakesUpY)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // A diagonal move tilts the up vector.
    Frame(Core::Vector3(0.0f, 0.0f, 0.0f));
    Frame(Core::Vector3(1.0f, 1.0f, 0.0f));
    ASSERT_EQ(m_node->GetPointCount(), 2);
    // The move runs along (0.7071, 0.7071, 0); a unit up vector at right angles to it, tilted from
    // +Y, has x = -0.7071.
    EXPECT_NEAR(m_node->m_up.x, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(Records()[1].m_up[0], -std::sqrt(0.5f), 1e-5f);

    m_node->m_resetTime.m_currentValue = 1.0f;
    Frame(Core::Vector3(5.0f, 0.0f, 0.0f));
    // The frame that resets also appends its own point. The clock restarts at 0 and is then
    // stepped, hence one step and not zero.
    EXPECT_EQ(m_node->GetPointCount(), 1);
    EXPECT_NEAR(m_node->GetClock(), kStep, 1e-6);
    const std::vector<SplinePointRecord> records = Records();
    ExpectVector(records[0].m_up, 0.0f, 1.0f, 0.0f, "up after the reset");
    ExpectVector(records[0].m_startPosition, 5.0f, 0.0f, 0.0f, "first point after the reset");
    // The record of the old list is gone with its buffer.
    ExpectVector(records[1].m_startPosition, 0.0f, 0.0f, 0.0f, "cleared record");
    for (float x : {6.0f, 7.0f})
        Frame(Core::Vector3(x, 0.0f, 0.0f));
    EXPECT_EQ(m_node->GetPointCount(), 3);
    m_node->m_resetTime.m_currentValue = 0.2f;
    Frame(Core::Vector3(8.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_node->GetPointCount(), 4);
    m_node->m_resetTime.m_currentValue = 0.5f;
    Frame(Core::Vector3(9.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_node->GetPointCount(), 1);
}

// A negative step leaves the records, count and clock as they were, even though the source has
// moved by 2.
TEST_F(NodeTrailNodeGLTest, BackwardTimeWritesNothingAndKeepsTheClock)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Frame(Core::Vector3(0.0f, 0.0f, 0.0f));
    Frame(Core::Vector3(1.0f, 0.0f, 0.0f));
    const double clock = m_node->GetClock();
    Frame(Core::Vector3(3.0f, 0.0f, 0.0f), -kStep);
    EXPECT_EQ(m_node->GetPointCount(), 2);
    EXPECT_DOUBLE_EQ(m_node->GetClock(), clock);
    EXPECT_FLOAT_EQ(Records()[1].m_startPosition[0], 1.0f);
    // Standing time moves only the open end.
    Frame(Core::Vector3(3.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(m_node->GetPointCount(), 2);
    EXPECT_DOUBLE_EQ(m_node->GetClock(), clock);
    const std::vector<SplinePointRecord> records = Records();
    // The source is 2 away from the last point, far beyond the distance that appends, but with a
    // zero step only the open end moves. The end of the record before it moves along, so the strip
    // stays joined.
    EXPECT_FLOAT_EQ(records[1].m_startPosition[0], 3.0f);
    EXPECT_FLOAT_EQ(records[0].m_endPosition[0], 3.0f);
}

// The vertex flag decides whether a point is added, not whether the trail follows: with the flag
// at 0 and one point in the list, the open end still moves to x = 2.
TEST_F(NodeTrailNodeGLTest, InactiveVertexSourceAddsNoPoint)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ParentToVertexNode vertex;
    vertex.SetEndTime(kLongTime);
    m_node->m_trailSource.ClearNodes();
    m_node->m_trailSource.AddNode(&vertex);
    vertex.m_vertexActive.m_currentValue = 0.0f;
    m_ctx.m_timeStep = kStep;
    m_node->UpdateTrail(m_ctx);
    EXPECT_EQ(m_node->GetPointCount(), 0);
    vertex.m_vertexActive.m_currentValue = 1.0f;
    m_node->UpdateTrail(m_ctx);
    EXPECT_EQ(m_node->GetPointCount(), 1);
    vertex.m_vertexActive.m_currentValue = 0.0f;
    vertex.m_worldMatrix.SetTranslation(2.0f, 0.0f, 0.0f);
    m_node->UpdateTrail(m_ctx);
    EXPECT_EQ(m_node->GetPointCount(), 1);
    EXPECT_FLOAT_EQ(Records()[0].m_startPosition[0], 2.0f);
    // An inactive source of any kind adds none either.
    vertex.m_vertexActive.m_currentValue = 1.0f;
    vertex.SetActiveFlag(false);
    vertex.m_worldMatrix.SetTranslation(4.0f, 0.0f, 0.0f);
    m_node->UpdateTrail(m_ctx);
    EXPECT_EQ(m_node->GetPointCount(), 1);
    // The vertex is a local of this test and is gone before TearDown runs, so the list has to let
    // go of it here.
    m_node->m_trailSource.ClearNodes();
}

// An empty source list is a valid setup: the position then comes from the trail node's own world
// matrix.
TEST_F(NodeTrailNodeGLTest, WithoutSourceTheTrailFollowsItsOwnNode)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_trailSource.ClearNodes();
    m_node->m_worldMatrix.SetTranslation(0.0f, 4.0f, 0.0f);
    m_ctx.m_timeStep = kStep;
    m_node->UpdateTrail(m_ctx);
    ASSERT_EQ(m_node->GetPointCount(), 1);
    EXPECT_FLOAT_EQ(Records()[0].m_startPosition[1], 4.0f);
}

// 64511 faked points and one appended make 64512; taking off 1024 leaves 63488. Old index k
// becomes k - 1024, so the last faked point, 64510, lands at 63486 and the new one, 64511, at
// 63487.
TEST_F(NodeTrailNodeGLTest, TheAppendThatReaches64512PrunesTheOldest1024)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Frame(Core::Vector3(0.0f, 0.0f, 0.0f));
    FillRecords(NodeTrailNode::kPruneThreshold - 1);
    Frame(Core::Vector3(-5.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_node->GetPointCount(), 63488);
    const std::vector<SplinePointRecord> records = Records();
    EXPECT_FLOAT_EQ(records[0].m_startTime, 1024.0f);
    EXPECT_FLOAT_EQ(records[62462].m_startTime, 63486.0f);
    // The new point, now at the end of the shorter list; the tail cleared.
    EXPECT_FLOAT_EQ(records[63487].m_startPosition[0], -5.0f);
    EXPECT_FLOAT_EQ(records[63486].m_endPosition[0], -5.0f);
    EXPECT_FLOAT_EQ(records[63488].m_startTime, 0.0f);
    EXPECT_FLOAT_EQ(records[65535].m_startTime, 0.0f);
    const float* stamps = m_node->GetPointTimes();
    EXPECT_FLOAT_EQ(stamps[0], 1024.0f);
    EXPECT_FLOAT_EQ(stamps[62462], 63486.0f);
    // The stamps are shifted together with the records, and the new one carries the clock of 0.1.
    EXPECT_NEAR(stamps[63487], kStep, 1e-6f);
}

// With 65535 points faked, one append fills the last slot, index 65535. The frame after that can
// only move the open end to -9: the bounds stay at -5, the stamp stays at 0.1 and the record
// before keeps its start.
TEST_F(NodeTrailNodeGLTest, WithoutPruningTheListStopsAtItsCapacity)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_custom = m_ctx.Services()->SharedBuiltInEffect("NodeTrailNodeGLTest/withoutPruning",
                                                     EmbeddedEffectBlob::kNodeTrailWithoutPruning,
                                                     EmbeddedEffectBlob::kNodeTrailWithoutPruningSize);
    ASSERT_NE(m_custom->GetTechniqueByName("AppendPoint"), nullptr);
    ASSERT_EQ(m_custom->GetTechniqueByName("PrunePoints"), nullptr);
    // Set before the first frame, so that every pass of this test runs with the custom effect.
    m_node->m_shader = m_custom.Get();
    Frame(Core::Vector3(0.0f, 0.0f, 0.0f));
    FillRecords(NodeTrailNode::kCapacity - 1);
    Frame(Core::Vector3(-5.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_node->GetPointCount(), 65536);
    Frame(Core::Vector3(-9.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_node->GetPointCount(), 65536);
    EXPECT_FLOAT_EQ(m_node->m_boundsMin.x, -5.0f);
    const std::vector<SplinePointRecord> records = Records();
    EXPECT_FLOAT_EQ(records[65535].m_startPosition[0], -9.0f);
    EXPECT_FLOAT_EQ(records[65534].m_startPosition[0], 65534.0f);
    EXPECT_NEAR(m_node->GetPointTimes()[65535], kStep, 1e-6f);
    m_node->m_shader = nullptr;
}

// Times before the first stamp give index 0, times after the last give the last index. With n = 3
// the stamps are 1, 1.5 and 2: 1.25 gives 0, 1.5 gives 1 and 1000 gives 2.
TEST_F(NodeTrailNodeGLTest, FindPointBeforeTimeGivesTheLastStampAtOrBefore)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Frame(Core::Vector3(0.0f, 0.0f, 0.0f));
    float* stamps = m_node->GetPointTimes();
    for (int32_t n : {3, 11, 40})
    {
        SCOPED_TRACE(n);
        // Steps of a half and a quarter are exact in a float, so a lookup at a stamp really tests
        // equality.
        for (int32_t k = 0; k < n; ++k)
            stamps[k] = 1.0f + 0.5f * float(k);
        m_node->m_pointCount = n;
        EXPECT_EQ(m_node->FindPointBeforeTime(0.0f), 0);
        EXPECT_EQ(m_node->FindPointBeforeTime(1.0f), 0);
        EXPECT_EQ(m_node->FindPointBeforeTime(1000.0f), n - 1);
        EXPECT_EQ(m_node->FindPointBeforeTime(stamps[n - 1]), n - 1);
        for (int32_t k = 0; k < n - 1; ++k)
        {
            EXPECT_EQ(m_node->FindPointBeforeTime(stamps[k] + 0.25f), k) << k;
            EXPECT_EQ(m_node->FindPointBeforeTime(stamps[k + 1]), k + 1) << k;
        }
    }
    // A single point is the answer for a later time too.
    m_node->m_pointCount = 1;
    EXPECT_EQ(m_node->FindPointBeforeTime(100.0f), 0);
}

// SubmitRenderJobs updates the trail itself, so each round adds one point and Frame is not used.
// With one or two points no element is added.
TEST_F(NodeTrailNodeGLTest, LineStripNeedsThreePointsAndDrawsItsSegments)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_showSpline = 1;
    m_source.m_worldMatrix.SetTranslation(0.0f, 0.0f, 0.0f);
    m_ctx.m_timeStep = kStep;
    for (int32_t frame = 1; frame <= 4; ++frame)
    {
        SCOPED_TRACE(frame);
        m_manager->ResetFrame();
        m_source.m_worldMatrix.SetTranslation(float(frame), 0.0f, 0.0f);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        ASSERT_EQ(m_node->GetPointCount(), frame);
        EXPECT_EQ(m_manager->m_effectElements.GetCount(), frame >= 3 ? 1 : 0);
    }
    const auto* element = static_cast<const EffectRenderElement*>(m_manager->m_effectElements[0]);
    EXPECT_EQ(element->m_geometry, m_node->GetLineGeometry());
    EXPECT_EQ(element->m_effectShader, m_node->GetDefaultShader());
    EXPECT_STREQ(element->m_techniqueName, "RenderLines");
    EXPECT_EQ(element->m_node, m_node.get());
    // Four points make three segments of two vertices each.
    EXPECT_EQ(m_node->GetLineGeometry()->m_primitiveCount, 3u);
    EXPECT_EQ(m_node->GetLineGeometry()->m_vertexCount, 6u);
    // Switched off, or an inactive node, draws nothing.
    m_node->m_showSpline = 0;
    m_manager->ResetFrame();
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
}

// Draws the geometry directly instead of through SubmitRenderJobs, so the test sets the counts and
// shader parameters by hand.
TEST_F(NodeTrailNodeGLTest, LineStripDrawsTheSegmentsInWhite)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Points straight in clip space: a line across the middle row.
    for (float x : {-0.75f, -0.25f, 0.25f, 0.75f})
        Frame(Core::Vector3(x, 0.0f, 0.5f));
    ASSERT_EQ(m_node->GetPointCount(), 4);
    BaseShader* shader = m_node->GetDefaultShader();
    D3D11::ShaderTechnique* lines = shader->GetTechniqueByName("RenderLines");
    ASSERT_NE(lines, nullptr);
    ASSERT_TRUE(shader->SetTechnique(lines));
    // On 16 pixels x = -0.75 falls at 2 and x = 0.75 at 14, about 12 pixels of line. y = 0 falls
    // at 8, the border between rows 7 and 8, so the line may land in either and the two are added
    // up.
    BindTarget(16, 16);
    BaseGeometry* geometry = m_node->GetLineGeometry();
    geometry->m_primitiveCount = 3;
    geometry->m_vertexCount = 6;
    shader->SetStructuredBufferParam("SPLINEBUFFER", m_node->GetPointBuffer());
    shader->SetIntParam("NUMPOINTS", 4);
    EXPECT_TRUE(geometry->Draw(m_ctx, shader));
    // Unbound again so that the shader does not keep the node's buffer beyond this draw.
    shader->SetStructuredBufferParam("SPLINEBUFFER", nullptr);
    ReadTarget();
    const uint32_t lit = LitInRow(7) + LitInRow(8);
    EXPECT_GE(lit, 10u);
    EXPECT_EQ(LitCount(), lit) << "only the middle rows";
    for (uint32_t x = 0; x < 16; ++x)
    {
        if (Channel(x, 7, 0) > 127)
        {
            EXPECT_EQ(Texel(x, 7), 0xFFFFFFFFu) << x;
        }
    }
    EXPECT_EQ(Channel(0, 7, 0) + Channel(15, 7, 0) + Channel(0, 8, 0) + Channel(15, 8, 0), 0) << "the ends stay dark";
}

} // namespace
} // namespace Halvenmark::Fwd
