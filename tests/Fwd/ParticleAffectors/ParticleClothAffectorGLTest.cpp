#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/BufferFloat2.h"
#include "Fwd/Particles/Affectors/ParticleGPUClothAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/Envelope.h"

// The cloth affector on the software rasteriser: the clamped iteration
// count, one fresh velocity buffer a dispatch with each reading the last,
// the skipped work without constraints or without the constraint
// technique, a stretched link shortening as a CPU reference of the kernel
// says, and the affector at work inside a particle system over the mesh
// deformer's links.

namespace Halvenmark::Fwd {
namespace {

using Test::Float2;
using Test::Float4;

// Each constraint iteration adds 1 to x and writes the stiffness and
// dampening into z and w; the dynamic-inverse step adds 100 to y. Every
// dispatch thus reads what the one before wrote.
const char kCountingEffect[] = R"(
#include "ParticleShaderStructures.h"
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER;
StructuredBuffer<uint2> Offsets : PARTICLECONSTRAINTOFFSETCOUNTBUFFER;
uint MaxNumParticles : MAXNUMPARTICLES;
float Stiffness : STIFFNESS;
float Dampening : DAMPENING;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCount(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= MaxNumParticles)
        return;
    const float4 v = VelocityTimeBuffer[i];
    RWVelocityTimeBuffer[i] = float4(v.x + 1.0 + float(Offsets[i].x) * 0.0, v.y, Stiffness, Dampening);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSInverse(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= MaxNumParticles)
        return;
    const float4 v = VelocityTimeBuffer[i];
    RWVelocityTimeBuffer[i] = float4(v.x, v.y + 100.0, v.z, v.w);
}

#ifndef NO_CONSTRAINTS
technique11 EvaluateConstraints { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCount())); } }
#endif
technique11 ApplyProvotDynamicInverse { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSInverse())); } }
)";

// The CPU reference of one constraint iteration on the velocities, for
// links of vertex weight 1.
std::vector<Float4> ReferenceIteration(const std::vector<Float4>& p, const std::vector<Float4>& v,
                                       const std::vector<uint32_t>& offsetCounts,
                                       const std::vector<uint32_t>& links, const std::vector<Float2>& lengths,
                                       float dt, float stiffness, float dampening)
{
    std::vector<Float4> out = v;
    const float ks = std::min(std::max(stiffness * 0.75f, 0.0f), 1.0f);
    const float kd = std::min(std::max(dampening * 0.25f, 0.0f), 1.0f);
    for (size_t i = 0; i < p.size(); ++i)
    {
        if (p[i].w <= 0.0f)
            continue;
        float change[3] = {0, 0, 0};
        uint32_t count = 0;
        for (uint32_t j = offsetCounts[i * 2]; j < offsetCounts[i * 2] + offsetCounts[i * 2 + 1]; ++j)
        {
            const uint32_t k = links[j];
            const float d[3] = {p[k].x - p[i].x, p[k].y - p[i].y, p[k].z - p[i].z};
            const float current = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const float n[3] = {d[0] / current, d[1] / current, d[2] / current};
            const float length = (d[0] + (v[k].x - v[i].x) * dt) * n[0] + (d[1] + (v[k].y - v[i].y) * dt) * n[1] +
                                 (d[2] + (v[k].z - v[i].z) * dt) * n[2];
            const float rel = (v[k].x - v[i].x) * n[0] + (v[k].y - v[i].y) * n[1] + (v[k].z - v[i].z) * n[2];
            const float s = (length - lengths[j].x) * ks * 0.5f / dt + rel * kd * 0.5f;
            for (int c = 0; c < 3; ++c)
                change[c] += n[c] * s;
            ++count;
        }
        const float share = count > 1 ? 1.0f / float(count) : 1.0f;
        out[i].x += change[0] * share;
        out[i].y += change[1] * share;
        out[i].z += change[2] * share;
    }
    return out;
}

class ParticleClothAffectorGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        TearDownSet();
        m_effects.clear();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Gives the set's buffers back, the velocities the affector left too.
    void TearDownSet()
    {
        if (D3D11::RenderTargetCache* cache = RenderCache())
        {
            for (D3D11::StructuredBuffer* buffer : m_own)
                cache->UnlockEntry(cache->m_structuredBuffers, buffer);
        }
        m_own.clear();
        m_buffers.m_velocityTime.Reset();
        m_buffers.m_positionLife.Reset();
        m_buffers.m_constraintOffsetCounts = nullptr;
        m_buffers.m_constraints = nullptr;
        m_buffers.m_constraintLengths = nullptr;
    }

    // A buffer for one of the set's slots, which holds it as a lease.
    D3D11::StructuredBufferLease Take(uint32_t count, uint32_t stride, const void* data)
    {
        D3D11::StructuredBufferLease buffer = RenderCache()->LeaseStructuredBuffer(count, stride, false, false);
        EXPECT_NE(buffer, nullptr);
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
        return buffer;
    }

    D3D11::StructuredBuffer* Own(uint32_t count, uint32_t stride, const void* data)
    {
        D3D11::StructuredBuffer* buffer = RenderCache()->GetStructuredBuffer(count, stride, false, false);
        EXPECT_NE(buffer, nullptr);
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
        m_own.push_back(buffer);
        return buffer;
    }

    BaseShader* MakeEffect(const char* text, bool withConstraints)
    {
        std::string source = withConstraints ? "" : "#define NO_CONSTRAINTS\n";
        source += text;
        auto effect = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        EXPECT_TRUE(effect->CreateFromMemory("ClothProbe.fx", source.data(), source.size(), &includes, nullptr, 0))
            << effect->GetLastError();
        m_effects.push_back(effect);
        return effect.Get();
    }

    // Positions, zero velocities and, when asked, the links given.
    void MakeSet(const std::vector<Float4>& positions, const std::vector<Float4>& velocities,
                 const std::vector<uint32_t>* offsetCounts = nullptr, const std::vector<uint32_t>* links = nullptr,
                 const std::vector<Float2>* lengths = nullptr)
    {
        const auto count = static_cast<uint32_t>(positions.size());
        m_buffers.m_capacity = count;
        m_buffers.m_timeStep = 0.1f;
        m_buffers.m_positionLife = Take(count, 16, positions.data());
        m_buffers.m_velocityTime = Take(count, 16, velocities.data());
        if (offsetCounts)
        {
            m_buffers.m_constraintOffsetCounts = Own(uint32_t(offsetCounts->size() / 2), 8, offsetCounts->data());
            m_buffers.m_constraints = Own(uint32_t(links->size()), 4, links->data());
            m_buffers.m_constraintLengths = Own(uint32_t(lengths->size()), 8, lengths->data());
        }
    }

    std::vector<Float4> Velocities()
    {
        return Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context,
                                                         m_buffers.m_velocityTime->m_buffer.Get());
    }

    static int32_t LockedBuffers()
    {
        const D3D11::RenderTargetCache::CacheEntryList& pool = RenderCache()->m_structuredBuffers;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    ParticleBufferSet m_buffers;
    std::vector<D3D11::StructuredBuffer*> m_own;
    std::vector<Core::Ref<BaseShader>> m_effects;
    RenderContext m_ctx;
};

const std::vector<uint32_t> kPairOffsets = {0, 1, 1, 1};
const std::vector<uint32_t> kPairLinks = {1, 0};
const std::vector<Float2> kPairLengths = {{1.0f, 1.0f}, {1.0f, 1.0f}};

