#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <memory>
#include <vector>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Platform/Gpu/DeviceContext.h"

// The event node on the software rasteriser: particles meeting the cause
// spawn particles of the target emitter at their places, the index list
// caps what the emitter reads, and the material change widens the target.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Properties = ShaderStructures::ParticlePropertiesElement;

constexpr uint32_t kSourceMaterial = 1;
constexpr uint32_t kTargetMaterial = 2;

class ParticleEventNodeGLTest : public Test::ParticleRenderGLTest
{
protected:
    void TearDown() override
    {
        m_event.reset();
        m_target.reset();
        ParticleRenderGLTest::TearDown();
    }

    // `live` particles of the source emitter in the first slots, at x = slot
    // / 1000 with `life` left of 2 s; every other slot free and listed.
    void MakeParticles(uint32_t capacity, uint32_t live, float life)
    {
        MakeSystem(capacity);
        for (uint32_t i = 0; i < live; ++i)
        {
            Place(i, float(i) / 1000.0f, 0.5f, 0.0f, life);
            m_particles[i].totalLife = 2.0f;
            m_particles[i].material = kSourceMaterial;
        }
        UploadParticles();
        ASSERT_TRUE(m_buffers->BeginStep());
        std::vector<uint32_t> free(capacity, 0);
        for (uint32_t i = live; i < capacity; ++i)
            free[i - live] = i;
        Upload(m_buffers->m_respawnList, free);
        D3D11::DrawIndirectArgumentBuffer* respawn = m_buffers->GetRespawnArguments();
        ASSERT_NE(respawn, nullptr);
        const std::vector<uint32_t> count = {capacity - live, 1, 1, 0};
        m_context->UpdateSubresource(respawn->GetCountBuffer()->m_buffer.Get(), 0, nullptr, count.data(), 0, 0);
        m_buffers->m_timeStep = 0.1f;
        m_ctx.m_timeStep = 0.1f;
    }

    void MakeEvent(int32_t cause, int32_t type)
    {
        m_event = std::make_unique<ParticleGPUEventNode>();
        m_target = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
        m_target->m_materialIndex = kTargetMaterial;
        m_event->m_causeType = cause;
        m_event->m_eventType = type;
        // Both the value and the current value: a running system evaluates
        // the envelopes every step.
        const std::pair<Scenegraph::Envelope*, float> values[] = {{&m_event->m_particleUseAmount, 1.0f},
                                                                  {&m_event->m_numNewParticles, 1.0f},
                                                                  {&m_event->m_triggerValue, 1.0f},
                                                                  {&m_event->m_particleLifeValue, 0.5f}};
        for (const auto& [envelope, value] : values)
        {
            envelope->SetValue(value);
            envelope->m_currentValue = value;
        }
        m_event->m_targetEmitterInput.AddNode(m_target.get());
    }

    // The slots holding live particles of the target emitter.
    std::vector<uint32_t> Spawned()
    {
        const std::vector<Float4> positions = ReadBuffer<Float4>(m_buffers->m_positionLife);
        const std::vector<Properties> properties = ReadBuffer<Properties>(m_buffers->m_property);
        std::vector<uint32_t> slots;
        for (uint32_t i = 0; i < positions.size(); ++i)
            if (positions[i].w > 0.0f && (properties[i].m_materialIndex & 0xFF) == kTargetMaterial)
                slots.push_back(i);
        return slots;
    }

    std::unique_ptr<ParticleGPUEventNode> m_event;
    std::unique_ptr<ParticleGPUPrimitiveEmitterNode> m_target;
};

TEST_F(ParticleEventNodeGLTest, TheEffectCompilesWithBothTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUEventNode node;
    BaseShader* effect = node.GetDefaultShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    EXPECT_NE(effect->GetTechniqueByName("RenderEvents"), nullptr);
    EXPECT_NE(effect->GetTechniqueByName("GenerateRespawnListDispatchCall"), nullptr);
}

