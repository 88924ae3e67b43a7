#include <gtest/gtest.h>

#include "Fwd/Modifiers/FPSValueModifierNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/FakePerformanceClock.h"

namespace Halvenmark::Fwd {
namespace {

constexpr int64_t kTicksPerSecond = 1000000;

// One frame of the node pass: the clock moves by the frame's CPU time first.
void Frame(FPSValueModifierNode& node, TestSupport::FakePerformanceClock& clock, Scenegraph::RenderContext& ctx,
           int32_t index, double cpuSeconds)
{
    clock.Advance(static_cast<int64_t>(cpuSeconds * kTicksPerSecond));
    ctx.m_time = ctx.m_sceneTime = ctx.m_baseTime = 0.02f * static_cast<float>(index);
    ctx.m_timeStep = 0.02f;
    node.Evaluate(nullptr, ctx);
    node.Update(ctx, nullptr);
    // The render visit of the same frame measures nothing more.
    node.SubmitRenderJobs(ctx, nullptr);
}

TEST(FPSValueModifierTest, GPUMillisecondsIsTheMeanOfThousandOverTheRateOfTheLastTenFrames)
{
    TestSupport::FakePerformanceClock clock(kTicksPerSecond);
    FPSValueModifierNode node(clock);
    node.m_endTime = 1 << 30;
    double rate = 0.0;
    node.m_gpuFrameRate = [&rate] { return rate; };
    node.m_mode = FPSValueModifierNode::GPUMilliseconds;
    Scenegraph::RenderContext ctx;
    const double rates[] = {50.0, 100.0, 25.0};
    double sum = 0.0;
    for (int32_t i = 0; i < 3; ++i)
    {
        rate = rates[i];
        Frame(node, clock, ctx, i, 0.01);
        sum += 1000.0 / rate;
        EXPECT_NEAR(node.m_output, sum / (i + 1), 1e-3) << i;
    }
    // Ten frames later only the last ten count.
    rate = 40.0;
    for (int32_t i = 3; i < 13; ++i)
        Frame(node, clock, ctx, i, 0.01);
    EXPECT_NEAR(node.m_output, 25.0, 1e-3);
    // A rate of 0 is floored, not divided by.
    rate = 0.0;
    Frame(node, clock, ctx, 13, 0.01);
    EXPECT_GT(node.m_output, 1000.0f);
}

TEST(FPSValueModifierTest, CPUFigureComesFromTheInjectedClock)
{
    TestSupport::FakePerformanceClock clock(kTicksPerSecond);
    FPSValueModifierNode node(clock);
    node.m_endTime = 1 << 30;
    node.m_gpuFrameRate = [] { return 60.0; };
    Scenegraph::RenderContext ctx;
    for (int32_t i = 0; i < 10; ++i)
        Frame(node, clock, ctx, i, 0.025);
    EXPECT_NEAR(node.m_output, 40.0, 1e-3);
    node.m_mode = FPSValueModifierNode::CPUMilliseconds;
    Frame(node, clock, ctx, 10, 0.025);
    EXPECT_NEAR(node.m_output, 25.0, 1e-3);

    // The output reaches a linked envelope unscaled.
    Scenegraph::Envelope target{"Target", 0.0f};
    node.m_operation = Scenegraph::BaseModifierNode::Replace;
    node.ApplyToEnvelope(ctx, nullptr, &target, 0.0f, 0);
    EXPECT_NEAR(target.m_currentValue, 25.0f, 1e-3f);
}

} // namespace
} // namespace Halvenmark::Fwd
