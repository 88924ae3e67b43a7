/*
 * Sets the node's fields by hand and compares its lists, matrices, masks and queued jobs with
 * fixed values, all on the CPU. Tests of the node alone need nothing more, the mask test fills a
 * RenderManager itself, and the submission tests share a fixture with a manager, a context and a
 * shader. Links and job queues refer to objects with shorter lives than their holder, so tests
 * empty them before the locals are destroyed. The log test receives debug output through a
 * file-level pointer that is set just for its duration.
 */
#include "Fwd/Particles/Renderers/ParticleGPURenderToSurfacesNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Graph/Node.h"

// The render-to-surfaces renderer without a device: its lists, the job
// order its output target gives, where its jobs go, and which objects' mask
// bits it sets.

namespace Halvenmark::Fwd {
namespace {

// Where Capture stores its lines. The callback has no parameter for a destination, so the list has
// to be reachable from here; while this is null, lines are dropped.
std::vector<std::string>* g_lines = nullptr;

void Capture(const char* line)
{
    if (g_lines)
        g_lines->push_back(line);
}

TEST(ParticleRenderToSurfacesNodeTest, InputsAndEnvelopesComeInTheirOrder)
{
    ParticleGPURenderToSurfacesNode node;
    Core::NodeInput* inputs[16] = {};
    // At least three, not exactly three: further inputs may follow, but these must lead the list.
    // The assert also keeps the name checks below from dereferencing null entries.
    ASSERT_GE(node.GetInputs(inputs, 16), 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Bounds Node");
    EXPECT_STREQ(inputs[1]->GetName(), "Affected Object Nodes");
    EXPECT_STREQ(inputs[2]->GetName(), "Rendered Emitters");
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    const std::vector<std::string> tail = {
        "Particle Size",       "Particle X Scale", "Particle Y Scale", "Particle Alpha",
        "Visible",             "Rotation Randomness", "Size Randomness", "Screen Size Min",
        "Screen Size Max",     "Depth Bias",       "Motion Blur Amount", "Texture Animation Rate"};
    // The subtraction below is done in size_t, so a count smaller than the tail would wrap to a
    // huge index. Stopping here prevents that.
    ASSERT_GE(count, int32_t(tail.size()));
    // Compares from the end of the list, so envelopes placed ahead of these twelve may change in
    // number without breaking the test.
    for (size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(std::string(envelopes[count - tail.size() + i]->m_name), tail[i]) << i;
    EXPECT_FALSE(node.AddsParticleRenderElement());
}

TEST(ParticleRenderToSurfacesNodeTest, AlbedoAndBakedShadowRunBeforeTheLightingCompositeAfter)
{
    ParticleGPURenderToSurfacesNode node;
    const struct
    {
        int32_t target;
        int32_t order;
    } cases[] = {{0, 6000000}, {1, 5000}, {2, 5000}, {7, 6000000}};
    // One node serves all four cases, which shows that GetOrder follows the current m_outputTarget
    // and keeps no order from an earlier target. Target 7 gets the same order as 0.
    for (const auto& c : cases)
    {
        node.m_outputTarget = c.target;
        EXPECT_EQ(node.m_postLightingRender->GetOrder(), c.order) << c.target;
    }
    // The post-render job's 5000000 lies between the two values above: targets 1 and 2 order the
    // lighting job before it, the others after it.
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    // The step is held between 1/300 and 0.1: zero is raised to the lower limit, 0.02 passes
    // unchanged and 1 is cut to 0.1.
    EXPECT_FLOAT_EQ(ParticleGPURenderToSurfacesNode::TimeDelta(0.0f), 1.0f / 300.0f);
    EXPECT_FLOAT_EQ(ParticleGPURenderToSurfacesNode::TimeDelta(0.02f), 0.02f);
    EXPECT_FLOAT_EQ(ParticleGPURenderToSurfacesNode::TimeDelta(1.0f), 0.1f);
}

TEST(ParticleRenderToSurfacesNodeTest, TheGridCoversMinusOneToOneOrTheBoundsNode)
{
    ParticleGPURenderToSurfacesNode node;
    Core::Matrix expected;
    // Maps grid coordinates 0..1 to -1..1 by scaling with 2 and then shifting by -1, so 0.5 lands
    // on 0. Row 3 holds the translation.
    expected.m[0][0] = expected.m[1][1] = expected.m[2][2] = 2.0f;
    expected.m[3][0] = expected.m[3][1] = expected.m[3][2] = -1.0f;
    EXPECT_EQ(node.GetGridToWorld(), expected);
    Scenegraph::Node bounds;
    bounds.m_worldMatrix.m[3][0] = 5.0f;
    bounds.m_worldMatrix.m[1][1] = 3.0f;
    node.m_boundsNode.AddNode(&bounds);
    // The grid matrix comes first and the node's world matrix second. Grid corner (0, 1, 0)
    // becomes (-1, 1, -1) and then, with y scaled by 3 and x moved by 5, (4, 3, -1).
    EXPECT_EQ(node.GetGridToWorld(), expected * bounds.m_worldMatrix);
    // bounds is declared after node and so is destroyed first; the link must be gone by then.
    node.m_boundsNode.ClearNodes();
}

// Bit (index mod 32) of each element of the layer made by or for a
// connected node: index 33 shares bit 1 with index 1; indices past 255,
// negative ones and other layers' elements set nothing.
TEST(ParticleRenderToSurfacesNodeTest, TheMaskSetsTheBitsOfTheAffectedObjects)
{
    ParticleGPURenderToSurfacesNode node;
    RenderManager manager;
    RenderLayer layer, other;
    // With no affected object connected the mask has every bit set, so the restriction starts with
    // the first link.
    EXPECT_EQ(node.AffectedObjectMask(manager, &layer), ~0u);

    Scenegraph::Node affected, source, unaffected;
    const struct
    {
        Scenegraph::BaseNode* node;
        int32_t index;
        RenderLayer* layer;
    } elements[] = {{&affected, 33, &layer}, {&unaffected, 2, &layer},  {&affected, 300, &layer},
                    {&affected, -1, &layer}, {&affected, 4, &other},     {nullptr, 5, &layer}};
    std::vector<std::unique_ptr<MeshRenderElement>> owned;
    Scenegraph::Node generated;
    generated.m_sourceNode = &source;
    for (const auto& e : elements)
    {
        owned.push_back(std::make_unique<MeshRenderElement>());
        owned.back()->m_node = e.node ? e.node : &generated;
        owned.back()->m_renderLayer = e.layer;
        owned.back()->m_state.m_transformHead.m_objectIndex = e.index;
        manager.m_meshElements.Add(owned.back().get());
    }
    node.m_affectedObjects.AddNode(&affected);
    // Of affected's four elements only index 33 counts here: 33 mod 32 is 1. 300 and -1 are out of
    // range, and 4 belongs to the other layer.
    EXPECT_EQ(node.AffectedObjectMask(manager, &layer), 1u << 1);
    node.m_affectedObjects.AddNode(&source);
    EXPECT_EQ(node.AffectedObjectMask(manager, &layer), (1u << 1) | (1u << 5));
    EXPECT_EQ(node.AffectedObjectMask(manager, &other), 1u << 4);
    node.m_affectedObjects.ClearNodes();
    node.m_affectedObjects.AddNode(&unaffected);
    // unaffected has no element in this layer. A connected list that matches nothing gives 0,
    // unlike the empty list, which gives all bits.
    EXPECT_EQ(node.AffectedObjectMask(manager, &other), 0u);
    node.m_affectedObjects.ClearNodes();
    // The manager was given raw pointers to elements that owned destroys before the manager goes.
    manager.m_meshElements.Clear();
}

class SurfacesSubmissionTest : public ::testing::Test
{
protected:
    SurfacesSubmissionTest() { m_manager.ResetFrame(); }
    RenderManager m_manager;
    RenderContext m_ctx;
    // An empty effect: submission needs a shader, not its contents.
    Core::Ref<BaseShader> m_shader = Core::MakeRefAdopted(new BaseShader());
};

TEST_F(SurfacesSubmissionTest, WithoutPassMinusFiveThePreRenderJobLeadsTheFrame)
{
    ParticleGPURenderToSurfacesNode node;
    node.m_shader = m_shader.Get();
    ParticleBufferSet state;
    node.m_particleState = &state;
    ASSERT_NE(m_manager.GetOrCreateRenderPass(1), nullptr);
    node.SubmitRenderJobs(m_ctx, &m_manager);
    // Submitting twice must not queue a job twice: the counts below stay at 1. The particle state
    // set above is cleared by submission as well.
    node.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(node.m_particleState, nullptr);
    ASSERT_EQ(m_manager.m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager.m_preRenderJobs[0], node.m_preRender.Get());
    ASSERT_EQ(m_manager.FindRenderPass(1)->m_preJobs.GetCount(), 1);
    EXPECT_EQ(m_manager.FindRenderPass(1)->m_preJobs[0], node.m_postLightingRender.Get());
    EXPECT_EQ(m_manager.m_postRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager.m_particleElements.GetCount(), 0);
    // The manager belongs to the fixture and outlives the node, so its queues are emptied while
    // the node's jobs still exist.
    m_manager.ResetFrame();
    node.m_shader = nullptr;
}

TEST_F(SurfacesSubmissionTest, PassMinusFiveTakesBothJobsAfterIt)
{
    ParticleGPURenderToSurfacesNode node;
    node.m_shader = m_shader.Get();
    ASSERT_NE(m_manager.GetOrCreateRenderPass(-5), nullptr);
    ASSERT_NE(m_manager.GetOrCreateRenderPass(1), nullptr);
    node.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 0);
    ASSERT_EQ(m_manager.FindRenderPass(-5)->m_postJobs.GetCount(), 2);
    // Position matters here: the pre-render job must come ahead of the post-lighting job in the
    // same list.
    EXPECT_EQ(m_manager.FindRenderPass(-5)->m_postJobs[0], node.m_preRender.Get());
    EXPECT_EQ(m_manager.FindRenderPass(-5)->m_postJobs[1], node.m_postLightingRender.Get());
    EXPECT_EQ(m_manager.FindRenderPass(1)->m_preJobs.GetCount(), 0);
    EXPECT_EQ(m_manager.m_postRenderJobs.GetCount(), 1);
    m_manager.ResetFrame();
    node.m_shader = nullptr;
}

TEST_F(SurfacesSubmissionTest, AMissingPreRenderJobIsReportedByNameAndNothingIsQueued)
{
    std::vector<std::string> lines;
    g_lines = &lines;
    Core::SetDebugOutput(Capture);
    ParticleGPURenderToSurfacesNode node;
    node.m_shader = m_shader.Get();
    node.m_preRender = nullptr;
    node.SubmitRenderJobs(m_ctx, &m_manager);
    // Output is detached before g_lines is cleared and before lines goes out of scope, so no later
    // message reaches a dead list.
    Core::SetDebugOutput(nullptr);
    g_lines = nullptr;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ASSERT: m_preRender"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("ParticleGPURenderToSurfacesNode.cpp"), std::string::npos) << lines[0];
    // The post-render job still exists at this point, yet it is held back too: one missing job
    // stops the whole submission.
    EXPECT_EQ(m_manager.m_postRenderJobs.GetCount(), 0);
    node.m_shader = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
