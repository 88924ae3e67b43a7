/*
 * Exercises the spring affector at two levels. Most tests call ApplyForces directly on a hand-made
 * buffer set, with a probe effect that writes the bound spring values into the velocity buffer and
 * counts thread groups in a buffer of its own. The last test builds a small particle system, lets
 * PlacingEmitter fill known slots on the first step, and follows the positions over further steps.
 * The hand-made buffers come from the device's render cache and have to go back to it, through
 * ReleaseSet, before the device fixture is taken down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Affectors/ParticleGPUSpringAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

// The spring affector on the software rasteriser: the values it binds, the
// groups it dispatches, nothing without emission positions, and particles
// placed off their emission positions by an emitter of the test's own
// drawn back to them inside a particle system.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;

// Slot i receives the spring values; every group's first thread counts
// itself.
const char kProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER;
RWStructuredBuffer<uint> RWGroupCount : RWPROBEGROUPCOUNT;
uint MaxNumParticles : MAXNUMPARTICLES;
float SpringLength : SPRINGLENGTH;
float SpringStrength : SPRINGSTRENGTH;
float SpringDampening : SPRINGDAMPENING;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID, uint3 thread : SV_GroupThreadID)
{
    if (thread.x == 0)
        InterlockedAdd(RWGroupCount[0], 1);
    const uint i = ParticleIndexOfThread(id);
    if (i >= MaxNumParticles)
        return;
    RWVelocityTimeBuffer[i] = float4(SpringLength, SpringStrength, SpringDampening, 1.0);
}

technique11 EvaluateSprings { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// Places its particles once, alive with zero velocity, in its own slots,
// each at its given position with the given emission position.
class PlacingEmitter : public ParticleGPUEmitterNode
{
public:
    void EmitParticles(RenderContext&, ParticleBufferSet& buffers) override
    {
        // Without a position buffer nothing is marked as placed, so a later call can still do the
        // work. After the first success the emitter stays silent, and any later movement comes
        // from the simulation.
        if (m_placed || !buffers.m_positionLife)
            return;
        m_placed = true;
        for (size_t n = 0; n < m_slots.size(); ++n)
        {
            const uint32_t slot = m_slots[n];
            ShaderStructures::ParticlePropertiesElement properties{};
            // Ties the particle to this emitter; the system test relies on the two emitters having
            // different indices here.
            properties.m_materialIndex = m_materialIndex;
            const Float4 velocity{0, 0, 0, 1000};
            Write(buffers.m_positionLife, slot, &m_positions[n], 16);
            Write(buffers.m_emissionPosition, slot, &m_emission[n], 16);
            Write(buffers.m_velocityTime, slot, &velocity, 16);
            Write(buffers.m_property, slot, &properties, sizeof(properties));
        }
    }

    // Overwrites one element from the CPU. For a buffer the box is measured in bytes, so slot 2
    // with 16 byte elements covers bytes 32 to 48. The element size doubles as the stride, so it
    // must match the buffer's.
    void Write(D3D11::StructuredBuffer* buffer, uint32_t slot, const void* data, uint32_t bytes)
    {
        Platform::Gpu::Box box;
        box.left = slot * bytes;
        box.right = box.left + bytes;
        // The box needs a height of one row, since an update with an empty box writes nothing.
        box.bottom = 1;
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, &box, data, 0, 0);
    }

    // Borrowed from the fixture; must be set before the first step that emits.
    Platform::Gpu::DeviceContext* m_context = nullptr;
    // Slots in the system's shared buffers. Emitters must not name the same slot, and the two
    // vectors below need an entry for each one, as all three are read with the same index.
    std::vector<uint32_t> m_slots;
    std::vector<Float4> m_positions;
    std::vector<Float4> m_emission;
    bool m_placed = false;
};

// Leaves w out, so a position can be compared with an emission position whose w means something
// else.
float Distance(const Float4& a, const Float4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class ParticleSpringAffectorGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // Compiling the probe needs a device, and a skip in the base SetUp does not stop this
        // function by itself.
        if (IsSkipped() || NoDevice())
            return;
        m_probe = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        // The size leaves out the string's closing zero, which is not part of the effect source.
        ASSERT_TRUE(m_probe->CreateFromMemory("SpringProbe.fx", kProbeEffect, sizeof(kProbeEffect) - 1, &includes,
                                              nullptr, 0))
            << m_probe->GetLastError();
    }

    void TearDown() override
    {
        // Buffers go back while the cache still exists, so this has to precede the base TearDown.
        ReleaseSet();
        m_probe = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Gives back both kinds of buffer: entries taken by Own are unlocked by hand, leases end
    // through Reset. A second call finds an empty list and empty leases, so a test may call it
    // itself and TearDown can still follow.
    void ReleaseSet()
    {
        if (D3D11::RenderTargetCache* cache = RenderCache())
            for (D3D11::StructuredBuffer* buffer : m_own)
                cache->UnlockEntry(cache->m_structuredBuffers, buffer);
        m_own.clear();
        for (D3D11::StructuredBufferLease* slot :
             {&m_buffers.m_velocityTime, &m_buffers.m_emissionPosition, &m_buffers.m_positionLife})
            slot->Reset();
    }

    // A buffer for one of the set's slots, which holds it as a lease.
    D3D11::StructuredBufferLease Lease(uint32_t count, uint32_t stride, const void* data)
    {
        D3D11::StructuredBufferLease buffer = RenderCache()->LeaseStructuredBuffer(count, stride, false, false);
        EXPECT_NE(buffer, nullptr);
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
        return buffer;
    }

    // Unlike Lease, this returns a bare pointer to a locked cache entry. It is noted in m_own, as
    // nothing else would unlock it, and must not be used after ReleaseSet.
    D3D11::StructuredBuffer* Own(uint32_t count, uint32_t stride, const void* data)
    {
        D3D11::StructuredBuffer* buffer = RenderCache()->GetStructuredBuffer(count, stride, false, false);
        EXPECT_NE(buffer, nullptr);
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
        m_own.push_back(buffer);
        return buffer;
    }

    // Prepares a zeroed set with count slots and a fresh group counter. The zeros matter to the
    // tests: the probe writes 1 into w, so a w of 0 marks a slot no thread has reached.
    void MakeSet(uint32_t count, bool emission)
    {
        std::vector<Float4> zeros(count, Float4{0, 0, 0, 0});
        m_buffers.m_capacity = count;
        m_buffers.m_timeStep = 0.1f;
        m_buffers.m_positionLife = Lease(count, 16, zeros.data());
        m_buffers.m_velocityTime = Lease(count, 16, zeros.data());
        // An empty lease stands for a system that keeps no emission positions, the case in which
        // the affector must do nothing.
        m_buffers.m_emissionPosition = emission ? Lease(count, 16, zeros.data()) : D3D11::StructuredBufferLease();
        const uint32_t none = 0;
        m_groups = Own(1, 4, &none);
        // The counter is known only to the probe, not to the affector, so the test binds it
        // itself, again for each new set.
        SetWritable(*m_probe, "RWPROBEGROUPCOUNT", m_groups);
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    Core::Ref<BaseShader> m_probe;
    ParticleBufferSet m_buffers;
    // Also listed in m_own; valid from MakeSet until ReleaseSet.
    D3D11::StructuredBuffer* m_groups = nullptr;
    std::vector<D3D11::StructuredBuffer*> m_own;
    RenderContext m_ctx;
};

TEST_F(ParticleSpringAffectorGLTest, TheEffectHasItsTechniqueAndOnlyTheForcePassRunsIt)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUSpringAffectorNode spring;
    ASSERT_NE(spring.GetDefaultShader(), nullptr);
    EXPECT_EQ(spring.GetDefaultShader()->GetLastError(), "");
    EXPECT_NE(spring.GetDefaultShader()->GetTechniqueByName("EvaluateSprings"), nullptr);
    EXPECT_EQ(spring.GetNodeTypeId(), 1263u);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(spring.RunsInPass(pass), pass == 1) << pass;
    Core::Envelope* envelopes[64] = {};
    Scenegraph::Node plain;
    // A plain node tells how many envelopes come from the base class, so the three spring
    // envelopes are looked for right after them without a fixed index.
    const int32_t base = plain.GetEnvelopes(envelopes, 64);
    ASSERT_EQ(spring.GetEnvelopes(envelopes, 64), base + 3);
    EXPECT_EQ(envelopes[base], &spring.m_springLength);
    EXPECT_EQ(envelopes[base + 1], &spring.m_springStrength);
    EXPECT_EQ(envelopes[base + 2], &spring.m_springDampening);
}

TEST_F(ParticleSpringAffectorGLTest, TheDampeningIsBoundWithinItsRangeAndSlotsAreCoveredByWholeGroups)
{
    if (NoDevice())
        GTEST_SKIP();
    // Groups hold 64 particles and the count is rounded up: 64 slots need 1 group, 65 need 2, 129
    // need 3. Dampening is held to 0 up to 0.9999, so 1.5 becomes 0.9999 and -0.2 becomes 0. NaN
    // must end as 0, which a careless clamp can miss because every ordered comparison with NaN is
    // false.
    const struct
    {
        uint32_t slots;
        float dampening;
        float bound;
        uint32_t groups;
    } cases[] = {
        {65, 1.5f, 0.9999f, 2}, {64, -0.2f, 0.0f, 1}, {1, 0.5f, 0.5f, 1}, {129, 0.9999f, 0.9999f, 3},
        {10, NAN, 0.0f, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.slots);
        MakeSet(c.slots, true);
        ParticleGPUSpringAffectorNode spring;
        spring.m_activeShader = m_probe.Get();
        spring.m_springLength.m_currentValue = 0.25f;
        spring.m_springStrength.m_currentValue = 3.0f;
        spring.m_springDampening.m_currentValue = c.dampening;
        spring.ApplyForces(m_ctx, m_buffers);
        EXPECT_EQ(Read<uint32_t>(m_groups)[0], c.groups);
        const std::vector<Float4> v = Read<Float4>(m_buffers.m_velocityTime);
        ASSERT_EQ(v.size(), c.slots);
        // The last slot shows that the final, partly filled group was dispatched too. With 65
        // slots it is the only one that group writes.
        EXPECT_EQ(v.back().x, 0.25f);
        EXPECT_EQ(v.back().y, 3.0f);
        EXPECT_FLOAT_EQ(v.back().z, c.bound);
        EXPECT_EQ(v.front().z, v.back().z);
        // Each case hands its buffers back before MakeSet replaces m_groups and the leases.
        ReleaseSet();
    }
}

TEST_F(ParticleSpringAffectorGLTest, WithoutEmissionPositionsNothingRunsAndTheContextIsRestored)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSet(8, false);
    ParticleGPUSpringAffectorNode spring;
    spring.m_activeShader = m_probe.Get();
    // The affector's scale of 4 differs from the context's 2, and the context's step of 0.05 from
    // the set's 0.1, so anything the affector failed to put back would show in the checks below.
    spring.m_localTransform.SetScaling(4.0f, 4.0f, 4.0f);
    Core::Matrix world;
    world.SetScaling(2.0f, 2.0f, 2.0f);
    m_ctx.m_worldMatrix = world;
    m_ctx.m_time = 3.0f;
    m_ctx.m_timeStep = 0.05f;
    m_ctx.UpdateWorldMatrices();
    spring.ApplyForces(m_ctx, m_buffers);
    // Zero groups means that no dispatch took place at all, not merely that the threads found
    // nothing to do.
    EXPECT_EQ(Read<uint32_t>(m_groups)[0], 0u);
    for (const Float4& v : Read<Float4>(m_buffers.m_velocityTime))
        EXPECT_EQ(v.w, 0.0f);
    EXPECT_EQ(m_ctx.m_worldMatrix.m[1][1], 2.0f);
    EXPECT_EQ(m_ctx.m_inverseWorld.m[1][1], 0.5f);
    EXPECT_EQ(m_ctx.m_time, 3.0f);
    EXPECT_EQ(m_ctx.m_timeStep, 0.05f);
    // The shared effect takes over once the document's is cleared.
    spring.m_activeShader = nullptr;
    // The set still has no emission positions, so this also shows that the default effect is
    // chosen even when no pass follows.
    spring.ApplyForces(m_ctx, m_buffers);
    EXPECT_EQ(spring.m_activeShader, spring.GetDefaultShader());
}

// Inside a particle system: a particle 2 units off its emission position
// comes back towards it, one at its emission position stays, and one of an
// emitter outside the affector's mask is left alone.
TEST_F(ParticleSpringAffectorGLTest, AParticleOffItsEmissionPositionMovesBackTowardsIt)
{
    if (NoDevice())
        GTEST_SKIP();
    // These pointers own the nodes; the tree built below only links them.
    auto root = std::make_unique<ParticleGPUNode>();
    auto placed = std::make_unique<PlacingEmitter>();
    auto other = std::make_unique<PlacingEmitter>();
    auto spring = std::make_unique<ParticleGPUSpringAffectorNode>();
    placed->m_context = m_context;
    other->m_context = m_context;
    placed->m_slots = {0, 1};
    placed->m_positions = {{2, 1, 0, 1000}, {0, 3, 0, 1000}};
    placed->m_emission = {{0, 1, 0, 1}, {0, 3, 0, 1}};
    other->m_slots = {2};
    other->m_positions = {{5, 0, 0, 1000}};
    other->m_emission = {{0, 0, 0, 1}};
    // In the scene, so the emitter above the affector counts in its mask.
    placed->m_flags |= 1u;
    for (Scenegraph::BaseNode* node :
         {static_cast<Scenegraph::BaseNode*>(root.get()), static_cast<Scenegraph::BaseNode*>(placed.get()),
          static_cast<Scenegraph::BaseNode*>(other.get()), static_cast<Scenegraph::BaseNode*>(spring.get())})
        node->SetEndTime(100000);
    root->AddChild(placed.get());
    root->AddChild(other.get());
    // Below the first emitter: only its particles are affected.
    placed->AddChild(spring.get());
    // The order counts: the jobs are made from the finished tree, and m_preRenderJob is used from
    // here on, so CreateRenderJobs must have run.
    root->BuildTransformPaths(nullptr);
    root->CreateRenderJobs(64);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    spring->m_springStrength.m_currentValue = 4.0f;
    spring->m_springDampening.m_currentValue = 0.1f;
    m_ctx.m_timeStep = 0.1f;
    // Refers into the job, so it holds only as long as that job is not replaced.
    ParticleBufferSet& buffers = root->m_preRenderJob->m_buffers;
    // Runs one simulation step and then moves the job's local time on by the same 0.1 the context
    // carries.
    auto step = [&] {
        root->m_preRenderJob->Execute(m_ctx, nullptr);
        root->m_preRenderJob->m_localTime += m_ctx.m_timeStep;
    };
    root->RequestReset();
    // The first step only has to place the particles; the distances are measured from the second
    // on.
    step();
    ASSERT_TRUE(placed->m_placed);
    // With equal indices the mask could not tell the emitters apart, and the check on the third
    // particle would mean nothing.
    ASSERT_NE(placed->m_materialIndex, other->m_materialIndex);
    const Float4 home{0, 1, 0, 1};
    float distance = 2.0f;
    for (int s = 0; s < 5; ++s)
    {
        SCOPED_TRACE(s);
        // The first particle starts at (2, 1, 0) with its home at (0, 1, 0), so the pull is purely
        // along x and y must stay at 1. The distance has to shrink on each step, which also rules
        // out overshooting to a greater distance. The third particle is 5 units from its emission
        // position and would move if the mask let it through.
        step();
        const std::vector<Float4> p = Read<Float4>(buffers.m_positionLife);
        const float now = Distance(p[0], home);
        EXPECT_LT(now, distance);
        EXPECT_NEAR(p[0].y, 1.0f, 1e-5f);
        distance = now;
        EXPECT_NEAR(Distance(p[1], Float4{0, 3, 0, 1}), 0.0f, 1e-5f);
        EXPECT_NEAR(p[2].x, 5.0f, 1e-5f);
    }
    // At least a quarter of the way must be covered in five steps, so a drift too small to matter
    // does not pass.
    EXPECT_LT(distance, 1.5f);
    // Detached by hand, children first, before the owning pointers destroy the nodes.
    placed->RemoveChild(spring.get());
    root->RemoveChild(other.get());
    root->RemoveChild(placed.get());
}

} // namespace
} // namespace Halvenmark::Fwd
