// Decoding 300 frames of a 1920 x 1080 DXV movie read into memory, one frame
// an iteration, into a buffer standing in for the mapped BC1 texture,
// beside a plain loop that decompresses the same records straight from the
// file's bytes and copies the rows. Counter: heap bytes taken while the
// frames decode (none once the reader is open).

#include <benchmark/benchmark.h>

#include <lzf.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/Video/DxvFileReader.h"
#include "HeapAccounting.h"

namespace {

using namespace Halvenmark;

// Builds a synthetic 300-frame movie once, writes it to a temporary file and keeps the same bytes
// in memory for two benchmarks. One decodes through DxvFileReader; the other runs lzf_decompress
// on the bytes, using offsets and sizes saved while building. Both share one Movie, which lives
// until the process ends and then removes its file. A change of layout must suit both readers.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// A BC1 block covers 4 x 4 pixels in 8 bytes, so a block row takes 1920 / 4 * 8 = 3840 bytes and a
// frame 3840 * 270 = 1036800. Keep both dimensions multiples of 4, since the divisions drop
// remainders.
constexpr uint32_t kRowPitch = kWidth / 4 * 8;
constexpr uint32_t kBlockRows = kHeight / 4;
constexpr uint32_t kFrames = 300;
constexpr uint32_t kHeaderSize = 52;

// Overwrites four bytes in the machine's own byte order; the string must already reach to at + 4.
void PutWord(std::string& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// BC1 blocks of a picture that changes a little from frame to frame: two
// colour endpoints per block and a varying index word, about as
// compressible as real footage.
std::vector<uint8_t> FrameBlocks(uint32_t frame)
{
    std::vector<uint8_t> blocks(size_t(kRowPitch) * kBlockRows);
    for (uint32_t row = 0; row < kBlockRows; ++row)
        for (uint32_t column = 0; column < kWidth / 4; ++column)
        {
            uint8_t* block = blocks.data() + size_t(row) * kRowPitch + size_t(column) * 8;
            // The low five bits follow the column, the rest the row and frame, cut to 16 bits. Row
            // 1, column 33, frame 2 gives 33 << 5 | 1 = 1057, and c1 is 528. Halving keeps c0
            // above c1 unless both are 0, which BC1 reads as four-colour mode.
            const uint16_t c0 = uint16_t((row * 31 + frame) << 5 | column % 32);
            const uint16_t c1 = uint16_t(c0 >> 1);
            // Works in tiles of 8 x 8 blocks: one diagonal in four gets the constant word, and the
            // diagonals move with the frame. The ^ column applies to the second choice only.
            const uint32_t indices = (column / 8 + row / 8 + frame) % 4 == 0 ? 0x55555555u : 0xA5A5A5A5u ^ column;
            std::memcpy(block, &c0, 2);
            std::memcpy(block + 2, &c1, 2);
            std::memcpy(block + 4, &indices, 4);
        }
    return blocks;
}

struct Movie
{
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
    ~Movie()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// Written once per process.
const Movie& TheMovie()
{
    // Both returns name the same local so that it can be built in place; destroying a separate
    // Movie that holds the path would unlink the file.
    static const Movie movie = [] {
        Movie m;
        char pattern[] = "/tmp/hm_bench_dxv_XXXXXX";
        const int descriptor = ::mkstemp(pattern);
        if (descriptor < 0)
            return m;
        ::close(descriptor);
        std::vector<std::string> records;
        // Twice the input size, because lzf_compress returns 0 when its output does not fit.
        std::vector<uint8_t> packed(size_t(kRowPitch) * kBlockRows * 2);
        for (uint32_t f = 0; f < kFrames; ++f)
        {
            const std::vector<uint8_t> blocks = FrameBlocks(f);
            const unsigned size = lzf_compress(blocks.data(), unsigned(blocks.size()), packed.data(), unsigned(packed.size()));
            // BM_PlainDecompressAndCopy steps over these eight leading bytes, so change both
            // places together.
            records.push_back(std::string(8, '\0') + std::string(reinterpret_cast<const char*>(packed.data()), size));
        }
        std::string file(kHeaderSize + 4 * records.size(), '\0');
        // Stored before any record is appended, so the word is 52 + 4 * 300 = 1252, where the
        // first record begins.
        PutWord(file, 4, uint32_t(file.size()));
        PutWord(file, 24, kWidth);
        PutWord(file, 28, kHeight);
        PutWord(file, 36, kRowPitch);
        PutWord(file, 40, kBlockRows);
        PutWord(file, 44, kFrames);
        PutWord(file, 48, 30);
        for (size_t i = 0; i < records.size(); ++i)
        {
            PutWord(file, kHeaderSize + 4 * i, uint32_t(records[i].size()));
            m.offsets.push_back(file.size());
            m.sizes.push_back(uint32_t(records[i].size()));
            file += records[i];
        }
        // The temporary stream closes at the end of this statement, so the data is flushed before
        // a reader opens the path.
        std::ofstream(pattern, std::ios::binary).write(file.data(), std::streamsize(file.size()));
        m.path = pattern;
        m.bytes.assign(file.begin(), file.end());
        return m;
    }();
    return movie;
}

void BM_DxvReaderDecodeFromMemory(benchmark::State& state)
{
    const Movie& movie = TheMovie();
    Core::DxvFileReader reader;
    if (movie.path.empty() || !reader.OpenIntoMemory(movie.path))
    {
        state.SkipWithError("the movie could not be written or opened");
        return;
    }
    std::vector<uint8_t> mapped(size_t(kRowPitch) * kBlockRows);
    // The baseline comes after the reader is open and the buffer allocated, to keep both out of
    // the counter.
    Bench::ResetPeakHeapBytes();
    const int64_t live = Bench::LiveHeapBytes();
    uint32_t frame = 0;
    for (auto _ : state)
    {
        if (!reader.DecodeFrame(mapped.data(), kRowPitch, int32_t(frame)))
        {
            state.SkipWithError("a frame did not decode");
            return;
        }
        benchmark::DoNotOptimize(mapped.data());
        frame = (frame + 1) % kFrames;
    }
    state.counters["heap_bytes_while_decoding"] = double(Bench::PeakHeapBytes() - live);
    // Counts decoded bytes, not compressed ones, so the rates of the two benchmarks compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mapped.size()));
}
BENCHMARK(BM_DxvReaderDecodeFromMemory)->Unit(benchmark::kMicrosecond);

void BM_PlainDecompressAndCopy(benchmark::State& state)
{
    const Movie& movie = TheMovie();
    if (movie.path.empty())
    {
        state.SkipWithError("the movie could not be written");
        return;
    }
    std::vector<uint8_t> decoded(size_t(kRowPitch) * kBlockRows);
    std::vector<uint8_t> mapped(decoded.size());
    uint32_t frame = 0;
    for (auto _ : state)
    {
        const uint8_t* record = movie.bytes.data() + movie.offsets[frame];
        if (lzf_decompress(record + 8, movie.sizes[frame] - 8, decoded.data(), unsigned(decoded.size())) == 0)
        {
            state.SkipWithError("a frame did not decompress");
            return;
        }
        // Copies by block row, as a target with its own pitch would need, though both pitches are
        // 3840 here.
        for (uint32_t r = 0; r < kBlockRows; ++r)
            std::memcpy(mapped.data() + size_t(r) * kRowPitch, decoded.data() + size_t(r) * kRowPitch, kRowPitch);
        benchmark::DoNotOptimize(mapped.data());
        frame = (frame + 1) % kFrames;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mapped.size()));
}
BENCHMARK(BM_PlainDecompressAndCopy)->Unit(benchmark::kMicrosecond);

} // namespace
