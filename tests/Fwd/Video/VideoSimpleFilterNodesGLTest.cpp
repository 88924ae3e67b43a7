/*
 * Two plain tests construct nodes with no device and check envelope names, input names, defaults
 * and grab timing. The remaining tests share a fixture that builds input targets, runs a node's
 * Process on them, reads the output texels back and looks up the values the node left in the
 * shared effect. Output targets come locked from the render target cache, so a test hands each one
 * back with GiveBack and ends by expecting a locked count of zero. A null output from Process
 * means that the node made nothing and its input stands. Bound values have to be read before
 * another node runs, because the nodes share one effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoSimpleFilterNodes.h"
#include "Platform/Effects/EffectRuntime.h"

// The small filter nodes of video chains: what they list, and the images
// and passes they make on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Red goes in the lowest byte, which is the R8G8B8A8 memory order on a little-endian machine, so
// the result compares directly with texels read back. For example (255, 0, 0, 255) gives
// 0xFF0000FF. Arguments are not masked: a value above 255 would spill into the next channel.
uint32_t SimpleFilterRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

// The returned count bounds the read of a 16-slot array, so a node listing more envelopes needs a
// larger array here. Names are copied into strings and stay valid after the node is gone.
std::vector<std::string> SimpleFilterEnvelopeNames(VideoProcessingBaseNode& node)
{
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(envelopes[i]->m_name);
    return names;
}

TEST(VideoSimpleFilterNodesTest, EachNodeListsItsEnvelopes)
{
    const std::vector<std::string> base = {"Image Width", "Image Height"};
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<VideoProcessingBaseNode>()> make;
        std::vector<std::string> envelopes;
    };
    const Case cases[] = {
        {"mirror",
         [] { return std::make_unique<VideoMirrorNode>(); },
         {"Image Width", "Image Height", "Position X", "Position Y", "Rotation"}},
        {"swizzle", [] { return std::make_unique<VideoSwizzleNode>(); }, base},
        {"range remap", [] { return std::make_unique<VideoRangeRemapNode>(); }, {"In Min", "In Max", "Out Min", "Out Max"}},
        {"motion blur",
         [] { return std::make_unique<VideoMotionBlurNode>(); },
         {"Image Width", "Image Height", "Frame Rate", "Motion Blur Amount"}},
        {"histogram", [] { return std::make_unique<VideoHistogramNormaliseNode>(); }, {"Min Level", "Max Level"}},
        {"resize", [] { return std::make_unique<VideoResizeNode>(); }, base},
        {"median", [] { return std::make_unique<VideoMedianFilterNode>(); }, {}},
        {"frame buffer",
         [] { return std::make_unique<VideoFrameBufferNode>(); },
         {"Image Width", "Image Height", "Frame Grab Rate"}},
        {"null", [] { return std::make_unique<VideoNullNode>(); }, base},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoProcessingBaseNode> node = c.make();
        // The vector comparison checks order as well as content, so reordering a node's envelopes
        // fails here just as a missing one does.
        EXPECT_EQ(SimpleFilterEnvelopeNames(*node), c.envelopes);
    }
    VideoMotionBlurNode blur;
    Core::NodeInput* inputs[8] = {};
    // Fatal on purpose: the next lines dereference the first three slots, which stay null if fewer
    // inputs are listed.
    ASSERT_GE(blur.GetInputs(inputs, 8), 3);
    EXPECT_STREQ(inputs[0]->m_name, "Optical Flow Node");
    EXPECT_STREQ(inputs[1]->m_name, "Effect Mask");
    EXPECT_STREQ(inputs[2]->m_name, "Alpha Image");
    VideoSwizzleNode swizzle;
    // The default codes map each channel to itself, so a new swizzle node leaves colours
    // unchanged.
    EXPECT_EQ(swizzle.m_redSource, 0);
    EXPECT_EQ(swizzle.m_greenSource, 1);
    EXPECT_EQ(swizzle.m_blueSource, 2);
    EXPECT_EQ(swizzle.m_alphaSource, 3);
}

// A grab instant comes when the phase within the rate has wrapped or not
// advanced; without a rate every frame is one.
TEST(VideoSimpleFilterNodesTest, FrameBufferGrabInstants)
{
    struct Case
    {
        float time, last, rate;
        bool grab;
    };
    // With rate 2, 1.9 after 0.5 has phases 1.9 and 0.5, an advance, so no grab. 2.1 after 1.9 has
    // phase 0.1, which is below 1.9, so it grabs. 3.0 after 3.0 has equal phases and counts too,
    // as does time running backwards from 1.0 to 0.5. Rates of zero and below grab every time.
    const Case cases[] = {
        {0.5f, 0.0f, 2.0f, false}, {1.9f, 0.5f, 2.0f, false}, {2.1f, 1.9f, 2.0f, true},
        {3.0f, 3.0f, 2.0f, true},  {4.0f, 3.9f, 2.0f, true},  {1.0f, 0.5f, 0.0f, true},
        {1.0f, 0.5f, -1.0f, true}, {0.5f, 1.0f, 2.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.time << " after " << c.last << " at " << c.rate);
        EXPECT_EQ(VideoFrameBufferNode::IsGrabInstant(c.time, c.last, c.rate), c.grab);
    }
}

// Fixture that owns the render manager, the effect utilities and the input targets, and releases
// them before the base fixture tears down.
class VideoSimpleFilterNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning here does not by itself skip the test body, which is why each test repeats the
        // NoDevice check before touching the members set below.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_utils = std::make_unique<VisionProcessingUtils>();
        // A fatal failure in SetUp keeps the test body from running, so ValueOf can dereference
        // the shader without a check of its own.
        ASSERT_NE(m_utils->GetShader(), nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there may be no device to clean up.
        if (m_renderDevice)
        {
            // Unbinds everything from the context first, so that it holds no references to the
            // targets released next. These objects go before the base TearDown because they were
            // made on its device.
            m_context->ClearState();
            m_inputs.clear();
            m_utils.reset();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // Counts the cache's targets that are in use. Targets made by Input do not add to it: tests
    // expect zero at their end while m_inputs still holds them.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // Accepts null, so the result of a node that passed its input on can be given back without a
    // check.
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    // Builds the texels on the CPU in row order and uploads them with a pitch of width * 4 bytes.
    // The returned pointer is borrowed: m_inputs keeps a reference until TearDown, so it stays
    // valid for the whole test, and nobody should pass it to GiveBack.
    D3D11::RenderTarget* Input(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& texel)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(width, height, Format::R8G8B8A8_Unorm, 1));
        std::vector<uint32_t> texels(width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = texel(x, y);
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), width * 4, 0);
        m_inputs.push_back(target);
        return target.Get();
    }
    D3D11::RenderTarget* Solid(uint32_t texel)
    {
        return Input(4, 4, [=](uint32_t, uint32_t) { return texel; });
    }
    // Works for formats of four bytes per texel, with texel (x, y) at index y * width + x. The
    // copy is limited to the smaller of the two sizes; if fewer bytes come back, the remaining
    // texels stay zero.
    std::vector<uint32_t> Texels(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<uint32_t> texels(target->m_desc.width * target->m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        return texels;
    }
    // Reads the value that the last node run left in the effect, so call it straight after that
    // run. T has to match the parameter's size. A missing semantic is reported as a failure and
    // yields a zero value, since a fatal assertion cannot be used in a function that returns one.
    template <typename T>
    T ValueOf(const char* semantic)
    {
        T value{};
        BaseShader& shader = *m_utils->GetShader();
        D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    // The passes of the last of nine frames, by technique.
    std::map<std::string, int32_t> TechniqueRuns(const std::function<void()>& work)
    {
        // The work runs once in each frame, so it must give back its own output or locked targets
        // pile up over the nine frames.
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
        // Each sample adds one under its name, so three passes of one technique give a count of 3.
        for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
            ++runs[capture.GetSample(i).name];
        return runs;
    }
    // Runs Process and checks that exactly its output stays locked.
    D3D11::RenderTarget* Run(VideoProcessingBaseNode& node, D3D11::RenderTarget* input)
    {
        // Comparing against a count taken beforehand allows for targets that were already locked.
        // It does not suit a node that keeps a target between calls, so the frame buffer test
        // calls Process directly.
        const int32_t before = LockedTargets();
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, input);
        // Null is a valid result, and with a null input the inequality would wrongly fail if it
        // were checked regardless.
        if (out)
        {
            EXPECT_NE(out, input);
        }
        EXPECT_EQ(LockedTargets(), before + (out ? 1 : 0)) << "intermediates stay locked";
        return out;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    // Selects the shared effect the nodes use, for reading bound values.
    std::unique_ptr<VisionProcessingUtils> m_utils;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_inputs;
};

// The destination of 0 by 20000 comes out as 4 by 8192, which shows both ends of the clamp.
TEST_F(VideoSimpleFilterNodesGLTest, ResizeClampsTheDestinationAndKeepsTheInputsFormat)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Input(8, 8, [](uint32_t x, uint32_t) { return x < 4 ? 0xFF0000FFu : 0xFF00FF00u; });
    VideoResizeNode node;
    node.m_destinationWidth = 0;
    node.m_destinationHeight = 20000;
    D3D11::RenderTarget* out = Run(node, input);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.width, 4u);
    EXPECT_EQ(out->m_desc.height, 8192u);
    EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
    GiveBack(out);

    // The right half of the source, drawn over the whole output.
    node.m_sourceX = 4;
    // Source and destination are both 4 by 8, so texels map one to one and no red from the left
    // half blends into the expected green.
    node.m_sourceY = 0;
    node.m_sourceWidth = 4;
    node.m_sourceHeight = 8;
    node.m_destinationWidth = 4;
    node.m_destinationHeight = 8;
    out = Run(node, input);
    ASSERT_NE(out, nullptr);
    for (uint32_t texel : Texels(out))
        EXPECT_EQ(texel, 0xFF00FF00u);
    GiveBack(out);
    // With the image's own dimensions both halves are there.
    node.m_useSourceImageDimensions = 1;
    out = Run(node, input);
    ASSERT_NE(out, nullptr);
    // The source rectangle still covers the right half, so red at index 0 proves that it is now
    // ignored. Indices 0 and 3 are the ends of the first row, away from the colour boundary in the
    // middle.
    const std::vector<uint32_t> whole = Texels(out);
    EXPECT_EQ(whole[0], 0xFF0000FFu);
    EXPECT_EQ(whole[3], 0xFF00FF00u);
    GiveBack(out);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoSimpleFilterNodesGLTest, MedianRunsItsPassesAtTheInputsSizeAndLeavesTheInputAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    // The pattern is sparse enough that a 3x3 window inside the image holds at most two white
    // texels of nine, so the median is black. For example (1, 5) gives 22 and (3, 4) gives 33,
    // both multiples of 11 and both in the window around (2, 4).
    D3D11::RenderTarget* input =
        Input(1920, 1080, [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 11 == 0 ? 0xFFFFFFFFu : 0xFF000000u; });
    const std::vector<uint32_t> before = Texels(input);
    VideoMedianFilterNode node;
    node.m_iterations = 3;
    D3D11::RenderTarget* out = Run(node, input);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.width, 1920u);
    EXPECT_EQ(out->m_desc.height, 1080u);
    EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
    // Isolated white pixels do not survive a median.
    const std::vector<uint32_t> after = Texels(out);
    EXPECT_EQ(std::count(after.begin(), after.end(), 0xFFFFFFFFu), 0);
    GiveBack(out);
    // Several iterations need somewhere to write between passes; this shows that the input was not
    // used for it.
    EXPECT_EQ(Texels(input), before);

    const std::map<std::string, int32_t> runs = TechniqueRuns([&] {
        D3D11::RenderTarget* result = nullptr;
        node.Process(m_ctx, result, input);
        GiveBack(result);
    });
    const auto found = runs.find("MedianFilter3x3");
    ASSERT_NE(found, runs.end());
    // One pass per iteration, matching m_iterations.
    EXPECT_EQ(found->second, 3);

    // No iterations: nothing is made, the chain passes the input on.
    node.m_iterations = 0;
    EXPECT_EQ(Run(node, input), nullptr);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoSimpleFilterNodesGLTest, FrameBufferHoldsBetweenGrabInstantsAndShowsLiveWhilePaused)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Step
    {
        float time;
        uint32_t input;
        uint32_t shown;
    };
    const uint32_t a = SimpleFilterRGBA(255, 0, 0, 255);
    const uint32_t b = SimpleFilterRGBA(0, 255, 0, 255);
    const uint32_t c = SimpleFilterRGBA(0, 0, 255, 255);
    const uint32_t d = SimpleFilterRGBA(255, 255, 0, 255);
    const uint32_t e = SimpleFilterRGBA(0, 255, 255, 255);
    // With rate 2, 2.1 has phase 0.1 after 1.9 and is a grab instant, while 2.5 has phase 0.5 and
    // is not, yet still shows its live input because the held frame is replaced on the frame after
    // the instant. The same happens at 4.2 and 4.5. Repeating 4.5 leaves the phase unchanged, so
    // each repeat shows the live input.
    const Step steps[] = {
        {0.5f, a, a}, // the first frame is held
        {1.0f, b, a},
        {1.9f, c, a},
        {2.1f, d, d}, // past 2 s: a grab instant shows the live input...
        {2.5f, e, e}, // ...and the next frame is the new held one
        {3.9f, a, e},
        {4.2f, b, b},
        {4.5f, c, c},
        {4.5f, d, d}, // paused: every frame is a grab instant
        {4.5f, a, a},
    };
    VideoFrameBufferNode node;
    node.m_frameGrabRate.m_currentValue = 2.0f;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "t " << s.time);
        m_ctx.m_time = s.time;
        D3D11::RenderTarget* input = Solid(s.input);
        const int32_t before = LockedTargets();
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, input);
        ASSERT_NE(out, nullptr);
        EXPECT_NE(out, input);
        // Allows two more locked targets: the output and the frame that the node holds for later
        // calls.
        EXPECT_LE(LockedTargets(), before + 2);
        EXPECT_EQ(Texels(out)[0], s.shown);
        GiveBack(out);
        // The last time moves on during held frames too; the next phase comparison depends on it.
        EXPECT_FLOAT_EQ(node.m_lastTime, s.time);
    }

    // Without grabbing it keeps the first frame after a reset.
    node.m_frameGrabActive = 0;
    node.ResetState();
    EXPECT_FALSE(node.m_heldFrame);
    EXPECT_EQ(node.m_refresh, 1);
    for (uint32_t texel : {b, c, d})
    {
        // Times run 5.5, 6.5 and 7.5. At rate 2 the phase falls from 1.5 to 0.5 at the second
        // step, which would be a grab instant, yet b stays because grabbing is off.
        m_ctx.m_time += 1.0f;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, Solid(texel));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Texels(out)[0], b);
        GiveBack(out);
    }
    // The held frame keeps its target locked until the reset, so the count reaches zero only after
    // this call.
    node.ResetState();
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoSimpleFilterNodesGLTest, MotionBlurNeedsAFlowSource)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Solid(SimpleFilterRGBA(10, 20, 30, 255));
    VideoMotionBlurNode node;
    // Set before the first run, so the null result below comes from the missing flow source and
    // not from a zero amount.
    node.m_motionBlurAmount.m_currentValue = 0.75f;
    EXPECT_EQ(Run(node, input), nullptr) << "no flow source passes the input";

    // A flow node that shows a flow texture.
    VideoProcessingBaseNode flowNode;
    D3D11::RenderTarget* flow = Solid(SimpleFilterRGBA(0, 0, 0, 0));
    flowNode.m_overrideTexture = flow->m_texture.Get();
    flowNode.m_endTime = 100000; // in the scene's time window
    node.m_opticalFlowInput.AddNode(&flowNode);
    D3D11::RenderTarget* out = Run(node, input);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.width, 4u);
    EXPECT_FLOAT_EQ(ValueOf<float>("ALPHA"), 0.75f);
    // No motion leaves the picture as it was.
    for (uint32_t texel : Texels(out))
        EXPECT_EQ(texel, SimpleFilterRGBA(10, 20, 30, 255));
    GiveBack(out);
    // flowNode is declared after node and so is destroyed first; the link is cut while both still
    // exist.
    node.m_opticalFlowInput.ClearNodes();
    flowNode.m_overrideTexture = nullptr;
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoSimpleFilterNodesGLTest, SwizzleCodesAndNullCopyReachTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Solid(SimpleFilterRGBA(10, 20, 30, 40));
    struct Case
    {
        int32_t red, green, blue, alpha;
        uint32_t texel;
    };
    // Codes 0 to 3 pick red, green, blue and alpha of the input, and one source may feed several
    // channels. In the last case 3 gives 40 twice, 5 gives a full 255 and 9 gives 0.
    const Case cases[] = {
        {0, 1, 2, 3, SimpleFilterRGBA(10, 20, 30, 40)},
        {2, 0, 1, 3, SimpleFilterRGBA(30, 10, 20, 40)},
        {3, 3, 5, 9, SimpleFilterRGBA(40, 40, 255, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.red << c.green << c.blue << c.alpha);
        VideoSwizzleNode node;
        node.m_redSource = c.red;
        node.m_greenSource = c.green;
        node.m_blueSource = c.blue;
        node.m_alphaSource = c.alpha;
        D3D11::RenderTarget* out = Run(node, input);
        ASSERT_NE(out, nullptr);
        // Index 5 is texel (1, 1) of the 4 by 4 image, an interior one.
        EXPECT_EQ(Texels(out)[5], c.texel);
        GiveBack(out);
    }

    // Every texel differs, with red up to 200 and green up to 160, and the sides are unequal, so a
    // flipped, shifted or transposed copy would not compare equal.
    D3D11::RenderTarget* pattern = Input(6, 3, [](uint32_t x, uint32_t y) { return SimpleFilterRGBA(x * 40, y * 80, 7, 255); });
    VideoNullNode null;
    D3D11::RenderTarget* copy = Run(null, pattern);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_desc.width, 6u);
    EXPECT_EQ(copy->m_desc.height, 3u);
    EXPECT_EQ(copy->m_desc.format, pattern->m_desc.format);
    EXPECT_EQ(Texels(copy), Texels(pattern));
    GiveBack(copy);
    EXPECT_EQ(Run(null, nullptr), nullptr);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VideoSimpleFilterNodesGLTest, OneCallNodesBindTheirValues)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Solid(SimpleFilterRGBA(100, 150, 200, 255));

    VideoMirrorNode mirror;
    mirror.m_positionX.m_currentValue = 0.25f;
    mirror.m_positionY.m_currentValue = 0.75f;
    mirror.m_rotation.m_currentValue = 1.5f;
    D3D11::RenderTarget* out = Run(mirror, input);
    ASSERT_NE(out, nullptr);
    // The effect's semantics are reused between nodes, so their names do not describe the mirror's
    // values. The three inputs differ, so a swapped binding fails.
    EXPECT_FLOAT_EQ(ValueOf<float>("THRESHOLD"), 0.25f);
    EXPECT_FLOAT_EQ(ValueOf<float>("EDGETHRESHOLD"), 0.75f);
    EXPECT_FLOAT_EQ(ValueOf<float>("RESULTSCALE"), 1.5f);
    GiveBack(out);

    for (int32_t clamp : {0, 1})
    {
        SCOPED_TRACE(clamp);
        VideoRangeRemapNode remap;
        remap.m_inMin.m_currentValue = 0.1f;
        remap.m_inMax.m_currentValue = 0.9f;
        remap.m_outMin.m_currentValue = 0.2f;
        remap.m_outMax.m_currentValue = 0.6f;
        remap.m_clampRange = clamp;
        out = Run(remap, input);
        ASSERT_NE(out, nullptr);
        // The four limits travel in one vector, in the order in-min, in-max, out-min, out-max.
        const Core::Vector4 range = ValueOf<Core::Vector4>("SOURCEREGION");
        EXPECT_FLOAT_EQ(range.x, 0.1f);
        EXPECT_FLOAT_EQ(range.y, 0.9f);
        EXPECT_FLOAT_EQ(range.z, 0.2f);
        EXPECT_FLOAT_EQ(range.w, 0.6f);
        EXPECT_EQ(ValueOf<int32_t>("MODE"), clamp);
        EXPECT_FLOAT_EQ(ValueOf<float>("BLENDAMOUNT"), 1.0f);
        GiveBack(out);
    }

    // The levels reach the histogram as its bin range.
    VideoHistogramNormaliseNode histogram;
    histogram.m_minLevel.m_currentValue = 0.25f;
    histogram.m_maxLevel.m_currentValue = 0.75f;
    out = Run(histogram, input);
    ASSERT_NE(out, nullptr);
    int32_t lowest = 0;
    int32_t highest = 0;
    // The expected bins come from the same helper, so this checks that the levels are passed on in
    // the right order, not the bin arithmetic itself.
    VisionProcessingUtils::HistogramBinRange(0.25f, 0.75f, lowest, highest);
    EXPECT_EQ(ValueOf<int32_t>("NUMRAYS"), lowest);
    EXPECT_EQ(ValueOf<int32_t>("RAYLENGTH"), highest);
    EXPECT_FLOAT_EQ(ValueOf<float>("BLENDAMOUNT"), 1.0f);
    GiveBack(out);
    EXPECT_EQ(LockedTargets(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
