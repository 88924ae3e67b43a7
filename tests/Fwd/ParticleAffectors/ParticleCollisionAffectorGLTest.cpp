#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleCollisionEvents.h"
#include "Fwd/Particles/Affectors/ParticleGPUCollisionAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The ray collision affector on the software rasteriser: what it links and
// binds, when it returns without work, the buffers it swaps and takes, and
// particles stopped by a quad.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;

// Slot 0 receives the event type and emitter, the grid size and triangle
// count; slot 1 flip, double sided, velocity scale and radius; every thread
// counts itself in the respawn offset buffer's second word.
const char kCollisionProbeEffect[] = R"(
#include "CollisionTriangles.h"
#include "ParticleShaderStructures.h"
StructuredBuffer<CollisionTriangle> TriBuffer : TRIBUFFER;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
RWStructuredBuffer<uint> RWRespawnOffsetBuffer : RWRESPAWNOFFSETBUFFER;
int CollisionEventType : COLLISIONEVENTTYPE;
uint CollisionEventEmitter : COLLISIONEVENTEMITTER;
uint LevelSize : LEVELSIZE;
uint NumTriangles : NUMTRIANGLES;
int FlipNormals : FLIPNORMALS;
int DoubleSidedNormals : DOUBLESIDEDNORMALS;
float CollisionVelocityScale : COLLISIONVELOCITYSCALE;
float PointCollisionRadius : POINTCOLLISIONRADIUS;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    InterlockedAdd(RWRespawnOffsetBuffer[1], 1);
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWPositionLifeBuffer[0] = float4(CollisionEventType, CollisionEventEmitter, LevelSize,
                                     NumTriangles + TriBuffer[0].V0.x * 0.0);
    RWPositionLifeBuffer[1] = float4(FlipNormals, DoubleSidedNormals, CollisionVelocityScale, PointCollisionRadius);
}

technique11 ApplyCollisions { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

const char kNoTechniqueEffect[] = R"(
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
[numthreads(64, 1, 1)]
void CSOther(uint3 id : SV_DispatchThreadID) { RWPositionLifeBuffer[id.x] = float4(9, 9, 9, 9); }
technique11 Other { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSOther())); } }
)";

class ParticleCollisionAffectorGLTest : public Test::QuadObjectGLTest
{
protected:
    void SetUp() override
    {
        QuadObjectGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_probe = CompileProbe("CollisionProbe.fx", kCollisionProbeEffect);
        m_event.m_endTime = kLongTime;
        // Made with the device, so that it has its effect.
        m_target = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
        m_target->m_materialIndex = 5;
    }

    void TearDown() override
    {
        m_probe = nullptr;
        if (m_target)
            m_event.m_targetEmitterInput.RemoveNode(m_target.get());
        m_target.reset();
        QuadObjectGLTest::TearDown();
    }

    // Particles moving from `from` to `to` at `velocity`, with total lives
    // of 2.
    void MakeMoves(const std::vector<Float4>& from, const std::vector<Float4>& to, Float4 velocity = {0, 0, 0, 2})
    {
        MakeParticles(to, 0.1f, true);
        Upload(m_buffers->m_previousPositionLife, from);
        Upload(m_buffers->m_velocityTime, std::vector<Float4>(to.size(), velocity));
    }

    std::unique_ptr<ParticleGPUCollisionAffectorNode> MakeAffector(BaseShader* effect)
    {
        auto affector = std::make_unique<ParticleGPUCollisionAffectorNode>();
        affector->m_activeShader = effect;
        affector->m_objectNodeInput.AddNode(&m_shape);
        return affector;
    }

    Core::Ref<BaseShader> m_probe;
    ParticleGPUEventNode m_event;
    std::unique_ptr<ParticleGPUPrimitiveEmitterNode> m_target;
};

