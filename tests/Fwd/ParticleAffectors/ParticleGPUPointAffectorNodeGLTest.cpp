/*
 * Checks the point affector in two stages, first as plain node code and then through compute and
 * raster passes on a device. The fixture fills a second particle system's position buffer by hand,
 * so it can serve as the point source without being simulated. A probe effect put in place of the
 * shared one writes the bound constants, or a nonzero mark, into the outputs, which are read back.
 * The last test leaves the probe out and compares the shared effect's velocities with worked
 * values. Tests that need a device skip themselves when there is none.
 */
#include "Fwd/Particles/Affectors/ParticleGPUPointAffectorNode.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Fwd/ParticleAffectors/AffectorReadbackTolerance.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Core/System/Envelope.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"

// The point affector: its inputs and envelopes, the clamped falloff, the
// local space it binds, the passes it skips without points, and on the
// software rasteriser particles drawn towards the nearest particles of a
// second system.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::kTolerance;

TEST(ParticleGPUPointAffectorNodeTest, InputsEnvelopesAndDefaults)
{
    ParticleGPUPointAffectorNode node;
    EXPECT_TRUE(node.IsAKindOf(421));
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 4);
    const char* names[] = {"Point Source Node", "Mask Node", "Affected Emitters", "Procedural Falloff"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
    // One source system at a time; the finder checked below has one grid, 64 cells a side.
    EXPECT_EQ(node.m_pointSourceInput.m_connectionLimit, Core::kSingleLinkInput);
    EXPECT_TRUE(node.m_pointSourceInput.AllowsNodeType(3 * 401));
    EXPECT_TRUE(node.m_maskNodeInput.AllowsNodeType(3 * 509));
    EXPECT_EQ(node.GetPointFinder().GetGridDimension(), 64u);

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    // As the five envelopes are read from the end of the list, there must be at least five for
    // count - 5 to be a valid index.
    ASSERT_GE(count, 5);
    const char* order[] = {"Velocity Amount", "Point Falloff Distance", "Point Falloff Power", "Radius", "Randomness"};
    const float values[] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(envelopes[count - 5 + i]->m_name, order[i]);
        EXPECT_EQ(envelopes[count - 5 + i]->GetCurrentValue(), values[i]);
    }
    EXPECT_EQ(node.GetCurrentShader(), nullptr);
}

// Distance and power are both raised to at least 0.001, the distance before its reciprocal is
// taken, so 0 gives 1000 and not infinity. Negative values and NaN end at the same limit, while
// 0.5 and 4 pass through unchanged.
TEST(ParticleGPUPointAffectorNodeTest, TheFalloffIsHeldAwayFromZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float value, inverseDistance, power;
    };
    for (const Case& c : {Case{0.0f, 1000.0f, 0.001f}, Case{-2.0f, 1000.0f, 0.001f}, Case{nan, 1000.0f, 0.001f},
                          Case{0.5f, 2.0f, 0.5f}, Case{4.0f, 0.25f, 4.0f}})
    {
        SCOPED_TRACE(c.value);
        EXPECT_FLOAT_EQ(ParticleGPUPointAffectorNode::InverseFalloffDistance(c.value), c.inverseDistance);
        EXPECT_FLOAT_EQ(ParticleGPUPointAffectorNode::FalloffPower(c.value), c.power);
    }
}

// Below an emitter with its own transform, the affector's space is its
// transform relative to that emitter, whatever the system's matrix; with
// nothing linked the binding answers false.
TEST(ParticleGPUPointAffectorNodeTest, TheSpaceIsTheLocalTransform)
{
    Scenegraph::Node system, emitter;
    // The world positions are set by hand to agree with the local one: the emitter at 15 plus the
    // affector's own 2 gives 17. Measured from the system at 10 the offset would be 7, so the 2
    // expected below tells the two apart.
    system.m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
    emitter.m_worldMatrix.SetTranslation(15.0f, 0.0f, 0.0f);
    ParticleGPUPointAffectorNode affector;
    system.AddChild(&emitter);
    emitter.AddChild(&affector);
    affector.GetTransformEnvelope(Scenegraph::Node::PositionX)->m_currentValue = 2.0f;
    affector.m_worldMatrix.SetTranslation(17.0f, 0.0f, 0.0f);
    BaseShader shader;
    RenderContext ctx;
    // The matrices are written to the context even though the answer is false, so the space can be
    // checked without a source or a device.
    EXPECT_FALSE(affector.BindPointParams(ctx, shader));
    // The translation sits in the fourth row of the matrix; the inverse holds the same offset
    // negated.
    EXPECT_FLOAT_EQ(ctx.m_worldMatrix.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(ctx.m_inverseWorld.m[3][0], -2.0f);
    // The nodes live on the stack, so the links are taken apart, innermost first, while all of
    // them still exist.
    emitter.RemoveChild(&affector);
    system.RemoveChild(&emitter);
}

// Writes what the affector bound, and marks every pass it runs.
const char kPointProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
#define AFFECTOR_STANDARD_BUFFERS
#include "ParticleAffectorFunctions.h"
uint GridSize : GRIDSIZE;
float PointFalloffInvDistance : POINTFALLOFFINVDISTANCE;
float PointFalloffPower : POINTFALLOFFPOWER;
float AffectorRadius : AFFECTORRADIUS;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSParams(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWAffectorVelocityBuffer[0] = float4(float(GridSize), PointFalloffInvDistance, PointFalloffPower, AffectorRadius);
    RWAffectorVelocityBuffer[1] = float4(VelocityScale, Randomness, TimeDelta, 1.0);
}
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSTrail(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index < MaxNumParticles)
        RWTrailPositionBuffer[index] = float4(9.0, 9.0, 9.0, 9.0);
}
float4 PS(FieldCorner i) : SV_Target { return float4(9.0, 9.0, 9.0, 9.0); }
float4 PS3(FieldCell i) : SV_Target { return float4(9.0, 9.0, 9.0, 9.0); }
technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSParams())); } }
technique11 GenerateTrailAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSTrail())); } }
technique11 GenerateField2DVelocities
{
    pass P0 { SetVertexShader(CompileShader(vs_5_0, FieldVS())); SetGeometryShader(NULL); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
technique11 GenerateField3DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldGS()));
        SetPixelShader(CompileShader(ps_5_0, PS3()));
    }
}
)";