TEST_F(ParticleClothAffectorGLTest, TheEffectHasBothTechniquesAndOnlyThePostIntegrationPassRunsIt)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUClothAffectorNode cloth;
    ASSERT_NE(cloth.GetDefaultShader(), nullptr);
    EXPECT_EQ(cloth.GetDefaultShader()->GetLastError(), "");
    EXPECT_NE(cloth.GetDefaultShader()->GetTechniqueByName("EvaluateConstraints"), nullptr);
    EXPECT_NE(cloth.GetDefaultShader()->GetTechniqueByName("ApplyProvotDynamicInverse"), nullptr);
    // The link constants live in the effect with their built-in values; the
    // node never sets them.
    for (const char* constant : {"KsStruct", "KdStruct", "KsShear", "KdShear", "KsBend", "KdBend"})
        EXPECT_NE(cloth.GetDefaultShader()->GetParamByName(constant), nullptr) << constant;
    EXPECT_EQ(cloth.GetNodeTypeId(), 1263u);
    EXPECT_EQ(cloth.GetApplyOrder(), 1000.0f);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(cloth.RunsInPass(pass), pass == 2) << pass;
    Core::Envelope* envelopes[64] = {};
    Scenegraph::Node plain;
    const int32_t base = plain.GetEnvelopes(envelopes, 64);
    ASSERT_EQ(cloth.GetEnvelopes(envelopes, 64), base + 2);
    EXPECT_EQ(envelopes[base], &cloth.m_stiffness);
    EXPECT_EQ(envelopes[base + 1], &cloth.m_dampening);
    EXPECT_EQ(cloth.m_stiffness.m_currentValue, 0.0f);
    EXPECT_EQ(cloth.m_solverIterations, 1);
}

TEST_F(ParticleClothAffectorGLTest, EveryIterationWritesAFreshBufferAndTheIterationsAreClamped)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        int32_t asked;
        int32_t run;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {20, 20}, {1000, 1000}, {5000, 1000}};
    BaseShader* counting = MakeEffect(kCountingEffect, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        // Every slot has an (empty) constraint list.
        const std::vector<uint32_t> offsets(140, 0);
        MakeSet(std::vector<Float4>(70, Float4{0, 0, 0, 1}), std::vector<Float4>(70, Float4{0, 0, 0, 5}),
                &offsets, &kPairLinks, &kPairLengths);
        ParticleGPUClothAffectorNode cloth;
        cloth.m_activeShader = counting;
        cloth.m_solverIterations = c.asked;
        cloth.m_stiffness.m_currentValue = 0.7f;
        cloth.m_dampening.m_currentValue = 0.2f;
        const int32_t lockedBefore = LockedBuffers();
        const int32_t entriesBefore = RenderCache()->m_structuredBuffers.GetCount();
        cloth.ApplyForces(m_ctx, m_buffers);
        EXPECT_EQ(cloth.m_solverIterations, c.run);
        // One buffer held for the system; every other one went back, so the
        // cache needed at most one buffer more than the one it handed back.
        EXPECT_EQ(LockedBuffers(), lockedBefore);
        EXPECT_LE(RenderCache()->m_structuredBuffers.GetCount(), entriesBefore + 1);
        const std::vector<Float4> v = Velocities();
        ASSERT_EQ(v.size(), 70u);
        for (uint32_t i : {0u, 63u, 64u, 69u})
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[i].x, float(c.run));
            EXPECT_EQ(v[i].y, 100.0f);
            EXPECT_FLOAT_EQ(v[i].z, 0.7f);
            EXPECT_FLOAT_EQ(v[i].w, 0.2f);
        }
        TearDownSet();
    }
}

TEST_F(ParticleClothAffectorGLTest, WithoutConstraintBuffersOrTheirTechniqueNothingRuns)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool constraints : {false, true})
    {
        SCOPED_TRACE(constraints);
        MakeSet({{0, 0, 0, 1}, {2, 0, 0, 1}}, {{0, 0, 0, 5}, {0, 0, 0, 5}}, constraints ? &kPairOffsets : nullptr,
                &kPairLinks, &kPairLengths);
        ParticleGPUClothAffectorNode cloth;
        // Without constraints the real effect would run; with them, an effect
        // lacking "EvaluateConstraints" skips the dynamic inverse too.
        if (constraints)
            cloth.m_activeShader = MakeEffect(kCountingEffect, false);
        cloth.m_solverIterations = 20;
        Core::Matrix world;
        world.SetScaling(2.0f, 3.0f, 4.0f);
        m_ctx.m_worldMatrix = world;
        m_ctx.m_time = 7.5f;
        m_ctx.m_timeStep = 0.25f;
        m_ctx.UpdateWorldMatrices();
        cloth.m_localTransform.SetScaling(5.0f, 5.0f, 5.0f);
        D3D11::StructuredBuffer* original = m_buffers.m_velocityTime;
        cloth.ApplyForces(m_ctx, m_buffers);
        EXPECT_EQ(m_buffers.m_velocityTime, original);
        EXPECT_EQ(cloth.m_activeShader != nullptr, true);
        for (const Float4& v : Velocities())
            EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(m_ctx.m_worldMatrix.m[0][0], 2.0f);
        EXPECT_EQ(m_ctx.m_inverseWorld.m[0][0], 0.5f);
        EXPECT_EQ(m_ctx.m_time, 7.5f);
        EXPECT_EQ(m_ctx.m_timeStep, 0.25f);
        TearDownSet();
    }
}

