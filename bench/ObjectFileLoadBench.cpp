// Loading an object file of one million triangles, beside the least any
// loader could do with the same file: read its bytes into memory with one
// read and create the same device buffers straight from them. The load also
// reports its peak heap use against what the loaded object itself keeps
// (every buffer holds its CPU-side copy), counted through the global
// allocation functions of this program.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "HeapAccounting.h"
#include "Core/File/FileStream.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubdivisionLevel.h"

namespace {

using namespace Halvenmark;
using HalvenmarkResource::MeshGeometry;

// A grid of 1000 x 500 quads, two triangles each.
constexpr uint32_t kColumns = 1000;
constexpr uint32_t kRows = 500;
// The grid gives 1,000,000 triangles and, with one extra vertex along each side, 1001 x 501 =
// 501,501 vertices.
constexpr uint32_t kTriangles = kColumns * kRows * 2;
constexpr uint32_t kVertices = (kColumns + 1) * (kRows + 1);
// The streams an imported object typically carries.
constexpr uint32_t kStreams[] = {HalvenmarkResource::StreamPosition, HalvenmarkResource::StreamNormal,
                                 HalvenmarkResource::StreamUV0, HalvenmarkResource::StreamTangent,
                                 HalvenmarkResource::StreamSourcePoint};

// Builds one stream of the grid and passes its memory to the handler. Returns a buffer whose
// creation reference the caller must release.
Core::BaseVertexBuffer* MakeStream(HalvenmarkResource::BaseObjectLoaderHandler& handler, uint32_t kind)
{
    // The element size comes from the geometry class, and the branches below write 12, 8 or 4
    // bytes at the start of each element. A kind added to kStreams must have room for what its
    // branch writes.
    const uint32_t elementSize = MeshGeometry::GetStreamElementSize(kind);
    std::unique_ptr<uint8_t[]> data(new uint8_t[size_t(kVertices) * elementSize]);
    for (uint32_t v = 0; v < kVertices; ++v)
    {
        // Vertices are numbered along a row first, 1001 to a row, so vertex 1002 lies at x = 1, y
        // = 1.
        const float x = float(v % (kColumns + 1));
        const float y = float(v / (kColumns + 1));
        uint8_t* element = data.get() + size_t(v) * elementSize;
        if (kind == HalvenmarkResource::StreamPosition)
        {
            const float position[3] = {x, y, 0.0f};
            std::memcpy(element, position, sizeof(position));
        }
        else if (kind == HalvenmarkResource::StreamUV0)
        {
            // Dividing by the number of quads, not vertices, makes the last column and row land
            // exactly on 1.
            const float uv[2] = {x / kColumns, y / kRows};
            std::memcpy(element, uv, sizeof(uv));
        }
        else
        {
            // Each vertex is its own source point, which is why m_sourcePointCount is later set to
            // kVertices. The other kinds get one constant word.
            const uint32_t word = kind == HalvenmarkResource::StreamSourcePoint ? v : 0xFF8080FFu;
            std::memcpy(element, &word, sizeof(word));
        }
    }
    return handler.CreateVertexBuffer(std::move(data), kVertices, elementSize);
}

Core::BaseIndexBuffer* MakeIndices(HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    std::unique_ptr<uint8_t[]> data(new uint8_t[size_t(kTriangles) * 12]);
    uint32_t* indices = reinterpret_cast<uint32_t*>(data.get());
    for (uint32_t row = 0; row < kRows; ++row)
    {
        for (uint32_t column = 0; column < kColumns; ++column)
        {
            // The corners of a quad are a and b on this row, c and d on the next. The first quad
            // is 0, 1, 1001, 1002 and gives triangles 0, 1, 1001 and 1, 1002, 1001, both wound the
            // same way. The last quad has d = 501,500, the final vertex.
            const uint32_t a = row * (kColumns + 1) + column;
            const uint32_t b = a + 1;
            const uint32_t c = a + kColumns + 1;
            const uint32_t d = c + 1;
            const uint32_t quad[6] = {a, b, c, b, d, c};
            std::memcpy(indices, quad, sizeof(quad));
            // Six indices for each of 500,000 quads fill the 3,000,000 entries exactly, so the
            // grid size and the allocation must change together.
            indices += 6;
        }
    }
    return handler.CreateIndexBuffer(std::move(data), kTriangles * 3);
}

// The object file, written once per run, and what a direct load creates.
struct Fixture
{
    std::string path;
    uint64_t fileSize = 0;
    // Byte sizes in the order of kStreams, recorded while the object is built so that the direct
    // benchmark can create equal buffers without parsing the file.
    std::vector<uint32_t> vertexBufferSizes;
    uint32_t indexBufferSize = 0;
    // Stays false when there is no device or the save fails; both benchmarks check it before using
    // the other fields.
    bool ready = false;
};

// Builds and saves the object on the first call and returns the same result afterwards. The object
// itself is released when the lambda ends, so only the file and the recorded sizes remain.
const Fixture& SharedFixture()
{
    static Fixture fixture = [] {
        Fixture f;
        // Checked before anything is built, because the handler used below makes device buffers.
        if (!Bench::SharedRenderDevice().device)
            return f;
        Core::Ref<Fwd::ObjectLoaderHandler> handler(new Fwd::ObjectLoaderHandler(), Core::AdoptRef);
        Core::Ref<HalvenmarkResource::Object> object(handler->CreateObject(), Core::AdoptRef);
        HalvenmarkResource::ObjectLayer* layer = object->AddLayer(handler->CreateObjectLayer(object.Get()));
        HalvenmarkResource::Mesh* mesh = handler->CreateMesh(layer);
        layer->AddMesh(mesh);
        HalvenmarkResource::SubdivisionLevel* level = handler->CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        MeshGeometry* geometry = handler->CreateMeshGeometry(mesh, level);
        level->m_geometries.Add(geometry);
        for (uint32_t kind : kStreams)
        {
            Core::BaseVertexBuffer* buffer = MakeStream(*handler, kind);
            geometry->SetStream(buffer, kind);
            // The size is read before Release, which gives up the reference this loop holds; after
            // that the pointer should not be used here.
            f.vertexBufferSizes.push_back(buffer->GetSize());
            buffer->Release();
        }
        geometry->SetIndexBuffer(MakeIndices(*handler));
        f.indexBufferSize = kTriangles * 12;
        geometry->m_vertexCount = kVertices;
        geometry->m_sourcePointCount = kVertices;
        geometry->m_triangleCount = kTriangles;
        // Matches the largest position written by MakeStream: x runs to 1000 and y to 500.
        mesh->m_boundsMax[0] = float(kColumns);
        mesh->m_boundsMax[1] = float(kRows);

        f.path = (std::filesystem::temp_directory_path() / "hm_object_file_load_bench.hob").string();
        f.ready = object->SaveToFile(f.path);
        // file_size throws when the file does not exist, so it is asked only after a successful
        // save.
        f.fileSize = f.ready ? std::filesystem::file_size(f.path) : 0;
        return f;
    }();
    return fixture;
}

// The object file loaded as the player loads it, through the render-side
// handler, which makes the device buffers from the blocks the reader fills.
void BM_LoadObjectFile(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device or no object file");
        return;
    }
    Core::Ref<Fwd::ObjectLoaderHandler> handler(new Fwd::ObjectLoaderHandler(), Core::AdoptRef);
    int64_t ownBytes = 0;
    int64_t peakBytes = 0;
    for (auto _ : state)
    {
        // The baseline is taken after the handler exists and before the object does, so only
        // memory from creating and loading the object is counted.
        const int64_t before = Bench::LiveHeapBytes();
        Bench::ResetPeakHeapBytes();
        Core::Ref<HalvenmarkResource::Object> object(handler->CreateObject(), Core::AdoptRef);
        if (!object->LoadFromFile(fixture.path, *handler))
        {
            state.SkipWithError("the object file did not load");
            return;
        }
        benchmark::DoNotOptimize(object->GetNumLayers());
        // Read while the object is still alive, so it gives what the object keeps, whereas the
        // peak also includes temporary memory freed during the load. If live bytes go from 10 MB
        // to 52 MB with a peak of 55 MB, the object keeps 42 MB, the peak is 45 MB and the ratio
        // about 1.07.
        ownBytes = Bench::LiveHeapBytes() - before;
        peakBytes = Bench::PeakHeapBytes() - before;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.fileSize));
    state.counters["file_MB"] = double(fixture.fileSize) / 1e6;
    state.counters["object_MB"] = double(ownBytes) / 1e6;
    state.counters["peak_MB"] = double(peakBytes) / 1e6;
    // A ratio of 1 means the load never held more than the finished object; the test avoids
    // dividing by zero when no iteration has stored a size.
    state.counters["peak_over_object"] = ownBytes > 0 ? double(peakBytes) / double(ownBytes) : 0.0;
}
// UseRealTime bases the iteration count and the byte rate on elapsed time, so time spent waiting
// for the disk counts, which CPU time would leave out.
BENCHMARK(BM_LoadObjectFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the file's bytes read into memory with one read, and the same
// vertex and index buffers made from them directly.
void BM_ReadBytesAndCreateBuffers(benchmark::State& state)
{
    const Fixture& fixture = SharedFixture();
    if (!fixture.ready)
    {
        state.SkipWithError("no device or no object file");
        return;
    }
    for (auto _ : state)
    {
        Core::FileStream file;
        if (!file.Open(fixture.path))
        {
            state.SkipWithError("the object file did not open");
            return;
        }
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[fixture.fileSize]);
        // A short read counts as a failure, since the buffers would otherwise be made from
        // uninitialised bytes.
        if (file.Read(bytes.get(), fixture.fileSize) != fixture.fileSize)
        {
            state.SkipWithError("the object file did not read");
            return;
        }
        file.Close();
        std::vector<Core::Ref<D3D11::VertexBuffer>> buffers;
        // Buffers are cut one after another from the first byte of the file, by size alone. Their
        // contents therefore need not match the streams they stand for; the amount of data copied
        // does.
        uint64_t offset = 0;
        for (uint32_t size : fixture.vertexBufferSizes)
        {
            buffers.emplace_back(new D3D11::VertexBuffer(), Core::AdoptRef);
            // The range is checked before Create is called, so no buffer reads past the end of the
            // bytes.
            if (offset + size > fixture.fileSize || !buffers.back()->Create(size, false, bytes.get() + offset))
            {
                state.SkipWithError("a vertex buffer was not made");
                return;
            }
            offset += size;
        }
        Core::Ref<D3D11::IndexBuffer> indices(new D3D11::IndexBuffer(), Core::AdoptRef);
        if (offset + fixture.indexBufferSize > fixture.fileSize ||
            !indices->Create(fixture.indexBufferSize, false, bytes.get() + offset))
        {
            state.SkipWithError("the index buffer was not made");
            return;
        }
        // The buffers, the indices and the file bytes are all released at the end of the
        // iteration, so their release is part of the measured time.
        benchmark::DoNotOptimize(buffers.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.fileSize));
}
BENCHMARK(BM_ReadBytesAndCreateBuffers)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
