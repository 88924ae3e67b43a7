/*
 * Checks what the spline affector hands to its compute effect and what velocities come out of it.
 * Two of the tests put a probe effect in the affector's place, which writes the bound constants
 * over the first three particle positions, so reading that buffer back shows both whether a pass
 * ran and what it was given. The last test leaves the affector's own effect in charge and reads
 * the affector velocities instead. Tests build splines with MakeStraight and particles with
 * MakeSet, then call ApplyForces with the fixture's context, whose scene time decides which spline
 * windows are open.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/ParticleAffectors/UntouchedParticleValue.h"
#include "Fwd/Particles/Affectors/ParticleGPUSplineAffectorNode.h"
#include "Fwd/Render/BaseShader.h"

// The spline attractor on the software rasteriser: which linked spline it
// binds and with what, nothing without a usable spline, and the velocities
// it gives particles near a straight spline.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::kUntouched;

// Slot 0 receives the point count, the looping flag, the first knot's x
// and the velocity scale; slot 1 the window, radius and rate; slot 2 the
// world's translation and the randomness.
const char kSplineProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
struct Knot { float3 p; float3 n; float3 a; float3 b; float3 u; float3 s; float t0; float t1; float l0; float l1; };
StructuredBuffer<Knot> SplinePointBuffer : SPLINEPOINTBUFFER;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
float4x4 World : WORLD;
int SplinePointCount : SPLINEPOINTCOUNT;
int SplineLooping : SPLINELOOPING;
float VelocityScale : VELOCITYSCALE;
float SplineTimeMin : SPLINETIMEMIN;
float SplineTimeMax : SPLINETIMEMAX;
float AffectorRadius : AFFECTORRADIUS;
float SplineRate : SPLINERATE;
float Randomness : RANDOMNESS;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWPositionLifeBuffer[0] = float4(SplinePointCount, SplineLooping, SplinePointBuffer[0].p.x, VelocityScale);
    RWPositionLifeBuffer[1] = float4(SplineTimeMin, SplineTimeMax, AffectorRadius, SplineRate);
    RWPositionLifeBuffer[2] = float4(World[3].xyz, Randomness);
}

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// A straight spline from (x0, 0, 0) to (x0 + 4, 0, 0).
void MakeStraight(SplineNode& spline, float x0, bool looping)
{
    // Each knot also carries the end of its own segment, so the last one is given a segment of no
    // length. With x0 = 10, knot 0 runs from x = 10 to 14 and knot 1 from 14 to 14. The tangents
    // equal the chord (4, 0, 0), so nothing bends the curve off the x axis.
    Scenegraph::SplinePoint knots[2];
    knots[0].m_position = Core::Vector3(x0, 0.0f, 0.0f);
    knots[0].m_nextPosition = Core::Vector3(x0 + 4.0f, 0.0f, 0.0f);
    knots[0].m_tangent = knots[0].m_nextTangent = Core::Vector3(4.0f, 0.0f, 0.0f);
    knots[1].m_position = knots[1].m_nextPosition = knots[0].m_nextPosition;
    knots[1].m_tangent = knots[1].m_nextTangent = knots[0].m_tangent;
    spline.m_looping = looping;
    spline.SetPoints(knots, 2);
    // A failing ASSERT leaves only this helper, which has to return void for it; the calling test
    // carries on after the failure is recorded.
    ASSERT_TRUE(spline.BuildSpline());
    ASSERT_NE(spline.GetKnotBuffer(), nullptr);
}

// Adds the compiled probe and a fixed scene time to the shared affector fixture, which supplies
// the context, the buffers and the device.
class ParticleSplineAffectorGLTest : public Test::ParticleAffectorGLTest
{
protected:
    void SetUp() override
    {
        ParticleAffectorGLTest::SetUp();
        // A skip raised in the base SetUp ends only that function, so it has to be asked for again
        // here before anything is compiled.
        if (IsSkipped() || NoDevice())
            return;
        m_probe = CompileProbe("SplineProbe.fx", kSplineProbeEffect);
        // With this scene time a spline window from 0 to 100000 is open, while one that starts at
        // 500 has not begun.
        m_ctx.m_sceneTime = 1.0f;
    }

    void TearDown() override
    {
        // The effect is let go before the base class takes down what its own SetUp made.
        m_probe = nullptr;
        ParticleAffectorGLTest::TearDown();
    }

    // Particles of emitter 0 at these points, with the step's buffers.
    void MakeSet(const std::vector<Float4>& points, float timeStep = 0.5f)
    {
        MakeParticles(points, timeStep, true);
    }

    Core::Ref<BaseShader> m_probe;
};

TEST_F(ParticleSplineAffectorGLTest, TheEffectCompilesWithItsInputAndEnvelopes)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUSplineAffectorNode affector;
    Fwd::Test::ExpectAffectorEffect(affector, affector.GetDefaultShader(), 1);
    Fwd::Test::ExpectLeadingInputs(affector, {"Spline Node", "Affected Emitters", "Procedural Falloff"});
    EXPECT_EQ(affector.m_splineNodeInput.m_connectionLimit, Core::kManyLinkInput);
    EXPECT_TRUE(affector.m_splineNodeInput.AllowsNodeType(3 * 1553));
    // The expected envelope order. The defaults below are matched to it by index, so both arrays
    // must change together: the velocity amount and the upper spline time start at 1, the other
    // four at 0.
    const Scenegraph::Envelope* order[] = {&affector.m_velocityAmount, &affector.m_radius,
                                           &affector.m_randomness,     &affector.m_splineRate,
                                           &affector.m_splineTimeMin,  &affector.m_splineTimeMax};
    Fwd::Test::ExpectOwnEnvelopes(affector, {order, order + 6});
    const float defaults[] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(order[i]->m_currentValue, defaults[i]) << i;
    }
}

// Of two linked splines the first in its time window is bound, with its
// point count and closed flag; the world is the affector's local matrix.
TEST_F(ParticleSplineAffectorGLTest, TheFirstSplineInItsWindowIsBoundWithItsClosedFlag)
{
    if (NoDevice())
        GTEST_SKIP();
    // Declared outside the loop so that both splines outlive the affectors that link to them.
    SplineNode first, second;
    MakeStraight(first, 10.0f, false);
    MakeStraight(second, 20.0f, true);
    second.SetEndTime(100000);
    const struct
    {
        const char* name;
        int32_t firstStart;
        // The values that tell the splines apart in the probe's output: the first knot lies at x =
        // 10 on the open spline and at x = 20 on the looping one.
        float knotX;
        float looping;
    } cases[] = {{"first in range", 0, 10.0f, 0.0f}, {"first not yet started", 500, 20.0f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        first.SetStartTime(c.firstStart);
        first.SetEndTime(100000);
        // Three particles are the least that will do, as the probe writes elements 0 to 2 of this
        // buffer.
        MakeSet(std::vector<Float4>(3, Float4{kUntouched, 0, 0, 1}));
        ParticleGPUSplineAffectorNode affector;
        // An effect set here is used in place of the affector's default one.
        affector.m_activeShader = m_probe.Get();
        // Link order is the order of preference. When the first spline starts at 0 it wins
        // although the second is also in range; when it starts at 500 the search moves on to the
        // second.
        affector.m_splineNodeInput.AddNode(&first);
        affector.m_splineNodeInput.AddNode(&second);
        affector.m_localTransform.SetTranslation(0.0f, 5.0f, 0.0f);
        affector.m_velocityAmount.m_currentValue = 2.0f;
        affector.m_splineTimeMin.m_currentValue = 0.25f;
        affector.m_splineTimeMax.m_currentValue = 3.0f;
        affector.m_radius.m_currentValue = 0.5f;
        affector.m_splineRate.m_currentValue = 0.1f;
        affector.m_randomness.m_currentValue = 0.2f;
        affector.ApplyForces(m_ctx, *m_buffers);
        const std::vector<Float4> out = ReadBuffer<Float4>(m_buffers->m_positionLife);
        EXPECT_EQ(out[0].x, 2.0f);
        EXPECT_EQ(out[0].y, c.looping);
        EXPECT_EQ(out[0].z, c.knotX);
        // The velocity amount arrives as set: 2, not scaled by the 0.5 time step of the particle
        // set.
        EXPECT_EQ(out[0].w, 2.0f);
        EXPECT_EQ(out[1].x, 0.25f);
        // The upper time goes through unclamped, even though it lies above its default of 1.
        EXPECT_EQ(out[1].y, 3.0f);
        EXPECT_EQ(out[1].z, 0.5f);
        EXPECT_FLOAT_EQ(out[1].w, 0.1f);
        // Row 3 of the matrix holds the translation, so this is the affector's own offset of 5
        // along y.
        EXPECT_EQ(out[2].y, 5.0f);
        EXPECT_FLOAT_EQ(out[2].w, 0.2f);
        // The affector's matrix was in force only during the pass; a context left unrestored would
        // show 5 here.
        EXPECT_EQ(m_ctx.m_worldMatrix.m[3][1], 0.0f);
    }
}

// No pass runs without a usable spline, and the context is as it was.
TEST_F(ParticleSplineAffectorGLTest, WithoutAUsableSplineNothingRuns)
{
    if (NoDevice())
        GTEST_SKIP();
    // Each spline fails in one respect only: the first never gets points, the second has its
    // window still ahead, the third is built and in range but inactive.
    SplineNode unbuilt, outOfRange, off;
    unbuilt.SetEndTime(100000);
    MakeStraight(outOfRange, 0.0f, false);
    outOfRange.SetStartTime(500);
    outOfRange.SetEndTime(100000);
    MakeStraight(off, 0.0f, false);
    off.SetEndTime(100000);
    off.SetActiveFlag(false);
    const struct
    {
        const char* name;
        SplineNode* spline;
        // What HasActiveSpline should answer. It looks at the link and the active flag, not at the
        // knot buffer or the window, so two cases report true and still must not dispatch.
        bool valid;
    } cases[] = {{"no link", nullptr, false},
                 {"no knot buffer", &unbuilt, true},
                 {"out of range", &outOfRange, true},
                 {"switched off", &off, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeSet(std::vector<Float4>(3, Float4{kUntouched, 0, 0, 1}));
        Core::Matrix world;
        // A scale of 2 makes a leftover affector matrix visible: that one has scale 1 and a y
        // offset of 5, so the checks on world, inverse and translation below would all fail.
        world.SetScaling(2.0f, 2.0f, 2.0f);
        m_ctx.m_worldMatrix = world;
        m_ctx.m_time = 4.0f;
        m_ctx.UpdateWorldMatrices();
        ParticleGPUSplineAffectorNode affector;
        affector.m_activeShader = m_probe.Get();
        affector.m_localTransform.SetTranslation(0.0f, 5.0f, 0.0f);
        if (c.spline)
            affector.m_splineNodeInput.AddNode(c.spline);
        EXPECT_EQ(affector.HasActiveSpline(), c.valid);
        affector.ApplyForces(m_ctx, *m_buffers);
        // Had the probe run, the spline's point count would stand here.
        EXPECT_EQ(ReadBuffer<Float4>(m_buffers->m_positionLife)[0].x, kUntouched);
        EXPECT_EQ(m_ctx.m_worldMatrix.m[1][1], 2.0f);
        EXPECT_EQ(m_ctx.m_inverseWorld.m[1][1], 0.5f);
        EXPECT_EQ(m_ctx.m_worldMatrix.m[3][1], 0.0f);
        EXPECT_EQ(m_ctx.m_time, 4.0f);
    }
}

// A straight spline along x from -2 to 2: a particle off the curve is drawn
// back to the tube round it, one inside the tube moves along the curve at
// the rate, and one past the open end gets no push along.
TEST_F(ParticleSplineAffectorGLTest, ParticlesAreDrawnToTheTubeAndAlongTheCurve)
{
    if (NoDevice())
        GTEST_SKIP();
    SplineNode spline;
    MakeStraight(spline, -2.0f, false);
    spline.SetEndTime(100000);
    // One particle 1.5 above the middle of the curve, one 0.2 above it, and one 1.5 beyond the end
    // at x = 2.
    MakeSet({{0, 1.5f, 0, 1}, {0, 0.2f, 0, 1}, {3.5f, 0, 0, 1}}, 0.5f);
    ParticleGPUSplineAffectorNode affector;
    // No effect is assigned, so ApplyForces falls back on the affector's default shader.
    affector.m_splineNodeInput.AddNode(&spline);
    affector.m_radius.m_currentValue = 0.5f;
    affector.m_splineRate.m_currentValue = 2.0f;
    affector.m_splineTimeMax.m_currentValue = 100.0f;
    affector.ApplyForces(m_ctx, *m_buffers);
    const std::vector<Float4> v = ReadBuffer<Float4>(m_buffers->m_affectorVelocity);
    ASSERT_EQ(v.size(), 3u);
    // Velocity times the 0.5 s step.
    const Float4 expected[] = {{1.0f, -0.5f, 0, 0}, {1.0f, 0, 0, 0}, {-0.5f, 0, 0, 0}};
    // Worked through with radius 0.5 and rate 2: moving along the curve gives 2 * 0.5 = 1 in x.
    // The first particle is 1.5 - 0.5 = 1 outside the tube, which gives -0.5 in y. The third is
    // also 1 outside, but along x, hence -0.5 there and no share from the rate.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].x, expected[i].x, 2e-3f);
        EXPECT_NEAR(v[i].y, expected[i].y, 2e-3f);
        EXPECT_NEAR(v[i].z, 0.0f, 1e-5f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
