// The GPU cell grouping of 1M pairs and the 512 x 512 texture-pair FFT on
// the software rasteriser, each against its CPU peer: a counting sort into
// the same cells, and the landed CPU 2D FFT of the three colour channels.
// Each GPU iteration ends by reading one word back, so the time includes the
// GPU's work.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "BenchRenderDevice.h"
#include "Core/Math/Complex.h"
#include "Core/Math/FFT.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/GPUFFT.h"
#include "Fwd/Render/GPUSort.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kPairs = 1u << 20;
// 512 is 2 to the power 9; the CPU transform below takes that exponent as a literal 9, so the two
// must change together.
constexpr uint32_t kFFTSize = 512;
// One past the largest key whose cell, key >> kCellBitShift, is still below kNumCells. The CPU
// sort indexes its offsets by that cell without a range test and relies on this limit.
constexpr uint32_t kKeyLimit = Fwd::GPUSort::kNumCells << Fwd::GPUSort::kCellBitShift;

// Pairs are interleaved: word 2i is the key and word 2i + 1 the pair's original index. The fixed
// seed gives the GPU and CPU sorts identical input.
std::vector<uint32_t> RandomPairs()
{
    std::mt19937 random(1);
    std::uniform_int_distribution<uint32_t> key(0, kKeyLimit - 1);
    std::vector<uint32_t> words(2 * kPairs);
    for (uint32_t i = 0; i < kPairs; ++i)
    {
        words[2 * i] = key(random);
        words[2 * i + 1] = i;
    }
    return words;
}

