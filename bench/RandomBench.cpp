// Noise and sampling throughput. The reference loop does the same number of
// float evaluations of a plain polynomial, so the noise figures read as a
// multiple of "one trivial function call per point".

#include "Core/Math/FlowNoise.h"
#include "Core/Math/HashNoise.h"
#include "Core/Math/PerlinNoise.h"
#include "Core/Math/Sobol.h"
#include "Core/Math/ValueNoise.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Halvenmark;

// Evaluations per iteration. The point benchmarks report iterations times this number as items, so
// their rates are per evaluation.
constexpr int kPoints = 4096;

// Runs from -20 at i = 0 to about 50.8 at i = 4095 and changes sign near i = 1156, so both
// negative and positive inputs are covered. The step puts about 58 points in each unit interval.
float Coordinate(int i)
{
    return static_cast<float>(i) * 0.0173f - 20.0f;
}

void BM_ReferenceLoop(benchmark::State& state)
{
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kPoints; ++i)
        {
            const float x = Coordinate(i);
            // Evaluates 0.5x + 0.25x^2 - 0.125x^3 in nested form.
            sum += x * (0.5f + x * (0.25f - x * 0.125f));
        }
        // Makes the sum observable; otherwise the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ReferenceLoop);

void BM_PerlinNoise3(benchmark::State& state)
{
    // Built and initialised before the timed loop, so the figure holds evaluations alone.
    auto noise = std::make_unique<Core::PerlinNoise>();
    noise->Init(1);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kPoints; ++i)
        {
            const float x = Coordinate(i);
            // The points lie on the line (x, x / 2, 3 - x). The fractal, hash and value benchmarks
            // use the same points, which keeps their rates comparable.
            sum += noise->Noise3(x, 0.5f * x, 3.0f - x);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PerlinNoise3);

void BM_PerlinFractal3D(benchmark::State& state)
{
    auto noise = std::make_unique<Core::PerlinNoise>();
    noise->Init(1);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kPoints; ++i)
        {
            const float x = Coordinate(i);
            sum += noise->Fractal3D(x, 0.5f * x, 3.0f - x);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PerlinFractal3D);

void BM_HashNoise3(benchmark::State& state)
{
    auto noise = std::make_unique<Core::HashNoise3>(1u);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kPoints; ++i)
        {
            const float x = Coordinate(i);
            sum += (*noise)(x, 0.5f * x, 3.0f - x);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_HashNoise3);

void BM_ValueNoise3(benchmark::State& state)
{
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kPoints; ++i)
        {
            const float x = Coordinate(i);
            sum += Core::ValueNoise3(x, 0.5f * x, 3.0f - x, 7);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ValueNoise3);

// The per-frame work of a flow-noise owner.
void BM_FlowNoiseUpdate(benchmark::State& state)
{
    auto noise = std::make_unique<Core::FlowNoise>(1u, 0.5f);
    float time = 0.0f;
    for (auto _ : state)
    {
        noise->UpdateGradients(time);
        // Time carries over between iterations, so successive updates get a new time rather than
        // repeating one.
        time += 0.016f;
        benchmark::DoNotOptimize(noise->GetGradients());
    }
    // Items here are kSize for each update, not kPoints, so this rate does not compare directly
    // with the per-point ones.
    state.SetItemsProcessed(state.iterations() * Core::FlowNoise::kSize);
}
BENCHMARK(BM_FlowNoiseUpdate);

void BM_SobolSample(benchmark::State& state)
{
    for (auto _ : state)
    {
        float sum = 0.0f;
        // The first argument walks 0 to 4095 while the second cycles through 0 to 63: i = 70
        // passes 6.
        for (int i = 0; i < kPoints; ++i)
            sum += Sobol::Sample(static_cast<uint64_t>(i), static_cast<unsigned>(i & 63), 0x9E3779B9u);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SobolSample);

} // namespace
