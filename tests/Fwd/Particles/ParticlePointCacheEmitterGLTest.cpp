/*
 * Runs a point cache emitter one simulation step at a time and checks what the step leaves in the
 * particle buffers. The fixture links a root, an emitter and a cache; a test writes points and a
 * count into the cache, and a step then executes the root's job and copies positions and lives
 * back to the CPU. Life sits in w, and a slot counts as live while w is above zero. Colours,
 * normals and properties are read from the same buffer set after the step, by slot index. Every
 * test skips itself when there is no device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPointCacheEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The point cache emitter inside a particle system's steps on the software
// rasteriser, over a point cache whose point, count and matrix the test
// fills: where the particles land, what they carry, and the live limit.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;

constexpr uint32_t kCapacity = 64;

// Expands a 16-bit float: 1 sign bit, 5 exponent bits, 10 mantissa bits. 0x3C00 has exponent 15
// and mantissa 0, so it gives 1024 * 2^-10 = 1. Exponent 0 takes the subnormal branch, without the
// implied 1024, which also makes 0 come out as 0. Exponent 31 gets no special case: 0x7C00 gives
// 65536, not infinity.
float Half(uint32_t bits)
{
    const uint32_t sign = (bits >> 15) & 1, exponent = (bits >> 10) & 31, mantissa = bits & 1023;
    const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                      : std::ldexp(float(mantissa | 1024), int(exponent) - 25);
    return sign ? -value : value;
}

// Components 0 to 3 of two packed words.
std::vector<float> Unpack(const uint32_t* words)
{
    // The low halves of the two words hold components 0 and 1, the high halves 2 and 3, so the
    // words are read crosswise and not one after the other.
    return {Half(words[0] & 0xFFFF), Half(words[1] & 0xFFFF), Half(words[0] >> 16), Half(words[1] >> 16)};
}

// Packs a grid position, 16 bits per axis: x in the low half of the first word, y in the high
// half, z alone in the second. The arguments must stay within 0 to 65535, since a larger x would
// spill into y. The normal is passed already packed, 10 bits per component with x lowest.
PBGIPoint Point(uint32_t x, uint32_t y, uint32_t z, uint32_t normal)
{
    return PBGIPoint{{x | (y << 16), z}, 0, normal};
}

class ParticlePointCacheEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUPointCacheEmitterNode>();
        m_cache = std::make_unique<PointCacheNode>();
        m_root->SetEndTime(100000);
        m_emitter->SetEndTime(100000);
        m_root->AddChild(m_emitter.get());
        // The emitter has to be a child before the paths are built, so that they take it in.
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(kCapacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        m_emitter->m_pointCacheInput.AddNode(m_cache.get());
        // Half the capacity in one step of 0.1 s.
        m_emitter->m_maxParticleCount.m_currentValue = 32.0f;
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        m_ctx.m_timeStep = 0.1f;
    }

    // The tree and the cache input were given plain pointers, so the order matters: the emitter
    // leaves the root before it is destroyed, and it goes before the cache it is linked to. The
    // buffers are released before the base class takes the device down. The null checks cover a
    // SetUp that returned early without a device.
    void TearDown() override
    {
        if (m_cache)
        {
            // The test's buffers are not the render-target cache's.
            m_cache->m_pointBuffer = nullptr;
            m_cache->m_pointCountBuffer = nullptr;
        }
        if (m_root)
            m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_cache.reset();
        m_root.reset();
        m_points = m_count = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Returns the buffer even if Create failed, as the expectation only records the failure. The
    // adopted reference makes the returned Ref the owner.
    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // The cache's points with a count of its own (the number of points when
    // `count` is negative).
    void SetPoints(const std::vector<PBGIPoint>& points, int64_t count = -1)
    {
        // The count sits in the first of four words. A count of 0 is kept as given, and only a
        // negative one is replaced by the number of points, so a test can state a count that
        // disagrees with the buffer.
        const uint32_t words[4] = {count < 0 ? uint32_t(points.size()) : uint32_t(count), 0, 0, 0};
        m_points = Make(uint32_t(points.size()), sizeof(PBGIPoint), points.data());
        m_count = Make(4, 4, words);
        // The cache gets plain pointers while m_points and m_count keep the buffers alive. Both
        // must be renewed together, because assigning new Refs above drops the fixture's hold on
        // the previous buffers.
        m_cache->m_pointBuffer = m_points.Get();
        m_cache->m_pointCountBuffer = m_count.Get();
    }

    // One step at the present local time, which moves on only afterwards: the first step after
    // EmitOnce's rewind runs at 0, the next at 0.1. The answer has one entry per slot, dead ones
    // included.
    std::vector<Float4> Step()
    {
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
        m_root->m_preRenderJob->m_localTime += m_ctx.m_timeStep;
        return Read<Float4>(Buffers().m_positionLife);
    }

    // Starts the system over at time 0, so the result does not depend on the steps a test ran
    // before.
    std::vector<Float4> EmitOnce()
    {
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        return Step();
    }

    static uint32_t LiveCount(const std::vector<Float4>& all)
    {
        uint32_t live = 0;
        for (const Float4& p : all)
            live += p.w > 0.0f ? 1 : 0;
        return live;
    }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUPointCacheEmitterNode> m_emitter;
    std::unique_ptr<PointCacheNode> m_cache;
    Core::Ref<D3D11::StructuredBuffer> m_points, m_count;
    RenderContext m_ctx;
};

TEST_F(ParticlePointCacheEmitterGLTest, TheEffectInputsAndEnvelopesAreThere)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* technique : {"EmitParticlesUniform", "IncrementEmissionCounter", "GenerateAffectorVelocities3D"})
        EXPECT_NE(effect->GetTechniqueByName(technique), nullptr) << technique;

    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(m_emitter->GetInputs(inputs, 8), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Point Cache");
    EXPECT_TRUE(inputs[0]->AllowsNodeType(m_cache->GetNodeTypeId()));

    Core::Envelope* envelopes[64] = {};
    // The emitter's own six envelopes are expected last in the list, after the inherited ones, in
    // the order of the table below. The check that there are at least six keeps count - 6 + k from
    // going negative.
    const int32_t count = m_emitter->GetEnvelopes(envelopes, 64);
    ParticleGPUPointCacheEmitterNode& e = *m_emitter;
    const struct
    {
        Core::Envelope* envelope;
        const char* name;
        float value;
    } added[] = {{&e.m_life, "Life", 5.0f},
                 {&e.m_randomness, "Randomness", 0.5f},
                 {&e.m_lifeRandomness, "Life Randomness", 0.9f},
                 {&e.m_emissionRate, "Emission Rate", 1.0f},
                 {&e.m_velocityAmount, "Velocity Amount", 1.0f},
                 {&e.m_minDensityThreshold, "Min Density Threshold", 0.25f}};
    ASSERT_GE(count, 6);
    // Default values are read from an untouched emitter, because SetUp has already changed the
    // emission rate of the fixture's one from 1 to 10.
    ParticleGPUPointCacheEmitterNode fresh;
    for (int32_t k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(added[k].name);
        EXPECT_EQ(envelopes[count - 6 + k], added[k].envelope);
        EXPECT_EQ(e.GetEnvelope(added[k].name), added[k].envelope);
        EXPECT_EQ(fresh.GetEnvelope(added[k].name)->GetCurrentValue(), added[k].value);
    }
}

TEST_F(ParticlePointCacheEmitterGLTest, PointsDecodeThroughTheGridToWorldMatrix)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Matrix placed;
    // Doubles, then moves by (1, 0, -4). The last case's point decodes to (1, -1, -1), which
    // becomes (2, -2, -2) and then (3, -2, -6). Its normal is expected unchanged by the matrix.
    placed.SetScaling(2.0f, 2.0f, 2.0f);
    placed.m[3][0] = 1.0f;
    placed.m[3][2] = -4.0f;
    // A coordinate c decodes to c / 32767.5 - 1, so 0 gives -1 and 65535 gives 1. The middle falls
    // between two codes: 32767 lands about 0.000015 below zero, and no code gives exactly 0.
    const float belowZero = 32767.0f / 32767.5f - 1.0f;
    const struct
    {
        PBGIPoint point;
        Core::Matrix gridToWorld;
        float position[3];
        float normal[3];
    } cases[] = {
        {Point(0, 0, 0, 0), Core::Matrix(), {-1.0f, -1.0f, -1.0f}, {-1.0f, -1.0f, -1.0f}},
        {Point(65535, 65535, 65535, 0x3FFFFFFF), Core::Matrix(), {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {Point(32767, 0, 65535, 1023u | (0u << 10) | (1023u << 20)), Core::Matrix(),
         {belowZero, -1.0f, 1.0f}, {1.0f, -1.0f, 1.0f}},
        {Point(65535, 0, 0, 0), placed, {3.0f, -2.0f, -6.0f}, {-1.0f, -1.0f, -1.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position[0]);
        SetPoints({c.point});
        m_cache->m_gridToWorld = c.gridToWorld;
        const std::vector<Float4> positions = EmitOnce();
        const std::vector<uint32_t> normals = Read<uint32_t>(Buffers().m_normal);
        uint32_t live = 0;
        for (uint32_t i = 0; i < kCapacity; ++i)
        {
            if (positions[i].w <= 0.0f)
                continue;
            ++live;
            EXPECT_NEAR(positions[i].x, c.position[0], 1e-6f);
            EXPECT_NEAR(positions[i].y, c.position[1], 1e-6f);
            EXPECT_NEAR(positions[i].z, c.position[2], 1e-6f);
            // Two words of packed halves per slot, hence i * 2. The fourth component is expected
            // to be 1.
            EXPECT_EQ(Unpack(&normals[i * 2]),
                      (std::vector<float>{c.normal[0], c.normal[1], c.normal[2], 1.0f}));
        }
        EXPECT_EQ(live, 32u);
    }
    EXPECT_LT(belowZero, 0.0f);
    EXPECT_EQ(ParticleGPUPointCacheEmitterNode::DecodeCoordinate(32767), belowZero);
    EXPECT_EQ(ParticleGPUPointCacheEmitterNode::DecodeNormalComponent(0), -1.0f);
}

TEST_F(ParticlePointCacheEmitterGLTest, EveryParticleIsWhiteAtRestOnAPointWithItsLife)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<PBGIPoint> points;
    for (uint32_t k = 0; k < 5; ++k)
        points.push_back(Point(k * 1000, 0, 0, 0));
    SetPoints(points);
    // The material colour plays no part in what the particles start with.
    m_emitter->m_materialRed.m_currentValue = 0.0f;
    m_emitter->m_materialAlpha.m_currentValue = 0.25f;
    m_emitter->m_life.m_currentValue = 4.0f;
    m_emitter->m_lifeRandomness.m_currentValue = 0.5f;
    const std::vector<Float4> positions = EmitOnce();
    const auto velocities = Read<Float4>(Buffers().m_velocityTime);
    const auto colours = Read<uint32_t>(Buffers().m_colour);
    const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    const auto emitted = Read<Float4>(Buffers().m_emissionPosition);
    uint32_t live = 0;
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        if (positions[i].w <= 0.0f)
            continue;
        SCOPED_TRACE(i);
        ++live;
        const float x = (positions[i].x + 1.0f) * 32767.5f;
        // Undoes the decoding to get back the grid x, which must be 0, 1000, 2000, 3000 or 4000.
        // Adding 0.5 before the remainder keeps a value rounded slightly low from wrapping:
        // 1999.99 gives 0.49 and not 999.99.
        EXPECT_NEAR(std::fmod(x + 0.5f, 1000.0f), 0.5f, 0.05f);
        EXPECT_LT(x, 4000.5f);
        // With a life of 4 and a randomness of 0.5, 2 s are fixed and the other 2 s are scaled by
        // a random number that depends on the slot alone, so the CPU can work out the same value.
        const float life = 4.0f * 0.5f + ShaderStructures::NormalisedRand(int32_t(i + 0x135C00)) * 4.0f * 0.5f;
        EXPECT_NEAR(positions[i].w, life, 1e-5f);
        EXPECT_EQ(emitted[i].x, positions[i].x);
        EXPECT_EQ(velocities[i].x, 0.0f);
        EXPECT_EQ(velocities[i].y, 0.0f);
        EXPECT_EQ(velocities[i].z, 0.0f);
        EXPECT_NEAR(velocities[i].w, life, 1e-5f);
        // 0x3C00 is 1.0 as a half, so the two words spell 1 in all four components, whatever the
        // material's red and alpha were set to above.
        EXPECT_EQ(colours[i * 2], 0x3C003C00u);
        EXPECT_EQ(colours[i * 2 + 1], 0x3C003C00u);
        EXPECT_EQ(properties[i].m_materialIndex, m_emitter->m_materialIndex);
        EXPECT_EQ(properties[i].m_lineIndex, 0xFFFFFFFFu);
        EXPECT_EQ(properties[i].m_spawnCount, 1u);
    }
    EXPECT_EQ(live, 32u);
}

TEST_F(ParticlePointCacheEmitterGLTest, WithRespawnOffDeadSlotsAreStillRefilledUpToTheMaximum)
{
    if (NoDevice())
        GTEST_SKIP();
    SetPoints({Point(100, 200, 300, 0)});
    m_emitter->m_respawnEnabled = 0;
    m_emitter->m_maxParticleCount.m_currentValue = 20.0f;
    // Lives of 0.25 s against steps of 0.1 s let particles die and slots refill several times
    // within the eight steps.
    m_emitter->m_life.m_currentValue = 0.25f;
    m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
    m_root->RequestReset();
    uint32_t reborn = 0;
    for (int step = 0; step < 8; ++step)
    {
        SCOPED_TRACE(step);
        const std::vector<Float4> positions = Step();
        EXPECT_LE(LiveCount(positions), 20u);
        const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
        // A spawn count of 2 or more marks a slot filled again since the reset. The sum counts
        // such a slot once for each step it is seen alive, so only its being above zero has a
        // meaning.
        for (uint32_t i = 0; i < kCapacity; ++i)
            if (positions[i].w > 0.0f && properties[i].m_spawnCount >= 2)
                ++reborn;
    }
    EXPECT_GT(reborn, 0u);
    EXPECT_EQ(LiveCount(Step()), 20u);
}

TEST_F(ParticlePointCacheEmitterGLTest, NoPointsNoCacheOrADisabledCacheEmitNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        const char* what;
        int64_t count;
        bool linked;
        bool enabled;
    } cases[] = {
        {"count 0", 0, true, true},
        {"nothing linked", 1, false, true},
        {"disabled", 1, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetPoints({Point(1, 2, 3, 0)}, c.count);
        // SetUp has linked the cache already, so the link is cleared first and made again only
        // where the case wants it.
        m_emitter->m_pointCacheInput.ClearNodes();
        if (c.linked)
            m_emitter->m_pointCacheInput.AddNode(m_cache.get());
        m_cache->m_enabled = c.enabled ? 1 : 0;
        EXPECT_EQ(LiveCount(EmitOnce()), 0u);
    }
    // A count past the buffer's length only ever picks points it holds.
    m_cache->m_enabled = 1;
    m_emitter->m_pointCacheInput.AddNode(m_cache.get());
    // The buffer holds one point, at the far corner, so a live particle must have x = 1. An entry
    // of zeros read from beyond the end would decode to -1 and fail.
    SetPoints({Point(65535, 65535, 65535, 0)}, 1000000);
    for (const Float4& p : EmitOnce())
    {
        if (p.w > 0.0f)
        {
            EXPECT_NEAR(p.x, 1.0f, 1e-6f);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
