/*
 * Runs a velocity affector through its particle, trail, 2D field and 3D field entry points on a
 * test device and reads the results back. The fixture's m_ctx, m_buffers and m_system carry the
 * state: a test fills buffers or a target, configures an affector, calls an entry point and then
 * reads what it wrote. Tests on the shared effect compare velocities with hand-worked values or
 * with RepelAt, while tests that assign the probe effect read back the parameters the affector
 * bound. Without a device the tests are skipped, not failed.
 */
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Fwd/ParticleAffectors/AffectorReadbackTolerance.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

// The velocity affector's effect on the software rasteriser: particles,
// trail points and field cells inside the falloff gain the velocity of the
// mode, read back and compared with the same arithmetic on the CPU.

namespace Halvenmark::Fwd {
namespace {

using AffectorTesting::Float4;
using AffectorTesting::Format;
using Test::kTolerance;

// An effect of the user's standing in for the shared one: each technique
// writes what the affector bound instead of a velocity.
const char kProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
#include "ParticleAffectorFunctions.h"
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);
uint MaxNumParticles : MAXNUMPARTICLES;
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float VelocitySpread : VELOCITYSPREAD;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float TimeDelta : TIMEDELTA;
uint VelocityMode : VELOCITYMODE;
uint AffectorFalloffShape : AFFECTORFALLOFFSHAPE;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSParams(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWAffectorVelocityBuffer[0] = float4(AffectorRadius, AffectorInnerRadius, VelocitySpread, VelocityScale);
    RWAffectorVelocityBuffer[1] = float4(Randomness, TimeDelta, float(VelocityMode), float(AffectorFalloffShape));
    RWAffectorVelocityBuffer[2] = LifeEffectCoeffs;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSTrail(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    RWTrailPositionBuffer[index] = float4(float(index), float(DispatchGroupCount), float(MaxNumParticles), 1.0);
}

float4 PS(FieldCell i) : SV_Target { return float4(InvGridSize, float(i.slice)); }

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSParams())); } }
technique11 GenerateTrailAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSTrail())); } }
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

// Holds the steps the tests share: set an affector up, run it over the particles, or swap in the
// probe effect. The context, buffers and particle system are the base fixture's, so what one step
// leaves there is what the next one sees.
class ParticleGPUVelocityAffectorNodeGLTest : public AffectorTesting::AffectorGLTest
{
protected:
    // MakeParticles has to come first, because the affector works on the buffers in m_buffers. The
    // step is fixed at 0.5 here, so an amount of 2 reads back as 2 x 0.5 = 1 at full strength, and
    // a step set by the caller is overwritten.
    std::vector<Float4> RunParticles(ParticleGPUVelocityAffectorNode& affector)
    {
        m_ctx.m_timeStep = 0.5f;
        affector.ApplyForces(m_ctx, m_buffers);
        return ReadBuffer(m_buffers.m_affectorVelocity);
    }

    // Spread goes to zero so that a mode's direction is exact and can be compared component by
    // component. A test that wants a spread must set it after this call, which would otherwise
    // reset it. Randomness, the falloff shape and the life curve stay as the node has them.
    static void Configure(ParticleGPUVelocityAffectorNode& affector, uint32_t mode, float amount, float inner,
                          float outer)
    {
        affector.m_velocityMode = mode;
        affector.m_velocityAmount.m_currentValue = amount;
        affector.m_spreadAngle.m_currentValue = 0.0f;
        affector.m_innerRadius.m_currentValue = inner;
        affector.m_radius.m_currentValue = outer;
    }

    // The result goes into an affector's m_activeShader, where it takes the place of the shared
    // effect, so the buffers then hold bound parameters and not velocities.
    BaseShader* Probe() { return AffectorGLTest::Probe("VelocityProbe.fx", kProbeEffect); }
};

