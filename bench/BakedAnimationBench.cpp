// Replaying baked animations a frame an iteration. Meshing: SurfaceNet's
// Generate on a frame of 50,000 surface cells of a 128^3 grid (a ball's
// shell, cut to that count), beside a plain surface-nets loop over the same
// cells (vertices, face neighbours, eight relaxation passes, the quads of
// the crossed edges and their normals) on arrays made once. Lightmaps:
// decoding a 1024 x 1024 animation of 4,096 tiles at a frame that blends
// every tile between two blocks, beside a plain loop that blends the same
// two blocks of each tile with the same grain. Both sides count the heap
// blocks taken by one frame after the timed ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "HeapAccounting.h"
#include "Resource/BakedLightmapAnimation.h"
#include "Resource/BakedSurfaceNet.h"
#include "Resource/SurfaceNet.h"

namespace Halvenmark::Bench {
namespace {

constexpr int32_t kBakedGrid = 128;
constexpr int32_t kBakedCells = 50000;
constexpr uint32_t kLightmapSide = 1024;

// The surface cells of a ball of radius 52 about the grid's centre, in grid
// order, cut to kBakedCells.
std::vector<uint32_t> BallShellCells()
{
    const int32_t n = kBakedGrid;
    const float c = 63.5f, r = 52.0f;
    // Corners, not cells: 128 cells along an axis have 129 corners. The ball's surface cells lie
    // between 11 and 115 on each axis, clear of the grid's sides.
    std::vector<uint8_t> inside(size_t(n + 1) * (n + 1) * (n + 1));
    for (int32_t z = 0; z <= n; ++z)
        for (int32_t y = 0; y <= n; ++y)
            for (int32_t x = 0; x <= n; ++x)
            {
                const float dx = float(x) - c, dy = float(y) - c, dz = float(z) - c;
                inside[size_t(x + (n + 1) * (y + (n + 1) * z))] = dx * dx + dy * dy + dz * dz < r * r ? 1 : 0;
            }
    std::vector<uint8_t> volume(size_t(n) * n * n);
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
            {
                // Bit k is set when corner k is inside, with the low bit of k as the x offset,
                // then y, then z: k = 5 is the corner at x + 1, y, z + 1. A cell wholly outside
                // gives 0, one wholly inside 255.
                uint32_t mask = 0;
                for (int32_t k = 0; k < 8; ++k)
                    mask |= uint32_t(inside[size_t((x + (k & 1)) + (n + 1) * ((y + ((k >> 1) & 1)) +
                                                                           (n + 1) * (z + ((k >> 2) & 1))))])
                            << k;
                volume[size_t(x + n * (y + n * z))] = uint8_t(mask);
            }
    HalvenmarkResource::BakedSurfaceNet grid;
    grid.m_sizeX = grid.m_sizeY = grid.m_sizeZ = n;
    HalvenmarkResource::SurfaceNet lister;
    (void)lister.Allocate(grid);
    // Counting first gives the buffer its exact length, as ListCells is handed only a pointer.
    std::vector<uint32_t> cells(size_t(lister.CountCells(volume.data())));
    lister.ListCells(cells.data(), volume.data());
    // The min keeps resize from padding a shorter list with zero cells. A cut leaves the shell
    // open, so some quads at its edge lack a cell.
    cells.resize(std::min<size_t>(cells.size(), kBakedCells));
    return cells;
}

const std::vector<uint32_t>& BakedBenchCells()
{
    // Built on the first call and shared, so both meshers work on the same cells and the listing
    // stays out of the timed loops.
    static const std::vector<uint32_t> cells = BallShellCells();
    return cells;
}

void BM_SurfaceNetGenerate(benchmark::State& state)
{
    const std::vector<uint32_t>& cells = BakedBenchCells();
    HalvenmarkResource::BakedSurfaceNet record;
    record.m_sizeX = record.m_sizeY = record.m_sizeZ = kBakedGrid;
    // The limit is exactly the frame's cell count, so a longer list would need a larger value
    // here.
    record.m_maxCellsPerFrame = int32_t(cells.size());
    HalvenmarkResource::SurfaceNet net;
    if (!net.Allocate(record))
    {
        state.SkipWithError("the mesher refused the grid");
        return;
    }
    // One untimed run first, so that first-use costs fall outside the loop.
    net.Generate(cells.data(), int32_t(cells.size()));
    for (auto _ : state)
    {
        net.Generate(cells.data(), int32_t(cells.size()));
        benchmark::DoNotOptimize(net.GetPositions());
    }
    const int64_t before = HeapAllocationCount();
    net.Generate(cells.data(), int32_t(cells.size()));
    state.counters["heap_allocations_per_frame"] = double(HeapAllocationCount() - before);
    state.counters["cells"] = double(cells.size());
    state.counters["triangles"] = double(net.GetTriangleCount());
}
BENCHMARK(BM_SurfaceNetGenerate)->Unit(benchmark::kMicrosecond);

// The yardstick: surface nets written out plainly over preallocated arrays.
struct PlainSurfaceNet
{
    // A cell has up to six face neighbours and up to three quads of six indices, hence 6 and 18
    // per cell. In the grid, -1 means that no cell is there.
    explicit PlainSurfaceNet(size_t capacity)
        : grid(size_t(kBakedGrid) * kBakedGrid * kBakedGrid, -1), a(capacity * 3), b(capacity * 3),
          normals(capacity * 3), neighbours(capacity * 6), first(capacity), count(capacity), indices(capacity * 18)
    {
    }

