#include "Fwd/Particles/Affectors/ParticleGPUVortexAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Fwd/ParticleAffectors/AffectorReadbackTolerance.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Core/System/Envelope.h"

// The vortex affector: its inputs and envelopes, the space it binds, the
// parameters an assigned effect receives, and on the software rasteriser
// the swirl its shared effect gives particles, trail points and field cells,
// compared with the same arithmetic on the CPU.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::kTolerance;

TEST(ParticleGPUVortexAffectorNodeTest, InputsEnvelopesAndDefaults)
{
    ParticleGPUVortexAffectorNode node;
    EXPECT_TRUE(node.IsAKindOf(421));
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 4);
    const char* names[] = {"Vortex Position Node", "Mask Node", "Affected Emitters", "Procedural Falloff"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
    EXPECT_TRUE(node.m_vortexPositionNodeInput.AllowsNodeType(3));
    EXPECT_TRUE(node.m_maskNodeInput.AllowsNodeType(3 * 1483));
    EXPECT_TRUE(node.m_maskNodeInput.AllowsNodeType(3 * 509));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 6);
    const char* order[] = {"Velocity Amount", "Spread Angle", "Vortex Angle Scale",
                           "Radius",          "Randomness",   "Outward Velocity Blend"};
    const float values[] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(envelopes[count - 6 + i]->m_name, order[i]);
        EXPECT_EQ(envelopes[count - 6 + i]->GetCurrentValue(), values[i]);
    }
    EXPECT_EQ(node.GetApplyOrder(), 1000.0f);
    EXPECT_TRUE(node.RunsInPass(1));
    EXPECT_EQ(node.GetCurrentShader(), nullptr);
}

// The vortex's matrix, or a linked "Vortex Position Node"'s, relative to
// the particle system.
TEST(ParticleGPUVortexAffectorNodeTest, TheSpaceFollowsTheLinkedNodeAndTheSystem)
{
    Scenegraph::Node system, linked;
    system.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    linked.m_worldMatrix.SetTranslation(5.0f, 2.0f, 3.0f);
    struct Case
    {
        bool withSystem, withLink;
        float x;
    };
    for (const Case& c : {Case{true, false, 0.0f}, Case{false, false, 1.0f}, Case{true, true, 4.0f},
                          Case{false, true, 5.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.withSystem << c.withLink);
        ParticleGPUVortexAffectorNode node;
        node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        if (c.withLink)
            node.m_vortexPositionNodeInput.AddNode(&linked);
        const Core::Matrix space = node.GetVortexSpace(c.withSystem ? &system : nullptr);
        EXPECT_NEAR(space.m[3][0], c.x, 1e-6f);
    }
}

// Writes what the affector bound instead of a velocity.
const char kVortexProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
float AffectorRadius : AFFECTORRADIUS;
float VelocitySpread : VELOCITYSPREAD;
float VelocityScale : VELOCITYSCALE;
float VortexAngleScale : VORTEXANGLESCALE;
float Randomness : RANDOMNESS;
float TimeDelta : TIMEDELTA;
float OutwardVelocityBlendAmount : OUTWARDVELOCITYBLENDAMOUNT;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSParams(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWAffectorVelocityBuffer[0] = float4(AffectorRadius, VelocitySpread, VelocityScale, VortexAngleScale);
    RWAffectorVelocityBuffer[1] = float4(Randomness, TimeDelta, OutwardVelocityBlendAmount, 0.0);
    RWAffectorVelocityBuffer[2] = LifeEffectCoeffs;
}
technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSParams())); } }
)";

class ParticleGPUVortexAffectorNodeGLTest : public AffectorTesting::AffectorGLTest
{
protected:
    static void Configure(ParticleGPUVortexAffectorNode& affector, float amount, float radius, float outward)
    {
        affector.m_velocityAmount.m_currentValue = amount;
        affector.m_spreadAngle.m_currentValue = 0.0f;
        affector.m_radius.m_currentValue = radius;
        affector.m_outwardVelocityBlend.m_currentValue = outward;
    }

