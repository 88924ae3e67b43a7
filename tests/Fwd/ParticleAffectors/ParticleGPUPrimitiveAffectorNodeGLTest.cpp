/*
 * Tests the node on two levels: plain tests read its envelopes, defaults and weight clamp with no
 * device, and fixture tests run its passes and read the results back. Two fixture tests set a
 * probe effect as the active shader, whose kernels write out the bound parameters in place of
 * velocities. The others use the node's own effect and compare its output with velocities worked
 * out by hand. The particle tests share one order: MakeParticles first, then any seeding of a
 * buffer, then the pass and the readback.
 */
#include "Fwd/Particles/Affectors/ParticleGPUPrimitiveAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Fwd/ParticleAffectors/AffectorReadbackTolerance.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Core/System/Envelope.h"

// The primitive affector: its envelopes and clamped weight, the matrices it
// binds in each pass, and on the software rasteriser the push and pull of
// its sphere on particles, trail points and a 2D field, with its blend
// modes.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::kTolerance;

TEST(ParticleGPUPrimitiveAffectorNodeTest, EnvelopesAndDefaults)
{
    ParticleGPUPrimitiveAffectorNode node;
    EXPECT_TRUE(node.IsAKindOf(421));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    // Ends the test here if the list is too short, as count - 7 would otherwise index in front of
    // the array.
    ASSERT_GE(count, 7);
    const char* order[] = {"Weight",        "Radius",     "Velocity Scale",     "Stickiness",
                           "Colour Weight", "Randomness", "Velocity Randomness"};
    const float values[] = {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 7; ++i)
    {
        // The node's own seven envelopes come last, after the inherited ones, so they are found
        // from the end: with a count of 10 they sit at 3 to 9. More inherited envelopes would not
        // upset the test.
        EXPECT_STREQ(envelopes[count - 7 + i]->m_name, order[i]);
        EXPECT_EQ(envelopes[count - 7 + i]->GetCurrentValue(), values[i]);
    }
    EXPECT_EQ(node.m_velocityMode, 0u);
    EXPECT_EQ(node.m_primitiveType, 0u);
    EXPECT_EQ(node.m_blendMode, 0u);
    EXPECT_TRUE(node.RunsInPass(1));
    EXPECT_EQ(node.GetApplyOrder(), 1000.0f);
    // This test creates no device, so there is no shared effect and no shader to return.
    EXPECT_EQ(node.GetCurrentShader(), nullptr);
}

TEST(ParticleGPUPrimitiveAffectorNodeTest, TheWeightIsHeldToZeroToOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float weight, bound;
    };
    // NaN compares false with everything, so it can slip through a minimum and maximum depending
    // on the order of their arguments. Here it must come out as 0, which turns the affector off.
    for (const Case& c : {Case{-0.5f, 0.0f}, Case{2.0f, 1.0f}, Case{0.3f, 0.3f}, Case{nan, 0.0f}})
        EXPECT_FLOAT_EQ(ParticleGPUPrimitiveAffectorNode::ClampWeight(c.weight), c.bound) << c.weight;
}

