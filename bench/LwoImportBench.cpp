// The LightWave road over an in-memory grid of quads with one surface and a
// UV map: the reader alone (chunks, checks and the per-layer finishing), the
// reader with the import's view of the object, and the whole import through
// the shared pipeline into CPU-side meshes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Resource/LightWave/LWLibAllocator.h"
#include "Resource/LightWave/LWObject.h"
#include "Resource/LightWave/LwoReader.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "TestSupport/LwoWriter.h"

namespace {

using namespace Halvenmark;
using HalvenmarkResource::LWLibAllocator;

// n x n quads on (n + 1)^2 points.
std::vector<uint8_t> GridFile(uint32_t n)
{
    TestSupport::LwoWriter w;
    w.Tags({"Grid"});
    std::vector<TestSupport::LwoWriter::Point> points;
    std::vector<TestSupport::LwoWriter::MapEntry> uvs;
    // Points are stored row by row, so point (x, y) has index y * (n + 1) + x. For n = 100 that
    // makes 10,201 points and 10,000 quads.
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
        {
            points.push_back({static_cast<float>(x), static_cast<float>(y), 0.0f});
            // UVs run from 0 to 1 across the grid. n must be at least 1, since it is the divisor.
            uvs.push_back({y * (n + 1) + x, {static_cast<float>(x) / n, static_cast<float>(y) / n}});
        }
    std::vector<std::vector<uint32_t>> quads;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
        {
            const uint32_t a = y * (n + 1) + x;
            // The corners go once around the quad. With n = 2 a row has three points, so the quad
            // at x = 1, y = 0 has a = 1 and corners 1, 2, 5, 4.
            quads.push_back({a, a + 1, a + n + 2, a + n + 1});
        }
    w.Points(points).Polygons("FACE", quads).VertexMap("TXUV", 2, "uv", uvs);
    // The surface carries the same name as the file's only tag, which is how the two are matched.
    w.Begin("SURF").S0("Grid").S0("").BeginSub("SMAN").F4(1.0f).End().End();
    return w.Finish();
}

// The callback has no argument for user data, so the bytes reach it through this global. It points
// at a local of the running benchmark, so each benchmark that goes through the callback must set
// it before its first read.
const std::vector<uint8_t>* g_file = nullptr;

// Serves the same bytes whatever file name is asked for. They are lent, not copied, and stay with
// the benchmark, so every other request has nothing to do and just succeeds.
bool FileCallback(const char*, int32_t request, void** data, uint64_t* size)
{
    if (request == HalvenmarkResource::kLwoReadFile)
    {
        *data = const_cast<uint8_t*>(g_file->data());
        *size = g_file->size();
    }
    return true;
}

void BM_LwoRead(benchmark::State& state)
{
    const std::vector<uint8_t> file = GridFile(static_cast<uint32_t>(state.range(0)));
    g_file = &file;
    HalvenmarkResource::LWFileCallback = FileCallback;
    for (auto _ : state)
    {
        // Lives for one iteration, so each read starts with a fresh allocator, and its clean-up
        // counts towards the measured time.
        LWLibAllocator scope;
        HalvenmarkResource::LwoObject* object = nullptr;
        benchmark::DoNotOptimize(HalvenmarkResource::LoadLWO2Object("grid.lwo", &object));
        benchmark::DoNotOptimize(object);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    // The argument is the side of the grid: 100 means 10,000 quads and 1000 means a million.
    state.counters["quads"] = static_cast<double>(state.range(0) * state.range(0));
}

void BM_LwoReadAndView(benchmark::State& state)
{
    const std::vector<uint8_t> file = GridFile(static_cast<uint32_t>(state.range(0)));
    g_file = &file;
    HalvenmarkResource::LWFileCallback = FileCallback;
    for (auto _ : state)
    {
        LWLibAllocator scope;
        HalvenmarkResource::LwoObject* object = nullptr;
        HalvenmarkResource::LoadLWO2Object("grid.lwo", &object);
        // Declared after the allocator and therefore destroyed before it, while the object it
        // views is still there.
        HalvenmarkResource::LWObjectModel model(object);
        benchmark::DoNotOptimize(model.GetLayers().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// Takes the bytes directly from memory, so it needs neither g_file nor the callback.
void BM_LwoImport(benchmark::State& state)
{
    const std::vector<uint8_t> file = GridFile(static_cast<uint32_t>(state.range(0)));
    HalvenmarkResource::ObjectImportProperties properties;
    properties.m_retainVertexData = 1;
    Core::Ref<HalvenmarkResource::Testing::RecordingObjectLoader> loader(
        new HalvenmarkResource::Testing::RecordingObjectLoader(), Core::AdoptRef);
    // The loader is given the address of a local, and it is taken back after the loop.
    loader->SetImportProperties(&properties);
    for (auto _ : state)
    {
        // A new object for each iteration, so every import starts from nothing; destroying it is
        // timed as well.
        Core::Ref<HalvenmarkResource::Object> object(new HalvenmarkResource::Object(), Core::AdoptRef);
        benchmark::DoNotOptimize(object->LoadLightwaveFromMemory(file.data(), file.size(), *loader));
    }
    loader->SetImportProperties(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// n triangles, each with a tag and a surface of its own, and n more that
// name tags no surface defines: the per-tag surface lookup.
std::vector<uint8_t> ManySurfacesFile(uint32_t n)
{
    TestSupport::LwoWriter w;
    std::vector<std::string> tags;
    // For n = 1000 there are 2000 tags, S0 to S1999, of which only S0 to S999 get a surface below.
    for (uint32_t i = 0; i < 2 * n; ++i)
        tags.push_back("S" + std::to_string(i));
    w.Tags(tags).Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // All triangles share the same three points, so geometry stays small and the tags and surfaces
    // make up the load.
    std::vector<std::vector<uint32_t>> triangles(2 * n, std::vector<uint32_t>{0, 1, 2});
    w.Polygons("FACE", triangles);
    std::vector<std::pair<uint32_t, uint32_t>> surfaceTags;
    // Triangle i gets tag i, so no two triangles share a tag.
    for (uint32_t i = 0; i < 2 * n; ++i)
        surfaceTags.push_back({i, i});
    w.PolygonTags("SURF", surfaceTags);
    for (uint32_t i = 0; i < n; ++i)
        w.Begin("SURF").S0(tags[i]).S0("").End();
    return w.Finish();
}

void BM_LwoReadManySurfaces(benchmark::State& state)
{
    const std::vector<uint8_t> file = ManySurfacesFile(static_cast<uint32_t>(state.range(0)));
    g_file = &file;
    HalvenmarkResource::LWFileCallback = FileCallback;
    for (auto _ : state)
    {
        LWLibAllocator scope;
        HalvenmarkResource::LwoObject* object = nullptr;
        benchmark::DoNotOptimize(HalvenmarkResource::LoadLWO2Object("many.lwo", &object));
        benchmark::DoNotOptimize(object);
    }
    // Counts every tag, with or without a surface of its own, hence twice the argument.
    state.counters["surfaces"] = static_cast<double>(2 * state.range(0));
}

} // namespace

BENCHMARK(BM_LwoRead)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LwoReadAndView)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LwoReadManySurfaces)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Stops at a side of 500, a quarter of the quads that the reader benchmarks go up to.
BENCHMARK(BM_LwoImport)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
