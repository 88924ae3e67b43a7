/*
 * Checks the numbers the lens effects work out before drawing, and the queue or pass each one
 * submits to. The parameter tests write envelope values straight into a node, call its compute
 * method and compare the result with figures that can be followed by hand. The submission tests
 * build a context, a manager and a layer on the stack, set the context's times and current layer,
 * call the node and then count what was queued. Queued work belongs to one frame, so the tests
 * that queue something clear it with ResetFrame before the manager is used again or the node goes
 * out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "Fwd/LiveNode.h"
#include "Fwd/PostProcess/Lens/BokehDepthOfFieldPostProcess.h"
#include "Fwd/PostProcess/Lens/DepthOfField.h"
#include "Fwd/PostProcess/Lens/LensSamples.h"
#include "Fwd/PostProcess/Lens/ObjectMotionBlur.h"
#include "Fwd/PostProcess/Lens/TiltShiftPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/CameraNode.h"

// The lens effects' CPU side: the sample disc, the values the nodes bind
// and when they submit.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::LensEffectsTests {
namespace {

using Test::Live;

// Every entry is a grid point jittered by the hash, scaled by 1 / sqrt(2),
// with its length and length / sqrt(1.8); the shuffle only reorders them.
TEST(LensEffectsTest, SampleDiscEntriesAreTheHashedGridPoints)
{
    float samples[LensSamples::kCount][4];
    LensSamples::Fill(samples);
    std::set<int32_t> matched;
    for (const float* s : samples)
    {
        EXPECT_NEAR(s[2], std::hypot(s[0], s[1]), 1e-6f);
        // The stored fourth value is the length divided by about 1.3416, so an entry at distance
        // 0.5 from the centre holds about 0.3727.
        EXPECT_NEAR(s[3], s[2] / std::sqrt(1.8f), 1e-6f);
        for (int32_t k = 0; k < LensSamples::kCount; ++k)
        {
            const int32_t r = k / 8, c = k % 8;
            // Maps the 32-bit hash linearly onto -0.1 up to just under 0.1. The point takes hash
            // input 2k for x and 2k + 1 for y, so no two coordinates share an input.
            const auto jitter = [](uint32_t n) {
                return float(double(LensSamples::Hash(n)) * 0.2 / 4294967296.0 - 0.1);
            };
            // The cell centres run from -0.875 to 0.875 in steps of 0.25: column 0 gives 0.5 *
            // 0.25 - 1 = -0.875. The jitter is added before the scaling, so it shrinks by the same
            // 1 / sqrt(2).
            const float x = (jitter(2 * k) + ((c + 0.5f) * 0.25f - 1.0f)) / std::sqrt(2.0f);
            const float y = (jitter(2 * k + 1) + ((r + 0.5f) * 0.25f - 1.0f)) / std::sqrt(2.0f);
            if (std::fabs(x - s[0]) < 1e-6f && std::fabs(y - s[1]) < 1e-6f)
                matched.insert(k);
        }
    }
    // Neighbouring centres lie 0.25 apart and each moves by at most 0.1, so two points stay at
    // least 0.05 apart before scaling, far beyond the 1e-6 tolerance. A sample can therefore match
    // one k at most, and a full set proves that every grid point occurs exactly once, whatever the
    // shuffled order.
    EXPECT_EQ(matched.size(), size_t(LensSamples::kCount));
    // The hash itself, worked by hand for 0 and 1.
    EXPECT_EQ(LensSamples::Hash(0), [] {
        // The arithmetic has to stay in uint32_t: the product wraps modulo 2^32, and a wider type
        // would give other bits to the shifts that follow.
        uint32_t a = 12345391u * 2654435769u;
        a = a ^ (a >> 26) ^ (a << 6);
        a *= 2654435769u;
        return a + ((a >> 12) ^ (a << 5));
    }());
    EXPECT_NE(LensSamples::Hash(0), LensSamples::Hash(1));
    // Filled twice, the pattern is the same.
    float again[LensSamples::kCount][4];
    LensSamples::Fill(again);
    // A byte comparison over the whole array, so the order of the entries must repeat as well as
    // their values. A shuffle that carried state from one call to the next would fail here.
    EXPECT_EQ(std::memcmp(samples, again, sizeof samples), 0);
}

TEST(LensEffectsTest, TiltShiftParametersFollowTheMode)
{
    struct Case
    {
        int32_t mode;
        float blurSize, maxSprite, threshold;
        uint32_t height;
        float wantBlur, wantMaxSprite, wantThreshold;
    };
    // Blur mode multiplies by the height: 0.05 * 1080 = 54 and 3 * 100 = 300. The other modes keep
    // the size as a fraction, and the sprite rows show its limits, 3 becoming 1 and 0 becoming
    // 0.001. A negative sprite maximum becomes 0, and thresholds of 0 and 0.00005 both rise to
    // 0.0001.
    const Case cases[] = {
        // The blur mode's radius is in pixels and not clamped.
        {TiltShiftPostProcess::kBlur, 0.05f, 1.0f, 0.03f, 1080, 54.0f, 1.0f, 0.03f},
        {TiltShiftPostProcess::kBlur, 3.0f, -1.0f, 0.0f, 100, 300.0f, 0.0f, 0.0001f},
        {TiltShiftPostProcess::kSprites, 3.0f, 0.2f, 0.5f, 1080, 1.0f, 0.2f, 0.5f},
        {TiltShiftPostProcess::kSprites, 0.0f, 0.0f, 0.00005f, 1080, 0.001f, 0.0f, 0.0001f},
        {TiltShiftPostProcess::kShowGradientOnly, 0.05f, 0.1f, 0.05f, 1080, 0.05f, 0.1f, 0.05f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " blur size " << c.blurSize);
        Live<TiltShiftPostProcess> node;
        node.m_mode = c.mode;
        node.m_blurSize.m_currentValue = c.blurSize;
        node.m_maxSpriteSize.m_currentValue = c.maxSprite;
        node.m_colourDifferenceThreshold.m_currentValue = c.threshold;
        const TiltShiftPostProcess::Parameters p = node.ComputeParameters(c.height);
        EXPECT_FLOAT_EQ(p.blurSize, c.wantBlur);
        EXPECT_FLOAT_EQ(p.maxSpriteSize, c.wantMaxSprite);
        EXPECT_FLOAT_EQ(p.colourDifferenceThreshold, c.wantThreshold);
    }
}

TEST(LensEffectsTest, TiltShiftDeclaresItsEnvelopesAndInputs)
{
    Live<TiltShiftPostProcess> node;
    Core::Envelope* envelopes[8] = {};
    // The array has room for more than the expected five, so an additional envelope would show up
    // in the count. The node's own envelopes start at index 2; their positions are checked as well
    // as their number, so reordering them fails the test.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 5);
    EXPECT_EQ(envelopes[2], &node.m_blurSize);
    EXPECT_EQ(envelopes[3], &node.m_maxSpriteSize);
    EXPECT_EQ(envelopes[4], &node.m_colourDifferenceThreshold);
    EXPECT_FLOAT_EQ(node.m_blurSize.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(node.m_colourDifferenceThreshold.m_currentValue, 0.03f);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &node.m_gradientNode);
    EXPECT_FALSE(node.IsImageProcessor());
}

TEST(LensEffectsTest, TiltShiftStaysOutOfTheChainUnderAnOrthographicCamera)
{
    for (const bool orthographic : {false, true})
    {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        RenderContext ctx;
        RenderManager manager;
        RenderLayer layer;
        Live<Scenegraph::CameraNode> camera;
        camera.SetOrthographic(orthographic);
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_camera = &camera;
        ctx.m_currentRenderLayer = &layer;
        Live<TiltShiftPostProcess> node;
        ctx.PushNode(&camera);
        node.RenderSelf(&camera, ctx, &manager);
        EXPECT_EQ(manager.m_postProcesses.GetCount(), orthographic ? 0 : 1);
        // Empties the manager's list while the node queued in it still exists: the node is
        // declared after the manager and is destroyed before it.
        manager.ResetFrame();
    }
}

TEST(LensEffectsTest, MotionBlurTimeFactorNormalisesToTheLockedRate)
{
    struct Case
    {
        int32_t lock;
        float rate;
        float lastTime, time;
        float want;
    };
    // The factor is 1 / (rate * |dt|), held to 0.1..100. At rate 30 with 1/60 s passed it is 1 /
    // 0.5 = 2, and the second row shows that time running backwards gives the same. A rate of
    // 0.001 over one second would give 1000 and is cut to 100; a rate of 1000 would give 0.001 and
    // is raised to 0.1. An interval of zero or an open lock yields 1, whereas a zero rate yields
    // the lower limit, 0.1.
    const Case cases[] = {
        {1, 30.0f, 1.0f, 1.0f + 1.0f / 60.0f, 2.0f},
        {1, 30.0f, 1.0f + 1.0f / 60.0f, 1.0f, 2.0f},
        {1, 0.001f, 0.0f, 1.0f, 100.0f},
        {1, 1000.0f, 0.0f, 1.0f, 0.1f},
        // No time passed, or no rate to normalise to.
        {1, 30.0f, 2.0f, 2.0f, 1.0f},
        {1, 0.0f, 0.0f, 1.0f, 0.1f},
        {0, 30.0f, 0.0f, 1.0f / 60.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "lock " << c.lock << " rate " << c.rate << " dt " << c.time - c.lastTime);
        Live<ObjectMotionBlur> node;
        node.m_lockFrameRate = c.lock;
        node.m_lockedFrameRate.m_currentValue = c.rate;
        // Setting the previous time directly fixes the interval without running a frame first.
        node.m_lastTime = c.lastTime;
        EXPECT_NEAR(node.TimeFactor(c.time), c.want, 1e-4f);
    }
}

TEST(LensEffectsTest, MotionBlurParametersFollowTheModes)
{
    // One node serves the whole test, so each setting stays in force for the checks after it.
    // Moving a block changes what the later ones see.
    Live<ObjectMotionBlur> node;
    node.m_maxBlurLength.m_currentValue = 0.5f;
    node.m_limitBlurLength = 1;
    ObjectMotionBlur::Parameters p = node.ComputeParameters(1920, 1080);
    // A tenth of the envelope's value is the share of the larger side: 0.5 * 0.1 * 1920 = 96
    // pixels.
    EXPECT_FLOAT_EQ(p.maxBlurLength, 96.0f);
    EXPECT_EQ(p.maxBlurSamples, 300u);
    EXPECT_FLOAT_EQ(p.decay, 0.995f);
    EXPECT_STREQ(p.scatterTechnique, "ScatterDDA");
    // The share is held to 0..1 of the larger side.
    node.m_maxBlurLength.m_currentValue = 30.0f;
    // 30 * 0.1 = 3 is held to 1, which gives the full 1920. The sides are swapped here to show
    // that the height counts when it is the larger one.
    EXPECT_FLOAT_EQ(node.ComputeParameters(1080, 1920).maxBlurLength, 1920.0f);
    node.m_limitBlurLength = 0;
    // Without the limit the length is a fixed 10000, whatever the envelope and the layer size say.
    EXPECT_FLOAT_EQ(node.ComputeParameters(1920, 1080).maxBlurLength, 10000.0f);

    node.m_lineTraceMode = ObjectMotionBlur::kSteppedSamples;
    node.m_lineStepSize.m_currentValue = 4.0f;
    p = node.ComputeParameters(1920, 1080);
    EXPECT_FLOAT_EQ(p.rayStepSize, 4.0f);
    // The decay changes with the stepped trace: 0.970373 is 0.995 to the sixth power, at a step
    // size of 4.
    EXPECT_NEAR(p.decay, 0.970373f, 1e-6f);
    EXPECT_STREQ(p.scatterTechnique, "ScatterStepped");
    node.m_lineStepSize.m_currentValue = 0.25f;
    // Steps shorter than one are raised to 1.
    EXPECT_FLOAT_EQ(node.ComputeParameters(8, 8).rayStepSize, 1.0f);

    node.m_directionMode = ObjectMotionBlur::kForwardsAndBackwards;
    EXPECT_STREQ(node.ComputeParameters(8, 8).scatterTechnique, "ScatterSteppedFrontBack");
    node.m_lineTraceMode = ObjectMotionBlur::kLineTrace;
    EXPECT_STREQ(node.ComputeParameters(8, 8).scatterTechnique, "ScatterDDAFrontBack");
    node.m_directionMode = 2;
    // A direction mode outside the two named ones gives a null technique instead of falling back
    // to one of them, so this compares the pointer and not a string.
    EXPECT_EQ(node.ComputeParameters(8, 8).scatterTechnique, nullptr);

    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 6);
    EXPECT_EQ(envelopes[2], &node.m_blurScale);
    EXPECT_EQ(envelopes[5], &node.m_lineStepSize);
}

// The request comes with the hierarchy update and again with submission;
// the manager forgets it with the frame.
TEST(LensEffectsTest, MotionBlurRequestsTheMotionTargetsWhileActive)
{
    RenderContext ctx;
    RenderManager manager;
    RenderLayer layer;
    ctx.m_sceneTime = ctx.m_time = 1.0f;
    ctx.m_currentRenderLayer = &layer;
    Live<ObjectMotionBlur> node;
    node.UpdateHierarchy(nullptr, ctx, &manager);
    EXPECT_TRUE(manager.m_motionBlur);
    // Clearing the flag between the two calls makes each prove its own request; otherwise the one
    // left by the hierarchy update would satisfy the check after submission.
    manager.ResetFrame();
    EXPECT_FALSE(manager.m_motionBlur);
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_TRUE(manager.m_motionBlur);
    EXPECT_EQ(manager.m_postProcesses.GetCount(), 1);
    manager.ResetFrame();

    node.SetActiveFlag(false);
    node.UpdateHierarchy(nullptr, ctx, &manager);
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_FALSE(manager.m_motionBlur);
    EXPECT_EQ(manager.m_postProcesses.GetCount(), 0);
}

TEST(LensEffectsTest, DepthOfFieldParametersFollowBlurQualityAndSize)
{
    struct Case
    {
        const char* name;
        uint32_t width, height;
        float maxBlurSize, blurriness, quality;
        float blurSize, scaledY, radius;
        int32_t halfSize, expand;
    };
    // Blur size is maximum * blurriness * 0.1, and its y part is scaled by width / height: 0.01 *
    // 1920 / 1080 = 0.0177778. The radius is blur size times half the width, with that half width
    // at least 800: 0.01 * 960 = 9.6, but 0.01 * 800 = 8 for the 640 layer. It is held to 1..64.
    // The kernel half size is radius * quality / 2 cut to a whole number, at least 2: 4.8 gives 4,
    // and 64 * 0.1 / 2 = 3.2 gives 3.
    const Case cases[] = {
        {"1080p", 1920, 1080, 0.1f, 1.0f, 1.0f, 0.01f, 0.0177778f, 9.6f, 4, 2},
        {"no blurriness", 1920, 1080, 0.1f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 2, 1},
        {"radius held to 64", 1920, 1080, 10.0f, 1.0f, 1.0f, 1.0f, 1.7777778f, 64.0f, 32, 9},
        {"quality above 2 counts as 2", 1920, 1080, 10.0f, 1.0f, 5.0f, 1.0f, 1.7777778f, 64.0f, 64, 9},
        {"quality below 0.1 counts as 0.1", 1920, 1080, 10.0f, 1.0f, 0.01f, 1.0f, 1.7777778f, 64.0f, 3, 9},
        {"small layers use 800", 640, 360, 0.1f, 1.0f, 1.0f, 0.01f, 0.0177778f, 8.0f, 4, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Live<DepthOfField> node;
        node.m_maxBlurSize.m_currentValue = c.maxBlurSize;
        node.m_samplingQuality.m_currentValue = c.quality;
        const DepthOfField::Parameters p = node.ComputeParameters(c.width, c.height, c.blurriness);
        EXPECT_FLOAT_EQ(p.blurSize, c.blurSize);
        EXPECT_FLOAT_EQ(p.blurSizeScaledX, c.blurSize);
        EXPECT_NEAR(p.blurSizeScaledY, c.scaledY, 1e-5f);
        EXPECT_NEAR(p.radius, c.radius, 1e-4f);
        EXPECT_EQ(p.kernelHalfSize, c.halfSize);
        EXPECT_EQ(p.expandKernelSize, c.expand);
    }
    // An odd focus target keeps its last texel at every halving.
    uint32_t side = 961;
    std::vector<uint32_t> sides;
    for (int i = 0; i < 3; ++i)
        sides.push_back(side = DepthOfField::HalvedSize(side));
    // Halving rounds up: (961 + 1) / 2 = 481, where plain integer division would give 480.
    EXPECT_EQ(sides, (std::vector<uint32_t>{481, 241, 121}));
    // "Image" without an image falls back to the geometric kernel.
    EXPECT_STREQ(DepthOfField::KernelTechnique(DepthOfField::kImage, false), "GenerateSamplePointsHexagon");
    EXPECT_STREQ(DepthOfField::KernelTechnique(DepthOfField::kImage, true), "GenerateSamplePointsTexture");
    EXPECT_STREQ(DepthOfField::KernelTechnique(DepthOfField::kHexagon, true), "GenerateSamplePointsHexagon");

    Live<DepthOfField> node;
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 5);
    EXPECT_EQ(envelopes[2], &node.m_maxBlurSize);
    EXPECT_EQ(envelopes[4], &node.m_sampleShapeRotation);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &node.m_sampleShapeImage);
}

// A camera whose type carries one more prime.
class LensKindCamera : public Live<Scenegraph::CameraNode>
{
public:
    explicit LensKindCamera(uint32_t prime) : m_prime(prime) {}
    // Type ids are products of primes, so multiplying by one more adds a kind and keeps the
    // camera's own factors. A prime of 1 leaves the id unchanged, which is how the plain camera
    // case is made.
    uint32_t GetNodeTypeId() const override { return Live<Scenegraph::CameraNode>::GetNodeTypeId() * m_prime; }
    uint32_t m_prime;
};

// Submission sets the context's blur size; the opaque-only switch runs the
// effect before the transparent objects only with the geometry pass and
// not under the lens cameras; a reset brings the blur size back to 10.
TEST(LensEffectsTest, DepthOfFieldSubmissionSetsTheBlurSizeAndStage)
{
    struct Case
    {
        const char* name;
        uint32_t cameraPrime;
        int32_t stage;
    };
    const Case cases[] = {
        {"plain camera", 1, PostProcessEntry::kStageOpaqueOnly},
        {"fish-eye camera", DepthOfField::kFishEyeCameraPrime, PostProcessEntry::kStageOrdinary},
        {"panorama camera", DepthOfField::kPanoramaCameraPrime, PostProcessEntry::kStageOrdinary},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderContext ctx;
        RenderManager manager;
        RenderLayer layer;
        LensKindCamera camera(c.cameraPrime);
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_camera = &camera;
        ctx.m_currentRenderLayer = &layer;
        // The geometry pass exists in every case, so the camera's kind alone decides the expected
        // stage.
        manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
        EXPECT_FLOAT_EQ(ctx.m_depthOfFieldBlurSize, 10.0f);
        Live<DepthOfField> node;
        node.m_opaqueOnly = true;
        node.m_maxBlurSize.m_currentValue = 0.3f;
        node.SubmitRenderJobs(ctx, &manager);
        ASSERT_EQ(manager.m_postProcesses.GetCount(), 1);
        EXPECT_EQ(manager.m_postProcesses[0].m_stage, c.stage);
        // Falling back to the ordinary stage is decided per submission and must leave the node's
        // own switch as it was set.
        EXPECT_TRUE(node.m_opaqueOnly);
        EXPECT_FLOAT_EQ(ctx.m_depthOfFieldBlurSize, 0.3f);
        ctx.Reset();
        EXPECT_FLOAT_EQ(ctx.m_depthOfFieldBlurSize, 10.0f);
        manager.ResetFrame();
    }
}

TEST(LensEffectsTest, BokehBlurSizeAndSpriteScale)
{
    Live<BokehDepthOfFieldPostProcess> node;
    // The parameter is the size held to 0..50 and divided by 1024: 20 / 1024 = 0.01953125, while
    // 60 counts as 50 and gives 0.048828125.
    for (const auto& [size, want] :
         {std::pair{20.0f, 0.01953125f}, std::pair{60.0f, 0.048828125f}, std::pair{-1.0f, 0.0f}, std::pair{0.0f, 0.0f}})
    {
        node.m_blurSize.m_currentValue = size;
        EXPECT_FLOAT_EQ(node.BlurSizeParameter(), want) << size;
    }
    RenderContext ctx;
    EXPECT_EQ(BokehDepthOfFieldPostProcess::SpriteScale(ctx), 2u);
    ctx.m_motionBlurSamples = 4;
    EXPECT_EQ(BokehDepthOfFieldPostProcess::SpriteScale(ctx), 1u);
    // Back to one sample, so that the scale of 1 below can come only from the two accumulation
    // passes.
    ctx.m_motionBlurSamples = 1;
    ctx.m_accumulationPasses = 2;
    EXPECT_EQ(BokehDepthOfFieldPostProcess::SpriteScale(ctx), 1u);

    Core::Envelope* envelopes[10] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 10), 7);
    EXPECT_EQ(envelopes[2], &node.m_blurSize);
    EXPECT_EQ(envelopes[6], &node.m_spriteFeedback);
    EXPECT_FLOAT_EQ(node.m_spriteFeedback.m_currentValue, 0.1f);
    EXPECT_FLOAT_EQ(node.m_maxSpriteLuminance.m_currentValue, 10.0f);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &node.m_particleRenderNodes);
}

// The job goes into the first pass at order 5000: among its pre-jobs when
// opaque-only, its post-jobs otherwise; an orthographic camera or a missing
// pass queues nothing.
TEST(LensEffectsTest, BokehQueuesItsJobInTheFirstPass)
{
    struct Case
    {
        const char* name;
        bool orthographic, opaqueOnly, pass;
        int32_t pre, post;
    };
    const Case cases[] = {
        {"opaque-only", false, true, true, 1, 0},
        {"after the transparent objects", false, false, true, 0, 1},
        {"orthographic", true, true, true, 0, 0},
        {"no first pass", false, true, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderContext ctx;
        RenderManager manager;
        RenderLayer layer;
        Live<Scenegraph::CameraNode> camera;
        camera.SetOrthographic(c.orthographic);
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_camera = &camera;
        ctx.m_currentRenderLayer = &layer;
        // With no pass created the pointer stays null, and that case checks only that submission
        // copes and leaves the post-process list empty.
        RenderPass* pass = c.pass ? manager.GetOrCreateRenderPass(RenderPassId::kTransparent) : nullptr;
        Live<BokehDepthOfFieldPostProcess> node;
        node.m_opaqueOnly = c.opaqueOnly;
        node.SubmitRenderJobs(ctx, &manager);
        // The effect is queued as a job of the pass, so the manager's post-process list stays
        // empty in every case.
        EXPECT_EQ(manager.m_postProcesses.GetCount(), 0);
        if (pass)
        {
            // These stop the test on a wrong count, which keeps the index 0 reads below within the
            // lists.
            ASSERT_EQ(pass->m_preJobs.GetCount(), c.pre);
            ASSERT_EQ(pass->m_postJobs.GetCount(), c.post);
            RenderJob* job = c.pre ? pass->m_preJobs[0] : c.post ? pass->m_postJobs[0] : nullptr;
            if (job)
            {
                EXPECT_EQ(job->GetOrder(), 5000);
            }
        }
        manager.ResetFrame();
    }
}

} // namespace
} // namespace Halvenmark::Fwd::LensEffectsTests
