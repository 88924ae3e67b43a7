// The offline analysis of ten minutes of stereo 44.1 kHz beside a plain
// loop of the same window, transform, statistics and band sums; a live
// feed after its first block allocates nothing. Mixing 32 streams for one
// second beside a plain summing loop of the same decoded samples; a warm
// mix allocates nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "Core/Math/FFT.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundDecoder.h"
#include "FXBase/Sound/SoundMixer.h"

namespace {

using namespace Halvenmark;

// Runs Google Benchmark cases in two pairs, each setting library code against a hand-written loop
// over identical input, plus a live-feed case. Input is generated once in function-local statics,
// TenMinutes and Mix, and fetched ahead of the timing loop or already built when read inside it.
// The two allocation checks share one order: warm the object up, count a short untimed burst, then
// time the same call and report the count.
constexpr int32_t kRate = 44100;
constexpr size_t kTenMinutes = size_t(kRate) * 600;

// Built on first use and shared by both analysis benchmarks, which call it before timing, so
// generation is not measured. The result is interleaved: 26,460,000 frames make 52,920,000 floats.
const std::vector<float>& TenMinutes()
{
    static const std::vector<float> samples = [] {
        std::vector<float> s(kTenMinutes * 2);
        uint32_t noise = 1;
        for (size_t i = 0; i < kTenMinutes; ++i)
        {
            // Unsigned wraparound is relied on here, and the fixed seed gives the same samples in
            // each run. The shift leaves 24 bits, which a float holds exactly, so n lies in [-0.5,
            // 0.5).
            noise = noise * 1664525u + 1013904223u;
            const float n = float(noise >> 8) / float(1u << 24) - 0.5f;
            s[2 * i] = 0.3f * std::sin(0.07f * float(i % 100000)) + 0.1f * n;
            s[2 * i + 1] = 0.2f * std::sin(0.013f * float(i % 100000)) - 0.1f * n;
        }
        return s;
    }();
    return samples;
}

void BM_SoundAnalysisTenMinutes(benchmark::State& state)
{
    const std::vector<float>& samples = TenMinutes();
    for (auto _ : state)
    {
        FXBase::SoundAnalysis analysis;
        benchmark::DoNotOptimize(
            analysis.AnalyseSamples(samples.data(), 2, uint32_t(samples.size() * 4), kRate, 16));
    }
}
BENCHMARK(BM_SoundAnalysisTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same analysis as plain arrays and loops.
void BM_SoundAnalysisPlainLoop(benchmark::State& state)
{
    const std::vector<float>& samples = TenMinutes();
    FXBase::SoundAnalysis table;
    // This object only supplies the bin range of each band, so both benchmarks sum the same bins;
    // it is set up outside the timing.
    table.InitLive(16, 2, 512, kRate);
    const size_t frames = kTenMinutes;
    // Rounds up: 26,460,000 frames give 51,680 blocks, the last holding only 352 frames.
    const size_t blocks = (frames + 511) / 512;
    for (auto _ : state)
    {
        // Allocated inside the timed loop, as the analysis object is also constructed inside its
        // own.
        std::vector<float> level(blocks * 2), band(blocks * 2 * 16);
        std::vector<float> meanRing(2048, 0.0f), peakRing(2048, 0.0f), bandRing(1024 * 32, 0.0f);
        std::vector<float> re(2048), im(2048);
        // Counts blocks across both channels and is not reset for the second, whose history slots
        // read as zero until it writes them.
        int64_t n = 0;
        for (int c = 0; c < 2; ++c)
            for (size_t b = 0; b < blocks; ++b)
            {
                const int past = int(std::min<int64_t>(n, 1024));
                float maxMean = 0.0f, maxPeak = 0.0f, sq[16] = {};
                for (int i = 0; i < past; ++i)
                {
                    // Older blocks weigh less: with n = 3, slot 2 is one block old and gets
                    // 1023/1024, slot 0 is three old and gets 1021/1024.
                    const float w = 1.0f - float((n - i) % 1024) / 1024.0f;
                    maxMean = std::max(maxMean, w * meanRing[size_t(i) * 2 + size_t(c)]);
                    maxPeak = std::max(maxPeak, w * peakRing[size_t(i) * 2 + size_t(c)]);
                    for (int k = 0; k < 16; ++k)
                    {
                        const float v = w * bandRing[(size_t(i) * 16 + size_t(k)) * 2 + size_t(c)];
                        sq[k] += v * v;
                    }
                }
                float maxRms = 0.0f;
                // Divides by the full 1024 even while fewer blocks exist, so early history counts
                // as padded with silence.
                for (const float s : sq)
                    maxRms = std::max(maxRms, std::sqrt(s / 1024.0f));
                const size_t first = b * 512;
                const int count = int(std::min<size_t>(512, frames - first));
                float abs = 0.0f;
                for (int j = 0; j < count; ++j)
                {
                    const float x = samples[(first + size_t(j)) * 2 + size_t(c)];
                    abs += std::fabs(x);
                    // A ramp over the first samples: j = 0 gives 0, j = 10 gives 0.5, and from j =
                    // 20 the factor is 1. The falling side starts near 2047, beyond the 512
                    // samples of a block. The mean above uses the unwindowed sample.
                    re[size_t(j)] = x * std::clamp(std::min(0.05f * float(j), 0.05f * float(2047 - j)), 0.0f, 1.0f);
                }
                // The transform works in place, so both arrays still hold the previous block's
                // spectrum. Clearing the tail also pads a block to the 2048 points that the
                // exponent 11 asks for.
                std::fill(re.begin() + count, re.end(), 0.0f);
                std::fill(im.begin(), im.end(), 0.0f);
                Core::FFT(Core::kFFTForward, 11, re.data(), im.data());
                // The slot is written only after the history scan above, so a block is never
                // measured against itself.
                const size_t slot = size_t(n % 1024);
                float peak = 0.0f, values[16];
                for (int k = 0; k < 16; ++k)
                {
                    float m = 0.0f;
                    for (int bin = table.GetFirstBin(k); bin <= std::min(table.GetLastBin(k), 1023); ++bin)
                        m += std::sqrt(re[size_t(bin)] * re[size_t(bin)] + im[size_t(bin)] * im[size_t(bin)]);
                    values[k] = 10.0f * m;
                    peak = std::max(peak, values[k]);
                    bandRing[(slot * 16 + size_t(k)) * 2 + size_t(c)] = values[k];
                }
                const float mean = abs / float(count);
                peakRing[slot * 2 + size_t(c)] = peak;
                meanRing[slot * 2 + size_t(c)] = mean;
                // The floor keeps silence and the first block, which has no history, from dividing
                // by zero: a first mean of 0.2 gives 0.2 / 0.05 = 4.
                level[size_t(c) * blocks + b] = mean / std::max(maxMean, 0.05f);
                const float divisor = std::max((maxRms + maxPeak) * 0.5f, 0.0001f);
                for (int k = 0; k < 16; ++k)
                    band[(size_t(c) * 16 + size_t(k)) * blocks + b] = values[k] / divisor;
                ++n;
            }
        benchmark::DoNotOptimize(level.data());
        benchmark::DoNotOptimize(band.data());
    }
}
BENCHMARK(BM_SoundAnalysisPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SoundAnalysisLiveFeed(benchmark::State& state)
{
    FXBase::SoundAnalysis analysis;
    analysis.InitLive(16, 2, 1048576, kRate);
    const std::vector<float> packet(441 * 2, 0.1f);
    // Warm-up: this feed stays outside the counter, so first-use allocations are not held against
    // the steady state. The length passed is 882 samples, not 441 frames.
    analysis.Feed(packet.data(), uint32_t(packet.size()));
    uint64_t allocations = 0;
    {
        Testing::AllocationCounter counter;
        for (int i = 0; i < 100; ++i)
            analysis.Feed(packet.data(), uint32_t(packet.size()));
        allocations = counter.GetCount();
    }
    // After SkipWithError the timing loop below runs no iterations, so an allocating feed shows as
    // an error rather than a time.
    if (allocations != 0)
        state.SkipWithError("a live feed allocated");
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis.Feed(packet.data(), uint32_t(packet.size())));
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_SoundAnalysisLiveFeed)->Unit(benchmark::kMicrosecond);

constexpr int kStreams = 32;

// A second of stereo 16-bit WAV, distinct per stream.
std::vector<uint8_t> StreamFile(int index, std::vector<int16_t>& pcm)
{
    pcm.resize(size_t(kRate) * 2);
    // A sawtooth from -8000 to 7999 whose step is 7 + index, so stream 0 starts -8000, -7993. The
    // largest product, 88199 * 38, fits in int32_t.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t((int32_t(i * (7 + index)) % 16000) - 8000);
    const uint32_t dataSize = uint32_t(pcm.size() * 2);
    std::vector<uint8_t> file(48 + dataSize);
    // Twelve 32-bit words fill the 48 bytes before the samples; the format chunk is 20 bytes long,
    // so the zero word pads it. The words are copied in host order, which must be little-endian
    // for a valid WAV.
    const uint32_t header[] = {0x46464952, dataSize + 40, 0x45564157, 0x20746D66, 20, 0x00020001, uint32_t(kRate),
                               uint32_t(kRate) * 4, 0x00100004, 0, 0x61746164, dataSize};
    std::memcpy(file.data(), header, sizeof(header));
    std::memcpy(file.data() + 48, pcm.data(), dataSize);
    return file;
}

// Keeps each stream twice, as WAV bytes for the decoders and as raw samples for the plain loop, so
// both benchmarks mix equal data.
struct MixFixture
{
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::vector<int16_t>> pcm;
    MixFixture() : files(kStreams), pcm(kStreams)
    {
        for (int s = 0; s < kStreams; ++s)
            files[size_t(s)] = StreamFile(s, pcm[size_t(s)]);
    }
};

// Static lifetime keeps the file bytes in place for as long as decoders opened on them might read
// them.
const MixFixture& Mix()
{
    static const MixFixture fixture;
    return fixture;
}

void BM_SoundMix32Streams(benchmark::State& state)
{
    FXBase::SoundMixer mixer(kRate);
    std::vector<uint32_t> handles;
    for (const std::vector<uint8_t>& file : Mix().files)
    {
        const uint32_t handle = mixer.AddStream(FXBase::SoundDecoder::Open(file.data(), file.size()), true);
        mixer.SetVolume(handle, 0.5f);
        mixer.Play(handle, true);
        handles.push_back(handle);
    }
    std::vector<float> out(1024 * 2);
    // The first mix runs uncounted to warm the mixer; the identical call below is the one checked.
    mixer.Mix(out.data(), 1024);
    uint64_t allocations = 0;
    {
        Testing::AllocationCounter counter;
        mixer.Mix(out.data(), 1024);
        allocations = counter.GetCount();
    }
    if (allocations != 0)
        state.SkipWithError("a warm mix allocated");
    for (auto _ : state)
    {
        // One second in the output's buffers of 1024 frames.
        for (int32_t done = 0; done < kRate; done += 1024)
            mixer.Mix(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_SoundMix32Streams)->Unit(benchmark::kMillisecond);

void BM_SoundMixPlainLoop(benchmark::State& state)
{
    std::vector<float> out(1024 * 2);
    size_t position = 0;
    for (auto _ : state)
    {
        // 44 passes of 1024 frames, 45,056 in total, the same amount of work as in the mixer
        // benchmark.
        for (int32_t done = 0; done < kRate; done += 1024)
        {
            std::fill(out.begin(), out.end(), 0.0f);
            for (const std::vector<int16_t>& pcm : Mix().pcm)
                for (size_t i = 0; i < 1024; ++i)
                {
                    // Wraps by frame before scaling to samples, so the one-second stream loops
                    // without swapping channels.
                    const size_t at = ((position + i) % size_t(kRate)) * 2;
                    // Scales to float and applies the 0.5 volume set on the mixer's streams in one
                    // factor. The sum is not clamped and may pass 1.
                    out[2 * i] += float(pcm[at]) * (0.5f / 32767.0f);
                    out[2 * i + 1] += float(pcm[at + 1]) * (0.5f / 32767.0f);
                }
            // Advanced only after all streams are added, so they stay in step; the position
            // carries over between iterations.
            position += 1024;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SoundMixPlainLoop)->Unit(benchmark::kMillisecond);

} // namespace
