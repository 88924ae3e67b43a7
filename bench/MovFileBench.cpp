/*
 * Times reading 300 BC1 frames out of a movie held in memory, through the movie reader and as bare
 * memcpy calls. Both benchmarks share one movie, built on first use, and each copies into a single
 * reused frame-sized buffer. The reader finds frames through the movie's own tables, while the
 * plain copy uses offsets noted when the bytes were laid out.
 */
#include "Core/File/MemStream.h"
#include "Core/Video/MovFile.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "Core/Video/MovTestFiles.h"

namespace {

using namespace Halvenmark;
using namespace Halvenmark::TestSupport::Mov;

// 300 frames of a 1920 x 1080 BC1 movie: 8 bytes a 4 x 4 block.
constexpr int32_t kFrames = 300;
// 480 x 270 blocks x 8 bytes = 1,036,800 bytes a frame; both dimensions divide evenly by 4, so no
// partial blocks arise.
constexpr uint32_t kFrameBytes = (1920 / 4) * (1080 / 4) * 8;

struct Movie
{
    Bytes file;
    std::vector<uint64_t> offsets;
};

const Movie& TestMovie()
{
    static const Movie movie = [] {
        Movie m;
        const uint64_t payload = uint64_t(kFrames) * kFrameBytes;
        // The atom's size field counts its own 8-byte header: 8 + 311,040,000 here, which still
        // fits 32 bits.
        Put32(m.file, uint32_t(8 + payload));
        m.file += "mdat";
        m.file.resize(size_t(8 + payload));
        for (size_t i = 8; i < m.file.size(); ++i)
            m.file[i] = char((i * 2654435761u) >> 24);
        TrackSpec track;
        track.codec = "DXT1";
        track.width = 1920;
        track.height = 1080;
        track.timeToSample = {{uint32_t(kFrames), 1001}};
        for (int32_t f = 0; f < kFrames; ++f)
        {
            track.sampleSizes.push_back(kFrameBytes);
            // Offsets count from the start of the file, so frame 1 lies at 1,036,808. With the
            // payload first, they don't depend on the size of the movie atom appended later.
            track.chunkOffsets.push_back(8 + uint64_t(f) * kFrameBytes);
            m.offsets.push_back(track.chunkOffsets.back());
        }
        m.file += MovieAtom({track});
        return m;
    }();
    return movie;
}

// Every frame read through the reader from a file held in memory, into one
// mapped-size buffer. The counter reports allocations made per frame.
void BM_MovReadFrames(benchmark::State& state)
{
    const Movie& movie = TestMovie();
    auto stream = std::make_unique<Core::MemStream>();
    (void)stream->Open(const_cast<char*>(movie.file.data()), movie.file.size(), 0);
    Core::MovFile mov;
    if (!mov.Open(std::move(stream)) || mov.GetNumFrames() != kFrames)
    {
        state.SkipWithError("the movie did not open");
        return;
    }
    std::vector<uint8_t> mapped(kFrameBytes);
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        // Made afresh each iteration, after the movie is open and the buffer sized, so setup
        // allocations stay out of the count.
        Testing::AllocationCounter counter;
        for (int32_t frame = 0; frame < kFrames; ++frame)
            benchmark::DoNotOptimize(mov.ReadFrame(frame, mapped.data(), mapped.size()));
        allocations += counter.GetCount();
        benchmark::ClobberMemory();
    }
    // Widened before multiplying: seven iterations already pass 2^31 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kFrameBytes);
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations() * kFrames);
}
BENCHMARK(BM_MovReadFrames)->Unit(benchmark::kMillisecond);

// The yardstick: the same frames copied straight out of the file's bytes.
void BM_PlainFrameCopies(benchmark::State& state)
{
    const Movie& movie = TestMovie();
    std::vector<uint8_t> mapped(kFrameBytes);
    for (auto _ : state)
    {
        for (int32_t frame = 0; frame < kFrames; ++frame)
            std::memcpy(mapped.data(), movie.file.data() + movie.offsets[size_t(frame)], kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kFrameBytes);
}
BENCHMARK(BM_PlainFrameCopies)->Unit(benchmark::kMillisecond);

} // namespace
