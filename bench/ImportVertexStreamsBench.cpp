// Vertex generation over a grid of one million quads (one instance a point,
// as a smooth import welds them) beside a plain loop that does the same
// work by hand: renumber the triangles in first-use order through a table,
// then write the same streams in one pass into fresh arrays.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Resource/ImportVertexStreams.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/SubdivisionLevel.h"

namespace {

using namespace Halvenmark;
using namespace Halvenmark::HalvenmarkResource;

// Two benchmarks share one lazily built Grid, so both read identical points, triangles and corners
// and neither pays for making them. The engine side copies those lists into a fresh mesh chunk
// with the timer paused, then times one GenerateVertexData call. The plain side only reads the
// Grid and does its renumbering and packing inside the timed body. Both rely on point number and
// vertex instance number being the same, which holds because the Grid makes one instance for each
// point in point order.
constexpr uint32_t kSide = 1000;
constexpr uint32_t kPointsPerRow = kSide + 1;
constexpr uint32_t kPointCount = kPointsPerRow * kPointsPerRow;

struct Grid
{
    Grid() : points(kPointCount)
    {
        // The reset comes before the first NewVertexInstance, because the plain loop later uses
        // one number to index both the instance buffer and the points.
        buffers = AcquireTemporaryBuffers();
        buffers->Reset();
        for (uint32_t i = 0; i < kPointCount; ++i)
        {
            ObjectLoadVertex& p = points[i];
            p.m_position = {float(i % kPointsPerRow), 0.0f, float(i / kPointsPerRow)};
            p.m_vertexNormal = {0.0f, 1.0f, 0.0f};
            VertexInstance* instance = buffers->NewVertexInstance();
            instance->m_normal = {0.0f, 1.0f, 0.0f};
            // Column 0 gives 0 and column 1000 gives 1, so the UVs span the grid exactly once.
            instance->m_uv0[0] = p.m_position.x / kSide;
            instance->m_uv0[1] = p.m_position.z / kSide;
            instance->m_tangent[0] = 1.0f;
            instance->m_tangent[3] = 1.0f;
            p.m_instances = instance;
        }
        for (uint32_t z = 0; z < kSide; ++z)
        {
            for (uint32_t x = 0; x < kSide; ++x)
            {
                const uint32_t a = z * kPointsPerRow + x;
                // Corners run around the quad, and both triangles start at the first one. Quad 0
                // is 0, 1, 1002, 1001 and splits into 0 1 1002 and 0 1002 1001.
                const uint32_t quad[4] = {a, a + 1, a + 1 + kPointsPerRow, a + kPointsPerRow};
                triangles.insert(triangles.end(), {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]});
                corners.insert(corners.end(), quad, quad + 4);
            }
        }
    }
    ~Grid() { buffers->Release(); }

    ObjectLoadTemporaryBuffers* buffers;
    std::vector<ObjectLoadVertex> points;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> corners;
};

Grid& TheGrid()
{
    // Built on the first call, which each benchmark makes before its timed loop, and destroyed at
    // program exit, where the buffers are released.
    static Grid grid;
    return grid;
}

void BM_GenerateVertexData(benchmark::State& state)
{
    Grid& grid = TheGrid();
    const Core::Ref<Test::MeshTestHandler> handler(new Test::MeshTestHandler, Core::AdoptRef);
    BoneNameTable table;
    for (auto _ : state)
    {
        // Each iteration needs an untouched chunk, since generation stores its results in it;
        // building one stays outside the measurement.
        state.PauseTiming();
        auto layer = std::make_unique<ObjectLayer>();
        Mesh* mesh = handler->CreateMesh(layer.get());
        layer->AddMesh(mesh);
        SubdivisionLevel* level = handler->CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        MeshGeometry* chunk = handler->CreateMeshGeometry(mesh, level);
        level->m_geometries.Add(chunk);
        chunk->m_triangleIndices.SetCapacity(int32_t(grid.triangles.size()));
        for (uint32_t i : grid.triangles)
            chunk->m_triangleIndices.Add(i);
        chunk->m_polygonCorners.SetCapacity(int32_t(grid.corners.size()));
        for (uint32_t i : grid.corners)
            chunk->m_polygonCorners.Add(i);
        // Polygon q owns corners 4q to 4q + 3, so the sizes must add up to the length of the
        // corner list.
        for (uint32_t q = 0; q < kSide * kSide; ++q)
            chunk->m_polygonSizes.Add(4);
        state.ResumeTiming();

        GenerateVertexData(kPointCount, *layer, grid.points.data(), *handler, table);
        benchmark::DoNotOptimize(chunk->m_vertexCount);

        // Tearing down the layer is kept out of the time as well.
        state.PauseTiming();
        layer.reset();
        state.ResumeTiming();
    }
}

