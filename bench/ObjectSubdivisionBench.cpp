// Two GPU subdivision levels of a 10,000-vertex object layer per frame on
// the software rasteriser, beside a plain C++ loop making the same averages
// (positions twice, corner and vertex texture coordinates, colours) on every
// processor. The GPU side reads one word back per frame, so its time holds
// the GPU's work. The GPU bytes per vertex of the layer's topology and of
// each level are reported as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/LayerTopology.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayerShaders.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/EdgeTable.h"
#include "Resource/ObjectLayer.h"

namespace {

using namespace Halvenmark;

// Vertices per side, so the grid has 99 * 99 = 9,801 quads. Both benchmarks start from this grid.
constexpr uint32_t kSide = 100;
constexpr uint32_t kVertices = kSide * kSide;

struct Grid
{
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> corners;
};

Grid MakeGrid()
{
    Grid g;
    for (uint32_t y = 0; y + 1 < kSide; ++y)
        for (uint32_t x = 0; x + 1 < kSide; ++x)
        {
            g.sizes.push_back(4);
            // Goes around each quad along y first. For x = 1, y = 2 the corners are 201, 301, 302,
            // 202.
            g.corners.insert(g.corners.end(),
                             {y * kSide + x, (y + 1) * kSide + x, (y + 1) * kSide + x + 1, y * kSide + x + 1});
        }
    return g;
}

// A layer of one mesh whose geometry is the grid, geometry vertex i being
// layer vertex i.
struct BenchLayer
{
    HalvenmarkResource::ObjectLayer layer;
    // Initialised before the constructor body runs, which reads it. It is also kept for the
    // benchmark, which triangulates the same polygons.
    Grid grid = MakeGrid();

    BenchLayer()
    {
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            HalvenmarkResource::RetainedVertex v;
            // Column and row give x and z, and a repeating pattern gives a height from 0 to 0.4,
            // so the surface is not flat. Vertex 103: x = 3, 721 % 5 = 1 gives height 0.1, z = 1.
            v.position[0] = float(i % kSide);
            v.position[1] = float((i * 7) % 5) * 0.1f;
            v.position[2] = float(i / kSide);
            layer.m_retainedVertices.push_back(v);
        }
        auto* mesh = new Fwd::Mesh(&layer);
        layer.AddMesh(mesh);
        auto* level = new Fwd::SubdivisionLevel;
        mesh->m_levels.Add(level);
        auto* geometry = new Fwd::MeshGeometry;
        level->m_geometries.Add(geometry);
        for (uint32_t s : grid.sizes)
            geometry->m_polygonSizes.Add(s);
        for (uint32_t c : grid.corners)
            geometry->m_polygonCorners.Add(c);
        geometry->m_vertexCount = kVertices;
        std::vector<uint32_t> sources(kVertices);
        for (uint32_t i = 0; i < kVertices; ++i)
            sources[i] = i;
        auto* stream = new D3D11::VertexBuffer;
        if (stream->Create(kVertices * 4, false, sources.data()))
        {
            // The source array is a local that ends with the constructor, so the stream gets a
            // heap copy that outlives it. This is done only if the buffer could be created.
            auto* copy = new uint8_t[kVertices * 4];
            std::memcpy(copy, sources.data(), kVertices * 4);
            stream->SetSystemMemoryData(copy, true);
        }
        geometry->SetStream(stream, HalvenmarkResource::StreamSourcePoint);
        // Gives up the constructor's reference; the geometry holds the stream from here.
        stream->Release();
    }
};

uint64_t Bytes(const D3D11::StructuredBuffer* buffer)
{
    // A buffer that was not made counts as zero bytes, which lets the sums below list optional
    // buffers.
    return buffer ? uint64_t(buffer->m_elementCount) * buffer->m_elementSize : 0;
}

