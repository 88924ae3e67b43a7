#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/PostProcess/Warp/RippleImageWarpNode.h"
#include "Fwd/PostProcess/Warp/SineImageWarpNode.h"
#include "Fwd/PostProcess/Warp/TurbulenceImageWarpNode.h"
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

// The turbulence clock follows the same rules.
TEST(ImageWarpTurbulenceClockTest, TogglingOffAndOnRestartsTheClock)
{
    TurbulenceImageWarpNode warp;
    warp.SetEndTime(1000000);
    warp.m_animationRate.m_value = 1.0f;
    warp.m_animationRate.m_currentValue = 1.0f;
    Scenegraph::RenderContext ctx;
    ctx.m_timeStep = 0.5f;
    warp.UpdateHierarchy(nullptr, ctx, nullptr);
    warp.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_DOUBLE_EQ(warp.m_animationTime, 1.0);
    warp.SetActiveFlag(false);
    warp.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_EQ(warp.m_animationTime, 0.0);
    warp.SetActiveFlag(true);
    warp.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_DOUBLE_EQ(warp.m_animationTime, 0.5);
}

// The ripple's wave sum at time 0 (speed 1, repeat 5, scale 1, sharpness
// 2): all four waves peak at the centre; a zero speed or repeat rate
// takes the peak term as 1 rather than dividing by 0.
TEST(ImageWarpRippleTest, WaveSumHasFourPeaksAtTheCentre)
{
    EXPECT_NEAR(RippleImageWarpNode::WaveSum(0.0f, 0.0f, 1.0f, 5.0f, 1.0f, 2.0f), 4.0f, 1e-6f);
    EXPECT_NEAR(RippleImageWarpNode::WaveSum(0.5f, 0.0f, 1.0f, 5.0f, 1.0f, 2.0f), 0.44340f, 1e-5f);
    for (float speed : {0.0f, 1.0f})
        for (float repeat : {0.0f, 5.0f})
        {
            const float sum = RippleImageWarpNode::WaveSum(0.3f, 0.6f, speed, repeat, 1.0f, 2.0f);
            EXPECT_TRUE(std::isfinite(sum)) << speed << " " << repeat;
        }
    // With no period every peak term is 1: the waves are bare cosines.
    float cosines = 0.0f;
    for (int32_t k = 0; k < RippleImageWarpNode::kWaveCount; ++k)
        cosines += std::cos(0.3f * RippleImageWarpNode::kWaveFrequencies[k]);
    EXPECT_NEAR(RippleImageWarpNode::WaveSum(0.3f, 0.0f, 0.0f, 5.0f, 1.0f, 2.0f), cosines, 1e-5f);
}

// Half the input per side, at least 1: 1920 x 1080 gives 960 x 540 and the
// aspect 1.7778; 3 x 3 and 1 x 1 give 1 x 1, never a zero side.
TEST(ImageWarpTurbulenceTest, NoiseTargetIsHalfTheInputAndNeverEmpty)
{
    struct Case
    {
        uint32_t w, h, nw, nh;
        float aspect;
    };
    const Case cases[] = {{1920, 1080, 960, 540, 1.7778f}, {3, 3, 1, 1, 1.0f}, {1, 1, 1, 1, 1.0f},
                          {1, 64, 1, 32, 1.0f / 32.0f},    {16, 16, 8, 8, 1.0f}};
    for (const Case& c : cases)
    {
        const TurbulenceImageWarpNode::NoiseSize size = TurbulenceImageWarpNode::NoiseTargetSize(c.w, c.h);
        EXPECT_EQ(size.width, c.nw) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.nh) << c.w << "x" << c.h;
        EXPECT_NEAR(TurbulenceImageWarpNode::NoiseAspect(size), c.aspect, 1e-4f) << c.w << "x" << c.h;
    }
}

} // namespace
} // namespace Halvenmark::Fwd::ImageWarpClockTests
