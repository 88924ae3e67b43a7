/*
 * Runs one or more steps of a particle system that contains a trail emitter, reads the particle
 * buffers back and compares each trail particle with the source it names. That link is
 * m_trailSourceParticleIndex, the source's slot plus one, which the tests turn back into a slot to
 * look up either in kSources or in the system's own buffers. A test attaches its nodes, calls
 * MakeSystem (directly or through MakeSourceSystem), overrides settings, then calls EmitOnce for
 * the first step and Step for a later one. Both helpers submit the trail before executing the job,
 * because the source is looked up during submission.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUTrailEmitterNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleSimulationTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"

// The trail emitter inside a particle system's step on the software
// rasteriser: which particles it takes as sources, where and how its
// particles start, and how they are pulled towards their sources. A whole
// source system is a second system whose particles the test writes.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::kStep;
using Test::XYZ;

// Slot count of both systems. MakeSourceSystem writes slots 0 to 6, so it cannot go below seven,
// and MakeSystem's particle count of 32 is chosen as half of it.
constexpr uint32_t kSystemCapacity = 64;
// Flag kept in m_materialIndex above the low byte that holds the material, set while a trail's
// source lives. A trail of material 2 would read 0x402, so material comparisons mask with 0xFF
// first.
constexpr uint32_t kParentAlive = 0x400;

using Words = std::array<uint32_t, 2>;
using Property = ShaderStructures::ParticlePropertiesElement;

// A float keeps 24 significant bits, so a large result is rounded before the velocity test
// compares or scales it.
float Hash(int32_t n)
{
    return static_cast<float>(ShaderStructures::IRand(n));
}

// Word 0 takes red and green, word 1 takes blue in its low half and alpha in its high half. 1.0 is
// 0x3C00 as a half, so (0, 0, 1, 1) gives {0, 0x3C003C00}.
Words Pack(float r, float g, float b, float a)
{
    const float value[4] = {r, g, b, a};
    Words out{};
    ShaderStructures::PackHalf4(value, out.data());
    return out;
}

// Reads the low 16 bits and ignores the rest, so a high half must be shifted down first. Exponent
// 31 gets no special treatment, so the input must be a finite half.
float Half(uint32_t bits)
{
    const uint32_t sign = (bits >> 15) & 1, exponent = (bits >> 10) & 0x1F, mantissa = bits & 0x3FF;
    // The 25 is the exponent bias of 15 plus the 10 mantissa bits, and 0x400 restores the implicit
    // leading one: 0x3C00 has exponent 15 and mantissa 0, giving 1024 / 2^10 = 1. Exponent 0 has
    // no leading one, so its mantissa counts in steps of 2^-24.
    float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                : std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

// Five material-0 sources in slots 0 to 4 of the source system: slot 0 just
// born, the others a frame old, each at its own point of its life.
struct Source
{
    // The w of both positions is the remaining life, now and a frame ago.
    Float4 position;
    Float4 previous;
    // Whole life in seconds, uploaded as the w of the velocity. One minus position.w / total is
    // the age from 0 to 1 that the fade works on.
    float total;
    Float4 motion;
    Words colour;
};

// Slot 0's previous life (0.05) is below its present one (5.0), while the others lost 0.1 since
// the last frame. A trail blended towards its stale point (9, 9, 9) fails the exact comparison
// made for source 0. The ages are 0, 0.1, 0.4, 0.8 and 0.5, so the colour test meets the fade in,
// the full middle and the fade out.
const Source kSources[] = {
    {{0.0f, 0.0f, 0.0f, 5.0f}, {9.0f, 9.0f, 9.0f, 0.05f}, 5.0f, {0.1f, 0.2f, 0.3f, 0.0f}, Pack(1.0f, 0.5f, 0.25f, 1.0f)},
    {{1.0f, 0.0f, 0.0f, 4.5f}, {1.0f, 1.0f, 0.0f, 4.6f}, 5.0f, {0.0f, 0.5f, 0.0f, 0.0f}, Pack(0.0f, 1.0f, 0.0f, 0.5f)},
    {{0.0f, 2.0f, 0.0f, 3.0f}, {0.0f, 2.0f, 1.0f, 3.1f}, 5.0f, {0.2f, 0.0f, 0.4f, 0.0f}, Pack(0.0f, 0.0f, 1.0f, 1.0f)},
    {{0.0f, 0.0f, 3.0f, 1.0f}, {-1.0f, 0.0f, 3.0f, 1.1f}, 5.0f, {0.0f, 0.0f, -0.3f, 0.0f}, Pack(1.0f, 1.0f, 1.0f, 1.0f)},
    {{2.0f, 2.0f, 2.0f, 2.5f}, {2.0f, 3.0f, 2.0f, 2.6f}, 5.0f, {0.5f, 0.5f, 0.5f, 0.0f}, Pack(0.5f, 0.5f, 0.5f, 0.75f)},
};
// Must equal the number of entries in kSources, since it bounds both the upload loop and the
// source slots the tests accept.
constexpr uint32_t kSourceCount = 5;
// Differs from the trails' own spawn count of 1, so that the two halves of a trail's m_spawnCount
// can be told apart.
constexpr uint32_t kSourceSpawnCount = 3;

class ParticleTrailEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // Without a device the nodes stay null, so each test checks NoDevice() again before it
        // uses them.
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_trail = std::make_unique<ParticleGPUTrailEmitterNode>();
        m_root->SetEndTime(100000);
        m_trail->SetEndTime(100000);
        m_ctx.m_timeStep = kStep;
    }

    void TearDown() override
    {
        if (m_root)
        {
            // Parents and children are linked by plain pointers while the fixture owns the nodes,
            // so the links are undone before anything is destroyed. The trail hangs under either
            // the source emitter or the root, depending on the test.
            if (m_source && m_source->IsChild(m_trail.get()))
                m_source->RemoveChild(m_trail.get());
            if (m_root->IsChild(m_trail.get()))
                m_root->RemoveChild(m_trail.get());
            // There is no IsChild check here: a test that creates m_source must also attach it to
            // the root.
            if (m_source)
                m_root->RemoveChild(m_source.get());
        }
        // The trail goes first because it may still be connected to m_sourceSystem, which is
        // destroyed last.
        m_trail.reset();
        m_source.reset();
        m_root.reset();
        m_sourceSystem.reset();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Call it once the nodes are attached, and set a test's own values afterwards, because the
    // trail settings below overwrite earlier ones.
    void MakeSystem()
    {
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(kSystemCapacity);
        // The tests call Execute themselves, so the job is handed its update shader here.
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        // Half the capacity in one step, lives of exactly 5 s, no jitter.
        m_trail->m_maxParticleCount.m_currentValue = 32.0f;
        m_trail->m_emissionRate.m_currentValue = 10.0f;
        m_trail->m_lifeRandomness.m_currentValue = 0.0f;
        m_trail->m_randomness.m_currentValue = 0.0f;
    }

    // A second system holding the five sources, a live particle of another
    // material and a dead material-0 one.
    void MakeSourceSystem()
    {
        // This system is never stepped. Its buffers are created and filled by hand, so its
        // particles change only when a test uploads new ones.
        m_sourceSystem = std::make_unique<ParticleGPUNode>();
        m_sourceSystem->CreateRenderJobs(kSystemCapacity);
        ParticleBufferSet& set = m_sourceSystem->m_preRenderJob->m_buffers;
        ASSERT_TRUE(set.Create(kSystemCapacity));
        // Fractions of the life, not seconds. The colour test repeats 0.2 and 0.6 in its own
        // calculation, so the values must change together.
        set.m_materials[0].m_fadeInTime = 0.2f;
        set.m_materials[0].m_fadeOutTime = 0.6f;
        std::vector<Float4> positions(kSystemCapacity, Float4{0, 0, 0, 0}),
            previous(kSystemCapacity, Float4{0, 0, 0, 0});
        std::vector<Float4> velocities(kSystemCapacity, Float4{0, 0, 0, 0}),
            motion(kSystemCapacity, Float4{0, 0, 0, 0});
        std::vector<Property> properties(kSystemCapacity, Property{0, 0, 0, 0});
        std::vector<Words> colours(kSystemCapacity, Words{0, 0});
        for (uint32_t k = 0; k < kSourceCount; ++k)
        {
            positions[k] = kSources[k].position;
            previous[k] = kSources[k].previous;
            // The velocity is zero on purpose: a trail that took its start velocity from here
            // instead of from the motion buffer would fail the velocity test.
            velocities[k] = Float4{0.0f, 0.0f, 0.0f, kSources[k].total};
            motion[k] = kSources[k].motion;
            colours[k] = kSources[k].colour;
            properties[k].m_spawnCount = kSourceSpawnCount;
        }
        // Slots 5 and 6 are decoys. A trail naming either one fails the check of its source slot
        // against kSourceCount.
        positions[5] = Float4{5.0f, 5.0f, 5.0f, 4.0f};
        properties[5].m_materialIndex = 1;
        positions[6] = Float4{6.0f, 6.0f, 6.0f, 0.0f};
        Upload(set.m_positionLife, positions);
        Upload(set.m_previousPositionLife, previous);
        Upload(set.m_velocityTime, velocities);
        Upload(set.m_motion, motion);
        Upload(set.m_property, properties);
        Upload(set.m_colour, colours);
        m_root->AddChild(m_trail.get());
        m_trail->m_sourceParticleNode.AddNode(m_sourceSystem.get());
        MakeSystem();
    }

    // With no box given, UpdateSubresource copies the whole buffer, so the vector must hold an
    // element for every slot and T must match the buffer's stride.
    template <typename T>
    void Upload(D3D11::StructuredBuffer* buffer, const std::vector<T>& data)
    {
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
    }

    // Returns a copy, so values read before a step can be compared with those read after it.
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // The buffers of the system under test, not of the source system. Needs the job that
    // MakeSystem creates.
    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // The scene traversal's part: the source is found with the system on
    // the node stack.
    void Submit()
    {
        // Cleared first so that repeated submissions do not leave earlier pushes on the stack.
        m_ctx.m_nodeStack.Clear();
        m_ctx.PushNode(m_root.get());
        m_trail->SubmitRenderJobs(m_ctx, nullptr);
    }

    // The reset and the zero time make each call a first step, so a test can change a setting and
    // emit afresh, as the colour test does for its two fade modes.
    void EmitOnce()
    {
        Submit();
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // Continues from the state the last step left, so EmitOnce has to come first. The local time
    // advances by the same kStep the context carries as its time step.
    void Step()
    {
        Submit();
        m_root->m_preRenderJob->m_localTime += kStep;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // Lists live trail particles in ascending slot order. The material is masked because
    // kParentAlive shares the word. The slots remain usable as indices into buffers read later,
    // which the pull test relies on.
    std::vector<uint32_t> TrailSlots()
    {
        const std::vector<Float4> all = Read<Float4>(Buffers().m_positionLife);
        const std::vector<Property> properties = Read<Property>(Buffers().m_property);
        std::vector<uint32_t> slots;
        for (uint32_t i = 0; i < all.size(); ++i)
            if (all[i].w > 0.0f && (properties[i].m_materialIndex & 0xFF) == m_trail->m_materialIndex)
                slots.push_back(i);
        return slots;
    }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUNode> m_sourceSystem;
    std::unique_ptr<ParticleGPUPrimitiveEmitterNode> m_source;
    std::unique_ptr<ParticleGPUTrailEmitterNode> m_trail;
    RenderContext m_ctx;
};

TEST_F(ParticleTrailEmitterGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_trail->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name : {"IncrementEmissionCounter", "GenerateSourceParticles", "EmitTrailParticles",
                             "EmitTrailParticlesEmitter", "GenerateAffectorVelocities"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
}

TEST_F(ParticleTrailEmitterGLTest, NestedUnderAnEmitterItTrailsThatEmittersParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    m_source = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
    m_source->SetEndTime(100000);
    m_source->m_emitOnSurface = 1;
    m_root->AddChild(m_source.get());
    m_source->AddChild(m_trail.get());
    MakeSystem();
    m_source->m_maxParticleCount.m_currentValue = 16.0f;
    m_source->m_emissionRate.m_currentValue = 10.0f;
    m_source->m_lifeRandomness.m_currentValue = 0.0f;
    // Replaces the 32 that MakeSystem set, so that sources and trails are expected in equal
    // numbers.
    m_trail->m_maxParticleCount.m_currentValue = 16.0f;
    EXPECT_EQ(m_trail->m_parentEmitter, m_source.get());

    // The first step's sources are listed only by the next step.
    EmitOnce();
    EXPECT_EQ(m_trail->GetSourceEmitter(), m_source.get());
    EXPECT_EQ(m_trail->GetSourceSystem(), m_root.get());
    EXPECT_TRUE(TrailSlots().empty());
    Step();
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<Property> properties = Read<Property>(Buffers().m_property);
    const std::vector<uint32_t> trails = TrailSlots();
    ASSERT_EQ(trails.size(), 16u);
    for (uint32_t i : trails)
    {
        // The stored index counts from one. A stored 0 would wrap to 0xFFFFFFFF here and fail the
        // bound check instead of passing as slot 0.
        const uint32_t s = properties[i].m_trailSourceParticleIndex - 1;
        ASSERT_LT(s, kSystemCapacity);
        // Sources and trails share one set of buffers in this case, so the same arrays describe
        // both, and the material shows that no trail took another trail as its source.
        EXPECT_EQ(properties[s].m_materialIndex & 0xFF, m_source->m_materialIndex);
        EXPECT_GT(positions[s].w, 0.0f);
        // A source at rest: between its two positions is where it is.
        EXPECT_NEAR((XYZ(positions[i]) - XYZ(positions[s])).Length(), 0.0f, 1e-4f);
        EXPECT_EQ(properties[i].m_lineIndex, s);
        EXPECT_EQ(properties[i].m_materialIndex, m_trail->m_materialIndex | kParentAlive);
    }
}

TEST_F(ParticleTrailEmitterGLTest, AConnectedEmitterIsFoundInItsSystem)
{
    if (NoDevice())
        GTEST_SKIP();
    // The trail sits beside the emitter it trails and reaches it through
    // "Source Particle Node".
    m_source = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
    m_source->SetEndTime(100000);
    m_root->AddChild(m_source.get());
    m_root->AddChild(m_trail.get());
    m_trail->m_sourceParticleNode.AddNode(m_source.get());
    MakeSystem();
    // With no parent emitter, the source found below can only have come through the connection.
    EXPECT_EQ(m_trail->m_parentEmitter, nullptr);
    m_source->m_maxParticleCount.m_currentValue = 16.0f;
    m_source->m_emissionRate.m_currentValue = 10.0f;
    m_trail->m_maxParticleCount.m_currentValue = 16.0f;
    EmitOnce();
    Step();
    EXPECT_EQ(m_trail->GetSourceEmitter(), m_source.get());
    EXPECT_EQ(m_trail->GetSourceSystem(), m_root.get());
    const std::vector<Property> properties = Read<Property>(Buffers().m_property);
    const std::vector<uint32_t> trails = TrailSlots();
    ASSERT_EQ(trails.size(), 16u);
    for (uint32_t i : trails)
    {
        const uint32_t s = properties[i].m_trailSourceParticleIndex - 1;
        ASSERT_LT(s, kSystemCapacity);
        EXPECT_EQ(properties[s].m_materialIndex & 0xFF, m_source->m_materialIndex);
    }
    m_trail->m_sourceParticleNode.ClearNodes();
}

TEST_F(ParticleTrailEmitterGLTest, AWholeSystemGivesEveryLiveMaterialZeroParticleInTurn)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSourceSystem();
    EmitOnce();
    EXPECT_EQ(m_trail->GetSourceSystem(), m_sourceSystem.get());
    EXPECT_EQ(m_trail->GetSourceEmitter(), nullptr);
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<Property> properties = Read<Property>(Buffers().m_property);
    const std::vector<uint32_t> trails = TrailSlots();
    ASSERT_EQ(trails.size(), 32u);
    std::map<uint32_t, int> perSource;
    for (uint32_t i : trails)
    {
        const uint32_t s = properties[i].m_trailSourceParticleIndex - 1;
        ASSERT_LT(s, kSourceCount) << "slot " << i;
        ++perSource[s];
        EXPECT_EQ(properties[i].m_lineIndex, s);
        // The trail's own count is in the low half and the source's in the high half: 1 | (3 <<
        // 16) is 0x30001.
        EXPECT_EQ(properties[i].m_spawnCount, 1u | (kSourceSpawnCount << 16));
        EXPECT_EQ(positions[i].w, 5.0f);
        const Core::Vector3 current = XYZ(kSources[s].position), previous = XYZ(kSources[s].previous);
        const Core::Vector3 p = XYZ(positions[i]);
        if (s == 0)
        {
            // Just born: exactly where it is now.
            EXPECT_EQ(p.x, current.x);
            EXPECT_EQ(p.y, current.y);
            EXPECT_EQ(p.z, current.z);
        }
        else
        {
            // Somewhere on the way from where it was.
            const Core::Vector3 way = previous - current;
            // Projects the trail's offset onto the way back: 0 is the current position, 1 the
            // previous one. For source 1 the way is (0, 1, 0), so a trail at (1, 0.25, 0) gives
            // 0.25. Sources 1 to 4 each moved one unit, so the divisor is never zero. The check
            // after the range also rejects points beside the line.
            const float t = Core::Vector3Dot(p - current, way) / Core::Vector3Dot(way, way);
            EXPECT_GE(t, 0.0f);
            EXPECT_LT(t, 1.0f);
            EXPECT_NEAR((p - (current + way * t)).Length(), 0.0f, 1e-5f);
        }
    }
    // 32 dead slots over five sources: e mod 5.
    std::vector<int> counts;
    for (const auto& [source, count] : perSource)
        counts.push_back(count);
    // Sorted because the test does not fix which sources get the extra trails: 32 is 6 x 5 + 2, so
    // two sources have seven.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{6, 6, 6, 7, 7}));
    // The up normal in packed halves.
    const std::vector<Words> packed = Read<Words>(Buffers().m_normal);
    for (uint32_t i : trails)
    {
        EXPECT_EQ(packed[i][0], 0u);
        // Both halves are 1.0, and the zero word before it holds x and y.
        EXPECT_EQ(packed[i][1], 0x3C003C00u);
    }
}

TEST_F(ParticleTrailEmitterGLTest, VelocitiesComeFromTheSourcesMotion)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSourceSystem();
    m_trail->m_initialVelocityAmount.m_currentValue = 2.0f;
    m_trail->m_initialVelocityTangentAmount.m_currentValue = 0.5f;
    EmitOnce();
    const std::vector<Float4> velocities = Read<Float4>(Buffers().m_velocityTime);
    const std::vector<Property> properties = Read<Property>(Buffers().m_property);
    const std::vector<uint32_t> trails = TrailSlots();
    ASSERT_EQ(trails.size(), 32u);
    for (uint32_t i : trails)
    {
        const uint32_t s = properties[i].m_trailSourceParticleIndex - 1;
        ASSERT_LT(s, kSourceCount);
        const Float4& m = kSources[s].motion;
        const Core::Vector3 motion(m.x, m.y, m.z);
        const int32_t slot = static_cast<int32_t>(i);
        const Core::Vector3 swapped(m.z, m.y, m.x);
        // The tangent is the motion with x and z exchanged, negated when the slot's hash is below
        // 2^30, a quarter of the 2^32 that scales the hash below.
        const Core::Vector3 turned = Hash(slot) < 1073741824.0f ? swapped * -1.0f : swapped;
        // The amount of 2 is varied by a second hash of the slot: a hash of 2^31 gives 2 x (0.5 +
        // 0.5) = 2.
        const float scale = 2.0f * (0.5f + Hash(13 * slot + 1337) / 4294967296.0f);
        // The tangent amount of 0.5 goes halfway from the motion to the tangent. For source 0,
        // (0.1, 0.2, 0.3) and (0.3, 0.2, 0.1) meet at (0.2, 0.2, 0.2), or at (-0.1, 0, 0.1) when
        // the tangent is negated.
        const Core::Vector3 expected = (motion + (turned - motion) * 0.5f) * scale;
        EXPECT_NEAR((XYZ(velocities[i]) - expected).Length(), 0.0f, 1e-5f) << "slot " << i;
        EXPECT_EQ(velocities[i].w, 5.0f);
    }
}

TEST_F(ParticleTrailEmitterGLTest, SourceColoursAreCopiedOrFadedAsTheSourceFades)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSourceSystem();
    for (int32_t fade : {0, 1})
    {
        SCOPED_TRACE(fade);
        m_trail->m_useSourceParticleFade = fade;
        EmitOnce();
        const std::vector<Words> colours = Read<Words>(Buffers().m_colour);
        const std::vector<Property> properties = Read<Property>(Buffers().m_property);
        const std::vector<uint32_t> trails = TrailSlots();
        ASSERT_EQ(trails.size(), 32u);
        for (uint32_t i : trails)
        {
            const uint32_t s = properties[i].m_trailSourceParticleIndex - 1;
            ASSERT_LT(s, kSourceCount);
            const Words& source = kSources[s].colour;
            if (fade == 0)
            {
                // Without the fade the packed words must match bit for bit, so no tolerance is
                // needed.
                EXPECT_EQ(colours[i], source);
                continue;
            }
            // Red, green and blue unchanged; alpha by the smoothed fade of
            // the source's age (fade in 0.2, fade out 0.6).
            EXPECT_EQ(colours[i][0], source[0]);
            EXPECT_EQ(colours[i][1] & 0xFFFF, source[1] & 0xFFFF);
            const float age = 1.0f - kSources[s].position.w / kSources[s].total;
            // Source 1 at age 0.1 gives 0.5, sources 2 and 4 give 1, and source 3 at age 0.8 gives
            // 1 - 0.2 / 0.4 = 0.5. Source 0 at age 0 gives 0.
            float f = age < 0.2f ? age / 0.2f : (age > 0.6f ? 1.0f - (age - 0.6f) / 0.4f : 1.0f);
            f = std::clamp(f, 0.0f, 1.0f);
            // Smoothing leaves 0, 0.5 and 1 unchanged, so source 1's alpha of 0.5 becomes 0.25.
            const float alpha = Half(source[1] >> 16) * f * f * (3.0f - 2.0f * f);
            EXPECT_NEAR(Half(colours[i][1] >> 16), alpha, 2e-3f) << "source " << s;
        }
    }
}

TEST_F(ParticleTrailEmitterGLTest, TrailsArePulledWhileTheirSourceLivesAndLetGoWhenItDies)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSourceSystem();
    EmitOnce();
    const std::vector<Float4> before = Read<Float4>(Buffers().m_positionLife);
    const std::vector<uint32_t> trails = TrailSlots();
    ASSERT_EQ(trails.size(), 32u);
    // Source 2 dies; the others stay where they are.
    ParticleBufferSet& set = m_sourceSystem->m_preRenderJob->m_buffers;
    std::vector<Float4> positions = Read<Float4>(set.m_positionLife);
    // Only the life changes. The position stays, so a trail still pulled towards the dead source
    // would be seen to move.
    positions[2].w = 0.0f;
    Upload(set.m_positionLife, positions);
    // Set after the emission, so the pull acts on the next step from the positions saved in
    // before.
    m_trail->m_parentTransformWeight.m_currentValue = 1.0f;
    Step();
    const std::vector<Float4> after = Read<Float4>(Buffers().m_positionLife);
    const std::vector<Property> properties = Read<Property>(Buffers().m_property);
    int pulled = 0, released = 0;
    for (uint32_t i : trails)
    {
        const uint32_t s = properties[i].m_trailSourceParticleIndex - 1;
        ASSERT_LT(s, kSourceCount);
        const Core::Vector3 from = XYZ(before[i]);
        if (s == 2)
        {
            EXPECT_EQ(properties[i].m_materialIndex & kParentAlive, 0u);
            EXPECT_NEAR((XYZ(after[i]) - from).Length(), 0.0f, 1e-6f);
            ++released;
            continue;
        }
        EXPECT_EQ(properties[i].m_materialIndex & kParentAlive, kParentAlive);
        // Full weight: the whole step's pull, at most five units a second.
        const Core::Vector3 d = XYZ(kSources[s].position) - from;
        const float distance = d.Length();
        // With a step of 0.1 s the limit is 0.5 units: a trail 0.8 away ends 0.3 away, one 0.2
        // away lands on its source. The zero case avoids a division by zero, as trails of source 0
        // start exactly on it.
        const Core::Vector3 expected =
            distance > 0.0f ? from + d * (std::min(distance, kStep * 5.0f) / distance) : from;
        EXPECT_NEAR((XYZ(after[i]) - expected).Length(), 0.0f, 1e-5f) << "slot " << i;
        if (distance > 0.0f)
            ++pulled;
    }
    // Both kinds must occur, otherwise one branch of the loop would pass without having checked a
    // particle.
    EXPECT_GT(pulled, 0);
    EXPECT_GT(released, 0);
}

TEST_F(ParticleTrailEmitterGLTest, AScreenMaskKeepsSourcesOverItsBrightPart)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSourceSystem();
    // White on the left half of the screen, black on the right; the
    // context's camera is the identity, so a source's x is its place across
    // the screen. Sources 1 (x 1) and 4 (x 2) lie over the black half.
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // Two texels of four bytes each, white then black, hence the row pitch of 8 below.
    const uint8_t texels[8] = {255, 255, 255, 255, 0, 0, 0, 255};
    ASSERT_TRUE(texture->Create(2, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texels, 8));
    BaseGeneratorNode mask;
    mask.m_endTime = 100000;
    mask.m_outputTexture = texture.Get();
    m_trail->m_maskNode.AddNode(&mask);
    EmitOnce();
    const std::vector<Property> properties = Read<Property>(Buffers().m_property);
    const std::vector<uint32_t> trails = TrailSlots();
    // Sources 0, 2 and 3 sit at x 0, on the seam between the halves, so no exact count is asked
    // for: only some trails, fewer than the unmasked 32, and none from sources 1 and 4.
    EXPECT_FALSE(trails.empty());
    EXPECT_LT(trails.size(), 32u);
    for (uint32_t i : trails)
    {
        const uint32_t s = properties[i].m_trailSourceParticleIndex - 1;
        EXPECT_NE(s, 1u);
        EXPECT_NE(s, 4u);
    }
    // The mask node is a local that dies before TearDown destroys the trail, so the connection is
    // dropped here.
    m_trail->m_maskNode.ClearNodes();
}

TEST_F(ParticleTrailEmitterGLTest, WithoutAMaskEverySourceSpawnsWhateverTheCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSourceSystem();
    // A camera that puts every point in its own plane (w 0).
    m_ctx.m_projection = Core::Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0);
    // The matrix's fourth row and column are zero, so no point could be placed on the screen by
    // dividing by w. The full 32 trails show that emission without a mask does not depend on it.
    m_ctx.m_viewProjection = m_ctx.m_projection;
    EmitOnce();
    EXPECT_EQ(TrailSlots().size(), 32u);
}

TEST_F(ParticleTrailEmitterGLTest, SwitchedOffItEmitsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSourceSystem();
    // The two values straddle the switch point: 0.4 counts as off and 0.5 already counts as on.
    m_trail->m_emitterActive.m_currentValue = 0.4f;
    EmitOnce();
    EXPECT_TRUE(TrailSlots().empty());
    m_trail->m_emitterActive.m_currentValue = 0.5f;
    EmitOnce();
    EXPECT_EQ(TrailSlots().size(), 32u);
}

TEST_F(ParticleTrailEmitterGLTest, WithoutASourceNothingIsEmitted)
{
    if (NoDevice())
        GTEST_SKIP();
    m_root->AddChild(m_trail.get());
    MakeSystem();
    EmitOnce();
    EXPECT_EQ(m_trail->GetSourceSystem(), nullptr);
    EXPECT_TRUE(TrailSlots().empty());
    // A connected system without particle data is no source either.
    ParticleGPUNode empty;
    // No render jobs are created for this node, so it has no buffers to offer, and the lookup must
    // yield null just as it does with no connection.
    m_trail->m_sourceParticleNode.AddNode(&empty);
    EmitOnce();
    EXPECT_EQ(m_trail->GetSourceSystem(), nullptr);
    EXPECT_TRUE(TrailSlots().empty());
    // The connected node is a local as well and must be let go before it is destroyed.
    m_trail->m_sourceParticleNode.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
