#include "Fwd/Particles/Core/RealflowParticleNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Device/RenderDevice.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

// The Realflow particle node on the software device: the points it fills
// from the tracks at each instance's time (read back from the GPU streams),
// the capacity rule, what a missing or short particle set gives, and the
// sprites its effect draws for ages along the fade.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using RealflowData::Key;
using Scenegraph::Testing::kLongTime;
using Testing::Rgba;
using Instance = HalvenmarkResource::RealflowParticleNode::Instance;

constexpr uint32_t kSpriteTargetSize = 32;
constexpr int32_t kSpritePass = 1;

// A track moving from `from` at time 0 to `to` at `end`, alive throughout:
// two keys, so that it is linear between them.
RealflowData::Track Line(Core::Vector3 from, Core::Vector3 to, float end)
{
    RealflowData::Track track;
    track.m_keys = {Key{from.x, from.y, from.z, 0.0f, 1.0f}, Key{to.x, to.y, to.z, end, 1.0f}};
    return track;
}

Instance At(Core::Vector3 origin, Core::Vector3 axis, float scale, int32_t first, float time)
{
    Instance instance;
    instance.m_origin = origin;
    instance.m_mirrorAxis = axis;
    instance.m_scale = scale;
    instance.m_firstParticle = first;
    instance.m_time = time;
    return instance;
}

class RealflowParticleNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = std::make_unique<RealflowParticleNode>();
        m_node->SetEndTime(kLongTime);
        m_node->m_realflowData = &m_set;
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_context->ClearState();
            m_node.reset();
            m_manager->ResetFrame();
            if (m_target)
                Cache().UnlockRenderTarget(m_target);
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // The node's elements after one frame of the given step.
    int32_t Submit(float timeStep)
    {
        m_manager->ResetFrame();
        m_ctx.m_timeStep = timeStep;
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        return m_manager->m_effectElements.GetCount();
    }

    // What the GPU holds of a stream, as floats.
    std::vector<float> ReadStream(int32_t stream)
    {
        BaseGeometry* geometry = m_node->GetGeometry();
        if (!geometry || geometry->m_streams.GetCount() <= stream)
            return {};
        auto* buffer = static_cast<D3D11::VertexBuffer*>(geometry->m_streams[stream].m_vertexBuffer.Get());
        return Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, buffer->m_vertexBuffer.Get());
    }

    std::vector<Rgba> DrawSprites()
    {
        if (!m_target)
            m_target = Cache().GetRenderTarget(kSpriteTargetSize, kSpriteTargetSize, Format::R32G32B32A32_Float, 1);
        EXPECT_NE(m_target, nullptr);
        if (!m_target || Submit(0.0f) != 1)
            return {};
        auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
        m_target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* const targets[1] = {m_target};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        element->Draw(m_ctx, m_manager.get(), kSpritePass);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Testing::ToPixels(Read(*m_target->m_texture), kSpriteTargetSize * kSpriteTargetSize);
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    RealflowData::ParticleSet m_set;
    std::unique_ptr<RealflowParticleNode> m_node;
    D3D11::RenderTarget* m_target = nullptr;
};

TEST_F(RealflowParticleNodeGLTest, CapacityFollowsStepParticlesAndInstanceLimit)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t particles;
        int32_t step;
        int32_t maxInstances;
        uint32_t capacity;
    };
    const Case cases[] = {
        {1000, 10, 30, 3300}, // (10 + 100) x 30
        {1000, 0, 30, 30000}, // a step of 0 visits every particle
        {1000, 10, 0, 110},   // at least one instance
        {7, 3, 2, 10},        // (3 + 2) x 2
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.particles << " particles, step " << c.step);
        m_set.m_tracks.assign(c.particles, Line({}, {1, 0, 0}, 1.0f));
        m_node->m_particleStep = c.step;
        m_node->m_maxInstances = c.maxInstances;
        m_node->CheckGeometry();
        EXPECT_EQ(m_node->RequiredCapacity(), c.capacity);
        ASSERT_NE(m_node->GetGeometry(), nullptr);
        EXPECT_EQ(m_node->GetCapacity(), c.capacity);
        EXPECT_EQ(ReadStream(1).size(), c.capacity);
    }
}

