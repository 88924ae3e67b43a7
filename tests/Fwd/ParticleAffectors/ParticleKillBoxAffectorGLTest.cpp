#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUKillBoxAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/BaseShader.h"

// The kill box on the software rasteriser: which particles are inside the
// box or a distance graph, what "Outside" and the share of slots select,
// and what kill and decay leave of a particle's life.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;

constexpr float kKilled = -1.0f;

class ParticleKillBoxAffectorGLTest : public Test::ParticleAffectorGLTest
{
protected:
    void MakeSet(const std::vector<Float4>& particles, float timeStep = 0.1f) { MakeParticles(particles, timeStep); }

    std::vector<float> Lives()
    {
        std::vector<float> lives;
        for (const Float4& p : ReadBuffer<Float4>(m_buffers->m_positionLife))
            lives.push_back(p.w);
        return lives;
    }
};

TEST_F(ParticleKillBoxAffectorGLTest, TheEffectCompilesAndRunsInThePostIntegrationPassOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUKillBoxAffectorNode box;
    Fwd::Test::ExpectAffectorEffect(box, box.GetDefaultShader(), 2);
    Fwd::Test::ExpectLeadingInputs(box, {"Box Node", "Procedural Node", "Affected Emitters", "Procedural Falloff"});
    EXPECT_TRUE(box.m_boxNodeInput.AllowsNodeType(3));
    EXPECT_TRUE(box.m_proceduralNodeInput.AllowsNodeType(3 * 601));
    EXPECT_FALSE(box.m_proceduralNodeInput.AllowsNodeType(3 * 439));
    Fwd::Test::ExpectOwnEnvelopes(box, {&box.m_particleKillAmount, &box.m_decayRate});
}

// Inside is strictly within -1..1 with a life above -0.01; "Outside" acts
// on everything else, the dead included.
TEST_F(ParticleKillBoxAffectorGLTest, InsideIsStrictlyWithinTheBoxAndAmongTheLiving)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Float4> particles = {
        {0, 0, 0, 1},        // centre
        {1, 0, 0, 1},        // on a face
        {0, -1, 0, 1},       // on the opposite face
        {0.5f, 0.99f, 0, 1}, // just inside
        {2, 0, 0, 1},        // outside
        {0, 0, 0, -0.01f},   // dead at the centre
        {0, 0, 0, -0.005f},  // barely alive at the centre
    };
    struct Case
    {
        uint32_t mode;
        std::vector<bool> killed;
    };
    const Case cases[] = {
        {ParticleGPUKillBoxAffectorNode::kInside, {true, false, false, true, false, false, true}},
        {ParticleGPUKillBoxAffectorNode::kOutside, {false, true, true, false, true, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        MakeSet(particles);
        ParticleGPUKillBoxAffectorNode box;
        box.m_killMode = c.mode;
        box.ApplyForces(m_ctx, *m_buffers);
        const std::vector<float> lives = Lives();
        ASSERT_EQ(lives.size(), particles.size());
        for (size_t i = 0; i < particles.size(); ++i)
            EXPECT_EQ(lives[i], c.killed[i] ? kKilled : particles[i].w) << i;
    }
}

// The share counts slots in blocks of 4096: 0.5 acts on the lower half of
// every block, 0 on none and 1 on all.
TEST_F(ParticleKillBoxAffectorGLTest, TheKillAmountSelectsTheLowerPartOfEveryBlockOfSlots)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t slots = 4096 + 100;
    for (const float amount : {0.5f, 0.0f, 1.0f})
    {
        SCOPED_TRACE(amount);
        MakeSet(std::vector<Float4>(slots, Float4{0, 0, 0, 1}));
        ParticleGPUKillBoxAffectorNode box;
        box.m_particleKillAmount.m_currentValue = amount;
        box.ApplyForces(m_ctx, *m_buffers);
        const std::vector<float> lives = Lives();
        ASSERT_EQ(lives.size(), slots);
        for (uint32_t i : {0u, 2047u, 2048u, 4095u, 4096u, 4096u + 99u})
            EXPECT_EQ(lives[i] == kKilled, float(i % 4096) < amount * 4096.0f) << i;
    }
}

TEST_F(ParticleKillBoxAffectorGLTest, DecayHalvesTheLifeAtTheRateAndDrainsItLinearly)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        float step;
        float rate;
        float life;
    } cases[] = {{1.0f, 1.0f, 0.4f}, {0.5f, 1.0f, 0.6571068f}, {1.0f, 0.0f, 1.0f}, {0.5f, 2.0f, 0.4f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.step << " s at " << c.rate);
        MakeSet({{0, 0, 0, 1}, {3, 0, 0, 1}}, c.step);
        ParticleGPUKillBoxAffectorNode box;
        box.m_killOperation = ParticleGPUKillBoxAffectorNode::kDecay;
        box.m_decayRate.m_currentValue = c.rate;
        box.ApplyForces(m_ctx, *m_buffers);
        const std::vector<float> lives = Lives();
        EXPECT_NEAR(lives[0], c.life, 1e-6f);
        EXPECT_EQ(lives[1], 1.0f);
    }
}

// The box follows the affector, or a linked node, in the system's space;
// the context is as it was afterwards.
TEST_F(ParticleKillBoxAffectorGLTest, TheBoxIsPlacedInTheSystemsSpaceAndTheContextRestored)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node system, linked;
    system.m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
    linked.m_worldMatrix.SetTranslation(15.0f, 0.0f, 0.0f);
    Core::Matrix contextWorld;
    contextWorld.SetScaling(2.0f, 2.0f, 2.0f);
    for (const bool withLink : {false, true})
    {
        SCOPED_TRACE(withLink);
        // Particles at 0 and 5 in the system's space: world 10 and 15.
        MakeSet({{0, 0, 0, 1}, {5, 0, 0, 1}});
        m_buffers->m_system = &system;
        m_ctx.m_worldMatrix = contextWorld;
        m_ctx.m_time = 3.0f;
        m_ctx.UpdateWorldMatrices();
        ParticleGPUKillBoxAffectorNode box;
        box.m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
        if (withLink)
            box.m_boxNodeInput.AddNode(&linked);
        box.ApplyForces(m_ctx, *m_buffers);
        const std::vector<float> lives = Lives();
        EXPECT_EQ(lives[0], withLink ? 1.0f : kKilled);
        EXPECT_EQ(lives[1], withLink ? kKilled : 1.0f);
        EXPECT_EQ(m_ctx.m_worldMatrix.m[0][0], 2.0f);
        EXPECT_EQ(m_ctx.m_inverseWorld.m[0][0], 0.5f);
        EXPECT_EQ(m_ctx.m_time, 3.0f);
        m_buffers->m_system = nullptr;
    }
}

// An effect without the technique runs nothing and leaves the context as
// it was; clearing it brings back the shared one.
TEST_F(ParticleKillBoxAffectorGLTest, AnEffectWithoutTheTechniqueRunsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Ref<BaseShader> empty = Core::MakeRefAdopted(new BaseShader());
    MakeSet({{0, 0, 0, 1}});
    Core::Matrix contextWorld;
    contextWorld.SetScaling(2.0f, 2.0f, 2.0f);
    m_ctx.m_worldMatrix = contextWorld;
    m_ctx.UpdateWorldMatrices();
    ParticleGPUKillBoxAffectorNode box;
    box.m_activeShader = empty.Get();
    box.ApplyForces(m_ctx, *m_buffers);
    EXPECT_EQ(Lives()[0], 1.0f);
    EXPECT_EQ(m_ctx.m_worldMatrix.m[0][0], 2.0f);
    EXPECT_EQ(m_ctx.m_inverseWorld.m[0][0], 0.5f);
    box.m_activeShader = nullptr;
    box.ApplyForces(m_ctx, *m_buffers);
    EXPECT_EQ(box.m_activeShader, box.GetDefaultShader());
    EXPECT_EQ(Lives()[0], kKilled);
}

// A linked graph replaces the box while it is switched on and in its time
// window, with no life test; otherwise the box decides.
TEST_F(ParticleKillBoxAffectorGLTest, AGraphReplacesTheBoxOnlyWhileItIsOnAndInRange)
{
    if (NoDevice())
        GTEST_SKIP();
    // A sphere of radius 3 at the origin; the box is the unit cube.
    const std::vector<Float4> particles = {{2, 0, 0, 1}, {0, 0, 0, -0.5f}, {0.5f, 0, 0, 1}, {4, 0, 0, 1}};
    struct Case
    {
        const char* name;
        bool active;
        int32_t start;
        std::vector<float> lives;
    };
    const Case cases[] = {
        {"graph", true, 0, {kKilled, kKilled, kKilled, 1.0f}},
        {"switched off", false, 0, {1.0f, -0.5f, kKilled, 1.0f}},
        {"not yet started", true, 500, {1.0f, -0.5f, kKilled, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeSet(particles);
        MeshingBaseRootNode root;
        MeshingPrimitiveNode sphere;
        sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
        // The world transform the scene's update would form.
        sphere.m_worldMatrix.SetScaling(3.0f, 3.0f, 3.0f);
        sphere.SetEndTime(100000);
        root.AddChild(&sphere);
        root.SetActiveFlag(c.active);
        root.SetStartTime(c.start);
        root.SetEndTime(100000);
        m_ctx.m_sceneTime = 1.0f;
        ParticleGPUKillBoxAffectorNode box;
        box.m_proceduralNodeInput.AddNode(&root);
        box.ApplyForces(m_ctx, *m_buffers);
        EXPECT_EQ(box.GetGeneratedShader().GetCompiledShader() != nullptr, c.active && c.start == 0);
        const std::vector<float> lives = Lives();
        for (size_t i = 0; i < particles.size(); ++i)
            EXPECT_EQ(lives[i], c.lives[i]) << i;
        root.RemoveChild(&sphere);
    }
}

// Inside a particle system the box runs after integration: what the first
// step emitted inside a large box is dead after the second; "Outside"
// leaves it.
TEST_F(ParticleKillBoxAffectorGLTest, InASystemTheBoxKillsInThePostIntegrationPass)
{
    if (NoDevice())
        GTEST_SKIP();
    auto box = std::make_unique<ParticleGPUKillBoxAffectorNode>();
    Fwd::Test::OneEmitterSystem particles(*box);
    box->m_worldMatrix.SetScaling(10.0f, 10.0f, 10.0f);
    m_ctx.m_timeStep = 0.1f;
    const struct
    {
        uint32_t mode;
        size_t live;
    } cases[] = {{ParticleGPUKillBoxAffectorNode::kInside, 0}, {ParticleGPUKillBoxAffectorNode::kOutside, 32}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        box->m_killMode = c.mode;
        particles.m_root->RequestReset();
        for (int step = 0; step < 2; ++step)
            particles.Step(m_ctx);
        size_t live = 0;
        for (const Float4& p : ReadBuffer<Float4>(particles.Buffers().m_positionLife))
            live += p.w > 0.0f ? 1 : 0;
        EXPECT_EQ(live, c.live);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
