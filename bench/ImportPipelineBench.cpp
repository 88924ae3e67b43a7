// The import's common road over an in-memory grid of one million quads
// (filling, sorting, tangent frames, meshes, normals, vertex streams and the
// retained data), beside a plain loop that welds the same corners with a hash
// map, fans them and sums the same normals and tangents. A counting
// allocator shows what a second import of the same size asks of the heap, and
// the pools' reserved bytes per corner.

// The replaced allocation functions below pair malloc with free; seen
// through inlining, that pairing looks mismatched to the compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "Resource/ImportPolygonFill.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/Material.h"
#include "Resource/SubMaterial.h"

namespace {

// Both totals only ever rise, since freeing a block takes nothing off. The difference of two
// readings is thus what was asked for in between, not what is still held.
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_allocatedBytes{0};

// Relaxed order is enough, as the totals guard no other data. The function goes unused when the
// operators below are compiled out, hence the attribute.
[[maybe_unused]] void Count(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_allocatedBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
}

} // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Replaces the allocator for the whole program, so every operator new is counted, the benchmark
// library's included. Under AddressSanitizer these are left out, and the heap counters then stay
// at 0.
void* operator new(size_t size)
{
    Count(size);
    // malloc(0) may return null, which would look like a failure, while operator new must give a
    // real pointer even for no bytes.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}
// Forwards to the single form, so an array is counted once.
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void* operator new(size_t size, std::align_val_t alignment)
{
    Count(size);
    const size_t align = static_cast<size_t>(alignment);
    // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 *
    // 64 = 128, and 0 bytes become 64. Count has already noted the size asked for, not the rounded
    // one.
    void* block = std::aligned_alloc(align, ((size ? size : 1) + align - 1) / align * align);
    if (!block)
        throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }
#endif

namespace Halvenmark::Bench {
namespace {

using namespace HalvenmarkResource;

constexpr uint32_t kQuadsPerSide = 1000;
// One more point than quads along a side: 1001 x 1001 = 1,002,001 points for 1,000,000 quads.
constexpr uint32_t kPointsPerSide = kQuadsPerSide + 1;
constexpr uint32_t kPoints = kPointsPerSide * kPointsPerSide;
constexpr uint32_t kQuads = kQuadsPerSide * kQuadsPerSide;

// A gently curved grid with one texture coordinate per point.
const GroupedFaceSource& Grid()
{
    static const GroupedFaceSource grid = [] {
        GroupedFaceSource source;
        source.positions.reserve(kPoints);
        source.uvs.reserve(kPoints);
        for (uint32_t y = 0; y < kPointsPerSide; ++y)
            for (uint32_t x = 0; x < kPointsPerSide; ++x)
            {
                // Divided by the quads and not the points, so the last point lands on exactly 1.
                const float fx = static_cast<float>(x) / kQuadsPerSide;
                const float fy = static_cast<float>(y) / kQuadsPerSide;
                source.positions.push_back({fx, fy, 0.05f * std::sin(6.0f * fx) * std::cos(6.0f * fy)});
                source.uvs.push_back({fx, fy});
            }
        source.corners.reserve(size_t(kQuads) * 4);
        GroupedFaceSource::Group& group = source.groups.emplace_back();
        group.faces.reserve(kQuads);
        for (uint32_t y = 0; y < kQuadsPerSide; ++y)
            for (uint32_t x = 0; x < kQuadsPerSide; ++x)
            {
                // A face is its corner count and the place of its first corner, so it must be
                // added before its corners are: the sixth quad starts at 20.
                group.faces.push_back({4, static_cast<uint32_t>(source.corners.size())});
                // The corners go round the quad. At x = 2, y = 1, p is 1003 and they are 1003,
                // 1004, 2005 and 2004. Position and texture coordinate share one index, so
                // neighbouring quads weld fully.
                const uint32_t p = y * kPointsPerSide + x;
                for (const uint32_t corner : {p, p + 1, p + 1 + kPointsPerSide, p + kPointsPerSide})
                    source.corners.push_back({corner, 0, corner});
            }
        return source;
    }();
    return grid;
}

// One whole import of the grid into a fresh layer; what the import made is
// dropped after the call, as the next load would replace it.
struct GridImport
{
    // The handler and the temporary buffers last for all runs of this object, so memory the pools
    // gained in one import is there for the next. The handler is given the address of properties,
    // a member that outlives the destructor's Release.
    GridImport()
    {
        handler = new Test::MeshTestHandler;
        handler->SetImportProperties(&properties);
        buffers = AcquireTemporaryBuffers();
    }
    ~GridImport()
    {
        buffers->Release();
        handler->Release();
    }

    void Run()
    {
        const GroupedFaceSource& grid = Grid();
        Object* object = new Object;
        auto* subMaterial = new SubMaterial;
        auto* material = new Material;
        material->AddSubMaterial(subMaterial);
        object->AddMaterial(material);
        // The material chain is built from the inside out, and the creator's hold on each part is
        // dropped once it has been added. From here on only object is left to release.
        subMaterial->Release();
        material->Release();
        ObjectLayer* layer = object->AddLayer(std::make_unique<ObjectLayer>(object));

        buffers->Reset();
        // assign sets every vertex back to its default but keeps the vector's storage, so from the
        // second run on it asks nothing of the heap.
        points.assign(kPoints, ObjectLoadVertex());
        for (uint32_t p = 0; p < kPoints; ++p)
            points[p].m_position = grid.positions[p];
        layer->m_vertexCount = static_cast<int32_t>(kPoints);
        LayerImport import{ImportRoad::Grouped, *layer, *handler, points.data(), kPoints, {}};
        // Room for every face and corner up front, 1,000,000 and 4,000,000, before the fill writes
        // them.
        list.Allocate(kQuads, kQuads * 4);
        FillPolygonListFromGroups(*layer, list, grid, 0, points.data(), kPoints, false, false, false);
        // The order is fixed: the list is filled from the groups, then processed into the layer,
        // and the layer is finished last. The import works on points through a bare pointer, so
        // the vector must not grow meanwhile.
        PostProcessPolygonList(import, list, 1, 0);
        FinishLayerImport(import);
        benchmark::DoNotOptimize(layer->GetNumMeshes());
        // Letting the object go is part of the run, so its teardown is timed along with the
        // import.
        object->Release();
    }

    ObjectImportProperties properties;
    Test::MeshTestHandler* handler = nullptr;
    ObjectLoadTemporaryBuffers* buffers = nullptr;
    std::vector<ObjectLoadVertex> points;
    ImportPolygonList list;
};

void BM_ImportGrid(benchmark::State& state)
{
    GridImport import;
    import.Run();
    const uint64_t reserved = import.buffers->GetReservedBytes();
    int64_t allocations = 0;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        const int64_t before = g_allocations.load();
        const int64_t beforeBytes = g_allocatedBytes.load();
        import.Run();
        // Assigned, not summed: the counters show the last import alone, once everything reused
        // between runs has settled.
        allocations = g_allocations.load() - before;
        bytes = g_allocatedBytes.load() - beforeBytes;
    }
    // Four corners a quad make 4,000,000, so 200,000,000 reserved bytes would read as 50.
    state.counters["pool_bytes_per_corner"] = static_cast<double>(reserved) / (4.0 * kQuads);
    state.counters["pool_growth_bytes"] = static_cast<double>(import.buffers->GetReservedBytes() - reserved);
    state.counters["heap_allocations"] = static_cast<double>(allocations);
    state.counters["heap_mbytes"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_ImportGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same work by hand: weld corners on (point, texture coordinates), fan
// each quad, and sum face normals and texture tangents per vertex.
void BM_PlainWeldFanAndFrames(benchmark::State& state)
{
    // Fetched before the loop, so building the grid is never timed here either. The containers are
    // made inside it, and their allocation and release do count.
    const GroupedFaceSource& grid = Grid();
    for (auto _ : state)
    {
        struct Vertex
        {
            Core::Vector3 normal;
            Core::Vector3 tangent;
        };
        std::unordered_map<uint64_t, uint32_t> weld;
        weld.reserve(kPoints);
        std::vector<Vertex> vertices;
        vertices.reserve(kPoints);
        std::vector<uint32_t> indices;
        indices.reserve(size_t(kQuads) * 6);
        const auto& group = grid.groups[0];
        for (const GroupedFaceSource::Face& face : group.faces)
        {
            uint32_t ids[4];
            for (uint32_t k = 0; k < 4; ++k)
            {
                const GroupedFaceSource::Corner& corner = grid.corners[face.firstCorner + k];
                // The position fills the upper 32 bits and the texture coordinate the lower, so no
                // two different pairs share a key: position 1 with coordinate 1 gives 4294967297.
                const uint64_t key = uint64_t(corner.position) << 32 | corner.uv;
                // Offers the next free index, which is stored only if the key is new. Vertices are
                // thus numbered in order of first use, and the vertex pushed below always lands at
                // its stored index.
                auto [it, added] = weld.try_emplace(key, static_cast<uint32_t>(vertices.size()));
                if (added)
                    vertices.push_back({});
                ids[k] = it->second;
            }
            const GroupedFaceSource::Corner* c = &grid.corners[face.firstCorner];
            const Core::Vector3& p0 = grid.positions[c[0].position];
            // The edges run from the first corner to the second and to the fourth. One normal and
            // one tangent serve the whole quad, even where the surface bends it.
            const Core::Vector3 e1 = grid.positions[c[1].position] - p0;
            const Core::Vector3 e2 = grid.positions[c[3].position] - p0;
            Core::Vector3 normal = Core::Vector3Cross(e1, e2);
            normal.Normalise();
            const Core::Vector2& t0 = grid.uvs[c[0].uv];
            const float du1 = grid.uvs[c[1].uv].x - t0.x;
            const float dv1 = grid.uvs[c[1].uv].y - t0.y;
            const float du2 = grid.uvs[c[3].uv].x - t0.x;
            const float dv2 = grid.uvs[c[3].uv].y - t0.y;
            const float det = dv2 * du1 - dv1 * du2;
            // Guards the division when the texture edges are nearly parallel or very short. On
            // this grid they are 0.001 long and at right angles, so det is about 0.000001 and r is
            // 1. The scale does not alter the direction, and the tangent is normalised next.
            const float r = std::fabs(det) > 0.00001f ? 1.0f / det : 1.0f;
            Core::Vector3 tangent = (e1 * dv2 - e2 * dv1) * r;
            tangent.Normalise();
            for (uint32_t k = 0; k < 4; ++k)
            {
                // Unit vectors are summed, so each quad weighs the same whatever its area. An
                // inner vertex collects four of them, a corner of the grid one.
                vertices[ids[k]].normal += normal;
                vertices[ids[k]].tangent += tangent;
            }
            // The fan from corner 0 gives the triangles 0, 1, 2 and 0, 2, 3: six indices a quad,
            // which is what the reserve above allows for.
            for (const uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
                indices.push_back(ids[k]);
        }
        for (Vertex& vertex : vertices)
        {
            vertex.normal.Normalise();
            vertex.tangent.Normalise();
        }
        // Without these two the optimiser would be free to drop work whose results nobody reads.
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_PlainWeldFanAndFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace Halvenmark::Bench