TEST_F(ParticleCollisionAffectorGLTest, TheEffectCompilesWithItsInputsEnvelopesAndPass)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCollisionAffectorNode affector;
    BaseShader* effect = affector.GetDefaultShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    EXPECT_NE(effect->GetTechniqueByName("ApplyCollisions"), nullptr);
    EXPECT_EQ(affector.GetNodeTypeId(), 3u * 421u);
    EXPECT_EQ(affector.GetApplyOrder(), 20000.0f);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(affector.RunsInPass(pass), pass == 3) << pass;
    Fwd::Test::ExpectLeadingInputs(affector,
                                   {"Object Node", "Collision Event Nodes", "Affected Emitters", "Procedural Falloff"});
    EXPECT_TRUE(affector.m_collisionEventInput.AllowsNodeType(3 * 1427));
    EXPECT_EQ(affector.m_collisionEventInput.m_connectionLimit, 1000);
    EXPECT_TRUE(affector.m_objectNodeInput.AllowsNodeType(3 * 211));
    Fwd::Test::ExpectOwnEnvelopes(affector, {&affector.m_collisionVelocityScale, &affector.m_pointCollisionRadius});
    EXPECT_EQ(affector.m_collisionVelocityScale.m_currentValue, 1.0f);
    EXPECT_EQ(affector.m_pointCollisionRadius.m_currentValue, 0.05f);
    EXPECT_EQ(affector.m_dynamicCollisionObjects, 1);
}

// Nothing linked, or the life curve off: the pass returns before it touches
// the context, the buffers or the database.
TEST_F(ParticleCollisionAffectorGLTest, WithoutObjectsOrLifeCurveNothingRuns)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeQuad();
    for (bool linked : {false, true})
    {
        SCOPED_TRACE(linked);
        MakeParticles(std::vector<Float4>(4, Float4{-7, 0, 0, 1}), 0.5f, true);
        Core::Matrix world;
        world.SetScaling(2.0f, 2.0f, 2.0f);
        m_ctx.m_worldMatrix = world;
        m_ctx.m_time = 4.0f;
        auto affector = MakeAffector(m_probe.Get());
        if (!linked)
            affector->m_objectNodeInput.RemoveNode(&m_shape);
        else
            for (float& coeff : affector->m_lifeEffectCoeffs)
                coeff = 0.0009f;
        D3D11::StructuredBuffer* before = m_buffers->m_positionLife;
        affector->ApplyCollisions(m_ctx, *m_buffers);
        EXPECT_EQ(m_buffers->m_positionLife, before);
        EXPECT_EQ(ReadBuffer<Float4>(before)[0].x, -7.0f);
        EXPECT_EQ(m_ctx.m_worldMatrix.m[0][0], 2.0f);
        EXPECT_EQ(m_ctx.m_time, 4.0f);
        EXPECT_EQ(affector->GetCollisionDatabase().m_triangleBuffer, nullptr);
    }
}

// Its values bound, the database's grid and count, one thread per slot in
// whole groups, a fresh position buffer each pass and the old one given
// back to the cache, and the context as it was.
TEST_F(ParticleCollisionAffectorGLTest, EachPassBindsItsValuesAndSwapsInANewPositionBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeQuad();
    const struct
    {
        uint32_t slots;
        uint32_t threads;
    } cases[] = {{1000, 1024}, {1024, 1024}, {1025, 1088}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.slots);
        MakeParticles(std::vector<Float4>(c.slots, Float4{0, 0, 0.5f, 1}), 0.5f, true);
        auto affector = MakeAffector(m_probe.Get());
        affector->m_flipNormals = 1;
        affector->m_collisionVelocityScale.m_currentValue = 0.25f;
        affector->m_pointCollisionRadius.m_currentValue = 0.125f;
        m_ctx.m_time = 3.0f;
        for (int pass = 0; pass < 2; ++pass)
        {
            D3D11::StructuredBuffer* before = m_buffers->m_positionLife;
            affector->ApplyCollisions(m_ctx, *m_buffers);
            ASSERT_NE(m_buffers->m_positionLife, before);
            const std::vector<Float4> values = ReadBuffer<Float4>(m_buffers->m_positionLife);
            EXPECT_EQ(values[0].x, 0.0f) << "no event node";
            EXPECT_EQ(values[0].z, 32.0f);
            EXPECT_EQ(values[0].w, 2.0f);
            EXPECT_EQ(values[1].x, 1.0f);
            EXPECT_EQ(values[1].y, 0.0f);
            EXPECT_EQ(values[1].z, 0.25f);
            EXPECT_EQ(values[1].w, 0.125f);
            // The old buffer is idle in the cache again.
            bool idle = false;
            D3D11::RenderTargetCache* cache = RenderCache();
            for (int32_t i = 0; i < cache->m_structuredBuffers.GetCount(); ++i)
                if (cache->m_structuredBuffers[i]->resource == static_cast<Core::RefCounter*>(before))
                    idle = !cache->m_structuredBuffers[i]->IsLocked();
            EXPECT_TRUE(idle);
        }
        EXPECT_EQ(ReadBuffer<uint32_t>(m_buffers->m_respawnOffset)[1], 2 * c.threads);
        EXPECT_EQ(m_ctx.m_time, 3.0f);
    }
}

