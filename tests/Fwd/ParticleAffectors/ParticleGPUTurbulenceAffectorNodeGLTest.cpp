/*
 * Checks in turn what the node computes, what it binds and what its kernels produce. The tests
 * without a device read its lists and call GetEffectSpace. Two fixture tests make the probe effect
 * the active shader, so the velocity buffer and the volume come back holding bound parameters. The
 * remaining ones use the node's own effect and check the sign, size or sum of the velocities
 * rather than exact noise values. The particle pass writes into the buffer set that MakeParticles
 * prepares, and the field passes borrow the context's world matrix and must return it.
 */
#include "Fwd/Particles/Affectors/ParticleGPUTurbulenceAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Core/System/Envelope.h"
#include "Scenegraph/Graph/Node.h"

// The turbulence affector: its inputs and frame, what its kernels are
// given, and its particle and additive field passes on the software
// rasteriser.

namespace Halvenmark::Fwd {
namespace {

using namespace AffectorTesting;

// Each technique writes what the affector bound instead of a velocity.
const char kTurbulenceProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
#include "ParticleAffectorFunctions.h"
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float VelocitySpread : VELOCITYSPREAD;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
uint VelocityMode : VELOCITYMODE;
uint AffectorFalloffShape : AFFECTORFALLOFFSHAPE;
float TimeDelta : TIMEDELTA;
float NoiseScale : NOISESCALE;
float NoiseThreshold : NOISETHRESHOLD;
float3 NoiseAspect : NOISEASPECT;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSParams(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWAffectorVelocityBuffer[0] = float4(AffectorRadius, AffectorInnerRadius, VelocitySpread, VelocityScale);
    RWAffectorVelocityBuffer[1] = float4(Randomness, TimeDelta, float(VelocityMode), float(AffectorFalloffShape));
    RWAffectorVelocityBuffer[2] = float4(NoiseScale, NoiseThreshold, LifeEffectCoeffs.xw);
}

float4 PS(FieldCell i) : SV_Target
{
    return i.position.x < 1.0 && i.position.y < 1.0 ? float4(InvGridSize, float(i.slice))
                                                     : float4(NoiseAspect, float(i.slice));
}

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSParams())); } }
technique11 GenerateField3DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldGS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
    }
}
)";

using Turbulence = ParticleGPUTurbulenceAffectorNode;

TEST(ParticleGPUTurbulenceAffectorNodeTest, InputsEnvelopesAndDefaults)
{
    Turbulence node;
    EXPECT_TRUE(node.IsAKindOf(421));
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 3);
    // The node's own inputs lead the list, ahead of any inherited ones.
    EXPECT_STREQ(inputs[0]->GetName(), "Velocity Node");
    EXPECT_STREQ(inputs[1]->GetName(), "Affected Emitters");
    EXPECT_TRUE(node.m_velocityNodeInput.AllowsNodeType(3));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 7);
    const char* order[] = {"Velocity Amount", "Spread Angle", "Radius",         "Inner Radius",
                           "Randomness",      "Noise Scale",  "Noise Threshold"};
    const float values[] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 7; ++i)
    {
        // The node's seven envelopes close the list, so they are indexed from its end. The check
        // on count above keeps that index from going negative.
        EXPECT_STREQ(envelopes[count - 7 + i]->m_name, order[i]);
        EXPECT_EQ(envelopes[count - 7 + i]->GetCurrentValue(), values[i]);
    }
    EXPECT_TRUE(node.RunsInPass(1));
    EXPECT_EQ(node.GetCurrentShader(), nullptr);
}

// The frame is the local matrix; a linked node's world matrix is taken
// into the affector's parent frame, so one at that frame is the identity.
TEST(ParticleGPUTurbulenceAffectorNodeTest, TheVelocityNodeIsExpressedInTheParentFrame)
{
    Turbulence node;
    node.m_localTransform.SetTranslation(1.0f, 2.0f, 3.0f);
    // With no node linked the effect space is the local transform, so the z translation reads 3.
    EXPECT_EQ(node.GetEffectSpace().m[3][2], 3.0f);
    node.m_parentTransform.SetTranslation(10.0f, 0.0f, -4.0f);
    Scenegraph::Node atParent, beside;
    atParent.m_worldMatrix = node.m_parentTransform;
    beside.m_worldMatrix.SetTranslation(12.0f, 0.0f, -4.0f);
    // Once a node is linked the local transform no longer counts. If its (1, 2, 3) still took
    // part, the result could not be the identity.
    node.m_velocityNodeInput.AddNode(&atParent);
    const Core::Matrix identity;
    const Core::Matrix space = node.GetEffectSpace();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(space.m[r][c], identity.m[r][c], 1e-6f) << r << "," << c;
    // The old link is removed first so that the second node is the only one and the next result
    // can come from nothing else.
    node.m_velocityNodeInput.RemoveNode(&atParent);
    node.m_velocityNodeInput.AddNode(&beside);
    // The parent's translation is taken off the linked node's: 12 - 10 = 2 in x and -4 - (-4) = 0
    // in z.
    EXPECT_NEAR(node.GetEffectSpace().m[3][0], 2.0f, 1e-6f);
    EXPECT_NEAR(node.GetEffectSpace().m[3][2], 0.0f, 1e-6f);
}

