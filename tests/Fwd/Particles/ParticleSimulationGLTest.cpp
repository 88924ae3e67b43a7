/*
 * Drives a small particle node tree through single frames and checks what the shaders leave in the
 * buffers. The emitter, affector and renderer subclasses act as hooks that run inside the job's
 * Execute, so a test can write affector velocities, read the free slots in the middle of a step or
 * count renderer calls. The usual order is Build, whose first frame creates the buffers, then
 * SeedParticles, parameter changes, Step and a read-back. The preroll test wires the nodes by hand
 * instead, and the interpolation test uploads its own positions and calls the interpolation
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

// One simulation step of a particle system on the software rasteriser: the
// integration, the list of dead slots and the shading, read back and
// compared with the same rules replayed on the CPU in single precision.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::HalfToFloat;

// Slot count of the system. The uploaded vectors are sized from it, and the dead-slot test expects
// one entry fewer than this, so the buffers and the expectations change together.
constexpr uint32_t kCapacity = 64;

// Unpacks one particle's two words, which interleave the channels: w0 holds x in its low half and
// z in its high half, w1 holds y and w. Particle i sits at words 2i and 2i + 1.
Float4 UnpackHalf4(uint32_t w0, uint32_t w1)
{
    return {HalfToFloat(w0 & 0xFFFFu), HalfToFloat(w1 & 0xFFFFu), HalfToFloat(w0 >> 16), HalfToFloat(w1 >> 16)};
}

// Writes the test's affector velocities in the first pass.
class UploadingAffector : public ParticleGPUAffectorNode
{
public:
    void ApplyForces(RenderContext&, ParticleBufferSet& buffers) override
    {
        // Empty until SeedParticles installs a callback, so the frame that Build runs passes
        // through here with nothing to call; calling an empty std::function would throw.
        if (upload)
            upload(buffers);
    }
    std::function<void(ParticleBufferSet&)> upload;
};

// Records what an emitter sees of the step's free slots.
class ListeningEmitter : public ParticleGPUEmitterNode
{
public:
    void EmitParticles(RenderContext&, ParticleBufferSet& buffers) override
    {
        if (listen)
            listen(buffers);
    }
    std::function<void(ParticleBufferSet&)> listen;
};

// Keeps the time step of each particle update and counts the prepare calls, so a test can tell
// simulation steps apart from frames that merely draw.
class CountingRenderer : public ParticleGPURenderNode
{
public:
    void OnParticlesUpdated(RenderContext&, ParticleBufferSet* state) override { steps.push_back(state->m_timeStep); }
    void PrepareRenderStage1(RenderContext& ctx, ParticleBufferSet* state) override
    {
        // The base class still does its own preparation; the override adds only the count.
        ParticleGPURenderNode::PrepareRenderStage1(ctx, state);
        ++prepared;
    }
    std::vector<float> steps;
    int prepared = 0;
};

// Owns the four nodes and the context for one test. Every test starts from fresh nodes, because
// SetUp creates them and TearDown destroys them.
class ParticleSimulationGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
    template <typename T>
    void Upload(D3D11::StructuredBuffer* buffer, const std::vector<T>& data)
    {
        // A null box makes this write the whole resource, so data must hold at least as many bytes
        // as the buffer. That is why callers pass kCapacity elements, or twice that for packed
        // colours, even when only one or two particles matter.
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
    }

    // A root with one emitter, one affector and one renderer; a first frame
    // makes the buffers (and steps over the all-dead system).
    void Build()
    {
        // The list type is spelled out because the four pointers have different classes and would
        // not deduce to a common one.
        for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{m_rootNode.get(), m_emitterNode.get(), m_affectorNode.get(),
                                                                                       m_rendererNode.get()})
            node->SetEndTime(100000);
        m_rootNode->AddChild(m_emitterNode.get());
        m_rootNode->AddChild(m_affectorNode.get());
        m_rootNode->AddChild(m_rendererNode.get());
        m_rootNode->BuildTransformPaths(nullptr);
        m_rootNode->CreateRenderJobs(kCapacity);
        // The root's submission hands the job its shader every frame.
        Job().m_updateShader = m_rootNode->GetUpdateShader();
        ASSERT_NE(Job().m_updateShader, nullptr);
        ASSERT_EQ(Job().m_updateShader->GetLastError(), "");
        ASSERT_NE(Job().m_updateShader->GetTechniqueByName("UpdateParticles"), nullptr);
        // The same 0.1 that Step adds to the local time and that the integration test uses as dt;
        // change all three together.
        m_ctx.m_timeStep = 0.1f;
        Job().m_localTime = 0.0f;
        Job().Execute(m_ctx, nullptr);
        ASSERT_TRUE(Job().m_buffers.IsCreated());
    }

    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        m_rootNode = std::make_unique<ParticleGPUNode>();
        m_emitterNode = std::make_unique<ListeningEmitter>();
        m_affectorNode = std::make_unique<UploadingAffector>();
        m_rendererNode = std::make_unique<CountingRenderer>();
    }

    // The nodes hold device objects: they go before the device does.
    void TearDown() override
    {
        // Runs after skipped tests too, where Build never added the children, so the removals have
        // to cope with nodes that are not attached. Detaching comes before any reset, so no node
        // is destroyed while still linked to the root.
        if (m_rootNode)
        {
            m_rootNode->RemoveChild(m_emitterNode.get());
            m_rootNode->RemoveChild(m_affectorNode.get());
            m_rootNode->RemoveChild(m_rendererNode.get());
        }
        m_rendererNode.reset();
        m_affectorNode.reset();
        m_emitterNode.reset();
        m_rootNode.reset();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Dereferences the job without a null check: call it only after CreateRenderJobs.
    ParticleGPUPreRender& Job() { return *m_rootNode->m_preRenderJob; }

    // Particle 0 lives on, particle 1 dies this step, the rest are dead.
    void SeedParticles()
    {
        ParticleBufferSet& b = Job().m_buffers;
        std::vector<Float4> positions(kCapacity, Float4{0, 0, 0, 0}), velocities(kCapacity, Float4{0, 0, 0, 0}),
            motion(kCapacity, Float4{0, 0, 0, 0});
        // The w of the position is the life left and the w of the velocity the full lifetime.
        // After a step of 0.1, particle 0 has 0.95 of 1.0 left, an age of 0.05, while particle 1
        // goes from 0.05 to below zero.
        positions[0] = {1.0f, 2.0f, 3.0f, 1.05f};
        velocities[0] = {10.0f, 0.0f, -5.0f, 1.0f};
        motion[0] = {2.0f, 2.0f, 2.0f, 1.0f};
        positions[1] = {4.0f, 4.0f, 4.0f, 0.05f};
        velocities[1] = {1.0f, 1.0f, 1.0f, 2.0f};
        motion[1] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::vector<ShaderStructures::ParticlePropertiesElement> properties(kCapacity, {0, 0, 0, 0});
        // Material 1 is the index the emitter holds after Build, which the integration test
        // checks; the per-material counts are read at that index.
        properties[0].m_materialIndex = 1;
        properties[1].m_materialIndex = 1;
        std::vector<uint32_t> colours(kCapacity * 2, 0);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        ShaderStructures::PackHalf4(white, &colours[0]);
        ShaderStructures::PackHalf4(white, &colours[2]);
        Upload(b.m_positionLife, positions);
        Upload(b.m_velocityTime, velocities);
        Upload(b.m_motion, motion);
        Upload(b.m_property, properties);
        Upload(b.m_colour, colours);
        // The velocities go in from inside the step, through the affector's hook, and the callback
        // stays installed for later steps. Only particle 0 is pushed, by 0.5 along x.
        m_affectorNode->upload = [this](ParticleBufferSet& set) {
            std::vector<Float4> a(kCapacity, Float4{0, 0, 0, 0});
            a[0] = {0.5f, 0.0f, 0.0f, 0.0f};
            Upload(set.m_affectorVelocity, a);
        };
    }

    // The next frame, 0.1 s on.
    void Step()
    {
        Job().m_localTime += 0.1f;
        Job().Execute(m_ctx, nullptr);
    }

    std::unique_ptr<ParticleGPUNode> m_rootNode;
    std::unique_ptr<ListeningEmitter> m_emitterNode;
    std::unique_ptr<UploadingAffector> m_affectorNode;
    std::unique_ptr<CountingRenderer> m_rendererNode;
    RenderContext m_ctx;
};

TEST_F(ParticleSimulationGLTest, IntegrationFollowsTheRuleAndCountsLiveParticlesPerEmitter)
{
    // Checked before Build, which needs a device to create buffers. GTEST_SKIP returns from the
    // test body, but TearDown still runs.
    if (NoDevice())
        GTEST_SKIP();
    Build();
    SeedParticles();
    Job().m_physicsVelocityDampening = 0.5f;
    m_rootNode->m_motionSmoothing.m_currentValue = 3.0f; // taken as 0.995
    Step();

    ParticleBufferSet& b = Job().m_buffers;
    const float dt = 0.1f;
    const float p[4] = {1.0f, 2.0f, 3.0f, 1.05f}, v[3] = {10.0f, 0.0f, -5.0f}, a[3] = {0.5f, 0.0f, 0.0f};
    const float m[4] = {2.0f, 2.0f, 2.0f, 1.0f};
    float position[3], smoothed[3], length = 0.0f;
    for (int c = 0; c < 3; ++c)
    {
        // The affector's value is added whole, while the velocity is scaled by dt and not yet
        // damped: x = 1 + 0.5 + 10 * 0.1 = 2.5.
        position[c] = p[c] + a[c] + v[c] * dt;
        const float delta = position[c] - p[c];
        // Moves from this step's displacement towards the old motion: for x the displacement is
        // 1.5 and the old value 2, giving 1.5 + 0.995 * 0.5 = 1.9975.
        smoothed[c] = delta + 0.995f * (m[c] - delta);
        length += (smoothed[c] * dt) * (smoothed[c] * dt);
    }
    const std::vector<Float4> positions = Read<Float4>(b.m_positionLife);
    EXPECT_FLOAT_EQ(positions[0].x, position[0]);
    EXPECT_FLOAT_EQ(positions[0].y, position[1]);
    EXPECT_FLOAT_EQ(positions[0].z, position[2]);
    EXPECT_FLOAT_EQ(positions[0].w, p[3] - dt);
    EXPECT_LE(positions[1].w, 0.0f);
    const std::vector<Float4> velocities = Read<Float4>(b.m_velocityTime);
    // 1 - 0.1 * 0.5 = 0.95, so the x velocity falls from 10 to 9.5 and z from -5 to -4.75. The
    // lifetime in w is left alone.
    const float damping = 1.0f - dt * 0.5f;
    EXPECT_FLOAT_EQ(velocities[0].x, v[0] * damping);
    EXPECT_FLOAT_EQ(velocities[0].z, v[2] * damping);
    EXPECT_FLOAT_EQ(velocities[0].w, 1.0f);
    const std::vector<Float4> motion = Read<Float4>(b.m_motion);
    // Compared with a tolerance wider than the four units in the last place of EXPECT_FLOAT_EQ, as
    // the blend and the square root add rounding of their own.
    EXPECT_NEAR(motion[0].x, smoothed[0], 1e-5f);
    EXPECT_NEAR(motion[0].z, smoothed[2], 1e-5f);
    // The w of the motion accumulates: the length of smoothed motion times dt is added to the 1.0
    // it started with.
    EXPECT_NEAR(motion[0].w, m[3] + std::sqrt(length), 1e-5f);
    // A particle that died has no motion left.
    EXPECT_EQ(motion[1].x, 0.0f);
    EXPECT_EQ(motion[1].w, 0.0f);

    // The counts list the live particles per material, the index list groups
    // them by emitter.
    EXPECT_EQ(m_emitterNode->m_materialIndex, 1u);
    EXPECT_EQ(Read<uint32_t>(b.m_emitterParticleCounts)[1], 1u);
    const std::vector<uint32_t> offsets = Read<uint32_t>(b.m_emitterParticleOffsetCounts);
    // Offsets and counts lie in pairs, so material 1 uses entries 2 and 3: its group starts at 0
    // and holds one particle, slot 0.
    EXPECT_EQ(offsets[2], 0u);
    EXPECT_EQ(offsets[3], 1u);
    EXPECT_EQ(Read<uint32_t>(b.m_emitterParticleIndex)[0], 0u);
}

TEST_F(ParticleSimulationGLTest, ADeadSlotIsFreeInTheSameStepAndTheDeterministicListAscends)
{
    if (NoDevice())
        GTEST_SKIP();
    Build();
    for (uint8_t deterministic : {uint8_t(0), uint8_t(1)})
    {
        SCOPED_TRACE(int(deterministic));
        // Seeded again on each pass, because the step before has moved particle 0 and killed
        // particle 1.
        SeedParticles();
        Job().m_deterministic = deterministic;
        uint32_t count = 0;
        std::vector<uint32_t> list, groups;
        m_emitterNode->listen = [&](ParticleBufferSet& set) {
            // A failed assertion here leaves only the lambda. The count then stays 0, as it does
            // if the emitter is never called, and the check after the step fails the test.
            ASSERT_NE(set.m_respawnList, nullptr);
            D3D11::DrawIndirectArgumentBuffer* arguments = set.GetRespawnArguments();
            count = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                arguments->GetCountBuffer()->m_buffer.Get())[0];
            list = Read<uint32_t>(set.m_respawnList);
            groups = Read<uint32_t>(arguments->GetWritableBuffer());
            EXPECT_EQ(Read<uint32_t>(set.m_respawnOffset)[0], 0u);
        };
        Step();
        // The callback holds references to locals of this loop pass, so it is removed before they
        // go out of scope.
        m_emitterNode->listen = nullptr;
        // 63 of 64 slots: all but slot 0. Slot 1 was alive when the step began, so its presence
        // shows that deaths are gathered before the emitters run.
        ASSERT_EQ(count, kCapacity - 1);
        ASSERT_GE(groups.size(), 4u);
        EXPECT_EQ(groups[0], 1u);
        EXPECT_EQ(groups[1], 1u);
        EXPECT_EQ(groups[2], 1u);
        // The whole buffer was read, but only the first count entries belong to the list.
        list.resize(count);
        std::vector<uint32_t> expected;
        for (uint32_t i = 1; i < kCapacity; ++i)
            expected.push_back(i);
        if (deterministic)
            EXPECT_EQ(list, expected);
        else
        {
            // Without the deterministic flag the order is left open, so only the set of slots is
            // compared.
            std::sort(list.begin(), list.end());
            EXPECT_EQ(list, expected);
        }
    }
}

TEST_F(ParticleSimulationGLTest, ShadingFadesByAgeAndTakesTheMaterialColour)
{
    if (NoDevice())
        GTEST_SKIP();
    Build();
    m_emitterNode->m_materialRed.m_currentValue = 0.5f;
    m_emitterNode->m_fadeInTime.m_currentValue = 0.1f;
    SeedParticles();
    // Without smoothing the master scales are not applied.
    m_rootNode->m_masterAlphaScale.m_currentValue = 0.25f;
    Step();
    const std::vector<uint32_t> shaded = Read<uint32_t>(Job().m_buffers.m_shadedColour);
    // Age 0.05 of a fade-in of 0.1: f = 0.5, smoothstep(0.5) = 0.5.
    const Float4 c = UnpackHalf4(shaded[0], shaded[1]);
    // The material's red of 0.5 scales the white particle's red channel, and the fade touches
    // alpha alone.
    EXPECT_FLOAT_EQ(c.x, 0.5f);
    EXPECT_FLOAT_EQ(c.y, 1.0f);
    EXPECT_FLOAT_EQ(c.z, 1.0f);
    // With the master alpha scale of 0.25 applied, this would be 0.125.
    EXPECT_FLOAT_EQ(c.w, 0.5f);
}

TEST_F(ParticleSimulationGLTest, SmoothingBlendsTowardsThePreviousShadingWithMasterScales)
{
    if (NoDevice())
        GTEST_SKIP();
    Build();
    SeedParticles();
    m_rootNode->m_shadingSmoothing.m_currentValue = 0.5f;
    m_rootNode->m_masterBrightnessScale.m_currentValue = 0.5f;
    // The previous shading of particle 0 is white.
    const std::vector<uint32_t> white(kCapacity * 2, 0x3C003C00u);
    // Uploaded before the step, since that step moves this buffer aside and reads it as the
    // earlier shading.
    Upload(Job().m_buffers.m_shadedColour, white);
    Step();
    const std::vector<uint32_t> shaded = Read<uint32_t>(Job().m_buffers.m_shadedColour);
    // This step's colour: (1, 1, 1, 0.5) (fade 0.5); scaled (0.5, 0.5, 0.5,
    // 0.5); halfway back to white.
    const Float4 c = UnpackHalf4(shaded[0], shaded[1]);
    EXPECT_FLOAT_EQ(c.x, 0.75f);
    // Alpha is blended like the colour but not dimmed by the brightness scale: 0.5 + 0.5 * (1 -
    // 0.5) = 0.75.
    EXPECT_FLOAT_EQ(c.w, 0.75f);
}

// Smoothing moves the last step's colours aside and shades into a new
// buffer: afterwards the set holds the new one lent and the old one is idle.
TEST_F(ParticleSimulationGLTest, SmoothingKeepsTheNewShadingLentAndGivesTheOldBack)
{
    if (NoDevice())
        GTEST_SKIP();
    Build();
    SeedParticles();
    m_rootNode->m_shadingSmoothing.m_currentValue = 0.5f;
    // Kept now because the step replaces the pointer in the set.
    D3D11::StructuredBuffer* before = Job().m_buffers.m_shadedColour;
    Step();
    D3D11::StructuredBuffer* after = Job().m_buffers.m_shadedColour;
    ASSERT_NE(after, before);
    const D3D11::RenderTargetCache::CacheEntryList& pool = RenderCache()->m_structuredBuffers;
    // -1 marks a buffer that was not found in the pool, so a missing entry fails the checks below
    // instead of passing as idle.
    int32_t locksBefore = -1, locksAfter = -1;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
    {
        if (pool[i]->resource == static_cast<Core::RefCounter*>(before))
            locksBefore = pool[i]->lockCount;
        if (pool[i]->resource == static_cast<Core::RefCounter*>(after))
            locksAfter = pool[i]->lockCount;
    }
    EXPECT_EQ(locksBefore, 0);
    EXPECT_EQ(locksAfter, 1);
}

TEST_F(ParticleSimulationGLTest, NoUpdateLeavesTheParticlesFrozenAndStillDrawn)
{
    if (NoDevice())
        GTEST_SKIP();
    Build();
    SeedParticles();
    m_rootNode->m_masterUpdateEnabled.m_currentValue = 0.0f;
    // Taken after Build, so that calls made during its frame do not count.
    const int prepared = m_rendererNode->prepared;
    Step();
    const std::vector<Float4> positions = Read<Float4>(Job().m_buffers.m_positionLife);
    // An integrated step would have given x = 2.5 and a life of 0.95.
    EXPECT_EQ(positions[0].x, 1.0f);
    EXPECT_EQ(positions[0].w, 1.05f);
    EXPECT_EQ(m_rendererNode->prepared, prepared + 1);
}

TEST_F(ParticleSimulationGLTest, PrerollRunsTwentyStepsAndTellsTheRenderersAfterEach)
{
    if (NoDevice())
        GTEST_SKIP();
    for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{m_rootNode.get(), m_emitterNode.get(), m_affectorNode.get(),
                                                                                   m_rendererNode.get()})
        node->SetEndTime(100000);
    m_rootNode->AddChild(m_emitterNode.get());
    m_rootNode->AddChild(m_affectorNode.get());
    m_rootNode->AddChild(m_rendererNode.get());
    m_rootNode->BuildTransformPaths(nullptr);
    m_rootNode->CreateRenderJobs(kCapacity);
    Job().m_updateShader = m_rootNode->GetUpdateShader();
    // Has to be set before the job's first Execute, which is why Build, with its own first frame,
    // is not used here.
    Job().m_prerollTime = 1.0f;
    m_ctx.m_timeStep = 1.0f / 60.0f;
    Job().Execute(m_ctx, nullptr);
    ASSERT_EQ(m_rendererNode->steps.size(), 20u);
    // The preroll time is split evenly: 1.0 / 20 = 0.05, whatever the frame's own step is.
    for (float step : m_rendererNode->steps)
        EXPECT_FLOAT_EQ(step, 0.05f);
    // The context's own step is back after the preroll.
    EXPECT_FLOAT_EQ(m_ctx.m_timeStep, 1.0f / 60.0f);
}

TEST_F(ParticleSimulationGLTest, InterpolationDrawsBetweenTheLastTwoSteps)
{
    if (NoDevice())
        GTEST_SKIP();
    Build();
    ParticleBufferSet& b = Job().m_buffers;
    // Every particle gets a life of 1, so none counts as dead; only slot 3 differs between the two
    // states.
    std::vector<Float4> previous(kCapacity, Float4{0, 0, 0, 1}), current(kCapacity, Float4{0, 0, 0, 1});
    previous[3] = {1.0f, 2.0f, -4.0f, 1.0f};
    current[3] = {3.0f, 2.0f, 4.0f, 1.0f};
    Upload(b.m_previousPositionLife, previous);
    Upload(b.m_positionLife, current);
    Job().InterpolateParticles(m_ctx, 0.25f);
    const std::vector<uint32_t> displacement = Read<uint32_t>(b.m_displacement);
    // Slot 3 occupies words 6 and 7. The displacement is relative to the current position: x
    // should be 1.5, so it holds 1.5 - 3 = -1.5, and z holds -2 - 4 = -6.
    const Float4 d = UnpackHalf4(displacement[6], displacement[7]);
    EXPECT_FLOAT_EQ(current[3].x + d.x, 1.0f + 0.25f * 2.0f);
    EXPECT_FLOAT_EQ(current[3].y + d.y, 2.0f);
    EXPECT_FLOAT_EQ(current[3].z + d.z, -4.0f + 0.25f * 8.0f);
    EXPECT_EQ(d.w, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
