// Reading a 65 x 65 x 65 ".cube" table (274,625 data lines) from its file
// into its volume texture through the engine's reader, beside a plain loop
// that reads the same file, converts each line's three numbers with strtof
// into one float array and uploads it once. Both sides take turns within
// each iteration (PairedTurn) on the same device, so load swings hit both.
//
// The reader's side also reports what it keeps on the heap once loaded
// beyond the table itself (the file's text must not stay) and its peak.
//
// Figures (Release, llvmpipe, shared 15-core machine under load average
// 14-15, 7.4 MB file, medians of the paired turns):
//   14:35  reader 28.8 ms, plain strtof loop 54.1 ms: ratio 0.53 (best 0.53)
//   14:49  reader 33.1 ms, plain strtof loop 57.9 ms: ratio 0.57 (best 0.57)
//   kept beyond the 4.39 MB table 0.9 kB (no copy of the file), peak 11.8 MB
//   (the file's bytes and the table while it is read)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "BenchTempFile.h"
#include "HeapAccounting.h"
#include "PairedRatios.h"
#include "Base/Ref.h"
#include "Core/File/FileStream.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Objects/CubeLUTFile.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kSize = 65;
constexpr uint32_t kEntries = kSize * kSize * kSize;
constexpr int64_t kTableBytes = int64_t(kEntries) * 16;

// A grading table as tools write one: a header, then one line of three
// six-decimal values per entry, red fastest.
std::string TableText()
{
    std::string text = "# generated\nTITLE \"Bench 65\"\nLUT_3D_SIZE 65\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
    const double scale = 1.0 / (kSize - 1);
    char line[96];
    for (uint32_t b = 0; b < kSize; ++b)
        for (uint32_t g = 0; g < kSize; ++g)
            for (uint32_t r = 0; r < kSize; ++r)
            {
                const int n = std::snprintf(line, sizeof(line), "%.6f %.6f %.6f\n", r * scale * 0.98 + 0.01,
                                            g * scale * 0.97 + 0.02, b * scale * 0.96 + 0.015);
                text.append(line, size_t(n));
            }
    return text;
}

// The table file, written once per run and removed at exit.
const Bench::TempBenchFile& SharedFixture()
{
    static const Bench::TempBenchFile fixture = Bench::SharedRenderDevice().device
                                                    ? Bench::TempBenchFile::Write("hm_cube_lut_read_bench.cube", TableText())
                                                    : Bench::TempBenchFile();
    return fixture;
}

// The floor: the file read with one read, each data line's three numbers
// converted with strtof into a float array (alpha 1), one upload.
bool PlainReadAndUpload(const std::string& path, std::vector<float>& values, Core::Ref<D3D11::VolumeTexture>& out)
{
    Core::FileStream file;
    std::vector<uint8_t> storage;
    std::span<const uint8_t> bytes;
    if (!file.Open(path) || !file.ReadRemaining(storage, bytes, uint64_t(1) << 30))
        return false;
    // strtof needs a terminated text: the file's bytes with a zero after them.
    storage.assign(bytes.begin(), bytes.end());
    storage.push_back(0);
    const char* p = reinterpret_cast<const char*>(storage.data());
    const char* end = p + storage.size() - 1;
    uint32_t filled = 0;
    while (p < end && filled < kEntries)
    {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd)
            lineEnd = end;
        if (*p >= '0' && *p <= '9')
        {
            char* next = nullptr;
            float* entry = &values[size_t(filled) * 4];
            entry[0] = std::strtof(p, &next);
            entry[1] = std::strtof(next, &next);
            entry[2] = std::strtof(next, &next);
            entry[3] = 1.0f;
            ++filled;
        }
        p = lineEnd + 1;
    }
    out = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    return filled == kEntries && out->Create(kSize, kSize, kSize, 1, Platform::Gpu::Format::R32G32B32A32_Float,
                                             values.data(), kSize * 16, Platform::Gpu::Format::Unknown, false);
}

void BM_ReadCubeLUTBesidePlainStrtof(benchmark::State& state)
{
    const Bench::TempBenchFile& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device or no table file");
        return;
    }
    std::vector<float> values(size_t(kEntries) * 4);
    std::vector<double> ours, peers;
    int64_t keptBeyondTable = 0;
    int64_t peakBytes = 0;
    bool failed = false;
    for (auto _ : state)
        PairedTurn(
            state, ours, peers,
            [&] {
                Core::Ref<Fwd::CubeLUTFile> table;
                const int64_t before = Bench::LiveHeapBytes();
                Bench::ResetPeakHeapBytes();
                const double seconds = Bench::TimedSeconds([&] {
                    table = Core::MakeRefAdopted(new Fwd::CubeLUTFile());
                    failed |= !table->Load(fixture.path) || !table->m_texture3D;
                });
                keptBeyondTable = Bench::LiveHeapBytes() - before - kTableBytes;
                peakBytes = Bench::PeakHeapBytes() - before;
                return seconds;
            },
            [&] {
                Core::Ref<D3D11::VolumeTexture> texture;
                return Bench::TimedSeconds([&] { failed |= !PlainReadAndUpload(fixture.path, values, texture); });
            });
    if (failed)
    {
        state.SkipWithError("a table did not load");
        return;
    }
    ReportPairedRatios(state, ours, peers);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.fileBytes));
    state.counters["file_MB"] = double(fixture.fileBytes) / 1e6;
    state.counters["kept_beyond_table_kB"] = double(keptBeyondTable) / 1e3;
    state.counters["peak_MB"] = double(peakBytes) / 1e6;
}
BENCHMARK(BM_ReadCubeLUTBesidePlainStrtof)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace
