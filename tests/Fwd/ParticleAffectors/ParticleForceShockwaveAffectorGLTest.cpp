/*
 * Checks two GPU particle affectors in three ways. The first test reads inputs and envelopes from
 * bare nodes and needs no device. The probe tests put a small effect in m_activeShader that copies
 * the bound parameters into the affector velocity buffer, so reading it back shows what a kernel
 * was given; the other device tests use the shared effects and look at real velocities. A test
 * that applies an affector makes its particles first, sets up node and context, calls ApplyForces
 * and then reads a buffer. The fixture's context is reused between loop passes, so leftovers in it
 * would reach the next case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Core/System/Envelope.h"
#include "Fwd/Particles/Affectors/ParticleGPUForceAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUShockwaveAffectorNode.h"
#include "Scenegraph/Graph/Node.h"

// The force and shockwave affectors: their inputs, what their kernels are
// given, and what the kernels do to particles on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using namespace AffectorTesting;

// Writes what the affectors bound instead of a velocity.
const char kForceAndShockwaveProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
float4x4 World : WORLD;
float4x4 ForceTransform : FORCETRANSFORM;
float TimeDelta : TIMEDELTA;
float AnimationTime : ANIMATIONTIME;
float AffectorRadius : AFFECTORRADIUS;
float Amount : AMOUNT;
int ForceMode : FORCEMODE;
float WaveSize : WAVESIZE;
float WaveDelay : WAVEDELAY;
float TravelSpeed : TRAVELSPEED;
float WaveOffset : WAVEOFFSET;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSParams(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWAffectorVelocityBuffer[0] = World[3];
    RWAffectorVelocityBuffer[1] = ForceTransform[0];
    RWAffectorVelocityBuffer[2] = ForceTransform[3];
    RWAffectorVelocityBuffer[3] = float4(TimeDelta, AnimationTime, AffectorRadius, Amount);
    RWAffectorVelocityBuffer[4] = float4(float(ForceMode), WaveSize, WaveDelay, TravelSpeed);
    RWAffectorVelocityBuffer[5] = float4(WaveOffset, 1.0, 0.0, 0.0);
}

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSParams())); } }
)";

// A node lists its own inputs first and its own envelopes last, so the inputs are indexed from the
// front and the envelopes back from the count. An envelope added behind "Randomness" or "Wave
// Offset" would shift these indices.
TEST(ParticleForceShockwaveAffectorTest, InputsAndEnvelopes)
{
    ParticleGPUForceAffectorNode force;
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(force.GetInputs(inputs, 16), 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Transform Node");
    EXPECT_STREQ(inputs[1]->GetName(), "Force Transformer");
    EXPECT_STREQ(inputs[2]->GetName(), "Affected Emitters");
    Core::Envelope* envelopes[64] = {};
    int32_t count = force.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 3);
    EXPECT_STREQ(envelopes[count - 3]->m_name, "Amount");
    EXPECT_EQ(envelopes[count - 3]->GetCurrentValue(), 1.0f);
    EXPECT_STREQ(envelopes[count - 1]->m_name, "Randomness");
    EXPECT_TRUE(force.RunsInPass(1));
    EXPECT_FALSE(force.RunsInPass(2));

    ParticleGPUShockwaveAffectorNode shockwave;
    ASSERT_GE(shockwave.GetInputs(inputs, 16), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Mask Node");
    EXPECT_TRUE(shockwave.m_maskNodeInput.AllowsNodeType(3 * 1483));
    EXPECT_TRUE(shockwave.m_maskNodeInput.AllowsNodeType(3 * 509));
    count = shockwave.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 6);
    // Both arrays run in the same order. The wave front test further down relies on two of these
    // defaults without setting them: speed 1 and offset 1.
    const char* order[] = {"Simulation Speed", "Radius", "Wave Size", "Wave Delay", "Travel Speed", "Wave Offset"};
    const float values[] = {1.0f, 0.0f, 1.0f, 2.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(envelopes[count - 6 + i]->m_name, order[i]);
        EXPECT_EQ(envelopes[count - 6 + i]->GetCurrentValue(), values[i]);
    }
}

using ParticleForceShockwaveAffectorGLTest = AffectorGLTest;

TEST_F(ParticleForceShockwaveAffectorGLTest, TheSharedEffectsHaveTheirTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUForceAffectorNode force;
    ParticleGPUShockwaveAffectorNode shockwave;
    ExpectEffectWith(force.GetDefaultShader(), {"GenerateAffectorVelocities"});
    ExpectEffectWith(shockwave.GetDefaultShader(), {"GenerateAffectorVelocities"});
}

// Unlinked, the kernel works at the local matrix with the identity as the
// force transform; a linked "Transform Node" replaces the local matrix and
// a "Force Transformer" gives the force transform.
TEST_F(ParticleForceShockwaveAffectorGLTest, TheForceSpaceAndTransformFollowTheLinks)
{
    if (NoDevice())
        GTEST_SKIP();
    // Declared outside the loop so that they outlive the affectors that link to them.
    Scenegraph::Node space, transformer;
    space.m_worldMatrix.SetTranslation(7.0f, 8.0f, 9.0f);
    transformer.m_worldMatrix.SetTranslation(0.0f, 0.0f, 5.0f);
    for (bool linked : {false, true})
    {
        SCOPED_TRACE(linked);
        // The probe writes elements 0 to 5, and six particles give the velocity buffer room for
        // them.
        MakeParticles(std::vector<Float4>(6, Float4{0, 0, 0, 1}));
        ParticleGPUForceAffectorNode force;
        // With a shader in m_activeShader, ApplyForces dispatches the probe in place of the shared
        // effect.
        force.m_activeShader = Probe("ForceProbe.fx", kForceAndShockwaveProbeEffect);
        force.m_localTransform.SetTranslation(1.0f, 2.0f, 3.0f);
        force.m_radius.m_currentValue = 6.0f;
        force.m_forceMode = 2;
        if (linked)
        {
            force.m_transformNodeInput.AddNode(&space);
            force.m_forceTransformerInput.AddNode(&transformer);
        }
        // Deliberately not the 0.5 the buffers carry: the probe reports 0.5 below, which shows
        // that the force takes its step from the buffers and not from the context.
        m_ctx.m_timeStep = 0.25f;
        force.ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> out = ReadBuffer(m_buffers.m_affectorVelocity);
        // Row 3 of a matrix is its translation, so this is 7 from the linked node or 1 from the
        // local matrix.
        EXPECT_EQ(out[0].x, linked ? 7.0f : 1.0f);
        EXPECT_EQ(out[0].z, linked ? 9.0f : 3.0f);
        EXPECT_EQ(out[1].x, 1.0f);
        EXPECT_EQ(out[2].z, linked ? 5.0f : 0.0f);
        EXPECT_EQ(out[2].w, 1.0f);
        // The buffer set's own step; the mode and radius as set.
        EXPECT_EQ(out[3].x, 0.5f);
        EXPECT_EQ(out[3].z, 6.0f);
        EXPECT_EQ(out[4].x, 2.0f);
        // The kernel was given a world translation of 1 or 7, yet the context must show 0 again,
        // or the next affector run with it would work in this one's space.
        EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
        EXPECT_EQ(m_ctx.m_timeStep, 0.25f);
    }
}

// Amount 2 at step 0.5 inside radius 10: a particle at the centre gains
// 1 along Z directly in its velocity; the affector velocity buffer stays
// empty, and a particle outside the radius keeps its velocity.
TEST_F(ParticleForceShockwaveAffectorGLTest, TheForceWritesTheVelocitiesDirectly)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        Core::Vector3 expected;
    };
    // The full gain is 2 x 0.5 = 1. Mode 0 gives it along Z at the centre; modes 1 and 2 give half
    // of it at x = 5, half the radius, along +X and -X.
    for (const Case& c : {Case{0, {0, 0, 1}}, Case{1, {0.5f, 0, 0}}, Case{2, {-0.5f, 0, 0}}})
    {
        SCOPED_TRACE(c.mode);
        MakeParticles({{0, 0, 0, 1}, {5, 0, 0, 1}, {30, 0, 0, 1}});
        ParticleGPUForceAffectorNode force;
        force.m_amount.m_currentValue = 2.0f;
        force.m_radius.m_currentValue = 10.0f;
        force.m_forceMode = c.mode;
        force.ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> velocities = ReadBuffer(m_buffers.m_velocityTime);
        // Modes 1 and 2 are read from the particle at x = 5, because one at the centre has no
        // direction away from it.
        const Float4& half = velocities[c.mode == 0 ? 0 : 1];
        EXPECT_NEAR(half.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(half.z, c.expected.z, 1e-5f);
        // The fourth component is not part of the velocity and has to stay 2 when the kernel
        // writes its result.
        EXPECT_EQ(half.w, 2.0f);
        EXPECT_EQ(velocities[2].x, 0.0f);
        EXPECT_EQ(velocities[2].z, 0.0f);
        for (const Float4& v : ReadBuffer(m_buffers.m_affectorVelocity))
            EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f);
    }
}

// Coefficients (0, 0, 0, 0) dispatch nothing, (0, 0, 0, 0.002) dispatch.
TEST_F(ParticleForceShockwaveAffectorGLTest, AShockwaveWithoutALifeCurveRunsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    for (float last : {0.0f, 0.002f})
    {
        SCOPED_TRACE(last);
        MakeParticles(std::vector<Float4>(6, Float4{0, 0, 0, 1}));
        ParticleGPUShockwaveAffectorNode shockwave;
        shockwave.m_activeShader = Probe("ShockwaveProbe.fx", kForceAndShockwaveProbeEffect);
        // Three zeros and one small value: a single coefficient above the limit is enough to let
        // the pass run.
        const float coefficients[4] = {0.0f, 0.0f, 0.0f, last};
        std::copy(std::begin(coefficients), std::end(coefficients), shockwave.m_lifeEffectCoeffs);
        shockwave.ApplyForces(m_ctx, m_buffers);
        // The probe writes a constant 1 here whatever is bound, so it marks that the kernel ran; 0
        // means that nothing was dispatched.
        EXPECT_EQ(ReadBuffer(m_buffers.m_affectorVelocity)[5].y, last > 0.0f ? 1.0f : 0.0f);
    }
}

// Speed 2 at 1/60 s, the node starting at 0.5 s and the frame at 2 s:
// "TIMEDELTA" 1/30 and "ANIMATIONTIME" twice the local 1.5 s; speed 0
// stands the clock at 0.
TEST_F(ParticleForceShockwaveAffectorGLTest, TheShockwaveRunsOnItsOwnClock)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float speed, step, time;
    };
    // For speed 2 the step is 2 / 60 = 1/30 and the time (2 - 0.5) x 2 = 3. Speed 0 turns both
    // into 0.
    for (const Case& c : {Case{2.0f, 1.0f / 30.0f, 3.0f}, Case{0.0f, 0.0f, 0.0f}})
    {
        SCOPED_TRACE(c.speed);
        MakeParticles(std::vector<Float4>(6, Float4{0, 0, 0, 1}));
        ParticleGPUShockwaveAffectorNode shockwave;
        shockwave.m_activeShader = Probe("ShockwaveProbe.fx", kForceAndShockwaveProbeEffect);
        // Start times count hundredths of a second, so 50 is 0.5 s.
        shockwave.SetStartTime(50);
        shockwave.m_simulationSpeed.m_currentValue = c.speed;
        // The five values from here on all differ, so two parameters bound to each other's names
        // would show.
        shockwave.m_radius.m_currentValue = 4.0f;
        shockwave.m_waveSize.m_currentValue = 0.5f;
        shockwave.m_waveDelay.m_currentValue = 3.0f;
        shockwave.m_travelSpeed.m_currentValue = 6.0f;
        shockwave.m_waveOffset.m_currentValue = 0.75f;
        m_ctx.m_time = 2.0f;
        m_ctx.m_timeStep = 1.0f / 60.0f;
        shockwave.ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> out = ReadBuffer(m_buffers.m_affectorVelocity);
        // Unlike the force, the shockwave takes its step from the context, scaled by its speed.
        EXPECT_NEAR(out[3].x, c.step, 1e-7f);
        EXPECT_NEAR(out[3].y, c.time, 1e-6f);
        EXPECT_EQ(out[3].z, 4.0f);
        EXPECT_EQ(out[4].y, 0.5f);
        EXPECT_EQ(out[4].z, 3.0f);
        EXPECT_EQ(out[4].w, 6.0f);
        EXPECT_EQ(out[5].x, 0.75f);
        // Exact equality, also at speed 0: a step and time scaled to 0 can't be divided back, so
        // the original values have to be kept and restored.
        EXPECT_EQ(m_ctx.m_time, 2.0f);
        EXPECT_EQ(m_ctx.m_timeStep, 1.0f / 60.0f);
    }
}

// One second into the clock the wave front stands at offset 1 + 2 x 1 = 3:
// a particle on it is pushed outwards, ones well inside or beyond the
// radius are not.
TEST_F(ParticleForceShockwaveAffectorGLTest, TheWaveFrontPushesTheParticlesItPasses)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two particles lie at distance 3, on the front but in different directions; the third is at
    // 0.5, well behind it, and the last at 12, outside the radius of 10.
    MakeParticles({{3, 0, 0, 1}, {0, -3, 0, 1}, {0.5f, 0, 0, 1}, {12, 0, 0, 1}});
    ParticleGPUShockwaveAffectorNode shockwave;
    shockwave.m_radius.m_currentValue = 10.0f;
    shockwave.m_travelSpeed.m_currentValue = 2.0f;
    shockwave.m_waveDelay.m_currentValue = 5.0f;
    m_ctx.m_time = 1.0f;
    m_ctx.m_timeStep = 0.5f;
    shockwave.ApplyForces(m_ctx, m_buffers);
    // The shockwave leaves its result in the affector velocity buffer, where the force adds to the
    // particle velocities themselves.
    const std::vector<Float4> out = ReadBuffer(m_buffers.m_affectorVelocity);
    // The push is 2 x 0.5 = 1 away from the centre, so +1 along X for the first particle and -1
    // along Y for the second.
    EXPECT_NEAR(out[0].x, 2.0f * 0.5f, 1e-5f);
    EXPECT_NEAR(out[1].y, -2.0f * 0.5f, 1e-5f);
    EXPECT_EQ(out[2].x, 0.0f);
    EXPECT_EQ(out[3].x, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
