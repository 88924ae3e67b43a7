/*
 * Runs the optical flow, retime and find-features nodes on small synthetic images and reads back
 * their textures, buffers and shader values. The fixture makes the inputs and owns them until
 * TearDown, while the targets a node hands out come from the render target cache and must be given
 * back by the test. Passes are checked by counting technique names in a GPU profiler capture.
 * Tests end by resetting their nodes and expecting no locked cache entry, so an output that isn't
 * returned fails the test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoRetimeNode.h"
#include "Platform/Effects/EffectRuntime.h"

// The optical flow, retime and find-features nodes driven directly on the
// software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kFlowNodeSide = 32;

using FlowNodePair = std::array<float, 2>;

// Shared by both groups of tests below. Inputs are allocated directly and not through the cache,
// so they don't count in LockedEntries().
class VideoFlowNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Stops early when the base has skipped the test or found no device, which leaves m_manager
    // and m_utils null. That is why the tests ask NoDevice() before they touch anything else.
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_timeStep = 0.04f;
        m_utils = std::make_unique<VisionProcessingUtils>();
        ASSERT_NE(m_utils->GetShader(), nullptr);
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // The context holds references to whatever is still bound, so its state is cleared
            // before the resources go. All of them must be released before the base takes the
            // device down.
            m_context->ClearState();
            m_inputs.clear();
            m_textures.clear();
            m_utils.reset();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    BaseShader& Shader() { return *m_utils->GetShader(); }
    // Counts the entries of one pool that are still lent out, each adding one to the sum.
    static int32_t Locked(const D3D11::RenderTargetCache::CacheEntryList& pool)
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked();
        return locked;
    }
    // Zero means that everything taken from these four pools has been returned, both by the node
    // and by the test.
    int32_t LockedEntries()
    {
        return Locked(Cache().m_renderTargets) + Locked(Cache().m_textures) + Locked(Cache().m_structuredBuffers) +
               Locked(Cache().m_rawBuffers);
    }
    // Takes the pointer by reference and clears it, so a second call does nothing and the next
    // Process starts from a null output. A null check afterwards then tells whether that Process
    // produced something.
    void GiveBack(D3D11::RenderTarget*& target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
        target = nullptr;
    }

    // An RGBA8 input target filled by the texel function (A8B8G8R8 words).
    D3D11::RenderTarget* Input(uint32_t side, const std::function<uint32_t(int32_t, int32_t)>& texel)
    {
        // The new object's first reference is adopted, not added to, and m_inputs then keeps it.
        // The raw pointer returned stays valid until TearDown clears that list.
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(side, side, Format::R8G8B8A8_Unorm, 1));
        std::vector<uint32_t> texels(size_t(side) * side);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                texels[y * side + x] = texel(int32_t(x), int32_t(y));
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), side * 4, 0);
        m_inputs.push_back(target);
        return target.Get();
    }
    D3D11::RenderTarget* Flat(uint32_t side, uint32_t abgr)
    {
        return Input(side, [abgr](int32_t, int32_t) { return abgr; });
    }
    // A 16 x 16 square of smooth texture on black, its left edge at `left`.
    D3D11::RenderTarget* TexturedSquare(int32_t left)
    {
        // The pattern is measured from the square's own left edge, so it moves along with the
        // square: going from left 8 to left 10 is a pure shift of two pixels to the right, with no
        // vertical motion.
        return Input(kFlowNodeSide, [left](int32_t x, int32_t y) {
            const int32_t u = x - left;
            float v = 0.0f;
            // The value stays between 0.25 and 0.85, that is bytes 64 to 217, so the square never
            // fades into the black around it or clips at white.
            if (u >= 0 && u < 16 && y >= 8 && y < 24)
                v = 0.55f + 0.3f * std::sin(float(u) * 0.6f) * std::cos(float(y) * 0.5f);
            const uint32_t byte = uint32_t(std::lround(v * 255.0f));
            return 0xFF000000u | byte << 16 | byte << 8 | byte;
        });
    }
    // A flow with the same motion in every texel. m_textures owns it, so a node may be pointed at
    // it for the length of a test.
    D3D11::Texture* Flow(uint32_t side, FlowNodePair motion)
    {
        std::vector<FlowNodePair> texels(size_t(side) * side, motion);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(side, side, 1, Format::R32G32_Float, false, texels.data(),
                                    side * sizeof(FlowNodePair)));
        m_textures.push_back(texture);
        return texture.Get();
    }
    std::vector<uint32_t> Texels8(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<uint32_t> texels(size_t(texture.m_desc.width) * texture.m_desc.height);
        // Copies no more than both sides hold; if the read came back short, the remaining texels
        // stay zero and the comparisons fail instead of reading past the end.
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        return texels;
    }
    std::vector<FlowNodePair> FlowTexels(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<FlowNodePair> texels(size_t(texture.m_desc.width) * texture.m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * sizeof(FlowNodePair)));
        return texels;
    }
    template <typename T>
    T ValueOf(const char* semantic)
    {
        // Starts at zero so that a missing parameter gives a recorded failure and a defined value,
        // not an uninitialised one.
        T value{};
        D3D11::ShaderParam* param = Shader().GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(Shader().GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    // How often each technique ran in one frame of `work` (the timer hands
    // out the frame six back once eight have run).
    std::map<std::string, int32_t> TechniqueRuns(const std::function<void()>& work)
    {
        // The work runs nine times but the capture covers one frame, so every run must do the same
        // passes. Work on a node that remembers earlier frames has to reset it first, or later
        // runs would take the path for a third frame.
        m_renderDevice->SetGPUProfilingEnabled(true);
        for (uint32_t frame = 0; frame < 9; ++frame)
        {
            EXPECT_TRUE(m_renderDevice->BeginFrame());
            work();
            EXPECT_TRUE(m_renderDevice->EndFrame());
        }
        Core::ProfilerCapture capture;
        EXPECT_TRUE(m_renderDevice->GetProfilerCapture(capture));
        m_renderDevice->SetGPUProfilingEnabled(false);
        std::map<std::string, int32_t> runs;
        // Each sample is one run of a technique, so counting equal names gives the number of runs.
        for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
            ++runs[capture.GetSample(i).name];
        return runs;
    }
    static int32_t RunsOf(const std::map<std::string, int32_t>& runs, const char* technique)
    {
        // A technique that never ran has no entry, which counts as zero; operator[] would insert
        // one and can't be used on a const map.
        const auto found = runs.find(technique);
        return found == runs.end() ? 0 : found->second;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    // Selects the shared effect the nodes use, for reading bound values.
    std::unique_ptr<VisionProcessingUtils> m_utils;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_inputs;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

// ---- Optical flow ----------------------------------------------------------------------

TEST_F(VideoFlowNodesGLTest, OpticalFlowOutputsNothingUntilItHasTwoFramesThenTheScaledFlow)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoOpticalFlowNode node;
    node.m_levels = 1;
    node.m_dilateIterations = 0;
    // Half scale makes the output differ from the published flow: a motion of 2 pixels must show
    // as 1.
    node.m_opticalFlowScale.m_currentValue = 0.5f;
    D3D11::RenderTarget* previous = TexturedSquare(8);
    D3D11::RenderTarget* current = TexturedSquare(10);
    // The second round repeats the first on the same node, which proves that ResetState brings
    // back the behaviour of a new one.
    for (int32_t round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "new node" : "after ResetState");
        D3D11::RenderTarget* out = nullptr;
        // With one frame there is nothing to compare, so the node only stores it and leaves the
        // output null.
        node.Process(m_ctx, out, previous);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(node.m_flowTexture, nullptr);
        ASSERT_TRUE(node.m_previousFrame);

        node.Process(m_ctx, out, current);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_desc.width, kFlowNodeSide);
        EXPECT_EQ(out->m_desc.format, Format::R32G32_Float);
        // The published flow is the unscaled one, the output half of it.
        ASSERT_TRUE(node.m_previousFlow);
        // m_flowTexture is the texture inside m_previousFlow and not a copy, so it is valid only
        // as long as the node keeps that target.
        EXPECT_EQ(node.m_flowTexture, node.m_previousFlow->m_texture.Get());
        const std::vector<FlowNodePair> flow = FlowTexels(*node.m_flowTexture);
        const std::vector<FlowNodePair> shown = FlowTexels(*out->m_texture);
        for (const int32_t y : {12, 16, 20})
        {
            // Column 8 is the left edge of the earlier square and the texture went from 8 to 10,
            // hence +2 in x. The rows lie inside the square's rows 8 to 23, away from its top and
            // bottom.
            EXPECT_NEAR(flow[size_t(y) * kFlowNodeSide + 8][0], 2.0f, 0.25f) << y;
            EXPECT_NEAR(shown[size_t(y) * kFlowNodeSide + 8][0], 1.0f, 0.125f) << y;
        }
        // The output belongs to the caller while the stored frame and flow belong to the node, so
        // both this call and ResetState are needed before the count of locks can be zero.
        GiveBack(out);
        node.ResetState();
        EXPECT_FALSE(node.m_previousFrame);
        EXPECT_EQ(node.m_flowTexture, nullptr);
        EXPECT_EQ(LockedEntries(), 0);
    }
}

TEST_F(VideoFlowNodesGLTest, OpticalFlowStoresAndRunsAtMostSixtyFourDilations)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* previous = TexturedSquare(8);
    D3D11::RenderTarget* current = TexturedSquare(10);
    struct Case
    {
        int32_t requested, used;
    };
    for (const Case c : {Case{100, 64}, Case{-1, 0}, Case{2, 2}})
    {
        SCOPED_TRACE(testing::Message() << c.requested << " dilations");
        VideoOpticalFlowNode node;
        node.m_levels = 1;
        const std::map<std::string, int32_t> runs = TechniqueRuns([&] {
            node.ResetState();
            // Set again in every run, because Process writes the limited value back into this
            // field: a request of 100 reads 64 afterwards.
            node.m_dilateIterations = c.requested;
            D3D11::RenderTarget* out = nullptr;
            node.Process(m_ctx, out, previous);
            node.Process(m_ctx, out, current);
            EXPECT_NE(out, nullptr);
            GiveBack(out);
        });
        EXPECT_EQ(node.m_dilateIterations, c.used);
        // Only the second Process has a flow to dilate, so one run of the work gives exactly the
        // limited count: 64 for 100, none for -1.
        EXPECT_EQ(RunsOf(runs, "DilateVelocities"), c.used);
        node.ResetState();
    }
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VideoFlowNodesGLTest, OpticalFlowMethodsAndOutputsChooseTheirPasses)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* previous = TexturedSquare(8);
    D3D11::RenderTarget* current = TexturedSquare(10);
    struct Case
    {
        const char* name;
        int32_t method;
        bool magnitude, angle;
        const char* technique;
        int32_t runs;
        Format format;
    };
    // Track counts hold for the node's default number of levels, which isn't changed here. The
    // motion vector row upsamples three times, doubling the side each time: 4, 8, 16, 32. The last
    // row sets both output flags and shows that the angle output then wins over the plain
    // magnitude.
    const Case cases[] = {
        {"Lucas-Kanade", 0, false, false, "OpticalFlowTrack", 2, Format::R32G32_Float},
        {"simple", 1, false, false, "OpticalFlowSimple0", 1, Format::R32G32_Float},
        // Eight times 4 x 4 blocks is the input's size again.
        {"motion vectors", 2, false, false, "PyrUpsample", 3, Format::R16G16_Float},
        {"speed", 0, true, false, "GetVelocityMagnitudes", 1, Format::R8G8B8A8_Unorm},
        {"angle", 0, true, true, "GetVelocityAngleMagnitude", 1, Format::R16G16_Float},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VideoOpticalFlowNode node;
        node.m_method = c.method;
        node.m_magnitudeOutput = c.magnitude;
        node.m_angleMagnitudeOutput = c.angle;
        node.m_dilateIterations = 1;
        D3D11::RenderTarget* out = nullptr;
        const std::map<std::string, int32_t> runs = TechniqueRuns([&] {
            node.ResetState();
            node.Process(m_ctx, out, previous);
            node.Process(m_ctx, out, current);
            // A failed ASSERT returns from this lambda only, so the remaining runs and the checks
            // after TechniqueRuns still take place.
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->m_desc.width, kFlowNodeSide);
            EXPECT_EQ(out->m_desc.format, c.format);
            GiveBack(out);
        });
        EXPECT_EQ(RunsOf(runs, c.technique), c.runs);
        // Dilation follows whichever method made the flow, so one iteration means one run in every
        // row.
        EXPECT_EQ(RunsOf(runs, "DilateVelocities"), 1);
        // Two frames give one flow: there is nothing to blend it with yet.
        EXPECT_EQ(RunsOf(runs, "BlendOpticalFlow"), 0);

        // A third frame blends with the second's flow by the envelopes.
        node.m_previousFrameBlend.m_currentValue = 0.25f;
        node.m_directionalDependence.m_currentValue = 0.5f;
        // The work resets the node at its start and not at its end, so the node still holds the
        // second frame and its flow here, and this call is the third frame.
        node.Process(m_ctx, out, current);
        ASSERT_NE(out, nullptr);
        // The shader gets the new flow's share, 1 - 0.25 = 0.75, while the directional dependence
        // is passed on as it is.
        EXPECT_FLOAT_EQ(ValueOf<float>("OPTICALFLOWBLEND"), 0.75f);
        EXPECT_FLOAT_EQ(ValueOf<float>("THRESHOLD"), 0.5f);
        GiveBack(out);
        node.ResetState();
        EXPECT_EQ(LockedEntries(), 0);
    }
}

// ---- Retime ------------------------------------------------------------------------------

TEST_F(VideoFlowNodesGLTest, RetimeHoldsAFrameForOneFrameOfItsRateEitherWay)
{
    if (NoDevice())
        GTEST_SKIP();
    // Never processed: it only carries a flow texture set by hand, which is what the retime node
    // reads through its input.
    VideoOpticalFlowNode flow;
    // Flows are read centred on 0.5: this one stands still, so the output
    // is the held frame itself.
    flow.m_flowTexture = Flow(8, {0.5f, 0.5f});
    VideoRetimeNode retime;
    retime.m_opticalFlowInput.AddNode(&flow);
    // Ten frames a second means a frame is held for 0.1 seconds.
    retime.m_frameRate.m_currentValue = 10.0f;
    retime.m_motionBlurAmount.m_currentValue = 2.0f;
    D3D11::RenderTarget* red = Flat(8, 0xFF0000FFu);
    D3D11::RenderTarget* green = Flat(8, 0xFF00FF00u);
    D3D11::RenderTarget* blue = Flat(8, 0xFFFF0000u);
    struct Step
    {
        float time;
        D3D11::RenderTarget* input;
        uint32_t shown;
        float alpha;
    };
    // ALPHA is the time since the frame was taken times the blur amount of 2: 0.05 s gives 0.1 and
    // 0.1 s gives 0.2. At exactly 0.1 s the frame is still held. Green is taken at 0.15, so at 0.2
    // it is 0.05 s old, and the step back to 0.04 is 0.11 s away and takes blue.
    const Step steps[] = {
        {0.0f, red, 0xFF0000FFu, 0.0f},
        {0.05f, green, 0xFF0000FFu, 0.1f},
        {0.1f, green, 0xFF0000FFu, 0.2f},
        // More than a tenth of a second on: the frame is taken again.
        {0.15f, green, 0xFF00FF00u, 0.0f},
        {0.2f, blue, 0xFF00FF00u, 0.1f},
        // Backwards by more than a tenth too.
        {0.04f, blue, 0xFFFF0000u, 0.0f},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "time " << s.time);
        m_ctx.m_time = s.time;
        D3D11::RenderTarget* out = nullptr;
        // In several steps the input's colour differs from the one expected, which shows that the
        // output comes from the held frame and not from the input.
        retime.Process(m_ctx, out, s.input);
        ASSERT_NE(out, nullptr);
        // Texel 27 of the 8 x 8 image is row 3, column 3, well inside the picture.
        EXPECT_EQ(Texels8(*out->m_texture)[27], s.shown);
        EXPECT_NEAR(ValueOf<float>("ALPHA"), s.alpha, 1e-5f);
        GiveBack(out);
    }
    retime.ResetState();
    EXPECT_FALSE(retime.m_heldFrame);
    // A hold time of -1 lies more than a tenth of a second before every time from 0 on.
    EXPECT_EQ(retime.m_holdTime, -1.0f);
    EXPECT_EQ(LockedEntries(), 0);

    // Without a flow to hold there is nothing to retime along.
    VideoRetimeNode alone;
    flow.m_flowTexture = nullptr;
    // These are the two ways to have no flow: no node connected, and a connected node that has
    // published no texture. Neither may produce an output or leave a cache entry locked.
    for (VideoRetimeNode* node : {&alone, &retime})
    {
        D3D11::RenderTarget* out = nullptr;
        node->Process(m_ctx, out, red);
        EXPECT_EQ(out, nullptr);
        node->ResetState();
    }
    // Disconnects the nodes while both still exist.
    retime.m_opticalFlowInput.ClearNodes();
    EXPECT_EQ(LockedEntries(), 0);
}

// ---- Find features -------------------------------------------------------------------------

class VideoFindFeaturesGLTest : public VideoFlowNodesGLTest
{
protected:
    // A white 16 x 16 square on black.
    D3D11::RenderTarget* Square()
    {
        return Input(kFlowNodeSide, [](int32_t x, int32_t y) {
            return x >= 8 && x < 24 && y >= 8 && y < 24 ? 0xFFFFFFFFu : 0xFF000000u;
        });
    }
    // The count buffer's first word.
    uint32_t CountOf(D3D11::RawBuffer& count)
    {
        // at() throws on an empty read, so a failed read ends the test instead of passing for a
        // count of zero.
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count.m_buffer.Get()).at(0);
    }
    // The entries that hold a point (unused ones are all ones, NaN).
    uint32_t PointsIn(D3D11::StructuredBuffer& buffer)
    {
        const std::vector<float> words =
            Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, buffer.m_buffer.Get());
        uint32_t points = 0;
        // A point is two floats, x then y, and counts only if both are numbers.
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            points += !std::isnan(words[i]) && !std::isnan(words[i + 1]);
        return points;
    }
};

TEST_F(VideoFindFeaturesGLTest, FoundPointsAreCountedDrawnAndKeptUntilTheNextFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoFindFeaturesNode node;
    D3D11::RenderTarget* square = Square();
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, square);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
    ASSERT_NE(node.m_featurePointBuffer, nullptr);
    ASSERT_NE(node.m_featureCountBuffer, nullptr);
    EXPECT_EQ(node.m_featureCountBuffer->m_size, VideoFindFeaturesNode::kCountBufferBytes);
    const uint32_t count = CountOf(*node.m_featureCountBuffer);
    // The square has four corners, so fewer points would mean that one was missed.
    EXPECT_GE(count, 4u);
    EXPECT_EQ(count, PointsIn(*node.m_featurePointBuffer));
    // The points are drawn in blue over transparent black.
    int32_t blue = 0, other = 0;
    for (const uint32_t texel : Texels8(*out->m_texture))
    {
        // Words are alpha, blue, green, red from the top byte down, so 0xFFFF0000 is opaque blue
        // and 0 is transparent black.
        blue += texel == 0xFFFF0000u;
        other += texel != 0u && texel != 0xFFFF0000u;
    }
    EXPECT_GT(blue, 0);
    EXPECT_EQ(other, 0);
    GiveBack(out);
    ASSERT_TRUE(node.m_lastFrame);
    // The centre texel is white as in the input, so the kept frame is the picture itself and not
    // the drawn points.
    EXPECT_EQ(Texels8(*node.m_lastFrame->m_texture)[16 * kFlowNodeSide + 16], 0xFFFFFFFFu);

    // The scene's frame keeps them, until the timeline starts again.
    m_ctx.m_time = 0.5f;
    node.SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_NE(node.m_featurePointBuffer, nullptr);
    // Taken just before the restart, so that the drop by one shows that the point buffer went back
    // to the cache and wasn't merely forgotten.
    const int32_t lockedBuffers = Locked(Cache().m_structuredBuffers);
    m_ctx.m_time = 0.005f;
    node.SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_EQ(node.m_featurePointBuffer, nullptr);
    EXPECT_EQ(Locked(Cache().m_structuredBuffers), lockedBuffers - 1);

    // Without an input there is nothing to find or keep.
    node.Process(m_ctx, out, square);
    GiveBack(out);
    // The output was cleared by GiveBack, so null here means that Process set nothing. The points
    // of the frame before must go as well, or a reader would get points for a picture that is no
    // longer there.
    node.Process(m_ctx, out, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(node.m_featurePointBuffer, nullptr);
    EXPECT_FALSE(node.m_lastFrame);
    node.ResetState();
    EXPECT_EQ(node.m_featureCountBuffer, nullptr);
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VideoFindFeaturesGLTest, EachModeRunsItsDetectorWithOrWithoutAnEdgeImage)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* square = Square();
    struct Case
    {
        const char* name;
        int32_t mode;
        const char* technique;
    };
    const Case cases[] = {
        {"corners", VideoFindFeaturesNode::kModeCorners, "ExtractCorners"},
        {"edge junctions", VideoFindFeaturesNode::kModeEdgeJunctions, "ExtractEdgeJunctionCorners"},
        // With no edge image node the edge points come from the image's
        // own edges ("ExtractThresholdedPoints" is the edge finder's pixel
        // pass).
        {"edges", VideoFindFeaturesNode::kModeEdges, "ExtractThresholdedPoints"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VideoFindFeaturesNode node;
        node.m_mode = c.mode;
        // No reset is needed inside the work: one frame is enough to find points, so every run
        // takes the same passes.
        const std::map<std::string, int32_t> runs = TechniqueRuns([&] {
            D3D11::RenderTarget* out = nullptr;
            node.Process(m_ctx, out, square);
            EXPECT_NE(out, nullptr);
            EXPECT_NE(node.m_featurePointBuffer, nullptr);
            GiveBack(out);
        });
        EXPECT_EQ(RunsOf(runs, c.technique), 1);
        if (c.mode == VideoFindFeaturesNode::kModeEdges)
        {
            EXPECT_EQ(RunsOf(runs, "EdgeDetect"), 1);
        }
        node.ResetState();
    }

    // An edge image node's output serves as the edge image, and the node
    // asks for it.
    VideoProcessingBaseNode edges;
    // A separate node, so that the edge image input is connected from the start.
    VideoFindFeaturesNode node;
    node.m_mode = VideoFindFeaturesNode::kModeEdges;
    node.m_edgeImageInput.AddNode(&edges);
    m_ctx.m_time = 1.0f;
    node.SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_EQ(edges.m_outputNeeded, 1);
    // Gives the edge node an output without processing it. The lease takes over the lock that
    // GetRenderTarget set, and the edge node's ResetState below returns it.
    edges.m_outputTarget = D3D11::RenderTargetLease(
        Cache(), Cache().m_renderTargets,
        Cache().GetRenderTarget(kFlowNodeSide, kFlowNodeSide, Format::R8G8B8A8_Unorm, 1));
    edges.m_outputTarget->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    const std::map<std::string, int32_t> runs = TechniqueRuns([&] {
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, square);
        GiveBack(out);
    });
    // The connected image replaces the node's own edge detection, while the extraction still runs
    // once.
    EXPECT_EQ(RunsOf(runs, "EdgeDetect"), 0);
    EXPECT_EQ(RunsOf(runs, "ExtractThresholdedPoints"), 1);
    // A black edge image has no edge points.
    EXPECT_EQ(CountOf(*node.m_featureCountBuffer), 0u);
    node.ResetState();
    edges.ResetState();
    node.m_edgeImageInput.ClearNodes();
    EXPECT_EQ(LockedEntries(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
