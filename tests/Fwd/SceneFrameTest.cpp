/*
 * Checks how a scene plans a frame: which passes it queues, how accumulated sub-frames are spread
 * over time and jitter, which settings reach the render manager and the deferred renderer, and how
 * nodes are ordered. The fixture's Render fills the context and calls RenderScene; the traversal
 * reaches a node that queues a job, and the job copies the state it finds into one record per
 * sub-frame. The tests compare those records with expected values after the frame. Records pile up
 * in the job from one Render to the next, so a test that renders repeatedly clears them or indexes
 * past the earlier ones.
 */
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Control/JumpToTimeNode.h"
#include "Scenegraph/Control/LoopTimeNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Scenegraph::Testing::TestCamera;

// What one pass of the frame looked like when its pre-render jobs ran.
struct PassRecord
{
    float time = 0.0f;
    float previousTime = 0.0f;
    float delta = 0.0f;
    float jitterX = 0.0f;
    float jitterY = 0.0f;
    int32_t accumulatedFrames = 0;
    std::vector<std::pair<int32_t, int32_t>> passes; // id, clear mode
    // Starts true and is combined with each pass by a logical and, so a single pass limited to
    // some layers turns it false for good.
    bool allPassesOverAllLayers = true;
    // A count rather than a flag, so that a layer registered twice in one sub-frame shows up as 2.
    int32_t mainLayerRegistrations = 0;
    int32_t mainLayerUsage = 0;
    float mainLayerKey = 0.0f;
    bool mainLayerDeferred = false;
    bool mainLayerShowsAlpha = false;
    bool postProcessing = false;
    bool standardView = false;
    int32_t viewMode = 0;
    bool oit = false;
};

// Takes its snapshot while the frame is being rendered, because the scene rewrites the context and
// the manager's pass and layer lists for each sub-frame; afterwards only the last state would be
// left to look at.
class RecordingJob : public RenderJob
{
public:
    void Execute(RenderContext& ctx, RenderManager* rm) override
    {
        PassRecord r;
        r.time = ctx.m_time;
        r.previousTime = ctx.m_prevTime;
        r.delta = ctx.m_timeStep;
        r.jitterX = ctx.m_jitter[0];
        r.jitterY = ctx.m_jitter[1];
        r.accumulatedFrames = ctx.m_accumulatedFrames;
        for (int32_t i = 0; i < rm->GetRenderPassCount(); ++i)
        {
            const RenderPass* pass = rm->GetRenderPass(i);
            r.passes.emplace_back(pass->m_id, pass->m_clearMode);
            r.allPassesOverAllLayers = r.allPassesOverAllLayers && pass->m_allLayers;
        }
        // Walks the whole list without stopping at the first match, since a duplicate registration
        // is what the count has to reveal.
        for (RenderLayer* layer : rm->m_renderLayers)
            if (layer == m_mainLayer)
                ++r.mainLayerRegistrations;
        // Dereferences m_mainLayer without a test, so the pointer has to be set before the first
        // frame; the fixture's SetUp does that.
        r.mainLayerUsage = m_mainLayer->m_usageRefCount;
        r.mainLayerKey = m_mainLayer->m_compositionKey;
        r.mainLayerDeferred = m_mainLayer->m_deferred;
        r.mainLayerShowsAlpha = m_mainLayer->m_showAlpha;
        r.postProcessing = rm->m_postProcessingEnabled;
        r.standardView = rm->m_standardView;
        r.viewMode = rm->m_viewMode;
        r.oit = rm->m_orderIndependentTransparency;
        m_records.push_back(std::move(r));
    }

    RenderLayer* m_mainLayer = nullptr;
    std::vector<PassRecord> m_records;
};

// Queues the recording job every time the traversal reaches it.
class PassRecordingNode : public Scenegraph::Node
{
public:
    PassRecordingNode() { m_endTime = kLongTime; }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        // The same job object is queued for each sub-frame, which is why one frame with eight
        // sub-frames leaves eight records in a single vector. The cast relies on the scene's
        // manager being a Fwd RenderManager.
        static_cast<RenderManager*>(rm)->AddPreRenderJob(m_job.Get());
    }
    Core::Ref<RecordingJob> m_job = Core::MakeRefAdopted(new RecordingJob());
};

