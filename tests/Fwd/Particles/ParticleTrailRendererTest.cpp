/*
 * Checks ParticleGPUTrailRenderNode through direct calls on the CPU. Two tests feed its static
 * sizing functions with chosen settings and compare the results. The other two build a node, look
 * at what construction alone has set up, then change one public member and check the effect of
 * that change. The tests share no state, so their order does not matter.
 */
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "TestSupport/ReportCapture.h"

// The trail renderer's rules that need no GPU: the trail length and ring
// sizes, its lists of envelopes and inputs, its jobs and passes, and the
// report of a missing pre-render job.

namespace Halvenmark::Fwd {
namespace {

// The expected lengths fit a budget of 4194304 slots for capacity times length: 65536 * 64 and
// 1048576 * 4 both reach it exactly. The minimum of four wins over that budget, so a capacity of
// 16777216 still gets 4 and needs 67108864 slots. A negative setting ends at the same minimum.
TEST(ParticleTrailRendererTest, TrailLengthIsAtLeastFourAndBoundedBySlots)
{
    struct Case
    {
        int32_t setting;
        uint32_t capacity;
        uint32_t length;
    };
    const Case cases[] = {
        {2, 64, 4},        {-5, 64, 4},      {32, 64, 32},     {32, 1048576, 4},
        {500, 1048576, 4}, {100, 65536, 64}, {32, 65536, 32},  {64, 16777216, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        SCOPED_TRACE(c.capacity);
        EXPECT_EQ(ParticleGPUTrailRenderNode::TrailLengthFor(c.setting, c.capacity), c.length);
    }
}

// The second argument of IndicesPerSegment matters for extruded geometry, at 6 indices per side: 5
// sides give 30, and 1 side gives 12 because it is first raised to the ribbon's two. Lines and
// thick lines stay at 2 and 6 even when passed 4.
TEST(ParticleTrailRendererTest, RadialSegmentsBelowThreeMakeAFlatRibbon)
{
    for (int32_t setting : {-1, 0, 1, 2})
        EXPECT_EQ(ParticleGPUTrailRenderNode::RadialSegmentsFor(setting), 2);
    EXPECT_EQ(ParticleGPUTrailRenderNode::RadialSegmentsFor(3), 3);
    EXPECT_EQ(ParticleGPUTrailRenderNode::RadialSegmentsFor(8), 8);
    EXPECT_EQ(ParticleGPUTrailRenderNode::IndicesPerSegment(ParticleGPUTrailRenderNode::kLines, 4), 2u);
    EXPECT_EQ(ParticleGPUTrailRenderNode::IndicesPerSegment(ParticleGPUTrailRenderNode::kThickLines, 4), 6u);
    EXPECT_EQ(ParticleGPUTrailRenderNode::IndicesPerSegment(ParticleGPUTrailRenderNode::kThickLinesSimplified, 4), 6u);
    EXPECT_EQ(ParticleGPUTrailRenderNode::IndicesPerSegment(ParticleGPUTrailRenderNode::kExtrudedGeometry, 1), 12u);
    EXPECT_EQ(ParticleGPUTrailRenderNode::IndicesPerSegment(ParticleGPUTrailRenderNode::kExtrudedGeometry, 5), 30u);
}

TEST(ParticleTrailRendererTest, EnvelopesAndInputsComeInTheirOrder)
{
    ParticleGPUTrailRenderNode renderer;
    Core::Envelope* envelopes[128] = {};
    const int32_t count = renderer.GetEnvelopes(envelopes, 128);
    std::vector<Core::Envelope*> list(envelopes, envelopes + count);
    const auto at = [&](Core::Envelope* e) { return std::find(list.begin(), list.end(), e) - list.begin(); };
    EXPECT_LT(at(&renderer.m_luminanceRandomness), at(&renderer.m_particleAlpha));
    EXPECT_EQ(at(&renderer.m_particleAlpha) + 11, at(&renderer.m_luminance));
    // std::find returns the end for a missing entry, so an index equal to count means that
    // m_unnamed is absent from the list.
    EXPECT_EQ(at(&renderer.m_unnamed), count);
    // Pins the tail of the list: 42 envelopes follow m_luminance, so adding or removing one behind
    // it breaks this line.
    EXPECT_EQ(count - at(&renderer.m_luminance) - 1, 42);
    Core::NodeInput* inputs[16] = {};
    // A fatal assert, because the next two lines read entries 0 and 1.
    ASSERT_GE(renderer.GetInputs(inputs, 16), 2);
    EXPECT_EQ(inputs[0], &renderer.m_material);
    EXPECT_EQ(inputs[1], &renderer.m_renderedEmitters);
    EXPECT_NE(dynamic_cast<ParticleGPUTrailPreRender*>(renderer.m_preRender.Get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleGPUTrailPostLightingRender*>(renderer.m_postLightingRender.Get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleGPUTrailPostRender*>(renderer.m_postRender.Get()), nullptr);
    EXPECT_EQ(renderer.m_postLightingRender->GetOrder(), 102);
    EXPECT_EQ(renderer.m_postRender->GetOrder(), 5000000);
    EXPECT_TRUE(renderer.RendersInPass(1));
    EXPECT_FALSE(renderer.RendersInPass(-7));
    // The same pass -7 was refused just above, so the shadow setting alone turns it on.
    renderer.m_castShadows = 1;
    EXPECT_TRUE(renderer.RendersInPass(-7));
}

TEST(ParticleTrailRendererTest, AMissingPreRenderJobIsReportedAndNothingIsQueued)
{
    // Declared before the node and the manager, so it is alive while they are built; the single
    // report expected below is then the one from the submit.
    TestSupport::ReportCapture capture;
    ParticleGPUTrailRenderNode renderer;
    // Construction fills this member, as the previous test shows, so the missing job has to be
    // made by hand.
    renderer.m_preRender = nullptr;
    RenderManager manager;
    manager.ResetFrame();
    RenderContext ctx;
    renderer.SubmitRenderJobs(ctx, &manager);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_NE(reports[0].file.find("ParticleGPUTrailRenderNode"), std::string::npos);
    EXPECT_EQ(manager.m_postRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_particleElements.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
