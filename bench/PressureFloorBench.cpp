// The pressure floor's field on 128 x 128 cells per frame (a recording of
// moving blobs played frame by frame), beside a plain C++ loop making the
// same 7 x 7 gradient pass and four-neighbour spread with denormals
// flushed. The engine side counts heap blocks from the third frame on.
#include "HeapAccounting.h"

#include "Core/System/PressureFloor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace Halvenmark;

// Times one frame of the pressure floor's field against a hand-written loop, both fed by the same
// generated recording. The 64 frames are built before either timed loop starts, so their cost
// stays out of the results. The engine side hands the recording over once and then only advances
// the clock. The plain side carries its own state from one iteration to the next: current holds
// the last input, a the last field, and b the field being written.
constexpr int32_t kSide = 128;
constexpr int32_t kFrames = 64;

// Frames of two blobs circling the floor.
std::vector<std::vector<float>> MakeFrames()
{
    std::vector<std::vector<float>> frames(kFrames, std::vector<float>(size_t(kSide * kSide)));
    for (int32_t f = 0; f < kFrames; ++f)
    {
        // Dividing by kFrames makes the step from frame 63 back to frame 0 as large as the others.
        // The centre is at (104, 64) in frame 0 and at (64, 104) in frame 16.
        const float a = 6.2831853f * float(f) / float(kFrames);
        const float cx = 64.0f + 40.0f * std::cos(a), cy = 64.0f + 40.0f * std::sin(a);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                const float d = std::hypot(float(x) - cx, float(y) - cy);
                // Pressure falls linearly from 1 at the centre to 0 at 12 cells, so it is 0.75 at
                // 3 cells.
                frames[size_t(f)][size_t(y * kSide + x)] = std::max(0.0f, 1.0f - d / 12.0f);
            }
    }
    return frames;
}

void BM_PressureFloorField128(benchmark::State& state)
{
    const std::vector<std::vector<float>> frames = MakeFrames();
    std::vector<const float*> pointers;
    std::vector<double> times;
    for (int32_t f = 0; f < kFrames; ++f)
    {
        pointers.push_back(frames[size_t(f)].data());
        times.push_back(double(f) / 60.0);
    }
    Core::PressureFloor floor;
    floor.SetRecording(pointers.data(), times.data(), kFrames, kSide, kSide);
    int64_t frame = 0;
    int64_t before = 0;
    for (auto _ : state)
    {
        floor.Update(double(frame) / 60.0, 1.0 / 60.0);
        benchmark::DoNotOptimize(floor.GetField());
        if (++frame == 2)
            before = Bench::HeapAllocationCount();
    }
    // A total over the iterations from the third on, not a figure per frame. Runs too short to
    // have a third frame report 0.
    const double allocations = frame >= 3 ? double(Bench::HeapAllocationCount() - before) : 0.0;
    state.counters["allocations_from_3"] = allocations;
}
BENCHMARK(BM_PressureFloorField128)->Unit(benchmark::kMicrosecond);

// The same frames through the same passes, written out plainly.
void BM_PlainPressureField128(benchmark::State& state)
{
    const std::vector<std::vector<float>> frames = MakeFrames();
    std::vector<float> current(size_t(kSide * kSide)), delta(current.size()), peak(current.size());
    std::vector<float> a(current.size() * 2), b(current.size() * 2);
    int64_t frame = 0;
    for (auto _ : state)
    {
        const unsigned int saved = _mm_getcsr();
        // Sets flush-to-zero and denormals-are-zero, because the spread leaves ever smaller values
        // far from the blob. The saved mode comes back before the iteration ends.
        _mm_setcsr(saved | 0x8040u);
        const std::vector<float>& values = frames[size_t(frame++ % kFrames)];
        for (size_t i = 0; i < current.size(); ++i)
        {
            // Taken before current is overwritten; in the first iteration current is zero, so
            // delta is the whole frame.
            delta[i] = values[i] - current[i];
            current[i] = values[i];
            peak[i] = std::max(peak[i] * 0.98f, values[i]);
        }
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                const float c = delta[size_t(y * kSide + x)];
                float gx = 0.0f, gy = 0.0f, wsum = 0.0f;
                for (int32_t dy = -3; dy <= 3; ++dy)
                    for (int32_t dx = -3; dx <= 3; ++dx)
                    {
                        const int32_t nx = x + dx, ny = y + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= kSide || ny >= kSide)
                            continue;
                        const float d = c - delta[size_t(ny * kSide + nx)];
                        if (std::fabs(d) > 0.00001f)
                        {
                            const float r = std::sqrt(float(dx * dx + dy * dy));
                            // The weight falls with distance but stays positive: 0.89 at one cell,
                            // about 0.53 at the window's corner. So wsum is 0 only when no
                            // neighbour differs enough, and the test below then avoids 0 / 0.
                            const float w = 1.0f - r / 9.0f;
                            gx += w * d * float(dx) / r;
                            gy += w * d * float(dy) / r;
                            wsum += w;
                        }
                    }
                b[size_t(2 * (y * kSide + x))] = wsum > 0.0f ? gx / wsum : 0.0f;
                b[size_t(2 * (y * kSide + x) + 1)] = wsum > 0.0f ? gy / wsum : 0.0f;
            }
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                float sx = 0.0f, sy = 0.0f;
                if (x > 0)
                    sx += a[size_t(2 * (y * kSide + x - 1))], sy += a[size_t(2 * (y * kSide + x - 1) + 1)];
                if (x < kSide - 1)
                    sx += a[size_t(2 * (y * kSide + x + 1))], sy += a[size_t(2 * (y * kSide + x + 1) + 1)];
                if (y > 0)
                    sx += a[size_t(2 * ((y - 1) * kSide + x))], sy += a[size_t(2 * ((y - 1) * kSide + x) + 1)];
                if (y < kSide - 1)
                    sx += a[size_t(2 * ((y + 1) * kSide + x))], sy += a[size_t(2 * ((y + 1) * kSide + x) + 1)];
                float* out = &b[size_t(2 * (y * kSide + x))];
                // Edge cells still divide by four, so a missing neighbour counts as zero. With a
                // neighbour sum of 2.0 and a gradient of 0.1 this gives (0.5 - 0.1) * 0.995 =
                // 0.398.
                out[0] = (sx * 0.25f - out[0]) * 0.995f;
                out[1] = (sy * 0.25f - out[1]) * 0.995f;
            }
        // The new field becomes the next iteration's input. The old one can be reused uncleared,
        // since the gradient pass writes both components of each cell.
        a.swap(b);
        _mm_setcsr(saved);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_PlainPressureField128)->Unit(benchmark::kMicrosecond);

} // namespace