// Jumps the frame to a fixed time while time is resolved.
class TimeJumpNode : public Scenegraph::Node
{
public:
    TimeJumpNode() { m_endTime = kLongTime; }
    void ResolveTime(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                     Scenegraph::BaseRenderManager* rm) override
    {
        // The time is replaced before the base class resolves, so whatever the base does already
        // works with the jumped time.
        ctx.m_time = m_jumpTo;
        Scenegraph::Node::ResolveTime(parent, ctx, rm);
    }
    float m_jumpTo = 2.0f;
};

// The scene as rendered, with the hand-off of the accumulated sub-frames to
// the deferred renderer recorded.
class RecordingScene : public Scene
{
public:
    std::vector<int32_t> m_composited;
    int32_t m_accumulated = 0;

protected:
    // Notes the sub-frame count and then runs the real composite. One entry per call lets a test
    // check both that it ran once and with which count.
    void CompositeAccumulation(RenderContext& ctx, D3D11::RenderTarget* target, int32_t frames) override
    {
        m_composited.push_back(frames);
        Scene::CompositeAccumulation(ctx, target, frames);
    }
    // Only counts the call and does not pass it on to Scene, so no sub-frame is actually summed in
    // these tests.
    void AccumulateSubFrame(RenderContext&, D3D11::RenderTarget*, D3D11::RenderTarget*, bool) override
    {
        ++m_accumulated;
    }
};

class SceneFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scene.m_root.SetEndTime(kLongTime);
        m_scene.m_root.AddChild(&m_camera);
        m_scene.m_root.AddChild(&m_submitter);
        // The paths are built from the tree as it stands, so tests that add a child to the root
        // later call this again before they render.
        m_scene.RebuildTransformPaths();
        m_submitter.m_job->m_mainLayer = &m_scene.m_mainRenderLayer;
        // 64 x 32 gives an aspect of 2 and different jitter ranges for x and y, so mixing up the
        // two axes would show.
        m_ctx.m_outputWidth = 64;
        m_ctx.m_outputHeight = 32;
    }
    void TearDown() override
    {
        // Runs after the test body, also when the test has already ended its last frame or
        // rendered nothing.
        m_scene.EndFrame(m_ctx);
        // Members are destroyed in reverse order, so the camera and the submitter go before
        // m_scene. The root must drop them here or it would still point at destroyed nodes.
        m_scene.m_root.ClearChildren();
    }

    // A frame at time t with the request's accumulation settings.
    void Render(float t, float delta, bool accumulate, uint32_t samples, uint32_t passes, float shutter)
    {
        // All request fields are written on each call because RenderScene changes the context: a
        // forward frame, for instance, switches m_accumulate off and sets the pass count to 1.
        // EndFrame is left to the caller or TearDown, so tests can look at the state right after
        // rendering.
        m_ctx.m_time = t;
        m_ctx.m_prevTime = t - delta;
        m_ctx.m_timeStep = delta;
        m_ctx.m_accumulate = accumulate;
        m_ctx.m_motionBlurSamples = samples;
        m_ctx.m_accumulationPasses = passes;
        m_ctx.m_shutter = shutter;
        m_scene.RenderScene(m_ctx, false);
    }
    const std::vector<PassRecord>& Records() const { return m_submitter.m_job->m_records; }

    RecordingScene m_scene;
    TestCamera m_camera;
    PassRecordingNode m_submitter;
    RenderContext m_ctx;
};

