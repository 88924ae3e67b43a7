/*
 * Checks RenderManager's frame bookkeeping without a GPU device: jobs, elements and post-process
 * nodes write their names into a shared log, and the order of the log shows the order of
 * execution. A frame is filled with jobs, passes and elements, sorted by PrepareFrame, run by
 * ExecuteRenderPasses and emptied by ResetFrame, which also returns the usage references. Misuse,
 * such as a missing camera or one release too many, is checked through a ReportCapture that
 * collects the reports. Smaller tests cover the sort key and priority formulas, the state
 * descriptions and the reference-counted shared manager.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/Render/LightingRenderJob.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderStates.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Node.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Log = std::vector<std::string>;

// A job that writes its name into a shared log when it runs.
class RecordingJob : public RenderJob
{
public:
    RecordingJob(Log* log, std::string name, int32_t order = kDefaultOrder)
        : m_log(log), m_name(std::move(name)), m_order(order)
    {
    }
    // Feeds the sort key; the list a job is added to supplies the index part.
    int32_t GetOrder() override { return m_order; }
    void Execute(RenderContext& ctx, RenderManager*) override
    {
        m_log->push_back(m_name);
        // Jobs may change the time; the lists put it back.
        ctx.m_time += 100.0f;
    }

    // Borrowed from the test, which keeps the log alive for as long as jobs can run.
    Log* m_log;
    std::string m_name;
    int32_t m_order;
};

// Jobs live on the stack of a test: their creation reference goes with them.
struct Jobs
{
    ~Jobs()
    {
        // Drops the reference each job was created with. Usages held by a manager are counted
        // separately in m_usageRefCount, so a test empties its manager before this runs.
        for (RecordingJob* job : jobs)
            job->Release();
    }
    // The returned pointer is borrowed: this struct keeps the creation reference, and callers must
    // not release it.
    RecordingJob* Make(Log* log, std::string name, int32_t order = Scenegraph::RenderJob::kDefaultOrder)
    {
        jobs.push_back(new RecordingJob(log, std::move(name), order));
        return jobs.back();
    }
    std::vector<RecordingJob*> jobs;
};

// An element whose sort key, transparency, object index and pass are set by the test, so sorting
// and filtering can be checked without geometry or a camera position.
class RecordingElement : public RenderElement
{
public:
    RecordingElement(Log* log, std::string name, Kind kind, float key, bool transparent = false)
        : RenderElement(kind), m_log(log), m_name(std::move(name)), m_key(key), m_transparent(transparent)
    {
    }
    bool IsTransparent() const override { return m_transparent; }
    int32_t GetObjectIndex() const override { return m_objectIndex; }
    // Ignores the matrix and copies the fixed key, which makes the order after PrepareFrame
    // predictable.
    void ComputeSortKey(const Core::Matrix&) override { m_sortKey = m_key; }
    bool TakesPartInPass(int32_t passId, RenderContext&) override { return passId == m_passId; }
    void Draw(RenderContext&, RenderManager*, int32_t passId) override
    {
        // The pass id is part of the entry, so the log tells apart draws of one element in
        // different passes, as in "glass@1".
        m_log->push_back(m_name + "@" + std::to_string(passId));
    }

    Log* m_log;
    std::string m_name;
    float m_key;
    bool m_transparent;
    // PrepareFrame turns this index into a light mask bit for lit elements.
    int32_t m_objectIndex = 0;
    // The default 1 is the transparent pass, as the entry "glass@1" in the test of that pass
    // shows.
    int32_t m_passId = 1;
};

class RecordingPostProcess : public BasePostProcessNode
{
public:
    RecordingPostProcess(Log* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void Execute(RenderContext&, RenderManager*) override { m_log->push_back(m_name); }
    Log* m_log;
    std::string m_name;
};

// Members are destroyed in reverse order, so m_jobs releases its jobs before m_manager goes. Tests
// that queue jobs therefore call ResetFrame or EndFrame before they return, or the manager would
// still list freed jobs.
class ManagerTest : public ::testing::Test
{
protected:
    // Passes refuse to run without a camera, so a test has to remove this one on purpose to see
    // that case.
    ManagerTest() { m_ctx.m_camera = &m_camera; }

    // Runs every pass of the frame.
    void RunPasses()
    {
        // Preparing comes first because it sorts the lists that the passes then walk through.
        m_manager.PrepareFrame(m_ctx);
        m_manager.ExecuteRenderPasses(m_ctx);
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    Scenegraph::BaseCameraNode m_camera;
    Log m_log;
    Jobs m_jobs;
};

// The key is the insertion index plus 100 times the order, and lower keys run first. Index 10 with
// order 1 gives 110, while index 150 with order 0 gives 150, so a lower order does not win against
// a large enough gap in the list.
TEST(RenderJobTest, SortKeyIsIndexPlusOrderTimesHundred)
{
    Log log;
    Jobs jobs;
    struct Case
    {
        int32_t index, order, key;
    };
    // The last two cases cover a large order, whose key 3 + 500000000 still fits in 32 bits, and a
    // negative one: 7 - 100 = -93.
    const Case cases[] = {{0, 100, 10000}, {10, 1, 110}, {150, 0, 150}, {3, 5000000, 500000003}, {7, -1, -93}};
    for (const Case& c : cases)
    {
        RecordingJob* job = jobs.Make(&log, "j", c.order);
        // Set by hand because no list is involved; adding the job to a manager would write the
        // index.
        job->m_insertionIndex = c.index;
        EXPECT_EQ(RenderJob::GetSortKey(job), c.key) << c.index << " " << c.order;
    }
    // A plain job keeps the bases' key.
    auto* plain = new RenderJob();
    // The default order 100 puts jobs without an order of their own at key 10000 plus their index.
    EXPECT_EQ(plain->GetOrder(), 100);
    plain->Release();
}

// Shows the key formula at work in a real list, where it lets an order 1 job overtake an order 0
// job.
TEST_F(ManagerTest, KeyZeroJobFarDownTheListRunsAfterKeyOneJob)
{
    // Filler jobs of a late key put the key-1 job at index 10 and the key-0
    // job at index 150: 150 > 10 + 100.
    for (int32_t i = 0; i < 151; ++i)
    {
        if (i == 10)
            m_manager.AddPreRenderJob(m_jobs.Make(&m_log, "key1", 1));
        else if (i == 150)
            m_manager.AddPreRenderJob(m_jobs.Make(&m_log, "key0", 0));
        else
            m_manager.AddPreRenderJob(m_jobs.Make(&m_log, "late", 1000));
    }
    m_ctx.m_time = 2.5f;
    m_manager.RenderPreRenderOperations(m_ctx);
    ASSERT_EQ(m_log.size(), 151u);
    EXPECT_EQ(m_log[0], "key1");
    EXPECT_EQ(m_log[1], "key0");
    // Each of the 151 jobs added 100 to the time while it ran, so 2.5 here proves that the list
    // restores it.
    EXPECT_EQ(m_ctx.m_time, 2.5f);
    m_manager.ResetFrame();
}

// Job lists keep duplicates, unlike the lighting list: each entry runs and holds a usage of its
// own.
TEST_F(ManagerTest, JobListedTwiceRunsTwiceAndIsReleasedTwice)
{
    RecordingJob* job = m_jobs.Make(&m_log, "twice");
    m_manager.AddPreRenderJob(job);
    m_manager.AddPreRenderJob(job);
    // Null is ignored, so callers need no check before adding.
    m_manager.AddPostRenderJob(nullptr);
    EXPECT_EQ(job->m_usageRefCount, 2);
    // The second add overwrote index 0 with 1. The job has one index field, so both of its entries
    // sort by the same key.
    EXPECT_EQ(job->m_insertionIndex, 1);
    m_manager.RenderPreRenderOperations(m_ctx);
    EXPECT_EQ(m_log, (Log{"twice", "twice"}));

    TestSupport::ReportCapture reports;
    // The capture is already open, so a release too many while the two usages are returned would
    // show up as a report.
    m_manager.EndFrame();
    EXPECT_EQ(job->m_usageRefCount, 0);
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 0);

    // A further release is reported and the count stays at 0.
    EXPECT_EQ(job->ReleaseUsageRef(), 0);
    const auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].condition, "m_usageRefCount > 0");
    EXPECT_EQ(taken[0].file, "RenderJob");
    EXPECT_EQ(taken[0].line, 32);
    EXPECT_EQ(job->m_usageRefCount, 0);
}

// Adding a lighting job again leaves its single entry, its usage count and its layer list as they
// were.
TEST_F(ManagerTest, DuplicateLightingJobChangesNothing)
{
    auto* lighting = new LightingRenderJob();
    RenderLayer layer;
    m_manager.AddLightingJob(lighting);
    // Filled between the two adds, so the checks below would notice if the second add cleared the
    // list.
    lighting->m_layers.Add(&layer);
    m_manager.AddLightingJob(lighting);
    m_manager.AddLightingJob(nullptr);
    EXPECT_EQ(m_manager.m_lightingJobs.GetCount(), 1);
    EXPECT_EQ(lighting->m_usageRefCount, 1);
    EXPECT_EQ(lighting->GetOrder(), 100);
    // With a layer listed, the job applies to that layer and not to others, null included.
    EXPECT_TRUE(lighting->AppliesToLayer(&layer));
    EXPECT_FALSE(lighting->AppliesToLayer(nullptr));

    m_manager.ResetFrame();
    EXPECT_EQ(lighting->m_usageRefCount, 0);
    EXPECT_EQ(lighting->m_layers.GetCount(), 0);
    // An empty list means no restriction, so after the reset the job applies even to a null layer.
    EXPECT_TRUE(lighting->AppliesToLayer(nullptr));
    // The manager held a usage, not the creation reference, so the test still has to release the
    // job itself.
    lighting->Release();
}

// The adopting references take over the creation reference, so no Release is needed here. The
// owner is declared first and outlives both jobs.
TEST(LightingJobTest, KeepsItsOwningNode)
{
    Scenegraph::Node owner;
    auto owned = Core::MakeRefAdopted(new LightingRenderJob(&owner));
    auto unowned = Core::MakeRefAdopted(new LightingRenderJob());
    EXPECT_EQ(owned->m_node, &owner);
    EXPECT_EQ(unowned->m_node, nullptr);
    EXPECT_EQ(owned->m_layers.GetCount(), 0);
}

// The passes carry no elements; a pre job named after the pass id marks the moment each one runs.
TEST_F(ManagerTest, PassesRunByPriorityWithEqualPrioritiesInExchangeOrder)
{
    for (int32_t id : {-5, -25, -23, 1})
    {
        RenderPass* pass = m_manager.GetOrCreateRenderPass(id);
        ASSERT_NE(pass, nullptr);
        pass->AddPreJob(m_jobs.Make(&m_log, std::to_string(id)));
    }
    // Asking again for a known id returns the same pass, so the count below stays at 4.
    // FindRenderPass creates nothing and answers null for an unknown id.
    EXPECT_EQ(m_manager.GetOrCreateRenderPass(-23), m_manager.FindRenderPass(-23));
    EXPECT_EQ(m_manager.GetRenderPassCount(), 4);
    EXPECT_EQ(m_manager.FindRenderPass(0), nullptr);
    RunPasses();
    // The priorities are 100 for -5 and -23, 1010 for -25 and 1100 for 1. The tie comes out in
    // creation order for this sequence.
    EXPECT_EQ(m_log, (Log{"-5", "-23", "-25", "1"}));
    m_manager.ResetFrame();
    EXPECT_EQ(m_manager.GetRenderPassCount(), 0);
    EXPECT_EQ(m_manager.FindRenderPass(-5), nullptr);
}

// Ids without a rule of their own, such as -1, 8 or -1000, get 100. Ids 3 to 7 map to 0 to 4, and
// 16 and 79 give id + 1001, that is 1017 and 1080.
TEST(RenderPassTest, PriorityTable)
{
    struct Case
    {
        int32_t id, priority;
    };
    const Case cases[] = {
        {-22, -25}, {3, 0},    {4, 1},     {5, 2},     {6, 3},     {7, 4},     {-19, 1},    {-18, 10},
        {-9, 30},   {-11, 60}, {-8, 99},   {-5, 100},  {-23, 100}, {-6, 101},  {-17, 102},  {-7, 103},
        {0, 1000},  {-25, 1010}, {1, 1100}, {16, 1017}, {79, 1080}, {-2, 10000}, {-1, 100},  {2, 100},
        {8, 100},   {15, 100}, {-3, 100},  {-4, 100},  {-10, 100}, {-12, 100}, {-16, 100},  {-20, 100},
        {-21, 100}, {-24, 100}, {-26, 100}, {-1000, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderPass::GetPriority(c.id), c.priority) << "pass " << c.id;
    RenderPass pass;
    pass.m_id = -25;
    // The member form uses the pass's own id and has to agree with the static form in the table.
    EXPECT_EQ(pass.GetPriority(), 1010);
}

// A missing camera costs the pass its jobs but not the frame: it is reported once, and the usages
// stay with the pass until the reset.
TEST_F(ManagerTest, PassWithoutCameraIsReportedAndRunsNoJobs)
{
    m_ctx.m_camera = nullptr;
    RenderPass* pass = m_manager.GetOrCreateRenderPass(0);
    RecordingJob* pre = m_jobs.Make(&m_log, "pre");
    RecordingJob* post = m_jobs.Make(&m_log, "post");
    pass->AddPreJob(pre);
    pass->AddPostJob(post);

    m_manager.PrepareFrame(m_ctx);
    // Opened after PrepareFrame, so the single report expected below comes from running the
    // passes.
    TestSupport::ReportCapture reports;
    m_manager.ExecuteRenderPasses(m_ctx);
    EXPECT_TRUE(m_log.empty());
    const auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].severity, Core::Assert);
    EXPECT_EQ(taken[0].file, "RenderManager");
    EXPECT_EQ(taken[0].line, 4461);
    EXPECT_EQ(taken[0].condition, "renderContext->m_camera");
    EXPECT_EQ(taken[0].text, "Error: no camera");

    // The next reset still hands the jobs' uses back.
    m_manager.ResetFrame();
    EXPECT_EQ(pre->m_usageRefCount, 0);
    EXPECT_EQ(post->m_usageRefCount, 0);
    // Take emptied the capture, so this 0 covers the reset alone: the usages were returned without
    // a complaint.
    EXPECT_EQ(reports.Count(), 0u);
}

// A camera on the pass is enough to run it when the context has none. The context gets its null
// back afterwards, so the camera does not leak into later passes.
TEST_F(ManagerTest, PassCameraStandsInForMissingContextCamera)
{
    m_ctx.m_camera = nullptr;
    RenderPass* pass = m_manager.GetOrCreateRenderPass(16);
    pass->m_camera = &m_camera;
    pass->AddPostJob(m_jobs.Make(&m_log, "post"));
    RunPasses();
    EXPECT_EQ(m_log, (Log{"post"}));
    EXPECT_EQ(m_ctx.m_camera, nullptr);
    m_manager.ResetFrame();
}

TEST_F(ManagerTest, FrameHoldsAtMost256Passes)
{
    // The ids are 100 to 355, which leaves -1 as a new id for the full table to refuse.
    for (int32_t id = 0; id < RenderManager::kMaxRenderPasses; ++id)
        ASSERT_NE(m_manager.GetOrCreateRenderPass(id + 100), nullptr);
    TestSupport::ReportCapture reports;
    // A full table answers null with a report, so callers have to check the result before using
    // the pass.
    EXPECT_EQ(m_manager.GetOrCreateRenderPass(-1), nullptr);
    EXPECT_TRUE(reports.Contains("at most 256 render passes"));
    // An existing pass is still found.
    EXPECT_NE(m_manager.GetOrCreateRenderPass(100), nullptr);
    EXPECT_EQ(m_manager.GetRenderPassCount(), 256);
    // Sorts and runs a full table, the largest case the fixed limit allows.
    RunPasses();
    m_manager.ResetFrame();
    // The reset freed the slots, so the id refused before is accepted now.
    EXPECT_NE(m_manager.GetOrCreateRenderPass(-1), nullptr);
}

// Gives the switches values that differ from what a reset should leave, then checks which survive.
// Code that sets one of the five has to change it back itself, since a new frame will not.
TEST_F(ManagerTest, ResetFrameKeepsItsFiveSwitches)
{
    RenderManager& rm = m_manager;
    rm.m_renderAll = rm.m_deferredRendering = rm.m_pickingEnabled = true;
    // These two start out true in a new manager, so staying false shows that the reset does not
    // restore their defaults.
    rm.m_cullInstances = rm.m_generateMips = false;
    rm.m_highDynamicRange = rm.m_motionBlur = rm.m_deferredJobsQueued = rm.m_multisampling = true;
    rm.m_orderIndependentTransparency = rm.m_framePrepared = rm.m_linearSpaceLighting = true;
    rm.m_viewModeFlag = rm.m_outputPremultipliedAlpha = true;
    rm.m_gammaConversionPending = rm.m_postProcessingEnabled = rm.m_standardView = false;
    rm.m_viewMode = 6;
    rm.m_elementRangeCounter = rm.m_elementCounter = 9;
    rm.m_lightMask = 2;

    rm.ResetFrame();
    EXPECT_TRUE(rm.m_renderAll);
    EXPECT_TRUE(rm.m_deferredRendering);
    EXPECT_TRUE(rm.m_pickingEnabled);
    EXPECT_FALSE(rm.m_cullInstances);
    EXPECT_FALSE(rm.m_generateMips);

    for (bool cleared : {rm.m_highDynamicRange, rm.m_motionBlur, rm.m_deferredJobsQueued, rm.m_multisampling,
                         rm.m_orderIndependentTransparency, rm.m_framePrepared, rm.m_linearSpaceLighting,
                         rm.m_viewModeFlag, rm.m_outputPremultipliedAlpha})
        EXPECT_FALSE(cleared);
    // A reset turns this on, although a newly constructed manager has it off, so the first frame
    // differs unless it begins with a reset.
    EXPECT_TRUE(rm.m_gammaConversionPending);
    EXPECT_TRUE(rm.m_postProcessingEnabled);
    EXPECT_TRUE(rm.m_standardView);
    EXPECT_EQ(rm.m_viewMode, 0);
    EXPECT_EQ(rm.m_elementRangeCounter, 0u);
    EXPECT_EQ(rm.m_elementCounter, 0u);
    EXPECT_EQ(rm.m_lightMask, 0xFFFFFFFFu);
    // The list is not left empty: one record with luminosity 1 stays at index 0.
    ASSERT_EQ(rm.m_materialRecords.GetCount(), 1);
    EXPECT_EQ(rm.m_materialRecords[0].m_luminosity, 1.0f);
}

// The state before a first ResetFrame, which differs from the state after one in the pending gamma
// conversion.
TEST_F(ManagerTest, ConstructionSwitches)
{
    RenderManager rm;
    EXPECT_TRUE(rm.m_postProcessingEnabled);
    EXPECT_TRUE(rm.m_standardView);
    EXPECT_TRUE(rm.m_cullInstances);
    EXPECT_TRUE(rm.m_generateMips);
    EXPECT_EQ(rm.m_lightMask, 0xFFFFFFFFu);
    EXPECT_FALSE(rm.m_gammaConversionPending);
    EXPECT_NE(rm.GetDeferredRenderer(), nullptr);
    EXPECT_EQ(rm.m_cullingShader, nullptr);
}

// Opaque elements sort by ascending key and transparent ones by descending key, while the common
// list holds both kinds in ascending order.
TEST_F(ManagerTest, PrepareFrameSortsElementsAndSetsLightMask)
{
    RecordingElement near(&m_log, "near", RenderElement::kMesh, 1.0f);
    RecordingElement far(&m_log, "far", RenderElement::kEffect, 5.0f);
    RecordingElement glassNear(&m_log, "glassNear", RenderElement::kMesh, 2.0f, true);
    RecordingElement glassFar(&m_log, "glassFar", RenderElement::kGpuParticles, 4.0f, true);
    far.m_lit = true;
    // Only five bits of the index count for the mask: 33 becomes 33 - 32 = 1 and sets the same bit
    // as object 1 would.
    far.m_objectIndex = 33;
    near.m_lit = true;
    near.m_objectIndex = 4;
    glassFar.m_lit = true; // particles never light the mask
    glassFar.m_objectIndex = 7;
    // Added in an order that matches none of the sorted lists, so the checks cannot pass without
    // sorting.
    for (RenderElement* e : std::initializer_list<RenderElement*>{&far, &glassFar, &near, &glassNear})
        m_manager.AddRenderElement(e);
    EXPECT_EQ(m_manager.m_elementCounter, 4u);

    m_manager.PrepareFrame(m_ctx);
    EXPECT_TRUE(m_manager.m_framePrepared);
    // Bit 1 comes from far (33) and bit 4 from near (4), which makes 2 + 16 = 18. Bit 7 is missing
    // because glassFar is a particle element, and glassNear is not lit.
    EXPECT_EQ(m_manager.m_lightMask, (1u << 1) | (1u << 4));
    ASSERT_EQ(m_manager.m_opaqueElements.GetCount(), 2);
    EXPECT_EQ(m_manager.m_opaqueElements[0], &near);
    EXPECT_EQ(m_manager.m_opaqueElements[1], &far);
    ASSERT_EQ(m_manager.m_transparentElements.GetCount(), 2);
    EXPECT_EQ(m_manager.m_transparentElements[0], &glassFar);
    EXPECT_EQ(m_manager.m_transparentElements[1], &glassNear);
    ASSERT_EQ(m_manager.m_elements.GetCount(), 4);
    EXPECT_EQ(m_manager.m_elements[0], &near);
    EXPECT_EQ(m_manager.m_elements[3], &far);

    // The manager keeps pointers to these stack elements, so they have to leave its lists before
    // the test ends.
    m_manager.ResetFrame();
    EXPECT_EQ(m_manager.m_elements.GetCount(), 0);
    EXPECT_EQ(m_manager.m_meshElements.GetCount(), 0);
}

// Three effects with different stages and layers are queued, and just the one that matches both
// the stage and the layer of the pass may run inside it.
TEST_F(ManagerTest, TransparentPassRunsStageOnePostProcessingBeforeItsDraws)
{
    RecordingElement glass(&m_log, "glass", RenderElement::kMesh, 1.0f, true);
    m_manager.AddRenderElement(&glass);
    RenderLayer layer;
    glass.m_renderLayer = &layer;
    RecordingPostProcess tonemap(&m_log, "tonemap"), blur(&m_log, "blur"), otherLayer(&m_log, "other");
    m_ctx.m_currentRenderLayer = &layer;
    PostProcessEntry* entry = m_manager.AddPostProcess(&tonemap);
    entry->m_renderLayer = &layer;
    entry->m_stage = PostProcessEntry::kStageToneMapping;
    entry = m_manager.AddPostProcess(&blur);
    entry->m_renderLayer = &layer;
    entry->m_stage = PostProcessEntry::kStageOpaqueOnly;
    // Indices count from 0 in the order of adding, so the second entry has 1.
    EXPECT_EQ(entry->m_index, 1u);
    // This entry has the right stage but is not given the layer, so the pass has to skip it.
    entry = m_manager.AddPostProcess(&otherLayer);
    entry->m_stage = PostProcessEntry::kStageOpaqueOnly;
    EXPECT_EQ(m_manager.AddPostProcess(nullptr), nullptr);

    RenderPass* pass = m_manager.GetOrCreateRenderPass(RenderPassId::kTransparent);
    pass->m_renderLayer = &layer;
    pass->AddPostJob(m_jobs.Make(&m_log, "post"));
    RunPasses();
    // The tonemap entry is absent because its stage is not run by this pass. The post job comes
    // after the draws.
    EXPECT_EQ(m_log, (Log{"blur", "glass@1", "post"}));
    EXPECT_EQ(m_ctx.m_currentRenderLayer, nullptr);

    m_log.clear();
    // The pass left the current layer null, and post-processing picks its entries by that layer,
    // so it has to be set again before the direct call.
    m_ctx.m_currentRenderLayer = &layer;
    m_manager.RenderPostProcessing(m_ctx, PostProcessEntry::kStageToneMapping);
    m_manager.m_postProcessingEnabled = false;
    m_manager.RenderPostProcessing(m_ctx, PostProcessEntry::kStageOrdinary);
    EXPECT_EQ(m_log, (Log{"tonemap"}));
    m_manager.ResetFrame();
    EXPECT_EQ(m_manager.m_postProcesses.GetCount(), 0);
}

// RenderSelf queues an entry instead of running the effect, so nothing reaches the log here. The
// entry takes its layer from the context and gets the ordinary stage.
TEST_F(ManagerTest, PostProcessNodeAddsItsEntryWhileActive)
{
    RenderLayer layer;
    m_ctx.m_currentRenderLayer = &layer;
    RecordingPostProcess node(&m_log, "node");
    node.m_endTime = 1000;
    node.RenderSelf(nullptr, m_ctx, &m_manager);
    ASSERT_EQ(m_manager.m_postProcesses.GetCount(), 1);
    EXPECT_EQ(m_manager.m_postProcesses[0].m_node, &node);
    EXPECT_EQ(m_manager.m_postProcesses[0].m_renderLayer, &layer);
    EXPECT_EQ(m_manager.m_postProcesses[0].m_stage, PostProcessEntry::kStageOrdinary);
    node.m_active.m_value = 0.05f;
    node.RenderSelf(nullptr, m_ctx, &m_manager);
    // Still one entry: at a value of 0.05 the node counts as inactive, and the second RenderSelf
    // added nothing.
    EXPECT_EQ(m_manager.m_postProcesses.GetCount(), 1);
}

// Index and description are computed without a device, so the table can be checked by its values.
// Different arguments may share an entry, as the two triples for 22 do.
TEST(RenderStatesTest, SamplerEntries)
{
    EXPECT_EQ(RenderStates::GetSamplerIndex(1, 4, 5), 22);
    EXPECT_EQ(RenderStates::GetSamplerIndex(1, 1, 2), 22);
    // A negative argument still resolves to a valid entry.
    EXPECT_EQ(RenderStates::GetSamplerIndex(0, -1, 0), 6);
    using Platform::Gpu::TextureAddressMode;
    const Platform::Gpu::SamplerDesc desc = RenderStates::DescribeSampler(22);
    EXPECT_EQ(desc.filter, Platform::Gpu::Filter::MinMagMipLinear);
    EXPECT_EQ(desc.addressU, TextureAddressMode::Clamp);
    EXPECT_EQ(desc.addressV, TextureAddressMode::Border);
    EXPECT_EQ(desc.addressW, TextureAddressMode::Clamp);
    // Set although this entry filters linearly; entry 2 below is an anisotropic one.
    EXPECT_EQ(desc.maxAnisotropy, 8u);
    EXPECT_EQ(desc.borderColour[3], 0.0f);
    EXPECT_EQ(RenderStates::DescribeSampler(2).filter, Platform::Gpu::Filter::Anisotropic);
    EXPECT_EQ(RenderStates::DescribeSampler(0).addressU, TextureAddressMode::Wrap);

    // Without a device the tables are empty.
    RenderManager rm;
    EXPECT_EQ(rm.GetSamplerState(1, 4, 5), nullptr);
}

// Depth entry 0 turns the test off, entry 1 writes no depth and entry 2 writes it with a Less
// comparison, so equal depths do not pass.
TEST(RenderStatesTest, DepthAndRasterizerEntries)
{
    using namespace Platform::Gpu;
    EXPECT_FALSE(RenderStates::DescribeDepth(0).depthEnable);
    EXPECT_EQ(RenderStates::DescribeDepth(1).depthWriteMask, DepthWriteMask::Zero);
    EXPECT_EQ(RenderStates::DescribeDepth(2).depthWriteMask, DepthWriteMask::All);
    EXPECT_EQ(RenderStates::DescribeDepth(2).depthFunc, ComparisonFunc::Less);
    EXPECT_EQ(RenderStates::DescribeRasterizer(2, false).cullMode, CullMode::Back);
    // Here the second argument selects wireframe filling, unlike GetRasterizerState, where it
    // stands for mirroring.
    EXPECT_EQ(RenderStates::DescribeRasterizer(0, true).fillMode, FillMode::Wireframe);
    EXPECT_TRUE(RenderStates::DescribeRasterizer(1, false).multisampleEnable);
}

// Without its effect the compressor answers false for each format, even with null arguments, so a
// caller can test the result and fall back.
TEST(BlockCompressorTest, AnswersFalseWithoutItsEffect)
{
    DXTCompressionPostProcess compressor;
    RenderContext ctx;
    EXPECT_FALSE(compressor.HasEffect());
    EXPECT_FALSE(compressor.CompressDXT1(nullptr, nullptr, ctx, true));
    EXPECT_FALSE(compressor.CompressDXT5(nullptr, nullptr, ctx));
    EXPECT_FALSE(compressor.CompressHapQ(nullptr, nullptr, ctx));
    EXPECT_FALSE(compressor.CompressBC4(nullptr, nullptr, ctx));
}

// The shared manager is created by the first AddSharedRef and deleted by the last release. The
// test needs a count of 0 at its start and leaves it at 0 for tests that run later in the same
// process.
TEST(SharedRenderManagerTest, LastReleaseDeletesAndNextUserCreatesAgain)
{
    EXPECT_EQ(RenderManager::GetShared(), nullptr);
    RenderManager* first = RenderManager::AddSharedRef();
    EXPECT_EQ(RenderManager::AddSharedRef(), first);
    EXPECT_EQ(RenderManager::GetSharedRefCount(), 2);
    RenderManager::ReleaseSharedRef();
    EXPECT_EQ(RenderManager::GetShared(), first);
    RenderManager::ReleaseSharedRef();
    EXPECT_EQ(RenderManager::GetShared(), nullptr);
    TestSupport::ReportCapture reports;
    // A release without a user is reported and must not push the count below zero, or the next
    // AddSharedRef would go wrong.
    RenderManager::ReleaseSharedRef();
    EXPECT_EQ(reports.Count(), 1u);
    // Compared with null and not with first, since a new manager may be placed at the address of
    // the deleted one.
    EXPECT_NE(RenderManager::AddSharedRef(), nullptr);
    RenderManager::ReleaseSharedRef();
}

} // namespace
} // namespace Halvenmark::Fwd
