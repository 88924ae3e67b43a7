/*
 * Runs the curl noise affector on a device through its entry points for particles, trail points
 * and 2D and 3D fields. A probe effect reports the bound constants, one texel of the noise table
 * and the trail dispatch, while the last two tests run the shared effect and look at real
 * velocities. The affector derives its own step and noise time from the context and its speed,
 * turns the noise table on the CPU, uploads it and dispatches; the context must afterwards hold
 * the caller's values. Particles, shader and context have to be in place before a pass is run.
 */
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "D3D11/Texture.h"
#include "Scenegraph/Graph/Node.h"

// The curl noise affector on the software rasteriser: what its kernels are
// given, the gate, the trail grid and the additive field passes.

namespace Halvenmark::Fwd {
namespace {

using namespace AffectorTesting;

// Each technique writes what the affector bound instead of a velocity.
const char kCurlNoiseProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);
uint MaxNumParticles : MAXNUMPARTICLES;
float AffectorRadius : AFFECTORRADIUS;
float NoiseScale : NOISESCALE;
float CurlNoiseAmount : CURLNOISEAMOUNT;
float PositionRandomness : POSTIIONRANDOMESS;
float TimeDelta : TIMEDELTA;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
float4x4 AffectorVelocityTransform : AFFECTORVELOCITYTRANSFORM;
Texture2D FlowNoiseTexture : FLOWNOISETEXTURE;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSParams(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWAffectorVelocityBuffer[0] = float4(AffectorRadius, NoiseScale, CurlNoiseAmount, PositionRandomness);
    RWAffectorVelocityBuffer[1] = float4(TimeDelta, float(MaxNumParticles), 0.0, 0.0);
    RWAffectorVelocityBuffer[2] = LifeEffectCoeffs;
    RWAffectorVelocityBuffer[3] = AffectorVelocityTransform[0];
    RWAffectorVelocityBuffer[4] = AffectorVelocityTransform[3];
    RWAffectorVelocityBuffer[5] = FlowNoiseTexture.Load(int3(1, 219, 0));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSTrail(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    RWTrailPositionBuffer[index] = float4(float(index), float(DispatchGroupCount), float(MaxNumParticles), TimeDelta);
}

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSParams())); } }
technique11 GenerateTrailAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSTrail())); } }
)";

class ParticleGPUCurlNoiseAffectorNodeGLTest : public AffectorGLTest
{
protected:
    // Set up the affector and m_ctx before calling this, since the pass runs in here. The result
    // holds one element per particle; the probe fills the first six, and when the gate stops the
    // pass they stay zero.
    std::vector<Float4> RunProbe(ParticleGPUCurlNoiseAffectorNode& affector)
    {
        // Made anew on each call, so that nothing written by an earlier case can pass for this
        // one's output.
        MakeParticles(std::vector<Float4>(8, Float4{0, 0, 0, 1}));
        affector.m_activeShader = Probe("CurlNoiseProbe.fx", kCurlNoiseProbeEffect);
        affector.ApplyForces(m_ctx, m_buffers);
        return ReadBuffer(m_buffers.m_affectorVelocity);
    }
};

TEST_F(ParticleGPUCurlNoiseAffectorNodeGLTest, TheSharedEffectHasItsFourTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCurlNoiseAffectorNode first, second;
    ExpectEffectWith(first.GetDefaultShader(), kVelocityTechniques);
    // The same pointer from both nodes: the effect is made once and shared, not compiled for each
    // affector.
    EXPECT_EQ(second.GetDefaultShader(), first.GetDefaultShader());
}

