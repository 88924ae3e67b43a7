/*
 * Runs three particle shading nodes on a real device buffer set and compares what comes back with
 * values worked out on the CPU. The first group of tests swaps in a probe effect that writes its
 * bound parameters over the position buffer, which is then read row by row through ProbeRow. The
 * second group runs each node's default effect on known particles and starting colours, and
 * rebuilds the expected result with Local, Falloff and Blend. Particles must be uploaded before
 * each run that reads them, since a probe run overwrites positions. Tests skip themselves when
 * there is no device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Shading/ParticleGPUAttributeShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUDistanceShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUNoiseShadingNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Scenegraph/Graph/Node.h"

// Distance, noise and attribute shading on the software rasteriser: what
// each node hands its effect (read back through an effect of the user's
// that writes its parameters out), the colours of their own effects
// against the formulas of their notes, and nothing changed outside the
// affected emitter's particles.

namespace Halvenmark::Fwd {
namespace {

using Test::Colour4;
using Test::Float4;

// Writes what the node bound into the position buffer, one float4 a row;
// the rows are named below.
const char kProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> Out : RWPOSITIONLIFEBUFFER : register(u0);
Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;
float4x4 PositionTransform : POSITIONTRANSFORM;
float4x4 WorldInverse : WORLDINVERSE;
float4 DistanceColour : DISTANCECOLOUR;
float4 NoiseColour : NOISECOLOUR;
float4 TargetColour : TARGETCOLOUR;
float3 FacingDirection : FACINGDIRECTION;
float ColourBlendAmount : COLOURBLENDAMOUNT;
float DistanceScale : DISTANCESCALE;
float InnerRadius : INNERRADIUS;
float Radius : RADIUS;
float FalloffPower : FALLOFFPOWER;
float IntensityScale : INTENSITYSCALE;
float NoiseScale : NOISESCALE;
float Lacunarity : LACUNARITY;
float Gain : GAIN;
float AnimationRate : ANIMATIONRATE;
float ValueScale : VALUESCALE;
float ValueBias : VALUEBIAS;
uint ColourBlendMode : COLOURBLENDMODE;
uint DistanceMode : DISTANCEMODE;
uint InvertDistance : INVERTDISTANCE;
uint NumOctaves : NUMOCTAVES;
uint InputChannel : INPUTCHANNEL;
uint UseAbsValue : USEABSVALUE;
int UseColourRamp : USECOLOURRAMP;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    for (int r = 0; r < 4; ++r)
    {
        Out[r] = PositionTransform[r];
        Out[4 + r] = WorldInverse[r];
    }
    Out[8] = DistanceColour;
    Out[9] = NoiseColour;
    Out[10] = TargetColour;
    Out[11] = float4(FacingDirection, float(UseColourRamp));
    Out[12] = float4(ColourBlendAmount, DistanceScale, InnerRadius, Radius);
    Out[13] = float4(FalloffPower, IntensityScale, NoiseScale, Lacunarity);
    Out[14] = float4(Gain, AnimationRate, ValueScale, ValueBias);
    Out[15] = float4(float(ColourBlendMode), float(DistanceMode), float(InvertDistance), float(NumOctaves));
    Out[16] = float4(float(InputChannel), float(UseAbsValue), 0.0, 0.0);
    Out[17] = UseColourRamp != 0 ? ColourRampTexture.Load(int3(0, 0, 0)) : float4(-1.0, -1.0, -1.0, -1.0);
}

technique11 GenerateAffectorColours { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// Row numbers of the probe's Out buffer, which must change together with the indices in CSProbe. A
// matrix takes four rows, and scalars are packed four to a row, so a test needs both the row and
// the right component.
enum ProbeRow : size_t
{
    kPositionTransformRow = 0,
    kWorldInverseRow = 4,
    kDistanceColourRow = 8,
    kNoiseColourRow = 9,
    kTargetColourRow = 10,
    // The direction is in x, y and z; w is the flag that says whether a colour ramp is in use.
    kFacingRow = 11,
    // Holds blend amount, DistanceScale, InnerRadius and Radius in x to w. The two outer radii are
    // separate parameters, so a node that binds one says nothing about the other.
    kAmountRadiiRow = 12,
    kPowerNoiseRow = 13,
    kGainValueRow = 14,
    // Holds blend mode, distance mode, invert flag and octave count in x to w, converted to float.
    kModesRow = 15,
    kChannelRow = 16,
    // The ramp's first texel, or -1 in each component when no ramp is in use, a value no ramp
    // colour can be mistaken for.
    kRampTexelRow = 17,
};

// The falloff and the five blend modes of the effects' shared header.
float Falloff(float d, float inner, float outer, float power)
{
    if (d <= inner)
        return 1.0f;
    if (d >= outer)
        return 0.0f;
    return std::pow(1.0f - (d - inner) / (outer - inner), std::max(power, 0.0f));
}

// Expected colour for start colour s, node colour c and falloff weight. Modes 0 and 3 act on alpha
// too, modes 1 and 2 leave it alone, and mode 4 changes nothing else. In modes 0 to 3 a weight of
// 0 returns s unchanged.
Colour4 Blend(const Colour4& s, const Colour4& c, float weight, float amount, uint32_t mode)
{
    const float f = amount * weight;
    Colour4 r = s;
    for (int ch = 0; ch < 4; ++ch)
    {
        const bool colour = ch < 3;
        switch (mode)
        {
        // Moves the factor from 1 towards c: s = 0.5, c = 0.3 and f = 0.5 give 0.5 * (1 - 0.7 *
        // 0.5) = 0.325.
        case 0: r[ch] = s[ch] * (1.0f + (c[ch] - 1.0f) * f); break;
        case 1: r[ch] = colour ? s[ch] + c[ch] * f : s[ch]; break;
        case 2: r[ch] = colour ? std::max(s[ch] - c[ch] * f, 0.0f) : s[ch]; break;
        case 3: r[ch] = s[ch] + (c[ch] - s[ch]) * f; break;
        // The weight scales the node's alpha here, not the blend amount, so the falloff works
        // differently from the other modes. At weight 0 and amount 0.8 the alpha becomes 0.2 of
        // its start value instead of staying as it was.
        case 4: r[ch] = colour ? s[ch] : s[ch] * (1.0f + (c[3] * weight - 1.0f) * amount); break;
        default: break;
        }
    }
    return r;
}

// Takes a point into the space of the placing matrix by way of its inverse, so distances can be
// measured from that matrix's origin and axes.
Core::Vector3 Local(const Core::Vector3& p, const Core::Matrix& placing)
{
    Core::Matrix inverse;
    inverse.Invert(placing, false);
    Core::Vector3 out;
    Core::Vector3TransformPoint(out, p, inverse);
    return out;
}

// Points are row vectors, so the rotation applies first and the translation after it. The offset
// ends up unrotated in row 3, which is where the tests look for it.
Core::Matrix Placed(float angle, float x, float y, float z)
{
    Core::Matrix rotation, translation;
    rotation.SetRotationZ(angle);
    translation.SetTranslation(x, y, z);
    return rotation * translation;
}

class ParticleFalloffShadingGLTest : public Test::ParticleShadingGLTest
{
protected:
    // Drops the probe effect before the base class tears down its own state, so that it does not
    // outlive what the base set up.
    void TearDown() override
    {
        m_probe = nullptr;
        Fwd::Test::ParticleShadingGLTest::TearDown();
    }

    // The affected particles spread over all three axes, so that every
    // distance mode sees distances of its own.
    void Spread()
    {
        // Covers the 32 affected slots: x runs from -0.9 to 0.65, y from 0.6 to -0.33 and z from
        // -0.5 to 0.585. Only the CPU copy changes, so UploadParticles has to follow before a node
        // sees it. The life value in w is left alone.
        for (uint32_t k = 0; k < 32; ++k)
        {
            Float4& p = m_particles[k].position;
            p.x = -0.9f + 0.05f * float(k);
            p.y = 0.6f - 0.03f * float(k);
            p.z = -0.5f + 0.035f * float(k);
        }
    }

    Core::Vector3 PositionOf(uint32_t slot) const
    {
        const Float4& p = m_particles[slot].position;
        return Core::Vector3(p.x, p.y, p.z);
    }

    // A shading colour of its own for every affected slot; the values the
    // device holds (half floats).
    std::vector<Colour4> PrefillShaded()
    {
        // Two words a slot, because four 16-bit halves fill eight bytes.
        std::vector<uint32_t> words(kSlots * 2);
        for (uint32_t i = 0; i < kSlots; ++i)
        {
            const Colour4 c = i < 32 ? Colour4{0.3f + 0.02f * float(i), 0.6f, 0.9f - 0.01f * float(i), 0.75f}
                                     : Colour4{1, 1, 1, 1};
            ShaderStructures::PackHalf4(c.data(), &words[i * 2]);
        }
        Upload(m_buffers->m_shadedColour, words);
        // Returns what the buffer holds, not what was packed, so the rounding to half floats is
        // already in the start colours the expectations are built on.
        return ReadShaded();
    }

    // Compiled on first use and kept for later calls within the same test. A failed compile is
    // reported with the effect's own error text, but the pointer is still returned.
    BaseShader* Probe()
    {
        if (!m_probe)
        {
            m_probe = Core::MakeRefAdopted(new BaseShader());
            ShaderInclude includes;
            // The size leaves out the literal's terminating zero.
            const bool made = m_probe->CreateFromMemory("ShadingProbe.fx", kProbeEffect, sizeof(kProbeEffect) - 1,
                                                        &includes, nullptr, 0);
            EXPECT_TRUE(made) << m_probe->GetLastError();
        }
        return m_probe.Get();
    }

    // Runs the node on the probe and reads back what it bound.
    std::vector<Float4> Probed(ParticleGPUShadingNode& node)
    {
        // The probe stays set on the node after this call. A test that wants the node's own effect
        // afterwards has to set the pointer back to null.
        node.m_activeShader = Probe();
        // Needed on every call, because the previous probe run left its rows in the position
        // buffer.
        UploadParticles();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        return ReadBuffer<Float4>(m_buffers->m_positionLife);
    }

    static void ExpectRow(const Float4& row, float x, float y, float z, float w, float tolerance = 1e-6f)
    {
        EXPECT_NEAR(row.x, x, tolerance);
        EXPECT_NEAR(row.y, y, tolerance);
        EXPECT_NEAR(row.z, z, tolerance);
        EXPECT_NEAR(row.w, w, tolerance);
    }

    static void ExpectMatrix(const std::vector<Float4>& out, size_t first, const Core::Matrix& expected)
    {
        for (size_t r = 0; r < 4; ++r)
        {
            SCOPED_TRACE(r);
            ExpectRow(out[first + r], expected.m[r][0], expected.m[r][1], expected.m[r][2], expected.m[r][3], 1e-5f);
        }
    }

    Core::Ref<BaseShader> m_probe;
};

// ---- What the nodes bind ----------------------------------------------------

TEST_F(ParticleFalloffShadingGLTest, DistanceAndNoiseMeasureFromThePositionNodeElseFromThemselves)
{
    // The check has to stand in the test body itself: GTEST_SKIP returns only from the function it
    // is written in.
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUDistanceShadingNode distance;
    ParticleGPUNoiseShadingNode noise;
    Scenegraph::Node placing;
    struct Case
    {
        ParticleGPUShadingNode* node;
        Scenegraph::NodeInput* input;
        const char* name;
    };
    // Both nodes go through the same steps; the base pointer runs the node and the input pointer
    // links its position node.
    for (const Case& c : {Case{&distance, &distance.m_positionNode, "distance"},
                          Case{&noise, &noise.m_positionNode, "noise"}})
    {
        SCOPED_TRACE(c.name);
        // With nothing linked, the node's own matrix has to arrive, inverted. It stays rotated and
        // moved for the rest of the pass, so using it by mistake once a node is linked would show.
        c.node->m_worldMatrix = Placed(0.5f, 2.0f, 0.0f, 0.0f);
        Core::Matrix expected;
        expected.Invert(c.node->m_worldMatrix, false);
        ExpectMatrix(Probed(*c.node), kPositionTransformRow, expected);

        placing.m_worldMatrix.SetTranslation(0.0f, 3.0f, 0.0f);
        c.input->AddNode(&placing);
        std::vector<Float4> out = Probed(*c.node);
        // The inverse of a move by (0, 3, 0) has (0, -3, 0) in its last row.
        ExpectRow(out[kPositionTransformRow + 3], 0.0f, -3.0f, 0.0f, 1.0f);
        // Moving the linked node by (1, 0, 0) moves the falloff with it.
        placing.m_worldMatrix.SetTranslation(1.0f, 3.0f, 0.0f);
        out = Probed(*c.node);
        ExpectRow(out[kPositionTransformRow + 3], -1.0f, -3.0f, 0.0f, 1.0f);
        // An unrotated first row shows that the node's own turn of 0.5 is not mixed into the
        // linked placing.
        ExpectRow(out[kPositionTransformRow + 0], 1.0f, 0.0f, 0.0f, 0.0f);
    }
}

TEST_F(ParticleFalloffShadingGLTest, DistanceSendsItsModesRadiiAndColour)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUDistanceShadingNode node;
    node.m_blendAmount.m_currentValue = 0.75f;
    node.m_radius.m_currentValue = 6.0f;
    node.m_innerRadius.m_currentValue = 1.5f;
    node.m_falloffPower.m_currentValue = 3.0f;
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::copy(std::begin(colour), std::end(colour), node.m_distanceColour);
    node.m_colourBlendMode = ParticleGPUDistanceShadingNode::kScaleAlpha;
    node.m_distanceMode = ParticleGPUDistanceShadingNode::kPlane;
    node.m_invertDistance = 1;
    const std::vector<Float4> out = Probed(node);
    ExpectRow(out[kDistanceColourRow], 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(out[kAmountRadiiRow].x, 0.75f);
    // The node's radius travels as DistanceScale, not as Radius.
    EXPECT_EQ(out[kAmountRadiiRow].y, 6.0f);
    EXPECT_EQ(out[kAmountRadiiRow].z, 1.5f);
    EXPECT_EQ(out[kPowerNoiseRow].x, 3.0f);
    // Blend mode kScaleAlpha arrives as 4 and kPlane as 2. The octave count is compared with
    // itself, which leaves it out of this test.
    ExpectRow(out[kModesRow], 4.0f, 2.0f, 1.0f, out[kModesRow].w);
}

TEST_F(ParticleFalloffShadingGLTest, NoiseSendsAtLeastOneOctaveAndItsRadiusUnderBothNames)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNoiseShadingNode node;
    node.m_radius.m_currentValue = 7.5f;
    node.m_innerRadius.m_currentValue = 2.5f;
    node.m_intensityScale.m_currentValue = 1.25f;
    node.m_noiseScale.m_currentValue = 3.0f;
    node.m_lacunarity.m_currentValue = 2.5f;
    node.m_gain.m_currentValue = 0.4f;
    node.m_animationRate.m_currentValue = 0.5f;
    node.m_inputChannel = ParticleGPUNoiseShadingNode::kLifeWithRandomOffset;
    const float colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    std::copy(std::begin(colour), std::end(colour), node.m_noiseColour);
    // Octave counts 0, 1 and 5 have to arrive as 1, 1 and 5.
    for (uint32_t octaves : {0u, 1u, 5u})
    {
        SCOPED_TRACE(octaves);
        node.m_numOctaves = octaves;
        const std::vector<Float4> out = Probed(node);
        EXPECT_EQ(out[kModesRow].w, float(std::max(octaves, 1u)));
        EXPECT_EQ(out[kAmountRadiiRow].y, 7.5f);
        EXPECT_EQ(out[kAmountRadiiRow].w, 7.5f);
        EXPECT_EQ(out[kAmountRadiiRow].z, 2.5f);
        // The 2 in front is the falloff power. It was not set on the node above, and the noise
        // shading test further down uses the same power for its weights.
        ExpectRow(out[kPowerNoiseRow], 2.0f, 1.25f, 3.0f, 2.5f);
        EXPECT_NEAR(out[kGainValueRow].x, 0.4f, 1e-7f);
        EXPECT_EQ(out[kGainValueRow].y, 0.5f);
        EXPECT_EQ(out[kChannelRow].x, 2.0f);
        ExpectRow(out[kNoiseColourRow], 0.5f, 0.25f, 1.0f, 0.75f);
    }
}

TEST_F(ParticleFalloffShadingGLTest, AttributeSendsTheAxisOfAComponentElseTheNodesZAxis)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUAttributeShadingNode node;
    // Turned about y and scaled: the Z row is (3 sin, 0, 3 cos).
    Core::Matrix rotation, scale;
    rotation.SetRotationY(0.6f);
    scale.SetScaling(2.0f, 2.0f, 3.0f);
    node.m_worldMatrix = scale * rotation;
    const Core::Vector3 z(std::sin(0.6f), 0.0f, std::cos(0.6f));
    // Channels 0 to 2 expect a fixed unit axis whatever the node's placing. Channels 3 and 4
    // expect the node's Z axis at length 1, although the matrix row itself is three times as long.
    const float axes[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {z.x, z.y, z.z}, {z.x, z.y, z.z}};
    for (uint32_t channel = 0; channel < 5; ++channel)
    {
        SCOPED_TRACE(channel);
        node.m_inputChannel = channel;
        const std::vector<Float4> out = Probed(node);
        EXPECT_NEAR(out[kFacingRow].x, axes[channel][0], 1e-5f);
        EXPECT_NEAR(out[kFacingRow].y, axes[channel][1], 1e-5f);
        EXPECT_NEAR(out[kFacingRow].z, axes[channel][2], 1e-5f);
        EXPECT_EQ(out[kChannelRow].x, float(channel));
    }
    // Scaled to nothing along Z: no direction at all.
    scale.SetScaling(2.0f, 2.0f, 0.0f);
    node.m_worldMatrix = scale * rotation;
    for (uint32_t channel : {3u, 4u})
    {
        node.m_inputChannel = channel;
        // A zero-length row cannot be normalised, so zeros are expected in place of a division by
        // zero. The w of 0 is the ramp flag, as none is linked.
        ExpectRow(Probed(node)[kFacingRow], 0.0f, 0.0f, 0.0f, 0.0f);
    }
}

TEST_F(ParticleFalloffShadingGLTest, AnAttributeNodeOfItsOwnSendsNoScaleNoAbsoluteValueAndOneOctave)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUAttributeShadingNode node;
    // A count of 0 has to reach the effect as 1, checked through the modes row below.
    node.m_octaveCount = 0;
    const std::vector<Float4> out = Probed(node);
    EXPECT_EQ(out[kGainValueRow].z, 0.0f);
    EXPECT_EQ(out[kGainValueRow].w, 0.0f);
    EXPECT_EQ(out[kChannelRow].y, 0.0f);
    EXPECT_EQ(out[kModesRow].w, 1.0f);
    // Both radii from the one envelope, the target colour white, no ramp.
    EXPECT_EQ(out[kAmountRadiiRow].y, 1.0f);
    EXPECT_EQ(out[kAmountRadiiRow].w, 1.0f);
    ExpectRow(out[kTargetColourRow], 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(out[kFacingRow].w, 0.0f);
}

TEST_F(ParticleFalloffShadingGLTest, TheFirstLiveRampInConnectionOrderColoursTheAttribute)
{
    if (NoDevice())
        GTEST_SKIP();
    ColourRampNode red, green;
    for (ColourRampNode* ramp : {&red, &green})
    {
        ramp->m_colourCount = 2;
        ramp->m_startTime = 0;
        ramp->m_endTime = 100000;
        // Envelopes 0 to 3 hold the red, green, blue and alpha of the first colour. The probe
        // reads texel 0, the start of the gradient, so setting these four is enough to tell the
        // ramps apart.
        for (uint32_t c = 0; c < 4; ++c)
            ramp->m_colourEnvelopes[c].m_currentValue = ramp == &red ? (c == 0 || c == 3 ? 1.0f : 0.0f)
                                                                     : (c == 1 || c == 3 ? 1.0f : 0.0f);
    }
    ParticleGPUAttributeShadingNode node;
    node.m_colourRampInput.AddNode(&red);
    node.m_colourRampInput.AddNode(&green);
    m_ctx.m_time = 5.0f;
    std::vector<Float4> out = Probed(node);
    EXPECT_EQ(out[kFacingRow].w, 1.0f);
    ExpectRow(out[kRampTexelRow], 1.0f, 0.0f, 0.0f, 1.0f);

    // Out of its time range the first passes to the second; so it does
    // with its active flag clear.
    red.m_startTime = 1000;
    red.m_endTime = 2000;
    ExpectRow(Probed(node)[kRampTexelRow], 0.0f, 1.0f, 0.0f, 1.0f);
    // The range is restored before the flag is cleared, so the flag alone makes the first ramp
    // drop out.
    red.m_startTime = 0;
    red.m_endTime = 100000;
    red.m_enabled = 0;
    ExpectRow(Probed(node)[kRampTexelRow], 0.0f, 1.0f, 0.0f, 1.0f);

    // Neither live: the target colour.
    green.m_enabled = 0;
    out = Probed(node);
    EXPECT_EQ(out[kFacingRow].w, 0.0f);
    ExpectRow(out[kRampTexelRow], -1.0f, -1.0f, -1.0f, -1.0f);
}

// A node after attribute shading (image shading reads the system's matrix
// from the context) must find the system's matrix there, while the effect
// itself measures in the attribute node's space.
TEST_F(ParticleFalloffShadingGLTest, AttributeShadingGivesTheContextsWorldMatrixBack)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Matrix system = Placed(0.3f, 0.5f, -0.25f, 1.0f);
    m_ctx.m_worldMatrix = system;
    // Has to follow the assignment: the inverse and the combined matrix are derived from
    // m_worldMatrix, and the copies below must belong to the new one.
    m_ctx.UpdateWorldMatrices();
    const Core::Matrix inverseBefore = m_ctx.m_inverseWorld;
    const Core::Matrix viewProjectionBefore = m_ctx.m_worldViewProjection;
    ParticleGPUAttributeShadingNode node;
    node.m_worldMatrix = Placed(-0.7f, 0.0f, 2.0f, 0.0f);
    const std::vector<Float4> out = Probed(node);
    Core::Matrix nodeInverse;
    nodeInverse.Invert(node.m_worldMatrix, false);
    // The probe saw the node's inverse during the run, so the comparisons below check a restore
    // and not merely that nothing was touched.
    ExpectMatrix(out, kWorldInverseRow, nodeInverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            // Compared exactly, with no tolerance, because the caller's matrices must come back
            // unchanged, along with the two derived from them.
            EXPECT_EQ(m_ctx.m_worldMatrix.m[r][c], system.m[r][c]);
            EXPECT_EQ(m_ctx.m_inverseWorld.m[r][c], inverseBefore.m[r][c]);
            EXPECT_EQ(m_ctx.m_worldViewProjection.m[r][c], viewProjectionBefore.m[r][c]);
        }
    // The default effect's run gives it back as well.
    node.m_activeShader = nullptr;
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], system.m[3][0]);
    EXPECT_EQ(m_ctx.m_inverseWorld.m[3][1], inverseBefore.m[3][1]);
}

// ---- The nodes' own effects -------------------------------------------------

TEST_F(ParticleFalloffShadingGLTest, DistanceShadesByThePointLineOrPlaneOfThePlacingNode)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t mode, blend, invert;
        float power;
        bool linked;
    };
    // Between them the cases use each distance mode twice and each blend mode at least once, with
    // and without inversion. Power 0 in the last one gives full weight up to the outer radius and
    // none beyond.
    const Case cases[] = {{0, 0, 0, 2.0f, false}, {1, 1, 0, 1.0f, false}, {2, 2, 1, 0.5f, false},
                          {0, 3, 1, 3.0f, true},  {2, 4, 0, 2.0f, true},  {1, 0, 0, 0.0f, true}};
    Spread();
    Scenegraph::Node placing;
    placing.m_worldMatrix = Placed(-0.4f, 0.1f, 0.2f, -0.1f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " blend " << c.blend << " linked " << c.linked);
        ParticleGPUDistanceShadingNode node;
        // Stops at once if the default effect is missing, instead of reporting a wrong colour for
        // each particle.
        ASSERT_NE(node.GetDefaultShader(), nullptr);
        ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName("GenerateAffectorColours"), nullptr);
        // Differs from the linked placing, so measuring from the wrong one of the two changes the
        // distances.
        node.m_worldMatrix = Placed(0.8f, -0.3f, 0.0f, 0.2f);
        if (c.linked)
            node.m_positionNode.AddNode(&placing);
        node.m_distanceMode = c.mode;
        node.m_colourBlendMode = c.blend;
        node.m_invertDistance = c.invert;
        node.m_radius.m_currentValue = 0.9f;
        node.m_innerRadius.m_currentValue = 0.2f;
        node.m_falloffPower.m_currentValue = c.power;
        node.m_blendAmount.m_currentValue = 0.8f;
        const Colour4 colour{0.9f, 0.3f, 0.1f, 0.5f};
        std::copy(colour.begin(), colour.end(), node.m_distanceColour);
        Link(node);
        UploadParticles();
        // Comes after the particle upload and before the snapshot, so that the snapshot already
        // holds these start colours.
        const std::vector<Colour4> s = PrefillShaded();
        const auto before = Snapshot();
        // The particles lie in the system's space, which the context's
        // world matrix takes into the world; a turned and moved system for
        // the linked cases.
        Core::Matrix system;
        if (c.linked)
            system = Placed(0.2f, 0.05f, 0.0f, 0.0f);
        m_ctx.m_worldMatrix = system;
        m_ctx.UpdateWorldMatrices();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        const std::vector<Colour4> shaded = ReadShaded();
        const Core::Matrix& placingWorld = c.linked ? placing.m_worldMatrix : node.m_worldMatrix;
        int32_t shadedSome = 0, keptSome = 0;
        for (uint32_t i = 0; i < 32; ++i)
        {
            SCOPED_TRACE(i);
            Core::Vector3 world;
            Core::Vector3TransformPoint(world, PositionOf(i), system);
            // The point goes from system space to world space, then into the placing node's space;
            // leaving out the first step would give wrong distances once the system is turned.
            const Core::Vector3 p = Local(world, placingWorld);
            // Mode 0 measures from the origin, mode 1 from the Y axis and mode 2 from the plane z
            // = 0. The point (0.3, 0.5, 0.4) gives about 0.71, 0.5 and 0.4.
            const float d = c.mode == 0 ? std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z)
                                        : (c.mode == 1 ? std::sqrt(p.x * p.x + p.z * p.z) : std::fabs(p.z));
            float weight = Falloff(d, 0.2f, 0.9f, c.power);
            if (c.invert)
                weight = 1.0f - weight;
            // Counted after inversion. Without one particle above 0 and one below 1, a node that
            // ignored its falloff could still match.
            shadedSome += weight > 0.0f ? 1 : 0;
            keptSome += weight < 1.0f ? 1 : 0;
            ExpectColour(shaded[i], Blend(s[i], colour, weight, 0.8f, c.blend), 3e-3f);
        }
        // The particles reach across the falloff, not only to one side.
        EXPECT_GT(shadedSome, 0);
        EXPECT_GT(keptSome, 0);
        ExpectOnlyAffectedChanged(shaded, before);
    }
}

TEST_F(ParticleFalloffShadingGLTest, NoiseWithoutIntensityIsHalfItsColourAndWithItVaries)
{
    if (NoDevice())
        GTEST_SKIP();
    Spread();
    ParticleGPUNoiseShadingNode node;
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName("GenerateAffectorColours"), nullptr);
    node.m_worldMatrix = Placed(0.0f, 0.1f, 0.0f, 0.0f);
    node.m_radius.m_currentValue = 1.0f;
    node.m_innerRadius.m_currentValue = 0.3f;
    node.m_noiseScale.m_currentValue = 3.0f;
    node.m_lacunarity.m_currentValue = 2.0f;
    node.m_gain.m_currentValue = 0.5f;
    node.m_animationRate.m_currentValue = 1.0f;
    // Zero octaves must still give a result, as the node raises the count to 1.
    node.m_numOctaves = 0;
    const Colour4 colour{0.8f, 0.4f, 0.2f, 1.0f};
    std::copy(colour.begin(), colour.end(), node.m_noiseColour);
    Link(node);
    for (uint32_t channel : {0u, 1u, 2u})
    {
        SCOPED_TRACE(channel);
        node.m_inputChannel = channel;
        node.m_intensityScale.m_currentValue = 0.0f;
        UploadParticles();
        const auto before = Snapshot();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        std::vector<Colour4> shaded = ReadShaded();
        // With no intensity the noise settles at its middle value, so the expected colour is (0.4,
        // 0.2, 0.1, 0.5) whichever input channel is chosen.
        const Colour4 half{colour[0] * 0.5f, colour[1] * 0.5f, colour[2] * 0.5f, colour[3] * 0.5f};
        for (uint32_t i = 0; i < 32; ++i)
        {
            SCOPED_TRACE(i);
            const Core::Vector3 p = Local(PositionOf(i), node.m_worldMatrix);
            const float weight = Falloff(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 0.3f, 1.0f, 2.0f);
            // The blend starts from white in each pass, although earlier passes have already
            // shaded these particles; the upload at the start of the pass must therefore precede
            // the run.
            ExpectColour(shaded[i], Blend({1, 1, 1, 1}, half, weight, 1.0f, 0), 3e-3f);
        }
        ExpectOnlyAffectedChanged(shaded, before);

        // With intensity the particles inside the inner radius differ.
        node.m_intensityScale.m_currentValue = 4.0f;
        UploadParticles();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        shaded = ReadShaded();
        // Start values outside the colour range: if no particle lay within the inner radius, high
        // - low would be -3 and the expectation below would fail instead of passing on nothing.
        float low = 2.0f, high = -1.0f;
        for (uint32_t i = 0; i < 32; ++i)
        {
            const Core::Vector3 p = Local(PositionOf(i), node.m_worldMatrix);
            // Within the inner radius the weight is 1, so a spread in red can come only from the
            // noise and not from the falloff.
            if (std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) > 0.3f)
                continue;
            low = std::min(low, shaded[i][0]);
            high = std::max(high, shaded[i][0]);
        }
        EXPECT_GT(high - low, 0.05f);
        ExpectOnlyAffectedChanged(shaded, before);
    }
}

TEST_F(ParticleFalloffShadingGLTest, AttributeValuesTakeTheTargetColourOrTheRamp)
{
    if (NoDevice())
        GTEST_SKIP();
    ColourRampNode ramp;
    ramp.m_colourCount = 2;
    ramp.m_endTime = 100000;
    const float first[4] = {1.0f, 0.2f, 0.0f, 1.0f}, second[4] = {0.0f, 0.4f, 1.0f, 0.5f};
    for (uint32_t c = 0; c < 4; ++c)
    {
        ramp.m_colourEnvelopes[c].m_currentValue = first[c];
        // The second colour's channels follow the first's, in envelopes 4 to 7.
        ramp.m_colourEnvelopes[4 + c].m_currentValue = second[c];
    }
    ramp.UpdateRampTextures();
    std::vector<uint8_t> texels(ColourRampNode::kGradientTexels * 4);
    // The expectations read the same 8-bit gradient the ramp produces, so its rounding does not
    // count as an error.
    ramp.FillGradient(texels.data());
    // Interpolates by hand between neighbouring texels for t from 0 to 1. Limiting k to the last
    // texel but one keeps k + 1 inside the array: at t = 1, f becomes 1 and the last texel is
    // taken whole.
    auto rampAt = [&](float t) {
        const float x = t * float(ColourRampNode::kGradientTexels - 1);
        const uint32_t k = std::min(uint32_t(x), ColourRampNode::kGradientTexels - 2);
        const float f = x - float(k);
        Colour4 out{};
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = (float(texels[k * 4 + ch]) * (1.0f - f) + float(texels[(k + 1) * 4 + ch]) * f) / 255.0f;
        return out;
    };

    // Velocities of their own: (0.1 k - 1.5, 0.5, -0.2 k / 31).
    std::vector<Float4> velocities(kSlots);
    for (uint32_t i = 0; i < kSlots; ++i)
    {
        const float k = float(i % 32);
        // The total life goes into w, where channels 7 and 8 read it. The constant 0.5 in y keeps
        // the speed above zero, so the normalised channel always has a direction.
        velocities[i] = {0.1f * k - 1.5f, 0.5f, -0.2f * k / 31.0f, m_particles[i].totalLife};
    }
    const Core::Vector3 direction(std::sin(0.6f), 0.0f, std::cos(0.6f));
    // The attribute before scale and bias. Channel 3 is the velocity along the node's Z axis and
    // channel 4 the same divided by the speed, giving a cosine. Channel 7 is the life left and
    // channel 8 its fraction of the total. Numbers without a case of their own fall to that
    // fraction, so a new channel in the table needs a case here first.
    auto raw = [&](uint32_t channel, uint32_t i) {
        const Float4& v = velocities[i];
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float along = v.x * direction.x + v.y * direction.y + v.z * direction.z;
        const float life = m_particles[i].position.w;
        switch (channel)
        {
        case 0: return v.x;
        case 2: return v.z;
        case 3: return along;
        case 4: return length > 0.0f ? along / length : 0.0f;
        case 5: return length;
        case 6: return life;
        case 7: return v.w - life;
        default: return (v.w - life) / v.w;
        }
    };
    struct Case
    {
        uint32_t channel, blend;
        float scale, bias;
        bool absolute, useRamp;
    };
    // The last case scales by -1 with the absolute value on: a fraction of 0.25 becomes -0.25 and
    // then 0.25 again, whereas taking the absolute value before scaling would clamp to 0.
    const Case cases[] = {{0, 0, 1.0f, 0.0f, true, false},  {2, 1, 2.0f, 0.2f, false, false},
                          {3, 3, 0.5f, 0.5f, false, false}, {4, 0, 1.0f, 0.0f, true, true},
                          {5, 3, 0.5f, 0.0f, false, true},  {6, 2, 0.4f, 0.1f, false, false},
                          {7, 4, 0.5f, 0.0f, false, true},  {8, 3, -1.0f, 0.0f, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " blend " << c.blend);
        ParticleGPUAttributeShadingNode node;
        ASSERT_NE(node.GetDefaultShader(), nullptr);
        ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName("GenerateAffectorColours"), nullptr);
        Core::Matrix rotation;
        rotation.SetRotationY(0.6f);
        node.m_worldMatrix = rotation;
        // Every particle well inside the falloff.
        node.m_radius.m_currentValue = 100.0f;
        node.m_innerRadius.m_currentValue = 10.0f;
        node.m_blendAmount.m_currentValue = 0.9f;
        node.m_attributeScale.m_currentValue = c.scale;
        node.m_attributeBias.m_currentValue = c.bias;
        node.m_useAbsoluteValue = c.absolute ? 1 : 0;
        node.m_inputChannel = c.channel;
        node.m_blendMode = c.blend;
        const Colour4 target{0.2f, 0.9f, 0.6f, 0.8f};
        std::copy(target.begin(), target.end(), node.m_targetColour);
        if (c.useRamp)
            node.m_colourRampInput.AddNode(&ramp);
        Link(node);
        UploadParticles();
        // Follows UploadParticles so that these velocities are the ones in the buffer when the
        // node runs.
        Upload(m_buffers->m_velocityTime, velocities);
        const std::vector<Colour4> s = PrefillShaded();
        const auto before = Snapshot();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        const std::vector<Colour4> shaded = ReadShaded();
        for (uint32_t i = 0; i < 32; ++i)
        {
            SCOPED_TRACE(i);
            // The order matters: scale and bias, then absolute value, then clamp. On channel 0,
            // slot 0 has x = -1.5, which becomes 1.5 and clamps to 1. On channel 2, slot 31 gives
            // -0.2 * 2 + 0.2 = -0.2 and clamps to 0.
            float x = raw(c.channel, i) * c.scale + c.bias;
            if (c.absolute)
                x = std::fabs(x);
            const float t = std::clamp(x, 0.0f, 1.0f);
            // Without a ramp the value scales the target colour, alpha included: t = 0.5 gives
            // (0.1, 0.45, 0.3, 0.4). With one, it is the position along the gradient and the
            // target colour is not used.
            const Colour4 colour =
                c.useRamp ? rampAt(t) : Colour4{target[0] * t, target[1] * t, target[2] * t, target[3] * t};
            ExpectColour(shaded[i], Blend(s[i], colour, 1.0f, 0.9f, c.blend), 6e-3f);
        }
        ExpectOnlyAffectedChanged(shaded, before);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
