// Reading a mesh record of one million triangles (the bulk of an object
// file) beside the floor of the same work: copying the same bytes into
// memory and creating the same device buffers directly. The counters give
// the peak heap in use during one load over the mesh's own size, so a second
// full copy of the data would show as a ratio near 2.

// The replaced allocation functions below pair malloc with free; seen
// through inlining, that pairing looks mismatched to the compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <new>
#include <vector>

#include "BenchRenderDevice.h"
#include "Core/File/MemStream.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Resource/MeshTestHandler.h"

#if !defined(__SANITIZE_ADDRESS__)
// Switches the replaced allocation functions and the peak counter together: with the address
// sanitizer neither is compiled in, and just the mesh size is reported.
#define HM_BENCH_TRACK_HEAP 1
#endif

namespace {

// Bytes in live blocks, as the allocator sizes them. Both atomics are initialised at compile time,
// so allocations made by static constructors before main are counted correctly.
std::atomic<int64_t> g_inUse{0};
// Highest value of the running total since a benchmark last reset it.
std::atomic<int64_t> g_peak{0};

// Called from within the allocation functions, so it must not allocate. A sanitizer build has no
// caller for it, hence the attribute.
[[maybe_unused]] void Track(int64_t delta)
{
    // fetch_add returns the old total, so the change is added again to get the new one.
    const int64_t now = g_inUse.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    // Raises the peak without a lock. When another thread got in first, the failed exchange loads
    // its value into peak, and the loop ends once that is at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed))
    {
    }
}

} // namespace

