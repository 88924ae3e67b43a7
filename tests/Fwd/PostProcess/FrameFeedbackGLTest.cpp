#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Blur/FrameFeedbackPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ReportCapture.h"

// Frame feedback: the ghost count, and on the software rasteriser the
// update rate, the first frame, the previous-frame modes, the ghost weights
// and the children applied to every copy.

namespace Halvenmark::Fwd::FrameFeedbackTests {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 16;
constexpr float kStep = 1.0f / 256.0f;

TEST(FrameFeedbackTest, GhostCountTruncatesAndIsCapped)
{
    struct Case
    {
        float numGhosts;
        int32_t want;
    };
    for (const Case c : {Case{2.999f, 3}, {0.9995f, 1}, {0.5f, 0}, {-4.0f, 0}, {64.0f, 64}, {1000.0f, 64}})
        EXPECT_EQ(FrameFeedbackPostProcess::GhostCount(c.numGhosts), c.want) << c.numGhosts;
    FrameFeedbackPostProcess node;
    Core::Envelope* envelopes[20] = {};
    EXPECT_EQ(node.GetEnvelopes(envelopes, 20), 16);
    EXPECT_EQ(envelopes[2], &node.m_frameRate);
    EXPECT_EQ(envelopes[15], &node.m_numGhosts);
}

TEST(FrameFeedbackTest, PostProcessChildrenStayOutOfTheLayersChain)
{
    RenderManager manager;
    RenderContext ctx;
    ctx.m_renderManager = &manager;
    FrameFeedbackPostProcess node;
    FrameFeedbackPostProcess child;
    child.m_endTime = 1000000;
    node.m_endTime = 1000000;
    node.AddChild(&child);
    node.RenderChildren(nullptr, ctx, &manager);
    EXPECT_EQ(manager.m_postProcesses.GetCount(), 0);
    node.ClearChildren();
}

// A child effect that replaces the image with a flat colour, the red of
// its n-th call taken from a list.
class FlatChild : public BasePostProcessNode
{
public:
    using BasePostProcessNode::Render;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override
    {
        D3D11::RenderTargetCache* cache = ctx.Services()->Cache();
        D3D11::RenderTarget* input = inOut;
        D3D11::RenderTarget* output =
            cache->GetRenderTarget(input->m_desc.width, input->m_desc.height, input->m_desc.format, 1);
        const float red = m_reds.empty() ? 0.5f : m_reds[std::min(m_calls, m_reds.size() - 1)];
        output->Clear(red, 0.0f, 0.0f, 1.0f);
        ++m_calls;
        cache->UnlockRenderTarget(input);
        inOut = output;
    }
    std::vector<float> m_reds;
    size_t m_calls = 0;
};

class FrameFeedbackGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<FrameFeedbackPostProcess>();
        m_node->m_endTime = 1000000;
        m_ctx.m_timeStep = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_context->ClearState();
            if (m_node)
                m_node->ClearChildren();
            m_node.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // One frame at time t with every input texel `value` (alpha 1): the red
    // of the result's texel (5, 7).
    float Frame(float t, float value)
    {
        D3D11::RenderTarget* target = Cache().GetRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
        target->Clear(value, value, value, 1.0f);
        m_ctx.m_time = t;
        m_node->Render(target, m_ctx);
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        float red = 0.0f;
        std::memcpy(&red, bytes.data() + (size_t(7) * kSize + 5) * 16, 4);
        Cache().UnlockRenderTarget(target);
        return red;
    }

    RenderContext m_ctx;
    std::unique_ptr<FrameFeedbackPostProcess> m_node;
};

TEST_F(FrameFeedbackGLTest, FirstFrameShowsTheInputThenThePreviousFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_previousFrameFeedback.m_currentValue = 0.0f;
    m_node->m_feedbackBlend.m_currentValue = 1.0f;
    m_node->m_frameRate.m_currentValue = 1000.0f;
    // No previous frame yet: the feedback blend goes as 0, so the input
    // shows (less the 1/256 every composite takes).
    EXPECT_NEAR(Frame(0.0f, 0.5f), 0.5f - kStep, 1e-4f);
    ASSERT_NE(m_node->GetPreviousFrame(), nullptr);
    // Now the previous frame (this input, less 1/256) is all that shows.
    EXPECT_NEAR(Frame(0.1f, 0.25f), 0.25f - 2 * kStep, 1e-4f);
}

