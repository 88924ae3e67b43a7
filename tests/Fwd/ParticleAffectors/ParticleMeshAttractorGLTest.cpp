#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/ParticleAffectors/UntouchedParticleValue.h"
#include "Fwd/Particles/Affectors/ParticleGPUMeshAttractorNode.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/BaseShader.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The mesh attractor on the software rasteriser: when it takes part, what
// it binds and when it runs nothing, and the pull it gives particles near a
// flat quad.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;
using Test::kUntouched;

// Slot 0 receives radius, randomness, bary randomness and velocity scale;
// slot 1 weight, stickiness, alpha threshold and blend mode; slot 2 the
// database's triangle count and grid size, the mesh's triangle count and
// the world's y translation.
const char kAttractorProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
struct CollisionTriangle { float3 V0; float3 V1; float3 V2; float3 Velocity; };
StructuredBuffer<CollisionTriangle> TriBuffer : TRIBUFFER;
StructuredBuffer<float4> MeshVertexBuffer : MESHVERTEXBUFFER;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
float4x4 World : WORLD;
float AffectorRadius : AFFECTORRADIUS;
float Randomness : RANDOMNESS;
float BaryRandomness : BARYRANDOMNESS;
float VelocityScale : VELOCITYSCALE;
float Weight : WEIGHT;
float Stickiness : STICKINESS;
float MeshTextureAlphaThreshold : MESHTEXTUREALPHATHRESHOLD;
int AffectorBlendMode : AFFECTORBLENDMODE;
uint NumTriangles : NUMTRIANGLES;
uint LevelSize : LEVELSIZE;
uint MeshTriangleCount : MESHTRIANGLECOUNT;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWPositionLifeBuffer[0] = float4(AffectorRadius, Randomness, BaryRandomness, VelocityScale);
    RWPositionLifeBuffer[1] = float4(Weight, Stickiness, MeshTextureAlphaThreshold, AffectorBlendMode);
    RWPositionLifeBuffer[2] = float4(NumTriangles + TriBuffer[0].V0.x * 0.0, LevelSize,
                                     MeshTriangleCount + MeshVertexBuffer[0].x * 0.0, World[3].y);
}

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

class ParticleMeshAttractorGLTest : public Test::ParticleAffectorGLTest
{
protected:
    void SetUp() override
    {
        ParticleAffectorGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_probe = CompileProbe("MeshAttractorProbe.fx", kAttractorProbeEffect);
    }

    void TearDown() override
    {
        m_probe = nullptr;
        m_object.Clear();
        ParticleAffectorGLTest::TearDown();
    }

    Core::Ref<BaseShader> m_probe;
    // Two triangles covering -1..1 in x and y at z = 0.
    Fwd::Test::TestTriangleShape m_object;
    Primitive3DNode& m_shape = m_object.m_shape;
};

TEST_F(ParticleMeshAttractorGLTest, TheEffectCompilesWithItsInputEnvelopesAndOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUMeshAttractorNode affector;
    BaseShader* effect = affector.GetDefaultShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    EXPECT_NE(effect->GetTechniqueByName("GenerateAffectorVelocities"), nullptr);
    EXPECT_EQ(affector.GetNodeTypeId(), 3u * 421u);
    EXPECT_EQ(affector.GetApplyOrder(), 9000.0f);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(affector.RunsInPass(pass), pass == 1) << pass;
    EXPECT_FALSE(affector.NeedsProceduralPass());
    affector.m_useColours = 1;
    EXPECT_TRUE(affector.NeedsProceduralPass());
    Fwd::Test::ExpectLeadingInputs(affector, {"Object Nodes", "Affected Emitters", "Procedural Falloff"});
    EXPECT_EQ(affector.m_objectNodesInput.m_connectionLimit, 1000);
    EXPECT_TRUE(affector.m_objectNodesInput.AllowsNodeType(3 * 211));
    EXPECT_TRUE(affector.m_objectNodesInput.AllowsNodeType(3 * 1973));
    const Scenegraph::Envelope* order[] = {&affector.m_randomness, &affector.m_radius, &affector.m_velocityScale,
                                           &affector.m_weight,     &affector.m_stickiness, &affector.m_colourWeight};
    Fwd::Test::ExpectOwnEnvelopes(affector, {order, order + 6});
    const float defaults[] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(order[i]->m_currentValue, defaults[i]) << i;
}

// Selected only while a linked object, or the node owning its time, is in
// its window at the context's time; every link is asked.
TEST_F(ParticleMeshAttractorGLTest, ItTakesPartOnlyWhileALinkedObjectIsActive)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node early, late, owner;
    early.SetStartTime(0);
    early.SetEndTime(100);
    late.SetStartTime(300);
    late.SetEndTime(400);
    owner.SetStartTime(0);
    owner.SetEndTime(1000);
    m_ctx.m_time = 2.0f;
    ParticleGPUMeshAttractorNode affector;
    EXPECT_FALSE(affector.IsActiveFor(m_ctx)) << "no link";
    affector.m_objectNodesInput.AddNode(&early);
    affector.m_objectNodesInput.AddNode(&late);
    EXPECT_FALSE(affector.IsActiveFor(m_ctx)) << "only inactive links";
    m_ctx.m_time = 3.5f;
    EXPECT_TRUE(affector.IsActiveFor(m_ctx)) << "the second link is active";
    // The owner's window decides for the node it owns.
    m_ctx.m_time = 5.0f;
    EXPECT_FALSE(affector.IsActiveFor(m_ctx));
    late.m_timeOwner = &owner;
    EXPECT_TRUE(affector.IsActiveFor(m_ctx)) << "the time owner is active";
    late.m_timeOwner = nullptr;
}

