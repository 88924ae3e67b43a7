#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/ParticleAffectors/UntouchedParticleValue.h"
#include "Fwd/Particles/Affectors/ParticleGPUExplodeAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Scenegraph/Graph/Node.h"

// The explode affector on the software rasteriser: the passes it takes
// part in, what it binds, and the velocities it gives the particles the
// emitters of the update spawned.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::kUntouched;

// Slot 0 receives the spread, velocity scale, randomness and radius; slot
// 1 the mode, shape, affected amount and the mask's centre texel's red;
// slot 2 the world's translation and the respawn list's first entry; slot
// 3 which technique ran.
const char kExplodeProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
Texture2D MaskTexture : MASKTEXTURE;
SamplerState MaskSampler { Filter = MIN_MAG_MIP_POINT; AddressU = Clamp; AddressV = Clamp; };
float4x4 World : WORLD;
float SpreadAngle : SPREADANGLE;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float Radius : RADIUS;
int ExplodeMode : EXPLODEMODE;
int ExplodeShape : EXPLODESHAPE;
float AffectedParticleAmount : AFFECTEDPARTICLEAMOUNT;

void Write(float technique)
{
    RWPositionLifeBuffer[0] = float4(SpreadAngle, VelocityScale, Randomness, Radius);
    RWPositionLifeBuffer[1] = float4(ExplodeMode, ExplodeShape, AffectedParticleAmount,
                                     MaskTexture.SampleLevel(MaskSampler, float2(0.5, 0.5), 0).r);
    RWPositionLifeBuffer[2] = float4(World[3].xyz, technique == 0.0 ? float(RespawnListBuffer[0]) : -1.0);
    RWPositionLifeBuffer[3] = float4(technique, 0, 0, 0);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSSpawn(uint3 id : SV_DispatchThreadID) { if (ParticleIndexOfThread(id) == 0) Write(0.0); }
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSForce(uint3 id : SV_DispatchThreadID) { if (ParticleIndexOfThread(id) == 0) Write(1.0); }

technique11 GenerateSpawnAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSpawn())); } }
technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSForce())); } }
)";

class ParticleExplodeAffectorGLTest : public Test::ParticleAffectorGLTest
{
protected:
    void SetUp() override
    {
        ParticleAffectorGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_probe = CompileProbe("ExplodeProbe.fx", kExplodeProbeEffect);
    }

    void TearDown() override
    {
        m_probe = nullptr;
        ParticleAffectorGLTest::TearDown();
    }

    // The respawn list as the emitters leave it: these slots, of which the
    // first `taken` were spawned into; the list counts `listed` of them
    // (all unless said).
    void SetRespawnList(const std::vector<uint32_t>& slots, uint32_t taken, int32_t listed = -1)
    {
        std::vector<uint32_t> list(m_buffers->m_capacity, 0);
        for (size_t i = 0; i < slots.size(); ++i)
            list[i] = slots[i];
        Upload(m_buffers->m_respawnList, list);
        std::vector<uint32_t> offset(m_buffers->m_respawnOffset->m_elementCount, 0);
        offset[0] = taken;
        Upload(m_buffers->m_respawnOffset, offset);
        D3D11::DrawIndirectArgumentBuffer* arguments = m_buffers->GetRespawnArguments();
        ASSERT_NE(arguments, nullptr);
        const uint32_t count[4] = {listed < 0 ? uint32_t(slots.size()) : uint32_t(listed), 0, 0, 0};
        m_context->UpdateSubresource(arguments->GetCountBuffer()->m_buffer.Get(), 0, nullptr, count, 0, 0);
    }

    // Four particles (at the centre, beside it, an older one that moves,
    // one beyond the radius) with the respawn list as given, burst from
    // the null's position at 0.5 on x, speed 2 to a radius of 1; answers
    // their velocities.
    std::vector<Float4> BurstFromCentre(const std::vector<uint32_t>& slots, uint32_t taken, int32_t listed = -1)
    {
        MakeParticles({{0.5f, 0, 0, 1}, {0.8f, 0, 0, 1}, {0.5f, 0.2f, 0, 0.5f}, {2.5f, 0, 0, 1}}, 0.5f, true);
        std::vector<Float4> velocities(4, Float4{0, 0, 0, 1});
        velocities[2] = {0, 0, 1, 1};
        Upload(m_buffers->m_velocityTime, velocities);
        SetRespawnList(slots, taken, listed);
        ParticleGPUExplodeAffectorNode affector;
        affector.m_localTransform.SetTranslation(0.5f, 0.0f, 0.0f);
        affector.m_mode = ParticleGPUExplodeAffectorNode::kFromNullPosition;
        affector.m_spreadAngle.m_currentValue = 0.0f;
        affector.m_velocityScale.m_currentValue = 2.0f;
        affector.m_affectedRadius.m_currentValue = 1.0f;
        affector.ApplyAtEmission(m_ctx, *m_buffers);
        return ReadBuffer<Float4>(m_buffers->m_velocityTime);
    }

