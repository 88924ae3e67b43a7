/*
 * Checks the FLIP affector's host-side rules without a device: plain nodes are built on the stack
 * and their public fields and getters read back. The step planner and the block count are called
 * as pure functions over tables of cases, so they need no node. The grid test goes through the
 * node instead: a size is set, ApplyForces runs with an empty buffer set, and the size is then
 * read from both the node and the solver it chose.
 */
#include "Fwd/Particles/Affectors/ParticleGPUFlipAffectorNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/RenderContext.h"

// The FLIP fluid affector without a device: its type code, passes, inputs
// and envelopes, the step plan of each time-step mode, and the grid bounds
// a step applies.

namespace Halvenmark::Fwd {
namespace {

using Flip = ParticleGPUFlipAffectorNode;

TEST(ParticleGPUFlipAffectorNodeTest, IsAnAffectorOfItsOwnFamilyInTheEmissionAndPostIntegrationPasses)
{
    Flip node;
    // The code is a product of primes, 3 * 421 * 1861, and the two kinds asked for below are
    // factors of it.
    EXPECT_EQ(node.GetNodeTypeId(), 2350443u);
    EXPECT_TRUE(node.IsAKindOf(421));
    EXPECT_TRUE(node.IsAKindOf(1861));
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(node.RunsInPass(pass), pass == 0 || pass == 2) << pass;
    Fwd::Test::ExpectLeadingInputs(node, {"Bounds Transform", "Affected Emitters", "Procedural Falloff"});
    Fwd::Test::ExpectOwnEnvelopes(node, {&node.m_velocityScale, &node.m_radius, &node.m_simulationSpeed,
                                    &node.m_depthSpread, &node.m_surfaceTension, &node.m_updateFrameRate,
                                    &node.m_blendWeight, &node.m_incomingVelocityScale});
    EXPECT_EQ(node.m_velocityScale.m_currentValue, 1.0f);
    EXPECT_EQ(node.m_updateFrameRate.m_currentValue, 60.0f);
    EXPECT_EQ(node.GetGridWidth(), 256u);
    EXPECT_TRUE(node.m_use3DSolver);
    EXPECT_EQ(node.m_axis2D, 2);
    EXPECT_EQ(node.m_solver3D.m_vorticityScale, 5.0f);
    EXPECT_EQ(node.m_solver2D.m_vorticityScale, 5.0f);
}

// The running mode takes one step of the frame's length and ignores rate and count. The adaptive
// mode divides the frame into steps of 1 / rate: 1/30 s at 60 gives 2 steps, while 1/200 s still
// gives one full step of 1/60 s. The fixed mode takes the stored count, raised to at least 1,
// whatever the frame. In both of the latter a rate below 1 counts as 1, so 0.5 gives steps of 1 s
// and not 2 s.
TEST(ParticleGPUFlipAffectorNodeTest, PlansStepsByTimeStepMode)
{
    struct Case
    {
        int32_t mode;
        float frame, rate;
        int32_t steps;
        uint32_t count;
        float length;
    };
    const Case cases[] = {
        {Flip::kRunning, 1.0f / 30.0f, 60.0f, 4, 1, 1.0f / 30.0f},
        {Flip::kAdaptive, 1.0f / 30.0f, 60.0f, 1, 2, 1.0f / 60.0f},
        {Flip::kAdaptive, 1.0f / 200.0f, 60.0f, 1, 1, 1.0f / 60.0f},
        {Flip::kAdaptive, 1.0f / 30.0f, 0.5f, 1, 1, 1.0f},
        {Flip::kFixed, 1.0f / 30.0f, 0.5f, 3, 3, 1.0f},
        {Flip::kFixed, 1.0f / 30.0f, 120.0f, 0, 1, 1.0f / 120.0f},
        {Flip::kFixed, 1.0f / 30.0f, 120.0f, -5, 1, 1.0f / 120.0f},
    };
    for (const Case& c : cases)
    {
        const Flip::StepPlan plan = Flip::PlanSteps(c.mode, c.frame, c.rate, c.steps);
        EXPECT_EQ(plan.m_count, c.count) << c.mode << " " << c.frame << " " << c.rate;
        EXPECT_FLOAT_EQ(plan.m_length, c.length) << c.mode << " " << c.frame << " " << c.rate;
    }
}

TEST(ParticleGPUFlipAffectorNodeTest, AStepBoundsTheThreeDGridAndStoresTheBoundedSize)
{
    struct Case
    {
        uint32_t width, height, depth;
        uint32_t wantWidth, wantHeight, wantDepth;
    };
    // Width and height are held to 1..512 and depth to 1..256, so 300 becomes 256 in depth
    // although it would fit the other two axes.
    const Case cases[] = {
        {1024, 64, 300, 512, 64, 256},
        {0, 0, 0, 1, 1, 1},
        {512, 2048, 1, 512, 512, 1},
    };
    for (const Case& c : cases)
    {
        Flip node;
        ParticleBufferSet buffers;
        RenderContext ctx;
        node.SetGridSize(c.width, c.height, c.depth);
        // The setter keeps the size as given; the bounds come in with ApplyForces, which also
        // writes them back to the node.
        EXPECT_EQ(node.GetGridWidth(), c.width);
        node.ApplyForces(ctx, buffers);
        EXPECT_EQ(node.GetGridWidth(), c.wantWidth);
        EXPECT_EQ(node.GetGridHeight(), c.wantHeight);
        EXPECT_EQ(node.GetGridDepth(), c.wantDepth);
        EXPECT_EQ(node.m_solver3D.GetWidth(), c.wantWidth);
        EXPECT_EQ(node.m_solver3D.GetDepth(), c.wantDepth);
    }
    // The 2D path takes any size.
    Flip flat;
    ParticleBufferSet buffers;
    RenderContext ctx;
    flat.m_use3DSolver = false;
    flat.SetGridSize(1024, 2048, 300);
    flat.ApplyForces(ctx, buffers);
    EXPECT_EQ(flat.GetGridWidth(), 1024u);
    EXPECT_EQ(flat.m_solver2D.GetWidth(), 1024u);
    EXPECT_EQ(flat.m_solver2D.GetHeight(), 2048u);
}

// Whole blocks of four a side, at least one; the cells past the last whole
// block belong to it (the block passes widen it to the grid's edge).
TEST(ParticleGPUFlipAffectorNodeTest, SolverBlocksAreWholeBlocksOfFour)
{
    // Sizes 5 and 7 stay at one block and 17 at four, because the division by 4 rounds down; 1
    // would give 0 without the lower limit.
    for (const auto& [size, blocks] : std::vector<std::pair<uint32_t, uint32_t>>{
             {1, 1}, {4, 1}, {5, 1}, {7, 1}, {8, 2}, {16, 4}, {17, 4}, {128, 32}})
        EXPECT_EQ(Fluid3DSolver::BlockCount(size), blocks) << size;
}

} // namespace
} // namespace Halvenmark::Fwd