uint64_t TopologyBytes(const Fwd::LayerTopology& t)
{
    uint64_t bytes = 0;
    // The list holds pointers, so no buffer reference is copied, and std::addressof gets the
    // holder's own address even if its type overloads the & operator.
    for (const Fwd::BufferRef* b :
         {std::addressof(t.m_edgePairBuffer), std::addressof(t.m_vertexPolygonListBuffer), std::addressof(t.m_vertexPolygonVertexBuffer),
          std::addressof(t.m_vertexNeighbourListBuffer), std::addressof(t.m_vertexNeighbourIndexBuffer), std::addressof(t.m_smoothingListBuffer),
          std::addressof(t.m_smoothingIndexBuffer), std::addressof(t.m_chunkIndexBuffer), std::addressof(t.m_chunkPositionBuffer), std::addressof(t.m_polygonListBuffer),
          std::addressof(t.m_polygonMeshBuffer), std::addressof(t.m_polygonIndexBuffer), std::addressof(t.m_polygonGeometryIndexBuffer), std::addressof(t.m_polygonEdgeBuffer),
          std::addressof(t.m_edgeBuffer), std::addressof(t.m_edgeCountBuffer), std::addressof(t.m_polygonCountBuffer), std::addressof(t.m_subpatchWeightBuffer)})
        bytes += Bytes(b->Get());
    return bytes;
}

// A level's own buffers plus what one frame draws from the cache for it:
// two position sets, colours, vertex and corner texture coordinates.
uint64_t LevelBytes(const Fwd::LayerSubdivisionLevel& l)
{
    uint64_t bytes = 0;
    for (const Fwd::BufferRef* b :
         {std::addressof(l.m_parentIndexBuffer), std::addressof(l.m_subpatchWeightBuffer), std::addressof(l.m_vertexPolygonBuffer), std::addressof(l.m_indexBuffer),
          std::addressof(l.m_cornerSourceBuffer), std::addressof(l.m_vertexCountBuffer), std::addressof(l.m_edgeCountBuffer), std::addressof(l.m_triangleCountBuffer),
          std::addressof(l.m_edgeBuffer), std::addressof(l.m_polygonEdgeBuffer), std::addressof(l.m_vertexPolygonListBuffer), std::addressof(l.m_vertexPolygonVertexBuffer),
          std::addressof(l.m_smoothingListBuffer), std::addressof(l.m_smoothingIndexBuffer), std::addressof(l.m_vertexNeighbourListBuffer),
          std::addressof(l.m_vertexNeighbourIndexBuffer), std::addressof(l.m_weightMapListBuffer), std::addressof(l.m_weightMapValueBuffer)})
        bytes += Bytes(b->Get());
    // Cached streams are computed, not looked up: 44 bytes per vertex (two positions of 16, a
    // colour of 4, coordinates of 8) and 8 per index element. With 1,000 vertices and 6,000
    // indices that adds 44,000 + 48,000 = 92,000 bytes. The index buffer must exist, as it is read
    // directly here.
    return bytes + uint64_t(l.m_vertexCount) * (16 + 16 + 4 + 8) + uint64_t(l.m_indexBuffer->m_elementCount) * 8;
}

void GiveBack(D3D11::RenderTargetCache& cache, D3D11::StructuredBuffer* buffer)
{
    // Null is skipped because a frame may leave some streams unset. Unlocking returns the buffer
    // to the cache for a later frame to take.
    if (buffer)
        cache.UnlockEntry(cache.m_structuredBuffers, buffer);
}