    Core::Ref<BaseShader> m_probe;
};

TEST_F(ParticleExplodeAffectorGLTest, TheEffectCompilesWithItsInputsEnvelopesAndPasses)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUExplodeAffectorNode affector;
    BaseShader* effect = affector.GetDefaultShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    EXPECT_NE(effect->GetTechniqueByName("GenerateSpawnAffectorVelocities"), nullptr);
    EXPECT_NE(effect->GetTechniqueByName("GenerateAffectorVelocities"), nullptr);
    EXPECT_EQ(affector.GetNodeTypeId(), 3u * 421u);
    EXPECT_EQ(affector.GetApplyOrder(), 1000.0f);
    for (int32_t mode : {0, 1, 2})
    {
        affector.m_mode = mode;
        for (int32_t pass : {0, 1, 2, 3})
            EXPECT_EQ(affector.RunsInPass(pass), pass == 0 || (pass == 1 && mode == 2)) << mode << " " << pass;
    }
    Fwd::Test::ExpectLeadingInputs(affector, {"Explode Node", "Mask Node", "Affected Emitters", "Procedural Falloff"});
    EXPECT_TRUE(affector.m_explodeNodeInput.AllowsNodeType(3));
    EXPECT_TRUE(affector.m_maskNodeInput.AllowsNodeType(1483));
    EXPECT_TRUE(affector.m_maskNodeInput.AllowsNodeType(509));
    const Scenegraph::Envelope* order[] = {&affector.m_velocityScale,  &affector.m_spreadAngle,
                                           &affector.m_randomness,     &affector.m_affectedRadius,
                                           &affector.m_dampening,      &affector.m_affectedParticleAmount};
    Fwd::Test::ExpectOwnEnvelopes(affector, {order, order + 6});
    for (const Scenegraph::Envelope* envelope : order)
        EXPECT_EQ(envelope->m_currentValue, envelope == &affector.m_randomness ? 0.0f : 1.0f);
}

// The spawn pass binds the values (the spread in radians), the respawn
// list and the white texel without a mask; the explosion sits at the
// affector, or at a linked node alone. The force pass runs only in mode 2.
// The context is as it was after each.
TEST_F(ParticleExplodeAffectorGLTest, ItBindsItsValuesAtTheAffectorOrTheLinkedNode)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node centre;
    centre.m_worldMatrix.SetTranslation(0.0f, 0.0f, 3.0f);
    const struct
    {
        const char* name;
        bool linked;
        int32_t mode;
        bool force;
        float technique;
        float x, z;
    } cases[] = {{"spawn at the affector", false, 1, false, 0.0f, 2.0f, 0.0f},
                 {"spawn at the linked node", true, 0, false, 0.0f, 0.0f, 3.0f},
                 {"force pass in mode 2", false, 2, true, 1.0f, 2.0f, 0.0f},
                 {"no force pass in mode 1", false, 1, true, kUntouched, 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeParticles(std::vector<Float4>(4, Float4{kUntouched, 0, 0, 1}), 0.5f, true);
        SetRespawnList({3, 1}, 1);
        Core::Matrix world;
        world.SetScaling(2.0f, 2.0f, 2.0f);
        m_ctx.m_worldMatrix = world;
        m_ctx.m_time = 4.0f;
        m_ctx.UpdateWorldMatrices();
        ParticleGPUExplodeAffectorNode affector;
        affector.m_activeShader = m_probe.Get();
        if (c.linked)
            affector.m_explodeNodeInput.AddNode(&centre);
        affector.m_localTransform.SetTranslation(2.0f, 0.0f, 0.0f);
        affector.m_spreadAngle.m_currentValue = 180.0f;
        affector.m_velocityScale.m_currentValue = 3.0f;
        affector.m_randomness.m_currentValue = 0.5f;
        affector.m_affectedRadius.m_currentValue = 4.0f;
        affector.m_affectedParticleAmount.m_currentValue = 0.75f;
        affector.m_mode = c.mode;
        affector.m_explodeShape = 3;
        if (c.force)
            affector.ApplyForces(m_ctx, *m_buffers);
        else
            affector.ApplyAtEmission(m_ctx, *m_buffers);
        const std::vector<Float4> out = ReadBuffer<Float4>(m_buffers->m_positionLife);
        EXPECT_EQ(out[3].x, c.technique);
        if (c.technique != kUntouched)
        {
            EXPECT_FLOAT_EQ(out[0].x, 3.14159265f);
            EXPECT_EQ(out[0].y, 3.0f);
            EXPECT_EQ(out[0].z, 0.5f);
            EXPECT_EQ(out[0].w, 4.0f);
            EXPECT_EQ(out[1].x, float(c.mode));
            EXPECT_EQ(out[1].y, 3.0f);
            EXPECT_EQ(out[1].z, 0.75f);
            EXPECT_EQ(out[1].w, 1.0f);
            EXPECT_EQ(out[2].x, c.x);
            EXPECT_EQ(out[2].z, c.z);
            EXPECT_EQ(out[2].w, c.force ? -1.0f : 3.0f);
        }
        EXPECT_EQ(m_ctx.m_worldMatrix.m[1][1], 2.0f);
        EXPECT_EQ(m_ctx.m_inverseWorld.m[1][1], 0.5f);
        EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
        EXPECT_EQ(m_ctx.m_time, 4.0f);
    }
}

