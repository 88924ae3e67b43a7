#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

// A particle system on the software rasteriser: the emission-count
// protocol, the metrics read back three frames late, and the buffers handed
// to the renderers.

namespace Halvenmark::Fwd {
namespace {

const char kEmitterEffect[] = R"(
#include "ParticleEmission.h"
technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}
)";

class ParticleSystemGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
    void Upload(Platform::Gpu::Buffer* buffer, const void* data)
    {
        m_context->UpdateSubresource(buffer, 0, nullptr, data, 0, 0);
    }

    // One emission: answers (count, offset) and the dispatch groups.
    std::vector<uint32_t> Emit(ParticleGPUEmitterNode& emitter, ParticleBufferSet& set, BaseShader& shader)
    {
        D3D11::StructuredBuffer* counter = emitter.BeginEmission(m_ctx, set, &shader, 1.0f);
        EXPECT_NE(counter, nullptr);
        if (!counter)
            return {};
        std::vector<uint32_t> result = Read<uint32_t>(counter);
        const std::vector<uint32_t> groups = Read<uint32_t>(emitter.m_indirectArguments->GetWritableBuffer());
        result.insert(result.end(), groups.begin(), groups.end());
        SetReadable(shader, "COUNTERBUFFER", nullptr);
        Cache().UnlockEntry(Cache().m_structuredBuffers, counter);
        return result;
    }

    RenderContext m_ctx;
};

TEST_F(ParticleSystemGLTest, EmissionClaimsFreeSlotsWithinTheBudget)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* slot = nullptr;
    Core::Ref<BaseShader> shader = TakeSharedComputeEffect(slot, "ParticleEmitterProbe", kEmitterEffect, nullptr);
    ASSERT_NE(shader->GetTechniqueByName("IncrementEmissionCounter"), nullptr) << shader->GetLastError();

    ParticleBufferSet set;
    ASSERT_TRUE(set.Create(256));
    D3D11::DrawIndirectArgumentBuffer* respawn = set.GetRespawnArguments();
    ASSERT_NE(respawn, nullptr);
    const uint32_t freeSlots[4] = {1000, 0, 0, 0};
    Upload(respawn->GetCountBuffer()->m_buffer.Get(), freeSlots);

    m_ctx.m_timeStep = 1.0f;
    ParticleGPUEmitterNode emitter;
    emitter.m_maxParticleCount.m_currentValue = 100.0f;
    emitter.m_respawnEnabled = 0;
    emitter.m_materialIndex = 1;

    std::vector<uint32_t> first = Emit(emitter, set, *shader);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], 100u);
    EXPECT_EQ(first[1], 0u);
    EXPECT_EQ(first[4], 2u); // ceil(100 / 64) groups
    EXPECT_EQ(first[5], 1u);
    EXPECT_EQ(first[6], 1u);

    // Without respawn the emitter has spent its budget for good.
    std::vector<uint32_t> second = Emit(emitter, set, *shader);
    EXPECT_EQ(second[0], 0u);
    EXPECT_EQ(second[1], 100u);
    EXPECT_EQ(second[4], 0u);

    // Until its counter is released.
    emitter.ReleaseEmissionCounter();
    EXPECT_EQ(emitter.m_emissionAccumulator, 0.0f);
    std::vector<uint32_t> third = Emit(emitter, set, *shader);
    EXPECT_EQ(third[0], 100u);
    EXPECT_EQ(third[1], 100u);
    EXPECT_EQ(Read<uint32_t>(set.m_respawnOffset)[0], 200u);

    // With respawn the live count limits it instead; few free slots limit
    // it too.
    emitter.m_respawnEnabled = 1;
    const uint32_t alive[256] = {0, 70};
    Upload(set.m_emitterParticleCounts->m_buffer.Get(), alive);
    EXPECT_EQ(Emit(emitter, set, *shader)[0], 30u);
    const uint32_t fewFree[4] = {12, 0, 0, 0};
    Upload(respawn->GetCountBuffer()->m_buffer.Get(), fewFree);
    // A new step: none of its free slots is taken yet.
    const uint32_t noneTaken[4] = {};
    Upload(set.m_respawnOffset->m_buffer.Get(), noneTaken);
    EXPECT_EQ(Emit(emitter, set, *shader)[0], 12u);

    // The slots earlier emitters or collision events of the step took are
    // not free again, and nothing past the list's end is claimed.
    const uint32_t fiveTaken[4] = {5, 0, 0, 0};
    Upload(set.m_respawnOffset->m_buffer.Get(), fiveTaken);
    const std::vector<uint32_t> rest = Emit(emitter, set, *shader);
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ(rest[0], 7u);
    EXPECT_EQ(rest[1], 5u);
    const uint32_t overTaken[4] = {20, 0, 0, 0};
    Upload(set.m_respawnOffset->m_buffer.Get(), overTaken);
    EXPECT_EQ(Emit(emitter, set, *shader)[0], 0u);

    emitter.ReleaseEmissionCounter();
    DropSharedComputeEffect(shader, slot);
}