TEST_F(RealflowParticleNodeGLTest, ACapacityPastTheLimitGetsNoGeometryAndOneReport)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_set.m_tracks.assign(1000, Line({}, {1, 0, 0}, 1.0f));
    m_node->m_instances = {At({}, {}, 1.0f, 0, 0.5f)};
    // (10 + 100) x 200,000 points: 22 million, past the 16.7 million limit.
    m_node->m_maxInstances = 200000;
    TestSupport::ReportCapture capture;
    EXPECT_EQ(Submit(0.1f), 0);
    EXPECT_EQ(Submit(0.1f), 0);
    EXPECT_EQ(m_node->GetGeometry(), nullptr);
    EXPECT_EQ(capture.Take().size(), 1u);
    // Back under the limit, the node draws again.
    m_node->m_maxInstances = 30;
    EXPECT_EQ(Submit(0.1f), 1);
    EXPECT_EQ(m_node->GetCapacity(), 3300u);
}

TEST_F(RealflowParticleNodeGLTest, InstancesPlayEveryStepthTrackAtTheirOwnClock)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Track i runs along x from 0 to 10 over 10 s, offset by i in y.
    for (int i = 0; i < 6; ++i)
        m_set.m_tracks.push_back(Line({0, float(i), 0}, {10, float(i), 0}, 10.0f));
    m_node->m_particleStep = 2;
    // Building the paths evaluates the envelopes: the values are set after.
    m_node->BuildTransformPaths(nullptr);
    m_node->m_speed.m_currentValue = 2.0f;
    m_node->m_animStartTime.m_currentValue = 1.0f;
    m_node->m_instances = {At({0, 0, 0}, {0, 0, 0}, 1.0f, 1, 0.0f), At({100, 0, 0}, {0, 0, 0}, 2.0f, 0, 3.0f)};

    // Two frames of 0.25 s at speed 2: the second evaluates every clock
    // 0.5 s later. Times are instance time + start time.
    ASSERT_EQ(Submit(0.25f), 1);
    ASSERT_EQ(Submit(0.25f), 1);
    EXPECT_FLOAT_EQ(m_node->m_instances[0].m_time, 1.0f);
    EXPECT_FLOAT_EQ(m_node->m_instances[1].m_time, 4.0f);
    ASSERT_EQ(m_node->GetDrawCount(), 6u);
    const std::vector<float> positions = ReadStream(0);
    const std::vector<float> ages = ReadStream(1);
    ASSERT_GE(positions.size(), 18u);
    struct Expected
    {
        float x, y, z, age;
    };
    // Instance 0 at t = 1.5: tracks 1, 3, 5; instance 1 at t = 4.5 scaled
    // by 2 from x = 100: tracks 0, 2, 4. The age is the key's time (0) over
    // min(end time 10, last key 10).
    const Expected expected[6] = {{1.5f, 1, 0, 0}, {1.5f, 3, 0, 0}, {1.5f, 5, 0, 0},
                                  {109, 0, 0, 0},  {109, 4, 0, 0},  {109, 8, 0, 0}};
    for (int v = 0; v < 6; ++v)
    {
        SCOPED_TRACE(v);
        EXPECT_NEAR(positions[v * 3 + 0], expected[v].x, 1e-4f);
        EXPECT_NEAR(positions[v * 3 + 1], expected[v].y, 1e-4f);
        EXPECT_NEAR(positions[v * 3 + 2], expected[v].z, 1e-4f);
        EXPECT_FLOAT_EQ(ages[v], expected[v].age);
    }
    // The points no track filled are marked unused.
    for (size_t v = 6; v < ages.size(); ++v)
        ASSERT_EQ(ages[v], -1.0f) << v;
}

TEST_F(RealflowParticleNodeGLTest, PointsAgainstTheMirrorAxisAreMirroredThroughTheOrigin)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_set.m_tracks.push_back(Line({-2, 1, 0}, {-2, 1, 0}, 10.0f));
    m_set.m_tracks.push_back(Line({3, 1, 0}, {3, 1, 0}, 10.0f));
    m_node->m_particleStep = 1;
    m_node->m_instances = {At({10, 20, 30}, {1, 0, 0}, 1.0f, 0, 0.5f)};
    ASSERT_EQ(Submit(0.0f), 1);
    const float* p = m_node->GetPositions();
    ASSERT_NE(p, nullptr);
    // (-2, 1, 0) points against +x: drawn at origin - p.
    EXPECT_FLOAT_EQ(p[0], 12.0f);
    EXPECT_FLOAT_EQ(p[1], 19.0f);
    EXPECT_FLOAT_EQ(p[2], 30.0f);
    EXPECT_FLOAT_EQ(p[3], 13.0f);
    EXPECT_FLOAT_EQ(p[4], 21.0f);
    EXPECT_FLOAT_EQ(p[5], 30.0f);
}