// Only the particle whose age crosses half its life this step spawns, at
// its own place, into a free slot.
TEST_F(ParticleEventNodeGLTest, AParticleMeetingTheCauseSpawnsATargetParticleAtItsPlace)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeParticles(64, 3, 1.5f);
    // Slot 1 is at age 1.05 of 2: it passed half its life in the last 0.1 s.
    m_particles[1].position.w = 0.95f;
    UploadParticles();
    MakeEvent(ParticleGPUEventNode::kParticleLife, ParticleGPUEventNode::kEmitNewParticles);
    m_event->RunEvent(m_ctx, *m_buffers);
    const std::vector<uint32_t> spawned = Spawned();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0], 3u) << "the first listed free slot";
    const std::vector<Float4> positions = ReadBuffer<Float4>(m_buffers->m_positionLife);
    EXPECT_FLOAT_EQ(positions[3].x, 0.001f);
    EXPECT_FLOAT_EQ(positions[3].y, 0.5f);
    EXPECT_GT(positions[1].w, 0.0f) << "emitting without kill keeps the source";
    // The next step's emitters start past the taken slot.
    EXPECT_EQ(ReadBuffer<uint32_t>(m_buffers->m_respawnOffset)[0], 1u);
}

// 300 qualifying particles of 1,000 slots: the list holds 250 pairs, the
// dispatch covers those, and 250 particles spawn; emitting and killing
// also ends every source.
TEST_F(ParticleEventNodeGLTest, MoreQualifyingParticlesThanTheListHoldsSpawnOnlyWhatItHolds)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t type : {ParticleGPUEventNode::kEmitNewParticles, ParticleGPUEventNode::kEmitNewParticlesAndKill})
    {
        SCOPED_TRACE(type);
        MakeParticles(1000, 300, 1.0f);
        MakeEvent(ParticleGPUEventNode::kTriggerValue, type);
        m_event->RunEvent(m_ctx, *m_buffers);
        EXPECT_EQ(Spawned().size(), 250u);
        EXPECT_EQ(ReadBuffer<uint32_t>(m_buffers->m_respawnOffset)[0], 250u);
        D3D11::DrawIndirectArgumentBuffer* arguments = m_event->GetDispatchArguments();
        ASSERT_NE(arguments, nullptr);
        const std::vector<uint32_t> groups = ReadBuffer<uint32_t>(arguments->GetWritableBuffer());
        EXPECT_EQ(groups[0], 4u) << "ceil(250 / 64), not ceil(300 / 64)";
        EXPECT_EQ(groups[1], 1u);
        const std::vector<Float4> positions = ReadBuffer<Float4>(m_buffers->m_positionLife);
        uint32_t sourcesAlive = 0;
        for (uint32_t i = 0; i < 300; ++i)
            sourcesAlive += positions[i].w > 0.0f ? 1u : 0u;
        EXPECT_EQ(sourcesAlive, type == ParticleGPUEventNode::kEmitNewParticles ? 300u : 0u);
    }
}

// Below the trigger nothing qualifies; a negative count spawns nothing;
// a target that cannot emit from particles gets nothing.
TEST_F(ParticleEventNodeGLTest, NothingSpawnsWithoutACauseACountOrAUsableTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        const char* name;
        float trigger;
        float count;
        bool plainTarget;
    } cases[] = {{"trigger below 0.5", 0.4f, 1.0f, false},
                 {"count -1.5", 1.0f, -1.5f, false},
                 {"plain emitter", 1.0f, 1.0f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeParticles(64, 8, 1.0f);
        MakeEvent(ParticleGPUEventNode::kTriggerValue, ParticleGPUEventNode::kEmitNewParticles);
        m_event->m_triggerValue.m_currentValue = c.trigger;
        m_event->m_numNewParticles.m_currentValue = c.count;
        ParticleGPUEmitterNode plain;
        plain.m_materialIndex = kTargetMaterial;
        if (c.plainTarget)
        {
            m_event->m_targetEmitterInput.RemoveNode(m_target.get());
            m_event->m_targetEmitterInput.AddNode(&plain);
        }
        m_event->RunEvent(m_ctx, *m_buffers);
        EXPECT_TRUE(Spawned().empty());
        m_event->m_targetEmitterInput.RemoveNode(&plain);
    }
}