// Supplies the point source and the four outputs for the tests below. A pass that is skipped
// leaves its output at zero, and the probe effect writes nonzero values, so reading back is enough
// to tell the two apart.
class ParticleGPUPointAffectorNodeGLTest : public AffectorTesting::AffectorGLTest
{
protected:
    // A second system whose live particles stand at `points` (the rest of
    // its 64 slots dead), as after its first run.
    void RunSource(ParticleGPUNode& source, const std::vector<Float4>& points)
    {
        // The render job has to exist before its buffers can be reached, and the buffers before
        // the upload.
        source.CreateRenderJobs(64);
        ParticleBufferSet& buffers = source.m_preRenderJob->m_buffers;
        ASSERT_TRUE(buffers.Create(64));
        // The fourth component is the life: the points passed in carry 1, and the zeroed rest
        // counts as dead. At most 64 points fit, since the copy goes into a vector of fixed size.
        std::vector<Float4> slots(64, Float4{0, 0, 0, 0});
        std::copy(points.begin(), points.end(), slots.begin());
        m_context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, slots.data(), 0, 0);
    }

    // Runs all four passes; answers whether any of them wrote anything.
    bool AnyPassRan(ParticleGPUPointAffectorNode& affector)
    {
        // Two particles are the least that will do, because the probe writes its constants into
        // velocity slots 0 and 1.
        MakeParticles({{0, 0, 0, 1}, {0, 0, 0, 1}});
        D3D11::StructuredBuffer* trail = nullptr;
        D3D11::StructuredBuffer* points = MakeTrail({{0, 0, 0, 0}}, trail);
        // Target and volume are cleared to 0, so a single texel or cell of 9 left by the probe
        // shows that the pass drew.
        D3D11::RenderTarget* target = MakeTarget(4, 4, 0.0f);
        D3D11::VolumeTexture* volume = MakeVolume(4, 4, 2, 0.0f);
        m_ctx.m_timeStep = 0.5f;
        affector.ApplyForces(m_ctx, m_buffers);
        affector.GenerateTrailVelocities(m_ctx, points, trail);
        affector.GenerateField2DVelocities(m_ctx, target);
        affector.GenerateField3DVelocities(m_ctx, volume);
        // Slot 1's w is a constant 1 in the probe, so it marks the run whatever the bound
        // parameters are. The trail pass writes 9 to its points instead.
        bool ran = ReadBuffer(m_buffers.m_affectorVelocity)[1].w != 0.0f || ReadBuffer(points)[0].x != 0.0f;
        for (float v : ReadTarget(target))
            ran = ran || v != 0.0f;
        for (float v : ReadVolume(volume))
            ran = ran || v != 0.0f;
        // One pass is enough to make this true, so a false answer covers all four passes, while a
        // true one shows that at least one of them ran.
        return ran;
    }
};

TEST_F(ParticleGPUPointAffectorNodeGLTest, TheSharedEffectHasTheFourTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUPointAffectorNode affector;
    // Takes the shared effect straight from the node, with no probe set and nothing linked, and
    // looks for the velocity techniques by name.
    AffectorTesting::ExpectEffectWith(affector.GetDefaultShader(), AffectorTesting::kVelocityTechniques);
}

