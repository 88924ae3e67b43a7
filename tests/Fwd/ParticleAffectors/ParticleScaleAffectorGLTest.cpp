/*
 * Runs the scale affector on small particle sets and reads back either the values it bound or the
 * scales it left. For the bound values a probe effect stands in for the node's own and writes its
 * inputs over the position buffer. For the scales the node keeps its own effect, and Scales
 * unpacks the result from the normal buffer that MakeSet filled. Each case calls MakeSet before
 * ApplyForces, so no case starts from the output of the one before.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUScaleAffectorNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"

// The scale affector on the software rasteriser: the values it binds (the
// clamped radii, the system-relative world, the modulator switch) and the
// particle scales its blend modes leave.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;

// Slot 0 receives the radii, amount and randomness, slot 1 the world's
// translation and first entry, slot 2 the modulator switch, blend mode,
// shape and time step.
const char kScaleProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
float4x4 World : WORLD;
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float ScaleAmount : SCALEAMOUNT;
float Randomness : RANDOMNESS;
uint AffectorBlendMode : AFFECTORBLENDMODE;
uint AffectorFalloffShape : AFFECTORFALLOFFSHAPE;
uint ScaleAmountModulatorEnabled : SCALEAMOUNTMODULATORENABLED;
float TimeDelta : TIMEDELTA;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWPositionLifeBuffer[0] = float4(AffectorRadius, AffectorInnerRadius, ScaleAmount, Randomness);
    RWPositionLifeBuffer[1] = float4(World[3].xyz, World[0][0]);
    RWPositionLifeBuffer[2] = float4(ScaleAmountModulatorEnabled, AffectorBlendMode, AffectorFalloffShape, TimeDelta);
}

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// A particle's scale is the fourth half float packed with its normal, two 32-bit words per
// particle. MakeSet writes this layout and Scales reads it, so the two have to change together.
class ParticleScaleAffectorGLTest : public Test::ParticleAffectorGLTest
{
protected:
    // Particles of emitter 0 at these points, alive, of scale 1.
    void MakeSet(const std::vector<Float4>& points, float timeStep = 0.5f)
    {
        // The normals are uploaded after this call, which sets up the buffers for the given number
        // of points. Three points take six words.
        MakeParticles(points, timeStep);
        const float normal[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        std::vector<uint32_t> normals(points.size() * 2);
        for (size_t i = 0; i < points.size(); ++i)
            ShaderStructures::PackHalf4(normal, &normals[i * 2]);
        Upload(m_buffers->m_normal, normals);
    }

    std::vector<float> Scales()
    {
        const std::vector<uint32_t> words = ReadBuffer<uint32_t>(m_buffers->m_normal);
        std::vector<float> scales;
        // Words 0 and 1 give particle 0's scale, words 2 and 3 particle 1's. Comparing i + 1 with
        // the size keeps the pair in range, and an empty buffer gives an empty result.
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            scales.push_back(Fwd::Test::UnpackHalf4(words[i], words[i + 1])[3]);
        return scales;
    }
};

TEST_F(ParticleScaleAffectorGLTest, TheEffectCompilesWithItsInputsAndEnvelopes)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUScaleAffectorNode scale;
    Fwd::Test::ExpectAffectorEffect(scale, scale.GetDefaultShader(), 1);
    // The affector's own two inputs are expected ahead of the emitter and falloff inputs, in this
    // order.
    Fwd::Test::ExpectLeadingInputs(scale, {"Mask Node", "Scale Amount Modulator", "Affected Emitters", "Procedural Falloff"});
    EXPECT_EQ(scale.m_scaleAmountModulatorInput.m_connectionLimit, Core::kManyLinkInput);
    EXPECT_TRUE(scale.m_scaleAmountModulatorInput.AllowsNodeType(3 * 2243));
    EXPECT_TRUE(scale.m_maskNodeInput.AllowsNodeType(3 * 1483));
    EXPECT_TRUE(scale.m_maskNodeInput.AllowsNodeType(3 * 509));
    Fwd::Test::ExpectOwnEnvelopes(scale, {&scale.m_scaleAmount, &scale.m_radius, &scale.m_innerRadius, &scale.m_randomness});
}

TEST_F(ParticleScaleAffectorGLTest, TheRadiiAreClampedTheWorldIsSystemRelativeAndNoModulatorIsOff)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Ref<BaseShader> probe = CompileProbe("ScaleProbe.fx", kScaleProbeEffect);
    Scenegraph::Node system;
    system.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    // The inner radius is raised to 0 first and the outer one is then kept at least 0.001 above
    // it. From -5 and 0 come 0 and 0.001; measured against the unclamped -5, the outer radius
    // would have stayed 0. From 4 and 3 come 4 and 4.001, while 1 and 6 pass unchanged.
    const struct
    {
        float inner, outer;
        float boundInner, boundOuter;
    } cases[] = {{-5.0f, 0.0f, 0.0f, 0.001f}, {4.0f, 3.0f, 4.0f, 4.001f}, {1.0f, 6.0f, 1.0f, 6.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inner << " / " << c.outer);
        // The probe writes elements 0 to 2, so three particles are needed. The 0.25 step differs
        // from MakeSet's default and is looked for in the last slot.
        MakeSet(std::vector<Float4>(3, Float4{0, 0, 0, 1}), 0.25f);
        m_buffers->m_system = &system;
        ParticleGPUScaleAffectorNode scale;
        scale.m_activeShader = probe.Get();
        // At the system's own matrix.
        scale.m_worldMatrix = system.m_worldMatrix;
        scale.m_innerRadius.m_currentValue = c.inner;
        scale.m_radius.m_currentValue = c.outer;
        scale.m_scaleAmount.m_currentValue = 2.5f;
        scale.m_randomness.m_currentValue = 0.5f;
        scale.m_blendMode = ParticleGPUScaleAffectorNode::kMin;
        scale.m_falloffShape = 2;
        scale.ApplyForces(m_ctx, *m_buffers);
        const std::vector<Float4> out = ReadBuffer<Float4>(m_buffers->m_positionLife);
        EXPECT_FLOAT_EQ(out[0].x, c.boundOuter);
        EXPECT_FLOAT_EQ(out[0].y, c.boundInner);
        EXPECT_EQ(out[0].z, 2.5f);
        EXPECT_EQ(out[0].w, 0.5f);
        // Node and system share one matrix, so the world relative to the system is the identity:
        // translation 0 and first entry 1. An absolute world would show 1, 2, 3 here.
        EXPECT_NEAR(out[1].x, 0.0f, 1e-6f);
        EXPECT_NEAR(out[1].y, 0.0f, 1e-6f);
        EXPECT_NEAR(out[1].z, 0.0f, 1e-6f);
        EXPECT_NEAR(out[1].w, 1.0f, 1e-6f);
        // Nothing is linked to the modulator input, so its switch must be bound as 0.
        EXPECT_EQ(out[2].x, 0.0f);
        EXPECT_EQ(out[2].y, 4.0f);
        EXPECT_EQ(out[2].z, 2.0f);
        EXPECT_EQ(out[2].w, 0.25f);
        // The context is as it was.
        EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
        // system is a local of this test, while the buffers belong to the fixture, so the pointer
        // is cleared before it can outlive its target.
        m_buffers->m_system = nullptr;
    }
}

// A particle well inside the inner radius takes the full weight; one
// beyond the radius keeps its scale.
TEST_F(ParticleScaleAffectorGLTest, TheBlendModesSetTheScaleInsideTheRegionOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    // Starting from scale 1, "Subtract" 4 per second over half a second gives 1 - 2 = -1, which is
    // held at 0. "Max" appears twice, once with the amount below the old scale and once above it,
    // so that either side wins in turn.
    const struct
    {
        uint32_t mode;
        float amount;
        float scale;
    } cases[] = {
        {ParticleGPUScaleAffectorNode::kBlend, 3.0f, 3.0f},    {ParticleGPUScaleAffectorNode::kAdd, 2.0f, 2.0f},
        {ParticleGPUScaleAffectorNode::kSubtract, 4.0f, 0.0f}, {ParticleGPUScaleAffectorNode::kMax, 0.5f, 1.0f},
        {ParticleGPUScaleAffectorNode::kMin, 0.5f, 0.5f},      {ParticleGPUScaleAffectorNode::kMax, 3.0f, 3.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " amount " << c.amount);
        // Steps of 0.5 s: "Add" 2 per second gives 1 + 1.
        MakeSet({{0.5f, 0, 0, 1}, {7, 0, 0, 1}}, 0.5f);
        ParticleGPUScaleAffectorNode scale;
        // With radii 5 and 6, the particle at 0.5 is inside the inner radius and the one at 7 is
        // outside the region. Neither lies in the falloff band between them, so the falloff's
        // shape does not affect the expected scales.
        scale.m_innerRadius.m_currentValue = 5.0f;
        scale.m_radius.m_currentValue = 6.0f;
        scale.m_scaleAmount.m_currentValue = c.amount;
        scale.m_blendMode = c.mode;
        scale.ApplyForces(m_ctx, *m_buffers);
        const std::vector<float> scales = Scales();
        EXPECT_NEAR(scales[0], c.scale, 1e-3f);
        // Compared exactly, because an untouched scale of 1 survives packing to a half float
        // without loss.
        EXPECT_EQ(scales[1], 1.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