// The table of bound values, the weight threshold, the stickiness rule and
// the context restored; nothing without geometry.
TEST_F(ParticleMeshAttractorGLTest, ItBindsItsValuesAndRunsOnlyAboveTheWeightThreshold)
{
    if (NoDevice())
        GTEST_SKIP();
    m_object.SetQuad();
    const struct
    {
        const char* name;
        float weight;
        float stickiness;
        bool geometry;
        bool runs;
        float stickinessBound;
    } cases[] = {{"weight below the threshold", 0.00005f, 1.0f, true, false, 0},
                 {"weight above it, no stickiness", 0.0002f, 0.0f, true, true, 1000000.0f},
                 {"stickiness 4", 1.0f, 4.0f, true, true, 0.25f},
                 {"no geometry", 1.0f, 1.0f, false, false, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.geometry)
            m_object.Clear();
        MakeParticles(std::vector<Float4>(3, Float4{kUntouched, 0, 0, 1}), 0.5f, true);
        Core::Matrix world;
        world.SetScaling(2.0f, 2.0f, 2.0f);
        m_ctx.m_worldMatrix = world;
        m_ctx.m_time = 4.0f;
        m_ctx.UpdateWorldMatrices();
        ParticleGPUMeshAttractorNode affector;
        affector.m_activeShader = m_probe.Get();
        affector.m_objectNodesInput.AddNode(&m_shape);
        affector.m_localTransform.SetTranslation(0.0f, 5.0f, 0.0f);
        affector.m_weight.m_currentValue = c.weight;
        affector.m_stickiness.m_currentValue = c.stickiness;
        affector.m_radius.m_currentValue = 3.0f;
        affector.m_randomness.m_currentValue = 0.25f;
        affector.m_velocityScale.m_currentValue = 1.5f;
        affector.m_blendMode = 2;
        affector.ApplyForces(m_ctx, *m_buffers);
        const std::vector<Float4> out = ReadBuffer<Float4>(m_buffers->m_positionLife);
        if (!c.runs)
            EXPECT_EQ(out[0].x, kUntouched);
        else
        {
            EXPECT_EQ(out[0].x, 3.0f);
            EXPECT_EQ(out[0].y, 0.25f);
            EXPECT_FLOAT_EQ(out[0].z, 0.96f);
            EXPECT_EQ(out[0].w, 1.5f);
            EXPECT_FLOAT_EQ(out[1].x, c.weight);
            EXPECT_FLOAT_EQ(out[1].y, c.stickinessBound);
            EXPECT_EQ(out[1].z, -1.0f);
            EXPECT_EQ(out[1].w, 2.0f);
            EXPECT_EQ(out[2].x, 2.0f);
            EXPECT_EQ(out[2].y, 32.0f);
            EXPECT_EQ(out[2].z, 2.0f);
            EXPECT_EQ(out[2].w, 5.0f);
        }
        EXPECT_EQ(m_ctx.m_worldMatrix.m[1][1], 2.0f);
        EXPECT_EQ(m_ctx.m_inverseWorld.m[1][1], 0.5f);
        EXPECT_EQ(m_ctx.m_time, 4.0f);
    }
}

// Above the quad: a particle in reach is pulled straight down at the
// velocity scale, one nearer than a step's travel no further than the
// surface, one out of reach not at all; a life curve of zeros runs nothing.
// Stickiness 1 over the 0.5 s step takes half the way from a particle's
// own velocity to the still surface's.
TEST_F(ParticleMeshAttractorGLTest, ParticlesInReachArePulledToTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    m_object.SetQuad();
    for (bool curveOff : {false, true})
    {
        SCOPED_TRACE(curveOff ? "life curve off" : "life curve on");
        MakeParticles({{0.2f, 0.3f, 0.8f, 1}, {-0.5f, 0.1f, 0.1f, 1}, {0, 0, 2.5f, 1}}, 0.5f, true);
        Upload(m_buffers->m_velocityTime, std::vector<Float4>(3, Float4{1, 0, 0, 1}));
        ParticleGPUMeshAttractorNode affector;
        affector.m_objectNodesInput.AddNode(&m_shape);
        affector.m_radius.m_currentValue = 1.0f;
        affector.m_velocityScale.m_currentValue = 0.8f;
        if (curveOff)
            for (float& coeff : affector.m_lifeEffectCoeffs)
                coeff = 0.0f;
        affector.ApplyForces(m_ctx, *m_buffers);
        const std::vector<Float4> v = ReadBuffer<Float4>(m_buffers->m_affectorVelocity);
        ASSERT_EQ(v.size(), 3u);
        // Displacements over the 0.5 s step: 0.8 x 0.5, then the 0.1 to go.
        const float expected[] = {curveOff ? 0.0f : -0.4f, curveOff ? 0.0f : -0.1f, 0.0f};
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(v[i].x, 0.0f, 1e-5f);
            EXPECT_NEAR(v[i].y, 0.0f, 1e-5f);
            EXPECT_NEAR(v[i].z, expected[i], 1e-4f);
        }
        const std::vector<Float4> own = ReadBuffer<Float4>(m_buffers->m_velocityTime);
        const float held[] = {curveOff ? 1.0f : 0.5f, curveOff ? 1.0f : 0.5f, 1.0f};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(own[i].x, held[i], 1e-3f) << i;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