// Mode 1, a sphere without spread round (0.5, 0, 0), radius 1: of the
// particles the emitters spawned, one at the centre gets the full speed
// in some direction, one beside it the speed straight away from the
// centre, one beyond the radius nothing; an older particle listed past
// the emitters' share keeps its velocity.
TEST_F(ParticleExplodeAffectorGLTest, NewParticlesAtTheCentreBurstOutwardsAndOlderOnesKeepTheirs)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Float4> v = BurstFromCentre({0, 1, 3, 2}, 3);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(std::sqrt(v[0].x * v[0].x + v[0].y * v[0].y + v[0].z * v[0].z), 2.0f, 1e-4f);
    EXPECT_NEAR(v[1].x, 2.0f, 1e-4f);
    EXPECT_NEAR(v[1].y, 0.0f, 1e-4f);
    EXPECT_NEAR(v[1].z, 0.0f, 1e-4f);
    EXPECT_EQ(v[2].x, 0.0f);
    EXPECT_EQ(v[2].y, 0.0f);
    EXPECT_EQ(v[2].z, 1.0f);
    EXPECT_EQ(v[3].x, 0.0f);
    EXPECT_EQ(v[3].y, 0.0f);
    EXPECT_EQ(v[3].z, 0.0f);
    for (const Float4& each : v)
        EXPECT_EQ(each.w, 1.0f);
    // The affector velocities are the force pass's; the spawn pass leaves them.
    for (const Float4& each : ReadBuffer<Float4>(m_buffers->m_affectorVelocity))
        EXPECT_EQ(each.x, 0.0f);
}

// Collision events count the slots they asked for even past the list's
// end: what lies past its count (a stale entry, the filler after it) is
// not a new particle.
TEST_F(ParticleExplodeAffectorGLTest, NoEntryPastTheListsCountBursts)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Float4> v = BurstFromCentre({1, 2}, 3, 1);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[1].x, 2.0f, 1e-4f);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].y, 0.0f);
    EXPECT_EQ(v[0].z, 0.0f);
    EXPECT_EQ(v[2].x, 0.0f);
    EXPECT_EQ(v[2].z, 1.0f);
}

// Inside a particle system the burst follows the emission of its own
// update: the 32 particles of the first step leave the centre at the
// velocity scale, straight away from it; the second step spawns none, so
// the burst adds nothing and they keep their velocities.
TEST_F(ParticleExplodeAffectorGLTest, InASystemOnlyTheParticlesOfTheUpdateBurst)
{
    if (NoDevice())
        GTEST_SKIP();
    auto explode = std::make_unique<ParticleGPUExplodeAffectorNode>();
    Fwd::Test::OneEmitterSystem particles(*explode);
    explode->m_mode = ParticleGPUExplodeAffectorNode::kFromNullPosition;
    explode->m_spreadAngle.m_currentValue = 0.0f;
    explode->m_velocityScale.m_currentValue = 3.0f;
    explode->m_affectedRadius.m_currentValue = 10.0f;
    m_ctx.m_timeStep = 0.1f;
    particles.m_root->RequestReset();
    std::vector<Float4> first;
    for (int step = 0; step < 2; ++step)
    {
        SCOPED_TRACE(step);
        particles.Step(m_ctx);
        const ParticleBufferSet& buffers = particles.Buffers();
        const std::vector<Float4> positions = ReadBuffer<Float4>(buffers.m_positionLife);
        const std::vector<Float4> velocities = ReadBuffer<Float4>(buffers.m_velocityTime);
        size_t live = 0;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            if (positions[i].w <= 0.0f)
                continue;
            ++live;
            const Float4& p = positions[i];
            const Float4& v = velocities[i];
            if (step == 0)
            {
                const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                const float distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                EXPECT_NEAR(speed, 3.0f, 1e-3f) << i;
                // Away from the centre: the velocity is the position scaled.
                if (distance > 0.01f)
                {
                    EXPECT_NEAR(v.x, p.x / distance * 3.0f, 2e-3f) << i;
                    EXPECT_NEAR(v.y, p.y / distance * 3.0f, 2e-3f) << i;
                    EXPECT_NEAR(v.z, p.z / distance * 3.0f, 2e-3f) << i;
                }
            }
            else
            {
                EXPECT_NEAR(v.x, first[i].x, 1e-3f) << i;
                EXPECT_NEAR(v.y, first[i].y, 1e-3f) << i;
                EXPECT_NEAR(v.z, first[i].z, 1e-3f) << i;
            }
        }
        EXPECT_EQ(live, 32u);
        first = velocities;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