// The shared effect is counted by the nodes using it: a node that asks for it holds one reference,
// however often it asks, and gives it back on destruction.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, TheSharedEffectLivesWhileAnAffectorDoes)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        // The inner scope destroys both nodes before the next one asks, so their references are
        // gone by then.
        ParticleGPUVelocityAffectorNode first, second;
        BaseShader* shared = first.GetDefaultShader();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->GetLastError(), "");
        EXPECT_EQ(second.GetDefaultShader(), shared);
        for (const char* technique : {"GenerateAffectorVelocities", "GenerateTrailAffectorVelocities",
                                      "GenerateField2DVelocities", "GenerateField3DVelocities"})
            EXPECT_NE(shared->GetTechniqueByName(technique), nullptr) << technique;
        // One reference per node and no further holder, which would make this 3.
        EXPECT_EQ(shared->GetRefCount(), 2);
    }
    ParticleGPUVelocityAffectorNode next;
    ASSERT_NE(next.GetDefaultShader(), nullptr);
    // This is the same node's second request, yet the count is 1: asking again takes no new
    // reference, and the two earlier nodes have left none behind.
    EXPECT_EQ(next.GetDefaultShader()->GetRefCount(), 1);
}

// Inner radius 4 and radius 10, amount 2, time step 0.5: a particle within
// 4 units gains 2 x 0.5 along the mode's direction, one at 7 half of it,
// one beyond 10 or dead nothing.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, ParticlesInsideTheRadiusGainTheModesVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    // The fourth component is the life, and the negative one marks a dead particle. That particle
    // sits at distance 2, well inside the inner radius, so only its life can explain a zero there.
    const std::vector<Float4> positions = {
        {1, 0, 0, 1}, {0, 3, 0, 1}, {7, 0, 0, 1}, {20, 0, 0, 1}, {0, 0, 2, -1},
    };
    struct Case
    {
        const char* name;
        uint32_t mode;
        Core::Vector3 expected[5];
    };
    // Mode 0 pushes along +Z wherever the particle is, mode 1 away from the affector and mode 2
    // towards it. The third particle shows the falloff: (10 - 7) / (10 - 4) = 0.5, times 2 x 0.5,
    // gives 0.5.
    const Case cases[] = {
        {"directional", 0, {{0, 0, 1}, {0, 0, 1}, {0, 0, 0.5f}, {0, 0, 0}, {0, 0, 0}}},
        {"repel", 1, {{1, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"attract", 2, {{-1, 0, 0}, {0, -1, 0}, {-0.5f, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (bool moved : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (moved ? ", affector and system moved together" : ""));
            MakeParticles(positions, {});
            ParticleGPUVelocityAffectorNode affector;
            Configure(affector, c.mode, 2.0f, 4.0f, 10.0f);
            // Particles live in the system's space: moving both leaves the
            // affector at the system's origin.
            affector.m_worldMatrix.SetTranslation(moved ? 10.0f : 0.0f, moved ? -3.0f : 0.0f, 0.0f);
            // Both matrices must match for the expected values to hold in the moved cases. With
            // the affector alone at (10, -3, 0), the distances to the particles would change and
            // so would their falloff.
            m_system.m_worldMatrix = affector.m_worldMatrix;
            const std::vector<Float4> out = RunParticles(affector);
            ASSERT_EQ(out.size(), positions.size());
            for (size_t i = 0; i < out.size(); ++i)
            {
                SCOPED_TRACE(i);
                EXPECT_NEAR(out[i].x, c.expected[i].x, kTolerance);
                EXPECT_NEAR(out[i].y, c.expected[i].y, kTolerance);
                EXPECT_NEAR(out[i].z, c.expected[i].z, kTolerance);
            }
            // The context's matrix has no x translation after the pass, even in the moved cases
            // where the affector's own matrix has 10.
            EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
        }
    }
}

TEST_F(ParticleGPUVelocityAffectorNodeGLTest, ParticlesOfAMaskedEmitterGainNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // The second list tags the particles with their emitter's material index: 3 matches the
    // emitter below, 5 does not, and 0x103 is 3 with a higher bit set. All three share one
    // position, so only the tag can make their results differ.
    MakeParticles({{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}}, {3, 5, 3 | 0x100});
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 3;
    emitter.m_flags = 1u;
    ParticleGPUVelocityAffectorNode affector;
    Configure(affector, 0, 2.0f, 4.0f, 10.0f);
    // Linking an emitter narrows the affector to that emitter's particles. The other tests link
    // none and every live particle in range is moved.
    affector.m_affectedEmittersInput.AddNode(&emitter);
    const std::vector<Float4> out = RunParticles(affector);
    EXPECT_NEAR(out[0].z, 1.0f, kTolerance);
    // The comparison is exact because an excluded particle must gain nothing at all, not merely a
    // velocity within the tolerance.
    EXPECT_EQ(out[1].z, 0.0f);
    // Flag bits above the material index do not change the emitter.
    EXPECT_NEAR(out[2].z, 1.0f, kTolerance);
}

TEST_F(ParticleGPUVelocityAffectorNodeGLTest, TheLifeCurveScalesTheVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    // Life 1 of 2: half-way, where the curve of (0, 0, 0, 0) is 0 and that
    // of (0.5, 0.5, 0.5, 0.5) is 0.5.
    for (float c : {0.0f, 0.5f})
    {
        SCOPED_TRACE(c);
        MakeParticles({{1, 0, 0, 1}}, {});
        ParticleGPUVelocityAffectorNode affector;
        Configure(affector, 0, 2.0f, 4.0f, 10.0f);
        // With the four coefficients equal the curve is flat, so the result does not hang on how
        // they are interpolated.
        for (float& coefficient : affector.m_lifeEffectCoeffs)
            coefficient = c;
        // Unscaled, this particle would gain 2 x 0.5 = 1 along z, so the value read back is the
        // curve's value itself.
        EXPECT_NEAR(RunParticles(affector)[0].z, c, kTolerance);
    }
}

// A linked distance graph (a unit sphere) scales each particle by its
// weight: none on the surface, half at 0.05 outside, all at 0.2.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, FalloffWeightsScaleTheVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeParticles({{1.0f, 0, 0, 1}, {1.05f, 0, 0, 1}, {1.2f, 0, 0, 1}}, {});
    // The weights start at -2, which cannot pass for any of the expected 0, 0.5 and 1. If the
    // affector did not compute them before its velocity pass, the results would show it.
    std::vector<float> weights(3, -2.0f);
    m_buffers.m_weight = LeaseBuffer(3, sizeof(float), weights.data());
    Fwd::MeshingBaseRootNode root;
    Fwd::MeshingPrimitiveNode sphere;
    sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
    sphere.SetEndTime(100000);
    root.AddChild(&sphere);
    ParticleGPUVelocityAffectorNode affector;
    // All three particles lie far inside the inner radius of 4, where the radial falloff is 1, so
    // the differences below come from the weights alone.
    Configure(affector, 0, 2.0f, 4.0f, 10.0f);
    affector.m_proceduralFalloffInput.AddNode(&root);
    const std::vector<Float4> out = RunParticles(affector);
    EXPECT_TRUE(affector.AreFalloffWeightsValid());
    EXPECT_NEAR(out[0].z, 0.0f, kTolerance);
    EXPECT_NEAR(out[1].z, 0.5f, kTolerance);
    EXPECT_NEAR(out[2].z, 1.0f, kTolerance);
    // Locals are destroyed in reverse order, so the sphere goes before the root. Unlinking it
    // first leaves the root with no child that has already ended.
    root.RemoveChild(&sphere);
}

// A modulator whose image is red 0.5 everywhere halves the velocity at
// blend amount 1 and leaves it at blend amount 0.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, AModulatorScalesTheVelocityAmount)
{
    if (NoDevice())
        GTEST_SKIP();
    // The format stores blue first, so the third byte is red: 128 of 255, with green and blue at
    // zero.
    const uint8_t texel[4] = {0, 0, 128, 255};
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(texture->Create(1, 1, 1, Format::B8G8R8A8_Unorm, false, texel, 4));
    {
        ImagePlaneNode plane;
        plane.m_defaultTexture = texture.Get();
        plane.SetEndTime(100000);
        for (float blend : {0.0f, 1.0f})
        {
            SCOPED_TRACE(blend);
            MakeParticles({{1, 0, 0, 1}}, {});
            ParticleGPUModulatorNode modulator;
            modulator.SetEndTime(100000);
            modulator.m_blendAmount.m_currentValue = blend;
            modulator.m_sourceImageInput.AddNode(&plane);
            ParticleGPUVelocityAffectorNode affector;
            Configure(affector, 0, 2.0f, 4.0f, 10.0f);
            affector.m_velocityAmountModulatorInput.AddNode(&modulator);
            // Eight bits cannot hold 0.5 exactly, so the blended result is 128 / 255, about 0.502,
            // of the full 2 x 0.5 = 1. At blend 0 the image has no say and the full 1 remains.
            EXPECT_NEAR(RunParticles(affector)[0].z, blend > 0.0f ? 128.0f / 255.0f : 1.0f, 2e-3f);
        }
        // The plane lets go of the texture while both are still alive.
        plane.m_defaultTexture = nullptr;
    }
}

// 65 points need two groups of 64; the last point moves as the first does.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, TrailPointsInsideTheRadiusMove)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kPoints = 65;
    // The 7 in the fourth component is a marker: the kernel must move a point without touching
    // that value, which is checked exactly below.
    std::vector<Float4> points(kPoints, Float4{1, 0, 0, 7});
    // This point is beyond the outer radius of 10 and has to stay where it is, which shows that
    // the falloff applies to trails too.
    points[10] = Float4{50, 0, 0, 7};
    std::vector<uint32_t> vertices(kPoints * 2, 0);
    D3D11::StructuredBuffer* positions = MakeBuffer(kPoints, sizeof(Float4), points.data());
    // The stride of 8 bytes matches the two 32-bit values per point allotted above.
    D3D11::StructuredBuffer* trail = MakeBuffer(kPoints, 8, vertices.data());
    ParticleGPUVelocityAffectorNode affector;
    Configure(affector, 0, 2.0f, 4.0f, 10.0f);
    m_ctx.m_timeStep = 0.5f;
    // A time other than zero makes it visible if the pass changes the context's time and does not
    // put it back.
    m_ctx.m_time = 3.0f;
    // Unlike the particle pass, this one has no separate velocity buffer: the displacement of 2 x
    // 0.5 = 1 along z is added to the positions themselves, which are then read back.
    affector.GenerateTrailVelocities(m_ctx, positions, trail);
    EXPECT_EQ(m_ctx.m_time, 3.0f);
    const std::vector<Float4> out =
        ReadBuffer(positions);
    ASSERT_EQ(out.size(), kPoints);
    for (uint32_t i = 0; i < kPoints; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].z, i == 10 ? 0.0f : 1.0f, kTolerance);
        EXPECT_EQ(out[i].w, 7.0f);
    }
}

