// Particle system steps over mesh vertices and point-cache points. The
// mesh-deformer emitter gives each of the 50,451 vertices of the 100,000
// triangle grid a particle; every vertex is pinned, so each step's affector
// pass 2 puts all of them back on the mesh. The point cache emitter
// re-emits 262,144 particles a step (each lives half a step) on a cache of
// 1,000,000 points. Argument 0 runs the same step with the emitter given
// nothing to do, which is the part of the step that is not the emitter's.
// Each iteration ends by reading one word back, so the time includes the
// GPU's work. Counter: the bytes the mesh-deformer emitter holds per vertex.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPointCacheEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"

namespace {

using namespace Halvenmark;

constexpr float kStep = 0.1f;

Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    return buffer->Create(count, size, false, false, data) ? buffer : Core::Ref<D3D11::StructuredBuffer>();
}

// Each grid vertex joined to its right and upper neighbours.
void GridConnections(uint32_t vertices, std::vector<uint32_t>& offsetCounts, std::vector<uint32_t>& indices)
{
    constexpr uint32_t kColumns = 251;
    for (uint32_t v = 0; v < vertices; ++v)
    {
        offsetCounts.push_back(uint32_t(indices.size()));
        uint32_t joined = 0;
        if ((v + 1) % kColumns != 0)
        {
            indices.push_back(v + 1);
            ++joined;
        }
        if (v + kColumns < vertices)
        {
            indices.push_back(v + kColumns);
            ++joined;
        }
        offsetCounts.push_back(joined);
    }
}

struct System
{
    std::unique_ptr<Fwd::ParticleGPUNode> root = std::make_unique<Fwd::ParticleGPUNode>();
    Fwd::RenderContext ctx;

    void Build(Fwd::ParticleGPUEmitterNode& emitter, uint32_t capacity)
    {
        root->SetEndTime(100000);
        emitter.SetEndTime(100000);
        root->AddChild(&emitter);
        root->BuildTransformPaths(nullptr);
        root->CreateRenderJobs(capacity);
        root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
        ctx.m_timeStep = kStep;
        root->RequestReset();
        root->m_preRenderJob->m_localTime = 0.0f;
        Step();
    }
    void Step()
    {
        root->m_preRenderJob->Execute(ctx, nullptr);
        root->m_preRenderJob->m_localTime += kStep;
    }
    D3D11::StructuredBuffer* Positions() { return root->m_preRenderJob->m_buffers.m_positionLife; }
};

void BM_MeshDeformerEmitterStep(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Bench::GridMesh mesh = Bench::Grid();
    const uint32_t vertices = uint32_t(mesh.positions.size() / 4);
    std::vector<uint32_t> offsetCounts, indices;
    GridConnections(vertices, offsetCounts, indices);
    auto positions = Make(vertices, 16, mesh.positions.data());
    auto offsets = Make(vertices, 8, offsetCounts.data());
    auto joined = Make(uint32_t(indices.size()), 4, indices.data());
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!positions || !offsets || !joined || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    System system;
    Fwd::ParticleGPUMeshDeformerEmitterNode emitter;
    system.Build(emitter, 1u << 16);
    // Weight map 1 of a context without weight maps weighs every vertex 0:
    // all are pinned.
    if (state.range(0) != 0)
        emitter.SetMeshSource(system.ctx, positions.Get(), offsets.Get(), joined.Get(), 1, Core::Matrix());
    system.Step();
    for (auto _ : state)
    {
        system.Step();
        Bench::WaitForGpu(system.Positions()->m_buffer.Get(), staging->m_buffer.Get());
    }
    const uint64_t held = Bench::Bytes(emitter.GetVertexCopy()) + Bench::Bytes(emitter.GetConnectionOffsetCounts()) +
                          Bench::Bytes(emitter.GetConnectionIndices()) + Bench::Bytes(emitter.GetConnectionLengths()) +
                          Bench::Bytes(emitter.GetAffectorWeights());
    state.counters["held_bytes_per_vertex"] = double(held) / double(vertices);
    system.root->RemoveChild(&emitter);
}
BENCHMARK(BM_MeshDeformerEmitterStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PointCacheEmitterStep(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    constexpr uint32_t kPoints = 1000000;
    constexpr uint32_t kCapacity = 1u << 18;
    std::vector<Fwd::PBGIPoint> points(kPoints);
    for (uint32_t i = 0; i < kPoints; ++i)
        points[i] = Fwd::PBGIPoint{{((i * 7u) & 0xFFFFu) | (((i * 13u) & 0xFFFFu) << 16), (i * 29u) & 0xFFFFu}, 0, i};
    const uint32_t count[4] = {kPoints, 0, 0, 0};
    auto pointBuffer = Make(kPoints, 16, points.data());
    auto countBuffer = Make(4, 4, count);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!pointBuffer || !countBuffer || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    Fwd::PointCacheNode cache;
    cache.m_pointBuffer = pointBuffer.Get();
    cache.m_pointCountBuffer = countBuffer.Get();
    System system;
    Fwd::ParticleGPUPointCacheEmitterNode emitter;
    emitter.m_maxParticleCount.m_currentValue = float(kCapacity);
    emitter.m_emissionRate.m_currentValue = 20.0f;
    emitter.m_life.m_currentValue = kStep * 0.5f;
    emitter.m_lifeRandomness.m_currentValue = 0.0f;
    if (state.range(0) != 0)
        emitter.m_pointCacheInput.AddNode(&cache);
    system.Build(emitter, kCapacity);
    for (auto _ : state)
    {
        system.Step();
        Bench::WaitForGpu(system.Positions()->m_buffer.Get(), staging->m_buffer.Get());
    }
    state.counters["particles"] = double(kCapacity);
    system.root->RemoveChild(&emitter);
    emitter.m_pointCacheInput.ClearNodes();
    cache.m_pointBuffer = nullptr;
    cache.m_pointCountBuffer = nullptr;
}
BENCHMARK(BM_PointCacheEmitterStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