// Speed 2 at a 1/60 s step, the node starting at 1 s and the frame at 3 s:
// the kernel steps 1/30 s and the table is turned to (3 - 1) x 2 x 0.15.
TEST_F(ParticleGPUCurlNoiseAffectorNodeGLTest, TheKernelRunsOnTheAffectorsClock)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float speed;
        float expectedStep;
        float noiseTime;
    };
    // With speed 0 both the step and the noise time are 0, so the table must equal the unturned
    // one.
    for (const Case& c : {Case{2.0f, 1.0f / 30.0f, 0.6f}, Case{0.0f, 0.0f, 0.0f}})
    {
        SCOPED_TRACE(c.speed);
        ParticleGPUCurlNoiseAffectorNode affector;
        // Hundredths of a second, so 100 is the 1 s start.
        affector.SetStartTime(100);
        affector.m_fluidSimulationSpeed.m_currentValue = c.speed;
        affector.m_radius.m_currentValue = 4.0f;
        affector.m_randomness.m_currentValue = 0.25f;
        // Moves the affector but must not show in the velocity transform, whose translation row is
        // expected to stay 0 below.
        affector.m_localTransform.SetTranslation(1.0f, 2.0f, 3.0f);
        m_ctx.m_time = 3.0f;
        m_ctx.m_timeStep = 1.0f / 60.0f;
        const std::vector<Float4> out = RunProbe(affector);
        EXPECT_NEAR(out[0].x, 4.0f, 1e-6f);
        // Noise size and amount keep their defaults of 1 and 10, which are bound as 7.142857 and
        // 10 / 128 = 0.078125.
        EXPECT_NEAR(out[0].y, 7.142857f, 1e-5f);
        EXPECT_NEAR(out[0].z, 0.078125f, 1e-7f);
        EXPECT_EQ(out[0].w, 0.25f);
        EXPECT_NEAR(out[1].x, c.expectedStep, 1e-7f);
        EXPECT_EQ(out[2].x, 1.0f);
        // Nothing on "Velocity Transform": the identity.
        EXPECT_EQ(out[3].x, 1.0f);
        EXPECT_EQ(out[3].y, 0.0f);
        EXPECT_EQ(out[4].x, 0.0f);
        EXPECT_EQ(out[4].w, 1.0f);

        // A second node is turned straight to the expected noise time. Its table serves as the
        // reference, compared with a tolerance because the affector reaches that time through its
        // own float arithmetic.
        ParticleGPUCurlNoiseAffectorNode reference;
        reference.UpdateFlowNoiseTable(c.noiseTime);
        const auto& expected = reference.GetFlowNoiseTable();
        const auto& table = affector.GetFlowNoiseTable();
        for (int k = 0; k < 256; ++k)
            for (int t = 0; t < 4; ++t)
                for (int i = 0; i < 4; ++i)
                    ASSERT_NEAR(table[k][t][i], expected[k][t][i], 1e-6f) << k << " " << t << " " << i;
        // The upload is what the kernel reads.
        EXPECT_EQ(out[5].x, table[219][1][0]);
        EXPECT_EQ(out[5].z, table[219][1][2]);
        // The texture is 4 texels wide and 256 high with four floats a texel, 4096 floats in all.
        // The size is asserted first because the index below would otherwise run past a shorter
        // result.
        const std::vector<float> texels = ReadFloats(Read(*affector.GetFlowNoiseTexture()));
        ASSERT_EQ(texels.size(), 256u * 4 * 4);
        // Row k, texel t, component c lies at (k x 4 + t) x 4 + c, here (748 + 2) x 4 + 1 = 3001.
        EXPECT_EQ(texels[(187 * 4 + 2) * 4 + 1], table[187][2][1]);

        // The context is as it was.
        EXPECT_EQ(m_ctx.m_time, 3.0f);
        EXPECT_EQ(m_ctx.m_timeStep, 1.0f / 60.0f);
        // The affector's local translation of 1 must not remain in the context's world matrix.
        EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
    }
}

TEST_F(ParticleGPUCurlNoiseAffectorNodeGLTest, ALinkedVelocityTransformIsBound)
{
    if (NoDevice())
        GTEST_SKIP();
    // Declared before the affector, so it is destroyed after the node that links to it.
    Scenegraph::Node linked;
    linked.m_worldMatrix.SetTranslation(5.0f, 6.0f, 7.0f);
    ParticleGPUCurlNoiseAffectorNode affector;
    affector.m_velocityTransformInput.AddNode(&linked);
    const std::vector<Float4> out = RunProbe(affector);
    EXPECT_EQ(out[4].x, 5.0f);
    EXPECT_EQ(out[4].z, 7.0f);
}

// Coefficients all below 0.001, or an amount below 0.00001: no pass runs
// and the context is untouched.
TEST_F(ParticleGPUCurlNoiseAffectorNodeGLTest, AGatedAffectorRunsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool byAmount : {false, true})
    {
        SCOPED_TRACE(byAmount ? "amount" : "coefficients");
        // A new affector for each case, because the check for a null noise texture means something
        // only on one that has never run a pass.
        ParticleGPUCurlNoiseAffectorNode affector;
        // At speed 2 a scaled step left in the context would read 0.5 instead of 0.25.
        affector.m_fluidSimulationSpeed.m_currentValue = 2.0f;
        if (byAmount)
            affector.m_curlNoiseAmount.m_currentValue = 0.000009f;
        else
            for (float& c : affector.m_lifeEffectCoeffs)
                c = 0.0009f;
        m_ctx.m_time = 3.0f;
        m_ctx.m_timeStep = 0.25f;
        // Looking at element 0 alone would prove nothing: it holds the radius, which is 0 by
        // default. Had the probe run, element 1 would hold the step of 0.25 x 2 = 0.5.
        for (const Float4& v : RunProbe(affector))
            EXPECT_EQ(v.x, 0.0f);
        // The value -1 marks untouched points; zeros could be mistaken for something a kernel
        // wrote.
        std::vector<Float4> points(4, Float4{-1, -1, -1, -1});
        D3D11::StructuredBuffer* positions = MakeBuffer(4, sizeof(Float4), points.data());
        D3D11::StructuredBuffer* trail = MakeBuffer(4, sizeof(Float4), points.data());
        affector.GenerateTrailVelocities(m_ctx, positions, trail);
        EXPECT_EQ(ReadBuffer(positions)[0].x, -1.0f);
        // The gate comes before the noise table's upload, so not even the texture exists.
        EXPECT_EQ(affector.GetFlowNoiseTexture(), nullptr);
        EXPECT_EQ(m_ctx.m_time, 3.0f);
        EXPECT_EQ(m_ctx.m_timeStep, 0.25f);
    }
}

