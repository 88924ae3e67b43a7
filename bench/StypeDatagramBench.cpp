// The camera-tracking receiver's parser on 1,000 datagrams a frame, beside a
// plain loop doing the same work on the same bytes: the sum of the first 66
// bytes against the checksum byte, then the ten floats and the float at
// offset 62 copied out. A tenth of the datagrams carry a wrong checksum, as a
// noisy network would. The two sides take turns within each iteration; the
// engine side also counts the heap blocks one frame takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Devices/StypeReceiver.h"
#include "HeapAccounting.h"
#include "PairedRatios.h"
#include "TestSupport/StypeDatagram.h"

namespace Halvenmark::Bench {
namespace {

using Core::StypeReceiver;
using Core::StypeSample;

constexpr int32_t kDatagrams = 1000;
constexpr size_t kSize = size_t(StypeReceiver::kDatagramSize);

// kDatagrams datagrams back to back, every tenth with its checksum broken.
std::vector<uint8_t> MakeDatagrams()
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kSize * kDatagrams);
    for (int32_t i = 0; i < kDatagrams; ++i)
    {
        const float f = float(i);
        std::vector<uint8_t> datagram = TestSupport::MakeStypeDatagram(
            {f, f * 0.5f, -f, 0.1f * f, 0.2f * f, 0.3f * f, 60.0f, 1.0f, 2.0f, 3.0f}, 0.25f * f, uint8_t(i));
        if (i % 10 == 9)
            datagram[kSize - 1] ^= 0x5A;
        bytes.insert(bytes.end(), datagram.begin(), datagram.end());
    }
    return bytes;
}

float SampleSum(const StypeSample& s)
{
    return s.m_x + s.m_y + s.m_z + s.m_pan + s.m_tilt + s.m_roll + s.m_horizontalFieldOfView + s.m_carried[0] +
           s.m_carried[1] + s.m_carried[2] + s.m_carriedAt62;
}

// What a frame found: the sum of every taken datagram's values and their
// count.
struct FrameTotals
{
    explicit FrameTotals(const std::vector<uint8_t>& datagrams) : bytes(datagrams) {}

    const std::vector<uint8_t>& bytes;
    float sum = 0.0f;
    int32_t taken = 0;

    double Checksum() const { return sum + taken; }
};

struct EngineFrame : FrameTotals
{
    using FrameTotals::FrameTotals;

    void Run()
    {
        sum = 0.0f;
        taken = 0;
        StypeSample sample;
        for (int32_t i = 0; i < kDatagrams; ++i)
            if (StypeReceiver::ParseDatagram(bytes.data() + size_t(i) * kSize, kSize, sample))
            {
                sum += SampleSum(sample);
                ++taken;
            }
    }
};

// The same steps written straight on the bytes.
struct PlainFrame : FrameTotals
{
    using FrameTotals::FrameTotals;

    void Run()
    {
        sum = 0.0f;
        taken = 0;
        for (int32_t i = 0; i < kDatagrams; ++i)
        {
            const uint8_t* d = bytes.data() + size_t(i) * kSize;
            uint32_t check = 0;
            for (size_t b = 0; b < kSize - 1; ++b)
                check += d[b];
            if (uint8_t(check) != d[kSize - 1])
                continue;
            float values[11];
            std::memcpy(values, d + 6, 40);
            std::memcpy(values + 10, d + 62, 4);
            float s = 0.0f;
            for (float v : values)
                s += v;
            sum += s;
            ++taken;
        }
    }
};

void BM_StypeParserOnAThousandDatagrams(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = MakeDatagrams();
    EngineFrame engine(bytes);
    PlainFrame plain(bytes);
    for (int32_t i = 0; i < 3; ++i)
    {
        engine.Run();
        plain.Run();
    }
    if (engine.taken != plain.taken || engine.taken != kDatagrams - kDatagrams / 10 || engine.sum != plain.sum)
    {
        state.SkipWithError("the two sides disagree on the datagrams");
        return;
    }
    RunPairedRuns(state, engine, plain);
    const int64_t before = HeapAllocationCount();
    engine.Run();
    state.counters["heap_allocations_per_frame"] = double(HeapAllocationCount() - before);
}
BENCHMARK(BM_StypeParserOnAThousandDatagrams)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace Halvenmark::Bench
