// Importing a Wavefront OBJ of one million triangles end to end, as the
// player does: the file read and parsed, the shared import pipeline (weld,
// sort, tangent frames, meshes, normals, vertex streams, retained data) and
// the device buffers made through the render-side loader handler. Beside it:
// the reader alone; assimp reading the same file with triangulation, joined
// vertices, smooth normals and tangents (the yardstick); and the object file
// of the same object loaded through the same handler. Each reports its peak
// heap, counted through the global allocation functions of this program
// (assimp's allocations included).
//
// The OBJ is generated once per run into the temporary folder: a grid of
// 1000 x 500 quads, two triangles each, with texture coordinates and no
// normals, over a gently waved surface so that the normals mean something.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchRenderDevice.h"
#include "HeapAccounting.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/WavefrontObjLoader.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kColumns = 1000;
constexpr uint32_t kRows = 500;
constexpr uint32_t kTriangles = kColumns * kRows * 2;

std::string MakeObjText()
{
    std::string text;
    text.reserve(48u * 1024u * 1024u);
    char line[96];
    text += "# a waved grid of quads, two triangles each\no grid\n";
    for (uint32_t y = 0; y <= kRows; ++y)
    {
        for (uint32_t x = 0; x <= kColumns; ++x)
        {
            const float height = 0.05f * std::sin(0.07f * float(x)) * std::cos(0.05f * float(y));
            int n = std::snprintf(line, sizeof(line), "v %.4f %.4f %.5f\n", 0.01f * float(x), 0.01f * float(y), height);
            text.append(line, size_t(n));
            n = std::snprintf(line, sizeof(line), "vt %.5f %.5f\n", float(x) / kColumns, float(y) / kRows);
            text.append(line, size_t(n));
        }
    }
    text += "g grid\nusemtl surface\n";
    for (uint32_t y = 0; y < kRows; ++y)
    {
        for (uint32_t x = 0; x < kColumns; ++x)
        {
            // 1-based, texture coordinates numbered as the positions.
            const uint32_t a = y * (kColumns + 1) + x + 1;
            const uint32_t b = a + 1;
            const uint32_t c = a + kColumns + 1;
            const uint32_t d = c + 1;
            int n = std::snprintf(line, sizeof(line), "f %u/%u %u/%u %u/%u\n", a, a, b, b, d, d);
            text.append(line, size_t(n));
            n = std::snprintf(line, sizeof(line), "f %u/%u %u/%u %u/%u\n", a, a, d, d, c, c);
            text.append(line, size_t(n));
        }
    }
    return text;
}

// The loader as the player has it, with the import options lent.
struct Loader
{
    Loader() : handler(new Fwd::ObjectLoaderHandler(), Core::AdoptRef) { handler->SetImportProperties(&properties); }
    ~Loader() { handler->SetImportProperties(nullptr); }

    HalvenmarkResource::ObjectImportProperties properties;
    Core::Ref<Fwd::ObjectLoaderHandler> handler;
};

struct Fixture
{
    std::string objPath;
    std::string hobPath;
    uint64_t objBytes = 0;
    uint64_t hobBytes = 0;
    bool ready = false;
};

const Fixture& SharedFixture()
{
    static Fixture fixture = [] {
        Fixture f;
        if (!Bench::SharedRenderDevice().device)
            return f;
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        f.objPath = (folder / "hm_obj_import_bench.obj").string();
        f.hobPath = (folder / "hm_obj_import_bench.hob").string();
        {
            const std::string text = MakeObjText();
            std::ofstream out(f.objPath, std::ios::binary | std::ios::trunc);
            out.write(text.data(), std::streamsize(text.size()));
            if (!out)
                return f;
        }
        f.objBytes = std::filesystem::file_size(f.objPath);
        Loader loader;
        Core::Ref<HalvenmarkResource::Object> object(loader.handler->CreateObject(), Core::AdoptRef);
        if (!object->LoadWavefront(f.objPath, *loader.handler) || !object->SaveToFile(f.hobPath))
            return f;
        f.hobBytes = std::filesystem::file_size(f.hobPath);
        f.ready = true;
        return f;
    }();
    return fixture;
}

// Runs `load` once per iteration and reports its peak heap above what was
// live before it.
template <typename Load>
void MeasureLoads(benchmark::State& state, uint64_t fileBytes, Load load)
{
    int64_t peakBytes = 0;
    for (auto _ : state)
    {
        const int64_t before = Bench::LiveHeapBytes();
        Bench::ResetPeakHeapBytes();
        if (!load())
        {
            state.SkipWithError("the load failed");
            return;
        }
        peakBytes = std::max(peakBytes, Bench::PeakHeapBytes() - before);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes));
    state.counters["file_MB"] = double(fileBytes) / 1e6;
    state.counters["peak_MB"] = double(peakBytes) / 1e6;
    state.counters["triangles"] = double(kTriangles);
}

void BM_ImportObjToDeviceBuffers(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device, or the OBJ did not import");
        return;
    }
    Loader loader;
    MeasureLoads(state, fixture.objBytes, [&] {
        Core::Ref<HalvenmarkResource::Object> object(loader.handler->CreateObject(), Core::AdoptRef);
        const bool loaded = object->LoadWavefront(fixture.objPath, *loader.handler);
        benchmark::DoNotOptimize(object->GetNumLayers());
        return loaded && object->GetNumLayers() == 1;
    });
}
BENCHMARK(BM_ImportObjToDeviceBuffers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The reader's share: the file read and parsed into its tables.
void BM_ReadObjTables(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device, or the OBJ did not import");
        return;
    }
    MeasureLoads(state, fixture.objBytes, [&] {
        HalvenmarkResource::WavefrontObjLoader file;
        const bool read = file.Load(fixture.objPath);
        benchmark::DoNotOptimize(file.m_corners.GetCount());
        return read && file.m_corners.GetCount() == int32_t(kTriangles * 3);
    });
}
BENCHMARK(BM_ReadObjTables)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_AssimpReadObj(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device, or the OBJ did not import");
        return;
    }
    MeasureLoads(state, fixture.objBytes, [&] {
        Assimp::Importer importer;
        const aiScene* scene =
            importer.ReadFile(fixture.objPath, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                   aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace);
        uint32_t faces = 0;
        for (uint32_t m = 0; scene && m < scene->mNumMeshes; ++m)
            faces += scene->mMeshes[m]->mNumFaces;
        benchmark::DoNotOptimize(faces);
        return faces == kTriangles;
    });
}
BENCHMARK(BM_AssimpReadObj)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same object from its object file, through the same handler.
void BM_LoadObjectFileOfTheObj(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device, or the OBJ did not import");
        return;
    }
    Loader loader;
    MeasureLoads(state, fixture.hobBytes, [&] {
        Core::Ref<HalvenmarkResource::Object> object(loader.handler->CreateObject(), Core::AdoptRef);
        const bool loaded = object->LoadFromFile(fixture.hobPath, *loader.handler);
        benchmark::DoNotOptimize(object->GetNumLayers());
        return loaded && object->GetNumLayers() == 1;
    });
}
BENCHMARK(BM_LoadObjectFileOfTheObj)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