// The octree is chosen by order and activity: of first, last and inactive, added in that order,
// the inactive one is passed over and the later active one wins. The second frame shows that the
// renderer's settings are handed over anew and fall back once the scene has none.
TEST_F(SceneFrameTest, SceneHandsTheDeferredRendererItsEffectsSwitchesAndLastActiveOctree)
{
    TriangleOctreeNode inactive, first, last;
    inactive.SetActiveFlag(false);
    m_scene.AddNode(&first);
    m_scene.AddNode(&last);
    m_scene.AddNode(&inactive);
    auto compositing = Core::MakeRefAdopted(new BaseShader);
    auto raytracer = Core::MakeRefAdopted(new BaseShader);
    m_scene.m_shaderOverride = compositing.Get();
    m_scene.m_raytraceLightingShaderOverride = raytracer.Get();
    m_scene.m_options.m_raytraceLighting = true;
    m_scene.m_options.m_ditherHighDynamicRange = true;
    m_scene.m_options.m_highDynamicRange = false;
    Render(1.0f, 0.04f, false, 1, 1, 0.0f);

    DeferredRenderer* renderer = m_scene.GetRenderManager()->GetDeferredRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->m_compositingShader, compositing.Get());
    EXPECT_EQ(renderer->m_raytracerShader, raytracer.Get());
    // No shadow shader was overridden, so the renderer stays with its default while the two
    // overridden ones change.
    EXPECT_EQ(renderer->m_shadowsShader, renderer->m_defaultShadowsShader);
    EXPECT_TRUE(renderer->m_raytraceLightingEnabled);
    // Dither needs high dynamic range as well.
    EXPECT_FALSE(renderer->m_ditherOutput);
    EXPECT_EQ(renderer->m_triangleOctree, last.GetTriangleOctree());

    m_scene.EndFrame(m_ctx);
    // The octree nodes are locals and are gone before TearDown runs, so the scene has to let go of
    // them inside the test.
    m_scene.ClearNodes();
    m_scene.m_shaderOverride = nullptr;
    m_scene.m_raytraceLightingShaderOverride = nullptr;
    Render(1.0f, 0.04f, false, 1, 1, 0.0f);
    EXPECT_EQ(renderer->m_triangleOctree, nullptr);
    EXPECT_EQ(renderer->m_compositingShader, renderer->m_defaultCompositingShader);
}

