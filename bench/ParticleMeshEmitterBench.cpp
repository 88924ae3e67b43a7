// One particle system of 262,144 particles emitted each frame from a mesh of
// 100,000 triangles by the mesh emitter (every particle lives less than a
// step, so every slot is emitted again each frame): the system's update
// (integration, the per-emitter lists of the living, the shading) around the
// area tickets, their running sum and the polygon emission. Beside it a
// plain GL compute program runs the same passes on buffers of the same sizes.
// Each iteration ends by reading one word back, so the time includes the
// GPU's work. Counters: the bytes the emitter's tables hold per particle and
// the cache's buffers made after the third frame (0 when every frame reuses
// them).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "PlainGlMeshEmission.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kCapacity = 1u << 18;
constexpr float kStep = 0.1f;

using Bench::WaitForGpu;

void BM_MeshEmitterFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Bench::GridMesh mesh = Bench::Grid();
    auto positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!positions->Create(uint32_t(mesh.positions.size() / 4), 16, false, false, mesh.positions.data()) ||
        !indices->Create(uint32_t(mesh.indices.size()), 4, false, false, mesh.indices.data()) ||
        !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    Fwd::Primitive3DNode shape;
    shape.m_endTime = 100000;
    shape.m_geometry.m_vertexBuffers[0] = positions.Get();
    shape.m_geometry.m_indexBuffer = indices.Get();
    shape.m_geometry.m_vertexCount = positions->m_elementCount;
    shape.m_geometry.m_primitiveCount = indices->m_elementCount;

    auto root = std::make_unique<Fwd::ParticleGPUNode>();
    auto emitter = std::make_unique<Fwd::ParticleGPUMeshEmitterNode>();
    root->SetEndTime(100000);
    emitter->SetEndTime(100000);
    root->AddChild(emitter.get());
    root->BuildTransformPaths(nullptr);
    root->CreateRenderJobs(kCapacity);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    emitter->m_objectNodes.AddNode(&shape);
    emitter->m_maxParticleCount.m_currentValue = float(kCapacity);
    emitter->m_emissionRate.m_currentValue = 20.0f;
    emitter->m_life.m_currentValue = kStep * 0.5f;
    emitter->m_lifeRandomness.m_currentValue = 0.0f;
    // Argument 0: the same step with the emitter switched off, which is the
    // part of the frame that is not the emitter's.
    emitter->m_emitterActive.m_currentValue = state.range(0) != 0 ? 1.0f : 0.0f;

    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    auto frame = [&] {
        root->m_preRenderJob->m_localTime += kStep;
        root->m_preRenderJob->Execute(ctx, nullptr);
        WaitForGpu(root->m_preRenderJob->m_buffers.m_positionLife->m_buffer.Get(), staging->m_buffer.Get());
    };
    root->RequestReset();
    for (int i = 0; i < 3; ++i)
        frame();
    const int32_t poolAfterThirdFrame = cache.m_structuredBuffers.GetCount();
    for (auto _ : state)
        frame();
    state.counters["emitter_bytes_per_particle"] = Bench::MeshEmitterScratchBytes(*emitter) / kCapacity;
    state.counters["buffers_made_after_frame3"] = cache.m_structuredBuffers.GetCount() - poolAfterThirdFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    emitter->m_objectNodes.ClearNodes();
    root->RemoveChild(emitter.get());
}
BENCHMARK(BM_MeshEmitterFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

void BM_PlainGlMeshEmission(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    auto passes = std::make_unique<Bench::PlainGlMeshEmission>();
    // The engine's emitter above: its life, no life randomness, its default
    // "Randomness" and the same emission rate.
    const Bench::PlainGlMeshEmission::Settings settings{kStep * 0.5f, 0.0f, 0.5f, 20.0f};
    if (!passes->Open(Bench::Grid(), kCapacity, kStep, settings))
    {
        state.SkipWithError("programs not linked");
        return;
    }
    auto frame = [&] {
        passes->Frame();
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(passes->Buffer(Bench::PlainGlMeshEmission::kPositions), 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    frame();
    for (auto _ : state)
        frame();
    passes.reset();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlMeshEmission)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
