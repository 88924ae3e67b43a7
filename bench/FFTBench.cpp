// Two-dimensional complex FFTs, forward, at 256 x 256 and 512 x 512: the
// device layer's compute transform (finished on the GPU before the clock
// stops), the CPU transform of the core math library, and FFTW as the
// yardstick when it is installed. On the software rasteriser the GPU path
// runs on the CPU too, so the figures are a record, not a race.
#include "Base/Ref.h"
#include "BenchRenderDevice.h"
#include "Core/Math/FFT.h"
#include "D3D11/FFT.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(HM_BENCH_FFTW)
#include <fftw3.h>
#endif

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform::Gpu;

std::vector<Core::Complex> RandomData(uint32_t count)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Core::Complex> data(count);
    for (Core::Complex& c : data)
        c = {value(generator), value(generator)};
    return data;
}

using Setup = Bench::RenderDeviceSetup;

Setup& Shared()
{
    return Bench::SharedRenderDevice();
}

// Waits until the GPU has written `buffer` by reading its first element.
void Finish(Setup& setup, Buffer* buffer, Buffer* staging)
{
    Box first;
    first.right = 8;
    first.bottom = 1;
    first.back = 1;
    setup.context->CopySubresourceRegion(staging, 0, 0, 0, 0, buffer, 0, &first);
    MappedSubresource mapped;
    if (Succeeded(setup.context->Map(staging, 0, MapType::Read, 0, &mapped)))
    {
        benchmark::DoNotOptimize(*static_cast<const float*>(mapped.data));
        setup.context->Unmap(staging, 0);
    }
}

void BM_GpuFFT2D(benchmark::State& state)
{
    Setup& setup = Shared();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    const uint32_t size = uint32_t(state.range(0));
    const std::vector<Core::Complex> data = RandomData(size * size);
    {
        Core::Ref<D3D11::RawBuffer> input = Core::MakeRefAdopted(new D3D11::RawBuffer);
        Core::Ref<D3D11::RawBuffer> output = Core::MakeRefAdopted(new D3D11::RawBuffer);
        if (!input->Create(size * size * 8, true, false) || !output->Create(size * size * 8, true, false))
        {
            state.SkipWithError("buffers not created");
            return;
        }
        setup.context->UpdateSubresource(input->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
        BufferDesc stagingDesc;
        stagingDesc.byteWidth = 16;
        stagingDesc.usage = Usage::Staging;
        stagingDesc.cpuAccessFlags = CpuAccess::Read;
        Core::Ref<Buffer> staging;
        setup.device->CreateBuffer(stagingDesc, nullptr, &staging);
        D3D11::FFT fft;
        if (!staging || !fft.Create(size, size))
        {
            state.SkipWithError("FFT not created");
            return;
        }
        fft.ForwardTransform(output.Get(), input.Get()); // compiles the passes' programs
        Finish(setup, output->m_buffer.Get(), staging.Get());
        for (auto _ : state)
        {
            fft.ForwardTransform(output.Get(), input.Get());
            Finish(setup, output->m_buffer.Get(), staging.Get());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}
BENCHMARK(BM_GpuFFT2D)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuFFT2D(benchmark::State& state)
{
    const uint32_t size = uint32_t(state.range(0));
    const int order = std::countr_zero(size);
    const std::vector<Core::Complex> data = RandomData(size * size);
    std::vector<Core::Complex> work(data.size());
    for (auto _ : state)
    {
        std::memcpy(work.data(), data.data(), data.size() * sizeof data[0]);
        Core::ComplexFFT2D(work.data(), order, order, -1);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}
BENCHMARK(BM_CpuFFT2D)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

#if defined(HM_BENCH_FFTW)
// Single precision, out of place, planned with measurement before the clock
// starts; the input is copied in each time as the CPU transform's is.
void BM_Fftw2D(benchmark::State& state)
{
    const int size = int(state.range(0));
    const std::vector<Core::Complex> data = RandomData(uint32_t(size * size));
    auto* input = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size * size));
    auto* output = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size * size));
    fftwf_plan plan = fftwf_plan_dft_2d(size, size, input, output, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state)
    {
        std::memcpy(input, data.data(), data.size() * sizeof data[0]);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(output);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(output);
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}
BENCHMARK(BM_Fftw2D)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
#endif

} // namespace