// Nothing linked, or a system that has not run yet: no pass runs. Once the
// system has buffers every pass does.
TEST_F(ParticleGPUPointAffectorNodeGLTest, WithoutPointsNoPassRuns)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode source;
    ParticleGPUPointAffectorNode affector;
    affector.m_activeShader = Probe("AffectorProbe.fx", kPointProbeEffect);
    EXPECT_FALSE(AnyPassRan(affector)) << "nothing linked";
    affector.m_pointSourceInput.AddNode(&source);
    // A link alone is not enough: before RunSource the system has no render job and so no
    // positions to search.
    EXPECT_FALSE(AnyPassRan(affector)) << "the system has not run";
    RunSource(source, {{1, 0, 0, 1}});
    EXPECT_TRUE(AnyPassRan(affector)) << "the system has run";
}

// Reads the constants back through the shader itself, so a parameter bound under the wrong
// semantic shows up as a wrong number in its slot.
TEST_F(ParticleGPUPointAffectorNodeGLTest, TheKernelParametersAreBoundAsTheirMeaningsSay)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode source;
    RunSource(source, {{1, 0, 0, 1}});
    struct Case
    {
        float distance, power, inverseDistance, boundPower;
    };
    // The first case goes through the lower limits, 0 becoming 1000 and 0.001. The second passes
    // through, with a distance of 0.5 bound as its reciprocal 2 and a power of 2 bound as it is.
    for (const Case& c : {Case{0.0f, 0.0f, 1000.0f, 0.001f}, Case{0.5f, 2.0f, 2.0f, 2.0f}})
    {
        SCOPED_TRACE(c.distance);
        MakeParticles({{0, 0, 0, 1}, {0, 0, 0, 1}});
        ParticleGPUPointAffectorNode affector;
        affector.m_activeShader = Probe("AffectorProbe.fx", kPointProbeEffect);
        affector.m_pointSourceInput.AddNode(&source);
        affector.m_pointFalloffDistance.m_currentValue = c.distance;
        affector.m_pointFalloffPower.m_currentValue = c.power;
        // A negative radius is bound as it stands; unlike the falloff values it has no lower limit
        // on the way to the shader.
        affector.m_radius.m_currentValue = -3.0f;
        affector.m_velocityAmount.m_currentValue = 2.5f;
        affector.m_randomness.m_currentValue = 0.75f;
        m_ctx.m_timeStep = 0.5f;
        affector.ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> out = ReadBuffer(m_buffers.m_affectorVelocity);
        // The grid size comes from the point finder's 64 cells a side, not from the source's 64
        // particles.
        EXPECT_EQ(out[0].x, 64.0f);
        EXPECT_FLOAT_EQ(out[0].y, c.inverseDistance);
        EXPECT_FLOAT_EQ(out[0].z, c.boundPower);
        EXPECT_EQ(out[0].w, -3.0f);
        EXPECT_EQ(out[1].x, 2.5f);
        EXPECT_EQ(out[1].y, 0.75f);
        // The probe puts the time step here, so this shows that the context's 0.5 reaches the
        // kernel.
        EXPECT_EQ(out[1].z, 0.5f);
    }
}

// Points of the second system at x = 2 and x = -2; amount 2, falloff
// distance 1 and power 1 give 2 / (1 + d) at distance d, times the step
// 0.5. Particles move towards their nearest point; one beyond the radius
// and a dead one stay.
TEST_F(ParticleGPUPointAffectorNodeGLTest, ParticlesMoveTowardsTheNearestParticlesOfAnotherSystem)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode source;
    RunSource(source, {{2, 0, 0, 1}, {-2, 0, 0, 1}});
    // The third particle is 12 away from its nearest point at x = 2, beyond the radius of 10. The
    // fourth stands where the first does but has a life of -1, so life alone separates their
    // results.
    const std::vector<Float4> positions = {{1, 0, 0, 1}, {-1.5f, 0, 0, 1}, {14, 0, 0, 1}, {1, 0, 0, -1}};
    MakeParticles(positions);
    ParticleGPUPointAffectorNode affector;
    // No active shader is set here, so the shared effect runs and not the probe.
    affector.m_pointSourceInput.AddNode(&source);
    affector.m_velocityAmount.m_currentValue = 2.0f;
    affector.m_radius.m_currentValue = 10.0f;
    m_ctx.m_timeStep = 0.5f;
    affector.ApplyForces(m_ctx, m_buffers);
    const std::vector<Float4> out = ReadBuffer(m_buffers.m_affectorVelocity);
    ASSERT_EQ(out.size(), positions.size());
    // The first is 1 from the point at 2: 2 / (1 + 1) * 0.5 = 0.5. The second is 0.5 from the
    // point at -2: 2 / 1.5 * 0.5 = 0.667, negative because that point lies further down the axis.
    const float expected[] = {2.0f / 2.0f * 0.5f, -2.0f / 1.5f * 0.5f, 0.0f, 0.0f};
    for (size_t i = 0; i < out.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].x, expected[i], kTolerance);
        // Points and particles share the x axis, so a y or z part would mean a wrong direction or
        // a wrong nearest point.
        EXPECT_NEAR(out[i].y, 0.0f, kTolerance);
        EXPECT_NEAR(out[i].z, 0.0f, kTolerance);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