void BM_GPUSubdivideTwoLevels(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    BenchLayer bench;
    Fwd::LayerTopology topology;
    // The layer's base buffers come first, then the two levels refined from that topology. Both
    // happen before timing, so a frame measures only the averaging.
    topology.CreateGeometryBuffers(bench.layer);
    topology.EnsureSubdivisionLevels(bench.layer, 2);

    // The layer's own streams, as its per-vertex buffers hold them.
    std::vector<float> positions(kVertices * 4, 0.005f);
    // Copies x, y and z, 12 of each vertex's 16 bytes, and leaves the fourth float at the 0.005 it
    // was filled with.
    for (uint32_t i = 0; i < kVertices; ++i)
        std::memcpy(&positions[4 * i], bench.layer.m_retainedVertices[i].position, 12);
    std::vector<uint32_t> colours(kVertices, 0xFF804020u);
    std::vector<float> vertexUvs(kVertices * 2, 0.5f);
    // Corner coordinates are stored per triangle corner, so their count comes from the fan and not
    // from the grid's own corners: two triangles, or six entries, per quad.
    const std::vector<uint32_t> fan = Fwd::FanTriangulate(bench.grid.sizes.data(), bench.grid.corners.data(),
                                                          uint32_t(bench.grid.sizes.size()));
    std::vector<float> cornerUvs(fan.size() * 2, 0.25f);
    Fwd::BufferRef positionBuffer = Fwd::MakeLayerBuffer(kVertices, 16, positions.data());
    Fwd::BufferRef colourBuffer = Fwd::MakeLayerBuffer(kVertices, 4, colours.data());
    Fwd::BufferRef vertexUvBuffer = Fwd::MakeLayerBuffer(kVertices, 8, vertexUvs.data());
    Fwd::BufferRef cornerUvBuffer = Fwd::MakeLayerBuffer(uint32_t(fan.size()), 8, cornerUvs.data());
    // One 16-byte element the CPU can read, enough for the first position of the result.
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!positionBuffer || !cornerUvBuffer || !staging->CreateStaging(1, 16))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    // Holds plain pointers, so the buffer references above must live as long as these streams are
    // used.
    const Fwd::LayerStreams streams{positionBuffer.Get(), colourBuffer.Get(), vertexUvBuffer.Get(),
                                    cornerUvBuffer.Get()};
    Fwd::ObjectLayerShaders shaders;
    Fwd::RenderContext ctx;

    auto frame = [&] {
        Fwd::ObjectDeformContext& deform = ctx.m_objectDeformContext;
        // Starts from the base level again and forgets the previous frame's streams, which have
        // already gone back to the cache.
        deform.Reset();
        // The two calls are identical; the deform context carries the progress. The first takes
        // the layer's streams to level 1, and the second goes on from the level 1 results left in
        // the context.
        topology.Subdivide(bench.layer, ctx, shaders.GetSubdivisionShader(), streams);
        topology.Subdivide(bench.layer, ctx, shaders.GetSubdivisionShader(), streams);
        if (deform.m_deformedVertices)
        {
            Platform::Gpu::Box box;
            // A box over a buffer counts in bytes, so this covers just the first position.
            box.right = 16;
            box.bottom = 1;
            setup.context->CopySubresourceRegion(staging->m_buffer.Get(), 0, 0, 0, 0,
                                                 deform.m_deformedVertices->m_buffer.Get(), 0, &box);
            Platform::Gpu::MappedSubresource mapped;
            // Mapping for reading has to wait until the copy, and the subdivision it depends on,
            // is done. Without it the loop would time only the submission. Unmap follows only a
            // successful map.
            if (setup.context->Map(staging->m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
                setup.context->Unmap(staging->m_buffer.Get(), 0);
        }
        // What the frame's end does: the last level's streams go back.
        for (D3D11::StructuredBuffer* b : {deform.m_deformedVertices, deform.m_undeformedVertices, deform.m_uvs[0],
                                           deform.m_vertexUvs, deform.m_colours})
            GiveBack(cache, b);
        // The pointers have been handed back by now, but the level number is still in the context;
        // 2 means that both calls took effect.
        return deform.m_subdivisionLevel == 2;
    };
    // One untimed frame links the programs and fills the cache.
    if (!frame())
    {
        state.SkipWithError("subdivision did not run");
        return;
    }
    // The return value was checked in the untimed frame and is not examined here.
    for (auto _ : state)
        frame();
    // Counts the base layer's vertices, not the refined ones, as the CPU benchmark does, so the
    // two rates compare.
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
    state.counters["layer_topology_bytes_per_vertex"] = double(TopologyBytes(topology)) / kVertices;
    // Levels are numbered from 1 in the counter names, since the base layer is level 0.
    for (int32_t l = 0; l < topology.m_subdivisionLevels.GetCount(); ++l)
    {
        const Fwd::LayerSubdivisionLevel& level = *topology.m_subdivisionLevels[l];
        state.counters["level" + std::to_string(l + 1) + "_vertices"] = level.m_vertexCount;
        state.counters["level" + std::to_string(l + 1) + "_bytes_per_vertex"] =
            double(LevelBytes(level)) / level.m_vertexCount;
    }
}
// Wall time is used because the rasteriser's work may run on threads other than the one calling
// the loop.
BENCHMARK(BM_GPUSubdivideTwoLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refinement tables the CPU loop averages over, two levels deep.
struct CpuLevel
{
    uint32_t vertices = 0;
    // For each new vertex, up to four vertices of the previous level to average; a negative entry
    // is an unused slot.
    std::vector<HalvenmarkResource::SubdivisionElement> parents;
    std::vector<uint32_t> cornerSources; // base, codes per triangle corner
    // The polygons of this level, kept because they are the input for refining the next one.
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> corners;
};

CpuLevel Refine(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& corners, uint32_t vertices)
{
    CpuLevel out;
    HalvenmarkResource::EdgeTable edges;
    // The edge table comes first because both the element table and the topology are built from
    // it.
    HalvenmarkResource::BuildEdgeTable(edges, corners.data(), sizes.data(), uint32_t(sizes.size()), vertices);
    out.vertices = HalvenmarkResource::BuildElementTable(out.parents, corners.data(), sizes.data(),
                                                         uint32_t(sizes.size()), vertices, edges);
    HalvenmarkResource::SubdivisionTopology topology;
    HalvenmarkResource::BuildSubdivisionTopology(topology, corners.data(), sizes.data(), uint32_t(sizes.size()),
                                                 vertices, edges);
    out.sizes = topology.m_faceSizes;
    out.corners = topology.m_indices;
    std::vector<uint32_t> offsets;
    // Start of each polygon's corners in the fan-triangulated list. An n-sided polygon makes n - 2
    // triangles, so 3n - 6 corners: three quads start at 0, 6 and 12. The offset advances before p
    // does, so it uses the size of the polygon just recorded.
    for (uint32_t p = 0, o = 0; p < sizes.size(); o += 3 * sizes[p] - 6, ++p)
        offsets.push_back(o);
    // Fans out each refined polygon in the same order as the triangle corners. A quad whose first
    // corner is 4 gives 4, 5, 6 and then 4, 6, 7. Each corner stores where its parent polygon
    // starts in the previous level's list, together with its packed codes.
    for (uint32_t q = 0, first = 0; q < out.sizes.size(); first += out.sizes[q], ++q)
        for (uint32_t j = 2; j < out.sizes[q]; ++j)
            for (uint32_t c : {first, first + j - 1, first + j})
                out.cornerSources.insert(out.cornerSources.end(),
                                         {offsets[topology.m_parentPolygons[q]], topology.m_cornerCodes[c]});
    return out;
}

// Runs a job over [0, n) in equal slices on a fixed set of threads.
class WorkerPool
{
public:
    // Both barriers expect the workers plus the thread calling Run. The threads start in the body,
    // once every member they use has been initialised, including those declared after the thread
    // list.
    explicit WorkerPool(unsigned threads) : m_count(threads), m_start(threads + 1), m_done(threads + 1)
    {
        for (unsigned t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t] {
                for (;;)
                {
                    m_start.arrive_and_wait();
                    // Checked right after waking and before the job is touched. A stopping worker
                    // does not arrive at the second barrier, so the destructor must not wait
                    // there.
                    if (m_stop)
                        return;
                    // Rounded up so that the slices cover the whole range, then clamped to its
                    // end. With n = 10 and 4 threads the slice is 3: 0-3, 3-6, 6-9, 9-10. With n =
                    // 5 it is 2 and the last thread gets the empty range 5-5, so jobs must accept
                    // one.
                    const uint32_t slice = (m_n + m_count - 1) / m_count;
                    const uint32_t begin = std::min(m_n, slice * t);
                    m_job(begin, std::min(m_n, begin + slice));
                    m_done.arrive_and_wait();
                }
            });
    }
    ~WorkerPool()
    {
        // Set before the workers are released; otherwise they would run the last job again and
        // then wait at the second barrier for good. Joining them afterwards keeps the barriers
        // alive until no thread uses them.
        m_stop = true;
        m_start.arrive_and_wait();
        for (std::thread& t : m_threads)
            t.join();
    }
    void Run(uint32_t n, const std::function<void(uint32_t, uint32_t)>& job)
    {
        // Written without a lock, because the workers are parked at the start barrier and see the
        // values only after it opens. For the same reason Run must not be called from two threads
        // at once.
        m_n = n;
        m_job = job;
        m_start.arrive_and_wait();
        // Returns only when each slice is done, so a job may capture the caller's locals by
        // reference.
        m_done.arrive_and_wait();
    }

private:
    unsigned m_count;
    std::barrier<> m_start;
    std::barrier<> m_done;
    std::vector<std::thread> m_threads;
    // One copy is called by the workers at the same time, so a job may write only to what belongs
    // to its own slice.
    std::function<void(uint32_t, uint32_t)> m_job;
    uint32_t m_n = 0;
    std::atomic<bool> m_stop{false};
};

float InverseCount(uint32_t count)
{
    // Meant for counts of 1 to 4. Anything else gives 1, so a caller that can have no inputs must
    // handle zero itself.
    return count == 4 ? 0.25f : (count == 3 ? 0.33333334f : (count == 2 ? 0.5f : 1.0f));
}

// Averages vertices with kWidth floats each from the previous level into this one. The arrays must
// be different, since other threads read the input while this slice is written.
template <int kWidth>
void AverageRange(const float* in, float* out, const CpuLevel& level, uint32_t begin, uint32_t end)
{
    for (uint32_t i = begin; i < end; ++i)
    {
        const auto& e = level.parents[i];
        float sum[kWidth];
        // Slot 0 is read without a check, so each vertex needs at least one parent there. With
        // parents 5, 9, -1, -1 and width 2, the first output float is (in[10] + in[18]) * 0.5.
        for (int c = 0; c < kWidth; ++c)
            sum[c] = in[size_t(e.vertices[0]) * kWidth + c];
        uint32_t count = 1;
        for (int k = 1; k < 4; ++k)
        {
            // Skips the slot instead of ending the loop, so unused entries need not be at the end.
            if (e.vertices[k] < 0)
                continue;
            for (int c = 0; c < kWidth; ++c)
                sum[c] += in[size_t(e.vertices[k]) * kWidth + c];
            ++count;
        }
        for (int c = 0; c < kWidth; ++c)
            out[size_t(i) * kWidth + c] = sum[c] * InverseCount(count);
    }
}

void BM_CpuSubdivideTwoLevelsAllCores(benchmark::State& state)
{
    const Grid grid = MakeGrid();
    std::vector<CpuLevel> levels;
    levels.push_back(Refine(grid.sizes, grid.corners, kVertices));
    // The second level is refined from the first one's polygons and vertex count, so the order
    // matters. The tables are built before timing, like the GPU levels.
    levels.push_back(Refine(levels[0].sizes, levels[0].corners, levels[0].vertices));
    // Six triangle corners per polygon, which holds because MakeGrid makes only quads: 9,801 * 6 =
    // 58,806.
    const uint32_t fanCorners = uint32_t(grid.sizes.size()) * 6;

    // Index 0 is the base layer and 1 and 2 are the refined levels. The second position set stands
    // beside the first as the undeformed one does on the GPU side.
    std::vector<float> positions[3], rest[3], vertexUvs[3], cornerUvs[3];
    std::vector<uint32_t> colours[3];
    const uint32_t counts[3] = {kVertices, levels[0].vertices, levels[1].vertices};
    // Halved because each triangle corner takes two words in the table.
    const uint32_t cornerCounts[3] = {fanCorners, uint32_t(levels[0].cornerSources.size() / 2),
                                      uint32_t(levels[1].cornerSources.size() / 2)};
    for (int l = 0; l < 3; ++l)
    {
        // Filling the arrays here keeps allocation and first use of the memory out of the timed
        // loop. Constant values are enough, as the work done does not depend on them.
        positions[l].assign(size_t(counts[l]) * 4, 0.5f);
        rest[l].assign(size_t(counts[l]) * 4, 0.5f);
        vertexUvs[l].assign(size_t(counts[l]) * 2, 0.25f);
        colours[l].assign(counts[l], 0xFF804020u);
        cornerUvs[l].assign(size_t(cornerCounts[l]) * 2, 0.125f);
    }
    // The hardware count can be reported as 0, hence the minimum of one thread. The calling thread
    // takes no slice and waits inside Run.
    WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()));
    for (auto _ : state)
    {
        for (int l = 0; l < 2; ++l)
        {
            const CpuLevel& level = levels[l];
            // Run returns only after the whole level is written, so level 2 reads finished level 1
            // data.
            pool.Run(level.vertices, [&](uint32_t begin, uint32_t end) {
                AverageRange<4>(positions[l].data(), positions[l + 1].data(), level, begin, end);
                AverageRange<4>(rest[l].data(), rest[l + 1].data(), level, begin, end);
                AverageRange<2>(vertexUvs[l].data(), vertexUvs[l + 1].data(), level, begin, end);
                for (uint32_t i = begin; i < end; ++i)
                {
                    // Channels are summed separately as integers; four bytes reach at most 1,020.
                    // The division truncates, so 128 and 129 average to 128.
                    uint32_t sum[4] = {0, 0, 0, 0};
                    uint32_t count = 0;
                    for (int32_t parent : level.parents[i].vertices)
                    {
                        if (parent < 0)
                            continue;
                        for (int c = 0; c < 4; ++c)
                            sum[c] += (colours[l][parent] >> (8 * c)) & 0xFF;
                        ++count;
                    }
                    uint32_t packed = 0;
                    for (int c = 0; c < 4; ++c)
                        packed |= std::min(sum[c] / count, 255u) << (8 * c);
                    colours[l + 1][i] = packed;
                }
            });
            // A second pass, because corner coordinates are indexed by triangle corner and not by
            // vertex, so the range differs.
            pool.Run(cornerCounts[l + 1], [&](uint32_t begin, uint32_t end) {
                for (uint32_t i = begin; i < end; ++i)
                {
                    const uint32_t base = level.cornerSources[2 * i];
                    const uint32_t codes = level.cornerSources[2 * i + 1];
                    float sum[2] = {0, 0};
                    uint32_t count = 0;
                    for (int k = 0; k < 4; ++k)
                    {
                        uint32_t code = (codes >> (8 * k)) & 0xFF;
                        // 255 marks an unused byte, so a corner can average fewer than four
                        // inputs.
                        if (code == 255)
                            continue;
                        // Codes name polygon corners, but the data lies in fan order. A quad's fan
                        // is 0, 1, 2, 0, 2, 3, so corners 0 to 2 sit at their own positions and
                        // corner 3 at position 5. With base 12, code 3 reads entry 17, floats 34
                        // and 35.
                        code = code == 3 ? 5 : code;
                        sum[0] += cornerUvs[l][2 * (base + code)];
                        sum[1] += cornerUvs[l][2 * (base + code) + 1];
                        ++count;
                    }
                    // Without any source the coordinates become zero; InverseCount would return 1
                    // for a count of zero.
                    const float inverse = count ? InverseCount(count) : 0.0f;
                    cornerUvs[l + 1][2 * i] = sum[0] * inverse;
                    cornerUvs[l + 1][2 * i + 1] = sum[1] * inverse;
                }
            });
        }
        // Marks the last level's results as used, so the compiler cannot drop the work as
        // unneeded.
        benchmark::DoNotOptimize(positions[2].data());
        benchmark::DoNotOptimize(cornerUvs[2].data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
    state.counters["threads"] = std::max(1u, std::thread::hardware_concurrency());
}
// Wall time again: the pool's threads do the averaging, and the calling thread's CPU time would
// miss nearly all of it.
BENCHMARK(BM_CpuSubdivideTwoLevelsAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
