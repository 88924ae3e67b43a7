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

void Decode(benchmark::State& state, const BenchImage& image, const PngDecoder& decoder)
{
    std::vector<uint8_t> destination(size_t(image.width) * image.height * 4, 1);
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
                Decode(state, BenchImages()[i], decoder);
            })->Unit(benchmark::kMillisecond);
        }
    return true;
}();

} // namespace