    std::vector<Float4> RunParticles(ParticleGPUVortexAffectorNode& affector)
    {
        m_ctx.m_timeStep = 0.5f;
        affector.ApplyForces(m_ctx, m_buffers);
        return ReadBuffer(m_buffers.m_affectorVelocity);
    }
};

// The CPU reference: the swirl around Z (counter-clockwise) plus the
// outward share, falling linearly to 0 at the radius.
Core::Vector3 SwirlAt(float x, float y, float radius, float amount, float outward)
{
    const float d = std::sqrt(x * x + y * y);
    if (d >= radius || d <= 1e-6f)
        return {0, 0, 0};
    const float f = (1.0f - d / radius) * amount;
    const float rx = x / d, ry = y / d;
    return {(-ry + rx * outward) * f, (rx + ry * outward) * f, 0.0f};
}

TEST_F(ParticleGPUVortexAffectorNodeGLTest, TheSharedEffectHasTheFourTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUVortexAffectorNode first, second;
    AffectorTesting::ExpectEffectWith(first.GetDefaultShader(), AffectorTesting::kVelocityTechniques);
    EXPECT_EQ(second.GetDefaultShader(), first.GetDefaultShader());
}

// "Radius" goes through unclamped, the spread in radians, and the curve a
// field-side node never changes stays (1, 1, 1, 1).
TEST_F(ParticleGPUVortexAffectorNodeGLTest, TheKernelParametersAreBoundAsSet)
{
    if (NoDevice())
        GTEST_SKIP();
    for (float radius : {-1.0f, 0.0f, 7.5f})
    {
        SCOPED_TRACE(radius);
        MakeParticles({{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
        ParticleGPUVortexAffectorNode affector;
        affector.m_activeShader = Probe("AffectorProbe.fx", kVortexProbeEffect);
        Configure(affector, 3.0f, radius, 0.25f);
        affector.m_spreadAngle.m_currentValue = 180.0f;
        affector.m_vortexAngleScale.m_currentValue = 1.5f;
        affector.m_randomness.m_currentValue = 0.125f;
        const std::vector<Float4> out = RunParticles(affector);
        EXPECT_EQ(out[0].x, radius);
        EXPECT_NEAR(out[0].y, 3.1415927f, 1e-6f);
        EXPECT_EQ(out[0].z, 3.0f);
        EXPECT_EQ(out[0].w, 1.5f);
        EXPECT_EQ(out[1].x, 0.125f);
        EXPECT_EQ(out[1].y, 0.5f);
        EXPECT_EQ(out[1].z, 0.25f);
        EXPECT_EQ(out[2].x, 1.0f);
        EXPECT_EQ(out[2].y, 1.0f);
        EXPECT_EQ(out[2].z, 1.0f);
        EXPECT_EQ(out[2].w, 1.0f);
    }
}

// Radius 10, amount 2, step 0.5: particles turn around the axis at a speed
// falling to 0 at the radius; one on the axis, one outside and a dead one
// gain nothing. Moving the system with the vortex changes nothing.
TEST_F(ParticleGPUVortexAffectorNodeGLTest, ParticlesSwirlAroundTheAxis)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Float4> positions = {{1, 0, 0, 1}, {0, 2, 5, 1}, {0, 0, 3, 1}, {20, 0, 0, 1}, {1, 0, 0, -1}};
    for (float outward : {0.0f, 1.0f})
    {
        for (bool moved : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "outward " << outward << (moved ? ", moved" : ""));
            MakeParticles(positions);
            ParticleGPUVortexAffectorNode affector;
            Configure(affector, 2.0f, 10.0f, outward);
            affector.m_worldMatrix.SetTranslation(moved ? 4.0f : 0.0f, moved ? -2.0f : 0.0f, 0.0f);
            m_system.m_worldMatrix = affector.m_worldMatrix;
            const std::vector<Float4> out = RunParticles(affector);
            ASSERT_EQ(out.size(), positions.size());
            for (size_t i = 0; i < out.size(); ++i)
            {
                SCOPED_TRACE(i);
                Core::Vector3 expected = positions[i].w > 0.0f
                                             ? SwirlAt(positions[i].x, positions[i].y, 10.0f, 2.0f, outward)
                                             : Core::Vector3(0, 0, 0);
                EXPECT_NEAR(out[i].x, expected.x * 0.5f, kTolerance);
                EXPECT_NEAR(out[i].y, expected.y * 0.5f, kTolerance);
                EXPECT_NEAR(out[i].z, 0.0f, kTolerance);
            }
            EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
        }
    }
}

// 65 trail points need two groups; the last one turns as the first does.
TEST_F(ParticleGPUVortexAffectorNodeGLTest, TrailPointsTurnInTwoGroups)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Float4> points(65, Float4{1, 0, 0, 7});
    D3D11::StructuredBuffer* trail = nullptr;
    D3D11::StructuredBuffer* positions = MakeTrail(points, trail);
    ParticleGPUVortexAffectorNode affector;
    Configure(affector, 2.0f, 10.0f, 0.0f);
    m_ctx.m_timeStep = 0.5f;
    affector.GenerateTrailVelocities(m_ctx, positions, trail);
    const std::vector<Float4> out = ReadBuffer(positions);
    ASSERT_EQ(out.size(), 65u);
    for (uint32_t i : {0u, 63u, 64u})
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].x, 1.0f, kTolerance);
        EXPECT_NEAR(out[i].y, 0.9f, kTolerance);
        EXPECT_EQ(out[i].w, 7.0f);
    }
}

