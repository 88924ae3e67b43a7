// The line connection update of a system of 262,144 live particles spread
// over the grid's cube, about four neighbours within reach of each: the
// selection, the 64 x 64 x 64 grid, the carried connections and the grid
// search, per frame; beside a plain GL compute program running the same
// passes with the same indirect dispatches on buffers made once. Each
// iteration ends by reading one word back, so the time includes the GPU's
// work. A second benchmark adds the cull and the indirect line draw.
// Counters: the bytes each particle holds between frames and for the
// frame's scratch, and the cache entries made after the third frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPULineConnectionRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

// At 2^18 particles in a cube 1.98 units wide the density is about 33,800 per cubic unit. A sphere
// of radius 0.03 has a volume of about 0.000113, so it holds about 3.8 of them. Changing either
// constant changes the number of neighbours and so the work measured.
constexpr uint32_t kCapacity = 1u << 18;
constexpr float kThreshold = 0.03f;
constexpr float kTimeStep = 1.0f / 60.0f;

// Gives four floats a particle, x, y, z and life, from seeds that depend on the index alone:
// particle 2 uses seeds 6, 7 and 8. The renderer and the plain GL program both take their input
// from here, so they search the same layout.
std::vector<float> Positions()
{
    std::vector<float> words(size_t(kCapacity) * 4);
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        // Scaling and shifting takes 0 to -0.99 and 1 to 0.99.
        for (uint32_t axis = 0; axis < 3; ++axis)
            words[4 * i + axis] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + axis)) * 1.98f - 0.99f;
        words[4 * i + 3] = 1000.0f;
    }
    return words;
}

using Bench::WaitForGpu;

// Shared body of the two renderer benchmarks; draw adds the Render call to each frame. A failed
// setup step or frame marks the run as skipped and returns, so no partial timing is reported.
void RunRenderer(benchmark::State& state, bool draw)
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
    // With a null box the whole buffer is replaced, so each vector must hold four floats for every
    // particle of the set: 262,144 x 16 bytes, or 4 MiB.
    setup.context->UpdateSubresource(set.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    setup.context->UpdateSubresource(set.m_velocityTime->m_buffer.Get(), 0, nullptr, velocities.data(), 0, 0);
    set.UploadMaterials();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    if (!staging->CreateStaging(1, 4) || !target->Create(64, 64, Platform::Gpu::Format::R8G8B8A8_Unorm, 1))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    // The small target and its viewport are bound for the update-only run too, so both benchmarks
    // start from the same pipeline state.
    Platform::Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
    setup.context->OMSetRenderTargets(1, views, nullptr);
    const Platform::Gpu::Viewport viewport{0, 0, 64, 64, 0, 1};
    setup.context->RSSetViewports(1, &viewport);

    Fwd::ParticleGPULineConnectionRenderNode renderer;
    renderer.m_distanceThreshold.m_currentValue = kThreshold;
    renderer.m_submittedTimeStep = kTimeStep;
    Fwd::RenderContext ctx;
    // The 2 x 2 view covers x and y from -1 to 1, so particles placed within 0.99 of the centre
    // fall inside it.
    ctx.m_projection.SetOrthographic(2.0f, 2.0f, -10.0f, 10.0f);
    ctx.UpdateViewProjection();
    // One frame in the order the node needs: prepare, post-lighting work, the optional draw, then
    // the wait. It returns false when the node has no connection table, since there would be
    // nothing to read back.
    auto frame = [&]() -> bool {
        renderer.PrepareRenderStage1(ctx, &set);
        renderer.PostLightingRender(ctx, nullptr);
        if (draw)
            renderer.Render(ctx, Fwd::ParticleGPURenderNode::kMainPass);
        if (!renderer.GetConnectionTable())
            return false;
        WaitForGpu(renderer.GetConnectionTable()->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    };
    for (int i = 0; i < 3; ++i)
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    // Taken after the warm-up frames, so entries made on first use are left out. Entries added by
    // the timed loop show up in the counter below.
    const int32_t entriesAfterFrame3 = cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount();
    for (auto _ : state)
    {
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    }
    state.counters["held_bytes_per_particle"] = Bench::LineConnectionHeldBytes(renderer) / kCapacity;
    state.counters["scratch_bytes_per_particle"] = Bench::LineConnectionScratchBytes(kCapacity) / kCapacity;
    state.counters["entries_made_after_frame3"] =
        cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() - entriesAfterFrame3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    setup.context->OMSetRenderTargets(0, nullptr, nullptr);
    renderer.ResetState();
}

void BM_LineConnectionUpdate(benchmark::State& state)
{
    RunRenderer(state, false);
}
// Real time is used because the thread spends much of an iteration waiting for the GPU, which CPU
// time would not show.
BENCHMARK(BM_LineConnectionUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LineConnectionUpdateAndDraw(benchmark::State& state)
{
    RunRenderer(state, true);
}
BENCHMARK(BM_LineConnectionUpdateAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

void BM_PlainGlLineConnectionUpdate(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    auto passes = std::make_unique<Bench::PlainGlLineConnection>();
    if (!passes->Open(kCapacity, kThreshold, kTimeStep))
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const std::vector<float> positions = Positions();
    const std::vector<uint32_t> properties(size_t(kCapacity) * 4, 0u);
    const GLuint positionBuffer = Bench::StorageBuffer(GLsizeiptr(positions.size() * 4), positions.data());
    const GLuint propertyBuffer = Bench::StorageBuffer(GLsizeiptr(properties.size() * 4), properties.data());
    auto frame = [&] {
        passes->Frame(positionBuffer, propertyBuffer);
        // The buffer is read through an API call after shaders wrote it, and this barrier makes
        // those writes visible to that read.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        // The buffer name is asked for after each Frame call and not kept from an earlier one.
        glGetNamedBufferSubData(passes->CurrentEntries(), 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    // Released while the GL context is still open, as its GL objects can only be deleted then.
    passes.reset();
    for (GLuint buffer : {positionBuffer, propertyBuffer})
        glDeleteBuffers(1, &buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlLineConnectionUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