// The CPU reference of a field cell: the grid spans -1 to 1 on each axis,
// y up with the first row at the top; repel from the affector at the origin.
Core::Vector3 RepelAt(float x, float y, float z, float inner, float outer, float amount)
{
    const float d = std::sqrt(x * x + y * y + z * z);
    if (d >= outer)
        return {0, 0, 0};
    // The clamp holds the factor at 1 within the inner radius, where the quotient exceeds 1. With
    // inner 0, outer 0.6 and a distance of 0.3 it is 0.5, so an amount of 2 gives a speed of 1.
    // The outer radius must be larger than the inner one, or this divides by zero.
    const float f = std::clamp((outer - d) / (outer - inner), 0.0f, 1.0f);
    // The distance must not be zero here. The callers sample cell centres of grids with an even
    // number of cells per axis, and none of those centres falls on the origin.
    return {x / d * amount * f, y / d * amount * f, z / d * amount * f};
}

// Compares a whole 2D target, cell by cell, with RepelAt on the plane z = 0.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, A2DFieldIsWrittenInsideTheRadiusOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSize = 16;
    // The target starts at zero, so a cell outside the radius reads zero only if the pass left it
    // alone or added nothing.
    D3D11::RenderTarget* target = MakeTarget(kSize, kSize, 0.0f);
    ASSERT_NE(target, nullptr);
    ParticleGPUVelocityAffectorNode affector;
    Configure(affector, 1, 2.0f, 0.0f, 0.6f);
    affector.GenerateField2DVelocities(m_ctx, target);
    const std::vector<float> texels = ReadTarget(target);
    ASSERT_EQ(texels.size(), kSize * kSize * 4);
    uint32_t written = 0;
    for (uint32_t y = 0; y < kSize; ++y)
    {
        for (uint32_t x = 0; x < kSize; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // Samples the cell's centre, not its corner: column 0 of 16 gives 0.5 / 16 x 2 - 1 =
            // -0.96875. The row is mirrored, so row 0 gives +0.96875.
            const float px = (float(x) + 0.5f) / kSize * 2.0f - 1.0f;
            const float py = 1.0f - (float(y) + 0.5f) / kSize * 2.0f;
            // The reference takes the amount as it is, with no time step: a field cell holds a
            // velocity, while a particle gains velocity over a step.
            const Core::Vector3 expected = RepelAt(px, py, 0.0f, 0.0f, 0.6f, 2.0f);
            const float* texel = &texels[(y * kSize + x) * 4];
            EXPECT_NEAR(texel[0], expected.x, kTolerance);
            EXPECT_NEAR(texel[1], expected.y, kTolerance);
            EXPECT_EQ(texel[2], 0.0f);
            written += texel[0] != 0.0f || texel[1] != 0.0f ? 1u : 0u;
        }
    }
    // The two bounds keep the comparison from passing on a field that is empty or filled
    // throughout: the radius of 0.6 covers the cells near the centre, but a corner cell is about
    // 1.37 away.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, kSize * kSize);
}