// A 16 x 16 target pre-filled with (1, 0, 0, 0) and a 16 x 16 x 4 volume
// filled likewise: each cell holds 1 plus the swirl at its centre (the grid
// spans -1 to 1), slice by slice the same since the swirl does not depend
// on the height along the axis.
TEST_F(ParticleGPUVortexAffectorNodeGLTest, FieldsGainTheSwirlAdded)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSize = 16, kDepth = 4;
    D3D11::RenderTarget* target = MakeTarget(kSize, kSize, 1.0f);
    D3D11::VolumeTexture* volume = MakeVolume(kSize, kSize, kDepth, 1.0f);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(volume, nullptr);
    ParticleGPUVortexAffectorNode affector;
    Configure(affector, 2.0f, 0.8f, 0.5f);
    affector.GenerateField2DVelocities(m_ctx, target);
    affector.GenerateField3DVelocities(m_ctx, volume);
    const std::vector<float> flat = ReadTarget(target);
    const std::vector<float> deep = ReadVolume(volume);
    ASSERT_EQ(flat.size(), kSize * kSize * 4);
    ASSERT_EQ(deep.size(), kSize * kSize * kDepth * 4);
    uint32_t mismatched = 0, swirled = 0;
    for (uint32_t z = 0; z < kDepth + 1; ++z)
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const Core::Vector3 v = SwirlAt((float(x) + 0.5f) / kSize * 2.0f - 1.0f,
                                                1.0f - (float(y) + 0.5f) / kSize * 2.0f, 0.8f, 2.0f, 0.5f);
                // Slice kDepth stands for the 2D target.
                const float* texel = z == kDepth ? &flat[(y * kSize + x) * 4]
                                                 : &deep[((size_t(z) * kSize + y) * kSize + x) * 4];
                mismatched += std::abs(texel[0] - (1.0f + v.x)) > kTolerance ||
                                      std::abs(texel[1] - v.y) > kTolerance || texel[2] != 0.0f || texel[3] != 0.0f
                                  ? 1u
                                  : 0u;
                swirled += v.x != 0.0f ? 1u : 0u;
            }
    EXPECT_EQ(mismatched, 0u);
    EXPECT_GT(swirled, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
