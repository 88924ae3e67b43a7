// Loading an object file of one million triangles, beside reading the same
// bytes into memory in one read and making the same buffers from them
// directly. Buffers keep only their CPU-side copy here (the device upload
// costs the same on both sides). Live heap bytes are counted, so each
// benchmark also reports its peak heap use beside the object's own size.
#include "Base/Ref.h"
#include "Core/File/FileStream.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Object.h"
#include "Resource/SubdivisionLevel.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Both counters are constant-initialised, so allocations made by other static initialisers before
// main are already counted.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

// Takes a positive size for an allocation and a negative one for a free. fetch_add returns the old
// total, so adding bytes again gives the total this call produced, even when other threads count
// at the same time.
void Count(int64_t bytes)
{
    const int64_t live = g_live.fetch_add(bytes) + bytes;
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends either when this total is stored or when
    // another thread has stored one at least as high. With live at 150 and peak at 120 the peak
    // becomes 150; a free normally leaves live below the peak and the loop does nothing.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live))
    {
    }
}

void* Allocate(size_t size)
{
    // malloc(0) may return null, which would look like exhausted memory here, so a zero-size
    // request asks for one byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    // Counts the usable size of the block, not the requested size. Free can ask for the same
    // number again from the pointer alone, so each add is matched by an equal subtraction without
    // storing a size beside the block.
    Count(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}

void* AllocateAligned(size_t size, std::align_val_t alignment)
{
    // posix_memalign rejects alignments below the size of a pointer, so a request for 4 is raised
    // to 8 on a 64-bit build.
    const size_t align = std::max(static_cast<size_t>(alignment), sizeof(void*));
    void* p = nullptr;
    if (posix_memalign(&p, align, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    Count(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}

void Free(void* p)
{
    if (!p)
        return;
    // The size has to be read before std::free, because the pointer may not be queried afterwards.
    // Blocks from posix_memalign are also released with std::free, so this one function serves
    // both allocators.
    Count(-static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}

} // namespace

// Replacing the global operators routes every ordinary new and delete in the program through the
// counters, library code included. Direct malloc calls are not seen. New and delete must stay
// replaced together, since a block counted on one side only would make g_live drift.
void* operator new(size_t size)
{
    return Allocate(size);
}
void* operator new[](size_t size)
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
// The size passed by the compiler is ignored, as Free takes the counted size from the allocator.
void operator delete(void* p, size_t) noexcept
{
    Free(p);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Free(p);
}

namespace {

using namespace Halvenmark;
using namespace Halvenmark::HalvenmarkResource;

constexpr uint32_t kTriangles = 1000000;
// A strip-like list over t / 2 reaches index t / 2 + 2, so a million triangles need 500,002
// vertices. The last triangle, 999,999, uses 499,999, 500,000 and 500,001, the final vertex.
constexpr uint32_t kVertices = kTriangles / 2 + 2;

class CpuVertexBuffer : public Core::BaseVertexBuffer
{
public:
    // Hands the array to the base class as the CPU-side copy; the caller gives up the pointer and
    // must not delete it. The size is in bytes, not elements.
    CpuVertexBuffer(uint8_t* data, uint32_t size) : m_size(size) { SetSystemMemoryData(data, true); }
    uint32_t GetSize() const override { return m_size; }

private:
    uint32_t m_size;
};

class CpuIndexBuffer : public Core::BaseIndexBuffer
{
public:
    CpuIndexBuffer(uint8_t* data, uint32_t size) : m_size(size) { SetSystemMemoryData(data); }
    uint32_t GetSize() const override { return m_size; }

private:
    uint32_t m_size;
};

class BenchGeometry : public MeshGeometry
{
public:
    // Left empty so that a geometry can be built, saved and loaded without a graphics device.
    void CreateGPUResources() override {}
};

// Makes the resource classes with CPU-only buffers.
class BenchLoader : public BaseObjectLoaderHandler
{
public:
    Object* CreateObject() override { return new Object(); }
    // Factories that return null belong to kinds that the benchmark object does not contain, such
    // as MDD files, morphs and scene nodes. Storing one of these in the object means giving its
    // factory a real result.
    MDDFile* CreateMDDFile() override { return nullptr; }
    ObjectLayer* CreateObjectLayer(Object* object) override { return new ObjectLayer(object); }
    Mesh* CreateMesh(ObjectLayer* layer) override { return new Mesh(layer); }
    SubdivisionLevel* CreateSubdivisionLevel(Mesh*) override { return new SubdivisionLevel(); }
    MeshGeometry* CreateMeshGeometry(Mesh*, SubdivisionLevel*) override { return new BenchGeometry(); }
    Material* CreateMaterial() override { return new Material(); }
    SubMaterial* CreateSubMaterial() override { return new SubMaterial(); }
    BaseMorph* CreateMorph() override { return nullptr; }
    Scenegraph::BaseNode* CreateSceneNode(Scenegraph::BaseNode*) override { return nullptr; }
    // The count is in indices of four bytes each, so 3,000,000 of them make a buffer of 12,000,000
    // bytes. Releasing the unique_ptr passes the array on to the buffer.
    Core::BaseIndexBuffer* CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t count) override
    {
        return new CpuIndexBuffer(data.release(), count * 4);
    }
    Core::BaseVertexBuffer* CreateVertexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t count,
                                               uint32_t elementSize) override
    {
        return new CpuVertexBuffer(data.release(), count * elementSize);
    }
    D3D11::Texture* GetDefaultTexture() override { return nullptr; }
    D3D11::Texture* GetDefaultNormalMap() override { return nullptr; }
    D3D11::Texture* LoadObjectTexture(const std::string&, bool, const std::string&) override { return nullptr; }
    D3D11::Texture* GetTexture(const std::string&) override { return nullptr; }
    ObjectHandle FindLoadedObject(const std::string&) override { return nullptr; }
    ObjectHandle LoadObject(const std::string&, int32_t) override { return nullptr; }
    ObjectHandle AddLoadedObject(Object*, const std::string&) override { return nullptr; }
    void ReleaseObject(ObjectHandle) override {}
    MDDHandle FindLoadedMDD(const std::string&) override { return nullptr; }
    MDDHandle LoadMDD(const std::string&) override { return nullptr; }
    void ReleaseMDD(MDDHandle) override {}
    PointLevelAnimation* CreatePointLevelAnimation() override { return nullptr; }
    ObjectNode* CreateObjectNode() override { return nullptr; }
    Scenegraph::Node* CreateMorphNode() override { return nullptr; }
    Scenegraph::Node* CreateMDDNode() override { return nullptr; }
    Scenegraph::Node* CreateSplineDeformerNode() override { return nullptr; }
    Scenegraph::Node* CreateClonerNode() override { return nullptr; }
    Scenegraph::SplineNode* CreateSplineNode() override { return nullptr; }
};

// Fills a whole stream with a repeating byte pattern; seed 1 gives 1, 8, 15 and so on, modulo 256.
// The values are not meaningful positions or normals, only distinct data of the right length. The
// caller receives the creation reference and has to adopt it.
Core::BaseVertexBuffer* MakeStream(uint32_t elementSize, uint8_t seed)
{
    const uint32_t size = kVertices * elementSize;
    auto* data = new uint8_t[size];
    for (uint32_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + seed);
    return new CpuVertexBuffer(data, size);
}

// One layer, one mesh, one geometry: positions, normals, one UV buffer in
// two slots, source points, a strip-like index list and one polygon a
// triangle. Written once per process.
const std::string& ObjectFilePath()
{
    // A function-local static runs the lambda on the first call only, so later calls return the
    // path without building or saving anything.
    static const std::string path = [] {
        Core::Ref<BenchLoader> loader(new BenchLoader(), Core::AdoptRef);
        Core::Ref<Object> object(new Object(), Core::AdoptRef);
        object->SetName("bench");
        ObjectLayer* layer = object->AddLayer(new ObjectLayer());
        auto* mesh = new Mesh(layer);
        auto* level = new SubdivisionLevel();
        auto* geometry = new BenchGeometry();
        Core::Ref<Core::BaseVertexBuffer> streams[4] = {
            Core::Ref<Core::BaseVertexBuffer>(MakeStream(12, 1), Core::AdoptRef),
            Core::Ref<Core::BaseVertexBuffer>(MakeStream(4, 2), Core::AdoptRef),
            Core::Ref<Core::BaseVertexBuffer>(MakeStream(8, 3), Core::AdoptRef),
            Core::Ref<Core::BaseVertexBuffer>(MakeStream(4, 4), Core::AdoptRef)};
        geometry->SetStream(streams[0].Get(), StreamPosition);
        geometry->SetStream(streams[1].Get(), StreamNormal);
        geometry->SetStream(streams[2].Get(), StreamUV0);
        // The same buffer goes into a second slot, so five slots refer to four distinct buffers.
        // The direct benchmark below relies on this when it reads four blocks.
        geometry->SetStream(streams[2].Get(), StreamUV1);
        geometry->SetStream(streams[3].Get(), StreamSourcePoint);
        auto* indices = new uint8_t[size_t(kTriangles) * 12];
        auto* corners = reinterpret_cast<uint32_t*>(indices);
        for (uint32_t t = 0; t < kTriangles; ++t)
        {
            // Integer division makes triangles 0 and 1 both use 0, 1, 2, while triangles 2 and 3
            // use 1, 2, 3.
            corners[3 * t] = t / 2;
            corners[3 * t + 1] = t / 2 + 1;
            corners[3 * t + 2] = t / 2 + 2;
        }
        geometry->SetIndexBuffer(new CpuIndexBuffer(indices, kTriangles * 12));
        for (uint32_t i = 0; i < 3 * kTriangles; ++i)
            geometry->m_polygonCorners.Add(corners[i]);
        for (uint32_t t = 0; t < kTriangles; ++t)
            geometry->m_polygonSizes.Add(3);
        // These counts are set by hand and must agree with the arrays and buffers above: three
        // corners for each triangle, one polygon for each triangle and one source point for each
        // vertex.
        geometry->m_triangleCount = kTriangles;
        geometry->m_polygonCount = kTriangles;
        geometry->m_cornerCount = 3 * kTriangles;
        geometry->m_vertexCount = kVertices;
        geometry->m_sourcePointCount = kVertices;
        geometry->m_bonePalette.Add(0);
        level->m_geometries.Add(geometry);
        mesh->m_levels.Add(level);
        layer->AddMesh(mesh);
        const std::string file = (std::filesystem::temp_directory_path() / "object_file_bench.hob").string();
        // Without the file neither benchmark has anything to measure, so the process stops here.
        if (!object->SaveToFile(file))
            std::abort();
        return file;
    }();
    return path;
}

// Measures the highest rise in live heap bytes since construction. Resetting g_peak to the current
// total drops earlier peaks: with a base of 10 MiB and a later peak of 60, MiB() gives 50. The
// peak is global, so a second instance would reset the measurement of the first.
struct Peak
{
    Peak() : base(g_live.load()) { g_peak.store(base); }
    double MiB() const { return double(g_peak.load() - base) / (1024.0 * 1024.0); }
    int64_t base;
};

void BM_LoadObjectFile(benchmark::State& state)
{
    // Asking for the path before the loop keeps building and saving the object out of the timings
    // and out of the peak.
    const std::string& path = ObjectFilePath();
    Core::Ref<BenchLoader> loader(new BenchLoader(), Core::AdoptRef);
    const double fileMiB = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    double peak = 0.0;
    for (auto _ : state)
    {
        Peak measure;
        // Created after the measurement starts and destroyed at the end of each iteration, so the
        // timing covers freeing the object as well as loading it.
        Core::Ref<Object> object(new Object(), Core::AdoptRef);
        if (!object->LoadFromFile(path, *loader))
            state.SkipWithError("the object file did not load");
        benchmark::DoNotOptimize(object.Get());
        // Overwritten each time round, so the reported counter is that of the last iteration.
        peak = measure.MiB();
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = fileMiB;
}
BENCHMARK(BM_LoadObjectFile)->Unit(benchmark::kMillisecond);

// The floor: the file in memory with one read, then every buffer and array
// of the object made from those bytes, as a loader that trusted the file
// and knew its layout would.
void BM_ReadBytesAndMakeBuffers(benchmark::State& state)
{
    const std::string& path = ObjectFilePath();
    double peak = 0.0;
    for (auto _ : state)
    {
        Peak measure;
        Core::FileStream file;
        if (!file.Open(path))
            state.SkipWithError("the object file did not open");
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[file.GetSize()]);
        file.Read(bytes.get(), file.GetSize());
        file.Close();
        // This offset holds only for the exact object that ObjectFilePath saves. Changing what is
        // stored there can move the first array, and everything read after this point would shift
        // with it.
        const uint8_t* at = bytes.get() + 272 + 312 + 64 + 516 * 0 + 4 + 48 + 26 * 4 + 4;
        std::vector<uint32_t> corners(3 * size_t(kTriangles)), sizes(kTriangles);
        // Copying with memcpy avoids reading 32-bit values through a byte pointer that may not be
        // aligned for them.
        std::memcpy(corners.data(), at, corners.size() * 4);
        at += corners.size() * 4;
        std::memcpy(sizes.data(), at, sizes.size() * 4);
        at += sizes.size() * 4;
        std::vector<Core::Ref<Core::BaseVertexBuffer>> buffers;
        // Each block is a 12-byte header followed by its data, and the first header word is the
        // data size in bytes. The UV buffer shared by two slots appears once, hence four blocks.
        for (int i = 0; i < 4; ++i)
        {
            uint32_t header[3];
            std::memcpy(header, at, 12);
            at += 12;
            auto* data = new uint8_t[header[0]];
            std::memcpy(data, at, header[0]);
            at += header[0];
            buffers.emplace_back(new CpuVertexBuffer(data, header[0]), Core::AdoptRef);
        }
        auto* indices = new uint8_t[size_t(kTriangles) * 12];
        std::memcpy(indices, at, size_t(kTriangles) * 12);
        Core::Ref<Core::BaseIndexBuffer> index(new CpuIndexBuffer(indices, kTriangles * 12), Core::AdoptRef);
        // Frees the file bytes while the copies live on. This does not lower the reported peak,
        // which already includes both: about 42 MB of file and as much again in arrays and
        // buffers, roughly 80 MiB.
        bytes.reset();
        benchmark::DoNotOptimize(index.Get());
        peak = measure.MiB();
    }
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_ReadBytesAndMakeBuffers)->Unit(benchmark::kMillisecond);

} // namespace
