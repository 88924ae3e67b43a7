/*
 * Times appending integers to Core::Array beside the same loop on std::vector, at 1,024 and 65,536
 * elements, and filling a SmallArray of pointers. Every iteration builds and destroys its own
 * container, so growth from empty and release are part of the measured time.
 */
#include "Core/System/Array.h"
#include "Core/System/SmallArray.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace Halvenmark;

void BM_ArrayAdd(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        Core::Array<int> a;
        for (int i = 0; i < n; ++i)
            a.Add(i);
        benchmark::DoNotOptimize(a.GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAdd)->Arg(1 << 10)->Arg(1 << 16);

void BM_StdVectorPushBack(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorPushBack)->Arg(1 << 10)->Arg(1 << 16);

void BM_SmallArrayInline(benchmark::State& state)
{
    for (auto _ : state)
    {
        Core::SmallArray<void*, 16> a;
        // Sixteen matches the array's template argument; its own address serves as the value.
        for (int i = 0; i < 16; ++i)
            a.Add(&a);
        benchmark::DoNotOptimize(&a);
    }
}
BENCHMARK(BM_SmallArrayInline);

} // namespace