TEST_F(RealflowParticleNodeGLTest, EndedDeadAndEmptyTracksAreSkipped)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    RealflowData::Track dead;
    dead.m_keys = {Key{0, 0, 0, 0.0f, 0.0f}, Key{1, 0, 0, 10.0f, 0.0f}};
    RealflowData::Track shortTrack = Line({}, {1, 0, 0}, 2.0f); // ended before t = 3
    RealflowData::Track empty;
    RealflowData::Track live = Line({}, {8, 0, 0}, 8.0f);
    m_set.m_tracks = {dead, shortTrack, empty, live};
    m_node->m_particleStep = 1;
    m_node->m_animEndTime.m_currentValue = 4.0f;
    m_node->m_instances = {At({}, {}, 1.0f, -3, 3.0f)};
    ASSERT_EQ(Submit(0.0f), 1);
    ASSERT_EQ(m_node->GetDrawCount(), 1u);
    EXPECT_FLOAT_EQ(m_node->GetPositions()[0], 3.0f);
    // The end time cuts the live track at 4 s: at t = 4 nothing is left.
    m_node->m_instances[0].m_time = 4.0f;
    EXPECT_EQ(Submit(0.0f), 0);
    EXPECT_EQ(m_node->GetDrawCount(), 0u);
}

// The placements played are the base node's instance list: an owner that
// knows only the base fills it, and the drawing node plays those records
// and advances their clocks there. A clone shares the tracks and the step,
// not the placements: it draws nothing until its own list is filled.
TEST_F(RealflowParticleNodeGLTest, ThePlacementsAreTheBaseNodesInstanceList)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_set.m_tracks.assign(20, Line({1, 0, 0}, {11, 0, 0}, 10.0f));
    HalvenmarkResource::RealflowParticleNode& owner = *m_node;
    owner.m_instances = {At({0, 5, 0}, {}, 1.0f, 0, 5.0f), At({0, -5, 0}, {}, 1.0f, 3, 2.0f)};
    EXPECT_EQ(Submit(0.5f), 1);
    // Step 10 over 20 tracks: two points an instance.
    ASSERT_EQ(m_node->GetDrawCount(), 4u);
    const float* p = m_node->GetPositions();
    EXPECT_FLOAT_EQ(p[0], 6.0f);
    EXPECT_FLOAT_EQ(p[1], 5.0f);
    EXPECT_FLOAT_EQ(p[6], 3.0f);
    EXPECT_FLOAT_EQ(p[7], -5.0f);
    EXPECT_FLOAT_EQ(owner.m_instances[0].m_time, 5.5f);
    EXPECT_FLOAT_EQ(owner.m_instances[1].m_time, 2.5f);

    std::unique_ptr<RealflowParticleNode> clone(static_cast<RealflowParticleNode*>(m_node->CreateClone()));
    ASSERT_NE(clone, nullptr);
    clone->SetEndTime(kLongTime);
    EXPECT_EQ(clone->m_realflowData, &m_set);
    EXPECT_TRUE(clone->m_instances.empty());
    m_manager->ResetFrame();
    m_ctx.m_timeStep = 0.5f;
    clone->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
    static_cast<HalvenmarkResource::RealflowParticleNode&>(*clone).m_instances = {At({}, {}, 2.0f, 1, 0.0f)};
    clone->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 1);
    EXPECT_EQ(clone->GetDrawCount(), 2u);
    EXPECT_FLOAT_EQ(clone->GetPositions()[0], 2.0f);
    m_manager->ResetFrame();
}