// Writes what the affector bound instead of a velocity: the scalars, the
// codes and WORLD's translation and first diagonal entry.
const char kPrimitiveProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);
float4x4 World : WORLD;
float Radius : RADIUS;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float Weight : WEIGHT;
float ColourWeight : COLOURWEIGHT;
float Stickiness : STICKINESS;
float VelocityRandomness : VELOCITYRANDOMNESS;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint Mode : MODE;
uint PrimitiveType : PRIMITIVETYPE;
uint AffectorBlendMode : AFFECTORBLENDMODE;
float TimeDelta : TIMEDELTA;
uint MaxNumParticles : MAXNUMPARTICLES;
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSParams(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWAffectorVelocityBuffer[0] = float4(Radius, VelocityScale, Randomness, Weight);
    RWAffectorVelocityBuffer[1] = float4(ColourWeight, Stickiness, VelocityRandomness, TimeDelta);
    RWAffectorVelocityBuffer[2] = float4(float(Mode), float(PrimitiveType), float(AffectorBlendMode), LifeEffectCoeffs.w);
    RWAffectorVelocityBuffer[3] = float4(World[3].xyz, World[0][0]);
}
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSTrail(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index < MaxNumParticles)
        RWTrailPositionBuffer[index] = float4(World[3].xyz, World[0][0]);
}
struct Corner { float4 position : SV_Position; };
Corner VS(uint vertexId : SV_VertexID)
{
    const float2 uv = float2((vertexId << 1) & 2, vertexId & 2);
    Corner o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    return o;
}
float4 PS(Corner i) : SV_Target { return float4(World[3].xyz, World[0][0]); }
technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSParams())); } }
technique11 GenerateTrailAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSTrail())); } }
technique11 GenerateField2DVelocities
{
    pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetGeometryShader(NULL); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
)";

// Adds one helper to the shared affector fixture, which supplies the context, the particle system,
// the buffer set and the probe and readback functions.
class ParticleGPUPrimitiveAffectorNodeGLTest : public AffectorTesting::AffectorGLTest
{
protected:
    // Runs the particle pass once at a step of 0.5 and returns the affector velocities, one for
    // each particle. The particles must exist before the call. The pass combines its result with
    // what the buffer already holds, so a seeded value shows in the output.
    std::vector<Float4> RunParticles(ParticleGPUPrimitiveAffectorNode& affector)
    {
        m_ctx.m_timeStep = 0.5f;
        affector.ApplyForces(m_ctx, m_buffers);
        return ReadBuffer(m_buffers.m_affectorVelocity);
    }
};

TEST_F(ParticleGPUPrimitiveAffectorNodeGLTest, TheSharedEffectHasItsThreeTechniques)
{
    // The skip returns from the test body, so nothing below runs without a device.
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUPrimitiveAffectorNode affector;
    BaseShader* shared = affector.GetDefaultShader();
    AffectorTesting::ExpectEffectWith(shared,
                     {"GenerateAffectorVelocities", "GenerateTrailAffectorVelocities", "GenerateField2DVelocities"});
    ASSERT_NE(shared, nullptr);
    // The effect has nothing to run on a volume, which is why the 3D field call in the last test
    // must leave its volume unchanged.
    EXPECT_EQ(shared->GetTechniqueByName("GenerateField3DVelocities"), nullptr);
}