// The material change moves every qualifying particle to the target and
// widens the target to the system's slots; no list is taken.
TEST_F(ParticleEventNodeGLTest, TheMaterialChangeMovesParticlesAndWidensTheTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeParticles(64, 8, 1.0f);
    MakeEvent(ParticleGPUEventNode::kTriggerValue, ParticleGPUEventNode::kChangeEmitterMaterial);
    m_event->RunEvent(m_ctx, *m_buffers);
    EXPECT_EQ(m_target->m_particleExtent, 64u);
    EXPECT_EQ(Spawned().size(), 8u);
    EXPECT_EQ(m_event->GetDispatchArguments(), nullptr);
    EXPECT_EQ(ReadBuffer<uint32_t>(m_buffers->m_respawnOffset)[0], 0u);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// In a running system: the event spawns in the collision pass, and an
// emitter that starts emitting in the same step takes the free slots after
// the event's instead of writing over its particles.
TEST_F(ParticleEventNodeGLTest, InASystemTheEmittersAfterTheEventKeepItsParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    auto root = std::make_unique<ParticleGPUNode>();
    auto source = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
    auto late = std::make_unique<ParticleGPUPrimitiveEmitterNode>();
    MakeEvent(ParticleGPUEventNode::kTriggerValue, ParticleGPUEventNode::kEmitNewParticles);
    m_event->m_targetEmitterInput.RemoveNode(m_target.get());
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(root.get()),
                                       static_cast<Scenegraph::BaseNode*>(source.get()),
                                       static_cast<Scenegraph::BaseNode*>(late.get()),
                                       static_cast<Scenegraph::BaseNode*>(m_event.get()),
                                       static_cast<Scenegraph::BaseNode*>(m_target.get())})
        node->SetEndTime(100000);
    // The late emitter starts with the second step.
    late->SetStartTime(10);
    root->AddChild(source.get());
    root->AddChild(late.get());
    root->AddChild(m_event.get());
    m_event->AddChild(m_target.get());
    root->BuildTransformPaths(nullptr);
    root->CreateRenderJobs(64);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    for (ParticleGPUPrimitiveEmitterNode* emitter : {source.get(), late.get()})
    {
        emitter->m_maxParticleCount.m_currentValue = emitter == source.get() ? 32.0f : 16.0f;
        emitter->m_emissionRate.m_currentValue = 10.0f;
        emitter->m_lifeRandomness.m_currentValue = 0.0f;
    }
    RenderContext ctx;
    ctx.m_timeStep = 0.1f;
    for (int step = 0; step < 2; ++step)
    {
        ctx.m_time = ctx.m_sceneTime = 0.1f * float(step);
        root->m_preRenderJob->Execute(ctx, nullptr);
        root->m_preRenderJob->m_localTime += ctx.m_timeStep;
    }
    ParticleBufferSet& buffers = root->m_preRenderJob->m_buffers;
    const std::vector<Float4> positions = ReadBuffer<Float4>(buffers.m_positionLife);
    const std::vector<Properties> properties = ReadBuffer<Properties>(buffers.m_property);
    uint32_t alive = 0, spawned = 0;
    for (uint32_t i = 0; i < 64; ++i)
    {
        alive += positions[i].w > 0.0f ? 1u : 0u;
        spawned += positions[i].w > 0.0f && (properties[i].m_materialIndex & 0xFF) == m_target->m_materialIndex;
    }
    EXPECT_EQ(spawned, 16u) << "a quarter of the 64 slots";
    EXPECT_EQ(alive, 64u) << "32 sources, 16 spawned, 16 of the late emitter";
    m_event->RemoveChild(m_target.get());
    root->RemoveChild(m_event.get());
    root->RemoveChild(late.get());
    root->RemoveChild(source.get());
}

} // namespace
} // namespace Halvenmark::Fwd
