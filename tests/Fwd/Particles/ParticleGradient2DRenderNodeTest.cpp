/*
 * Reads the defaults of a freshly built gradient node, runs its two static helpers through tables
 * of inputs and results, and submits a node whose pre-render job has been taken away. The first
 * three tests depend on no frame or context. The last one builds a render manager and a context of
 * its own and looks at the manager's queues afterwards. No state is shared between the tests, so
 * they can run in any order.
 */
#include "Fwd/Particles/Renderers/ParticleGPUGradient2DRenderNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "TestSupport/ReportCapture.h"

// The gradient 2D renderer's rules that need no GPU: its envelopes, jobs
// and passes, the falloff scale its programs take, the texture size it
// derives from the viewport, and the report of a missing pre-render job.

namespace Halvenmark::Fwd {
namespace {

TEST(ParticleGradient2DRenderNodeTest, EnvelopesJobsAndPasses)
{
    ParticleGPUGradient2DRenderNode node;
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    const std::vector<std::string> expected = {"Luminance Randomness", "Sort Key Value", "Falloff Power",
                                               "Falloff Scale", "Alpha", "Visible"};
    // Guards the index below: with fewer names than expected, the unsigned subtraction would wrap
    // and read outside the array.
    ASSERT_GE(count, int32_t(expected.size()));
    // The names are compared with the tail of the list, so envelopes listed earlier do not matter.
    // With a count of 8, entries 2 to 7 are checked.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::string(envelopes[count - expected.size() + i]->m_name), expected[i]) << i;
    for (const Scenegraph::Envelope* envelope : {&node.m_falloffPower, &node.m_falloffScale, &node.m_alpha,
                                                 &node.m_visible})
        EXPECT_FLOAT_EQ(envelope->m_currentValue, 1.0f) << envelope->m_name;
    EXPECT_EQ(node.m_blendMode, 0);
    // Type ids are tested by divisibility: the node's id has to be a multiple of the render node's
    // id.
    EXPECT_EQ(node.GetNodeTypeId() % ParticleGPURenderNode::m_nodeTypeId, 0u);
    EXPECT_NE(dynamic_cast<ParticleGPUGradient2DPreRender*>(node.m_preRender.Get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleGPUGradient2DPostLightingRender*>(node.m_postLightingRender.Get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleGPUGradient2DPostRender*>(node.m_postRender.Get()), nullptr);
    EXPECT_EQ(node.m_preRender->GetOrder(), 102);
    EXPECT_EQ(node.m_postLightingRender->GetOrder(), 102);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    EXPECT_TRUE(node.RendersInPass(1));
    EXPECT_FALSE(node.RendersInPass(-7));
    EXPECT_TRUE(node.AddsParticleRenderElement());
}

TEST(ParticleGradient2DRenderNodeTest, FalloffScaleIsTimesTenWithAFloor)
{
    struct Case
    {
        float envelope, effective;
    };
    // The floor applies after the multiplication: 0.0011 gives 0.011 and passes, while 0.0005
    // gives 0.005 and is raised to 0.01. Zero and negative envelopes end at the floor too.
    const Case cases[] = {{1.0f, 10.0f},     {0.5f, 5.0f},     {0.0011f, 0.011f}, {0.001f, 0.01f},
                          {0.0005f, 0.01f},  {0.0f, 0.01f},    {-4.0f, 0.01f},    {250.0f, 2500.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ParticleGPUGradient2DRenderNode::EffectiveFalloffScale(c.envelope), c.effective)
            << c.envelope;
}

TEST(ParticleGradient2DRenderNodeTest, OneTexelCoversEightByEightPixels)
{
    struct Case
    {
        float pixels;
        uint32_t texels;
    };
    // The division by 8 rounds up and the result is at least 1: 641 / 8 is 80.125 and gives 81,
    // and 0 pixels still give one texel.
    const Case cases[] = {{640.0f, 80u}, {360.0f, 45u}, {641.0f, 81u}, {8.0f, 1u},
                          {9.0f, 2u},    {1.0f, 1u},    {0.0f, 1u},    {1920.5f, 241u}};
    for (const Case& c : cases)
        EXPECT_EQ(ParticleGPUGradient2DRenderNode::TexelsFor(c.pixels), c.texels) << c.pixels;
}

TEST(ParticleGradient2DRenderNodeTest, AMissingPreRenderJobIsReportedAndNothingIsQueued)
{
    // The capture has to exist before the submission, because Take returns the reports made while
    // it was in place.
    TestSupport::ReportCapture capture;
    ParticleGPUGradient2DRenderNode renderer;
    renderer.m_preRender = nullptr;
    RenderManager manager;
    manager.ResetFrame();
    RenderContext ctx;
    renderer.SubmitRenderJobs(ctx, &manager);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_NE(reports[0].file.find("ParticleGPUGradient2DRenderNode"), std::string::npos);
    // Both queues are checked, so a submission that reported the job but still queued its later
    // parts would fail here.
    EXPECT_EQ(manager.m_postRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_particleElements.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
