#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Geometry/ParentToVertexNode.h"
#include "Fwd/Geometry/PointArrayNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoBlobTrackerNode.h"
#include "Fwd/Video/VideoFaceTrackerNode.h"
#include "Scenegraph/TestNodes.h"

// Parent To Vertex and Transform Array read GPU points back through their
// rings of CPU-readable copies: late by design, at once with low latency.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

// Point i at (i, 2i, -i) with w = the given value (i by default).
Core::Ref<D3D11::StructuredBuffer> MakePoints(uint32_t count, const std::vector<float>& w = {})
{
    std::vector<float> data;
    for (uint32_t i = 0; i < count; ++i)
        data.insert(data.end(), {float(i), 2.0f * float(i), -float(i), i < w.size() ? w[i] : float(i)});
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    EXPECT_TRUE(buffer->Create(count, 16, false, false, data.data()));
    return buffer;
}

TEST(ParentToVertexNodeTest, TheVertexIndexFloorsAndStaysInsideTheSource)
{
    struct Case
    {
        float value;
        uint32_t count;
        int32_t index;
    };
    for (const Case& c : {Case{2.7f, 5, 2}, Case{-3.0f, 5, 0}, Case{99.0f, 5, 4}, Case{4.0f, 5, 4}, Case{0.0f, 1, 0},
                          Case{3.0f, 0, -1}})
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParentToVertexNode::ClampVertexIndex(c.value, c.count), c.index);
    }
}

TEST(ParentToVertexNodeTest, AParticleIsValidOnlyWhileItsLifeFalls)
{
    using Kind = ParentToVertexNode::SourceKind;
    float life = ParentToVertexNode::kLargestLife;
    EXPECT_TRUE(ParentToVertexNode::IsValidSample(Kind::kParticles, 5.0f, life));
    EXPECT_TRUE(ParentToVertexNode::IsValidSample(Kind::kParticles, 4.0f, life));
    // Not below the life read before: a new particle took the slot.
    EXPECT_FALSE(ParentToVertexNode::IsValidSample(Kind::kParticles, 4.0f, life));
    EXPECT_FALSE(ParentToVertexNode::IsValidSample(Kind::kParticles, 0.0f, life));
    EXPECT_TRUE(ParentToVertexNode::IsValidSample(Kind::kBlobs, 0.0f, life));
    EXPECT_FALSE(ParentToVertexNode::IsValidSample(Kind::kBlobs, -1.0f, life));
    EXPECT_TRUE(ParentToVertexNode::IsValidSample(Kind::kGeometry, -1.0f, life));
}

class PointArrayNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    RenderContext m_ctx;
};

TEST_F(PointArrayNodesGLTest, ParentToVertexReadsThreeStepsLateOrAtOnceWithLowLatency)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::StructuredBuffer> points = MakePoints(5);
    Primitive3DNode shape;
    shape.m_endTime = kLongTime;
    shape.m_geometry.m_vertexBuffers[0] = points.Get();
    shape.m_geometry.m_vertexCount = 5;
    shape.m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
    {
        ParentToVertexNode node;
        node.m_endTime = kLongTime;
        node.m_source.AddNode(&shape);
        node.m_vertexIndex.m_currentValue = 2.7f;
        // Nothing has been read in the first three steps.
        for (int step = 0; step < 3; ++step)
        {
            node.SampleStep(m_ctx);
            EXPECT_FLOAT_EQ(node.GetSample().x, 0.0f);
            EXPECT_FLOAT_EQ(node.m_vertexActive.GetCurrentValue(), 0.0f);
        }
        node.SampleStep(m_ctx);
        // Vertex 2 in the source's world.
        EXPECT_FLOAT_EQ(node.GetSample().x, 12.0f);
        EXPECT_FLOAT_EQ(node.GetSample().y, 4.0f);
        EXPECT_FLOAT_EQ(node.m_vertexActive.GetCurrentValue(), 1.0f);
        node.m_source.ClearNodes();
    }
    {
        ParentToVertexNode node;
        node.m_endTime = kLongTime;
        node.m_lowLatency = 1;
        node.m_source.AddNode(&shape);
        for (float index : {-3.0f, 99.0f})
        {
            node.m_vertexIndex.m_currentValue = index;
            node.SampleStep(m_ctx);
            EXPECT_FLOAT_EQ(node.GetSample().x, index < 0 ? 10.0f : 14.0f) << index;
        }
        // Placed at the sample under its parent.
        Scenegraph::TransformState state;
        node.UpdateWorldTransform(state, nullptr);
        EXPECT_FLOAT_EQ(node.m_worldMatrix.m[3][0], 14.0f);
        EXPECT_FLOAT_EQ(node.m_worldMatrix.m[3][2], -4.0f);
        node.m_source.ClearNodes();
    }
    shape.m_geometry = GeometryBuffers();
}

