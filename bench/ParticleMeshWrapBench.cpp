// The mesh wrap renderer's generation over a system of 65,536 live
// particles spread over the whole screen table, a few neighbours within
// reach of each: screen keys, cell compaction, neighbour search, link
// update, edge slices, lines, triangles, vertices and both index lists, per
// frame; beside a plain GL compute program running the same passes with the
// same indirect dispatches on buffers made once. Each iteration ends by
// reading one word back, so the time includes the GPU's work.
// Counters: the lines and triangles of the last frame, and the cache
// entries made after the third frame (the cache must stop growing).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "PlainGlMeshWrap.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPUMeshWrapRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kCapacity = 1u << 16;
constexpr float kThreshold = 0.03f;
constexpr float kLifetime = 100.0f;
constexpr float kTimeStep = 1.0f / 60.0f;

// x and y over -2..2 (the whole 256 x 256 table under the camera below), z
// nearly flat, long lives.
std::vector<float> Positions()
{
    std::vector<float> words(size_t(kCapacity) * 4);
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        words[4 * i + 0] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3)) * 3.98f - 1.99f;
        words[4 * i + 1] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + 1)) * 3.98f - 1.99f;
        words[4 * i + 2] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + 2)) * 0.02f - 0.01f;
        words[4 * i + 3] = 1000.0f;
    }
    return words;
}

Core::Matrix CameraViewProjection()
{
    Core::Matrix projection;
    projection.SetOrthographic(2.0f, 2.0f, -10.0f, 10.0f);
    return projection;
}

using Bench::WaitForGpu;

// The buffer's first word, through a one-word staging copy.
uint32_t FirstWord(D3D11::StructuredBuffer* buffer, D3D11::StructuredBuffer& staging)
{
    if (!buffer)
        return 0;
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    box.right = 4;
    box.bottom = 1;
    context->CopySubresourceRegion(staging.m_buffer.Get(), 0, 0, 0, 0, buffer->m_buffer.Get(), 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    uint32_t word = 0;
    if (context->Map(staging.m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
    {
        word = *static_cast<const uint32_t*>(mapped.data);
        context->Unmap(staging.m_buffer.Get(), 0);
    }
    return word;
}

void BM_MeshWrapGeneration(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::ParticleBufferSet set;
    if (!set.Create(kCapacity))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    const std::vector<float> positions = Positions();
    std::vector<float> velocities(size_t(kCapacity) * 4, 0.0f);
    for (uint32_t i = 0; i < kCapacity; ++i)
        velocities[4 * i + 3] = 2000.0f;
    // Opaque white shaded colours: every particle takes part.
    std::vector<uint32_t> shaded(size_t(kCapacity) * 2);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < kCapacity; ++i)
        Fwd::ShaderStructures::PackHalf4(white, &shaded[2 * i]);
    setup.context->UpdateSubresource(set.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    setup.context->UpdateSubresource(set.m_velocityTime->m_buffer.Get(), 0, nullptr, velocities.data(), 0, 0);
    setup.context->UpdateSubresource(set.m_shadedColour->m_buffer.Get(), 0, nullptr, shaded.data(), 0, 0);
    set.UploadMaterials();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }

    Fwd::ParticleGPUMeshWrapRenderNode renderer;
    renderer.m_distanceThreshold.m_currentValue = kThreshold;
    renderer.m_connectionLifetime.m_currentValue = kLifetime;
    Fwd::RenderContext ctx;
    ctx.m_projection = CameraViewProjection();
    ctx.m_timeStep = kTimeStep;
    ctx.UpdateViewProjection();
    auto frame = [&]() -> bool {
        renderer.PrepareRenderStage1(ctx, &set);
        renderer.PostLightingRender(ctx, nullptr);
        D3D11::StructuredBuffer* corners = renderer.GetFrameOutputs().triangleColours;
        if (!corners)
            return false;
        WaitForGpu(corners->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    };
    for (int i = 0; i < 3; ++i)
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    const int32_t entriesAfterFrame3 =
        cache.m_structuredBuffers.GetCount() + cache.m_indexBuffers.GetCount() + cache.m_rawBuffers.GetCount();
    for (auto _ : state)
    {
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    }
    state.counters["lines"] = double(FirstWord(renderer.GetFrameOutputs().lineCount, *staging) / 2);
    state.counters["triangles"] = double(FirstWord(renderer.GetFrameOutputs().triangleCount, *staging) / 3);
    state.counters["entries_made_after_frame3"] = cache.m_structuredBuffers.GetCount() +
                                                  cache.m_indexBuffers.GetCount() + cache.m_rawBuffers.GetCount() -
                                                  entriesAfterFrame3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    renderer.ResetState();
}
BENCHMARK(BM_MeshWrapGeneration)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

void BM_PlainGlMeshWrapGeneration(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    auto passes = std::make_unique<Bench::PlainGlMeshWrap>();
    const Core::Matrix viewProjection = CameraViewProjection();
    if (!passes->Open(kCapacity, 0.0f, kThreshold, kLifetime, kTimeStep, &viewProjection.m[0][0]))
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const std::vector<float> positions = Positions();
    std::vector<float> velocities(size_t(kCapacity) * 4, 0.0f);
    for (uint32_t i = 0; i < kCapacity; ++i)
        velocities[4 * i + 3] = 2000.0f;
    const GLuint positionBuffer = Bench::WrapBuffer(GLsizeiptr(positions.size() * 4), positions.data());
    const GLuint velocityBuffer = Bench::WrapBuffer(GLsizeiptr(velocities.size() * 4), velocities.data());
    uint32_t counts[16] = {};
    auto frame = [&] {
        passes->Frame(positionBuffer, velocityBuffer);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        glGetNamedBufferSubData(passes->Counters(), 0, sizeof(counts), counts);
        benchmark::DoNotOptimize(counts[0]);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.counters["lines"] = double(counts[2] / 2);
    state.counters["triangles"] = double(counts[3] / 3);
    passes.reset();
    for (GLuint buffer : {positionBuffer, velocityBuffer})
        glDeleteBuffers(1, &buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlMeshWrapGeneration)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
