#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/PostProcess/Warp/SineImageWarpNode.h"
#include "Scenegraph/Render/RenderContext.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ImageWarpClockTests {
namespace {

// The clock of a time-driven warp, driven the way the scene drives it:
// one UpdateHierarchy (in the hierarchy) or one Update (free-standing)
// per frame.
class ImageWarpClockTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_warp = std::make_unique<SineImageWarpNode>();
        m_warp->SetEndTime(1000000);
        m_warp->m_animationRate.m_value = kRate;
        m_warp->m_animationRate.m_currentValue = kRate;
    }
    // One frame at scene time `time` with the frame step `step`.
    void Frame(float time, float step)
    {
        m_ctx.m_time = time;
        m_ctx.m_sceneTime = time;
        m_ctx.m_timeStep = step;
        if (GetParam())
            m_warp->UpdateHierarchy(nullptr, m_ctx, nullptr);
        else
            m_warp->Update(m_ctx, nullptr);
    }

    static constexpr float kRate = 2.0f;
    static constexpr float kStep = 1.0f / 60.0f;
    std::unique_ptr<SineImageWarpNode> m_warp;
    Scenegraph::RenderContext m_ctx;
};

TEST_P(ImageWarpClockTest, BothModesReachRateTimesOnePlayedSecond)
{
    for (int32_t mode : {ImageWarp::kRunningLoopable, ImageWarp::kLockedToTimecode})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        m_warp->ResetState();
        m_warp->m_accumulateTime = mode;
        for (int32_t i = 1; i <= 60; ++i)
            Frame(float(i) * kStep, kStep);
        EXPECT_NEAR(m_warp->m_animationTime, kRate * 1.0, 1e-4);
    }
}

// The timeline standing still (the same context time again) with a frame
// step: the accumulated clock runs on by rate × step.
TEST_P(ImageWarpClockTest, RepeatedContextTimeStillAdvancesTheAccumulatedClock)
{
    m_warp->m_accumulateTime = ImageWarp::kRunningLoopable;
    Frame(0.5f, kStep);
    const double before = m_warp->m_animationTime;
    Frame(0.5f, kStep);
    EXPECT_NEAR(m_warp->m_animationTime - before, double(kRate) * double(kStep), 1e-7);
    Frame(0.5f, kStep);
    EXPECT_NEAR(m_warp->m_animationTime - before, 2.0 * double(kRate) * double(kStep), 1e-7);
}

// Switched off, or outside its time window, the warp is reset and its
// clock stays 0; switched on again it counts from 0.
TEST_P(ImageWarpClockTest, TogglingOffAndOnRestartsTheClock)
{
    m_warp->m_accumulateTime = ImageWarp::kRunningLoopable;
    for (int32_t i = 1; i <= 10; ++i)
        Frame(float(i) * kStep, kStep);
    EXPECT_NEAR(m_warp->m_animationTime, 10.0 * kRate * kStep, 1e-5);
    m_warp->SetActiveFlag(false);
    Frame(11 * kStep, kStep);
    EXPECT_EQ(m_warp->m_animationTime, 0.0);
    m_warp->SetActiveFlag(true);
    Frame(12 * kStep, kStep);
    EXPECT_NEAR(m_warp->m_animationTime, double(kRate) * double(kStep), 1e-7);

    m_warp->SetEndTime(10);
    Frame(0.5f, kStep);
    EXPECT_EQ(m_warp->m_animationTime, 0.0);
}

INSTANTIATE_TEST_SUITE_P(HierarchyAndFreeStanding, ImageWarpClockTest, testing::Bool());

} // namespace
} // namespace Halvenmark::Fwd::ImageWarpClockTests
