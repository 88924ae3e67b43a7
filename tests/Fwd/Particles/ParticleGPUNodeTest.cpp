/*
 * Tests the particle root on the CPU alone: small node trees are built by hand,
 * BuildTransformPaths gathers them into the root's lists, and the assertions read those lists, the
 * links between nodes and the job state. Tests that watch resets wrap nodes in Counted and compare
 * its counter after each trigger. The setup order matters: the tree must be complete before
 * BuildTransformPaths, and CreateRenderJobs must come before a requested reset or a submission can
 * have an effect. The job tests share a fixture with one manager, context and root, and look for
 * the root's jobs in the manager's lists and passes.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Shading/ParticleGPUDisplacementNodes.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Particles/ParticleNodeTree.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"

// The particle root without a device: gathering, capacity, resets, jobs.

namespace Halvenmark::Fwd {
namespace {

// Counts the resets a node receives.
template <typename Base>
struct Counted : Base
{
    // The base reset still runs, so a wrapped node behaves as it would unwrapped and the counter
    // is only added on top.
    void ResetState() override
    {
        Base::ResetState();
        ++resets;
    }
    int resets = 0;
};

using Emitter = Counted<ParticleGPUEmitterNode>;
using Affector = Counted<ParticleGPUAffectorNode>;
using Renderer = Counted<ParticleGPURenderNode>;
using Shading = Counted<ParticleGPUShadingNode>;

using Test::Tree;

// Searches by address and stops at the first hit, so it proves that a node is listed but not that
// it is listed once. Duplicates have to be caught by a check on the list's count.
bool Holds(const Core::Array<Scenegraph::BaseNode*>& list, const Scenegraph::BaseNode* node)
{
    for (Scenegraph::BaseNode* entry : list)
    {
        if (entry == node)
            return true;
    }
    return false;
}

TEST(ParticleGPUNodeTest, TypeIdsFollowTheirPrimes)
{
    ParticleGPUNode root;
    ParticleGPUEmitterNode emitter;
    ParticleGPURenderNode renderer;
    // The three ids share the factor 3: 1203 is 3 * 401, 1257 is 3 * 419 and 1227 is 3 * 409. The
    // IsAKindOf checks below pass a prime instead of a full id.
    EXPECT_EQ(root.GetNodeTypeId(), 1203u);
    EXPECT_EQ(emitter.GetNodeTypeId(), 1257u);
    EXPECT_EQ(renderer.GetNodeTypeId(), 1227u);
    EXPECT_TRUE(ParticleGPUAffectorNode().IsAKindOf(421));
    EXPECT_TRUE(ParticleGPUShadingNode().IsAKindOf(653));
    EXPECT_TRUE(ParticleGPUEventNode().IsAKindOf(1427));
    EXPECT_TRUE(ParticleGPUMappingDisplacementNode().IsAKindOf(1523));
}

TEST(ParticleGPUNodeTest, GatheringWalksTheSubtreeByKind)
{
    ParticleGPUNode root;
    root.SetEndTime(100000);
    Tree t;
    // An emitter under an inactive plain node is gathered.
    auto* hidden = t.Add<Scenegraph::Node>(&root, false);
    auto* underHidden = t.Add<Emitter>(hidden);
    // An inactive emitter is not; its active children bind to the emitter
    // above it.
    auto* outer = t.Add<Emitter>(&root);
    auto* inactive = t.Add<Emitter>(outer, false);
    auto* boundAffector = t.Add<Affector>(inactive);
    auto* inner = t.Add<Emitter>(inactive);
    // Nothing under a renderer or a field node.
    auto* renderer = t.Add<Renderer>(outer);
    auto* belowRenderer = t.Add<Emitter>(renderer);
    auto* field = t.Add<FieldNode>(&root);
    auto* inField = t.Add<Emitter>(field);
    // An object deformer directly under the root, and one level deeper.
    auto* deformer = t.Add<BaseObjectDeformerNode>(&root);
    auto* plain = t.Add<Scenegraph::Node>(&root);
    auto* deepDeformer = t.Add<BaseObjectDeformerNode>(plain);
    // An emitter below an event node, plain nodes between.
    auto* event = t.Add<ParticleGPUEventNode>(outer);
    auto* between = t.Add<Scenegraph::Node>(event);
    // Two plain nodes lie between the event node and this emitter, so the event link has to be
    // carried down over more than one level.
    auto* evented = t.Add<Emitter>(t.Add<Scenegraph::Node>(between));
    auto* shading = t.Add<Shading>(evented);
    // Displacement nodes are gathered into m_deformers together with the object deformers. This
    // one has no emitter above it, so its parent link must stay null.
    auto* displacement = t.Add<ParticleGPUMappingDisplacementNode>(&root);

    // Gathering happens in this call, so nodes added to the tree afterwards would be absent from
    // the lists until the next build.
    root.BuildTransformPaths(nullptr);

    struct Case
    {
        const char* name;
        const Core::Array<Scenegraph::BaseNode*>& list;
        Scenegraph::BaseNode* node;
        bool gathered;
    };
    const Case cases[] = {
        {"emitter under an inactive plain node", root.m_emitters, underHidden, true},
        {"inactive emitter", root.m_emitters, inactive, false},
        {"emitter under an inactive emitter", root.m_emitters, inner, true},
        {"affector under an inactive emitter", root.m_affectors, boundAffector, true},
        {"renderer", root.m_renderers, renderer, true},
        {"emitter under a renderer", root.m_emitters, belowRenderer, false},
        {"emitter in a field", root.m_emitters, inField, false},
        {"deformer under the root", root.m_deformers, deformer, true},
        {"deformer one level deeper", root.m_deformers, deepDeformer, false},
        {"event node", root.m_eventNodes, event, true},
        {"emitter below an event node", root.m_emitters, evented, true},
        {"shading node", root.m_shadingNodes, shading, true},
        {"displacement node", root.m_deformers, displacement, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Holds(c.list, c.node), c.gathered) << c.name;

    // The parent link names the nearest active emitter, not the nearest one in the tree: inner and
    // boundAffector both sit directly below the inactive emitter, yet both point to outer.
    EXPECT_EQ(inner->m_parentEmitter, outer);
    EXPECT_EQ(inner->m_eventNode, nullptr);
    EXPECT_EQ(boundAffector->m_parentEmitter, outer);
    EXPECT_EQ(renderer->m_boundEmitter, outer);
    EXPECT_EQ(underHidden->m_parentEmitter, nullptr);
    EXPECT_EQ(evented->m_eventNode, event);
    // An event node does not cut the chain of emitters. The emitter below it gets both links: the
    // event node, and the emitter found above that event node.
    EXPECT_EQ(evented->m_parentEmitter, outer);
    EXPECT_EQ(evented->m_system, &root);
    EXPECT_EQ(event->m_parentEmitter, outer);
    EXPECT_EQ(shading->m_parentEmitter, evented);
    EXPECT_EQ(displacement->m_parentEmitter, nullptr);
    // The four are underHidden, outer, inner and evented. The exact count also rules out
    // duplicates, which Holds cannot see.
    EXPECT_EQ(root.m_emitters.GetCount(), 4);

    // A rebuild gathers afresh, without duplicates; a reset of the paths
    // forgets the emitter's links until the next gathering.
    root.BuildTransformPaths(nullptr);
    EXPECT_EQ(root.m_emitters.GetCount(), 4);
    evented->ResetTransformPaths(nullptr);
    EXPECT_EQ(evented->m_system, nullptr);
    EXPECT_EQ(evented->m_eventNode, nullptr);
}

// The expected capacities are the square of the value, rounded up to a power of two and kept
// between 64 and 16777216. So 9 gives 81 and then 128, and 1025 gives 1050625 and then 2097152.
// The value 2 squares to 4 and is lifted to 64, as are 0 and -1. The square of 100000 is 10^10,
// which does not fit in 32 bits, yet the result must still be the upper limit.
TEST(ParticleGPUNodeTest, NumParticlesGivesTheCapacity)
{
    struct Case
    {
        int32_t value;
        uint32_t capacity;
    };
    const Case cases[] = {{8, 64},         {9, 128},      {16, 256},        {17, 512},
                          {256, 65536},    {1025, 2097152}, {4096, 16777216}, {2, 64},
                          {0, 64},         {-1, 64},      {100000, 16777216}};
    for (const Case& c : cases)
        EXPECT_EQ(ParticleGPUNode::CapacityFromNumParticles(c.value), c.capacity) << c.value;
}

// The limits are uneven and belong to the allowed range: a jump forward of exactly 50 or back of
// exactly 30 keeps the simulation, while 60 and -31 restart it. Each case builds a new root, so a
// reset in one cannot show up in the next.
TEST(ParticleGPUNodeTest, TimeJumpsResetOnlyBeyondTheirLimits)
{
    struct Case
    {
        double jump;
        bool resets;
    };
    const Case cases[] = {{40.0, false}, {60.0, true}, {-20.0, false}, {-31.0, true}, {50.0, false}, {-30.0, false}};
    for (const Case& c : cases)
    {
        ParticleGPUNode root;
        Tree t;
        auto* emitter = t.Add<Emitter>(&root);
        root.BuildTransformPaths(nullptr);
        root.CreateRenderJobs(64);
        // CreateRenderJobs leaves a reset pending, so the flag is cleared here. Otherwise the
        // cases that expect no reset would find it already set.
        root.m_preRenderJob->m_resetRequested = false;
        const int before = emitter->resets;
        root.m_lastFrameTime = 100.0;
        // The jump is measured from m_lastFrameTime, which was set to 100 above: a jump of -31
        // passes 69 as the new time.
        root.CheckTimeJump(100.0 + c.jump);
        EXPECT_EQ(root.m_preRenderJob->m_resetRequested, c.resets) << c.jump;
        EXPECT_EQ(emitter->resets > before, c.resets) << c.jump;
    }
}

// The nodes sit at different places, below the root, a plain node and an emitter, because a reset
// from the root has to reach what was gathered, wherever it hangs in the tree.
TEST(ParticleGPUNodeTest, ResetsReachEveryGatheredParticleNode)
{
    ParticleGPUNode root;
    Tree t;
    auto* plain = t.Add<Scenegraph::Node>(&root);
    auto* emitter = t.Add<Emitter>(plain);
    auto* affector = t.Add<Affector>(emitter);
    auto* shading = t.Add<Shading>(&root);
    auto* renderer = t.Add<Renderer>(plain);
    root.BuildTransformPaths(nullptr);

    // Without jobs there is nothing to reset.
    root.RequestReset();
    EXPECT_EQ(emitter->resets, 0);

    root.CreateRenderJobs(64);
    root.m_preRenderJob->m_resetRequested = false;
    root.RequestReset();
    EXPECT_TRUE(root.m_preRenderJob->m_resetRequested);
    // Exactly one reset each: the request made before the jobs existed left no trace, and no node
    // is visited twice.
    for (int resets : {emitter->resets, affector->resets, shading->resets, renderer->resets})
        EXPECT_EQ(resets, 1);

    root.m_preRenderJob->m_resetRequested = false;
    // Releasing the buffers resets the nodes' states too, but unlike RequestReset it does not
    // raise the flag on the pre-render job.
    root.ReleaseParticleBuffers();
    EXPECT_FALSE(root.m_preRenderJob->m_resetRequested);
    EXPECT_EQ(emitter->resets, 2);

    // The walk from a particle node goes down through particle nodes only.
    root.ResetParticleNodeStates(emitter);
    EXPECT_EQ(emitter->resets, 3);
    EXPECT_EQ(affector->resets, 3);
    // A plain node is not a particle node, so the walk ends at once. The renderer is a direct
    // child of it and still keeps the 2 it got from RequestReset and ReleaseParticleBuffers.
    root.ResetParticleNodeStates(plain);
    EXPECT_EQ(renderer->resets, 2);
}

TEST(ParticleGPUNodeTest, CreateRenderJobsPointsTheJobsAtTheSystemAndMarksAReset)
{
    ParticleGPUNode root;
    root.CreateRenderJobs(4096);
    // The system is stored twice for the pre-render job, in the job and in its buffer set, and
    // both have to point to this root.
    EXPECT_EQ(root.m_preRenderJob->m_system, &root);
    EXPECT_EQ(root.m_preRenderJob->m_buffers.m_system, &root);
    EXPECT_EQ(root.m_postRenderJob->m_system, &root);
    EXPECT_TRUE(root.m_preRenderJob->m_resetRequested);
    EXPECT_EQ(root.m_preRenderJob->GetOrder(), 9);
    EXPECT_EQ(root.m_preLightingJob->GetOrder(), 109);
    EXPECT_EQ(root.m_postRenderJob->GetOrder(), 101);
    EXPECT_EQ(root.m_postLightingJob->GetOrder(), 25000);
}

// Members are destroyed in reverse order, so the tree goes before the root it was built under. The
// manager and context outlive both.
class ParticleJobsTest : public ::testing::Test
{
protected:
    ParticleJobsTest() { m_manager.ResetFrame(); }

    void Submit() { m_root.SubmitRenderJobs(m_ctx, &m_manager); }

    RenderManager m_manager;
    RenderContext m_ctx;
    ParticleGPUNode m_root;
    Tree m_tree;
};

TEST_F(ParticleJobsTest, JobsGoToTheirListsOncePerFrame)
{
    auto* renderer = m_tree.Add<Renderer>(&m_root);
    m_root.BuildTransformPaths(nullptr);
    // This submission finds no jobs and must not use up the frame: the manager is not reset before
    // the later calls, and they still have to queue.
    Submit();
    // No jobs yet: nothing is queued.
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 0);

    m_root.CreateRenderJobs(64);
    m_ctx.m_sceneTime = 12.5f;
    m_ctx.m_time = 2.5f;
    m_root.m_prerollTime.m_currentValue = 3.0f;
    m_root.m_deterministic = 1;
    // The second call in the same frame must add nothing, so the counts below stay at one entry
    // per job.
    Submit();
    Submit();
    ASSERT_EQ(m_manager.m_preRenderJobs.GetCount(), 2);
    EXPECT_EQ(m_manager.m_preRenderJobs[0], m_root.m_preRenderJob.Get());
    EXPECT_EQ(m_manager.m_preRenderJobs[1], m_root.m_preLightingJob.Get());
    ASSERT_EQ(m_manager.m_postRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager.m_postRenderJobs[0], m_root.m_postRenderJob.Get());
    // The root passes the order of its pre-lighting job, 109, on to the gathered renderers, which
    // use it for their own pre-render job.
    EXPECT_EQ(renderer->m_preRenderOrder, 109);
    // The two clocks go to different places: scene time is kept for the next time jump check,
    // while m_time becomes the job's local time.
    EXPECT_EQ(m_root.m_lastFrameTime, 12.5);
    EXPECT_EQ(m_root.m_preRenderJob->m_localTime, 2.5f);
    EXPECT_EQ(m_root.m_preRenderJob->m_prerollTime, 3.0f);
    EXPECT_EQ(m_root.m_preRenderJob->m_deterministic, 1);
}

// Pass -5 has priority: if it exists the job goes into its post jobs, even when pass 1 is there as
// well. With pass 1 alone it goes into that pass's pre jobs, and with neither it is left out.
TEST_F(ParticleJobsTest, ThePostLightingJobFollowsPassMinusFiveElsePrecedesPassOne)
{
    m_root.CreateRenderJobs(64);
    struct Case
    {
        std::vector<int32_t> passes;
        int32_t expectedPass; // 0: nowhere
        bool post;
    };
    const Case cases[] = {{{-5, 1}, -5, true}, {{1}, 1, false}, {{}, 0, false}};
    for (const Case& c : cases)
    {
        // The passes of the previous case must be gone, or the second case would still find pass
        // -5 and the job would go there.
        m_manager.ResetFrame();
        for (int32_t id : c.passes)
            ASSERT_NE(m_manager.GetOrCreateRenderPass(id), nullptr);
        Submit();
        // A hit in the expected place adds 1 and a hit elsewhere adds 100. A sum of 1 therefore
        // means one correct entry and no stray or second one.
        int found = 0;
        for (int32_t id : c.passes)
        {
            Fwd::RenderPass* pass = m_manager.FindRenderPass(id);
            for (RenderJob* job : pass->m_postJobs)
                found += job == m_root.m_postLightingJob.Get() ? (id == c.expectedPass && c.post ? 1 : 100) : 0;
            for (RenderJob* job : pass->m_preJobs)
                found += job == m_root.m_postLightingJob.Get() ? (id == c.expectedPass && !c.post ? 1 : 100) : 0;
        }
        EXPECT_EQ(found, c.expectedPass ? 1 : 0) << c.passes.size();
    }
}

TEST_F(ParticleJobsTest, AnInactiveRootQueuesNothing)
{
    // The jobs exist, so the inactive flag alone has to be what keeps the lists empty.
    m_root.CreateRenderJobs(64);
    m_root.SetActiveFlag(false);
    Submit();
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 0);
    EXPECT_EQ(m_manager.m_postRenderJobs.GetCount(), 0);
}

TEST(ParticleGPUNodeTest, EnvelopesFollowTheNodeOnesInTheirOrder)
{
    ParticleGPUNode root;
    Core::Envelope* list[64];
    const int32_t count = root.GetEnvelopes(list, 64);
    Scenegraph::Node plain;
    Core::Envelope* nodeList[64];
    // The envelope count of a plain node gives the offset of the root's own entries, so the test
    // holds when the node base gains or loses envelopes.
    const int32_t base = plain.GetEnvelopes(nodeList, 64);
    const char* const names[] = {"Preroll Time",      "Emission Update Active", "Physics Velocity Dampening",
                                 "Fixed Update Rate", "Shading Smoothing",      "Motion Smoothing",
                                 "Terminal Velocity", "Master Size Scale",      "Master Alpha Scale",
                                 "Master Brightness Scale", "Master Update Enabled"};
    // This has to stop the test on a mismatch, because the loop reads eleven entries past base and
    // a shorter list would leave them unset.
    ASSERT_EQ(count, base + 11);
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_STREQ(list[base + i]->m_name, names[i]);
    EXPECT_EQ(root.m_motionSmoothing.m_currentValue, 0.4f);
    EXPECT_EQ(root.m_terminalVelocity.m_currentValue, 100000.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
