/*
 * Checks which jobs the deferred renderer queues on which pass, how it sorts lights into lists,
 * what it writes into a light record, and its grid samples, tile counts and list growth. The
 * fixture owns a RenderManager, borrows that manager's renderer and points a RenderContext back at
 * the manager. Queuing tests create passes first, call QueueRenderJobs, read the job lists back
 * and end with ResetFrame. Light tests fill the context's light list, gather it and look at the
 * lists and counts that result. Record tests hand one description straight to BuildDeferredLight.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Objects/LightNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using ShaderStructures::DeferredLight;
using Scenegraph::LightDescription;
using Scenegraph::LightNode;

constexpr float kPi = 3.14159265f;

// A manager with the passes a frame of the deferred path makes, its
// renderer and a context pointing at it.
class DeferredRendererTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use m_renderer
    // without a null check of their own.
    void SetUp() override
    {
        m_ctx.m_renderManager = &m_manager;
        m_renderer = m_manager.GetDeferredRenderer();
        ASSERT_NE(m_renderer, nullptr);
    }

    // Adds to the passes that already exist, so a test can call it again for a pass it first left
    // out. ASSERT_NE returns only from this helper, which then leaves m_framePrepared unset while
    // the test body goes on.
    void MakePasses(std::initializer_list<int32_t> ids)
    {
        for (int32_t id : ids)
            ASSERT_NE(m_manager.GetOrCreateRenderPass(id), nullptr);
        m_manager.m_framePrepared = true;
    }

    std::vector<RenderJob*> Jobs(const Core::Array<RenderJob*>& list)
    {
        return std::vector<RenderJob*>(list.begin(), list.end());
    }

    // Every job the renderer has queued anywhere, as (job, list name).
    std::vector<std::pair<RenderJob*, std::string>> Queued()
    {
        // Pass lists are named by m_id and not by index, for example "post -5", so the names don't
        // depend on the order in which the passes were made. A job that sits in two lists gives
        // two entries, which a count then shows.
        std::vector<std::pair<RenderJob*, std::string>> out;
        for (RenderJob* job : m_manager.m_preRenderJobs)
            out.emplace_back(job, "pre-render");
        for (int32_t i = 0; i < m_manager.GetRenderPassCount(); ++i)
        {
            Fwd::RenderPass* pass = m_manager.GetRenderPass(i);
            for (RenderJob* job : pass->m_preJobs)
                out.emplace_back(job, "pre " + std::to_string(pass->m_id));
            for (RenderJob* job : pass->m_postJobs)
                out.emplace_back(job, "post " + std::to_string(pass->m_id));
        }
        return out;
    }

    // The direction has length 2, so a record that shows (0, 0, 1) proves that BuildDeferredLight
    // normalises it.
    static LightDescription Light(int32_t type)
    {
        LightDescription light;
        light.m_lightType = type;
        light.m_colour[0] = 1.0f;
        light.m_colour[1] = 0.5f;
        light.m_colour[2] = 0.25f;
        light.m_colour[3] = 1.0f;
        light.m_direction = Core::Vector3(0.0f, 0.0f, 2.0f);
        return light;
    }

    // Replaces the context's list, so a second call in one test stands for a whole new frame, and
    // nothing from the earlier call may show up in the renderer's lists.
    void Gather(std::initializer_list<LightDescription> lights)
    {
        m_ctx.m_lightList.Clear();
        for (const LightDescription& light : lights)
            m_ctx.m_lightList.Add(light);
        m_renderer->GatherLights(m_ctx);
    }

    // Keeps the order of the list, so a comparison also checks that lights stay in the order in
    // which they were added.
    static std::vector<int32_t> Types(const DeferredRenderer::LightEntryArray& list)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.GetCount(); ++i)
            out.push_back(list[i].m_light.m_lightType);
        return out;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    DeferredRenderer* m_renderer = nullptr;
};

// ---- Structure ----------------------------------------------------------------

TEST_F(DeferredRendererTest, EveryJobHasItsKeyAndList)
{
    MakePasses({RenderPassId::kGBuffer, RenderPassId::kOitPixelCounts, RenderPassId::kTransparent});
    m_renderer->QueueRenderJobs(&m_manager);

    DeferredRenderer& r = *m_renderer;
    const struct
    {
        RenderJob* job;
        int32_t order;
        const char* list;
    } kCases[] = {
        {r.m_preLightingJob.Get(), 100, "pre-render"},
        {r.m_lightAccumulationJob.Get(), 10000, "post -5"},
        {r.m_earlyCompositeJob.Get(), 20000, "post -5"},
        {r.m_compositeJob.Get(), 30000, "post -5"},
        {r.m_envmapApplyJob.Get(), 40000, "post -5"},
        {r.m_resolveAlphaOITJob.Get(), 101, "pre 1"},
        {r.m_scatteringJob.Get(), 101, "pre 1"},
        {r.m_postFXBeforeResolveJob.Get(), 500, "post 1"},
        {r.m_resolveMSAAJob.Get(), 1000, "post 1"},
        {r.m_postFXAfterResolveJob.Get(), 5000, "post 1"},
        {r.m_copyOutputJob.Get(), 100000, "post 1"},
        {r.m_generateOITOffsetCountJob.Get(), 101, "post -9"},
    };
    const auto queued = Queued();
    // Equal totals and a count of exactly 1 for each row together prove that these twelve jobs are
    // queued and nothing else. An extra job would break the total, and a job in the wrong list
    // would give a count of 0.
    EXPECT_EQ(queued.size(), std::size(kCases));
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.list + std::string(" / ") + std::to_string(c.order));
        EXPECT_EQ(c.job->GetOrder(), c.order);
        const auto found = std::count(queued.begin(), queued.end(), std::make_pair(c.job, std::string(c.list)));
        EXPECT_EQ(found, 1);
        // Queuing takes one use of the job; QueuingTwiceInAFrameQueuesOnce shows the other half,
        // where ResetFrame brings the count back to 0.
        EXPECT_EQ(c.job->m_usageRefCount, 1);
    }
    EXPECT_EQ(r.m_postFXBeforeResolveJob->m_stage, PostProcessEntry::kStageToneMapping);
    EXPECT_EQ(r.m_postFXAfterResolveJob->m_stage, PostProcessEntry::kStageOrdinary);
    // Alpha-OIT resolve and scattering share a key: insertion decides.
    Fwd::RenderPass* transparent = m_manager.FindRenderPass(RenderPassId::kTransparent);
    EXPECT_EQ(Jobs(transparent->m_preJobs),
              (std::vector<RenderJob*>{r.m_resolveAlphaOITJob.Get(), r.m_scatteringJob.Get()}));
    EXPECT_TRUE(m_manager.m_deferredJobsQueued);
    m_manager.ResetFrame();
}

TEST_F(DeferredRendererTest, QueuingTwiceInAFrameQueuesOnce)
{
    MakePasses({RenderPassId::kGBuffer, RenderPassId::kTransparent});
    m_renderer->QueueRenderJobs(&m_manager);
    const size_t once = Queued().size();
    m_renderer->QueueRenderJobs(&m_manager);
    EXPECT_EQ(Queued().size(), once);
    // Comparing list sizes alone would miss a second use taken without a second list entry, so the
    // usage count is checked too.
    EXPECT_EQ(m_renderer->m_copyOutputJob->m_usageRefCount, 1);
    m_manager.ResetFrame();
    EXPECT_EQ(m_renderer->m_copyOutputJob->m_usageRefCount, 0);
}

TEST_F(DeferredRendererTest, WithoutTheOitCountPassEveryJobButTheOitOneIsQueued)
{
    MakePasses({RenderPassId::kGBuffer, RenderPassId::kTransparent});
    m_renderer->QueueRenderJobs(&m_manager);
    // The full table has twelve jobs; without the one that goes after pass -9, 11 are left.
    EXPECT_EQ(Queued().size(), 11u);
    EXPECT_EQ(m_renderer->m_generateOITOffsetCountJob->m_usageRefCount, 0);
    m_manager.ResetFrame();
}

TEST_F(DeferredRendererTest, WithoutTheLastPassNothingIsQueuedAndALaterCallTriesAgain)
{
    MakePasses({RenderPassId::kGBuffer});
    m_renderer->QueueRenderJobs(&m_manager);
    EXPECT_TRUE(Queued().empty());
    EXPECT_FALSE(m_manager.m_deferredJobsQueued);

    // This adds the last pass to the G-buffer pass that is already there, which is why the retry
    // gives 11 jobs and not the 3 of a frame without a G-buffer. The failed first call must have
    // queued nothing, or the total would be higher.
    MakePasses({RenderPassId::kTransparent});
    m_renderer->QueueRenderJobs(&m_manager);
    EXPECT_EQ(Queued().size(), 11u);
    m_manager.ResetFrame();
}

TEST_F(DeferredRendererTest, WithoutTheGBufferPassOnlyResolvePostEffectsAndCopyAreQueued)
{
    MakePasses({RenderPassId::kForwardColour, RenderPassId::kTransparent});
    m_renderer->QueueRenderJobs(&m_manager);
    const DeferredRenderer& r = *m_renderer;
    // Compared in insertion order, which here is also key order: 1000, 5000, 100000. The job that
    // runs effects before the resolve, key 500, is left out. The frame still counts as queued,
    // unlike when the last pass is missing.
    const std::vector<RenderJob*> expected = {r.m_resolveMSAAJob.Get(), r.m_postFXAfterResolveJob.Get(),
                                              r.m_copyOutputJob.Get()};
    EXPECT_EQ(Jobs(m_manager.FindRenderPass(RenderPassId::kTransparent)->m_postJobs), expected);
    EXPECT_EQ(Queued().size(), 3u);
    EXPECT_TRUE(m_manager.m_deferredJobsQueued);
    m_manager.ResetFrame();
}

// A post effect that notes which stage's run it was called in.
class StageProbe : public BasePostProcessNode
{
public:
    // The log is borrowed and shared by several probes, so its order shows the order of calls
    // across them. It has to outlive the probe.
    explicit StageProbe(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void Execute(RenderContext&, RenderManager*) override { m_log->push_back(m_name); }
    std::vector<std::string>* m_log;
    std::string m_name;
};

TEST_F(DeferredRendererTest, ToneMappingRunsBeforeTheResolveAntialiasingAfterAndOrdinaryNever)
{
    MakePasses({RenderPassId::kGBuffer, RenderPassId::kTransparent});
    RenderLayer layer;
    m_manager.AddRenderLayer(&layer);
    std::vector<std::string> log;
    StageProbe stage0(&log, "stage 0"), stage1(&log, "stage 1"), stage2(&log, "stage 2");
    for (auto [node, stage] : {std::pair{&stage0, 0}, std::pair{&stage1, 1}, std::pair{&stage2, 2}})
    {
        PostProcessEntry* entry = m_manager.AddPostProcess(node);
        entry->m_renderLayer = &layer;
        entry->m_stage = stage;
    }
    m_renderer->QueueRenderJobs(&m_manager);

    std::vector<RenderJob*> post = Jobs(m_manager.FindRenderPass(RenderPassId::kTransparent)->m_postJobs);
    // m_postJobs holds insertion order, so the jobs are put in key order here before they run:
    // 500, 1000, 5000, 100000. The sort is stable because jobs with equal keys must keep their
    // insertion order, like the two that share key 101.
    std::stable_sort(post.begin(), post.end(),
                     [](RenderJob* a, RenderJob* b) { return RenderJob::CompareRenderJobs(a, b) < 0; });
    const DeferredRenderer& r = *m_renderer;
    EXPECT_EQ(post, (std::vector<RenderJob*>{r.m_postFXBeforeResolveJob.Get(), r.m_resolveMSAAJob.Get(),
                                             r.m_postFXAfterResolveJob.Get(), r.m_copyOutputJob.Get()}));
    for (RenderJob* job : post)
    {
        log.push_back("job");
        job->Execute(m_ctx, &m_manager);
    }
    // Read along the sorted jobs: key 500 runs stage 2, key 1000 calls no probe, key 5000 runs
    // stage 0 and key 100000 calls no probe. Stage 1 has an entry, but none of these jobs runs it.
    EXPECT_EQ(log, (std::vector<std::string>{"job", "stage 2", "job", "job", "stage 0", "job"}));
    // The environment-map marker runs and does nothing.
    m_renderer->m_envmapApplyJob->Execute(m_ctx, &m_manager);
    m_manager.ResetFrame();
}

TEST_F(DeferredRendererTest, RayTracedLightingGathersShadowCastersUnshadowedAndSkipsTiledLighting)
{
    // Stand-ins for the slots: they are only compared with null here.
    auto raytracer = Core::MakeRefAdopted(new BaseShader);
    auto lighting = Core::MakeRefAdopted(new BaseShader);
    auto shadows = Core::MakeRefAdopted(new BaseShader);
    auto compositing = Core::MakeRefAdopted(new BaseShader);
    TriangleOctree octree;
    m_renderer->m_raytracerShader = raytracer.Get();
    m_renderer->m_triangleOctree = &octree;
    // With the shader, the octree and the switch all set, PreLighting turns
    // m_raytraceLightingActive on. Further down the switch alone is taken away, and that is enough
    // to bring the shadow casters back.
    m_renderer->m_raytraceLightingEnabled = true;

    LightDescription spot = Light(LightNode::Spot);
    spot.m_shadowed = 1;
    LightDescription area = Light(LightNode::Area);
    area.m_shadowed = 1;
    LightDescription pointList = Light(7);
    m_ctx.m_lightList.Add(spot);
    m_ctx.m_lightList.Add(area);
    m_ctx.m_lightList.Add(pointList);
    m_renderer->PreLighting(m_ctx, &m_manager);
    EXPECT_TRUE(m_renderer->m_raytraceLightingActive);
    // The shadowed spot and area lights land in the lists for unshadowed ones. The light of type 7
    // goes to m_shadowLights with or without ray tracing.
    EXPECT_EQ(Types(m_renderer->m_pointSpotLights), std::vector<int32_t>{LightNode::Spot});
    EXPECT_EQ(Types(m_renderer->m_areaLights), std::vector<int32_t>{LightNode::Area});
    EXPECT_EQ(Types(m_renderer->m_shadowLights), std::vector<int32_t>{7});

    m_renderer->m_lightingShader = lighting.Get();
    m_renderer->m_defaultShadowsShader = shadows.Get();
    m_renderer->m_defaultCompositingShader = compositing.Get();
    // Cleared by hand, so the check below proves that AccumulateLights sets the flag itself and
    // doesn't just find the value PreLighting left.
    m_renderer->m_raytraceLightingActive = false;
    m_renderer->AccumulateLights(m_ctx);
    EXPECT_TRUE(m_renderer->m_raytraceLightingActive);

    // Without the switch the same lights cast shadows again.
    m_renderer->m_raytraceLightingEnabled = false;
    m_renderer->PreLighting(m_ctx, &m_manager);
    EXPECT_EQ(Types(m_renderer->m_shadowLights), (std::vector<int32_t>{LightNode::Spot, LightNode::Area, 7}));
    // The shader slots are emptied while the local references still hold the shaders, since the
    // renderer lives on in the fixture after these locals are gone.
    m_renderer->m_lightingShader = nullptr;
    m_renderer->m_defaultShadowsShader = nullptr;
    m_renderer->m_defaultCompositingShader = nullptr;
    m_renderer->m_raytracerShader = nullptr;
}

// ---- Lights -----------------------------------------------------------------------

TEST_F(DeferredRendererTest, GatheringSortsLightsByTypeAndScattering)
{
    LightDescription scattering = Light(LightNode::Omni);
    scattering.m_scatteringIntensity = 0.5f;
    LightDescription projected = Light(LightNode::Spot);
    projected.m_shadowed = 1;
    LightDescription sky = Light(9);
    LightDescription unknown = Light(5);
    // The directional light shows up only in the count. The omni goes to the point and spot list
    // and, for its scattering of 0.5, to the scattering list as well. The shadowed spot parts from
    // the plain one and goes to the shadow list. Type 5 ends up there too, so a type without a
    // case of its own is kept and not dropped.
    Gather({Light(LightNode::Directional), scattering, Light(LightNode::Spot), projected, Light(LightNode::Area), sky,
            unknown});
    EXPECT_EQ(Types(m_renderer->m_pointSpotLights), (std::vector<int32_t>{LightNode::Omni, LightNode::Spot}));
    EXPECT_EQ(Types(m_renderer->m_areaLights), std::vector<int32_t>{LightNode::Area});
    EXPECT_EQ(Types(m_renderer->m_skyLights), std::vector<int32_t>{9});
    EXPECT_EQ(Types(m_renderer->m_shadowLights), (std::vector<int32_t>{LightNode::Spot, 5}));
    EXPECT_EQ(Types(m_renderer->m_scatteringLights), std::vector<int32_t>{LightNode::Omni});
    EXPECT_EQ(m_renderer->m_numDirectionalLights, 1u);
    // The area shadow map count follows the grid size.
    EXPECT_EQ(m_renderer->m_areaLights[0].m_light.m_shadowGridCells, 32 * 32);

    // No directional light: the count is 0; the lists keep their storage.
    const int32_t capacity = m_renderer->m_pointSpotLights.GetCapacity();
    Gather({Light(LightNode::Omni)});
    EXPECT_EQ(m_renderer->m_numDirectionalLights, 0u);
    EXPECT_EQ(m_renderer->m_pointSpotLights.GetCount(), 1);
    EXPECT_EQ(m_renderer->m_pointSpotLights.GetCapacity(), capacity);
}

TEST_F(DeferredRendererTest, OmniAmbientLightGoesByTheObjectsItReaches)
{
    LightNode everything, restricted;
    Scenegraph::Node object;
    // One affected node makes a light restricted; an empty m_affectedNodes means it reaches
    // everything. The unrestricted light goes to m_shadowLights and the restricted one to
    // m_pointSpotLights. Both have the same type, so the checks tell them apart by their node
    // pointers.
    restricted.m_affectedNodes.AddNode(&object);
    LightDescription all = Light(LightNode::OmniAmbient);
    all.m_lightNode = &everything;
    LightDescription some = Light(LightNode::OmniAmbient);
    some.m_lightNode = &restricted;
    some.m_ambientColour[0] = 0.75f;
    Gather({all, some});
    ASSERT_EQ(m_renderer->m_shadowLights.GetCount(), 1);
    EXPECT_EQ(m_renderer->m_shadowLights[0].m_light.m_lightNode, &everything);
    ASSERT_EQ(m_renderer->m_pointSpotLights.GetCount(), 1);
    EXPECT_EQ(m_renderer->m_pointSpotLights[0].m_light.m_lightNode, &restricted);

    DeferredLight record;
    m_renderer->BuildDeferredLight(record, some, m_ctx);
    // The colour (1, 0.5, 0.25, 1) that Light() sets is discarded for this type, and only the
    // ambient colour carries through.
    EXPECT_EQ(record.m_colour, Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(record.m_ambientColour.x, 0.75f);
    EXPECT_EQ(record.m_lightType, ShaderStructures::LIGHT_TYPE_OMNIAMBIENT);
}

TEST_F(DeferredRendererTest, MoreThan128DirectionalLightsKeepTheFirst128AndReport)
{
    // The capture has to exist before GatherLights runs in order to see its report. With 130
    // lights and room for 128, 2 are dropped, and they give one report together, not one each.
    TestSupport::ReportCapture capture;
    m_ctx.m_lightList.Clear();
    for (int i = 0; i < 130; ++i)
        m_ctx.m_lightList.Add(Light(LightNode::Directional));
    m_renderer->GatherLights(m_ctx);
    EXPECT_EQ(m_renderer->m_numDirectionalLights, 128u);
    EXPECT_EQ(m_renderer->m_droppedDirectionalLights, 2u);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("2 dropped"), std::string::npos) << reports[0].text;
}

TEST_F(DeferredRendererTest, SpotRecordCarriesHalfConeCosinesAndFlippedInverse)
{
    LightDescription spot = Light(LightNode::Spot);
    // The description holds full cone angles and the record half ones: pi/3 becomes cos(pi/6),
    // about 0.866, and pi/2 becomes cos(pi/4), about 0.707, with a tangent of 1.
    spot.m_innerConeAngle = kPi / 3.0f;
    spot.m_coneAngle = kPi / 2.0f;
    spot.m_transform.SetTranslation(1.0f, 2.0f, 3.0f);
    DeferredLight record;
    m_renderer->BuildDeferredLight(record, spot, m_ctx);
    EXPECT_FLOAT_EQ(record.m_coneAngleCosInner, std::cos(kPi / 6.0f));
    EXPECT_FLOAT_EQ(record.m_coneAngleCosOuter, std::cos(kPi / 4.0f));
    EXPECT_FLOAT_EQ(record.m_tanConeAngle, std::tan(kPi / 4.0f));
    EXPECT_EQ(record.m_lightType, ShaderStructures::LIGHT_TYPE_SPOT);
    // Stored transposed: row 3 of the inverse is column 3 here. The light
    // is turned half way round Y, so x and z of the translation flip sign.
    EXPECT_NEAR(record.m_viewToLocalTransform.m[0][3], 1.0f, 1e-5f);
    EXPECT_NEAR(record.m_viewToLocalTransform.m[1][3], -2.0f, 1e-5f);
    EXPECT_NEAR(record.m_viewToLocalTransform.m[2][3], 3.0f, 1e-5f);
    // The world transform is transposed as well but not turned, so its x translation is still 1.
    // For the inverse, a plain one would give (-1, -2, -3), and the half turn makes that (1, -2,
    // 3).
    EXPECT_FLOAT_EQ(record.m_worldTransform.m[0][3], 1.0f);
}

TEST_F(DeferredRendererTest, OmniRecordHasNoConeAndAnUnrotatedInverse)
{
    LightDescription omni = Light(LightNode::Omni);
    // Set to show that it is ignored: both cosines stay 0 for an omni light. The half turn is
    // missing too, so a translation of (1, 2, 3) inverts to (-1, -2, -3).
    omni.m_coneAngle = kPi / 2.0f;
    omni.m_transform.SetTranslation(1.0f, 2.0f, 3.0f);
    DeferredLight record;
    m_renderer->BuildDeferredLight(record, omni, m_ctx);
    EXPECT_EQ(record.m_coneAngleCosInner, 0.0f);
    EXPECT_EQ(record.m_coneAngleCosOuter, 0.0f);
    EXPECT_EQ(record.m_lightType, ShaderStructures::LIGHT_TYPE_POINT);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(record.m_viewToLocalTransform.m[i][3], -float(i + 1), 1e-5f);
}

TEST_F(DeferredRendererTest, RecordFieldsFromTheDescription)
{
    LightNode node;
    // This mode sits on the light node and not in the description, which is why the record loses
    // LIGHTFLAGS_VARYINGPENUMBRA once m_lightNode is null.
    node.m_penumbraSoftnessMode = 1;
    LightDescription light = Light(LightNode::Area);
    light.m_lightNode = &node;
    light.m_falloffPower = 2.0f;
    light.m_penumbraFalloffPower = 3.0f;
    light.m_farDistance = 100.0f;
    light.m_projection.m[0][0] = 4.0f;
    light.m_scatteringIntensity = 0.5f;
    light.m_shadowed = 1;
    light.m_singleSided = 1;
    light.m_falloffMode = 1;
    light.m_rendererFlags[0] = 16;          // shadow channel shift
    light.m_rendererFlags[1] = 0x0000000F;  // excluded objects

    DeferredLight record;
    m_renderer->BuildDeferredLight(record, light, m_ctx);
    EXPECT_EQ(record.m_direction, Core::Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(record.m_falloffPower, 2.0f);
    EXPECT_FLOAT_EQ(record.m_scatterAmount, 0.25f);
    EXPECT_EQ(record.m_shadowAmount, 1.0f);
    // The reciprocal of the projection's [0][0] element: 1 / 4 = 0.25.
    EXPECT_FLOAT_EQ(record.m_invProjXY, 0.25f);
    // The flags are compared as a whole, so a stray bit fails the test. The channel shift fills
    // the upper half of the word: 16 << 16 is 0x00100000.
    EXPECT_EQ(record.m_flags, ShaderStructures::LIGHTFLAGS_INVRSQRDATTENUATION |
                                  ShaderStructures::LIGHTFLAGS_VARYINGPENUMBRA |
                                  ShaderStructures::LIGHTFLAGS_AREALIGHT_SINGLESIDED | (16u << 16));
    // The description lists excluded objects and the record the affected ones, so the bits are
    // inverted: the complement of 0x0000000F is 0xFFFFFFF0.
    EXPECT_EQ(record.m_affectedObjectsMask, 0xFFFFFFF0u);
    // (f / (f - near), -near f / (f - near), near, f) with near 0.01.
    EXPECT_FLOAT_EQ(record.m_backProjectProperties.x, 100.0f / 99.99f);
    EXPECT_FLOAT_EQ(record.m_backProjectProperties.y, -1.0f / 99.99f);
    EXPECT_FLOAT_EQ(record.m_backProjectProperties.z, 0.01f);
    EXPECT_FLOAT_EQ(record.m_backProjectProperties.w, 100.0f);

    // Falloff powers go into linear space last.
    m_manager.m_linearSpaceLighting = true;
    m_renderer->BuildDeferredLight(record, light, m_ctx);
    // The factor is 2.2: a power of 2.0 becomes 4.4 and one of 3.0 becomes 6.6.
    EXPECT_FLOAT_EQ(record.m_falloffPower, 4.4f);
    EXPECT_FLOAT_EQ(record.m_penumbraFalloffPower, 6.6f);

    // A zero direction stays zero; no light node: every object, no
    // varying penumbra.
    light.m_direction = Core::Vector3(0.0f, 0.0f, 0.0f);
    light.m_lightNode = nullptr;
    m_renderer->BuildDeferredLight(record, light, m_ctx);
    // Dividing by a length of zero would give NaN, which is unequal even to itself and would fail
    // here. The mask below is unchanged because the excluded bits come from m_rendererFlags[1] and
    // need no node.
    EXPECT_EQ(record.m_direction, Core::Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(record.m_flags & ShaderStructures::LIGHTFLAGS_VARYINGPENUMBRA, 0u);
    EXPECT_EQ(record.m_affectedObjectsMask, 0xFFFFFFF0u);
}

// ---- Grid samples and tiles ------------------------------------------------------------

TEST_F(DeferredRendererTest, GridSamplesBeforeTheShuffleAreExact)
{
    float samples[DeferredRenderer::kGridSampleCount][4];
    DeferredRenderer::FillGridSamples(samples);
    // Worked by hand from the hash: cell centre plus jitter.
    const struct
    {
        int index;
        float x, y;
    } kCases[] = {
        {0, -0.9677594304f, -0.9494576454f},
        {9, -0.5704033375f, -0.5328039527f},
        {63, 0.8380851746f, 0.9449419975f},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_NEAR(samples[c.index][0], c.x, 1e-6f);
        EXPECT_NEAR(samples[c.index][1], c.y, 1e-6f);
        EXPECT_EQ(samples[c.index][2], 0.0f);
        EXPECT_EQ(samples[c.index][3], 0.0f);
    }
    // Index i is column i % 8 and row i / 8 of an 8 by 8 grid over -1 to 1. For i = 9 both are 1,
    // so the centre is 1.5 * 0.25 - 1 = -0.625, and the x of -0.5704 above is 0.0546 away from it.
    // Cells are 0.25 wide, so with at most 0.1 of jitter a sample stays inside its own cell.
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_LE(std::fabs(samples[i][0] - ((i % 8 + 0.5f) * 0.25f - 1.0f)), 0.1f);
        EXPECT_LE(std::fabs(samples[i][1] - ((i / 8 + 0.5f) * 0.25f - 1.0f)), 0.1f);
    }
}

TEST_F(DeferredRendererTest, GridShuffleIsAPermutationRepeatedByEveryRenderer)
{
    float original[64][4], first[64][4], second[64][4];
    DeferredRenderer::FillGridSamples(original);
    // 64 samples of 4 floats lie in 256 consecutive floats, so the arrays are copied and compared
    // as flat ranges.
    std::copy(&original[0][0], &original[0][0] + 256, &first[0][0]);
    std::copy(&original[0][0], &original[0][0] + 256, &second[0][0]);
    DeferredRenderer other;
    std::srand(12345); // the process-wide generator has no say
    m_renderer->ShuffleGridSamples(first);
    std::srand(999);
    other.ShuffleGridSamples(second);
    EXPECT_TRUE(std::equal(&first[0][0], &first[0][0] + 256, &second[0][0]));
    EXPECT_FALSE(std::equal(&first[0][0], &first[0][0] + 256, &original[0][0]));
    // Sets ignore order, so equal sets mean that no point was lost or altered. The 64 points are
    // distinct, each being in its own cell, so a sample written over another would leave the
    // second set short.
    std::set<std::pair<float, float>> before, after;
    for (int i = 0; i < 64; ++i)
    {
        before.insert({original[i][0], original[i][1]});
        after.insert({first[i][0], first[i][1]});
    }
    EXPECT_EQ(before, after);
}

TEST_F(DeferredRendererTest, TileGridAndTechniqueChoice)
{
    // Tiles are 8 pixels wide and the count rounds up: 1080 gives exactly 135, 8 gives 1 and 9
    // already needs 2, so a partly filled tile at the edge still counts.
    EXPECT_EQ(DeferredRenderer::GetTileCount(1), 1u);
    EXPECT_EQ(DeferredRenderer::GetTileCount(1920), 240u);
    EXPECT_EQ(DeferredRenderer::GetTileCount(1080), 135u);
    EXPECT_EQ(DeferredRenderer::GetTileCount(8), 1u);
    EXPECT_EQ(DeferredRenderer::GetTileCount(9), 2u);
    const struct
    {
        uint32_t samples;
        bool world;
        // Held as std::string so that EXPECT_EQ compares characters and not addresses.
        std::string technique;
    } kCases[] = {
        {1, false, "GenerateTileMSAAList1Sample"},   {2, false, "GenerateTileMSAAList4Samples"},
        {4, false, "GenerateTileMSAAList4Samples"},  {6, false, "GenerateTileMSAAList8Samples"},
        {8, false, "GenerateTileMSAAList8Samples"},  {32, false, "GenerateTileMSAAList16Samples"},
        {4, true, "GenerateTileMSAAListWorldPositions1Sample"},
    };
    // A sample count without a technique of its own moves up to the next one: 2 uses the one for
    // 4, and 6 the one for 8. A count of 32 gets the largest, 16. With world positions, 4 samples
    // get the 1-sample technique.
    for (const auto& c : kCases)
        EXPECT_EQ(DeferredRenderer::ChooseTileListTechnique(c.samples, c.world), c.technique) << c.samples;
}

TEST_F(DeferredRendererTest, LightListsGrowTo16ThenDouble)
{
    DeferredRenderer::LightEntryArray list;
    DeferredRenderer::LightEntry entry;
    for (int i = 0; i < 17; ++i)
    {
        entry.m_light.m_lightType = i;
        list.Add(entry);
        EXPECT_EQ(list.GetCapacity(), i < 16 ? 16 : 32);
    }
    // Entry 0 was stored before the growth from 16 to 32 and entry 16 caused it, so these two
    // reads check that old entries survive the move and the new one lands behind them.
    EXPECT_EQ(list[0].m_light.m_lightType, 0);
    EXPECT_EQ(list[16].m_light.m_lightType, 16);
    // Clear drops the entries but not the storage, so a list that is refilled each frame needn't
    // allocate again.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 32);
}

} // namespace
} // namespace Halvenmark::Fwd