// Waits for the GPU by copying one small region into a staging resource
// and mapping it.
void WaitForGpu(Platform::Gpu::Resource* source, Platform::Gpu::Resource* staging, uint32_t bytesOrTexels)
{
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    // The extent is in bytes for a buffer and in texels for a texture: the sort passes 8, one
    // pair, and the FFT passes 1, one texel.
    box.right = bytesOrTexels;
    box.bottom = 1;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    // The mapped data is not looked at; mapping for reading is what makes the caller wait for the
    // copy, and so for the work that produced the source.
    if (context->Map(staging, 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        context->Unmap(staging, 0);
}

void BM_GPUSortMillionPairs(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const std::vector<uint32_t> words = RandomPairs();
    auto input = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // Each element is one 8-byte pair. The staging buffer holds a single element, just the region
    // WaitForGpu copies.
    if (!input->Create(kPairs, 8, false, false, words.data()) || !staging->CreateStaging(1, 8))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::GPUSort sort;
    Fwd::RenderContext ctx;
    // One untimed run links the programs and fills the cache.
    if (D3D11::StructuredBuffer* output = sort.Sort(ctx, input.Get()))
    {
        WaitForGpu(output->m_buffer.Get(), staging->m_buffer.Get(), 8);
        // The output comes from the cache locked. It is given back only after the wait has copied
        // from it, and it must be given back on each run, or the next sort could not reuse the
        // entry.
        cache.UnlockEntry(cache.m_structuredBuffers, output);
    }
    for (auto _ : state)
    {
        D3D11::StructuredBuffer* output = sort.Sort(ctx, input.Get());
        if (!output)
        {
            state.SkipWithError("sort failed");
            return;
        }
        // Inside the timed loop on purpose: without the wait the loop would measure little more
        // than issuing the commands.
        WaitForGpu(output->m_buffer.Get(), staging->m_buffer.Get(), 8);
        cache.UnlockEntry(cache.m_structuredBuffers, output);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
// Wall-clock time is used because the calling thread's CPU time leaves out what it spends blocked
// on the GPU work.
BENCHMARK(BM_GPUSortMillionPairs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuCountingSortMillionPairs(benchmark::State& state)
{
    const std::vector<uint32_t> words = RandomPairs();
    // One slot more than there are cells, so that each count can be stored one place above its
    // cell.
    std::vector<uint32_t> offsets(Fwd::GPUSort::kNumCells + 1);
    std::vector<uint32_t> output(words.size());
    for (auto _ : state)
    {
        // The scatter pass below advances the offsets, so they have to start again from zero on
        // every iteration.
        std::fill(offsets.begin(), offsets.end(), 0);
        for (uint32_t i = 0; i < kPairs; ++i)
            ++offsets[(words[2 * i] >> Fwd::GPUSort::kCellBitShift) + 1];
        // The running sum turns counts into start positions. Keys in cells 0, 2, 0 give counts 0,
        // 2, 0, 1 and then starts 0, 2, 2, 3: cell 0 begins at pair 0, cell 2 at pair 2.
        for (uint32_t c = 1; c <= Fwd::GPUSort::kNumCells; ++c)
            offsets[c] += offsets[c - 1];
        for (uint32_t i = 0; i < kPairs; ++i)
        {
            // The post-increment takes the next free place in the cell. Input is read in order, so
            // pairs of the same cell keep their order; keys within a cell are not sorted further.
            const uint32_t slot = offsets[words[2 * i] >> Fwd::GPUSort::kCellBitShift]++;
            output[2 * slot] = words[2 * i];
            output[2 * slot + 1] = words[2 * i + 1];
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_CpuCountingSortMillionPairs)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<float> RandomTexels()
{
    std::mt19937 random(2);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // Four floats per texel. The cast makes the product a size_t before it is multiplied out.
    std::vector<float> texels(size_t(kFFTSize) * kFFTSize * 4);
    for (float& v : texels)
        v = value(random);
    return texels;
}

void BM_GPUFFT512(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const std::vector<float> texels = RandomTexels();
    Core::Ref<D3D11::Texture> textures[2];
    for (Core::Ref<D3D11::Texture>& texture : textures)
    {
        texture = Core::MakeRefAdopted(new D3D11::Texture);
        // The row pitch is 512 x 16 = 8192 bytes, 16 being four 32-bit floats. Both textures start
        // from the same texels.
        if (!texture->Create(kFFTSize, kFFTSize, 1, Format::R32G32B32A32_Float, false, texels.data(), kFFTSize * 16,
                             Format::R32G32B32A32_Float, true, Format::R32G32B32A32_Float))
        {
            state.SkipWithError("textures not made");
            return;
        }
    }
    auto staging = Core::MakeRefAdopted(new D3D11::Texture);
    if (!staging->CreateStaging(1, 1, Format::R32G32B32A32_Float))
    {
        state.SkipWithError("staging texture not made");
        return;
    }
    auto fft = Core::MakeRefAdopted(new Fwd::GPUFFT);
    Fwd::RenderContext ctx;
    // One untimed round trip links the programs and fills the cache.
    fft->Transform2D(ctx, false, textures[0].Get(), textures[1].Get());
    fft->Transform2D(ctx, true, textures[0].Get(), textures[1].Get());
    // Waiting here keeps the warm-up's GPU work from running on into the first timed iteration.
    WaitForGpu(textures[0]->m_texture.Get(), staging->m_texture.Get(), 1);
    bool inverse = false;
    for (auto _ : state)
    {
        // Forward and inverse in turn keep the values bounded.
        if (!fft->Transform2D(ctx, inverse, textures[0].Get(), textures[1].Get()))
        {
            state.SkipWithError("transform failed");
            return;
        }
        // Flipped only after a successful transform, so the loop starts with a forward pass, the
        // warm-up having ended on an inverse.
        inverse = !inverse;
        WaitForGpu(textures[0]->m_texture.Get(), staging->m_texture.Get(), 1);
    }
}
BENCHMARK(BM_GPUFFT512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuFFT512ThreeChannels(benchmark::State& state)
{
    std::vector<Core::Complex> data(size_t(kFFTSize) * kFFTSize);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (Core::Complex& c : data)
        c = {value(random), value(random)};
    // The sign changes between iterations, not between channels: one iteration makes three
    // transforms in the same direction and the next makes three in the other.
    int sign = -1;
    for (auto _ : state)
    {
        // One array stands in for the three channels and is transformed in place three times. The
        // two 9s are the base-2 logarithms of the 512-element sides.
        for (int channel = 0; channel < 3; ++channel)
            Core::ComplexFFT2D(data.data(), 9, 9, sign);
        sign = -sign;
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_CpuFFT512ThreeChannels)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Defines main, so only one source file linked into a program may contain it; the other benchmark
// files here just register their benchmarks.
BENCHMARK_MAIN();