TEST_F(ParticleSystemGLTest, MetricsShowCountsThreeFramesOldFromTheFifthFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode root;
    root.SetEndTime(100000);
    auto emitter = std::make_unique<ParticleGPUEmitterNode>();
    emitter->SetName("Sparks");
    emitter->SetEndTime(100000);
    emitter->m_maxParticleCount.SetValue(50.0f);
    emitter->m_maxParticleCount.m_currentValue = 50.0f;
    root.AddChild(emitter.get());
    root.BuildTransformPaths(nullptr);
    root.CreateRenderJobs(64);
    root.m_showMetrics = 1;
    ASSERT_NE(root.GetUpdateShader(), nullptr);
    EXPECT_EQ(root.GetUpdateShader(), root.GetOwnUpdateShader());
    EXPECT_EQ(root.GetUpdateShader()->GetLastError(), "");

    // Playing at 20 frames a second with the node time held: the first frame
    // steps (and numbers the emitter's material), the later ones take the
    // short path, which leaves the uploaded counts for the read-back.
    m_ctx.m_timeStep = 0.05f;
    for (uint32_t frame = 0; frame < 8; ++frame)
    {
        SCOPED_TRACE(frame);
        if (frame > 0)
        {
            uint32_t counts[256] = {};
            counts[1] = 10 * frame;
            Upload(root.m_preRenderJob->m_buffers.m_emitterParticleCounts->m_buffer.Get(), counts);
        }
        root.m_preRenderJob->Execute(m_ctx, nullptr);
        ASSERT_EQ(emitter->m_materialIndex, 1u);
        if (frame < 4)
        {
            EXPECT_EQ(root.m_metricsLineCount, 0);
            continue;
        }
        ASSERT_EQ(root.m_metricsLineCount, 1);
        EXPECT_EQ(root.m_metricsLines[0].m_active, int32_t(10 * (frame - 3)));
        EXPECT_EQ(emitter->m_activeParticleCount, float(10 * (frame - 3)));
    }
    const ParticleGPUNode::MetricsLine& line = root.m_metricsLines[0];
    EXPECT_EQ(line.m_average, 25);
    EXPECT_EQ(ParticleGPUNode::FormatMetricsLine(line), "Sparks :      50 req,      40 active (     25 avg)");
    root.RemoveChild(emitter.get());
}

// A renderer that records the frame's hand-over.
class RecordingRenderer : public ParticleGPURenderNode
{
public:
    void PrepareRenderStage1(RenderContext& ctx, ParticleBufferSet* state) override
    {
        ParticleGPURenderNode::PrepareRenderStage1(ctx, state);
        calls.push_back(1);
    }
    void PrepareRenderStage2(RenderContext& ctx, ParticleBufferSet* state) override
    {
        ParticleGPURenderNode::PrepareRenderStage2(ctx, state);
        calls.push_back(2);
    }
    void FinishFrame(RenderContext&) override { calls.push_back(3); }
    std::vector<int> calls;
};

TEST_F(ParticleSystemGLTest, TheFrameCreatesTheBuffersOnceAndHandsThemToActiveRenderers)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode root;
    root.SetEndTime(100000);
    RecordingRenderer renderer, idle;
    renderer.SetEndTime(100000);
    idle.SetEndTime(0); // never in its time range
    root.AddChild(&renderer);
    root.AddChild(&idle);
    root.BuildTransformPaths(nullptr);
    root.CreateRenderJobs(128);

    RenderManager manager;
    manager.ResetFrame();
    m_ctx.m_renderManager = &manager;
    root.SubmitRenderJobs(m_ctx, &manager);
    manager.RenderPreRenderOperations(m_ctx);
    manager.RenderPostRenderOperations(m_ctx);

    ParticleBufferSet& buffers = root.m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.IsCreated());
    EXPECT_EQ(buffers.m_capacity, 128u);
    EXPECT_EQ(renderer.m_particleState, &buffers);
    EXPECT_EQ(renderer.calls, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(idle.calls.empty());
    D3D11::StructuredBuffer* positions = buffers.m_positionLife;

    // A second frame keeps the buffers; a reset gives them back and the next
    // frame takes new ones cleared.
    manager.ResetFrame();
    root.SubmitRenderJobs(m_ctx, &manager);
    manager.RenderPreRenderOperations(m_ctx);
    EXPECT_EQ(buffers.m_positionLife, positions);
    root.RequestReset();
    EXPECT_FALSE(buffers.IsCreated());
    manager.ResetFrame();
    manager.m_force = 1;
    root.SubmitRenderJobs(m_ctx, &manager);
    manager.RenderPreRenderOperations(m_ctx);
    EXPECT_TRUE(buffers.IsCreated());
    EXPECT_EQ(idle.m_particleState, &buffers);
    // Leaving the time range gives the buffers back without marking a reset;
    // their absence makes the next step start afresh.
    root.m_preRenderJob->m_resetRequested = false;
    root.ReleaseParticleBuffers();
    EXPECT_FALSE(buffers.IsCreated());
    EXPECT_FALSE(root.m_preRenderJob->m_resetRequested);
    manager.ResetFrame();
    root.RemoveChild(&renderer);
    root.RemoveChild(&idle);
}

} // namespace
} // namespace Halvenmark::Fwd