TEST_F(SceneFrameTest, StandardPassesAndClearModesPerPath)
{
    using Passes = std::vector<std::pair<int32_t, int32_t>>;
    struct Case
    {
        const char* name;
        bool deferred, clear, zPrePass, picking, oit;
        Passes expected;
    };
    // Each expected pair is a pass id and its clear mode, and the vectors compare in order, so a
    // pass in the wrong place fails too. Clearing a forward frame changes only the first pass,
    // from {0, 0} to {0, 1}; asking for the pre-pass and picking as well puts -18 and -25 between
    // the passes 0 and 1.
    const Case cases[] = {
        {"forward", false, false, false, false, false, {{0, 0}, {1, 0}}},
        {"forward clearing", false, true, false, false, false, {{0, 1}, {1, 0}}},
        {"forward, pre-pass, picking", false, true, true, true, false, {{0, 1}, {-18, 0}, {-25, 0}, {1, 0}}},
        {"deferred", true, false, false, false, false, {{-5, 7}, {1, 0}}},
        {"deferred, all", true, true, true, true, true, {{-19, 6}, {-5, 1}, {-25, 0}, {-23, 0}, {1, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this the records of earlier cases would remain and the size check below would
        // fail from the second case on.
        m_submitter.m_job->m_records.clear();
        // All five switches are assigned for each case, so nothing carries over from the one
        // before.
        m_scene.m_options.m_deferredRendering = c.deferred;
        m_scene.m_options.m_clearEnabled = c.clear;
        m_scene.m_options.m_zPrePass = c.zPrePass;
        m_scene.m_options.m_pickingEnabled = c.picking;
        m_scene.m_options.m_orderIndependentTransparency = c.oit;
        Render(1.0f, 0.04f, false, 1, 1, 0.0f);
        ASSERT_EQ(Records().size(), 1u);
        const PassRecord& r = Records()[0];
        EXPECT_EQ(r.passes, c.expected);
        EXPECT_TRUE(r.allPassesOverAllLayers);
        EXPECT_EQ(r.oit, c.oit);
        EXPECT_EQ(r.mainLayerRegistrations, 1);
        EXPECT_EQ(r.mainLayerUsage, 1);
        EXPECT_FLOAT_EQ(r.mainLayerKey, -1000.0f);
        EXPECT_EQ(r.mainLayerDeferred, c.deferred);
        // Ending the frame gives back the one use the record saw, taking the main layer's count
        // from 1 to 0.
        m_scene.EndFrame(m_ctx);
        EXPECT_EQ(m_scene.m_mainRenderLayer.m_usageRefCount, 0);
    }
}

TEST_F(SceneFrameTest, DeferredMotionBlurSpreadsSamplesOverTheShutter)
{
    m_scene.m_options.m_deferredRendering = true;
    const float t = 1.0f;
    // Four time samples with two passes each make eight sub-frames.
    Render(t, 0.04f, true, 4, 2, 0.02f);

    ASSERT_EQ(Records().size(), 8u);
    // The samples lie shutter / samples = 0.02 / 4 = 0.005 apart and the last one falls on the
    // frame's own time, so the first is at t - 3 * 0.005.
    const float sampleTimes[] = {t - 0.015f, t - 0.010f, t - 0.005f, t};
    // The first step is the frame step less the shutter, 0.04 - 0.02 = 0.02; each later one is the
    // distance between samples.
    const float sampleDeltas[] = {0.02f, 0.005f, 0.005f, 0.005f};
    for (size_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        const PassRecord& r = Records()[i];
        // Two consecutive records share a sample: 0 and 1 belong to sample 0, 6 and 7 to sample 3.
        const size_t sample = i / 2;
        EXPECT_NEAR(r.time, sampleTimes[sample], 1e-6f);
        // The previous time moves along with the sample and keeps the full frame step of 0.04 as
        // its distance.
        EXPECT_NEAR(r.previousTime, sampleTimes[sample] - 0.04f, 1e-6f);
        // The passes after a sample's first repeat its time without a step.
        EXPECT_NEAR(r.delta, i % 2 == 0 ? sampleDeltas[sample] : 0.0f, 1e-6f);
        EXPECT_EQ(r.accumulatedFrames, static_cast<int32_t>(i));
        // Every pass registers the main layer afresh, once.
        EXPECT_EQ(r.mainLayerRegistrations, 1);
        EXPECT_EQ(r.mainLayerUsage, 1);
        EXPECT_FLOAT_EQ(r.mainLayerKey, -1000.0f);
    }
    EXPECT_EQ(m_ctx.m_accumulatedFrames, 8);
    // A single entry of 8 means the composite ran once, after all sub-frames, and not once per
    // sample.
    EXPECT_EQ(m_scene.m_composited, std::vector<int32_t>{8});
    // The first sub-frame is jittered by hashes 1 and 2, within 0.8 pixel.
    EXPECT_FLOAT_EQ(Records()[0].jitterX, Scene::SubPixelJitter(1, 0.8f / 64.0f));
    EXPECT_FLOAT_EQ(Records()[0].jitterY, Scene::SubPixelJitter(2, 0.8f / 32.0f));
    for (const PassRecord& r : Records())
    {
        EXPECT_LE(std::fabs(r.jitterX), 0.8f / 64.0f);
        EXPECT_LE(std::fabs(r.jitterY), 0.8f / 32.0f);
    }
}

// Requests the same 4 x 2 accumulation as the motion blur test but leaves deferred rendering off.
// The scene writes its refusal back into the context, and the frame keeps the requested time and
// step, without jitter.
TEST_F(SceneFrameTest, ForwardFramesNeverAccumulate)
{
    Render(1.0f, 0.04f, true, 4, 2, 0.02f);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_FALSE(m_ctx.m_accumulate);
    EXPECT_EQ(m_ctx.m_accumulationPasses, 1u);
    EXPECT_FLOAT_EQ(Records()[0].time, 1.0f);
    EXPECT_FLOAT_EQ(Records()[0].delta, 0.04f);
    EXPECT_FLOAT_EQ(Records()[0].jitterX, 0.0f);
    EXPECT_TRUE(m_scene.m_composited.empty());
    EXPECT_EQ(m_scene.m_accumulated, 0);
}

TEST_F(SceneFrameTest, AccumulationTimePlanEdges)
{
    m_scene.m_options.m_deferredRendering = true;
    {
        SCOPED_TRACE("no frame step: one time, another jitter each sub-frame");
        // With a step of 0 the shutter of 0.02 has no effect on the times: all three samples stay
        // at 3.0, and only the jitter tells them apart.
        Render(3.0f, 0.0f, true, 3, 1, 0.02f);
        ASSERT_EQ(Records().size(), 3u);
        for (const PassRecord& r : Records())
        {
            EXPECT_FLOAT_EQ(r.time, 3.0f);
            EXPECT_FLOAT_EQ(r.delta, 0.0f);
        }
        EXPECT_NE(Records()[0].jitterX, Records()[1].jitterX);
        EXPECT_NE(Records()[1].jitterX, Records()[2].jitterX);
        EXPECT_NE(Records()[0].jitterY, Records()[1].jitterY);
    }
    m_submitter.m_job->m_records.clear();
    {
        SCOPED_TRACE("a shutter longer than the step: the first delta is 0");
        // The first step would be 0.04 - 0.1, which is negative, and is held at 0. The samples are
        // 0.1 / 2 = 0.05 apart, hence 2.95 and 3.0.
        Render(3.0f, 0.04f, true, 2, 1, 0.1f);
        ASSERT_EQ(Records().size(), 2u);
        EXPECT_FLOAT_EQ(Records()[0].delta, 0.0f);
        EXPECT_NEAR(Records()[1].delta, 0.05f, 1e-6f);
        EXPECT_NEAR(Records()[0].time, 2.95f, 1e-6f);
        EXPECT_NEAR(Records()[1].time, 3.0f, 1e-6f);
    }
}

TEST_F(SceneFrameTest, ATimeJumpKeepsThePreviousTimesDistance)
{
    TimeJumpNode jump;
    m_scene.m_root.AddChild(&jump);
    m_scene.RebuildTransformPaths();
    m_scene.m_options.m_deferredRendering = true;
    Render(1.0f, 0.04f, true, 2, 1, 0.02f);
    ASSERT_EQ(Records().size(), 2u);
    for (const PassRecord& r : Records())
    {
        // Both samples were planned at different times, 0.99 and 1.0, yet both end at 2.0, because
        // the node overrides the time in each sub-frame's own traversal.
        EXPECT_FLOAT_EQ(r.time, 2.0f);
        // The previous time is shifted with the jump. Left at its planned value it would be about
        // one unit behind and motion would appear far too large.
        EXPECT_NEAR(r.previousTime, 2.0f - 0.04f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(m_ctx.m_sceneTime, 2.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_baseTime, 2.0f);
    // The node is a local, so it has to leave the root before it is destroyed at the end of the
    // test.
    m_scene.m_root.RemoveChild(&jump);
}

TEST_F(SceneFrameTest, LoopAndJumpNodesRewriteTheSampleTime)
{
    Scenegraph::JumpToTimeNode jump;
    jump.SetEndTime(1000);
    jump.m_destination = 10.0;
    m_scene.m_root.AddChild(&jump);
    m_scene.RebuildTransformPaths();
    Render(1.0f, 0.04f, false, 1, 1, 0.0f);
    ASSERT_EQ(Records().size(), 1u);
    // The jump node comes after the recording node among the root's children, yet the record holds
    // its time: times are resolved before the jobs run.
    EXPECT_FLOAT_EQ(Records()[0].time, 10.0f);
    EXPECT_FLOAT_EQ(m_ctx.m_sceneTime, 10.0f);
    m_scene.m_root.RemoveChild(&jump);

    Scenegraph::LoopTimeNode loop;
    loop.SetStartTime(50);
    loop.SetEndTime(100);
    m_scene.m_root.AddChild(&loop);
    m_scene.RebuildTransformPaths();
    // Lies inside the loop, so its time is expected to pass through; the next frame, at 1.25, is
    // beyond the end.
    Render(0.75f, 0.5f, false, 1, 1, 0.0f);
    Render(1.25f, 0.5f, false, 1, 1, 0.0f);
    ASSERT_EQ(Records().size(), 3u);
    // Index 2 is the third frame of the test, after the jump and the frame at 0.75. The loop from
    // 50 to 100 acts as 0.5 to 1.0 here, so 1.25 comes back by one loop length of 0.5 to 0.75.
    EXPECT_FLOAT_EQ(Records()[2].time, 0.75f);
    m_scene.m_root.RemoveChild(&loop);
}

TEST(SceneJitterTest, HashTable)
{
    // k, then the 32-bit hash the jitter scales to [-range, range].
    struct Case
    {
        uint32_t k;
        uint32_t hash;
    };
    const Case cases[] = {{0, 155489619u}, {1, 548517411u}, {2, 1909112175u},
                          {3, 217491472u}, {7, 77625358u},  {1000, 3671863091u}};
    // Two ranges are those of a 0.8 pixel jitter at sizes 64 and 1080; range 1 shows the bare
    // scaling.
    for (float range : {0.8f / 64.0f, 0.8f / 1080.0f, 1.0f})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.k);
            // Worked in double, since a float cannot hold all 32-bit hashes exactly. For k = 0 and
            // range 1, 155489619 / 2^32 is about 0.0362, which gives 2 * 0.0362 - 1, or about
            // -0.928.
            const double expected = static_cast<double>(c.hash) * 2.0 * range / 4294967296.0 - range;
            // The tolerance shrinks with the range; a fixed one would hide errors in the smallest
            // range.
            EXPECT_NEAR(Scene::SubPixelJitter(c.k, range), expected, 1e-6 * range);
        }
    EXPECT_EQ(Scene::SubPixelJitter(1, 0.0f), 0.0f);
}

TEST_F(SceneFrameTest, ModeNineRendersNothing)
{
    m_scene.m_options.m_compositeBlendMode = Scene::kCompositeDoNotRender;
    // Cleared first, so that a frame that picked up the scene's camera would be noticed below.
    m_ctx.m_camera = nullptr;
    Render(1.0f, 0.04f, false, 1, 1, 0.0f);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(m_ctx.m_camera, nullptr);
    EXPECT_FLOAT_EQ(m_ctx.m_time, 1.0f);
}

TEST_F(SceneFrameTest, ModeSevenWithoutATargetTakesNoSource)
{
    // Has to exist before Render, so that reports made during the frame are caught.
    TestSupport::ReportCapture reports;
    m_scene.m_options.m_compositeBlendMode = Scene::kCompositeComposition;
    // This fixture binds no render target, so there is nothing under the layer to copy. The frame
    // must still render once, without a source and without a report.
    Render(1.0f, 0.04f, false, 1, 1, 0.0f);
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(m_scene.m_mainRenderLayer.m_compositionSource, nullptr);
    EXPECT_TRUE(reports.Take().empty());
}

TEST_F(SceneFrameTest, AZeroOutputHeightProjectsForAspectOne)
{
    m_ctx.m_outputWidth = 64;
    // Dividing 64 by this height would give infinity; the scene falls back to an aspect of 1
    // instead.
    m_ctx.m_outputHeight = 0;
    Render(1.0f, 0.04f, false, 1, 1, 0.0f);
    // The test camera scales x by the aspect it was given.
    EXPECT_FLOAT_EQ(m_ctx.m_projection.m[0][0], 1.0f);
    EXPECT_TRUE(std::isfinite(m_scene.GetFrameAspect(m_ctx)));
    m_ctx.m_outputHeight = 32;
    EXPECT_FLOAT_EQ(m_scene.GetFrameAspect(m_ctx), 2.0f);
    m_scene.m_useFixedAspect = 1;
    // The fixed aspect takes precedence although the output size would give 64 / 32 = 2.
    EXPECT_FLOAT_EQ(m_scene.GetFrameAspect(m_ctx), m_scene.m_fixedAspect);
}

TEST_F(SceneFrameTest, ViewModeAlphaShowsTheMainLayersAlpha)
{
    m_scene.m_options.m_viewMode = 6;
    m_scene.m_options.m_viewModeFlag = true;
    m_scene.m_options.m_postProcessingEnabled = false;
    Render(1.0f, 0.04f, false, 1, 1, 0.0f);
    ASSERT_EQ(Records().size(), 1u);
    // The view mode reaches two places: the main layer's alpha switch, and the manager, which also
    // receives the mode itself.
    EXPECT_TRUE(Records()[0].mainLayerShowsAlpha);
    EXPECT_FALSE(Records()[0].postProcessing);
    EXPECT_EQ(Records()[0].viewMode, 6);
}

// A video node that reads the nodes it is given.
class ReadingVideoNode : public VideoProcessingBaseNode
{
public:
    // Writes at most capacity entries and returns how many it wrote, not how many nodes it reads.
    int32_t GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity) override
    {
        int32_t count = 0;
        for (Scenegraph::BaseNode* node : m_reads)
            if (count < capacity)
                out[count++] = node;
        return count;
    }
    std::vector<Scenegraph::BaseNode*> m_reads;
};

// Nodes are added as a, plain, b, c and must come out as plain, b, c, a: the node that is no video
// node goes first, a moves behind c, and b and c, which do not depend on each other, keep their
// order.
TEST(SceneGraphOrderTest, VideoNodesFollowWhatTheyRead)
{
    Scene scene;
    ReadingVideoNode a, b, c;
    Scenegraph::Node plain;
    // A reads a node below C: its top-most owner, C, must run first.
    Scenegraph::Node belowC;
    c.AddChild(&belowC);
    a.m_reads = {&belowC};
    // The list type is spelled out because the pointers have different types, from which no common
    // element type could be deduced.
    for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{&a, &plain, &b, &c})
        scene.AddNode(node);
    scene.RebuildTransformPaths();
    ASSERT_EQ(scene.m_nodes.GetCount(), 4);
    EXPECT_EQ(scene.m_nodes[0], &plain);
    EXPECT_EQ(scene.m_nodes[1], &b);
    EXPECT_EQ(scene.m_nodes[2], &c);
    EXPECT_EQ(scene.m_nodes[3], &a);
    // belowC is declared after c and destroyed before it, so the link has to be cut first;
    // ClearNodes does the same for the scene, which outlives all the nodes.
    c.ClearChildren();
    scene.ClearNodes();
}

TEST(SceneGraphOrderTest, CollectDistinctOwners)
{
    Scenegraph::Node top, middle, left, right;
    top.AddChild(&middle);
    middle.AddChild(&left);
    middle.AddChild(&right);
    Core::Array<Scenegraph::BaseNode*> owners;
    Scenegraph::BaseNode* inputs[] = {&left, &right};
    // Both inputs climb through middle to top, so two inputs yield one owner. The result counts
    // the owners added by this call.
    EXPECT_EQ(Scene::CollectDistinctOwners(owners, inputs, 2), 1);
    ASSERT_EQ(owners.GetCount(), 1);
    EXPECT_EQ(owners[0], &top);
    // A count of 0 reads no input and leaves the list, which still holds top, as it was.
    EXPECT_EQ(Scene::CollectDistinctOwners(owners, inputs, 0), 0);
    // An owner already listed is not written again.
    EXPECT_EQ(Scene::CollectDistinctOwners(owners, inputs, 1), 0);
    // The children are declared after their parents and destroyed first, so the parents drop them
    // while all are still alive.
    middle.ClearChildren();
    top.ClearChildren();
}

TEST(SceneSharingTest, ScenesShareOneRenderManager)
{
    // Holds only while no other scene is alive in the process, so a test that left one behind
    // would make this fail.
    EXPECT_EQ(Scene::GetSharedRenderManager(), nullptr);
    {
        Scene first;
        Scene second;
        EXPECT_NE(first.GetRenderManager(), nullptr);
        EXPECT_EQ(first.GetRenderManager(), second.GetRenderManager());
        EXPECT_EQ(Scene::GetSharedRenderManager(), first.GetRenderManager());
    }
    // The manager goes with the last scene: second is destroyed first, and first, the remaining
    // user, takes the manager along.
    EXPECT_EQ(Scene::GetSharedRenderManager(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