TEST_F(PointArrayNodesGLTest, TransformArrayTakesUpToSixtyFourActiveVerticesOneStepLate)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t vertices;
        int32_t transforms;
    };
    for (const Case& c : {Case{40, 40}, Case{100, 64}})
    {
        SCOPED_TRACE(c.vertices);
        // Vertex 3 is inactive (w below 0), vertex 0 active at w 0.
        std::vector<float> w(c.vertices, 1.0f);
        w[0] = 0.0f;
        w[3] = -1.0f;
        Core::Ref<D3D11::StructuredBuffer> points = MakePoints(c.vertices, w);
        ObjectNode object;
        object.m_endTime = kLongTime;
        object.m_deformContext.m_deformedVertices = points.Get();
        PointArrayNode array;
        array.m_endTime = kLongTime;
        array.m_pointSources.AddNode(&object);
        array.UpdatePoints(m_ctx);
        EXPECT_EQ(array.m_points.GetCount(), 0) << "the first step has nothing to read yet";
        EXPECT_NE(array.GetPublishedBuffer(), nullptr);
        array.UpdatePoints(m_ctx);
        EXPECT_EQ(array.m_points.GetCount(), c.transforms - 1);
        ASSERT_GT(array.m_points.GetCount(), 3);
        EXPECT_FLOAT_EQ(array.m_points[0].m_position.x, 0.0f);
        // Vertex 3 was skipped.
        EXPECT_FLOAT_EQ(array.m_points[3].m_position.x, 4.0f);
        float scale = 0.0f;
        std::memcpy(&scale, &array.m_points[3].m_words[3], sizeof(scale));
        EXPECT_FLOAT_EQ(scale, 1.0f);
        array.m_lowLatency = 1;
        array.UpdatePoints(m_ctx);
        EXPECT_EQ(array.m_points.GetCount(), c.transforms - 1);
        EXPECT_EQ(array.m_stepCount, 3);
        array.m_pointSources.ClearNodes();
        object.m_deformContext.Reset();
    }
}

TEST_F(PointArrayNodesGLTest, TransformArrayWithoutVerticesTakesOneTransformPerNode)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Scenegraph::Node a, b;
    a.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    b.m_worldMatrix.SetTranslation(-1.0f, 0.0f, 5.0f);
    PointArrayNode array;
    array.m_endTime = kLongTime;
    array.m_pointSources.AddNode(&a);
    array.m_pointSources.AddNode(&b);
    array.UpdatePoints(m_ctx);
    ASSERT_EQ(array.m_points.GetCount(), 2);
    EXPECT_FLOAT_EQ(array.m_points[1].m_position.z, 5.0f);
    ASSERT_NE(array.GetPublishedBuffer(), nullptr);
    EXPECT_EQ(array.GetPublishedBuffer()->m_elementCount, 2u | 16u);
    array.m_pointSources.ClearNodes();
}

// A blob tracker's blobs: only the tracker's count of them can be chosen,
// without any world matrix, and a blob whose fourth value is negative is no
// blob ("Vertex Active" 0).
TEST_F(PointArrayNodesGLTest, ParentToVertexFollowsABlobOfTheTrackersCount)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::StructuredBuffer> blobs = MakePoints(4, {1.0f, -1.0f, 2.0f, 3.0f});
    VideoBlobTrackerNode tracker;
    tracker.m_endTime = kLongTime;
    tracker.m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
    tracker.m_featureLocations = D3D11::StructuredBufferLease::Unpooled(blobs.Get());
    tracker.m_featureLocationCount = 3;
    ParentToVertexNode node;
    node.m_endTime = kLongTime;
    node.m_lowLatency = 1;
    node.m_source.AddNode(&tracker);
    struct Case
    {
        float index;
        float x;
        float active;
    };
    for (const Case& c : {Case{99.0f, 2.0f, 1.0f}, Case{1.0f, 1.0f, 0.0f}, Case{0.0f, 0.0f, 1.0f}})
    {
        SCOPED_TRACE(c.index);
        node.m_vertexIndex.m_currentValue = c.index;
        node.SampleStep(m_ctx);
        EXPECT_FLOAT_EQ(node.GetSample().x, c.x);
        EXPECT_FLOAT_EQ(node.m_vertexActive.GetCurrentValue(), c.active);
    }
    // A tracker that has found nothing yet changes nothing.
    tracker.m_featureLocations.Reset();
    const int32_t steps = node.m_stepCount;
    node.SampleStep(m_ctx);
    EXPECT_EQ(node.m_stepCount, steps);
    node.m_source.ClearNodes();
}