// The sanitizers keep their own allocator; peak figures come from plain
// builds.
#if defined(HM_BENCH_TRACK_HEAP)
void* operator new(size_t size)
{
    // A request for 0 bytes still has to give a valid pointer, while malloc(0) may return null,
    // which would be taken for a failure.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    // Counts the usable size and not the requested one, because delete can ask for the same figure
    // again and so subtract exactly what was added.
    Track(int64_t(malloc_usable_size(block)));
    return block;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept
{
    // The size has to be read before the block is freed. Deleting null is allowed and changes
    // nothing.
    if (block)
        Track(-int64_t(malloc_usable_size(block)));
    std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
// The size passed in is ignored, since the total is kept in usable sizes.
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }
// Growable arrays allocate with an alignment.
void* operator new(size_t size, std::align_val_t alignment)
{
    const size_t align = static_cast<size_t>(alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // at an alignment of 64 become 128, and 0 bytes become 64.
    void* block = std::aligned_alloc(align, ((size ? size : 1) + align - 1) / align * align);
    if (!block)
        throw std::bad_alloc();
    Track(int64_t(malloc_usable_size(block)));
    return block;
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
// Blocks from aligned_alloc are released with free like any others, so the plain form does the
// work.
void operator delete(void* block, std::align_val_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::align_val_t) noexcept { operator delete(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { operator delete(block); }
#endif

namespace Halvenmark::Bench {
namespace {

using HalvenmarkResource::MeshGeometry;
using HalvenmarkResource::Test::MeshTestHandler;

// Gives 708 x 708 = 501,264 vertices, too many for 16-bit indices.
constexpr uint32_t kSide = 708; // 707 x 707 quads: 999,698 triangles

// The saved mesh with the places of its parts, so the direct benchmark can copy the same bytes
// without parsing.
struct Record
{
    std::vector<uint8_t> bytes;
    // The divisor of the peak ratio. Headers are left out: 22,055,616 bytes of streams, 11,996,376
    // of indices and 9,996,984 of lists make 44,048,976.
    uint64_t meshBytes = 0; // buffers and arrays the loaded mesh holds
    // Where the stored buffers and the indices lie in the bytes.
    std::vector<std::pair<size_t, uint32_t>> buffers;
    size_t indexOffset = 0;
    uint32_t indexBytes = 0;
    uint64_t listBytes = 0; // palette, corners and sizes
    uint32_t vertexCount = 0;
};

// Makes one buffer from the values, with `size` bytes per vertex, and sets it under each kind
// given. Two kinds then share a buffer, as both UV sets do, which is why nine kinds come to eight
// stored buffers.
template <typename T>
void AddStream(MeshTestHandler& handler, MeshGeometry& geometry, const std::vector<T>& values, uint32_t size,
               std::initializer_list<uint32_t> kinds)
{
    Core::BaseVertexBuffer* buffer = handler.MakeStream(values, size);
    for (uint32_t kind : kinds)
        geometry.SetStream(buffer, kind);
    // Gives up the maker's reference, leaving the buffer to the geometry.
    buffer->Release();
}

// Built on the first call and kept for the process, so both benchmarks read the same bytes. They
// call it before their loops, which keeps the building out of the timing and the record's own
// memory inside the base figure.
const Record& MillionTriangles()
{
    static Record record = [] {
        Record r;
        Core::Ref<MeshTestHandler> handler = Core::MakeRefAdopted(new MeshTestHandler);
        Fwd::Mesh mesh;
        auto* level = new Fwd::SubdivisionLevel;
        mesh.m_levels.Add(level);
        auto* geometry = new Fwd::MeshGeometry;
        level->m_geometries.Add(geometry);
        const uint32_t v = kSide * kSide;
        std::vector<float> positions(size_t(v) * 3), uvs(size_t(v) * 2), fertilizer(v, 0.5f);
        std::vector<uint32_t> packed(v, 0x8080FFu), sources(v);
        for (uint32_t i = 0; i < v; ++i)
        {
            // A flat grid numbered row by row, with z left at 0: vertex 709 lies at x = 1, y = 1.
            positions[i * 3] = float(i % kSide);
            positions[i * 3 + 1] = float(i / kSide);
            uvs[i * 2] = float(i % kSide) / kSide;
            uvs[i * 2 + 1] = float(i / kSide) / kSide;
            sources[i] = i;
        }
        AddStream(*handler, *geometry, positions, 12, {HalvenmarkResource::StreamPosition});
        AddStream(*handler, *geometry, packed, 4, {HalvenmarkResource::StreamNormal});
        AddStream(*handler, *geometry, packed, 4, {HalvenmarkResource::StreamColour});
        AddStream(*handler, *geometry, uvs, 8, {HalvenmarkResource::StreamUV0, HalvenmarkResource::StreamUV1});
        AddStream(*handler, *geometry, fertilizer, 4, {HalvenmarkResource::StreamFertilizer});
        AddStream(*handler, *geometry, packed, 4, {HalvenmarkResource::StreamTangent});
        AddStream(*handler, *geometry, packed, 4, {HalvenmarkResource::StreamPointNormal});
        AddStream(*handler, *geometry, sources, 4, {HalvenmarkResource::StreamSourcePoint});
        std::vector<uint32_t> indices;
        // Exactly 707 x 707 x 6 = 2,999,094 indices, so the vector does not grow while it is
        // filled.
        indices.reserve(size_t(kSide - 1) * (kSide - 1) * 6);
        for (uint32_t y = 0; y + 1 < kSide; ++y)
        {
            for (uint32_t x = 0; x + 1 < kSide; ++x)
            {
                // Two triangles share the diagonal from a to a + 709. For the first quad they are
                // 0, 1, 709 and 0, 709, 708, while the polygon lists its corners once around as 0,
                // 1, 709, 708.
                const uint32_t a = y * kSide + x;
                indices.insert(indices.end(), {a, a + 1, a + kSide + 1, a, a + kSide + 1, a + kSide});
                for (uint32_t c : {a, a + 1, a + kSide + 1, a + kSide})
                    geometry->m_polygonCorners.Add(c);
                geometry->m_polygonSizes.Add(4);
            }
        }
        geometry->SetIndexBuffer(handler->MakeIndices(indices));
        geometry->m_triangleCount = uint32_t(indices.size() / 3);
        geometry->m_vertexCount = v;
        geometry->m_polygonCount = uint32_t(geometry->m_polygonSizes.GetCount());
        geometry->m_cornerCount = uint32_t(geometry->m_polygonCorners.GetCount());
        // A single entry, which is the 1 in the size sums below.
        geometry->m_bonePalette.Add(0);

        Core::MemStream stream;
        mesh.Save(stream);
        r.bytes.assign(stream.GetData(), stream.GetData() + stream.GetSize());
        r.vertexCount = v;
        // Layout: mesh header, level count, geometry header, 26 slots,
        // palette, corners, sizes, then 8 buffers and the indices.
        size_t at = 64 + 4 + 48 + 26 * 4 + 4 * (1 + geometry->m_cornerCount + geometry->m_polygonCount);
        // The count must match the number of AddStream calls above. A stored buffer has 12 bytes
        // ahead of its data, the first word being the data's size, so the walk moves on by 12 +
        // size.
        for (int i = 0; i < 8; ++i)
        {
            uint32_t size;
            // Copied with memcpy because the position in a byte array need not suit a 32-bit read.
            std::memcpy(&size, r.bytes.data() + at, 4);
            r.buffers.emplace_back(at + 12, size);
            r.meshBytes += size;
            at += 12 + size;
        }
        r.indexOffset = at;
        r.indexBytes = uint32_t(indices.size() * 4);
        r.listBytes = 4ull * (1 + geometry->m_cornerCount + geometry->m_polygonCount);
        r.meshBytes += r.indexBytes + r.listBytes;
        return r;
    }();
    return record;
}

// Base is the heap in use when the last iteration began, and the peak was reset at the same
// moment, so the ratio describes that one iteration. A value near 1 means the load held little
// beyond the mesh itself.
void ReportPeak(benchmark::State& state, int64_t base, uint64_t meshBytes)
{
#if defined(HM_BENCH_TRACK_HEAP)
    state.counters["peak_over_mesh"] = double(g_peak.load() - base) / double(meshBytes);
#else
    (void)base;
#endif
    state.counters["mesh_MB"] = double(meshBytes) / (1 << 20);
}

void BM_MeshRecordLoad(benchmark::State& state)
{
    if (!SharedRenderDevice().device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Record& record = MillionTriangles();
    Core::Ref<MeshTestHandler> handler = Core::MakeRefAdopted(new MeshTestHandler);
    int64_t base = 0;
    for (auto _ : state)
    {
        // Taken anew in each iteration, so the record, the handler and the benchmark's own memory
        // do not count towards the peak.
        base = g_inUse.load();
        g_peak.store(base);
        Core::MemStream stream;
        // The stream is opened straight on the shared record. The cast removes const for the call
        // alone; the bytes must stay unchanged for later iterations and the other benchmark.
        stream.Open(const_cast<uint8_t*>(record.bytes.data()), record.bytes.size(), 0);
        // Destroyed at the end of the iteration, so the time covers releasing the mesh as well as
        // loading it.
        auto mesh = std::make_unique<Fwd::Mesh>();
        if (!mesh->Load(stream, *handler))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(mesh.get());
    }
    ReportPeak(state, base, record.meshBytes);
    // Counts the whole record, headers included. The direct benchmark uses the same figure, which
    // makes the two rates comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(record.bytes.size()));
}
BENCHMARK(BM_MeshRecordLoad)->Unit(benchmark::kMillisecond);

void BM_SameBytesAndBuffersDirectly(benchmark::State& state)
{
    if (!SharedRenderDevice().device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Record& record = MillionTriangles();
    int64_t base = 0;
    for (auto _ : state)
    {
        base = g_inUse.load();
        g_peak.store(base);
        std::vector<Core::Ref<D3D11::VertexBuffer>> buffers;
        // For each stored buffer, one heap copy serves both as the source for the device buffer
        // and as the system memory copy handed to it. The raw pointer is not freed here.
        for (const auto& [offset, size] : record.buffers)
        {
            auto* data = new uint8_t[size];
            std::memcpy(data, record.bytes.data() + offset, size);
            auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
            buffer->Create(size, false, data);
            buffer->SetSystemMemoryData(data, true);
            buffers.push_back(buffer);
        }
        // The indices follow the same pattern, with one copy that is handed over.
        auto* indexData = new uint8_t[record.indexBytes];
        std::memcpy(indexData, record.bytes.data() + record.indexOffset, record.indexBytes);
        auto indices = Core::MakeRefAdopted(new D3D11::IndexBuffer);
        indices->Create(record.indexBytes, false, indexData, false);
        indices->SetSystemMemoryData(indexData);
        // The polygon lists the mesh keeps.
        std::unique_ptr<uint8_t[]> polygonLists(new uint8_t[record.listBytes]);
        // The lists start after the headers at 64 + 4 + 48 + 104 = 220 bytes and lie next to each
        // other, so one copy takes all three. The offset must follow the layout used when the
        // record was built.
        std::memcpy(polygonLists.get(), record.bytes.data() + 64 + 4 + 48 + 26 * 4, record.listBytes);
        benchmark::DoNotOptimize(polygonLists.get());
    }
    ReportPeak(state, base, record.meshBytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(record.bytes.size()));
}
BENCHMARK(BM_SameBytesAndBuffersDirectly)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Halvenmark::Bench