    // Needs n within the constructor's capacity, distinct cells and a grid full of -1, which it
    // restores before returning. Normals, indices and the triangle count are valid until the next
    // call.
    void Mesh(const uint32_t* cells, int32_t n)
    {
        const int32_t s = kBakedGrid, sy = s, sz = s * s;
        const float inv = 1.0f / float(s);
        for (int32_t i = 0; i < n; ++i)
        {
            // A cell packs x, y and z into its low three bytes and the corner mask into the top
            // one: 0x0F030201 is the cell (1, 2, 3) with mask 15.
            const int32_t x = int32_t(cells[i] & 255), y = int32_t(cells[i] >> 8 & 255), z = int32_t(cells[i] >> 16 & 255);
            a[3 * i] = float(x) * inv, a[3 * i + 1] = float(y) * inv, a[3 * i + 2] = float(z) * inv;
            normals[3 * i] = normals[3 * i + 1] = normals[3 * i + 2] = 0.0f;
            // All cells are entered before the neighbour search below, since a neighbour may come
            // later in the list.
            grid[size_t(x + sy * y + sz * z)] = i;
        }
        int32_t used = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t x = int32_t(cells[i] & 255), y = int32_t(cells[i] >> 8 & 255), z = int32_t(cells[i] >> 16 & 255);
            first[size_t(i)] = used;
            // On a side, a step would leave the grid or land in another row: from x = 127, at + 1
            // is x = 0 of the next row. Such cells get no neighbours and so keep their position.
            if (x > 0 && y > 0 && z > 0 && x < s - 1 && y < s - 1 && z < s - 1)
            {
                const int32_t at = x + sy * y + sz * z;
                for (int32_t d : {-1, 1, -sy, sy, -sz, sz})
                    if (grid[size_t(at + d)] >= 0)
                        neighbours[size_t(used++)] = grid[size_t(at + d)];
            }
            count[size_t(i)] = used - first[size_t(i)];
        }
        // A pass reads one buffer and writes the other, so the result doesn't depend on the cell
        // order. After the swap, from holds the newest positions, which the normals below use.
        float* from = a.data();
        float* to = b.data();
        for (int32_t pass = 0; pass < 8; ++pass)
        {
            for (int32_t i = 0; i < n; ++i)
            {
                const int32_t k = count[size_t(i)];
                if (k == 0)
                {
                    // The copy is needed although the vertex doesn't move: the next pass reads
                    // this buffer and would find old values.
                    std::memcpy(to + 3 * i, from + 3 * i, 12);
                    continue;
                }
                const float share = 1.0f / float(k);
                float mx = 0, my = 0, mz = 0;
                for (int32_t j = 0; j < k; ++j)
                {
                    const float* q = from + 3 * neighbours[size_t(first[size_t(i)] + j)];
                    mx += q[0] * share, my += q[1] * share, mz += q[2] * share;
                }
                // A quarter of the old position and three quarters of the neighbours' mean: 0.5
                // with a mean of 0.54 moves to 0.53.
                to[3 * i] = 0.25f * from[3 * i] + 0.75f * mx;
                to[3 * i + 1] = 0.25f * from[3 * i + 1] + 0.75f * my;
                to[3 * i + 2] = 0.25f * from[3 * i + 2] + 0.75f * mz;
            }
            std::swap(from, to);
        }
        const std::array<uint16_t, 256>& edges = HalvenmarkResource::SurfaceNet::CrossedEdges();
        int32_t written = 0;
        const auto quad = [&](int32_t d, int32_t qa, int32_t qb, int32_t c0, bool outside) {
            if (d < 0 || qa < 0 || qb < 0)
                return;
            // Two triangles share the diagonal from d to c0. Swapping qa and qb reverses the
            // winding, so it follows which end of the edge is inside.
            const int32_t q[6] = {d, outside ? qa : qb, c0, outside ? qb : qa, d, c0};
            for (int32_t k = 0; k < 6; ++k)
                indices[size_t(written + k)] = uint32_t(q[k]);
            written += 6;
        };
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t x = int32_t(cells[i] & 255), y = int32_t(cells[i] >> 8 & 255), z = int32_t(cells[i] >> 16 & 255);
            // The lookups below step back by one cell on two axes, which at coordinate 0 would
            // miss the grid or hit another row.
            if (x < 1 || y < 1 || z < 1)
                continue;
            const uint32_t mask = cells[i] >> 24;
            const bool outside = (mask & 1) == 0;
            const int32_t* g = grid.data() + (x + sy * y + sz * z);
            // Each bit selects an edge at the cell's low corner; here the four cells around it
            // differ in y and z. As an edge is the low one of a single cell, its quad is written
            // once.
            if (edges[mask] & 1)
                quad(g[-sy - sz], g[-sy], g[-sz], i, outside);
            if (edges[mask] & 2)
                quad(g[-1 - sz], g[-sz], g[-1], i, outside);
            if (edges[mask] & 4)
                quad(g[-1 - sy], g[-1], g[-sy], i, outside);
        }
        for (int32_t k = 0; k < written; k += 6)
        {
            const uint32_t* q = indices.data() + k;
            const float *p0 = from + 3 * q[0], *p1 = from + 3 * q[1], *p2 = from + 3 * q[2];
            const float u[3] = {p0[0] - p2[0], p0[1] - p2[1], p0[2] - p2[2]};
            const float v[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
            const float c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            // The first triangle's cross product serves the whole quad and goes once to each of
            // its four corners; q[4] and q[5] only repeat d and c0. Its length grows with the
            // area, so larger quads weigh more.
            for (uint32_t vertex : {q[2], q[1], q[0], q[3]})
                normals[3 * vertex] += c[0], normals[3 * vertex + 1] += c[1], normals[3 * vertex + 2] += c[2];
        }
        triangles = written / 3;
        // Clears just the entries that were set, instead of all 2,097,152, so the cost follows the
        // cell count.
        for (int32_t i = 0; i < n; ++i)
            grid[size_t((cells[i] & 255) + sy * (cells[i] >> 8 & 255) + sz * (cells[i] >> 16 & 255))] = -1;
    }