// A 32 x 16 x 8 volume: one instance per slice, each cell placed by the
// inverse grid size (1/32, 1/16, 1/8); a 16 x 16 x 8 volume and a small
// radius leave the cells outside it untouched.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, A3DFieldIsWrittenSliceBySliceInsideTheRadius)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width, height, depth;
        float radius;
    };
    // The farthest point of the grid is about 1.73 from the origin, so radius 100 takes in every
    // cell, while 0.7 covers the middle and leaves the corners out.
    for (const Case& c : {Case{32, 16, 8, 100.0f}, Case{16, 16, 8, 0.7f}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        D3D11::VolumeTexture* volume = MakeVolume(c.width, c.height, c.depth, 0.0f);
        ASSERT_NE(volume, nullptr);
        ParticleGPUVelocityAffectorNode affector;
        Configure(affector, 1, 2.0f, 0.0f, c.radius);
        affector.GenerateField3DVelocities(m_ctx, volume);
        const std::vector<float> texels = ReadVolume(volume);
        ASSERT_EQ(texels.size(), size_t(c.width) * c.height * c.depth * 4);
        // Mismatches are counted and asserted once per volume, since a failure message for each of
        // up to 4096 cells would bury the result.
        uint32_t written = 0, mismatched = 0;
        for (uint32_t z = 0; z < c.depth; ++z)
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < c.width; ++x)
                {
                    const Core::Vector3 expected =
                        RepelAt((float(x) + 0.5f) / float(c.width) * 2.0f - 1.0f,
                                1.0f - (float(y) + 0.5f) / float(c.height) * 2.0f,
                                (float(z) + 0.5f) / float(c.depth) * 2.0f - 1.0f, 0.0f, c.radius, 2.0f);
                    // Texels lie slice by slice, then row by row, with four floats each.
                    const float* texel = &texels[((size_t(z) * c.height + y) * c.width + x) * 4];
                    mismatched += std::abs(texel[0] - expected.x) > kTolerance ||
                                          std::abs(texel[1] - expected.y) > kTolerance ||
                                          std::abs(texel[2] - expected.z) > kTolerance
                                      ? 1u
                                      : 0u;
                    written += texel[0] != 0.0f || texel[1] != 0.0f || texel[2] != 0.0f ? 1u : 0u;
                }
        EXPECT_EQ(mismatched, 0u);
        // With the large radius every cell must be non-zero, which works as a test because no cell
        // centre sits on the origin, where repel has no direction.
        if (c.radius > 10.0f)
            EXPECT_EQ(written, c.width * c.height * c.depth);
        else
            EXPECT_LT(written, c.width * c.height * c.depth);
        EXPECT_GT(written, 0u);
    }
}

