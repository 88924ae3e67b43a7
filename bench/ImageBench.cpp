// PNG decoding: ours beside libpng and, when found, libspng and stb, on the
// bench image, photograph-like images and large flat images. Every decoder
// writes 8-bit RGBA into the same warm buffer (stb into its own, which the
// warm heap hands back each time). Benchmarks are named
// PNG/<image>/<decoder>.
#include "PngBenchImages.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

namespace {

using namespace HalvenmarkBench;

// Fresh pages cost more than decoding on these machines; keep freed blocks
// in the heap so that decoders returning a new buffer reuse warm memory.
const bool g_warmHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// One destination per image, shared by every decoder and kept for the run,
// so that all of them write into the same warm memory whatever order the
// benchmarks run in.
std::vector<uint8_t>& Destination(size_t imageIndex)
{
    static std::vector<std::vector<uint8_t>> destinations(BenchImages().size());
    std::vector<uint8_t>& destination = destinations[imageIndex];
    if (destination.empty())
        destination.assign(size_t(BenchImages()[imageIndex].width) * BenchImages()[imageIndex].height * 4, 1);
    return destination;
}

void Decode(benchmark::State& state, size_t imageIndex, const PngDecoder& decoder)
{
    const BenchImage& image = BenchImages()[imageIndex];
    std::vector<uint8_t>& destination = Destination(imageIndex);
    for (auto _ : state)
    {
        if (!decoder.decode(image, destination.data()))
        {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(destination.size()));
    state.counters["file_MiB"] = double(image.file.size()) / (1 << 20);
}

const bool g_registered = [] {
    for (size_t i = 0; i < BenchImages().size(); ++i)
        for (const PngDecoder& decoder : PngDecoders())
        {
            const std::string name = "PNG/" + BenchImages()[i].name + "/" + decoder.name;
            benchmark::RegisterBenchmark(name.c_str(), [i, &decoder](benchmark::State& state) {
                Decode(state, i, decoder);
            })->Unit(benchmark::kMillisecond);
        }
    return true;
}();

} // namespace