TEST_F(ParticleClothAffectorGLTest, AStretchedLinkShortensTowardsItsRestLength)
{
    if (NoDevice())
        GTEST_SKIP();
    // Rest length 1, stretched to 2 along x, at rest.
    const std::vector<Float4> positions = {{0, 0, 0, 1}, {2, 0, 0, 1}};
    const std::vector<Float4> velocities = {{0, 0, 0, 5}, {0, 0, 0, 5}};
    for (int32_t iterations : {1, 20})
    {
        SCOPED_TRACE(iterations);
        MakeSet(positions, velocities, &kPairOffsets, &kPairLinks, &kPairLengths);
        ParticleGPUClothAffectorNode cloth;
        cloth.m_stiffness.m_currentValue = 1.0f;
        cloth.m_dampening.m_currentValue = 0.1f;
        cloth.m_solverIterations = iterations;
        cloth.ApplyForces(m_ctx, m_buffers);
        std::vector<Float4> expected = velocities;
        for (int32_t i = 0; i < iterations; ++i)
            expected = ReferenceIteration(positions, expected, kPairOffsets, kPairLinks, kPairLengths, 0.1f, 1.0f,
                                          0.1f);
        const std::vector<Float4> v = Velocities();
        ASSERT_EQ(v.size(), 2u);
        for (uint32_t i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(v[i].x, expected[i].x, 1e-3f);
            EXPECT_NEAR(v[i].y, 0.0f, 1e-6f);
            EXPECT_EQ(v[i].w, 5.0f);
        }
        // The ends close in on each other, and the link one step on is
        // shorter than 2 but not shorter than its rest length.
        EXPECT_GT(v[0].x, 0.0f);
        EXPECT_LT(v[1].x, 0.0f);
        const float next = 2.0f + (v[1].x - v[0].x) * 0.1f;
        EXPECT_LT(next, iterations == 1 ? 1.3f : 1.05f);
        EXPECT_GE(next, 1.0f);
        TearDownSet();
    }
}

// With no stiffness and no dampening the constraint iterations change
// nothing, which leaves the dynamic-inverse pass alone to show: a link
// stretched past a tenth over its rest length loses the speed that would
// stretch it further, a link within it keeps its speeds, and closing speeds
// are never taken.
TEST_F(ParticleClothAffectorGLTest, TheDynamicInverseStopsOnlyOverStretchedLinksGrowing)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        const char* name;
        float length;
        float speed; // of each end, outwards
        float expected;
    } cases[] = {
        {"over-stretched, separating", 2.0f, 1.0f, 0.0f},
        {"within the tenth, separating", 1.05f, 1.0f, 1.0f},
        {"over-stretched, closing", 2.0f, -1.0f, -1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeSet({{0, 0, 0, 1}, {c.length, 0, 0, 1}}, {{-c.speed, 0, 0, 5}, {c.speed, 0, 0, 5}}, &kPairOffsets,
                &kPairLinks, &kPairLengths);
        ParticleGPUClothAffectorNode cloth;
        cloth.m_solverIterations = 3;
        cloth.ApplyForces(m_ctx, m_buffers);
        const std::vector<Float4> v = Velocities();
        ASSERT_EQ(v.size(), 2u);
        EXPECT_NEAR(v[0].x, -c.expected, 1e-5f);
        EXPECT_NEAR(v[1].x, c.expected, 1e-5f);
        TearDownSet();
    }
}

