// One frame of 65,536 particles written by each of the particle root's
// per-frame exports (Realflow ".bin", Blender ".bphys", the Lightwave point
// cloud, one frame gathered into a bake), beside a plain loop that lays out
// the same Realflow and Blender records and writes them with one fwrite.
// The exports write through a temporary file renamed into place, so the
// difference includes that step. Counter: bytes written a frame.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleCapture.h"
#include "Fwd/Particles/Core/ParticleExchangeFiles.h"
#include "FwdFX/Particles/Core/ParticleExport.h"
#include "Resource/LightWave/LwoBuilder.h"

namespace {

using namespace Halvenmark;

// The count is 256 x 256, so TestFrame's p % 256 and p / 256 both run from 0 to 255 and lay the
// particles out as a square sheet.
constexpr uint32_t kParticles = 65536;

const Fwd::ParticleCapture::Frame& TestFrame()
{
    // Built once, on the first call, and shared as const by the benchmarks. They fetch it before
    // their loops, so the fill is not timed.
    static const Fwd::ParticleCapture::Frame frame = [] {
        Fwd::ParticleCapture::Frame f;
        f.m_positionLife.resize(size_t(kParticles) * 4);
        f.m_velocityTime.resize(size_t(kParticles) * 4);
        f.m_shadedColours.resize(size_t(kParticles) * 2);
        for (uint32_t p = 0; p < kParticles; ++p)
        {
            f.m_positionLife[4 * p] = float(p % 256) * 0.1f;
            f.m_positionLife[4 * p + 1] = float(p / 256) * 0.1f;
            f.m_positionLife[4 * p + 2] = 1.0f;
            // Every seventh particle from 0 on has zero life: 9,363 of the 65,536. The exports
            // thus meet both zero and positive lives.
            f.m_positionLife[4 * p + 3] = p % 7 == 0 ? 0.0f : 2.0f;
            f.m_velocityTime[4 * p] = 0.5f;
            // Components 1 and 2 of each velocity keep the zeros that resize gave them.
            f.m_velocityTime[4 * p + 3] = 3.0f;
            f.m_shadedColours[2 * p] = 0x3C003800u;
            f.m_shadedColours[2 * p + 1] = 0x3C003C00u;
        }
        return f;
    }();
    return frame;
}

std::string Folder()
{
    static const std::string folder = [] {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array. It returns null on failure, and the files then go straight into /tmp.
        char pattern[] = "/tmp/hm_bench_export_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

void BM_RealflowFrame(benchmark::State& state)
{
    const Fwd::ParticleCapture::Frame& frame = TestFrame();
    const std::string path = Folder() + "/run000000.bin";
    for (auto _ : state)
    {
        // Made anew each iteration, so building the records and freeing them are timed along with
        // the save.
        Fwd::RealflowBinFile file;
        file.SetParticles(frame.m_positionLife.data(), frame.m_velocityTime.data(), int32_t(kParticles), 0, 30);
        if (!file.Save(path))
            state.SkipWithError("not written");
    }
    // Worked out, not read from the disk: the records alone are 65,536 x 110 = 7,208,960 bytes.
    state.counters["bytes"] = double(Fwd::RealflowBinFile::kParticlesOffset + uint64_t(kParticles) * 110);
}
BENCHMARK(BM_RealflowFrame)->Unit(benchmark::kMillisecond);

void BM_BlenderFrame(benchmark::State& state)
{
    const Fwd::ParticleCapture::Frame& frame = TestFrame();
    const std::string path = Folder() + "/run000000.bphys";
    for (auto _ : state)
    {
        Fwd::BlenderPointCacheFile file;
        file.SetParticles(frame.m_positionLife.data(), frame.m_velocityTime.data(), int32_t(kParticles), 0.0f);
        if (!file.Save(path))
            state.SkipWithError("not written");
    }
    // 9 + 65,536 x 72 = 4,718,601 bytes, the size BM_PlainBlenderFrame's block also comes to.
    state.counters["bytes"] = double(9 + uint64_t(kParticles) * 72);
}
BENCHMARK(BM_BlenderFrame)->Unit(benchmark::kMillisecond);

// The yardstick: the same records laid out in one block and written with
// one fwrite, no temporary file.
void PlainWrite(benchmark::State& state, size_t header, size_t record, const char* name)
{
    const Fwd::ParticleCapture::Frame& frame = TestFrame();
    const std::string path = Folder() + name;
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        // The first assign allocates and later ones reuse the storage, as the vector outlives the
        // loop, but each one zeroes the block. The header and the record bytes past the first 24
        // stay zero.
        bytes.assign(header + size_t(kParticles) * record, 0);
        for (uint32_t p = 0; p < kParticles; ++p)
        {
            uint8_t* r = bytes.data() + header + size_t(p) * record;
            // Twelve bytes are the first three floats of four; the fourth is left out, here and in
            // the copy below.
            std::memcpy(r, &frame.m_positionLife[4 * p], 12);
            std::memcpy(r + 12, &frame.m_velocityTime[4 * p], 12);
        }
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            state.SkipWithError("not written");
        if (file)
            std::fclose(file);
    }
    state.counters["bytes"] = double(bytes.size());
}

void BM_PlainRealflowFrame(benchmark::State& state)
{
    PlainWrite(state, 356, 110, "/plain.bin");
}
BENCHMARK(BM_PlainRealflowFrame)->Unit(benchmark::kMillisecond);

void BM_PlainBlenderFrame(benchmark::State& state)
{
    PlainWrite(state, 9, 72, "/plain.bphys");
}
BENCHMARK(BM_PlainBlenderFrame)->Unit(benchmark::kMillisecond);

void BM_LightwaveFrame(benchmark::State& state)
{
    const Fwd::ParticleCapture::Frame& frame = TestFrame();
    const std::string path = Folder() + "/frame.lwo";
    for (auto _ : state)
        if (!FwdFX::ParticleExport::WriteObject(frame, kParticles, path))
            state.SkipWithError("not written");
}
BENCHMARK(BM_LightwaveFrame)->Unit(benchmark::kMillisecond);

void BM_BakeFrame(benchmark::State& state)
{
    const Fwd::ParticleCapture::Frame& frame = TestFrame();
    for (auto _ : state)
    {
        // A new baker each time, so the timing covers its setup, its first frame and its teardown,
        // not a later frame of a longer bake.
        FwdFX::ParticleExport::Baker baker(kParticles);
        if (!baker.AddFrame(frame))
            state.SkipWithError("not taken");
        benchmark::DoNotOptimize(baker.GetFrameCount());
    }
}
BENCHMARK(BM_BakeFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