// A face tracker's landmark at z 0 while a face is found (the index at most
// the last of 68); without a face the last sample and "Vertex Active" stay.
TEST(ParentToVertexNodeTest, AFaceLandmarkIsFollowedWhileAFaceIsFound)
{
    VideoFaceTrackerNode tracker;
    tracker.m_endTime = kLongTime;
    for (uint32_t i = 0; i < VideoFaceTrackerNode::kLandmarkCount; ++i)
        tracker.m_currentFace.m_landmarks[i] = Core::Vector2(float(i) / 100.0f, -float(i) / 100.0f);
    ParentToVertexNode node;
    node.m_endTime = kLongTime;
    node.m_source.AddNode(&tracker);
    RenderContext ctx;
    node.m_vertexIndex.m_currentValue = 5.5f;
    node.SampleStep(ctx);
    EXPECT_FLOAT_EQ(node.GetSample().x, 0.0f);
    EXPECT_FLOAT_EQ(node.m_vertexActive.GetCurrentValue(), 0.0f);
    EXPECT_EQ(node.m_stepCount, 0);

    tracker.m_currentFace.m_valid = 1;
    node.SampleStep(ctx);
    EXPECT_FLOAT_EQ(node.GetSample().x, 0.05f);
    EXPECT_FLOAT_EQ(node.GetSample().y, -0.05f);
    EXPECT_FLOAT_EQ(node.GetSample().z, 0.0f);
    EXPECT_FLOAT_EQ(node.m_vertexActive.GetCurrentValue(), 1.0f);
    node.m_vertexIndex.m_currentValue = 500.0f;
    node.SampleStep(ctx);
    EXPECT_FLOAT_EQ(node.GetSample().x, 0.67f);

    tracker.m_currentFace.m_valid = 0;
    node.SampleStep(ctx);
    EXPECT_FLOAT_EQ(node.GetSample().x, 0.67f);
    EXPECT_FLOAT_EQ(node.m_vertexActive.GetCurrentValue(), 1.0f);
    node.m_source.ClearNodes();
}