// An effect without the technique keeps the positions the set has.
TEST_F(ParticleCollisionAffectorGLTest, AnEffectWithoutTheTechniqueKeepsThePositions)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeQuad();
    MakeParticles(std::vector<Float4>(64, Float4{0, 0, 0.5f, 1}), 0.5f, true);
    Core::Ref<BaseShader> other = CompileProbe("NoCollisions.fx", kNoTechniqueEffect);
    auto affector = MakeAffector(other.Get());
    D3D11::StructuredBuffer* before = m_buffers->m_positionLife;
    affector->ApplyCollisions(m_ctx, *m_buffers);
    EXPECT_EQ(m_buffers->m_positionLife, before);
    EXPECT_EQ(ReadBuffer<Float4>(before)[0].z, 0.5f);
}

// The collided positions stay lent to the set: the cache may not hand them
// to another request while the set still reads them.
TEST_F(ParticleCollisionAffectorGLTest, TheSetKeepsTheCollidedPositionsLocked)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeQuad();
    MakeParticles(std::vector<Float4>(64, Float4{0, 0, 0.5f, 1}), 0.5f, true);
    auto affector = MakeAffector(m_probe.Get());
    D3D11::StructuredBuffer* before = m_buffers->m_positionLife;
    affector->ApplyCollisions(m_ctx, *m_buffers);
    ASSERT_NE(m_buffers->m_positionLife, before);
    const D3D11::RenderTargetCache::CacheEntryList& pool = RenderCache()->m_structuredBuffers;
    int32_t locks = -1;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        if (pool[i]->resource == static_cast<Core::RefCounter*>(m_buffers->m_positionLife.Get()))
            locks = pool[i]->lockCount;
    EXPECT_EQ(locks, 1);
}

// Only the first link counts, and only while it is switched on and in its
// time window; a material change binds its type and target but takes no
// list.
TEST_F(ParticleCollisionAffectorGLTest, OnlyTheFirstActiveEventLinkRaisesEvents)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeQuad();
    m_event.m_eventType = ParticleGPUEventNode::kChangeEmitterMaterial;
    m_event.m_targetEmitterInput.AddNode(m_target.get());
    Scenegraph::Node plain;
    const struct
    {
        const char* name;
        bool plainFirst;
        bool enabled;
        int32_t endTime;
        float eventType;
        float emitter;
    } cases[] = {{"first link", false, true, kLongTime, 1, 5},
                 {"second link", true, true, kLongTime, 0, 0},
                 {"switched off", false, false, kLongTime, 0, 0},
                 {"out of its window", false, true, 100, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeParticles(std::vector<Float4>(16, Float4{0, 0, 0.5f, 1}), 0.5f, true);
        m_ctx.m_time = 3.0f;
        auto affector = MakeAffector(m_probe.Get());
        if (c.plainFirst)
            affector->m_collisionEventInput.AddNode(&plain);
        affector->m_collisionEventInput.AddNode(&m_event);
        m_event.m_enabled = c.enabled ? 1 : 0;
        m_event.m_endTime = c.endTime;
        affector->ApplyCollisions(m_ctx, *m_buffers);
        const Float4 bound = ReadBuffer<Float4>(m_buffers->m_positionLife)[0];
        EXPECT_EQ(bound.x, c.eventType);
        EXPECT_EQ(bound.y, c.emitter);
        EXPECT_EQ(affector->GetCollisionEvents().GetDispatchArguments(), nullptr) << "no list, no emission";
    }
    m_event.m_enabled = 1;
    m_event.m_endTime = kLongTime;
}

