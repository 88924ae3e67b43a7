/*
 * Checks the decisions LightingTestNode takes before any shader runs, so no test here creates a
 * device. Group counts come from a static function of the layer size alone. The submission and run
 * tests build a node, a manager and a context by hand, call the node once per state, then read the
 * pass's job list or the returned count.
 */
#include "Fwd/GlobalIllumination/LightingTestNode.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/TestNodes.h"

// The lighting test's CPU side: the light pass's groups and when the node
// queues its job.

namespace Halvenmark::Fwd {
namespace {

TEST(LightingTestNodeTest, TheLightPassCoversTheLayerInGroupsOfEightByEight)
{
    struct Case
    {
        uint32_t width, height, x, y;
    };
    // Sizes round up to whole groups: 1920 / 8 is exactly 240, while 1921 needs a 241st group for
    // its last column, and 1081 rows need 136.
    const Case cases[] = {{1920, 1080, 240, 135}, {1921, 1081, 241, 136}, {1, 1, 1, 1}, {8, 16, 1, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        const LightingTestNode::Groups groups = LightingTestNode::GetApplyGroups(c.width, c.height);
        EXPECT_EQ(groups.x, c.x);
        EXPECT_EQ(groups.y, c.y);
        EXPECT_EQ(groups.z, 1u);
    }
}

// The job goes after the G-buffer pass only with an effect, on an active
// node, and only when the frame has that pass.
TEST(LightingTestNodeTest, WithoutAShaderNoJobIsSubmitted)
{
    // Nothing is compiled into this effect; the cases differ only in whether the node's pointer is
    // set.
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader);
    struct Case
    {
        const char* name;
        bool shader;
        bool active;
        bool gbufferPass;
        int32_t expectedJobs;
    };
    const Case cases[] = {
        {"shader", true, true, true, 1},
        {"no shader", false, true, true, 0},
        {"inactive", true, false, true, 0},
        {"no G-buffer pass", true, true, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LightingTestNode node;
        node.m_endTime = Scenegraph::Testing::kLongTime;
        node.m_enabled = c.active ? 1 : 0;
        node.m_shader = c.shader ? shader.Get() : nullptr;
        RenderManager manager;
        RenderContext ctx;
        // This neighbouring pass exists in every case, so a job queued on the wrong pass would be
        // caught below.
        RenderPass* other = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer + 1);
        RenderPass* gbuffer = c.gbufferPass ? manager.GetOrCreateRenderPass(RenderPassId::kGBuffer) : nullptr;
        node.SubmitRenderJobs(ctx, &manager);
        // A missing pass counts as zero jobs, so that row also shows submission copes without it.
        EXPECT_EQ(gbuffer ? gbuffer->m_postJobs.GetCount() : 0, c.expectedJobs);
        if (gbuffer && c.expectedJobs)
        {
            EXPECT_EQ(gbuffer->m_postJobs[0], node.m_renderJob.Get());
        }
        EXPECT_EQ(manager.FindRenderPass(RenderPassId::kGBuffer + 1)->m_postJobs.GetCount(), 0);
        (void)other;
        manager.ResetFrame();
    }
    EXPECT_EQ(LightingTestNode().m_renderJob->GetOrder(), 25000);
}

TEST(LightingTestNodeTest, WithoutALayerOrLightsNothingRuns)
{
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader);
    LightingTestNode node;
    node.m_shader = shader.Get();
    RenderManager manager;
    RenderContext ctx;
    // The effect is set here, so the empty manager and context alone must give zero passes.
    EXPECT_EQ(node.RunLightingTest(ctx, &manager), 0);
    node.m_shader = nullptr;
    EXPECT_EQ(node.RunLightingTest(ctx, &manager), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