// The parameters an assigned effect receives: the radii clamped, the
// spread in radians, the amounts, codes, step and curve as set.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, TheKernelParametersAreBoundAsTheirMeaningsSay)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float inner, outer, spread;
        float expectedInner, expectedOuter, expectedSpread;
    };
    // The first row raises a negative inner radius to 0, the second lifts an outer radius of 2 to
    // just above the inner 4, and the third passes through unchanged. Spreads go in as degrees and
    // come out as radians, so 180 becomes pi.
    const Case cases[] = {{-5.0f, 10.0f, 180.0f, 0.0f, 10.0f, 3.14159265f},
                          {4.0f, 2.0f, 90.0f, 4.0f, 4.001f, 1.57079633f},
                          {1.0f, 3.0f, 0.0f, 1.0f, 3.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inner << " / " << c.outer << " / " << c.spread);
        // Three particles are needed because the probe writes elements 0 to 2 of the velocity
        // buffer, which has one element per particle.
        MakeParticles({{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}, {});
        ParticleGPUVelocityAffectorNode affector;
        affector.m_activeShader = Probe();
        Configure(affector, 2, 3.0f, c.inner, c.outer);
        // Set after Configure, which resets the spread to zero.
        affector.m_spreadAngle.m_currentValue = c.spread;
        affector.m_randomness.m_currentValue = 0.25f;
        affector.m_falloffShape = 1;
        const float coefficients[4] = {0.5f, 1.5f, 2.5f, 3.5f};
        std::copy(std::begin(coefficients), std::end(coefficients), affector.m_lifeEffectCoeffs);
        const std::vector<Float4> out = RunParticles(affector);
        // The order follows the probe's packing: outer radius, inner radius, spread and amount in
        // the first element, then randomness, step, mode and falloff shape in the second, and the
        // curve in the third.
        EXPECT_NEAR(out[0].x, c.expectedOuter, 1e-6f);
        EXPECT_NEAR(out[0].y, c.expectedInner, 1e-6f);
        EXPECT_NEAR(out[0].z, c.expectedSpread, 1e-6f);
        // The amount arrives as set and the step of 0.5 separately, so multiplying the two is left
        // to the kernel.
        EXPECT_EQ(out[0].w, 3.0f);
        EXPECT_EQ(out[1].x, 0.25f);
        EXPECT_EQ(out[1].y, 0.5f);
        EXPECT_EQ(out[1].z, 2.0f);
        EXPECT_EQ(out[1].w, 1.0f);
        EXPECT_EQ(out[2].x, 0.5f);
        EXPECT_EQ(out[2].w, 3.5f);
    }
}

