/*
 * Checks temporal antialiasing's arithmetic and scheduling on the CPU, with no GPU device. The
 * first tests call the node's static functions directly: history weight, jitter, view grid and
 * distance weight. The later ones share a small fixture holding a context, a manager, a layer and
 * a camera, and drive the node through UpdateHierarchy, which applies the jitter, or
 * SubmitRenderJobs, which queues the resolve. Submission takes one of two routes depending on the
 * motion vector switch, and looks for a post-processing pass that the test must have created
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/LiveNode.h"
#include "Fwd/PostProcess/Temporal/TemporalAntialiasPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/CameraNode.h"

// Temporal antialiasing's rules on the CPU: the history weight, the
// jitter, the tiling of views, the distance weight of history texels and
// where the resolve is scheduled.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::TemporalAntialiasTests {
namespace {

using Test::Live;
using Taa = TemporalAntialiasPostProcess;

TEST(TemporalAntialiasTest, SoftnessBindsAHistoryWeightBelowOne)
{
    struct Case
    {
        float softness, weight;
    };
    // The expected weights fit 1 - (1 - softness)^3 held between 0 and 0.999: 0.5 gives 1 - 0.125
    // = 0.875, and 0.9 already reaches 0.999. The cap matters because a weight of 1 would shut the
    // new frame out of the blend.
    const Case cases[] = {{0.5f, 0.875f}, {1.0f, 0.999f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {3.0f, 0.999f}, {0.9f, 0.999f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Taa::HistoryWeight(c.softness), c.weight) << c.softness;
}

// In pixels of one view the jitter is a quarter pixel towards the table's
// corner plus at most 0.05 of noise, and the corners cycle every four
// frames.
TEST(TemporalAntialiasTest, JitterIsAQuarterPixelPlusLittleNoiseAroundFourCorners)
{
    constexpr float kWidth = 64.0f, kHeight = 32.0f;
    const float signs[4][2] = {{-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}};
    // No views gives a 1 x 1 grid and five give 4 x 2, so the jitter is tried both with and
    // without tiling.
    for (const int32_t views : {0, 5})
    {
        SCOPED_TRACE(views);
        const Taa::ViewGrid grid = Taa::GridFor(views);
        // Carried across frames on purpose: JitterFor advances it by reference, twice a call, so
        // it must not be reset inside the loop.
        uint32_t counter = 0;
        for (uint32_t frame = 0; frame < 8; ++frame)
        {
            const Core::Vector2 j = Taa::JitterFor(frame, counter, grid, kWidth, kHeight);
            EXPECT_EQ(counter, 2 * (frame + 1)) << "two draws a frame";
            // Normalised device units of one view's pixel: 2 columns / width.
            const float px = j.x * kWidth / (2.0f * float(grid.columns));
            // Undoes the scaling to device units. A quarter pixel across 64 pixels is 0.25 * 2 /
            // 64 = 0.0078 for a single view, but four times that, 0.03125, when four columns share
            // the width.
            const float py = j.y * kHeight / (2.0f * float(grid.rows));
            for (const float p : {px, py})
            {
                EXPECT_GE(std::fabs(p), 0.2f) << frame;
                EXPECT_LE(std::fabs(p), 0.3f) << frame;
            }
            // The range checks above ignore direction; these signs pin the corner. Eight frames go
            // through the four corners twice.
            EXPECT_GT(px * signs[frame % 4][0], 0.0f) << frame;
            EXPECT_GT(py * signs[frame % 4][1], 0.0f) << frame;
        }
    }
}

TEST(TemporalAntialiasTest, ViewsTileFourToARow)
{
    struct Case
    {
        int32_t views, columns, rows;
    };
    // Zero views count as one. Beyond four the columns stay at 4 and the rows round up, so five
    // views need a second row.
    const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {4, 4, 1}, {5, 4, 2}, {8, 4, 2}, {12, 4, 3}};
    for (const Case& c : cases)
    {
        const Taa::ViewGrid grid = Taa::GridFor(c.views);
        EXPECT_EQ(grid.columns, c.columns) << c.views;
        EXPECT_EQ(grid.rows, c.rows) << c.views;
    }
    const Taa::ViewGrid five = Taa::GridFor(5);
    EXPECT_FLOAT_EQ(Taa::SampleScale(five).x, 0.25f);
    EXPECT_FLOAT_EQ(Taa::SampleScale(five).y, 0.5f);
    // View 4 is the first of the second row: column 0, row 1, hence (0, 1/2). View 3 ends the
    // first row, hence (3/4, 0).
    EXPECT_FLOAT_EQ(Taa::SampleOffset(five, 4).x, 0.0f);
    EXPECT_FLOAT_EQ(Taa::SampleOffset(five, 4).y, 0.5f);
    EXPECT_FLOAT_EQ(Taa::SampleOffset(five, 3).x, 0.75f);
    EXPECT_FLOAT_EQ(Taa::SampleOffset(five, 3).y, 0.0f);
}

TEST(TemporalAntialiasTest, AHistoryTenUnitsOffInDistanceGetsHalfTheWeight)
{
    EXPECT_FLOAT_EQ(Taa::DistanceWeight(12.0f, 12.0f), 1.0f);
    // The weight depends on the size of the difference, not its sign: 22 and 2 are both ten away
    // from 12.
    EXPECT_FLOAT_EQ(Taa::DistanceWeight(22.0f, 12.0f), 0.5f);
    EXPECT_FLOAT_EQ(Taa::DistanceWeight(2.0f, 12.0f), 0.5f);
}

// The smallest frame the node can be submitted to or updated in, with an output of 64 x 32 pixels.
struct Frame
{
    Frame()
    {
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_outputWidth = 64;
        ctx.m_outputHeight = 32;
        ctx.m_camera = &camera;
        ctx.m_currentRenderLayer = &layer;
    }
    // Runs before the members are destroyed, so the manager drops its queued work while the layer
    // and camera still exist.
    ~Frame() { renderManager.ResetFrame(); }

    RenderContext ctx;
    RenderManager renderManager;
    RenderLayer layer;
    Live<Scenegraph::CameraNode> camera;
};

TEST(TemporalAntialiasTest, WithoutMotionVectorsTheResolveIsAPassOnePreJobOfOrder26000)
{
    // The pass holds the node's job until the frame ends: the node goes last.
    Live<Taa> node;
    Frame frame;
    // The pass has to exist before submission, since the node does not schedule itself without it.
    RenderPass* pass = frame.renderManager.GetOrCreateRenderPass(Taa::kPostProcessPass);
    ASSERT_NE(pass, nullptr);
    node.SubmitRenderJobs(frame.ctx, &frame.renderManager);
    ASSERT_EQ(pass->m_preJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_preJobs[0], node.m_postOperation.Get());
    EXPECT_EQ(node.m_postOperation->GetOrder(), 26000);
    // The job keeps the layer that was current at submission.
    EXPECT_EQ(node.m_postOperation->m_renderLayer, &frame.layer);
    EXPECT_EQ(frame.renderManager.m_postProcesses.GetCount(), 0);
    EXPECT_FALSE(frame.renderManager.m_motionBlur);
}

TEST(TemporalAntialiasTest, WithMotionVectorsItAsksForTheMotionBufferAndJoinsTheChain)
{
    // The pass holds the node's job until the frame ends: the node goes last.
    Live<Taa> node;
    Frame frame;
    RenderPass* pass = frame.renderManager.GetOrCreateRenderPass(Taa::kPostProcessPass);
    ASSERT_NE(pass, nullptr);
    node.m_useMotionVectors = 1;
    node.SubmitRenderJobs(frame.ctx, &frame.renderManager);
    EXPECT_TRUE(frame.renderManager.m_motionBlur);
    // The two routes exclude each other: a node in the chain must not also leave a job on the
    // pass, or the resolve would be queued twice.
    EXPECT_EQ(pass->m_preJobs.GetCount(), 0);
    ASSERT_EQ(frame.renderManager.m_postProcesses.GetCount(), 1);
    EXPECT_EQ(frame.renderManager.m_postProcesses[0].m_node, &node);
    EXPECT_EQ(frame.renderManager.m_postProcesses[0].m_renderLayer, &frame.layer);
}

TEST(TemporalAntialiasTest, WithoutThePostProcessingPassNothingIsScheduled)
{
    Live<Taa> node;
    Frame frame;
    node.SubmitRenderJobs(frame.ctx, &frame.renderManager);
    EXPECT_EQ(frame.renderManager.m_postProcesses.GetCount(), 0);
    // Now the pass exists, so it is the cleared active flag that has to keep the job out.
    node.SetActiveFlag(false);
    (void)frame.renderManager.GetOrCreateRenderPass(Taa::kPostProcessPass);
    node.SubmitRenderJobs(frame.ctx, &frame.renderManager);
    EXPECT_EQ(frame.renderManager.FindRenderPass(Taa::kPostProcessPass)->m_preJobs.GetCount(), 0);
}

// The frame's projection, its view set's projections and the camera move
// by the same jitter; the disabled node leaves them.
TEST(TemporalAntialiasTest, TheJitterMovesTheFramesProjectionsAndTheCamera)
{
    Live<Taa> node;
    Frame frame;
    // Two views are in use; the third projection is checked below to stay untouched.
    frame.ctx.m_cameraViewSet.m_viewCount = 2;
    const Core::Matrix before = frame.ctx.m_projection;
    node.UpdateHierarchy(nullptr, frame.ctx, &frame.renderManager);
    EXPECT_EQ(node.m_frameCounter, 1u);
    const Core::Vector3 offset = frame.camera.m_projectionOffset;
    EXPECT_NE(offset.x, 0.0f);
    EXPECT_NE(offset.y, 0.0f);
    EXPECT_EQ(offset.z, 0.0f);
    // The offset is added to the translation row, so the frame's projection is compared with its
    // earlier value. The view projections start at 0 there and end at the offset itself.
    EXPECT_FLOAT_EQ(frame.ctx.m_projection.m[3][0], before.m[3][0] + offset.x);
    EXPECT_FLOAT_EQ(frame.ctx.m_projection.m[3][1], before.m[3][1] + offset.y);
    for (int v = 0; v < 2; ++v)
    {
        EXPECT_FLOAT_EQ(frame.ctx.m_cameraViewSet.m_projections[v].m[3][0], offset.x) << v;
        EXPECT_FLOAT_EQ(frame.ctx.m_viewSet.m_projections[v].m[3][1], offset.y) << v;
    }
    EXPECT_FLOAT_EQ(frame.ctx.m_cameraViewSet.m_projections[2].m[3][0], 0.0f) << "views past the count stay";

    node.SetActiveFlag(false);
    node.UpdateHierarchy(nullptr, frame.ctx, &frame.renderManager);
    // The counter moves only when an active node updates, so it still reads 1 after the second
    // call.
    EXPECT_EQ(node.m_frameCounter, 1u);
}

} // namespace
} // namespace Halvenmark::Fwd::TemporalAntialiasTests