using ParticleGPUTurbulenceAffectorNodeGLTest = AffectorGLTest;

TEST_F(ParticleGPUTurbulenceAffectorNodeGLTest, TheSharedEffectHasItsFourTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    Turbulence node;
    ExpectEffectWith(node.GetDefaultShader(), kVelocityTechniques);
}

TEST_F(ParticleGPUTurbulenceAffectorNodeGLTest, TheKernelParametersAreBoundAsTheirMeaningsSay)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float inner, outer, spread;
        float expectedInner, expectedOuter, expectedSpread;
    };
    // A negative inner radius is raised to 0, and the outer one is kept at least 0.001 beyond the
    // inner, so the band between them never has zero width: 0 becomes 0.001, and 3 with an inner
    // radius of 4 becomes 4.001. The spread is set in degrees and bound in radians, so 180 arrives
    // as pi.
    const Case cases[] = {{-5.0f, 0.0f, 180.0f, 0.0f, 0.001f, 3.1415927f}, {4.0f, 3.0f, 90.0f, 4.0f, 4.001f, 1.5707964f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inner << " / " << c.outer);
        // The probe writes elements 0 to 2 of the velocity buffer, which four particles make large
        // enough.
        MakeParticles(std::vector<Float4>(4, Float4{0, 0, 0, 1}));
        Turbulence node;
        node.m_activeShader = Probe("TurbulenceProbe.fx", kTurbulenceProbeEffect);
        node.m_innerRadius.m_currentValue = c.inner;
        node.m_radius.m_currentValue = c.outer;
        node.m_spreadAngle.m_currentValue = c.spread;
        node.m_velocityAmount.m_currentValue = 3.0f;
        node.m_randomness.m_currentValue = 0.25f;
        node.m_noiseScale.m_currentValue = 2.5f;
        node.m_noiseThreshold.m_currentValue = 0.4f;
        node.m_velocityMode = Turbulence::kTurbulent;
        node.m_falloffShape = 2;
        node.m_lifeEffectCoeffs[3] = 0.5f;
        // Differs from the step of 0.5 expected below, so a pass that bound the context's step for
        // the particles would fail.
        m_ctx.m_timeStep = 0.125f;
        node.ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> out = ReadBuffer(m_buffers.m_affectorVelocity);
        // The probe puts the outer radius first and the inner one second, the reverse of the order
        // in Case.
        EXPECT_NEAR(out[0].x, c.expectedOuter, 1e-6f);
        EXPECT_NEAR(out[0].y, c.expectedInner, 1e-6f);
        EXPECT_NEAR(out[0].z, c.expectedSpread, 1e-6f);
        EXPECT_EQ(out[0].w, 3.0f);
        EXPECT_EQ(out[1].x, 0.25f);
        // The particles step as their buffer set does.
        EXPECT_EQ(out[1].y, 0.5f);
        // The mode kTurbulent has the value 3, and the falloff shape after it arrives as the 2 set
        // above.
        EXPECT_EQ(out[1].z, 3.0f);
        EXPECT_EQ(out[1].w, 2.0f);
        EXPECT_EQ(out[2].x, 2.5f);
        EXPECT_NEAR(out[2].y, 0.4f, 1e-7f);
        // The probe packs the first and last life coefficients into z and w, so w is the one set
        // at index 3.
        EXPECT_EQ(out[2].w, 0.5f);
    }
}

// A 64 x 32 x 16 volume: "INVGRIDSIZE" (1/64, 1/32, 1/16), "NOISEASPECT"
// (1, 0.5, 0.25), and one instance for each of the 16 slices.
TEST_F(ParticleGPUTurbulenceAffectorNodeGLTest, AVolumeGetsItsGridSizeAspectAndOneInstancePerSlice)
{
    if (NoDevice())
        GTEST_SKIP();
    // The fill of -1 matches none of the values expected below, so a slice that no instance
    // reached would fail.
    D3D11::VolumeTexture* volume = MakeVolume(64, 32, 16, -1.0f);
    ASSERT_NE(volume, nullptr);
    Turbulence node;
    node.m_activeShader = Probe("TurbulenceProbe.fx", kTurbulenceProbeEffect);
    node.GenerateField3DVelocities(m_ctx, volume);
    const std::vector<float> texels = ReadVolume(volume);
    // The pointer arithmetic below relies on this size, with four floats to a texel.
    ASSERT_EQ(texels.size(), size_t(64) * 32 * 16 * 4);
    for (uint32_t z = 0; z < 16; ++z)
    {
        SCOPED_TRACE(z);
        // Texels are stored slice by slice, so slice z starts after z * 64 * 32 of them.
        const float* first = &texels[size_t(z) * 64 * 32 * 4];
        // The sides are powers of two, so their reciprocals are exact in a float and can be
        // compared without a tolerance.
        EXPECT_EQ(first[0], 0.015625f);
        EXPECT_EQ(first[1], 0.03125f);
        EXPECT_EQ(first[2], 0.0625f);
        // The probe returns the slice number it was drawn with, which shows that each instance
        // landed in its own slice.
        EXPECT_EQ(first[3], float(z));
        // Texel 65 is column 1 of row 1. The probe writes the inverse grid size only in the corner
        // texel of a slice and the aspect in the rest, so two texels cover both parameters.
        const float* other = first + 4 * 65;
        // The aspect is each side divided by 64, the longest one here: 32 / 64 = 0.5 and 16 / 64 =
        // 0.25.
        EXPECT_EQ(other[0], 1.0f);
        EXPECT_EQ(other[1], 0.5f);
        EXPECT_EQ(other[2], 0.25f);
        EXPECT_EQ(other[3], float(z));
    }
}

