// Two readers of recorded motion, each beside a plain program doing the
// same work, taking turns within each iteration (PairedTurn) so that the
// machine's load swings hit both:
//
// - a BVH file of 10,000 frames of a 60-joint skeleton (a root of 6
//   channels and 59 joints of 3: 183 values a frame, 1.83 million in all)
//   read by the engine's reader, beside one read of the file and a plain
//   strtod loop over the same motion lines into one float array. The
//   reader's side also reports what it keeps on the heap beyond the values
//   and the frame starts (no copy of the file or of the values may stay);
// - Realflow tracks built from 100 frames of 100,000 particles by the
//   track builder, beside a plain loop appending each particle's key to
//   its id's track.
//
// Figures (Release, shared 15-core machine under load average 9-11,
// medians of the paired turns):
//   BVH: 16.6 MB file; reader 35.6-37.8 ms, plain strtod loop 94.6-99.3 ms:
//   ratio 0.38 (best 0.38); kept beyond the 7.3 MB of values and the frame
//   starts 3.6 kB (the joints: no copy of the file or of the values), peak
//   32.4 MB (the file's bytes and the values while they grow).
//   Realflow: 10 million keys; builder 420-449 ms, plain append loop
//   351-409 ms: ratio 1.15 (best 1.14-1.15).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchTempFile.h"
#include "HeapAccounting.h"
#include "PairedRatios.h"
#include "Core/File/FileStream.h"
#include "Fwd/Particles/Core/RealflowFiles.h"
#include "Resource/BvhFileReader.h"

namespace {

using namespace Halvenmark;

constexpr int32_t kBvhFrames = 10000;
constexpr int32_t kBvhJoints = 60;
constexpr int32_t kBvhValuesPerFrame = 6 + (kBvhJoints - 1) * 3;

constexpr int32_t kRealflowFrames = 100;
constexpr int32_t kRealflowParticles = 100000;

// A skeleton as capture tools write one, nested by two spaces a level, and
// its motion with values of four to six significant digits.
std::string BvhText()
{
    std::string text = "HIERARCHY\nROOT Hips\n{\n  OFFSET 0.00 0.00 0.00\n  CHANNELS 6 Xposition Yposition "
                       "Zposition Zrotation Xrotation Yrotation\n";
    for (int32_t j = 1; j < kBvhJoints; ++j)
    {
        const std::string indent(size_t(j) * 2, ' ');
        text += indent + "JOINT Joint" + std::to_string(j) + "\n" + indent + "{\n" + indent + "  OFFSET 0.00 " +
                std::to_string(j % 7) + ".50 0.00\n" + indent + "  CHANNELS 3 Zrotation Xrotation Yrotation\n";
    }
    for (int32_t j = kBvhJoints - 1; j >= 0; --j)
        text += std::string(size_t(j) * 2, ' ') + "}\n";
    text += "MOTION\nFrames: " + std::to_string(kBvhFrames) + "\nFrame Time: 0.033333\n";
    char value[32];
    for (int32_t f = 0; f < kBvhFrames; ++f)
    {
        for (int32_t v = 0; v < kBvhValuesPerFrame; ++v)
        {
            const double x = std::sin(double(f) * 0.01 + double(v) * 0.37) * (v < 3 ? 100.0 : 179.0);
            const int n = std::snprintf(value, sizeof value, v == 0 ? "%.4f" : " %.4f", x);
            text.append(value, size_t(n));
        }
        text += "\n";
    }
    return text;
}

// The motion file, written once per run and removed at exit.
const Bench::TempBenchFile& SharedBvhFile()
{
    static const Bench::TempBenchFile file = Bench::TempBenchFile::Write("hm_motion_files_bench.bvh", BvhText());
    return file;
}

// The floor: the file read whole, then every line after "Frame Time:"
// converted number by number with strtod into one float array.
bool PlainStrtod(const std::string& path, std::vector<char>& text, std::vector<float>& values)
{
    Core::FileStream file;
    if (!file.Open(path))
        return false;
    const uint64_t size = file.GetSize();
    text.resize(size + 1);
    if (file.Read(text.data(), size) != size)
        return false;
    text[size] = '\0';
    values.clear();
    const char* p = std::strstr(text.data(), "Frame Time:");
    if (!p)
        return false;
    p = std::strchr(p, '\n');
    while (p && *p)
    {
        char* next = nullptr;
        const double value = std::strtod(p, &next);
        if (next == p)
            break;
        values.push_back(float(value));
        p = next;
    }
    return values.size() == size_t(kBvhFrames) * kBvhValuesPerFrame;
}

void BM_ReadBvhBesidePlainStrtod(benchmark::State& state)
{
    const Bench::TempBenchFile& fixture = SharedBvhFile();
    if (!fixture.ready)
    {
        state.SkipWithError("no motion file");
        return;
    }
    std::vector<char> text;
    std::vector<float> values;
    std::vector<double> ours, peers;
    int64_t keptBeyondValues = 0;
    int64_t peakBytes = 0;
    bool failed = false;
    for (auto _ : state)
        PairedTurn(
            state, ours, peers,
            [&] {
                const int64_t before = Bench::LiveHeapBytes();
                Bench::ResetPeakHeapBytes();
                HalvenmarkResource::BvhFileReader reader;
                const double seconds = Bench::TimedSeconds([&] { failed |= !reader.Load(fixture.path); });
                const Core::BvhMotion& motion = reader.GetMotion();
                failed |= motion.GetNumFrames() != kBvhFrames || motion.GetNumJoints() != kBvhJoints ||
                          motion.m_values.size() != size_t(kBvhFrames) * kBvhValuesPerFrame;
                keptBeyondValues = Bench::LiveHeapBytes() - before - int64_t(motion.m_values.size() * 4) -
                                   int64_t(motion.m_frameStarts.size() * 4);
                peakBytes = Bench::PeakHeapBytes() - before;
                return seconds;
            },
            [&] { return Bench::TimedSeconds([&] { failed |= !PlainStrtod(fixture.path, text, values); }); });
    if (failed)
    {
        state.SkipWithError("the motion did not read whole");
        return;
    }
    ReportPairedRatios(state, ours, peers);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.fileBytes));
    state.counters["file_MB"] = double(fixture.fileBytes) / 1e6;
    state.counters["kept_beyond_values_kB"] = double(keptBeyondValues) / 1e3;
    state.counters["peak_MB"] = double(peakBytes) / 1e6;
}
BENCHMARK(BM_ReadBvhBesidePlainStrtod)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// 100 frames of one fluid: every particle in every frame, in a shuffled but
// steady order, moving a little each frame.
const std::vector<RealflowData::BinFrame>& RealflowFrames()
{
    static const std::vector<RealflowData::BinFrame> frames = [] {
        std::vector<RealflowData::BinFrame> out(kRealflowFrames);
        for (int32_t f = 0; f < kRealflowFrames; ++f)
        {
            out[size_t(f)].m_particles.resize(kRealflowParticles);
            for (int32_t p = 0; p < kRealflowParticles; ++p)
            {
                RealflowData::BinParticle& particle = out[size_t(f)].m_particles[size_t(p)];
                particle.m_id = int32_t((int64_t(p) * 7919) % kRealflowParticles);
                particle.m_position[0] = float(p % 100) + float(f) * 0.01f;
                particle.m_position[1] = float(p / 100 % 100) - float(f) * 0.02f;
                particle.m_position[2] = float(p / 10000);
            }
        }
        return out;
    }();
    return frames;
}

