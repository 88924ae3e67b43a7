/*
 * Renders uniform images through FeedbackBlurPostProcess at chosen times and reads single texels,
 * so that a change from the input's value can only come from the history or from a colour ramp.
 * Frame makes one render at a given time, and the history carries over from call to call because
 * the fixture keeps one node. The layer test goes through Execute and a RenderManager, while the
 * ramp test puts a probe effect in the node's m_shader and makes a new node for each case. Ramps,
 * probe and layers belong to the fixture, which frees them in a fixed order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Blur/FeedbackBlurPostProcess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

// The feedback stretch and blur on the software rasteriser: the fading
// history, its restart at the start of the timeline, and the layer it
// works on, and the colour ramp handed to an effect chosen with "Shader".

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFeedbackBlurRampProbe;
extern const size_t kFeedbackBlurRampProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd::FeedbackBlurTests {
namespace {

using Platform::Gpu::Format;

// The side of every target here; RedAt relies on it for the length of a row.
constexpr uint32_t kSize = 16;

TEST(FeedbackBlurTest, ReportsItsEnvelopesAndTheColourRampFirst)
{
    FeedbackBlurPostProcess node;
    Core::Envelope* envelopes[12] = {};
    // Nine entries in a fixed order, with the node's own from index 2 to 8. The array has room for
    // twelve, so extra ones would show in the count.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 12), 9);
    EXPECT_EQ(envelopes[2], &node.m_noiseAmount);
    EXPECT_EQ(envelopes[8], &node.m_stretchFalloff);
    Core::NodeInput* inputs[4] = {};
    // At least one, not exactly one: further inputs may follow, but the ramp has to stay at index
    // 0.
    ASSERT_GE(node.GetInputs(inputs, 4), 1);
    EXPECT_EQ(inputs[0], &node.m_colourRamp);
}

class FeedbackBlurGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<FeedbackBlurPostProcess>();
        m_node->m_blurScale.m_currentValue = 4.0f;
        // Position and falloff are zeroed so that the stretch has its full effect at the
        // right-hand edge, where Frame reads.
        m_node->m_stretchPosition.m_currentValue = 0.0f;
        m_node->m_stretchFalloff.m_currentValue = 0.0f;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // The manager forgets the layers and the context its bindings before anything is
            // freed. The node goes before the ramps and the probe, which it may point to, and the
            // layers give their targets back while the device still exists.
            m_manager.ResetFrame();
            m_context->ClearState();
            m_node.reset();
            m_ramps.clear();
            m_probe = nullptr;
            for (RenderLayer* layer : {&m_first, &m_second})
            {
                layer->ReleaseTargets();
                layer->m_compositionBuffer.Reset();
            }
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    static float RedAt(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y)
    {
        // A texel is 16 bytes and red is its first float; memcpy avoids reading a float through a
        // byte pointer.
        float red = 0.0f;
        std::memcpy(&red, bytes.data() + (size_t(y) * kSize + x) * 16, 4);
        return red;
    }

    // One frame at time t on a uniform input: the result's red at the
    // right-hand edge, where the stretch is greatest.
    float Frame(float t, float value)
    {
        D3D11::RenderTarget* target = Cache().GetRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
        target->Clear(value, value, value, 1.0f);
        m_ctx.m_time = t;
        m_node->Render(target, m_ctx);
        // Column 15, the last one, in row 7 near the middle.
        const float red = RedAt(Read(*target->m_texture), kSize - 1, 7);
        Cache().UnlockRenderTarget(target);
        return red;
    }

    // A ramp of one colour (every texel of its texture is that colour) in
    // the window from 0 to `end` seconds.
    ColourRampNode* AddRamp(float r, float g, float b, float end = 10.0f)
    {
        auto ramp = std::make_unique<ColourRampNode>();
        ramp->m_startTime = 0;
        // Times on the node are in hundredths of a second: 10 s is stored as 1000 and 0.5 s as 50.
        ramp->m_endTime = decltype(ramp->m_endTime)(end * 100.0f);
        ramp->m_colourCount = 1;
        const float colour[4] = {r, g, b, 1.0f};
        for (int c = 0; c < 4; ++c)
            ramp->m_colourEnvelopes[c].m_currentValue = colour[c];
        m_ramps.push_back(std::move(ramp));
        // The raw pointer stays valid when the vector grows, because only the owning pointers move
        // and not the ramps.
        return m_ramps.back().get();
    }

    RenderContext m_ctx;
    RenderManager m_manager;
    std::vector<std::unique_ptr<ColourRampNode>> m_ramps;
    Core::Ref<BaseShader> m_probe;
    RenderLayer m_first;
    RenderLayer m_second;
    std::unique_ptr<FeedbackBlurPostProcess> m_node;
};

TEST_F(FeedbackBlurGLTest, HistoryOutshinesADimmerFrameAndFeedbackZeroDropsIt)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_feedback.m_currentValue = 1.0f;
    EXPECT_NEAR(Frame(1.0f, 1.0f), 1.0f, 1e-3f);
    // 0.1 s after a white frame the dim input of 0.2 still gives more than 0.85: the faded history
    // is brighter than the new blur and replaces it.
    const float trail = Frame(1.1f, 0.2f);
    EXPECT_GT(trail, 0.85f) << "the brighter history wins";
    ASSERT_NE(m_node->GetHistory(), nullptr);

    // Drops the white history, so the second half starts with none and depends on the feedback of
    // 0 alone.
    m_node->ResetState();
    m_node->m_feedback.m_currentValue = 0.0f;
    (void)Frame(1.0f, 1.0f);
    EXPECT_NEAR(Frame(1.1f, 0.2f), 0.2f, 1e-3f) << "only the current blur";
}

TEST_F(FeedbackBlurGLTest, TheTrailRestartsAtTheStartOfTheTimeline)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_feedback.m_currentValue = 1.0f;
    (void)Frame(1.0f, 1.0f);
    // The time jumps back from 1.0 to 0.01. A kept history would give a value near 1, as feedback
    // is 1, so 0.2 shows that it was dropped.
    EXPECT_NEAR(Frame(0.01f, 0.2f), 0.2f, 1e-3f);
}

TEST_F(FeedbackBlurGLTest, RunsOnTheFirstLayerWhicheverIsCurrent)
{
    if (NoDevice())
        GTEST_SKIP();
    m_manager.AddRenderLayer(&m_first);
    m_manager.AddRenderLayer(&m_second);
    for (RenderLayer* layer : {&m_first, &m_second})
    {
        layer->m_compositionBuffer = Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(layer->m_compositionBuffer.Get(), nullptr);
        layer->m_compositionBuffer->Clear(0.5f, 0.5f, 0.5f, 1.0f);
    }
    // Both targets are noted before Execute, since the first layer is expected to end up with
    // another one.
    D3D11::RenderTarget* const second = m_second.m_compositionBuffer.Get();
    D3D11::RenderTarget* const first = m_first.m_compositionBuffer.Get();
    m_ctx.m_renderManager = &m_manager;
    m_ctx.m_currentRenderLayer = &m_second;
    m_ctx.m_time = 1.0f;
    m_node->Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_second.m_compositionBuffer.Get(), second);
    // The result arrives as a new target in the first layer, and a uniform 0.5 comes through the
    // blur unchanged.
    EXPECT_NE(m_first.m_compositionBuffer.Get(), first);
    EXPECT_NEAR(RedAt(Read(*m_first.m_compositionBuffer->m_texture), 3, 3), 0.5f, 1e-3f);
}

TEST_F(FeedbackBlurGLTest, TheFirstColourRampLinkedReachesAnEffectChosenWithShader)
{
    if (NoDevice())
        GTEST_SKIP();
    m_probe = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(m_probe->Create(EmbeddedEffectBlob::kFeedbackBlurRampProbe,
                                EmbeddedEffectBlob::kFeedbackBlurRampProbeSize, 0));
    ColourRampNode* const red = AddRamp(0.2f, 0.6f, 1.0f);
    ColourRampNode* const blue = AddRamp(0.0f, 0.0f, 1.0f);
    // Its window ends at 0.5 s and the frames run at 1.0 s, so it counts as inactive.
    ColourRampNode* const ended = AddRamp(1.0f, 1.0f, 0.0f, 0.5f);
    FeedbackBlurPostProcess other;
    struct Case
    {
        const char* name;
        std::vector<Core::BaseNode*> links;
        float expected[4];
    };
    // Zero in all four channels means that no ramp arrived. Each ramp has alpha 1, so the two
    // outcomes cannot be mistaken for each other, even where a ramp has black channels.
    const Case cases[] = {
        {"no ramp", {}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"one ramp", {red}, {0.2f, 0.6f, 1.0f, 1.0f}},
        {"first of two", {red, blue}, {0.2f, 0.6f, 1.0f, 1.0f}},
        {"a node that is no ramp is passed over", {&other, blue}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"only a node that is no ramp", {&other}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"a ramp outside its window is passed over", {ended, red}, {0.2f, 0.6f, 1.0f, 1.0f}},
        {"only a ramp outside its window", {ended}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new node for every case, so links from the case before do not remain.
        m_node = std::make_unique<FeedbackBlurPostProcess>();
        m_node->m_shader = m_probe.Get();
        // Links are added in the listed order, which decides which ramp is the first.
        for (Core::BaseNode* link : c.links)
            m_node->m_colourRamp.AddNode(link);
        D3D11::RenderTarget* target = Cache().GetRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
        target->Clear(0.5f, 0.5f, 0.5f, 1.0f);
        m_ctx.m_time = 1.0f;
        m_node->Render(target, m_ctx);
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        Cache().UnlockRenderTarget(target);
        // The first and the last texel, to show that the ramp's colour reaches both ends of the
        // target.
        for (uint32_t at : {0u, kSize * kSize - 1})
        {
            float texel[4];
            std::memcpy(texel, bytes.data() + size_t(at) * 16, sizeof(texel));
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(texel[k], c.expected[k], 1.0f / 255.0f) << "texel " << at << " channel " << k;
        }
        // The context lets go of the node's bindings first, then the node of the probe, which the
        // fixture keeps for the next case. The node is gone before `other` leaves scope, so it
        // never links to a destroyed node.
        m_context->ClearState();
        m_node->m_shader = nullptr;
        m_node.reset();
    }
}

} // namespace
} // namespace Halvenmark::Fwd::FeedbackBlurTests