// A transform array over a blob tracker takes the tracker's blobs, up to its
// count, skipping the ones marked as no blob.
TEST_F(PointArrayNodesGLTest, TransformArrayTakesTheBlobsOfATracker)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::StructuredBuffer> blobs = MakePoints(10, {1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    VideoBlobTrackerNode tracker;
    tracker.m_endTime = kLongTime;
    tracker.m_featureLocations = D3D11::StructuredBufferLease::Unpooled(blobs.Get());
    tracker.m_featureLocationCount = 5;
    PointArrayNode array;
    array.m_endTime = kLongTime;
    array.m_lowLatency = 1;
    array.m_pointSources.AddNode(&tracker);
    array.UpdatePoints(m_ctx);
    ASSERT_EQ(array.m_points.GetCount(), 4);
    EXPECT_FLOAT_EQ(array.m_points[1].m_position.x, 2.0f);
    EXPECT_FLOAT_EQ(array.m_points[3].m_position.y, 8.0f);
    array.m_pointSources.ClearNodes();
}


constexpr uint32_t kParticleSlots = 64;

// A particle system whose first step has made its buffers, and the
// particles written into them: particle i at (i, 2i, -i) with the given
// life, every other one dead (life 0).
class ParticleSource
{
public:
    explicit ParticleSource(RenderContext& ctx)
    {
        m_system.m_endTime = kLongTime;
        m_system.m_worldMatrix.SetTranslation(10.0f, 20.0f, 30.0f);
        m_system.CreateRenderJobs(kParticleSlots);
        m_system.m_preRenderJob->Execute(ctx, nullptr);
    }
    void Write(std::vector<float> lives)
    {
        lives.resize(kParticleSlots, 0.0f);
        Core::Ref<D3D11::StructuredBuffer> particles = MakePoints(kParticleSlots, lives);
        ASSERT_NE(m_system.GetPositionLifeBuffer(), nullptr);
        D3D11::GpuContext()->CopyResource(m_system.GetPositionLifeBuffer()->m_buffer.Get(),
                                          particles->m_buffer.Get());
    }
    ParticleGPUNode m_system;
};

// A system before its first step has no particles to give: the array
// takes the one transform of the connected node instead. Once it has them,
// its live particles give the transforms, untransformed, in slot order.
TEST_F(PointArrayNodesGLTest, TransformArrayTakesTheLiveParticlesOfASystem)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ParticleGPUNode unstarted;
    unstarted.m_endTime = kLongTime;
    unstarted.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(unstarted.GetPositionLifeBuffer(), nullptr);
    EXPECT_EQ(unstarted.GetParticleCount(), 0u);
    PointArrayNode array;
    array.m_endTime = kLongTime;
    array.m_lowLatency = 1;
    array.m_pointSources.AddNode(&unstarted);
    array.UpdatePoints(m_ctx);
    ASSERT_EQ(array.m_points.GetCount(), 1);
    EXPECT_FLOAT_EQ(array.m_points[0].m_position.z, 3.0f);
    array.m_pointSources.ClearNodes();

    ParticleSource source(m_ctx);
    EXPECT_EQ(source.m_system.GetParticleCount(), kParticleSlots);
    // Particles 0 to 5 live but particle 2, which has died.
    source.Write({1.0f, 0.5f, 0.0f, 2.0f, 0.25f, 3.0f});
    array.m_pointSources.AddNode(&source.m_system);
    array.UpdatePoints(m_ctx);
    ASSERT_EQ(array.m_points.GetCount(), 5);
    const float expectedX[] = {0.0f, 1.0f, 3.0f, 4.0f, 5.0f};
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(array.m_points[i].m_position.x, expectedX[i]) << i;
        EXPECT_FLOAT_EQ(array.m_points[i].m_position.y, 2.0f * expectedX[i]) << i;
    }
    ASSERT_NE(array.GetPublishedBuffer(), nullptr);
    // Every particle alive: the array holds at most 64.
    source.Write(std::vector<float>(kParticleSlots, 1.0f));
    array.UpdatePoints(m_ctx);
    EXPECT_EQ(array.m_points.GetCount(), int32_t(kParticleSlots));
    array.m_pointSources.ClearNodes();
}

// Parent To Vertex follows one particle slot in the system's own space. The
// slot holds the same particle only while its life keeps falling: a life
// that did not fall (or a dead slot) is a particle that is gone, and
// "Vertex Active" is 0 for that step.
TEST_F(PointArrayNodesGLTest, ParentToVertexFollowsAParticleWhileItsLifeFalls)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ParticleSource source(m_ctx);
    ParentToVertexNode node;
    node.m_endTime = kLongTime;
    node.m_lowLatency = 1;
    node.m_source.AddNode(&source.m_system);
    node.m_vertexIndex.m_currentValue = 2.0f;
    struct Case
    {
        float life;
        float active;
    };
    const Case cases[] = {{5.0f, 1.0f}, {4.0f, 1.0f}, {4.0f, 0.0f}, {6.0f, 0.0f},
                          {5.5f, 1.0f}, {0.0f, 0.0f}, {0.5f, 0.0f}, {0.25f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.life);
        source.Write({0.0f, 0.0f, c.life});
        node.SampleStep(m_ctx);
        // Particle 2 at (2, 4, -2), not moved by the system's world matrix.
        EXPECT_FLOAT_EQ(node.GetSample().x, 2.0f);
        EXPECT_FLOAT_EQ(node.GetSample().y, 4.0f);
        EXPECT_FLOAT_EQ(node.GetSample().z, -2.0f);
        EXPECT_FLOAT_EQ(node.m_vertexActive.GetCurrentValue(), c.active);
    }
    // Past the last slot follows the last particle.
    node.m_vertexIndex.m_currentValue = 1000.0f;
    node.SampleStep(m_ctx);
    EXPECT_FLOAT_EQ(node.GetSample().x, float(kParticleSlots - 1));
    // A reset forgets the last life: the next live particle counts.
    node.ResetState();
    node.m_vertexIndex.m_currentValue = 2.0f;
    source.Write({0.0f, 0.0f, 9.0f});
    node.SampleStep(m_ctx);
    EXPECT_FLOAT_EQ(node.m_vertexActive.GetCurrentValue(), 1.0f);
    node.m_source.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