// The rest data's second value is the vertex weight of the link's own end:
// an end of weight 0 keeps its speed while the other end still closes in.
TEST_F(ParticleClothAffectorGLTest, AnEndOfWeightZeroIsNotMoved)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Float2> pinnedFirst = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    MakeSet({{0, 0, 0, 1}, {2, 0, 0, 1}}, {{0, 0, 0, 5}, {0, 0, 0, 5}}, &kPairOffsets, &kPairLinks, &pinnedFirst);
    ParticleGPUClothAffectorNode cloth;
    cloth.m_stiffness.m_currentValue = 1.0f;
    cloth.m_solverIterations = 1;
    cloth.ApplyForces(m_ctx, m_buffers);
    const std::vector<Float4> v = Velocities();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].x, 0.0f);
    // Half of the 0.75 share of the stretch of 1, over a step of 0.1 s.
    EXPECT_NEAR(v[1].x, -3.75f, 1e-4f);
}

// The affector below a particle system whose mesh-deformer emitter gives it
// a two-vertex link: pulled apart, the link closes over the next steps.
TEST_F(ParticleClothAffectorGLTest, InsideASystemTheMeshLinksPullStretchedParticlesBack)
{
    if (NoDevice())
        GTEST_SKIP();
    auto root = std::make_unique<ParticleGPUNode>();
    auto emitter = std::make_unique<ParticleGPUMeshDeformerEmitterNode>();
    auto cloth = std::make_unique<ParticleGPUClothAffectorNode>();
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(root.get()),
                                       static_cast<Scenegraph::BaseNode*>(emitter.get()),
                                       static_cast<Scenegraph::BaseNode*>(cloth.get())})
        node->SetEndTime(100000);
    root->AddChild(emitter.get());
    emitter->AddChild(cloth.get());
    root->BuildTransformPaths(nullptr);
    root->CreateRenderJobs(64);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    cloth->m_stiffness.m_currentValue = 1.0f;
    cloth->m_dampening.m_currentValue = 0.1f;
    cloth->m_solverIterations = 20;
    m_ctx.m_timeStep = 0.1f;
    const std::vector<Float4> vertices = {{0, 0, 0, 1}, {1, 0, 0, 1}};
    auto vertexBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto offsetBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto linkBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(vertexBuffer->Create(2, 16, false, false, vertices.data()));
    ASSERT_TRUE(offsetBuffer->Create(2, 8, false, false, kPairOffsets.data()));
    ASSERT_TRUE(linkBuffer->Create(2, 4, false, false, kPairLinks.data()));
    ParticleBufferSet& buffers = root->m_preRenderJob->m_buffers;
    auto step = [&] {
        root->m_preRenderJob->Execute(m_ctx, nullptr);
        root->m_preRenderJob->m_localTime += m_ctx.m_timeStep;
    };
    root->RequestReset();
    step();
    emitter->SetMeshSource(m_ctx, vertexBuffer.Get(), offsetBuffer.Get(), linkBuffer.Get(), 0, Core::Matrix());
    step();
    ASSERT_NE(buffers.m_constraints, nullptr);
    // Pull vertex 1 out to x = 3.
    std::vector<Float4> positions =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    ASSERT_GT(positions[1].w, 0.0f);
    positions[1].x = 3.0f;
    m_context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    float length = 3.0f;
    for (int s = 0; s < 4; ++s)
    {
        SCOPED_TRACE(s);
        step();
        positions =
            Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
        const float now = positions[1].x - positions[0].x;
        if (s > 0)
        {
            EXPECT_LT(now, length);
        }
        length = now;
    }
    EXPECT_LT(length, 1.5f);
    EXPECT_GT(length, 0.8f);
    emitter->RemoveChild(cloth.get());
    root->RemoveChild(emitter.get());
}

} // namespace
} // namespace Halvenmark::Fwd