TEST_F(FrameFeedbackGLTest, FrameRateHoldsTheImagesBetweenUpdates)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_previousFrameFeedback.m_currentValue = 0.0f;
    m_node->m_feedbackBlend.m_currentValue = 1.0f;
    m_node->m_frameRate.m_currentValue = 10.0f;
    (void)Frame(0.0f, 0.5f);
    EXPECT_NEAR(Frame(0.05f, 0.25f), 0.5f - 2 * kStep, 1e-4f) << "held";
    EXPECT_NEAR(Frame(0.11f, 0.75f), 0.75f - 2 * kStep, 1e-4f) << "updated 0.1 s on";
    // Paused, every render updates.
    m_ctx.m_timeStep = 0.0f;
    EXPECT_NEAR(Frame(0.12f, 0.25f), 0.25f - 2 * kStep, 1e-4f);
}

TEST_F(FrameFeedbackGLTest, PreviousFrameModesAndAnUnknownModeThatStopsIt)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int32_t mode;
        float want; // second frame's stored previous frame, shown through blend 1
    };
    // Frame 1 stores p1 from input 0.4; frame 2 (input 0.2, feedback 0.5)
    // stores p2 and shows p2 - 1/256.
    const float p1Blend = 0.4f - kStep;
    const float p1Other = 0.4f - (1.0f - 0.4f) / 255.0f;
    const Case cases[] = {
        {"Blend", 0, 0.2f + 0.5f * (p1Blend - 0.2f) - kStep},
        {"Add", 1, (0.2f + 0.5f * p1Other) - (1.0f - (0.2f + 0.5f * p1Other)) / 255.0f},
        {"Max", 2, 0.2f - (1.0f - 0.2f) / 255.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_node->ResetState();
        m_node->m_previousFrameMode = c.mode;
        m_node->m_previousFrameFeedback.m_currentValue = 0.5f;
        m_node->m_feedbackBlend.m_currentValue = 1.0f;
        m_node->m_frameRate.m_currentValue = 1000.0f;
        (void)Frame(0.0f, 0.4f);
        EXPECT_NEAR(Frame(1.0f, 0.2f), c.want - kStep, 1e-4f);
    }
    m_node->ResetState();
    m_node->m_previousFrameMode = 3;
    (void)Frame(0.0f, 0.4f);
    EXPECT_EQ(m_node->GetPreviousFrame(), nullptr);
    EXPECT_NEAR(Frame(1.0f, 0.2f), 0.2f - kStep, 1e-4f) << "the input only";
}

TEST_F(FrameFeedbackGLTest, GhostsWeighTheirCopiesAndChildrenTintEveryCopy)
{
    if (NoDevice())
        GTEST_SKIP();
    FlatChild child;
    child.m_endTime = 1000000;
    // Three ghost copies, then the stored previous frame.
    child.m_reds = {0.2f, 0.4f, 0.6f, 0.9f};
    m_node->AddChild(&child);
    m_node->m_numGhosts.m_currentValue = 2.999f;
    m_node->m_ghostAlpha.m_currentValue = 1.0f;
    m_node->m_previousFrameFeedback.m_currentValue = 0.0f;
    m_node->m_feedbackBlend.m_currentValue = 1.0f;
    m_node->m_frameRate.m_currentValue = 1000.0f;
    // First frame: b is the input (0); the ghost is the weighted mean of
    // the copies (weights 1, 0.8, 0.64) in an 8-bit image.
    const float mean = (0.2f + 0.8f * 0.4f + 0.64f * 0.6f) / (1.0f + 0.8f + 0.64f);
    const float ghost = std::round(mean * 255.0f) / 255.0f;
    EXPECT_NEAR(Frame(0.0f, 0.0f), (0.0f + ghost) / 2.0f - kStep, 2e-3f);
    EXPECT_EQ(child.m_calls, 4u);

    // The tinted previous frame (0.9), fed back in full, is what the
    // second frame blends in.
    child.m_reds = {0.2f, 0.2f, 0.2f, 0.2f};
    child.m_calls = 0;
    m_node->m_previousFrameFeedback.m_currentValue = 1.0f;
    const float red = Frame(1.0f, 0.0f);
    EXPECT_NEAR(red, (0.9f - kStep + 0.2f) / 2.0f - kStep, 3e-3f);
    EXPECT_EQ(child.m_calls, 4u);
    m_node->ClearChildren();
}

TEST_F(FrameFeedbackGLTest, TooManyGhostsAreCappedWithOneReport)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::ReportCapture reports;
    m_node->m_numGhosts.m_currentValue = 1000.0f;
    m_node->m_ghostAlpha.m_currentValue = 0.5f;
    (void)Frame(0.0f, 0.5f);
    (void)Frame(1.0f, 0.5f);
    int32_t capReports = 0;
    for (const TestSupport::CapturedReport& report : reports.Take())
        capReports += report.text.find("Num Ghosts") != std::string::npos ? 1 : 0;
    EXPECT_EQ(capReports, 1);
}

} // namespace
} // namespace Halvenmark::Fwd::FrameFeedbackTests
