/*
 * Emits particles from a recorded cache, or from Realflow tracks, into GPU buffers and reads those
 * buffers back to compare with known values. Most tests open a recording whose position encodes
 * frame and slot, set a time, call the emitter and check which frame and slot each particle came
 * from. The buffer set in the fixture carries state between calls, so a slot that is reborn once
 * stays alive until the buffers are created again. The step test instead drives the emitter
 * through a root node and its pre-render job, which has its own buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleCacheFiles.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "Fwd/Particles/Emitters/ParticleGPUCacheEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/RealflowData.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/TempFolder.h"

// The particle cache emitter on the software rasteriser: where reborn slots
// land, which frames they read, what colour they carry, and the pull on the
// living ones.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kEmitterSystemCapacity = 64;
// The run plays at 60 frames a second, so 0.5 s falls exactly on frame 30, well before the wrap at
// frame 40.
constexpr uint32_t kRecordedFrames = 40;
constexpr uint32_t kMaterial = 3;

// Mirrors one 16-byte element of the position, velocity and affector buffers. In the position
// buffer w is the life, and a slot with w at or below zero is dead.
struct Float4
{
    float x, y, z, w;
};

// Slot p of frame f at (f, p, -f) with colour (f / 64, p / 64, 0.5, 1).
CacheFiles::CacheFrame ColouredFrame(uint32_t frame, uint32_t particles)
{
    CacheFiles::CacheFrame out = CacheFiles::MakeFrame(frame, particles);
    for (uint32_t p = 0; p < particles; ++p)
    {
        // Frame and slot numbers stay below 64, so these fractions fit a half float without
        // rounding and the tests can compare colours with EXPECT_EQ.
        const float colour[4] = {float(frame) / 64.0f, float(p) / 64.0f, 0.5f, 1.0f};
        ShaderStructures::PackHalf4(colour, &out.m_colours[p * 2]);
    }
    return out;
}

// Decodes a half float held in the low 16 bits. For 0x3C00 the exponent is 15 and the mantissa 0,
// giving 1024 * 2^-10 = 1. With exponent 0 there is no implicit leading bit, so the mantissa is
// scaled by 2^-24 alone.
float Half(uint32_t bits)
{
    const uint32_t sign = (bits >> 15) & 1, exponent = (bits >> 10) & 31, mantissa = bits & 1023;
    const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                      : std::ldexp(float(mantissa | 1024), int(exponent) - 25);
    return sign ? -value : value;
}

// Red, green, blue, alpha of a packed colour.
std::vector<float> Unpack(const uint32_t* words)
{
    // The channels are interleaved: the first word holds red in its low half and blue in its high
    // half, the second holds green and alpha.
    return {Half(words[0] & 0xFFFF), Half(words[1] & 0xFFFF), Half(words[0] >> 16), Half(words[1] >> 16)};
}

// Owns one emitter and one buffer set per test. Without a device SetUp stops before creating the
// emitter, so a test has to check NoDevice before it touches m_emitter.
class ParticleCacheEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_emitter = std::make_unique<ParticleGPUCacheEmitterNode>();
        // With rate 1 and no offset the playback position equals the context time, which lets the
        // tests reason in plain seconds.
        m_emitter->m_playbackRate.m_currentValue = 1.0f;
        m_emitter->m_materialIndex = kMaterial;
        ASSERT_TRUE(m_buffers.Create(kEmitterSystemCapacity));
        m_ctx.m_timeStep = 0.1f;
    }

    void TearDown() override
    {
        // The emitter goes before the cache it points to, and the GPU resources go before the base
        // class tears down the device.
        m_emitter.reset();
        m_cache.reset();
        m_buffers.Release();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Records the run with the given slots per frame, which may be fewer than the system's
    // capacity, and hands it to the emitter. It returns void because ASSERT_TRUE needs that.
    void OpenCache(uint32_t particles)
    {
        std::vector<CacheFiles::CacheFrame> frames;
        for (uint32_t f = 0; f < kRecordedFrames; ++f)
            frames.push_back(ColouredFrame(f, particles));
        const std::string path = m_folder.Write("run.pcache", CacheFiles::ComposeCache(particles, frames));
        m_cache = std::make_unique<ParticleGPUCache>();
        ASSERT_TRUE(m_cache->Open(path));
        m_emitter->SetCache(m_cache.get());
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // A null box makes UpdateSubresource write the whole buffer, so data must hold at least as
    // many bytes as the buffer; callers pass one element for each slot.
    template <typename T>
    void Upload(D3D11::StructuredBuffer* buffer, const std::vector<T>& data)
    {
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
    }

    // Even slots alive at (100, 100, 100), odd ones dead.
    void HalfAlive()
    {
        std::vector<Float4> positions(kEmitterSystemCapacity);
        for (uint32_t i = 0; i < kEmitterSystemCapacity; ++i)
            positions[i] = i % 2 == 0 ? Float4{100.0f, 100.0f, 100.0f, 1.0f} : Float4{7.0f, 7.0f, 7.0f, 0.0f};
        Upload(m_buffers.m_positionLife, positions);
    }

    // Runs the emission alone, without a system step, so the values read back are those the
    // emitter wrote or left in place.
    std::vector<Float4> EmitAt(float time)
    {
        m_ctx.m_time = time;
        m_emitter->EmitParticles(m_ctx, m_buffers);
        return Read<Float4>(m_buffers.m_positionLife);
    }

    TestSupport::TempFolder m_folder;
    std::unique_ptr<ParticleGPUCache> m_cache;
    std::unique_ptr<ParticleGPUCacheEmitterNode> m_emitter;
    ParticleBufferSet m_buffers;
    RenderContext m_ctx;
};

TEST_F(ParticleCacheEmitterGLTest, TheEffectHasItsTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* technique : {"RenderEmitter", "GenerateAffectorVelocities", "IncrementEmissionCounter"})
        EXPECT_NE(effect->GetTechniqueByName(technique), nullptr) << technique;
}

TEST_F(ParticleCacheEmitterGLTest, OnlyDeadSlotsAreRebornAtTheRecordedFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    OpenCache(kEmitterSystemCapacity);
    HalfAlive();
    const std::vector<Float4> positions = EmitAt(0.5f);
    const std::vector<uint32_t> colours = Read<uint32_t>(m_buffers.m_colour);
    const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(m_buffers.m_property);
    const std::vector<uint32_t> normals = Read<uint32_t>(m_buffers.m_normal);
    const std::vector<Float4> velocities = Read<Float4>(m_buffers.m_velocityTime);
    for (uint32_t i = 0; i < kEmitterSystemCapacity; ++i)
    {
        SCOPED_TRACE(i);
        if (i % 2 == 0)
        {
            // A living slot keeps both its uploaded place and its life.
            EXPECT_EQ(positions[i].x, 100.0f);
            EXPECT_EQ(positions[i].w, 1.0f);
            continue;
        }
        EXPECT_EQ(positions[i].x, 30.0f);
        EXPECT_EQ(positions[i].y, float(i));
        EXPECT_EQ(positions[i].z, -30.0f);
        // Life does not come from the recording: slot 3 is recorded with life 0, as every third
        // slot is, yet it is reborn with 2.5 like the others.
        EXPECT_EQ(positions[i].w, 2.5f);
        EXPECT_EQ(velocities[i].w, 5.0f);
        EXPECT_EQ(Unpack(&colours[i * 2]), (std::vector<float>{30.0f / 64.0f, float(i) / 64.0f, 0.5f, 1.0f}));
        EXPECT_EQ(properties[i].m_materialIndex, kMaterial);
        EXPECT_EQ(properties[i].m_lineIndex, 0xFFFFFFFFu);
        EXPECT_EQ(properties[i].m_spawnCount, 1u);
        EXPECT_EQ(normals[i * 2], 0u);
        // Read as packed halves, the two words give the normal (0, 1, 0) with a fourth component
        // of 1.
        EXPECT_EQ(normals[i * 2 + 1], 0x3C003C00u);
    }
}

TEST_F(ParticleCacheEmitterGLTest, FramesBlendWrapAndNegativeTimesPlayTheFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    OpenCache(kEmitterSystemCapacity);
    // The third time lies halfway between frame 39 and frame 0, since the run wraps, so x is 39 *
    // 0.5 + 0 * 0.5 = 19.5.
    const struct
    {
        float time;
        float x;
    } cases[] = {{30.5f / 60.0f, 30.5f},
                 {-2.0f, 0.0f},
                 {(kRecordedFrames - 0.5f) / 60.0f, (kRecordedFrames - 1) * 0.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        // Emission fills dead slots only, so without new buffers the second case would still read
        // the particles of the first.
        m_buffers.Release();
        ASSERT_TRUE(m_buffers.Create(kEmitterSystemCapacity));
        const std::vector<Float4> positions = EmitAt(c.time);
        EXPECT_NEAR(positions[5].x, c.x, 1e-4f);
        // Slot 5 has y = 5 in all frames, so blending must leave it unchanged.
        EXPECT_EQ(positions[5].y, 5.0f);
    }
}

TEST_F(ParticleCacheEmitterGLTest, TheEmitterTransformPlacesTheRecordingAndSlotsPastItsCountGetZeros)
{
    if (NoDevice())
        GTEST_SKIP();
    OpenCache(kEmitterSystemCapacity / 2);
    m_emitter->m_localTransform.SetTranslation(1.0f, 2.0f, 3.0f);
    const std::vector<Float4> positions = EmitAt(0.5f);
    const std::vector<uint32_t> colours = Read<uint32_t>(m_buffers.m_colour);
    // Frame 30 holds slot 4 at (30, 4, -30), and the translation (1, 2, 3) moves it to (31, 6,
    // -27).
    EXPECT_EQ(positions[4].x, 31.0f);
    EXPECT_EQ(positions[4].y, 6.0f);
    EXPECT_EQ(positions[4].z, -27.0f);
    for (uint32_t i = kEmitterSystemCapacity / 2; i < kEmitterSystemCapacity; ++i)
    {
        SCOPED_TRACE(i);
        // Slots past the recorded 32 read a zero position, which is still transformed and so lands
        // on the emitter's own origin. They are born with full life but a zero colour, alpha
        // included.
        EXPECT_EQ(positions[i].x, 1.0f);
        EXPECT_EQ(positions[i].y, 2.0f);
        EXPECT_EQ(positions[i].z, 3.0f);
        EXPECT_EQ(positions[i].w, 2.5f);
        EXPECT_EQ(colours[i * 2], 0u);
        EXPECT_EQ(colours[i * 2 + 1], 0u);
    }
}

TEST_F(ParticleCacheEmitterGLTest, LivingParticlesOfTheEmitterArePulledTowardsTheRecording)
{
    if (NoDevice())
        GTEST_SKIP();
    OpenCache(kEmitterSystemCapacity);
    std::vector<Float4> positions(kEmitterSystemCapacity, Float4{10.0f, 0.0f, 0.0f, 1.0f});
    Upload(m_buffers.m_positionLife, positions);
    std::vector<ShaderStructures::ParticlePropertiesElement> properties(kEmitterSystemCapacity);
    // Bit 8 is set to show that only the low byte selects the emitter: 0x103 matches material 3,
    // while 0x104 does not.
    for (uint32_t i = 0; i < kEmitterSystemCapacity; ++i)
        properties[i].m_materialIndex = (i < 8 ? kMaterial : kMaterial + 1) | 0x100;
    Upload(m_buffers.m_property, properties);
    // The system hands out its affector velocities only during a step.
    Core::Ref<D3D11::StructuredBuffer> affector(new D3D11::StructuredBuffer(), Core::AdoptRef);
    ASSERT_TRUE(affector->Create(kEmitterSystemCapacity, 16, false, true, nullptr));
    m_buffers.m_affectorVelocity = D3D11::StructuredBufferLease::Unpooled(affector.Get());
    Upload(m_buffers.m_affectorVelocity, std::vector<Float4>(kEmitterSystemCapacity, Float4{9.0f, 9.0f, 9.0f, 9.0f}));
    m_ctx.m_time = 0.5f;
    m_emitter->GenerateAffectorVelocities(m_ctx, m_buffers);
    const std::vector<Float4> velocities = Read<Float4>(m_buffers.m_affectorVelocity);
    for (uint32_t i = 0; i < kEmitterSystemCapacity; ++i)
    {
        SCOPED_TRACE(i);
        if (i < 8)
        {
            // The pull is the recorded position minus the current one, 30 - 10 = 20, and is not
            // divided by the 0.1 time step. It replaces the old 9 instead of adding to it.
            EXPECT_EQ(velocities[i].x, 20.0f);
            EXPECT_EQ(velocities[i].y, float(i));
            EXPECT_EQ(velocities[i].z, -30.0f);
            EXPECT_EQ(velocities[i].w, 0.0f);
        }
        else
            EXPECT_EQ(velocities[i].x, 9.0f);
    }
    // Switched off, the pull does nothing.
    m_emitter->m_emitterActive.m_currentValue = 0.0f;
    // The first call overwrote the matching slots, so the buffer is filled again; slot 0 would be
    // pulled if the emitter were active.
    Upload(m_buffers.m_affectorVelocity, std::vector<Float4>(kEmitterSystemCapacity, Float4{9.0f, 9.0f, 9.0f, 9.0f}));
    m_emitter->GenerateAffectorVelocities(m_ctx, m_buffers);
    EXPECT_EQ(Read<Float4>(m_buffers.m_affectorVelocity)[0].x, 9.0f);
    // The lease is given up while the local reference to its buffer still exists, because
    // m_buffers outlives this test body.
    m_buffers.m_affectorVelocity.Reset();
}

TEST_F(ParticleCacheEmitterGLTest, RealflowTracksGiveWhiteParticlesAndAnEndedTrackTheOrigin)
{
    if (NoDevice())
        GTEST_SKIP();
    RealflowData::ParticleSet set;
    set.m_tracks.resize(3);
    // A live track, one that ended at 0.4 s and one not yet born.
    set.m_tracks[0].m_keys = {{0, 0, 0, 0.0f, 1}, {2, 4, 6, 1.0f, 1}};
    set.m_tracks[1].m_keys = {{5, 5, 5, 0.0f, 1}, {5, 5, 5, 0.4f, 1}};
    // The last number of a key marks the particle as alive; here it is 0 in the key that governs
    // 0.5 s.
    set.m_tracks[2].m_keys = {{8, 8, 8, 0.0f, 0}, {8, 8, 8, 2.0f, 1}};
    m_emitter->SetRealflowParticles(&set);
    const std::vector<Float4> positions = EmitAt(0.5f);
    const std::vector<uint32_t> colours = Read<uint32_t>(m_buffers.m_colour);
    // Halfway between its keys (0, 0, 0) and (2, 4, 6), the live track gives (1, 2, 3).
    EXPECT_EQ(positions[0].x, 1.0f);
    EXPECT_EQ(positions[0].y, 2.0f);
    EXPECT_EQ(positions[0].z, 3.0f);
    // Slots 1 and 2 belong to tracks not alive now and the rest have no track, yet all are born at
    // the origin, because one live track is enough for emission to run.
    for (uint32_t i = 1; i < kEmitterSystemCapacity; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(positions[i].x, 0.0f);
        EXPECT_EQ(positions[i].y, 0.0f);
        EXPECT_EQ(positions[i].w, 2.5f);
    }
    for (uint32_t i = 0; i < kEmitterSystemCapacity; ++i)
        EXPECT_EQ(Unpack(&colours[i * 2]), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f})) << i;
    const std::vector<Float4> placed = Read<Float4>(m_emitter->GetRealflowPositionBuffer());
    // This buffer has one element per track, not per slot, and its w tells whether the track is
    // alive at the sampled time.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].w, 1.0f);
    EXPECT_EQ(placed[1].w, 0.0f);
    EXPECT_EQ(placed[2].w, 0.0f);

    // With no particle alive at the time, nothing is emitted.
    m_buffers.Release();
    // Fresh buffers hold dead slots only, and at 5 s all three tracks are past their last keys,
    // the latest being at 2 s.
    ASSERT_TRUE(m_buffers.Create(kEmitterSystemCapacity));
    for (const Float4& p : EmitAt(5.0f))
        EXPECT_LE(p.w, 0.0f);
}

// Inside a system's step: the root gathers the cache emitter among its
// emitters, and one step fills every slot from the recording.
TEST_F(ParticleCacheEmitterGLTest, ASystemStepPlaysTheRecordingIntoEverySlot)
{
    if (NoDevice())
        GTEST_SKIP();
    OpenCache(kEmitterSystemCapacity);
    ParticleGPUNode root;
    root.SetEndTime(100000);
    m_emitter->SetEndTime(100000);
    root.AddChild(m_emitter.get());
    root.BuildTransformPaths(nullptr);
    root.CreateRenderJobs(kEmitterSystemCapacity);
    // The job exists only after CreateRenderJobs, so its update shader is set here, before
    // Execute.
    root.m_preRenderJob->m_updateShader = root.GetUpdateShader();
    m_ctx.m_time = 0.5f;
    root.RequestReset();
    root.m_preRenderJob->Execute(m_ctx, nullptr);
    ParticleBufferSet& buffers = root.m_preRenderJob->m_buffers;
    const std::vector<Float4> positions = Read<Float4>(buffers.m_positionLife);
    const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(buffers.m_property);
    // The fixture owns the emitter and root is local, so the child is detached before the ASSERT
    // below could leave the test.
    root.RemoveChild(m_emitter.get());
    ASSERT_EQ(positions.size(), kEmitterSystemCapacity);
    for (uint32_t i = 0; i < kEmitterSystemCapacity; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_GT(positions[i].w, 0.0f);
        // y equals the slot number in every recorded frame, so this check holds whichever frame
        // the step plays.
        EXPECT_EQ(positions[i].y, float(i));
        EXPECT_EQ(properties[i].m_materialIndex & 0xFF, m_emitter->m_materialIndex);
    }
}

TEST_F(ParticleCacheEmitterGLTest, WithoutASourceNothingHappens)
{
    if (NoDevice())
        GTEST_SKIP();
    // Neither a cache nor Realflow tracks were set, so the new buffers must stay dead.
    for (const Float4& p : EmitAt(0.5f))
        EXPECT_LE(p.w, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
