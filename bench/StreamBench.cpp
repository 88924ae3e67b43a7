/*
 * Times the core stream and string helpers in isolation: growing a memory stream, reading and
 * writing lines through one, tokenizing a list and splitting a path. The input data is built
 * before the timed loop, and a result pointer goes through DoNotOptimize so that the work cannot
 * be discarded. Where throughput is reported, the byte count is derived from the input's own size,
 * so editing an input string needs no second edit.
 */
#include "Core/File/MemStream.h"
#include "Core/System/StringTokenizer.h"
#include "Core/System/StringUtils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// Appending small records from an empty stream: every growth regime is met
// on the way to the final size.
void BM_MemStreamAppend(benchmark::State& state)
{
    const uint64_t total = static_cast<uint64_t>(state.range(0));
    const std::vector<uint8_t> record(64, 0x5A);
    for (auto _ : state)
    {
        // Constructed inside the loop so that each iteration grows from nothing. With 64-byte
        // records the two arguments take 1,024 and 65,536 writes; both are multiples of 64, so the
        // bytes reported are the bytes written.
        Core::MemStream stream;
        for (uint64_t written = 0; written < total; written += record.size())
            stream.Write(record.data(), record.size());
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_MemStreamAppend)->Arg(64 << 10)->Arg(4 << 20);

// Line reading makes one virtual read per byte; the stream is reused so the
// figure is not the machine's first touch of fresh memory.
void BM_ReadLine(benchmark::State& state)
{
    std::string text;
    // A line is 52 bytes, so the text ends at 20,165 lines or 1,048,580 bytes, just past 1 MiB.
    while (text.size() < (1u << 20))
        text += "\t<Property name=\"Position\" value=\"1.0, 2.0, 3.0\"/>\r\n";
    Core::MemStream stream;
    stream.Open(text.data(), text.size(), 0);
    std::string line;
    for (auto _ : state)
    {
        stream.Seek(0, Core::Stream::kSeekStart);
        while (!stream.IsEOF())
            stream.ReadLine(line, false);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLine);

void BM_WriteString(benchmark::State& state)
{
    const std::string line = "\t<Property name=\"Position\" value=\"1.0, 2.0, 3.0\"/>\n";
    Core::MemStream stream;
    for (auto _ : state)
    {
        // Rewinding makes each iteration write the same 51,000 bytes from position zero instead of
        // extending the stream for as long as the benchmark runs.
        stream.Seek(0, Core::Stream::kSeekStart);
        for (int i = 0; i < 1000; ++i)
            stream.WriteString(line, false);
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1000 * line.size()));
}
BENCHMARK(BM_WriteString);

void BM_Tokenize(benchmark::State& state)
{
    std::string text;
    // The 18-character piece mixes a lone comma, a comma with a space on either side and a doubled
    // comma; 256 copies make 4,608 bytes.
    for (int i = 0; i < 256; ++i)
        text += "0.25, 1.5,,-3.75 ,";
    std::vector<std::string> tokens;
    for (auto _ : state)
    {
        tokens.clear();
        Core::Tokenize(tokens, text, ", ");
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokenize);

void BM_SplitPath(benchmark::State& state)
{
    // The file name holds two dots, so the name and extension cannot be told apart by the first
    // dot alone.
    const std::string path = "c:\\projects\\show\\textures\\backdrop.final.png";
    std::string drive, directory, name, extension;
    for (auto _ : state)
    {
        Core::SplitPath(path, drive, directory, name, extension);
        benchmark::DoNotOptimize(name.data());
    }
}
BENCHMARK(BM_SplitPath);

} // namespace