// In each mode a particle inside the radius gains a velocity and one
// outside none; the modes with a direction give it its expected sign.
TEST_F(ParticleGPUTurbulenceAffectorNodeGLTest, ParticlesInsideTheRadiusGainTheModesVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    // Mode 3 has no branch of its own below, because turbulence has no direction to predict. Only
    // the length of its velocity is checked.
    for (uint32_t mode : {0u, 1u, 2u, 3u})
    {
        SCOPED_TRACE(mode);
        // The first particle is about 1.3 from the centre, well inside the radius of 5, and the
        // second is far outside at 20.
        MakeParticles({{1.3f, 0.2f, 0.1f, 1}, {20, 0, 0, 1}});
        Turbulence node;
        node.m_velocityMode = mode;
        node.m_radius.m_currentValue = 5.0f;
        // Without any spread the direction is the mode's own, so its sign can be tested.
        node.m_spreadAngle.m_currentValue = 0.0f;
        node.m_noiseScale.m_currentValue = 1.0f;
        node.m_velocityAmount.m_currentValue = 2.0f;
        m_ctx.m_timeStep = 0.5f;
        node.ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> out = ReadBuffer(m_buffers.m_affectorVelocity);
        const float length = std::sqrt(out[0].x * out[0].x + out[0].y * out[0].y + out[0].z * out[0].z);
        EXPECT_GT(length, 0.0f);
        // Each component can reach amount times step, 2 * 0.5 = 1, so the length is at most the
        // square root of 3. The small addition allows for rounding.
        EXPECT_LE(length, 2.0f * 0.5f * std::sqrt(3.0f) + 1e-4f);
        if (mode == 0)
        {
            // Mode 0 drives particles along +z, whatever side of the centre they are on.
            EXPECT_GT(out[0].z, 0.0f);
        }
        else if (mode == 1)
        {
            // The particle lies on the +x side, so a push away from the centre is positive in x,
            // and the pull of mode 2 is negative.
            EXPECT_GT(out[0].x, 0.0f);
        }
        else if (mode == 2)
        {
            EXPECT_LT(out[0].x, 0.0f);
        }
        // Beyond the radius the velocity must be exactly zero, not merely a small remainder of the
        // falloff.
        EXPECT_EQ(out[1].x, 0.0f);
        EXPECT_EQ(out[1].y, 0.0f);
        EXPECT_EQ(out[1].z, 0.0f);
    }
}

// The field passes add: a target holding (1, 0, 0, 0) ends with 1 plus what
// the same pass writes into an empty one, in 2D and slice by slice in 3D.
TEST_F(ParticleGPUTurbulenceAffectorNodeGLTest, FieldPassesAddToWhatTheFieldHolds)
{
    if (NoDevice())
        GTEST_SKIP();
    Turbulence node;
    node.m_velocityMode = Turbulence::kTurbulent;
    node.m_radius.m_currentValue = 100.0f;
    node.m_noiseScale.m_currentValue = 3.0f;
    // A translation other than 0 lets the last check tell a restored matrix from one reset to the
    // identity.
    m_ctx.m_worldMatrix.SetTranslation(0.5f, 0.0f, 0.0f);
    // The helper supplies the targets and calls each pass through its lambda. The two numbers it
    // returns count what the passes changed.
    const auto [moved2D, moved3D] =
        ExpectFieldPassesAdd([&](D3D11::RenderTarget* target) { node.GenerateField2DVelocities(m_ctx, target); },
                             [&](D3D11::VolumeTexture* volume) { node.GenerateField3DVelocities(m_ctx, volume); });
    // Passes that wrote nothing would satisfy the sum as well, so each count also has to exceed
    // 256.
    EXPECT_GT(moved2D, 16u * 16);
    EXPECT_GT(moved3D, 8u * 8 * 4);
    // The field passes put the world matrix they were given back.
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.5f);
}

} // namespace
} // namespace Halvenmark::Fwd