// The emitting types take a list of a quarter of the slots, none below
// four slots, and the emission after the dispatch gives it back.
TEST_F(ParticleCollisionAffectorGLTest, TheEventListHoldsAQuarterOfTheSlots)
{
    if (NoDevice())
        GTEST_SKIP();
    m_event.m_eventType = ParticleGPUEventNode::kEmitNewParticles;
    m_event.m_targetEmitterInput.AddNode(m_target.get());
    Scenegraph::NodeInput links{"Collision Event Nodes", 1000};
    links.AddNode(&m_event);
    const struct
    {
        uint32_t slots;
        uint32_t entries;
        int32_t type;
    } cases[] = {{10, 2, 2}, {1000, 250, 2}, {3, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.slots);
        MakeParticles(std::vector<Float4>(c.slots, Float4{0, 0, 0.5f, 0}), 0.5f, true);
        ParticleCollisionEvents events(ParticleCollisionEvents::Activity::kIgnored,
                                       ParticleCollisionEvents::DispatchSource::kGenerateDrawCall);
        events.Setup(m_ctx, links, *m_buffers, *m_probe);
        EXPECT_EQ(events.GetEventType(), c.type);
        ASSERT_EQ(events.GetIndexList() != nullptr, c.entries > 0);
        if (c.entries > 0)
        {
            EXPECT_EQ(events.GetIndexList()->m_elementCount, c.entries);
        }
        events.Emit(m_ctx, *m_buffers, *m_probe);
        EXPECT_EQ(events.GetIndexList(), nullptr);
        EXPECT_EQ(events.GetDispatchArguments() != nullptr, c.entries > 0);
    }
}

// A particle crossing the quad from above ends on its near side, the
// radius off it, with its velocity reflected by the scale; one that misses
// keeps its place; from below it passes unless the quad is double sided.
TEST_F(ParticleCollisionAffectorGLTest, AParticleCrossingAQuadEndsOnItsNearSide)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeQuad();
    for (int32_t doubleSided : {0, 1})
    {
        SCOPED_TRACE(doubleSided);
        MakeMoves({{0.2f, 0.3f, 0.5f, 1}, {3, 0, 0.5f, 1}, {-0.4f, 0.1f, -0.5f, 1}},
                  {{0.2f, 0.3f, -0.5f, 1}, {3, 0, -0.5f, 1}, {-0.4f, 0.1f, 0.5f, 1}}, Float4{0, 0, -10, 2});
        auto affector = MakeAffector(nullptr);
        affector->m_doubleSided = doubleSided;
        affector->m_collisionVelocityScale.m_currentValue = 0.5f;
        affector->m_pointCollisionRadius.m_currentValue = 0.05f;
        affector->ApplyCollisions(m_ctx, *m_buffers);
        const std::vector<Float4> p = ReadBuffer<Float4>(m_buffers->m_positionLife);
        const std::vector<Float4> v = ReadBuffer<Float4>(m_buffers->m_velocityTime);
        EXPECT_NEAR(p[0].x, 0.2f, 1e-5f);
        EXPECT_NEAR(p[0].y, 0.3f, 1e-5f);
        EXPECT_NEAR(p[0].z, 0.05f, 1e-5f);
        EXPECT_EQ(p[0].w, 1.0f);
        EXPECT_NEAR(v[0].z, 5.0f, 1e-4f);
        EXPECT_EQ(p[1].z, -0.5f) << "missed";
        EXPECT_EQ(v[1].z, -10.0f);
        EXPECT_NEAR(p[2].z, doubleSided ? -0.05f : 0.5f, 1e-5f);
    }
}

