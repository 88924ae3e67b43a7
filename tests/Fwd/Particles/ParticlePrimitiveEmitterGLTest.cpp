/*
 * Emits particles from simple shapes, from other particles and from several emitters at once, and
 * compares the resulting GPU buffers with exact expectations. Most tests set envelopes on the
 * fixture's emitter, call EmitOnce for a reset and one step, and inspect the slots; those that
 * need more steps advance the job's local time by hand and execute it again. Two go lower: one
 * hands the emitter a list of source particles, the other dispatches the counting pass alone with
 * made-up counts. The tests share the root's buffer set, so a later step overwrites what an
 * earlier one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

// The primitive emitter inside a particle system's step on the software
// rasteriser: what it emits, where, with which life and id.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kPrimitiveSystemCapacity = 64;

using Test::Float4;

class ParticlePrimitiveEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
        m_root->SetEndTime(100000);
        m_emitter->SetEndTime(100000);
        m_root->AddChild(m_emitter.get());
        // Has to follow AddChild, so that the paths take in the emitter. It also comes before the
        // envelope values below, because building the paths sets the counts afresh.
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(kPrimitiveSystemCapacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        // Half the capacity in one step of 0.1 s, lives of exactly 5 s.
        m_emitter->m_maxParticleCount.m_currentValue = 32.0f;
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_ctx.m_timeStep = 0.1f;
    }

    // The root was given only a plain pointer to the emitter, so the emitter leaves the tree
    // before it is destroyed. Both go before the base class takes the device down. Without a
    // device SetUp made neither, hence the check.
    void TearDown() override
    {
        if (m_root)
            m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_root.reset();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // A fresh system and one step of 0.1 s: answers the position-life of
    // every slot.
    std::vector<Float4> EmitOnce()
    {
        // The reset empties the slots and restarts their spawn counts, but the job's local time
        // stays where it was. A test that goes on from here must add the step to it before it
        // executes the job again.
        m_root->RequestReset();
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
        return Read<Float4>(Buffers().m_positionLife);
    }

    // Drops the dead slots and with them the slot numbers. Tests that compare a slot with itself
    // across steps, or with another buffer, keep the full vector instead.
    static std::vector<Float4> Live(const std::vector<Float4>& all)
    {
        std::vector<Float4> live;
        for (const Float4& p : all)
            if (p.w > 0.0f)
                live.push_back(p);
        return live;
    }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUPrimitiveEmitterNode> m_emitter;
    RenderContext m_ctx;
};

TEST_F(ParticlePrimitiveEmitterGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    // Each emitter type names its own pair of techniques, one for positions and one for
    // velocities, so a type added without its shaders fails here.
    for (int32_t type = 0; type < ParticleGPUPrimitiveEmitterNode::kEmitterTypeCount; ++type)
    {
        EXPECT_NE(effect->GetTechniqueByName(ParticleGPUPrimitiveEmitterNode::PositionTechnique(type)), nullptr);
        EXPECT_NE(effect->GetTechniqueByName(ParticleGPUPrimitiveEmitterNode::VelocityTechnique(type)), nullptr);
    }
    EXPECT_NE(effect->GetTechniqueByName("EmitFromParticles"), nullptr);
    EXPECT_NE(effect->GetTechniqueByName("IncrementEmissionCounter"), nullptr);
}

TEST_F(ParticlePrimitiveEmitterGLTest, ASphereSurfaceKeepsEveryParticleAtOneDistanceWithExactLives)
{
    if (NoDevice())
        GTEST_SKIP();
    m_emitter->m_emitOnSurface = 1;
    m_emitter->m_size.m_currentValue = 2.0f;
    // Both ways of distributing points must keep to the surface: with a size of 2 the distance
    // from the origin is 2, not 1.
    for (uint8_t uniform : {uint8_t(0), uint8_t(1)})
    {
        SCOPED_TRACE(int(uniform));
        m_emitter->m_uniformDistribution = uniform;
        const std::vector<Float4> live = Live(EmitOnce());
        ASSERT_EQ(live.size(), 32u);
        for (const Float4& p : live)
        {
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2.0f, 1e-5f);
            // Compared exactly: with no life randomness the particle gets the emitter's life of 5
            // s unchanged, and the step it is born in takes nothing off it.
            EXPECT_EQ(p.w, 5.0f);
        }
    }
    // Emitted particles carry the emitter's material and their id.
    const std::vector<ShaderStructures::ParticlePropertiesElement> properties =
        Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    const std::vector<Float4> all = Read<Float4>(Buffers().m_positionLife);
    for (uint32_t i = 0; i < kPrimitiveSystemCapacity; ++i)
    {
        if (all[i].w <= 0.0f)
            continue;
        EXPECT_EQ(properties[i].m_materialIndex, m_emitter->m_materialIndex);
        // Repeatable by default: the id is the slot.
        EXPECT_EQ(properties[i].m_lineIndex, i);
        // The loop above ran EmitOnce twice, so a count of 1 also shows that the reset starts the
        // spawn counts over.
        EXPECT_EQ(properties[i].m_spawnCount, 1u);
    }
}

TEST_F(ParticlePrimitiveEmitterGLTest, BelowOneParticleOrInactiveNothingIsEmitted)
{
    if (NoDevice())
        GTEST_SKIP();
    // Less than one whole particle gives none: 0.9 is not rounded up to 1.
    m_emitter->m_maxParticleCount.m_currentValue = 0.9f;
    EXPECT_TRUE(Live(EmitOnce()).empty());
    m_emitter->m_maxParticleCount.m_currentValue = 32.0f;
    m_emitter->m_emitterActive.m_currentValue = 0.3f;
    EXPECT_TRUE(Live(EmitOnce()).empty());
    m_emitter->m_emitterActive.m_currentValue = 1.0f;
    // The same emitter delivers its 32 again once both values are back, so the empty results above
    // came from the values and not from a broken setup.
    EXPECT_EQ(Live(EmitOnce()).size(), 32u);
}

TEST_F(ParticlePrimitiveEmitterGLTest, FullLifeRandomnessGivesLivesBelowLife)
{
    if (NoDevice())
        GTEST_SKIP();
    m_emitter->m_lifeRandomness.m_currentValue = 1.0f;
    const std::vector<Float4> live = Live(EmitOnce());
    ASSERT_FALSE(live.empty());
    bool varied = false;
    for (const Float4& p : live)
    {
        EXPECT_GT(p.w, 0.0f);
        EXPECT_LT(p.w, 5.0f);
        // Compares each life with the first one; a single difference above a millisecond is enough
        // to show that the lives are not all drawn alike.
        varied = varied || std::fabs(p.w - live[0].w) > 1e-3f;
    }
    EXPECT_TRUE(varied);
}

TEST_F(ParticlePrimitiveEmitterGLTest, RepeatingRandomRebirthsASlotAtTheSamePoint)
{
    if (NoDevice())
        GTEST_SKIP();
    m_emitter->m_seed = 7;
    // Random lives make the comparison of w below worth something: with the fixture's randomness
    // of 0 each life would be 5 s in both runs anyway.
    m_emitter->m_lifeRandomness.m_currentValue = 0.5f;
    const std::vector<Float4> first = EmitOnce();
    const std::vector<Float4> second = EmitOnce();
    int compared = 0;
    for (uint32_t i = 0; i < kPrimitiveSystemCapacity; ++i)
    {
        // Only slots live in both runs can be compared. The counter keeps the test from passing
        // when there are none.
        if (first[i].w <= 0.0f || second[i].w <= 0.0f)
            continue;
        // Equality is exact, since the same seed and the same slot must lead to the very same
        // numbers after a reset.
        EXPECT_EQ(first[i].x, second[i].x);
        EXPECT_EQ(first[i].y, second[i].y);
        EXPECT_EQ(first[i].z, second[i].z);
        EXPECT_EQ(first[i].w, second[i].w);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

TEST_F(ParticlePrimitiveEmitterGLTest, FlatShapesAndThePointIgnoreUniformAndSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t type : {int32_t(ParticleGPUPrimitiveEmitterNode::kPlane), int32_t(ParticleGPUPrimitiveEmitterNode::k2DGrid),
                         int32_t(ParticleGPUPrimitiveEmitterNode::k3DGrid), int32_t(ParticleGPUPrimitiveEmitterNode::kPoint)})
    {
        SCOPED_TRACE(type);
        m_emitter->m_emitterType = type;
        m_emitter->m_uniformDistribution = 0;
        m_emitter->m_emitOnSurface = 0;
        // The two runs can be compared slot by slot because random numbers repeat by default; a
        // difference could then come only from the two flags.
        const std::vector<Float4> plain = EmitOnce();
        m_emitter->m_uniformDistribution = 1;
        m_emitter->m_emitOnSurface = 1;
        const std::vector<Float4> flagged = EmitOnce();
        for (uint32_t i = 0; i < kPrimitiveSystemCapacity; ++i)
        {
            if (plain[i].w <= 0.0f || flagged[i].w <= 0.0f)
                continue;
            EXPECT_EQ(plain[i].x, flagged[i].x);
            EXPECT_EQ(plain[i].y, flagged[i].y);
            EXPECT_EQ(plain[i].z, flagged[i].z);
            if (type == ParticleGPUPrimitiveEmitterNode::kPlane || type == ParticleGPUPrimitiveEmitterNode::k2DGrid)
            {
                // Plane and 2D grid lie in the xz plane, so y is exactly 0.
                EXPECT_EQ(plain[i].y, 0.0f);
            }
            if (type == ParticleGPUPrimitiveEmitterNode::kPoint)
            {
                // A sum of squares is zero only if each term is, which puts the particle at the
                // origin and lets -0 pass as well.
                EXPECT_EQ(plain[i].x * plain[i].x + plain[i].y * plain[i].y + plain[i].z * plain[i].z, 0.0f);
            }
        }
    }
}

TEST_F(ParticlePrimitiveEmitterGLTest, ParticlesFromParticlesSkipEmptyEntriesAndCarryNoId)
{
    if (NoDevice())
        GTEST_SKIP();
    // With the emitter off, the step resets the buffers and leaves every slot empty, so whatever
    // is live afterwards was written by this test or by the list emission.
    m_emitter->m_emitterActive.m_currentValue = 0.0f;
    EmitOnce();
    ParticleBufferSet& b = Buffers();
    std::vector<Float4> positions(kPrimitiveSystemCapacity, Float4{0, 0, 0, 0});
    // The one source particle, in slot 0, with 4 s left.
    positions[0] = {1.0f, 2.0f, 3.0f, 4.0f};
    m_context->UpdateSubresource(b.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    // Eight bytes per entry: the index of the source particle, then the slot to fill.
    D3D11::StructuredBuffer* list = cache.GetStructuredBuffer(kPrimitiveSystemCapacity, 8, false, false);
    ASSERT_NE(list, nullptr);
    // Starts with every entry empty. The first pair then names slot 5 but no source, the second
    // sends source 0 to slot 6.
    std::vector<uint32_t> pairs(kPrimitiveSystemCapacity * 2, 0xFFFFFFFFu);
    pairs[0] = 0xFFFFFFFFu;
    pairs[1] = 5;
    pairs[2] = 0;
    pairs[3] = 6;
    m_context->UpdateSubresource(list->m_buffer.Get(), 0, nullptr, pairs.data(), 0, 0);
    D3D11::DrawIndirectArgumentBuffer arguments;
    // One thread group, given as the indirect arguments x, y and z. The list emission takes its
    // size from this buffer, not from the emitter's count.
    const uint32_t oneGroup[4] = {1, 1, 1, 0};
    ASSERT_TRUE(arguments.Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, oneGroup));
    m_emitter->EmitFromParticleList(m_ctx, b, list, &arguments);
    const std::vector<Float4> after = Read<Float4>(b.m_positionLife);
    // Slot 5 stays dead because its entry had no source, even though it named a slot.
    EXPECT_EQ(after[5].w, 0.0f);
    EXPECT_EQ(after[6].x, 1.0f);
    EXPECT_EQ(after[6].z, 3.0f);
    // The new particle takes its position from the source but its life from the emitter: 5 s, not
    // the 4 s the source had left.
    EXPECT_EQ(after[6].w, 5.0f);
    EXPECT_EQ(Read<ShaderStructures::ParticlePropertiesElement>(b.m_property)[6].m_lineIndex, 0xFFFFFFFFu);
    // Gives the buffer back to the cache, which keeps an entry it has handed out locked until
    // then.
    cache.UnlockEntry(cache.m_structuredBuffers, list);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// Millions of new particles in one step need more groups than one axis
// holds: the counting pass folds them into y, rounding up, and tells the
// emission pass its x extent.
TEST_F(ParticlePrimitiveEmitterGLTest, ALargeEmissionFoldsItsGroupsIntoY)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->SetTechnique(effect->GetTechniqueByName("IncrementEmissionCounter")));
    ParticleBufferSet set;
    // The set itself stays at 64 slots. Only the numbers the counting pass reads are large, so
    // millions of particles are never allocated.
    ASSERT_TRUE(set.Create(kPrimitiveSystemCapacity));
    D3D11::DrawIndirectArgumentBuffer* respawn = set.GetRespawnArguments();
    ASSERT_NE(respawn, nullptr);
    // Claims five million free slots, as many as the emission asks for below, so that the free
    // slots do not cut the count down.
    const uint32_t freeSlots[4] = {5000000, 0, 0, 0};
    m_context->UpdateSubresource(respawn->GetCountBuffer()->m_buffer.Get(), 0, nullptr, freeSlots, 0, 0);
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    D3D11::StructuredBuffer* emitted = cache.GetStructuredBuffer(4, 4, false, false);
    D3D11::StructuredBuffer* counter = cache.GetStructuredBuffer(4, 4, false, false);
    D3D11::StructuredBuffer* drawCall = cache.GetStructuredBuffer(4, 4, false, false);
    ASSERT_TRUE(emitted && counter && drawCall);
    // The emission counter carries over between steps in normal use; here it has to start at zero,
    // as a buffer from the cache may hold old contents.
    emitted->ClearUAVUint(0);
    // A semantic the effect does not know is skipped without a failure.
    auto setInt = [&](const char* semantic, int32_t value) {
        if (D3D11::ShaderParam* param = effect->GetParamBySemantic(semantic))
            param->Set(value);
    };
    setInt("RESPAWNEANBLED", 1);
    setInt("MAXSPAWNCOUNT", 5000000);
    setInt("FRAMEEMISSIONCOUNT", 5000000);
    SetUint(*effect, "PARTICLEMATERIALINDEX", 1);
    if (D3D11::ShaderParam* param = effect->GetParamBySemantic("RESPAWNCOUNTBUFFER"))
        param->Set(respawn->GetCountBuffer());
    SetReadable(*effect, "EMITTERPARTICLECOUNTSBUFFER", set.m_emitterParticleCounts);
    SetWritable(*effect, "RWEMISSIONCOUNTERBUFFER", emitted);
    SetWritable(*effect, "RWCOUNTERBUFFER", counter);
    SetWritable(*effect, "RWDRAWCALLBUFFER", drawCall);
    SetWritable(*effect, "RWRESPAWNOFFSETBUFFER", set.m_respawnOffset);
    effect->Dispatch(m_ctx, 1, 1, 1);
    // Unbinds the outputs before they are read back and returned to the cache, so that the effect
    // no longer holds them for writing.
    for (const char* semantic : {"RWEMISSIONCOUNTERBUFFER", "RWCOUNTERBUFFER", "RWDRAWCALLBUFFER", "RWRESPAWNOFFSETBUFFER"})
        SetWritable(*effect, semantic, nullptr);
    // ceil(5,000,000 / 64) = 78,125 groups: 39,063 x 2.
    const std::vector<uint32_t> groups = Read<uint32_t>(drawCall);
    // Direct3D 11 allows 65,535 groups per axis, so 78,125 need two rows. Half of them is
    // 39,062.5, rounded up to 39,063, which makes 78,126 groups in all, one more than needed.
    EXPECT_EQ(groups[0], 39063u);
    EXPECT_EQ(groups[1], 2u);
    EXPECT_EQ(groups[2], 1u);
    // The groups must cover every particle: 78,126 * 64 = 5,000,064. The product is taken in 64
    // bits so that wrong, very large extents cannot wrap round and be misjudged.
    EXPECT_GE(uint64_t(groups[0]) * groups[1] * 64, 5000000u);
    const std::vector<uint32_t> counts = Read<uint32_t>(counter);
    // Word 0 is the number of particles to emit, word 2 the x extent that the emission pass needs
    // to turn a group's x and y into one running index.
    EXPECT_EQ(counts[0], 5000000u);
    EXPECT_EQ(counts[2], 39063u);
    for (D3D11::StructuredBuffer* buffer : {emitted, counter, drawCall})
        cache.UnlockEntry(cache.m_structuredBuffers, buffer);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

TEST_F(ParticlePrimitiveEmitterGLTest, WithoutRespawnTheCounterLimitsTheTotalOverSteps)
{
    if (NoDevice())
        GTEST_SKIP();
    // With respawn off the emitter has a budget for its whole run: ten particles since the reset,
    // dead ones included.
    m_emitter->m_respawnEnabled = 0;
    m_emitter->m_maxParticleCount.m_currentValue = 10.0f;
    m_emitter->m_emissionRate.m_currentValue = 100.0f;
    m_emitter->m_life.m_currentValue = 0.05f; // dead by the next step
    EXPECT_EQ(Live(EmitOnce()).size(), 10u);
    // The next step finds every slot free again but the budget spent.
    m_root->m_preRenderJob->m_localTime += 0.1f;
    m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    EXPECT_TRUE(Live(Read<Float4>(Buffers().m_positionLife)).empty());
    // With respawn the live count is the limit instead.
    m_emitter->m_respawnEnabled = 1;
    m_root->m_preRenderJob->m_localTime += 0.1f;
    m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    EXPECT_EQ(Live(Read<Float4>(Buffers().m_positionLife)).size(), 10u);
}

TEST_F(ParticlePrimitiveEmitterGLTest, EmittersRunByCountAndNumberTheirMaterialsByIdentity)
{
    if (NoDevice())
        GTEST_SKIP();
    auto second = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
    second->SetEndTime(100000);
    m_root->AddChild(second.get());
    m_root->BuildTransformPaths(nullptr);
    // The counts are set once the tree is rebuilt, which sets them afresh.
    second->m_maxParticleCount.m_currentValue = 4.0f;
    m_emitter->m_maxParticleCount.m_currentValue = 32.0f;
    EmitOnce();
    ASSERT_EQ(m_root->m_activeEmitters.GetCount(), 2);
    // Ascending emission counts: 4 before 32.
    EXPECT_EQ(m_root->m_activeEmitters[0], second.get());
    EXPECT_EQ(m_root->m_activeEmitters[1], m_emitter.get());
    // Material slots follow the order the emitters were made in, not the counts.
    EXPECT_EQ(m_emitter->m_materialIndex, 1u);
    EXPECT_EQ(second->m_materialIndex, 2u);
    // The tree must let go of the emitter and rebuild its paths while the object still exists;
    // only then may its owner destroy it.
    m_root->RemoveChild(second.get());
    m_root->BuildTransformPaths(nullptr);
    second.reset();
}

// Two emitters made one after the other, the later one placed below the
// earlier in memory, as another run's heap may place them.
class EmittersMadeInOrder
{
public:
    using Emitter = ParticleGPUPrimitiveEmitterNode;

    explicit EmittersMadeInOrder(ParticleGPUNode& root) : m_root(root)
    {
        // The first emitter is constructed in the upper half of the block and the second in the
        // lower, so the order of addresses is the reverse of the order of construction.
        m_first = new (m_block + kStride) Emitter();
        m_later = new (m_block) Emitter();
        for (Emitter* emitter : {m_first, m_later})
        {
            // Added in the order they were made, and live through the test's times.
            emitter->SetEndTime(100000);
            m_root.AddChild(emitter);
        }
        m_root.BuildTransformPaths(nullptr);
    }

    // Placement new leaves destruction to this class: each emitter is taken out of the root and
    // then destroyed by an explicit call, and the block is freed last, with the alignment it was
    // allocated with. The root has to outlive this object, which holds for a local in a test body,
    // as TearDown runs later.
    ~EmittersMadeInOrder()
    {
        for (Emitter* emitter : {m_first, m_later})
        {
            m_root.RemoveChild(emitter);
            emitter->~Emitter();
        }
        m_root.BuildTransformPaths(nullptr);
        ::operator delete(m_block, std::align_val_t(alignof(Emitter)));
    }

    // A copy would destroy the same emitters and free the same block a second time.
    EmittersMadeInOrder(const EmittersMadeInOrder&) = delete;
    EmittersMadeInOrder& operator=(const EmittersMadeInOrder&) = delete;

    Emitter& First() const { return *m_first; }
    Emitter& Later() const { return *m_later; }

private:
    // The size rounded up to the alignment, so that the upper emitter is aligned too. A size of
    // 160 with an alignment of 16 gives 175 / 16 = 10, times 16 = 160.
    static constexpr size_t kStride = (sizeof(Emitter) + alignof(Emitter) - 1) / alignof(Emitter) * alignof(Emitter);

    ParticleGPUNode& m_root;
    // Initialised before the constructor body runs, which builds both emitters in it.
    std::byte* m_block = static_cast<std::byte*>(::operator new(2 * kStride, std::align_val_t(alignof(Emitter))));
    Emitter* m_first = nullptr;
    Emitter* m_later = nullptr;
};

// A deterministic system fills the same slots in every run: where the heap
// puts the emitters must not decide which of two with equal counts numbers
// its material first and takes the lowest free slots.
TEST_F(ParticlePrimitiveEmitterGLTest, EmittersWithEqualCountsTakeSlotsInTheOrderTheyWereMade)
{
    if (NoDevice())
        GTEST_SKIP();
    // The fixture's emitter would be a third one competing for slots and material numbers, so it
    // leaves the tree first.
    m_root->RemoveChild(m_emitter.get());
    EmittersMadeInOrder emitters(*m_root);
    // Confirms the layout the test depends on: if emitters with equal counts were ordered by
    // address, the later one would come first and the checks below would fail.
    ASSERT_LT(&emitters.Later(), &emitters.First());
    // Sixteen each in one step of 0.1 s, lives of exactly 5 s.
    for (ParticleGPUPrimitiveEmitterNode* emitter : {&emitters.First(), &emitters.Later()})
    {
        emitter->m_maxParticleCount.m_currentValue = 16.0f;
        emitter->m_emissionRate.m_currentValue = 10.0f;
        emitter->m_lifeRandomness.m_currentValue = 0.0f;
    }
    // Set before the step, as it decides how that step hands out free slots.
    m_root->m_preRenderJob->m_deterministic = 1;
    const std::vector<Float4> positions = EmitOnce();
    ASSERT_EQ(m_root->m_activeEmitters.GetCount(), 2);
    EXPECT_EQ(m_root->m_activeEmitters[0], &emitters.First());
    EXPECT_EQ(emitters.First().m_materialIndex, 1u);
    EXPECT_EQ(emitters.Later().m_materialIndex, 2u);
    const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    ASSERT_EQ(properties.size(), size_t(kPrimitiveSystemCapacity));
    // The first made takes the lowest free slots.
    for (uint32_t i = 0; i < 32; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_GT(positions[i].w, 0.0f);
        // Only the low byte is compared with the material number. Slots 0 to 15 must belong to the
        // first emitter and 16 to 31 to the later one.
        EXPECT_EQ(properties[i].m_materialIndex & 0xFF,
                  (i < 16 ? emitters.First() : emitters.Later()).m_materialIndex);
    }
    EXPECT_EQ(Live(positions).size(), 32u);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// Between 0.05 and 0.5 "Emitter Active" stops emission but living
// particles still follow the emitter: moved one unit along x with a full
// follow weight, they move with it in one step.
TEST_F(ParticlePrimitiveEmitterGLTest, AHalfActiveEmitterStillPullsItsParticlesAlong)
{
    if (NoDevice())
        GTEST_SKIP();
    // Emits 32 particles while the emitter is fully active and at its starting place. Their lives
    // of 5 s easily outlast the second step.
    const std::vector<Float4> before = EmitOnce();
    m_emitter->m_emitterActive.m_currentValue = 0.3f;
    m_emitter->m_parentTransformWeight.m_currentValue = 1.0f;
    // Local and world matrix get the same move, so that the two agree whichever of them the step
    // reads.
    m_emitter->m_localTransform.m[3][0] = 1.0f;
    m_emitter->m_worldMatrix.m[3][0] = 1.0f;
    m_root->m_preRenderJob->m_localTime += 0.1f;
    m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    const std::vector<Float4> after = Read<Float4>(Buffers().m_positionLife);
    int moved = 0;
    for (uint32_t i = 0; i < kPrimitiveSystemCapacity; ++i)
    {
        if (before[i].w <= 0.0f)
        {
            // A slot that was empty must stay empty, which shows that 0.3 really stops emission
            // while the other slots still move.
            EXPECT_LE(after[i].w, 0.0f) << "slot " << i << " was emitted into";
            continue;
        }
        EXPECT_NEAR(after[i].x, before[i].x + 1.0f, 1e-5f);
        EXPECT_NEAR(after[i].y, before[i].y, 1e-5f);
        ++moved;
    }
    // All 32 must have been checked; without this an empty first step would pass unnoticed.
    EXPECT_EQ(moved, 32);
}

} // namespace
} // namespace Halvenmark::Fwd
