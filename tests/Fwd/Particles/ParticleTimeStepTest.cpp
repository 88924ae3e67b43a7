#include <gtest/gtest.h>

#include <vector>

#include "Fwd/Particles/Core/ParticleGPUNode.h"

// The time step a particle system simulates per frame: the limits on the
// frame's jump, fixed-rate stepping with interpolation and lock-step.

namespace Halvenmark::Fwd {
namespace {

struct JumpCase
{
    float d;
    float contextStep;
    float expected;
};

TEST(ParticleTimeStepTest, JumpsAreLimitedAndPausedJumpsDropped)
{
    constexpr float kPlaying = 1.0f / 60.0f;
    const JumpCase cases[] = {
        {0.3f, 0.0f, 0.0f},         // paused, forward jump
        {0.3f, 0.00005f, 0.0f},     // below the pause threshold
        {0.3f, kPlaying, 0.1f},     // playing: bounded
        {0.15f, 0.0f, 0.1f},        // paused but within 0.2: bounded
        {-0.6f, kPlaying, 0.0f},    // far backwards
        {-0.6f, 0.0f, 0.0f},
        {-0.3f, 0.0f, 0.0f},        // paused backwards past 0.2
        {-0.3f, kPlaying, -0.1f},
        {-0.15f, kPlaying, -0.1f},
        {0.05f, kPlaying, 0.05f},
        {-0.05f, 0.0f, -0.05f},
    };
    for (const JumpCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " step " << c.contextStep);
        EXPECT_FLOAT_EQ(ParticleGPUPreRender::LimitTimeStep(c.d, c.contextStep), c.expected);
    }
}

TEST(ParticleTimeStepTest, InterpolatedFixedRateStepsOnceInSixFramesAndRisesBySixthsBetween)
{
    float accumulator = 0.0f;
    std::vector<int> stepFrames;
    float lastFraction = 0.0f;
    bool lastStepped = false;
    for (int frame = 0; frame < 60; ++frame)
    {
        const ParticleTimeStep step = ParticleGPUPreRender::AdvanceFixedStep(accumulator, 1.0f / 60.0f, 10.0f, 1);
        if (step.m_timeStep != 0.0f)
        {
            EXPECT_FLOAT_EQ(step.m_timeStep, 0.1f);
            EXPECT_EQ(step.m_fraction, 0.0f);
            stepFrames.push_back(frame);
        }
        else if (!stepFrames.empty() && !lastStepped)
        {
            EXPECT_NEAR(step.m_fraction - lastFraction, 1.0f / 6.0f, 1e-4f) << "frame " << frame;
        }
        // The step frame draws at fraction 0 although a sixth is already
        // gathered towards the next step.
        lastStepped = step.m_timeStep != 0.0f;
        lastFraction = step.m_fraction;
    }
    ASSERT_GE(stepFrames.size(), 9u);
    for (size_t i = 1; i < stepFrames.size(); ++i)
        EXPECT_EQ(stepFrames[i] - stepFrames[i - 1], 6);
}

TEST(ParticleTimeStepTest, InterpolatedFixedRateDropsSurplusWholeSteps)
{
    float accumulator = 0.0f;
    // Half a second in one frame: one step of 0.1 s, the rest dropped.
    const ParticleTimeStep step = ParticleGPUPreRender::AdvanceFixedStep(accumulator, 0.45f, 10.0f, 1);
    EXPECT_FLOAT_EQ(step.m_timeStep, 0.1f);
    EXPECT_LE(accumulator, 0.1f);
    // Backwards time wraps the accumulator into [0, s).
    const ParticleTimeStep back = ParticleGPUPreRender::AdvanceFixedStep(accumulator, -0.1f, 10.0f, 1);
    EXPECT_EQ(back.m_timeStep, 0.0f);
    EXPECT_GE(accumulator, 0.0f);
}

TEST(ParticleTimeStepTest, LockModeStepsByTheRateWheneverTimeMovesForward)
{
    float accumulator = 0.0f;
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_FLOAT_EQ(ParticleGPUPreRender::AdvanceFixedStep(accumulator, 1.0f / 60.0f, 30.0f, 0).m_timeStep,
                        1.0f / 30.0f);
    EXPECT_FLOAT_EQ(ParticleGPUPreRender::AdvanceFixedStep(accumulator, -0.05f, 30.0f, 0).m_timeStep, -0.05f);
    EXPECT_EQ(ParticleGPUPreRender::AdvanceFixedStep(accumulator, 0.0f, 30.0f, 0).m_timeStep, 0.0f);
    // A rate of 0 is taken as 0.001 a second.
    EXPECT_FLOAT_EQ(ParticleGPUPreRender::AdvanceFixedStep(accumulator, 0.01f, 0.0f, 0).m_timeStep, 1000.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