// 65 trail points: two groups in one row, every point reached once.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, ATrailOf65PointsRunsTwoGroups)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kPoints = 65;
    // The points start at -1, a value the probe never writes, so a point no thread reached would
    // stand out.
    std::vector<Float4> points(kPoints, Float4{-1, -1, -1, -1});
    std::vector<uint32_t> vertices(kPoints * 2, 0);
    D3D11::StructuredBuffer* positions = MakeBuffer(kPoints, sizeof(Float4), points.data());
    D3D11::StructuredBuffer* trail = MakeBuffer(kPoints, 8, vertices.data());
    ParticleGPUVelocityAffectorNode affector;
    affector.m_activeShader = Probe();
    affector.GenerateTrailVelocities(m_ctx, positions, trail);
    const std::vector<Float4> out =
        ReadBuffer(positions);
    ASSERT_EQ(out.size(), kPoints);
    for (uint32_t i = 0; i < kPoints; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].x, float(i));
        // One group covers 64 points, so 65 round up to 2 groups, and the second group does the
        // work of a single point.
        EXPECT_EQ(out[i].y, 2.0f);
        EXPECT_EQ(out[i].z, float(kPoints));
    }
}

// A 32 x 16 x 8 volume: "INVGRIDSIZE" (1/32, 1/16, 1/8), and each of the
// eight instances writes its own slice.
TEST_F(ParticleGPUVelocityAffectorNodeGLTest, AVolumeGetsItsInverseGridSizeAndOneInstancePerSlice)
{
    if (NoDevice())
        GTEST_SKIP();
    // Starting at -1 shows up any cell that no instance reached, since the probe's output is never
    // negative.
    D3D11::VolumeTexture* volume = MakeVolume(32, 16, 8, -1.0f);
    ASSERT_NE(volume, nullptr);
    ParticleGPUVelocityAffectorNode affector;
    affector.m_activeShader = Probe();
    affector.GenerateField3DVelocities(m_ctx, volume);
    const std::vector<float> texels = ReadVolume(volume);
    ASSERT_EQ(texels.size(), size_t(32) * 16 * 8 * 4);
    uint32_t wrong = 0;
    for (uint32_t z = 0; z < 8; ++z)
        for (uint32_t i = 0; i < 32 * 16; ++i)
        {
            const float* texel = &texels[(size_t(z) * 32 * 16 + i) * 4];
            // Exact comparison is sound because 1/32, 1/16 and 1/8 are powers of two and have
            // exact float values. The fourth component carries the slice number, so an instance
            // drawn into the wrong slice is caught as well.
            wrong += texel[0] == 0.03125f && texel[1] == 0.0625f && texel[2] == 0.125f && texel[3] == float(z) ? 0u
                                                                                                             : 1u;
        }
    EXPECT_EQ(wrong, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