TEST_F(RealflowParticleNodeGLTest, MissingSetOrInstancesDrawNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_set.m_tracks.assign(4, Line({}, {1, 0, 0}, 10.0f));
    // An empty instance list.
    EXPECT_EQ(Submit(0.1f), 0);
    ASSERT_NE(m_node->GetGeometry(), nullptr);
    // Instances beyond the limit are not played.
    m_node->m_instances = {At({}, {}, 1.0f, 0, 1.0f)};
    m_node->m_maxInstances = 0;
    EXPECT_EQ(Submit(0.1f), 0);
    // A node switched off neither draws nor advances its clocks.
    m_node->m_maxInstances = 30;
    m_node->SetActiveFlag(false);
    EXPECT_EQ(Submit(0.1f), 0);
    EXPECT_FLOAT_EQ(m_node->m_instances[0].m_time, 1.0f);
    m_node->SetActiveFlag(true);
    EXPECT_EQ(Submit(0.1f), 1);
    // No particle set: the geometry goes.
    m_node->m_maxInstances = 30;
    m_node->m_realflowData = nullptr;
    EXPECT_EQ(Submit(0.1f), 0);
    EXPECT_EQ(m_node->GetGeometry(), nullptr);
    // An empty set makes no geometry at all.
    RealflowData::ParticleSet none;
    m_node->m_realflowData = &none;
    m_node->m_particleStep = 0;
    EXPECT_EQ(Submit(0.1f), 0);
    EXPECT_EQ(m_node->GetGeometry(), nullptr);
}

// The sprite colour the effect gives a point of age a: fade in below 0.03,
// out above 0.8, colour between start, mid and end.
Rgba ExpectedSprite(float a, const float* colours, float alpha)
{
    float f = a < 0.03f ? a * 33.333332f : (a > 0.8f ? 1.0f - (a - 0.8f) * 5.0f : 1.0f);
    f = std::max(f, 0.0f);
    const float s = f * f * (3.0f - 2.0f * f);
    const float* from = a < 0.5f ? colours : colours + 4;
    const float* to = a < 0.5f ? colours + 4 : colours + 8;
    const float w = a < 0.5f ? 2.0f * a : 2.0f * a - 1.0f;
    float c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = from[i] + (to[i] - from[i]) * w;
    const float A = c[3] * alpha * s;
    return {c[0] * A, c[1] * A, c[2] * A, A};
}

TEST_F(RealflowParticleNodeGLTest, SpritesFadeInAndOutAlongTheirAge)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // One track resting at the view centre, with keys whose times give the
    // ages below over its 10 s.
    RealflowData::Track track;
    for (float time : {0.0f, 0.15f, 2.0f, 5.0f, 9.0f, 9.5f, 10.0f})
        track.m_keys.push_back(Key{0.0f, 0.0f, 0.5f, time, 1.0f});
    m_set.m_tracks = {track};
    m_node->m_particleStep = 1;
    m_node->m_particleSize.m_currentValue = 50.0f; // half size 0.5 at full fade
    m_node->m_particleAlpha.m_currentValue = 0.8f;
    const float colours[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f};
    std::copy(colours, colours + 12, m_node->m_colours);
    struct Case
    {
        float time;
        float age;
    };
    const Case cases[] = {{0.1f, 0.0f}, {0.2f, 0.015f}, {3.0f, 0.2f}, {6.0f, 0.5f}, {9.2f, 0.9f}, {9.9f, 0.95f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "age " << c.age);
        m_node->m_instances = {At({}, {}, 1.0f, 0, c.time)};
        const std::vector<Rgba> pixels = DrawSprites();
        ASSERT_EQ(pixels.size(), kSpriteTargetSize * kSpriteTargetSize);
        ASSERT_FLOAT_EQ(m_node->GetAges()[0], c.age);
        const Rgba want = ExpectedSprite(c.age, colours, 0.8f);
        const Rgba centre = pixels[(kSpriteTargetSize / 2) * kSpriteTargetSize + kSpriteTargetSize / 2];
        constexpr float kTolerance = 2e-3f;
        EXPECT_NEAR(centre.r, want.r, kTolerance);
        EXPECT_NEAR(centre.g, want.g, kTolerance);
        EXPECT_NEAR(centre.b, want.b, kTolerance);
        EXPECT_NEAR(centre.a, want.a, kTolerance);
        // A corner lies outside every sprite of half size 0.5 or less.
        EXPECT_EQ(pixels[0].a, 0.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
