// The volume renderer's frame over a system of 1,048,576 live particles
// spread through its box, into a 640 x 360 output composited over the
// scene: binning into tiles, the slab walk with its splats and slices, and
// the copy over the scene; beside a plain GL program running the same
// passes on resources made once. Each iteration waits for the GPU, so the
// time includes its work. Counters: the scratch bytes of one frame (all
// from the render-target cache and returned within it) and the cache
// entries made after the third frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "PlainGlVolumeRender.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPUVolumeRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kCapacity = 1u << 20;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kResolution = 512;

std::vector<float> Positions()
{
    std::vector<float> words(size_t(kCapacity) * 4);
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        for (uint32_t axis = 0; axis < 3; ++axis)
            words[4 * i + axis] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + axis)) * 1.6f - 0.8f;
        words[4 * i + 3] = 1000.0f;
    }
    return words;
}

// Half alpha in every particle's shaded colour.
std::vector<uint32_t> ShadedColours()
{
    std::vector<uint32_t> words(size_t(kCapacity) * 2);
    const float colour[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    for (uint32_t i = 0; i < kCapacity; ++i)
        Fwd::ShaderStructures::PackHalf4(colour, &words[2 * i]);
    return words;
}

// Tile counts and ranges, the particle list, the slab, the light columns,
// the slab's tile list, the range counter and the output target.
double ScratchBytes()
{
    const double tiles = kResolution / 8.0;
    return tiles * tiles * tiles * (4.0 + 8.0) + kCapacity * 4.0 + double(kResolution) * kResolution * 8.0 * 4.0 +
           double(kResolution) * kResolution * 4.0 + tiles * tiles * 8.0 + 16.0 + double(kWidth) * kHeight * 4.0;
}

void BM_VolumeRenderer(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::ParticleBufferSet set;
    if (!set.Create(kCapacity))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    const std::vector<float> positions = Positions();
    const std::vector<uint32_t> shaded = ShadedColours();
    setup.context->UpdateSubresource(set.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    setup.context->UpdateSubresource(set.m_shadedColour->m_buffer.Get(), 0, nullptr, shaded.data(), 0, 0);
    set.UploadMaterials();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto scene = Core::MakeRefAdopted(new D3D11::RenderTarget);
    if (!staging->CreateStaging(1, 4) || !scene->Create(kWidth, kHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    D3D11::RenderTarget* targets[1] = {scene.Get()};
    device.m_viewport = Platform::Gpu::Viewport{0, 0, float(kWidth), float(kHeight), 0, 1};
    if (!device.m_renderTargetStack.Push(targets, 1, nullptr, false))
    {
        state.SkipWithError("target not bound");
        return;
    }
    device.m_renderTargetStack.SetViewport(device.m_viewport);

    Fwd::ParticleGPUVolumeRenderNode renderer;
    renderer.SetResolution(int32_t(kResolution));
    Fwd::RenderContext ctx;
    ctx.m_projection.SetOrthographic(2.0f, 2.0f, -10.0f, 10.0f);
    ctx.UpdateViewProjection();
    auto frame = [&]() -> bool {
        renderer.PrepareRenderStage1(ctx, &set);
        renderer.PostLightingRender(ctx, nullptr);
        renderer.Render(ctx, Fwd::ParticleGPURenderNode::kMainPass);
        if (!renderer.GetOutputTexture())
            return false;
        Bench::WaitForGpu(set.m_positionLife->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    };
    for (int i = 0; i < 3; ++i)
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    auto entries = [&] {
        return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount() +
               cache.m_renderTargets.GetCount() + cache.m_rawBuffers.GetCount();
    };
    const int32_t entriesAfterFrame3 = entries();
    for (auto _ : state)
    {
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    }
    state.counters["scratch_bytes_per_frame"] = ScratchBytes();
    state.counters["entries_made_after_frame3"] = entries() - entriesAfterFrame3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    device.m_renderTargetStack.Pop();
    renderer.ResetState();
}
BENCHMARK(BM_VolumeRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

void BM_PlainGlVolumeRenderer(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    auto passes = std::make_unique<Bench::PlainGlVolumeRender>();
    if (!passes->Open(kCapacity, kResolution, kWidth, kHeight))
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const std::vector<float> positions = Positions();
    const std::vector<uint32_t> shaded = ShadedColours();
    const GLuint positionBuffer = Bench::StorageBuffer(GLsizeiptr(positions.size() * 4), positions.data());
    const GLuint shadedBuffer = Bench::StorageBuffer(GLsizeiptr(shaded.size() * 4), shaded.data());
    auto frame = [&] {
        passes->Frame(positionBuffer, shadedBuffer);
        uint32_t texel = 0;
        glGetTextureSubImage(passes->SceneTexture(), 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, &texel);
        benchmark::DoNotOptimize(texel);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    passes.reset();
    for (GLuint buffer : {positionBuffer, shadedBuffer})
        glDeleteBuffers(1, &buffer);
    state.counters["scratch_bytes_per_frame"] = ScratchBytes();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlVolumeRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
