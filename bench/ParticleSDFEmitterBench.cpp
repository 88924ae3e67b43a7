// The SDF emitter's frame: a particle system of 262,144 particles (one per
// cell of a 64 x 64 x 64 distance volume) whose particles live less than a
// step, so every frame grants a whole sweep of the volume. Each frame the
// emitter measures the volume of a closed box mesh of 192 triangles (every
// texel against every triangle), then walks its cells and gives life to the
// particles whose cells lie inside. Beside it a plain GL compute program
// runs the same passes (update, distance volume, grant, emission) on
// resources made once. Each iteration waits for the GPU. Counters: the
// scratch bytes of one frame (the volume and the grant's counter, taken from
// the render-target cache and returned within the frame) and the cache
// entries made after the third frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "PlainGlSDFEmission.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUSDFEmitterNode.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kSide = 64;
constexpr uint32_t kCapacity = kSide * kSide * kSide;
constexpr float kStep = 0.1f;
constexpr float kHalf = 0.5f;
// Quads along each edge of a face.
constexpr uint32_t kFaceQuads = 4;

using Bench::BoxMesh;

BoxMesh Box()
{
    return Bench::ClosedBox(kHalf, kFaceQuads);
}

// The first word of `source`, through a one-word copy into `staging`.
uint32_t FirstWord(Platform::Gpu::Resource* source, Platform::Gpu::Resource* staging)
{
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    box.right = 4;
    box.bottom = 1;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    uint32_t word = 0;
    if (context->Map(staging, 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
    {
        word = *static_cast<const uint32_t*>(mapped.data);
        context->Unmap(staging, 0);
    }
    return word;
}

double ScratchBytes()
{
    return double(kCapacity) * 4.0 + double(Fwd::ParticleGPUEmitterNode::kCounterElements) * 4.0;
}

void BM_SDFEmitterFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const BoxMesh mesh = Box();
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
    shape.m_geometry.m_bounds =
        Core::BoundingBox(Core::Vector3(-kHalf, -kHalf, -kHalf), Core::Vector3(kHalf, kHalf, kHalf));

    auto root = std::make_unique<Fwd::ParticleGPUNode>();
    auto emitter = std::make_unique<Fwd::ParticleGPUSDFEmitterNode>();
    root->SetEndTime(100000);
    emitter->SetEndTime(100000);
    root->AddChild(emitter.get());
    root->BuildTransformPaths(nullptr);
    root->CreateRenderJobs(kCapacity);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    // Argument 0: the same step with no geometry linked, so the emitter
    // never emits; that is the part of the frame that is not the emitter's.
    if (state.range(0) != 0)
        emitter->m_objectNode.AddNode(&shape);
    emitter->m_maxParticleCount.m_currentValue = float(kCapacity);
    // A whole sweep of the volume a step.
    emitter->m_emissionRate.m_currentValue = 1.0f / kStep;
    emitter->m_life.m_currentValue = kStep * 0.5f;
    emitter->m_lifeRandomness.m_currentValue = 0.5f;

    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    ctx.m_time = 1.0f;
    auto frame = [&] {
        root->m_preRenderJob->m_localTime += kStep;
        root->m_preRenderJob->Execute(ctx, nullptr);
        Bench::WaitForGpu(root->m_preRenderJob->m_buffers.m_positionLife->m_buffer.Get(), staging->m_buffer.Get());
    };
    root->RequestReset();
    for (int i = 0; i < 3; ++i)
        frame();
    auto entries = [&] {
        return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount() +
               cache.m_renderTargets.GetCount() + cache.m_rawBuffers.GetCount();
    };
    const int32_t entriesAfterFrame3 = entries();
    for (auto _ : state)
        frame();
    D3D11::StructuredBuffer* emitted = emitter->m_emissionCounter;
    state.counters["emissions_per_frame"] =
        emitted ? double(FirstWord(emitted->m_buffer.Get(), staging->m_buffer.Get())) / double(state.iterations() + 3)
                : 0.0;
    state.counters["scratch_bytes_per_frame"] = ScratchBytes();
    state.counters["entries_made_after_frame3"] = entries() - entriesAfterFrame3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    emitter->m_objectNode.ClearNodes();
    root->RemoveChild(emitter.get());
}
BENCHMARK(BM_SDFEmitterFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

void BM_PlainGlSDFEmission(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const BoxMesh mesh = Box();
    const float low[3] = {-kHalf, -kHalf, -kHalf}, high[3] = {kHalf, kHalf, kHalf};
    const Core::Matrix cube = Fwd::ObjectDistanceFieldGenerator::CubeAround(low, high);
    auto passes = std::make_unique<Bench::PlainGlSDFEmission>();
    if (!passes->Open(mesh.positions, mesh.indices, kCapacity, kSide, kStep, kStep * 0.5f, &cube.m[0][0]))
    {
        state.SkipWithError("programs not linked");
        return;
    }
    auto frame = [&] {
        passes->Frame();
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(passes->Buffer(Bench::PlainGlSDFEmission::kPositions), 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    uint32_t total = 0;
    glGetNamedBufferSubData(passes->Buffer(Bench::PlainGlSDFEmission::kCounters), 0, 4, &total);
    state.counters["emissions_per_frame"] = double(total) / double(state.iterations() + 3);
    passes.reset();
    state.counters["scratch_bytes_per_frame"] = ScratchBytes();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlSDFEmission)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