    std::vector<int32_t> grid;
    std::vector<float> a, b, normals;
    std::vector<int32_t> neighbours, first, count;
    // Only the first triangles * 3 entries belong to the latest mesh; the rest may be left from an
    // earlier one.
    std::vector<uint32_t> indices;
    int32_t triangles = 0;
};

void BM_PlainSurfaceNets(benchmark::State& state)
{
    const std::vector<uint32_t>& cells = BakedBenchCells();
    PlainSurfaceNet plain(cells.size());
    plain.Mesh(cells.data(), int32_t(cells.size()));
    for (auto _ : state)
    {
        plain.Mesh(cells.data(), int32_t(cells.size()));
        benchmark::DoNotOptimize(plain.normals.data());
    }
    const int64_t before = HeapAllocationCount();
    plain.Mesh(cells.data(), int32_t(cells.size()));
    state.counters["heap_allocations_per_frame"] = double(HeapAllocationCount() - before);
    state.counters["cells"] = double(cells.size());
    state.counters["triangles"] = double(plain.triangles);
}
BENCHMARK(BM_PlainSurfaceNets)->Unit(benchmark::kMicrosecond);

// Twenty frames of 1024 x 1024 in which every tile changes at frames 0 and
// 10: frame 9 blends each tile's two blocks (u = 230).
HalvenmarkResource::BakedLightmapAnimation& BenchLightmap()
{
    // Recorded once, on the first call, and kept for the whole run. Both lightmap benchmarks call
    // this before their loops, so recording isn't timed.
    static HalvenmarkResource::BakedLightmapAnimation* animation = [] {
        auto* made = new HalvenmarkResource::BakedLightmapAnimation;
        made->BeginRecording(kLightmapSide, kLightmapSide, 10);
        std::vector<uint8_t> image(size_t(kLightmapSide) * kLightmapSide);
        for (int32_t f = 0; f < 20; ++f)
        {
            // The picture depends only on whether f is below 10, so it changes just at the two
            // block starts. The pixel at column 20, row 30 is 20 + 10 = 30 at first and 120 from
            // frame 10 on.
            for (size_t i = 0; i < image.size(); ++i)
                image[i] = uint8_t((i % kLightmapSide + i / kLightmapSide / 3 + (f < 10 ? 0 : 90)) & 0xFF);
            made->AddFrame(image.data(), nullptr);
        }
        made->Finalise();
        return made;
    }();
    return *animation;
}

constexpr float kBlendTime = 0.95f;

void BM_LightmapDecode(benchmark::State& state)
{
    HalvenmarkResource::BakedLightmapAnimation& animation = BenchLightmap();
    std::vector<uint8_t> image(size_t(kLightmapSide) * kLightmapSide);
    Core::Matrix transform;
    // Decoded once before timing, so that the loop repeats a frame already seen.
    animation.DecodeFrame(kBlendTime, image.data(), &transform);
    int64_t frames = 0;
    for (auto _ : state)
    {
        animation.DecodeFrame(kBlendTime, image.data(), &transform);
        benchmark::DoNotOptimize(image.data());
        ++frames;
    }
    const int64_t before = HeapAllocationCount();
    animation.DecodeFrame(kBlendTime, image.data(), &transform);
    state.counters["heap_allocations_per_frame"] = double(HeapAllocationCount() - before);
    state.counters["blocks"] = double(animation.m_numBlocks);
    state.SetBytesProcessed(int64_t(frames) * int64_t(image.size()));
}
BENCHMARK(BM_LightmapDecode)->Unit(benchmark::kMicrosecond);

// The yardstick: each tile's two blocks blended at u and darkened by the
// grain, the blocks found beforehand.
void BM_PlainLightmapBlend(benchmark::State& state)
{
    HalvenmarkResource::BakedLightmapAnimation& animation = BenchLightmap();
    std::vector<uint8_t> image(size_t(kLightmapSide) * kLightmapSide);
    const uint32_t across = kLightmapSide / 16, tiles = across * across;
    // The weights add up to 256, so the blend stays within a byte after the shift by 8: 30 and 120
    // give (230 * 120 + 26 * 30) >> 8 = 110.
    const uint32_t u = 230, v = 256 - u;
    uint32_t counter = 0;
    // This count spans the timed loop and is divided by the frames further down, which gives an
    // average per frame.
    const int64_t before = HeapAllocationCount();
    int64_t frames = 0;
    for (auto _ : state)
    {
        uint32_t index = HalvenmarkResource::BakedLightmapAnimation::GrainStart(counter++);
        for (uint32_t t = 0; t < tiles; ++t)
        {
            // Relies on the recording having exactly two blocks a tile, stored side by side in
            // tile order: tile 3 starts at byte 1536. Other pictures in BenchLightmap could break
            // this.
            const uint8_t* c = animation.m_blockPixels.data() + size_t(2 * t) * 256;
            const uint8_t* d = c + 256;
            // Tiles run row by row, 64 across: tile 65 is the second of the second row and starts
            // at 16 * 1024 + 16 = 16400.
            uint8_t* out = image.data() + size_t(t / across) * 16 * kLightmapSide + size_t(t % across) * 16;
            for (uint32_t p = 0; p < 256; ++p)
            {
                // The high bits of p are the row in the tile, the low four the column: p = 37 is
                // row 2, column 5. The product is formed before the last shift, so a blend of 110
                // under a grain of 200 gives 22000 >> 8 = 85.
                out[(p >> 4) * kLightmapSide + (p & 15)] =
                    uint8_t(((u * d[p] + v * c[p]) >> 8) * uint32_t(animation.m_noise[index]) >> 8);
                // Wraps after 16,384 entries, which the noise table must hold. The index runs on
                // from tile to tile, so the grain repeats after 64 tiles, one row of them.
                index = (index + 1) & 0x3FFF;
            }
        }
        benchmark::DoNotOptimize(image.data());
        ++frames;
    }
    state.counters["heap_allocations_per_frame"] = double(HeapAllocationCount() - before) / double(frames);
    state.SetBytesProcessed(int64_t(frames) * int64_t(image.size()));
}
BENCHMARK(BM_PlainLightmapBlend)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace Halvenmark::Bench
