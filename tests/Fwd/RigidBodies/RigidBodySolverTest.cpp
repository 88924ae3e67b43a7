/*
 * Pins the rigid-body solver's default settings and three static helpers that need no solver
 * instance: the split of a frame into sub-steps, the velocity factor for one sub-step, and the
 * size limit of the pair list.
 */
#include "Fwd/RigidBodies/RigidBodySolver.h"

#include <gtest/gtest.h>

#include <cmath>

// The rigid-body solver's CPU side: its defaults, the sub-steps of a
// frame, the damping factor and the capped pair list.
namespace Halvenmark::Fwd {
namespace {

TEST(RigidBodySolverTest, DefaultsAreTheDocumentedOnes)
{
    RigidBodySolver solver;
    EXPECT_EQ(solver.m_effect, nullptr);
    EXPECT_EQ(solver.m_mass, 1.0f);
    EXPECT_EQ(solver.m_gravity, 10.0f);
    EXPECT_EQ(solver.m_maxVelocity, 10.0f);
    EXPECT_EQ(solver.m_maxAngularVelocity, 10.0f);
    EXPECT_EQ(solver.m_dampening, 0.0f);
    EXPECT_EQ(solver.m_floorEnabled, 1);
    EXPECT_EQ(solver.m_floorHeight, 0.0f);
    EXPECT_EQ(solver.m_minSubSteps, 5);
}

TEST(RigidBodySolverTest, AFrameTakesOneSubStepPer240thOfASecondAndAtLeastFive)
{
    struct Case
    {
        float dt;
        uint32_t count;
        float step;
    };
    // At 1/60 s the rate asks for 4 sub-steps, so the minimum of 5 wins and each lasts 1/300 s.
    // Frame time is cut off at 0.1 s: 0.2 s still gives 24 steps of 1/240 s, and the rest is not
    // simulated. Zero or negative time gives no steps and a zero step length.
    const Case cases[] = {{1.0f / 60.0f, 5, 1.0f / 300.0f}, {1.0f / 30.0f, 8, 1.0f / 240.0f},
                          {0.05f, 12, 0.05f / 12.0f},       {0.1f, 24, 1.0f / 240.0f},
                          {0.2f, 24, 1.0f / 240.0f},        {0.0f, 0, 0.0f},
                          {-1.0f, 0, 0.0f},                 {0.001f, 5, 0.0002f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "dt " << c.dt);
        const RigidBodySolver::SubSteps steps = RigidBodySolver::SubStepsFor(c.dt, 5);
        EXPECT_EQ(steps.m_count, c.count);
        EXPECT_FLOAT_EQ(steps.m_step, c.step);
    }
    // No fewer than one sub-step whatever the least count.
    EXPECT_EQ(RigidBodySolver::SubStepsFor(0.001f, 0).m_count, 1u);
}

TEST(RigidBodySolverTest, DampeningIsTheFractionLostPerSecondClampedBelowOne)
{
    const float h = 1.0f / 300.0f;
    EXPECT_EQ(RigidBodySolver::DampeningFactor(0.0f, h), 1.0f);
    // The factor is the kept fraction raised to the step length: 0.5^(1/300) is about 0.99769.
    EXPECT_NEAR(RigidBodySolver::DampeningFactor(0.5f, h), 0.9976922f, 1e-6f);
    EXPECT_NEAR(RigidBodySolver::DampeningFactor(1.0f, h), 0.9549926f, 1e-6f);
    EXPECT_EQ(RigidBodySolver::DampeningFactor(5.0f, h), RigidBodySolver::DampeningFactor(1.0f, h));
    // Negative dampening counts as none; a factor above one would speed bodies up.
    EXPECT_EQ(RigidBodySolver::DampeningFactor(-1.0f, h), 1.0f);
    // A whole second of sub-steps at full dampening keeps a millionth.
    float kept = 1.0f;
    for (int i = 0; i < 300; ++i)
        kept *= RigidBodySolver::DampeningFactor(1.0f, h);
    EXPECT_NEAR(kept, 1e-6f, 1e-7f);
    EXPECT_GT(kept, 0.0f);
}

TEST(RigidBodySolverTest, ThePairListIsCappedAtWhatOneDispatchConsumes)
{
    EXPECT_EQ(RigidBodySolver::PairCapacity(2, 3), 6u);
    EXPECT_EQ(RigidBodySolver::PairCapacity(0, 3), 0u);
    // 2048 * 2048 = 4,194,304 lands exactly on the cap.
    EXPECT_EQ(RigidBodySolver::PairCapacity(2048, 2048), RigidBodySolver::kMaxPairs);
    EXPECT_EQ(RigidBodySolver::PairCapacity(10000, 10000), RigidBodySolver::kMaxPairs);
    // Widened first, so that a larger cap cannot wrap in 32 bits and still match.
    EXPECT_EQ(uint64_t(RigidBodySolver::kMaxPairs) * 8, 32u * 1024 * 1024);
}

} // namespace
} // namespace Halvenmark::Fwd
