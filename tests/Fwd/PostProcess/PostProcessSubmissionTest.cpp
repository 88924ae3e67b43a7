/*
 * Visits post-process nodes against a render manager and checks which of them land in its list for
 * the frame, with what layer and stage, and in what order they later run. RenderSelf is the usual
 * way in: it adds an entry or leaves the list as it was, and the tests then read m_postProcesses.
 * RenderPostProcessing runs the entries of one stage that belong to the context's current layer,
 * and the effects write their names to a log. Entries, parents and the node stack refer to nodes
 * on the test's stack, so the order of declaration and clean-up matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/LiveNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/Node.h"
#include "TestSupport/ReportCapture.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::PostProcessSubmissionTests {
namespace {

using Log = std::vector<std::string>;
using Test::Live;

// An effect that notes its runs instead of drawing.
class NotingEffect : public Live<BasePostProcessNode>
{
public:
    // The log is borrowed and must outlive the effect; the tests get this by declaring the frame
    // or the log first.
    NotingEffect(Log* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void Execute(RenderContext& ctx, RenderManager*) override
    {
        m_log->push_back(m_name);
        m_layers.push_back(ctx.m_currentRenderLayer);
    }
    Log* m_log;
    std::string m_name;
    std::vector<RenderLayer*> m_layers;
};

// A node of any kind: the product of the base's code and one prime.
class KindNode : public Live<Scenegraph::BaseNode>
{
public:
    explicit KindNode(uint32_t prime) : m_prime(prime) {}
    // Multiplying keeps the id divisible by the base's code and by the prime, as long as the
    // product fits in 32 bits. KindNode(577) thus passes for the kind marked by 577.
    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_prime; }
    uint32_t m_prime;
};

struct Frame
{
    Frame()
    {
        // The time must lie inside the range of effects that are to be listed. At 1.0 an m_endTime
        // of 50 is already past and one of 100000 is not, so m_endTime counts in finer units than
        // these times.
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_outputWidth = 64;
        ctx.m_outputHeight = 32;
        ctx.m_camera = &camera;
        ctx.m_currentRenderLayer = &sceneLayer;
    }
    // The body runs before the members are destroyed, so the manager lets go of its entries while
    // the frame's layer still exists.
    ~Frame() { renderManager.ResetFrame(); }

    // The nodes of the list in order, with their stages.
    std::vector<std::pair<const void*, int32_t>> Listed() const
    {
        std::vector<std::pair<const void*, int32_t>> out;
        for (int32_t i = 0; i < renderManager.m_postProcesses.GetCount(); ++i)
        {
            const PostProcessEntry& entry = renderManager.m_postProcesses[i];
            out.emplace_back(static_cast<const void*>(entry.m_node), entry.m_stage);
        }
        return out;
    }

    RenderContext ctx;
    RenderManager renderManager;
    RenderLayer sceneLayer;
    Live<Scenegraph::CameraNode> camera;
    Log log;
};

TEST(PostProcessSubmissionTest, ActiveStateThresholdAndTimeRangeDecideTheEntry)
{
    struct Case
    {
        const char* name;
        float active;
        bool activeFlag;
        int32_t endTime;
        bool renderAll;
        bool listed;
    };
    // The threshold belongs to the listed side: 0.1 gives an entry and 0.0999 gives none. The last
    // two rows differ just in renderAll, which shows that the force flag lifts the time range.
    const Case cases[] = {
        {"at the threshold", 0.1f, true, 100000, false, true},
        {"just below it", 0.0999f, true, 100000, false, false},
        {"fully on", 1.0f, true, 100000, false, true},
        {"inactive node", 1.0f, false, 100000, false, false},
        {"out of range", 1.0f, true, 50, false, false},
        {"out of range, render all", 1.0f, true, 50, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Frame frame;
        NotingEffect effect(&frame.log, "effect");
        // The visit evaluates the envelope: its constant is what it reads.
        effect.m_active.m_value = c.active;
        effect.SetActiveFlag(c.activeFlag);
        effect.m_endTime = c.endTime;
        frame.renderManager.m_force = c.renderAll ? 1 : 0;
        effect.RenderSelf(nullptr, frame.ctx, &frame.renderManager);
        ASSERT_EQ(frame.renderManager.m_postProcesses.GetCount(), c.listed ? 1 : 0);
        if (c.listed)
        {
            const PostProcessEntry& entry = frame.renderManager.m_postProcesses[0];
            EXPECT_EQ(entry.m_node, &effect);
            EXPECT_EQ(entry.m_renderLayer, &frame.sceneLayer);
            EXPECT_EQ(entry.m_index, 0u);
            EXPECT_EQ(entry.m_stage, PostProcessEntry::kStageOrdinary);
            EXPECT_EQ(frame.ctx.m_currentNode, &effect);
        }
    }
}

// The stack is listed from the outermost node to the nearest parent, and the camera closest to the
// end counts. With the rendering camera first and other after it, that is other, which is not
// ctx.m_camera, so no entry appears. A stack without a camera puts no limit on the effect.
TEST(PostProcessSubmissionTest, UnderACameraItRunsForThatCameraOnly)
{
    Frame frame;
    Live<Scenegraph::CameraNode> other;
    Live<Scenegraph::Node> group;
    NotingEffect effect(&frame.log, "effect");
    struct Case
    {
        const char* name;
        std::vector<Scenegraph::BaseNode*> stack;
        bool listed;
    };
    const Case cases[] = {
        {"under the root", {&group}, true},
        {"under the rendering camera", {&frame.camera, &group}, true},
        {"under another camera", {&other, &group}, false},
        // The nearest camera decides.
        {"another camera inside the rendering one", {&frame.camera, &other}, false},
        {"the rendering camera inside another", {&other, &frame.camera, &group}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one frame. Without the reset the second listed case would count 2
        // entries, and without clearing the stack the nodes of earlier cases would stay beneath
        // the new ones.
        frame.renderManager.ResetFrame();
        frame.ctx.m_nodeStack.Clear();
        for (Scenegraph::BaseNode* node : c.stack)
            frame.ctx.PushNode(node);
        effect.RenderSelf(c.stack.back(), frame.ctx, &frame.renderManager);
        EXPECT_EQ(frame.renderManager.m_postProcesses.GetCount(), c.listed ? 1 : 0);
    }
    // other and group are declared after frame and so destroyed before it; the context drops its
    // pointers to them first.
    frame.ctx.m_nodeStack.Clear();
}

// These parents apply an effect child themselves, so an entry in the frame's list would run it a
// second time. The node stack stays empty here, which leaves the parent argument as the ground for
// the decision.
TEST(PostProcessSubmissionTest, ParentsThatApplyTheirChildrenKeepThemOutOfTheChain)
{
    Frame frame;
    NotingEffect effect(&frame.log, "effect");
    // Video processing, field root, field emitter, 2D texture generator,
    // planar reflection.
    for (uint32_t prime : {577u, 1489u, 1499u, 1823u, 1637u})
    {
        SCOPED_TRACE(prime);
        KindNode parent(prime);
        effect.RenderSelf(&parent, frame.ctx, &frame.renderManager);
        // The list is not reset between the parents, so the count must stay 0 through the whole
        // loop; the plain parent after it then brings it to exactly 1.
        EXPECT_EQ(frame.renderManager.m_postProcesses.GetCount(), 0);
        // Still evaluated for the parent that applies it.
        EXPECT_EQ(frame.ctx.m_currentNode, &effect);
    }
    KindNode plain(7);
    effect.RenderSelf(&plain, frame.ctx, &frame.renderManager);
    EXPECT_EQ(frame.renderManager.m_postProcesses.GetCount(), 1);
}

TEST(PostProcessSubmissionTest, SiblingsRunInChildOrder)
{
    Frame frame;
    Live<Scenegraph::Node> group;
    NotingEffect first(&frame.log, "first");
    NotingEffect second(&frame.log, "second");
    group.AddChild(&first);
    group.AddChild(&second);
    group.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    frame.renderManager.RenderPostProcessing(frame.ctx, PostProcessEntry::kStageOrdinary);
    EXPECT_EQ(frame.log, (Log{"first", "second"}));

    // Swapped in the hierarchy, swapped in the chain.
    frame.renderManager.ResetFrame();
    frame.log.clear();
    group.ClearChildren();
    group.AddChild(&second);
    group.AddChild(&first);
    group.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    frame.renderManager.RenderPostProcessing(frame.ctx, PostProcessEntry::kStageOrdinary);
    EXPECT_EQ(frame.log, (Log{"second", "first"}));
    // group was declared before the effects and outlives them, so it must not keep them as
    // children.
    group.ClearChildren();
}

// The flag alone does not move an effect to the opaque-only stage: with no geometry pass in the
// frame, such an effect falls back to the ordinary stage and is still listed once.
TEST(PostProcessSubmissionTest, OpaqueOnlyRunsAtStageOneWithTheGeometryPassOnly)
{
    struct Case
    {
        const char* name;
        bool opaqueOnly, geometryPass;
        int32_t stage;
    };
    const Case cases[] = {
        {"opaque-only with the geometry pass", true, true, PostProcessEntry::kStageOpaqueOnly},
        {"opaque-only without it", true, false, PostProcessEntry::kStageOrdinary},
        {"ordinary with the geometry pass", false, true, PostProcessEntry::kStageOrdinary},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Frame frame;
        if (c.geometryPass)
            frame.renderManager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
        NotingEffect effect(&frame.log, "effect");
        effect.m_opaqueOnly = c.opaqueOnly;
        effect.RenderSelf(nullptr, frame.ctx, &frame.renderManager);
        ASSERT_EQ(frame.renderManager.m_postProcesses.GetCount(), 1);
        EXPECT_EQ(frame.renderManager.m_postProcesses[0].m_stage, c.stage);
        EXPECT_EQ(frame.renderManager.m_postProcesses[0].m_renderLayer, &frame.sceneLayer);
    }
}

// While the layer node visits its children, the context's current layer is the node's own, so
// their entries carry it. The earlier layer is put back afterwards, as outside shows: it is
// visited later and its entry holds sceneLayer.
TEST(PostProcessSubmissionTest, RenderLayerNodeCollectsTheEffectsBelowIt)
{
    Frame frame;
    frame.renderManager.GetOrCreateRenderPass(RenderPassId::kTransparent);
    RenderToTextureNode layerNode;
    NotingEffect below(&frame.log, "below");
    NotingEffect outside(&frame.log, "outside");
    layerNode.AddChild(&below);
    layerNode.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    outside.RenderSelf(nullptr, frame.ctx, &frame.renderManager);
    RenderLayer* const layer = &layerNode.GetRenderLayer();
    ASSERT_EQ(frame.renderManager.m_postProcesses.GetCount(), 2);
    EXPECT_EQ(frame.renderManager.m_postProcesses[0].m_renderLayer, layer);
    EXPECT_EQ(frame.renderManager.m_postProcesses[1].m_renderLayer, &frame.sceneLayer);

    // The list stays whole through both runs; the current layer picks the entries, so one list
    // gives below first and outside second.
    frame.ctx.m_currentRenderLayer = layer;
    frame.renderManager.RenderPostProcessing(frame.ctx, PostProcessEntry::kStageOrdinary);
    EXPECT_EQ(frame.log, (Log{"below"}));
    frame.log.clear();
    frame.ctx.m_currentRenderLayer = &frame.sceneLayer;
    frame.renderManager.RenderPostProcessing(frame.ctx, PostProcessEntry::kStageOrdinary);
    EXPECT_EQ(frame.log, (Log{"outside"}));
    // The entries refer to effects that go out of scope before frame does, and layerNode outlives
    // its child, so both links are cut here.
    frame.renderManager.ResetFrame();
    layerNode.ClearChildren();
}

// A layer evaluated early runs its own effects inside RenderForwardPasses. The ordinary entry is
// listed first and still runs last, so the stage outranks the list order; elsewhere belongs to the
// scene layer and stays out of the log.
TEST(PostProcessSubmissionTest, EarlyRenderLayerRunsEachOfItsStagesOnce)
{
    Frame frame;
    RenderToTextureNode layerNode;
    layerNode.m_earlyEvaluation = 1;
    ASSERT_TRUE(layerNode.IsEarlyMode());
    NotingEffect ordinary(&frame.log, "ordinary");
    NotingEffect opaqueOnly(&frame.log, "opaque-only");
    NotingEffect elsewhere(&frame.log, "elsewhere");
    RenderLayer* const layer = &layerNode.GetRenderLayer();
    const struct
    {
        NotingEffect* effect;
        RenderLayer* layer;
        int32_t stage;
    } entries[] = {{&ordinary, layer, PostProcessEntry::kStageOrdinary},
                   {&opaqueOnly, layer, PostProcessEntry::kStageOpaqueOnly},
                   {&elsewhere, &frame.sceneLayer, PostProcessEntry::kStageOrdinary}};
    for (const auto& e : entries)
    {
        // Entries are added by hand, past the gates of RenderSelf, so layer and stage can be set
        // freely. The pointer is not kept once the next entry is added.
        PostProcessEntry* entry = frame.renderManager.AddPostProcess(e.effect);
        entry->m_renderLayer = e.layer;
        entry->m_stage = e.stage;
    }
    ASSERT_TRUE(layerNode.RenderForwardPasses(frame.ctx, &frame.renderManager));
    EXPECT_EQ(frame.log, (Log{"opaque-only", "ordinary"}));
    EXPECT_EQ(ordinary.m_layers, (std::vector<RenderLayer*>{layer}));
}

// An effect with children of its own, which it applies itself.
class ParentEffect : public NotingEffect
{
public:
    using NotingEffect::NotingEffect;
    void RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override
    {
        // Effect children are evaluated without an entry of their own; other children render as
        // usual, with this node as parent and on top of the node stack.
        RenderChildrenKeepingPostProcess(ctx, rm);
    }
};

// A scene child that notes the node stack it rendered under.
class NotingChild : public Live<Scenegraph::BaseNode>
{
public:
    void Render(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override
    {
        m_parents.push_back(parent);
        // An empty stack is noted as null, since there is no last element to read.
        m_stackTops.push_back(ctx.m_nodeStack.GetCount() ? ctx.m_nodeStack[ctx.m_nodeStack.GetCount() - 1] : nullptr);
    }
    std::vector<Scenegraph::BaseNode*> m_parents;
    std::vector<Scenegraph::BaseNode*> m_stackTops;
};

TEST(PostProcessSubmissionTest, EffectChildrenAreEvaluatedNotChainedAndOthersRender)
{
    Frame frame;
    ParentEffect parent(&frame.log, "parent");
    NotingEffect child(&frame.log, "child");
    NotingChild scene;
    parent.AddChild(&child);
    parent.AddChild(&scene);
    parent.Render(nullptr, frame.ctx, &frame.renderManager);
    ASSERT_EQ(frame.renderManager.m_postProcesses.GetCount(), 1);
    EXPECT_EQ(frame.renderManager.m_postProcesses[0].m_node, &parent);
    EXPECT_EQ(scene.m_parents, (std::vector<Scenegraph::BaseNode*>{&parent}));
    EXPECT_EQ(scene.m_stackTops, (std::vector<Scenegraph::BaseNode*>{&parent}));
    EXPECT_EQ(frame.ctx.m_nodeStack.GetCount(), 0);
    parent.ClearChildren();
}

TEST(PostProcessSubmissionTest, EnvelopesTraitsAndChangeFlag)
{
    Log log;
    NotingEffect effect(&log, "effect");
    Core::Envelope* envelopes[4] = {};
    // The second argument is the room in the array. With room for 4 the effect returns its 2
    // envelopes, active first; with room for 1 it stops there and returns 1.
    ASSERT_EQ(effect.GetEnvelopes(envelopes, 4), 2);
    EXPECT_EQ(envelopes[0], &effect.m_active);
    EXPECT_EQ(envelopes[1], &effect.m_blendAmount);
    EXPECT_EQ(effect.GetEnvelopes(envelopes, 1), 1);
    EXPECT_FLOAT_EQ(effect.m_active.GetCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ(effect.m_blendAmount.GetCurrentValue(), 1.0f);
    EXPECT_EQ(effect.m_blendModeColour, kBlendBlend);
    EXPECT_EQ(effect.m_blendModeAlpha, kBlendSolid);
    EXPECT_EQ(effect.m_channelMask, 15u);
    EXPECT_TRUE(effect.IsAKindOf(431));
    EXPECT_TRUE(effect.IsImageProcessor());
    EXPECT_FALSE(effect.IsTemporalEffect());
    EXPECT_FALSE(effect.m_changed);
    effect.BuildTransformPaths(nullptr);
    EXPECT_TRUE(effect.m_changed);
}

// The job is the effect's own post operation. It makes its layer current for the run and then
// restores the earlier one, so what follows still finds sceneLayer.
TEST(PostProcessSubmissionTest, JobRunsItsNodeOnItsLayerAndAssertsWithoutOne)
{
    Frame frame;
    NotingEffect effect(&frame.log, "effect");
    PostProcessPostOperation& job = *effect.m_postOperation;
    EXPECT_EQ(job.GetOrder(), 90000);
    EXPECT_EQ(job.m_postProcess, &effect);
    RenderLayer own;
    job.m_renderLayer = &own;
    job.Execute(frame.ctx, &frame.renderManager);
    EXPECT_EQ(effect.m_layers, (std::vector<RenderLayer*>{&own}));
    EXPECT_EQ(frame.ctx.m_currentRenderLayer, &frame.sceneLayer);

    // Reports are collected from here on. Without a node the job must report once and run nothing:
    // the log keeps the single name from the first run and the current layer is unchanged.
    TestSupport::ReportCapture capture;
    job.m_postProcess = nullptr;
    job.Execute(frame.ctx, &frame.renderManager);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Core::Assert);
    EXPECT_EQ(reports[0].condition, "m_postProcess");
    EXPECT_EQ(reports[0].file, "BasePostProcessNode");
    EXPECT_EQ(reports[0].line, 249);
    EXPECT_EQ(frame.log, (Log{"effect"}));
    EXPECT_EQ(frame.ctx.m_currentRenderLayer, &frame.sceneLayer);
    job.m_postProcess = &effect;
}

} // namespace
} // namespace Halvenmark::Fwd::PostProcessSubmissionTests