// The same streams by hand: positions, packed normal, colour, UVs,
// fertilizer, tangent, point normal, source point, corner tag and texel.
void BM_PlainStreamLoop(benchmark::State& state)
{
    Grid& grid = TheGrid();
    const uint32_t instanceCount = grid.buffers->m_vertexInstanceBuffer.GetNumItems();
    for (auto _ : state)
    {
        // 0xFFFFFFFF marks an instance not met yet; real numbers stay near one million, so they
        // cannot collide with it.
        std::vector<uint32_t> remap(instanceCount, 0xFFFFFFFFu);
        std::vector<uint32_t> order;
        order.reserve(instanceCount);
        std::unique_ptr<uint32_t[]> indices(new uint32_t[grid.triangles.size()]);
        for (size_t i = 0; i < grid.triangles.size(); ++i)
        {
            // The reference writes straight into the table, so a later use finds the number given
            // here. Triangles 0 1 1002 and 0 1002 1001 become 0 1 2 and 0 2 3, and order then
            // holds 0, 1, 1002, 1001.
            uint32_t& local = remap[grid.triangles[i]];
            if (local == 0xFFFFFFFFu)
            {
                local = uint32_t(order.size());
                order.push_back(grid.triangles[i]);
            }
            indices[i] = local;
        }
        std::vector<uint32_t> corners(grid.corners.size());
        // Needs the finished table: every quad corner also occurs in a triangle, so no unmet
        // marker can reach this list.
        for (size_t i = 0; i < corners.size(); ++i)
            corners[i] = remap[grid.corners[i]];
        const size_t v = order.size();
        std::unique_ptr<float[]> position(new float[3 * v]), uv(new float[2 * v]), fertilizer(new float[v]),
            texel(new float[3 * v]);
        std::unique_ptr<uint32_t[]> normal(new uint32_t[v]), colour(new uint32_t[v]), tangent(new uint32_t[v]),
            pointNormal(new uint32_t[v]), source(new uint32_t[v]), tag(new uint32_t[v]);
        for (size_t k = 0; k < v; ++k)
        {
            // order[k] leads from the new vertex number back to the source number, the reverse of
            // remap.
            const VertexInstance& instance = *grid.buffers->m_vertexInstanceBuffer.Get(order[k]);
            const ObjectLoadVertex& point = grid.points[order[k]];
            std::memcpy(&position[3 * k], &point.m_position, 12);
            std::memcpy(&uv[2 * k], instance.m_uv0, 8);
            normal[k] = PackUnitVector(instance.m_normal);
            colour[k] = 0xFFFFFFFFu;
            fertilizer[k] = point.m_fertilizerValue;
            tangent[k] = PackUnitVector({instance.m_tangent[0], instance.m_tangent[1], instance.m_tangent[2]},
                                        instance.m_tangent[3]);
            pointNormal[k] = PackUnitVector(point.m_vertexNormal);
            source[k] = order[k];
            tag[k] = instance.m_polygonNumber;
            // Vertices fill a 1024-wide layout row by row: k = 1025 gives (1/1024, 1/1024). The
            // last vertex falls in row 978, so both coordinates stay below 1.
            texel[3 * k] = float(k % 1024) / 1024.0f;
            texel[3 * k + 1] = float(k / 1024) / 1024.0f;
            texel[3 * k + 2] = 0.0f;
        }
        benchmark::DoNotOptimize(position.get());
        benchmark::DoNotOptimize(texel.get());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_GenerateVertexData)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainStreamLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