// The floor: each particle's key appended to the track of its id.
void PlainAppend(const std::vector<RealflowData::BinFrame>& frames,
                 std::unordered_map<int32_t, std::vector<RealflowData::Key>>& tracks)
{
    for (size_t f = 0; f < frames.size(); ++f)
    {
        const float time = float(f) * RealflowData::kFrameSeconds;
        for (const RealflowData::BinParticle& particle : frames[f].m_particles)
            tracks[particle.m_id].push_back(
                {particle.m_position[0], particle.m_position[1], particle.m_position[2], time, 1.0f});
    }
}

void BM_BuildRealflowTracksBesidePlainAppend(benchmark::State& state)
{
    const std::vector<RealflowData::BinFrame>& frames = RealflowFrames();
    std::vector<double> ours, peers;
    bool failed = false;
    for (auto _ : state)
        PairedTurn(
            state, ours, peers,
            [&] {
                RealflowData::ParticleSet set;
                const double seconds = Bench::TimedSeconds([&] {
                    RealflowData::TrackBuilder builder(kRealflowFrames);
                    for (int32_t f = 0; f < kRealflowFrames; ++f)
                        failed |= !builder.AddFrame(frames[size_t(f)], f);
                    builder.Finish(false, set);
                });
                failed |= set.GetParticleCount() != uint32_t(kRealflowParticles) ||
                          set.m_tracks[0].m_keys.size() != size_t(kRealflowFrames);
                return seconds;
            },
            [&] {
                // Built afresh and released after the timing, as the
                // engine's tracks are.
                std::unordered_map<int32_t, std::vector<RealflowData::Key>> plain;
                const double seconds = Bench::TimedSeconds([&] { PlainAppend(frames, plain); });
                failed |= plain.size() != size_t(kRealflowParticles);
                return seconds;
            });
    if (failed)
    {
        state.SkipWithError("the tracks were not built whole");
        return;
    }
    ReportPairedRatios(state, ours, peers);
    state.counters["keys_M"] = double(kRealflowFrames) * kRealflowParticles / 1e6;
}
BENCHMARK(BM_BuildRealflowTracksBesidePlainAppend)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

} // namespace