TEST_F(ParticleGPUPrimitiveAffectorNodeGLTest, TheKernelParametersAreBoundAsTheirMeaningsSay)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float weight, bound;
    };
    for (const Case& c : {Case{-0.5f, 0.0f}, Case{2.0f, 1.0f}, Case{0.3f, 0.3f}})
    {
        SCOPED_TRACE(c.weight);
        // The probe writes elements 0 to 3 of the velocity buffer, so four particles are made to
        // give it room. Their positions play no part.
        MakeParticles({{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
        ParticleGPUPrimitiveAffectorNode affector;
        // With an active shader set, the pass runs the probe rather than the node's own effect.
        affector.m_activeShader = Probe("AffectorProbe.fx", kPrimitiveProbeEffect);
        affector.m_weight.m_currentValue = c.weight;
        affector.m_radius.m_currentValue = 4.0f;
        affector.m_velocityScale.m_currentValue = 3.0f;
        affector.m_randomness.m_currentValue = 0.25f;
        affector.m_colourWeight.m_currentValue = 0.5f;
        affector.m_stickiness.m_currentValue = 0.75f;
        affector.m_velocityRandomness.m_currentValue = 0.125f;
        affector.m_lifeEffectCoeffs[3] = 0.5f;
        affector.m_velocityMode = 1;
        affector.m_primitiveType = 6;
        affector.m_blendMode = 2;
        const std::vector<Float4> out = RunParticles(affector);
        EXPECT_EQ(out[0].x, 4.0f);
        EXPECT_EQ(out[0].y, 3.0f);
        EXPECT_EQ(out[0].z, 0.25f);
        // The weight is clamped before it is bound, so a weight of 2 reaches the kernel as 1.
        EXPECT_FLOAT_EQ(out[0].w, c.bound);
        EXPECT_EQ(out[1].y, 0.75f);
        EXPECT_EQ(out[1].z, 0.125f);
        EXPECT_EQ(out[1].w, 0.5f);
        // The codes come back through floats, which hold small integers exactly. The values 1, 6
        // and 2 differ, so a swap between them would show.
        EXPECT_EQ(out[2].x, 1.0f);
        EXPECT_EQ(out[2].y, 6.0f);
        EXPECT_EQ(out[2].z, 2.0f);
        // The life coefficient arrives as set at all three weights, so the weight is not
        // multiplied into it.
        EXPECT_EQ(out[2].w, 0.5f);
    }
}

// At the system's own matrix the particle pass binds the identity; the
// trail and field passes bind the plain world matrix. Every pass puts the
// context's matrix back.
TEST_F(ParticleGPUPrimitiveAffectorNodeGLTest, EachPassBindsItsOwnSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeParticles({{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    ParticleGPUPrimitiveAffectorNode affector;
    affector.m_activeShader = Probe("AffectorProbe.fx", kPrimitiveProbeEffect);
    affector.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    // Row 3 holds the translation, so the affector is scaled by 2 and sits at x = 5.
    affector.m_worldMatrix.m[3][0] = 5.0f;
    // The particle pass works relative to the system. With equal matrices the two cancel, and the
    // probe must report translation 0 and diagonal 1 instead of 5 and 2.
    m_system.m_worldMatrix = affector.m_worldMatrix;
    const std::vector<Float4> particles = RunParticles(affector);
    EXPECT_NEAR(particles[3].x, 0.0f, kTolerance);
    EXPECT_NEAR(particles[3].w, 1.0f, kTolerance);
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);

    D3D11::StructuredBuffer* trail = nullptr;
    D3D11::StructuredBuffer* points = MakeTrail({{0, 0, 0, 0}}, trail);
    affector.GenerateTrailVelocities(m_ctx, points, trail);
    EXPECT_EQ(ReadBuffer(points)[0].x, 5.0f);
    EXPECT_EQ(ReadBuffer(points)[0].w, 2.0f);
    // The trail pass bound a translation of 5, so reading 0 here shows that the context got its
    // own matrix back.
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);

    D3D11::RenderTarget* target = MakeTarget(4, 4, 0.0f);
    affector.GenerateField2DVelocities(m_ctx, target);
    const std::vector<float> texels = ReadTarget(target);
    // The target started at zero, so the texel holds just what the pixel shader returned: the x
    // translation in red and the scale in alpha.
    EXPECT_EQ(texels[0], 5.0f);
    EXPECT_EQ(texels[3], 2.0f);
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
}

// The unit sphere with a falloff radius of 1, amount 2, step 0.5: inside it
// the full velocity out of it, at 0.5 outside half of it, away when
// repelling and towards the surface when attracting.
TEST_F(ParticleGPUPrimitiveAffectorNodeGLTest, TheSpherePushesAndPulls)
{
    if (NoDevice())
        GTEST_SKIP();
    // The first and last particles share a position and differ only in w. With w at -1 the last
    // one gains nothing in either mode.
    const std::vector<Float4> positions = {{0.5f, 0, 0, 1}, {0, 1.5f, 0, 1}, {0, 0, 3, 1}, {0.5f, 0, 0, -1}};
    struct Case
    {
        uint32_t mode;
        Core::Vector3 expected[4];
    };
    // The full push is 2 * 0.5 = 1. At y = 1.5 the falloff leaves 1 - 0.5 / 1 = 0.5 of it, and z =
    // 3 is 2 outside, past the falloff radius, so it gets 0. The particle inside moves along +x in
    // both modes, because the way out of the sphere is also the way to its surface.
    const Case cases[] = {{0, {{1, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}, {0, 0, 0}}},
                          {1, {{1, 0, 0}, {0, -0.5f, 0}, {0, 0, 0}, {0, 0, 0}}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        MakeParticles(positions);
        ParticleGPUPrimitiveAffectorNode affector;
        affector.m_velocityMode = c.mode;
        affector.m_radius.m_currentValue = 1.0f;
        affector.m_velocityScale.m_currentValue = 2.0f;
        const std::vector<Float4> out = RunParticles(affector);
        for (size_t i = 0; i < out.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(out[i].x, c.expected[i].x, kTolerance);
            EXPECT_NEAR(out[i].y, c.expected[i].y, kTolerance);
            EXPECT_NEAR(out[i].z, c.expected[i].z, kTolerance);
        }
    }
}

// What earlier affectors wrote (0.2 along x) meets the sphere's share (1
// at weight 0.5): added, blended by the weight, or the larger kept.
TEST_F(ParticleGPUPrimitiveAffectorNodeGLTest, TheBlendModesMeetEarlierAffectors)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t mode;
        float expected;
    };
    // Mode 0 gives 0.2 + 1 * 0.5 = 0.7, mode 1 gives 0.2 * 0.5 + 1 * 0.5 = 0.6, and mode 2 gives
    // the larger of 0.2 and 0.5.
    for (const Case& c : {Case{0, 0.7f}, Case{1, 0.6f}, Case{2, 0.5f}})
    {
        SCOPED_TRACE(c.mode);
        MakeParticles({{0.5f, 0, 0, 1}});
        const Float4 earlier{0.2f, 0, 0, 0};
        // Has to come after MakeParticles and before the pass. With a null box UpdateSubresource
        // fills the whole buffer, so a single particle keeps the copy within the one Float4 it
        // reads from.
        m_context->UpdateSubresource(m_buffers.m_affectorVelocity->m_buffer.Get(), 0, nullptr, &earlier, 0, 0);
        ParticleGPUPrimitiveAffectorNode affector;
        affector.m_blendMode = c.mode;
        affector.m_weight.m_currentValue = 0.5f;
        // The radius stays at its default of 0, which does not matter inside the sphere, where no
        // falloff applies. The share before weighting is 2 * 0.5 = 1.
        affector.m_velocityScale.m_currentValue = 2.0f;
        EXPECT_NEAR(RunParticles(affector)[0].x, c.expected, kTolerance);
    }
}

// Attracting with full stickiness, a moving particle on the surface keeps
// none of its own motion.
TEST_F(ParticleGPUPrimitiveAffectorNodeGLTest, StickinessHoldsParticlesAtTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    // At x = 1 the particle lies exactly on the surface of the unit sphere.
    MakeParticles({{1, 0, 0, 1}});
    const Float4 moving{0, 4, 0, 2};
    m_context->UpdateSubresource(m_buffers.m_velocityTime->m_buffer.Get(), 0, nullptr, &moving, 0, 0);
    ParticleGPUPrimitiveAffectorNode affector;
    affector.m_velocityMode = 1;
    affector.m_radius.m_currentValue = 1.0f;
    affector.m_stickiness.m_currentValue = 1.0f;
    // A zero amount removes the pull itself, so the result comes from the stickiness alone.
    affector.m_velocityScale.m_currentValue = 0.0f;
    const std::vector<Float4> out = RunParticles(affector);
    // The particle's own speed of 4 would carry it 4 * 0.5 = 2 along y in this step, and full
    // stickiness answers with the whole of that reversed.
    EXPECT_NEAR(out[0].y, -2.0f, kTolerance);
}

// 65 trail points inside the sphere move out of it in two groups; a 16 x 16
// target pre-filled with (1, 0, 0, 0) holds 1 plus the velocity of each
// cell against the pass run on a zero target, and a volume is left alone.
TEST_F(ParticleGPUPrimitiveAffectorNodeGLTest, TrailsAndA2DFieldGainTheVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUPrimitiveAffectorNode affector;
    affector.m_radius.m_currentValue = 1.0f;
    affector.m_velocityScale.m_currentValue = 2.0f;
    // The w of 7 is a marker that the pass has to carry through untouched.
    std::vector<Float4> inside(65, Float4{0.5f, 0, 0, 7});
    D3D11::StructuredBuffer* trail = nullptr;
    D3D11::StructuredBuffer* points = MakeTrail(inside, trail);
    m_ctx.m_timeStep = 0.5f;
    affector.GenerateTrailVelocities(m_ctx, points, trail);
    const std::vector<Float4> moved = ReadBuffer(points);
    // Point 0 belongs to the first group and point 64 is the only one in the second. Each moves
    // from 0.5 by 2 * 0.5 to 1.5.
    for (uint32_t i : {0u, 64u})
    {
        EXPECT_NEAR(moved[i].x, 1.5f, kTolerance) << i;
        EXPECT_EQ(moved[i].w, 7.0f) << i;
    }

    constexpr uint32_t kSize = 16;
    // Set only after the trail check, which needs the unit sphere to keep x = 0.5 inside it.
    affector.m_worldMatrix.SetScaling(0.5f, 0.5f, 0.5f);
    D3D11::RenderTarget* zero = MakeTarget(kSize, kSize, 0.0f);
    D3D11::RenderTarget* one = MakeTarget(kSize, kSize, 1.0f);
    D3D11::VolumeTexture* volume = MakeVolume(4, 4, 2, 0.25f);
    affector.GenerateField2DVelocities(m_ctx, zero);
    affector.GenerateField2DVelocities(m_ctx, one);
    affector.GenerateField3DVelocities(m_ctx, volume);
    const std::vector<float> alone = ReadTarget(zero);
    const std::vector<float> added = ReadTarget(one);
    uint32_t mismatched = 0, reached = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            // The sphere of radius 0.5 in grid units, its falloff to 1.
            const float px = (float(x) + 0.5f) / kSize * 2.0f - 1.0f;
            // Row 0 is the top of the target, so y falls from 0.9375 there to -0.9375 in row 15.
            const float py = 1.0f - (float(y) + 0.5f) / kSize * 2.0f;
            // Cell centres lie at odd multiples of 1/16, so r is never 0 and the divisions by it
            // below are defined.
            const float r = std::sqrt(px * px + py * py);
            // The falloff is measured in the sphere's own units, so r is divided by the scale: r =
            // 0.75 becomes 1.5, which is 0.5 outside and leaves half the velocity.
            const float f = r <= 0.5f ? 1.0f : std::max(0.0f, 1.0f - (r / 0.5f - 1.0f));
            const float* a = &alone[(y * kSize + x) * 4];
            const float* b = &added[(y * kSize + x) * 4];
            // The field receives the amount 2 itself, not 2 times the step as the particles and
            // trail points do. Mismatches are counted so that a broken pass reports one failure
            // rather than one for each cell.
            mismatched += std::abs(a[0] - px / r * 2.0f * f) > kTolerance ||
                                  std::abs(a[1] - py / r * 2.0f * f) > kTolerance ||
                                  std::abs(b[0] - (1.0f + a[0])) > kTolerance || std::abs(b[1] - a[1]) > kTolerance
                              ? 1u
                              : 0u;
            reached += f > 0.0f ? 1u : 0u;
        }
    EXPECT_EQ(mismatched, 0u);
    EXPECT_GT(reached, 0u);
    // The corner cells lie about 1.33 from the centre, beyond the falloff, so the comparison above
    // also covers cells that must stay unchanged.
    EXPECT_LT(reached, kSize * kSize);
    // Each channel must still be the fill value or 0, and an added velocity would leave other
    // numbers.
    for (float v : ReadVolume(volume))
        EXPECT_TRUE(v == 0.25f || v == 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