// 64 trail points are one group, 65 two; every point is reached once.
TEST_F(ParticleGPUCurlNoiseAffectorNodeGLTest, TrailPointsRunInGroupsOf64)
{
    if (NoDevice())
        GTEST_SKIP();
    // The two sides of the group boundary. With 65 points the second group has 63 threads too
    // many, which the probe turns away by comparing their index with MaxNumParticles.
    for (uint32_t points : {64u, 65u})
    {
        SCOPED_TRACE(points);
        std::vector<Float4> initial(points, Float4{-1, -1, -1, -1});
        D3D11::StructuredBuffer* positions = MakeBuffer(points, sizeof(Float4), initial.data());
        std::vector<uint32_t> vertices(points * 2, 0);
        // Eight bytes an element, hence two uints for each point in the vector above.
        D3D11::StructuredBuffer* trail = MakeBuffer(points, 8, vertices.data());
        ParticleGPUCurlNoiseAffectorNode affector;
        affector.m_activeShader = Probe("CurlNoiseProbe.fx", kCurlNoiseProbeEffect);
        m_ctx.m_timeStep = 0.5f;
        affector.GenerateTrailVelocities(m_ctx, positions, trail);
        const std::vector<Float4> out = ReadBuffer(positions);
        ASSERT_EQ(out.size(), points);
        for (uint32_t i = 0; i < points; ++i)
        {
            // Each point receives its own index, so a skipped one would still show -1.
            EXPECT_EQ(out[i].x, float(i));
            EXPECT_EQ(out[i].y, points > 64 ? 2.0f : 1.0f);
            EXPECT_EQ(out[i].z, float(points));
            EXPECT_EQ(out[i].w, 0.5f);
        }
    }
}

// The shared effect moves live particles and trail points, and a particle
// outside the radius gains nothing.
TEST_F(ParticleGPUCurlNoiseAffectorNodeGLTest, ParticlesInsideTheRadiusGainACurlVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    // The first two are live and within the radius of 10, the third is live but 40 away, and the
    // last is inside with a negative w, which marks it as not alive.
    MakeParticles({{0.3f, 0.1f, 0.2f, 1}, {1.7f, -0.4f, 0.9f, 1}, {40, 0, 0, 1}, {0.5f, 0.5f, 0.5f, -1}});
    ParticleGPUCurlNoiseAffectorNode affector;
    affector.m_radius.m_currentValue = 10.0f;
    affector.m_noiseSize.m_currentValue = 0.1f;
    m_ctx.m_timeStep = 0.5f;
    affector.ApplyForces(m_ctx, m_buffers);
    const std::vector<Float4> out = ReadBuffer(m_buffers.m_affectorVelocity);
    for (int i : {0, 1})
    {
        // The direction depends on the noise, so the test asks just for a finite length above
        // zero.
        const float length = std::sqrt(out[i].x * out[i].x + out[i].y * out[i].y + out[i].z * out[i].z);
        EXPECT_GT(length, 0.0f) << i;
        EXPECT_TRUE(std::isfinite(length)) << i;
    }
    EXPECT_EQ(out[2].x, 0.0f);
    EXPECT_EQ(out[3].x, 0.0f);
}

// The field passes add: a target holding (1, 0, 0, 0) ends with 1 plus what
// the same pass writes into an empty one, in 2D and slice by slice in 3D.
TEST_F(ParticleGPUCurlNoiseAffectorNodeGLTest, FieldPassesAddToWhatTheFieldHolds)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCurlNoiseAffectorNode affector;
    // Wide enough to keep the field's cells inside the affector; the default radius of 0 would not
    // do.
    affector.m_radius.m_currentValue = 100.0f;
    affector.m_noiseSize.m_currentValue = 0.05f;
    const auto [moved2D, moved3D] =
        ExpectFieldPassesAdd([&](D3D11::RenderTarget* target) { affector.GenerateField2DVelocities(m_ctx, target); },
                             [&](D3D11::VolumeTexture* volume) { affector.GenerateField3DVelocities(m_ctx, volume); });
    // The helper counts changed components, not cells. More than 256 in each field means that some
    // cells moved along more than one axis, and rules out a pass that "adds" correctly by adding
    // nothing.
    EXPECT_GT(moved2D, 16u * 16);
    EXPECT_GT(moved3D, 8u * 8 * 4);
}

} // namespace
} // namespace Halvenmark::Fwd