// A colliding particle raises the event: the target emitter spawns one
// particle at its collided place in the first free slot, and emitting and
// killing ends the source; the flying one raises nothing.
TEST_F(ParticleCollisionAffectorGLTest, ACollisionSpawnsATargetParticleWhereItStopped)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeQuad();
    m_event.m_targetEmitterInput.AddNode(m_target.get());
    for (int32_t type : {ParticleGPUEventNode::kEmitNewParticles, ParticleGPUEventNode::kEmitNewParticlesAndKill})
    {
        SCOPED_TRACE(type);
        std::vector<Float4> from(16, Float4{0, 0, 0, 0}), to(16, Float4{0, 0, 0, 0});
        from[0] = {0.25f, -0.5f, 0.5f, 1};
        to[0] = {0.25f, -0.5f, -0.5f, 1};
        from[1] = {0.5f, 0.5f, 0.9f, 1};
        to[1] = {0.5f, 0.5f, 0.8f, 1};
        MakeMoves(from, to, Float4{0, 0, -10, 2});
        std::vector<uint32_t> free(16, 0);
        for (uint32_t i = 0; i < 14; ++i)
            free[i] = i + 2;
        Upload(m_buffers->m_respawnList, free);
        const uint32_t count[4] = {14, 1, 1, 0};
        m_context->UpdateSubresource(m_buffers->GetRespawnArguments()->GetCountBuffer()->m_buffer.Get(), 0, nullptr,
                                     count, 0, 0);
        auto affector = MakeAffector(nullptr);
        m_event.m_eventType = type;
        affector->m_collisionEventInput.AddNode(&m_event);
        affector->ApplyCollisions(m_ctx, *m_buffers);
        const std::vector<Float4> p = ReadBuffer<Float4>(m_buffers->m_positionLife);
        const std::vector<AffectorTesting::Properties> properties =
            ReadBuffer<AffectorTesting::Properties>(m_buffers->m_property);
        uint32_t spawned = 0;
        for (uint32_t i = 2; i < 16; ++i)
            spawned += p[i].w > 0.0f ? 1u : 0u;
        EXPECT_EQ(spawned, 1u);
        EXPECT_EQ(ReadBuffer<uint32_t>(m_buffers->m_respawnOffset)[0], 1u) << "one slot taken";
        EXPECT_GT(p[2].w, 0.0f);
        EXPECT_EQ(properties[2].materialIndex & 0xFF, 5u);
        EXPECT_NEAR(p[2].x, 0.25f, 1e-5f);
        EXPECT_NEAR(p[2].z, 0.05f, 1e-5f);
        EXPECT_EQ(p[0].w > 0.0f, type == ParticleGPUEventNode::kEmitNewParticles);
        EXPECT_GT(p[1].w, 0.0f);
        EXPECT_EQ(ReadBuffer<uint32_t>(affector->GetCollisionEvents().GetDispatchArguments()->GetWritableBuffer())[0],
                  1u);
    }
}

// Switched off, the database keeps its first build while the object moves;
// a reset builds it anew.
TEST_F(ParticleCollisionAffectorGLTest, StaticObjectsAreGatheredOnlyOnceUntilAReset)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeQuad();
    MakeParticles(std::vector<Float4>(64, Float4{5, 5, 5, 1}), 0.1f, true);
    for (int32_t dynamic : {0, 1})
    {
        SCOPED_TRACE(dynamic);
        auto affector = MakeAffector(m_probe.Get());
        affector->m_dynamicCollisionObjects = dynamic;
        m_shape.m_worldMatrix.SetIdentity();
        affector->ApplyCollisions(m_ctx, *m_buffers);
        auto firstCorner = [&] {
            return ReadBuffer<Float4>(affector->GetCollisionDatabase().m_triangleBuffer.Get())[0].z;
        };
        EXPECT_EQ(firstCorner(), 0.0f);
        m_shape.m_worldMatrix.SetTranslation(0.0f, 0.0f, 2.0f);
        affector->ApplyCollisions(m_ctx, *m_buffers);
        EXPECT_EQ(firstCorner(), dynamic ? 2.0f : 0.0f);
        affector->ResetState();
        affector->ApplyCollisions(m_ctx, *m_buffers);
        EXPECT_EQ(firstCorner(), 2.0f);
    }
    m_shape.m_worldMatrix.SetIdentity();
}

} // namespace
} // namespace Halvenmark::Fwd
