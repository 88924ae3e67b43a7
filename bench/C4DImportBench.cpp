// Cinema 4D import: a kit document of 200 polygon objects (5,000 triangles
// each, 1,000,000 in all) read and imported into one object of 200 layers,
// beside a plain program that does the same compaction, corner records and
// welding over the same arrays. The import also reports what the shared
// scratch pools hold when each layer starts, so that a pool that gives its
// blocks back between layers shows.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/KitC4DFile.h"
#include "Resource/C4D/MemoryKit.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectNode.h"
#include "Resource/Testing/RecordingObjectLoader.h"

#include "HeapAccounting.h"

namespace {

using namespace Halvenmark;
namespace Kit = HalvenmarkC4D::C4DKit;
namespace Mem = TestSupport::C4DMemory;

// Both sides run on a warm heap, as in a process that has long been
// running: left to itself the allocator maps every large block afresh and
// hands freed heap back until it has freed its first mapped block, so the
// figures would turn on whether some step happened to free one.
const bool g_warmHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    return true;
}();

constexpr int32_t kObjects = 200;
// 50 x 50 quads: 2,500 quads, 5,000 triangles, on 51 x 51 points, the last
// row of points unused so that compaction has work.
constexpr int32_t kQuadsPerSide = 50;

struct Grid
{
    std::vector<Kit::Vector> points;
    std::vector<Kit::Polygon> polygons;
};

Grid MakeGrid()
{
    Grid grid;
    const int32_t side = kQuadsPerSide + 1;
    for (int32_t y = 0; y <= side; ++y)
        for (int32_t x = 0; x < side; ++x)
            grid.points.push_back({static_cast<double>(x), static_cast<double>(y), std::sin(0.3 * x + 0.2 * y)});
    for (int32_t y = 0; y < kQuadsPerSide; ++y)
        for (int32_t x = 0; x < kQuadsPerSide; ++x)
        {
            const int32_t a = y * side + x;
            grid.polygons.push_back({a, a + 1, a + side + 1, a + side});
        }
    return grid;
}

int64_t MinorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_minflt);
}

// A layer is made right after the pools are emptied for it, so what the
// pools hold then is what they kept from the layers before.
class BenchLoader : public HalvenmarkResource::Testing::RecordingObjectLoader
{
public:
    HalvenmarkResource::ObjectNode* CreateObjectNode() override { return new HalvenmarkResource::ObjectNode(); }
    HalvenmarkResource::ObjectLayer* CreateObjectLayer(HalvenmarkResource::Object* object) override
    {
        const HalvenmarkResource::ObjectLoadTemporaryBuffers* buffers =
            HalvenmarkResource::ObjectLoadTemporaryBuffers::m_instance;
        const auto kept = static_cast<int64_t>(buffers ? buffers->GetReservedBytes() : 0);
        if (m_layerStarts++ > 0)
        {
            m_minKeptBytes = std::min(m_minKeptBytes, kept);
            m_maxKeptBytes = std::max(m_maxKeptBytes, kept);
        }
        return RecordingObjectLoader::CreateObjectLayer(object);
    }

    void ResetPoolFigures()
    {
        m_layerStarts = 0;
        m_minKeptBytes = INT64_MAX;
        m_maxKeptBytes = 0;
    }

    int64_t m_layerStarts = 0;
    // Over every layer but the first: the least and most the pools held as
    // the layer began.
    int64_t m_minKeptBytes = INT64_MAX;
    int64_t m_maxKeptBytes = 0;
};

void BM_C4DImport(benchmark::State& state)
{
    const Grid grid = MakeGrid();
    Mem::MemoryKit kit;
    kit.Register("doc", [&grid](Mem::MemDocument& doc) {
        for (int32_t i = 0; i < kObjects; ++i)
        {
            Mem::MemObject& object = doc.AddObject(5100, "Grid");
            object.points = grid.points;
            object.polygons = grid.polygons;
        }
    });
    HalvenmarkC4D::AlienCounters counters;
    HalvenmarkResource::ObjectImportProperties options;
    Core::Ref<BenchLoader> loader = Core::MakeRefAdopted(new BenchLoader());
    loader->SetImportProperties(&options);
    char bytes[] = {'d', 'o', 'c'};
    int64_t triangles = 0;
    int64_t allocations = 0;
    int64_t pageFaults = 0;
    for (auto _ : state)
    {
        loader->ResetPoolFigures();
        const int64_t allocationsBefore = Bench::HeapAllocationCount();
        const int64_t faultsBefore = MinorPageFaults();
        auto file = std::make_unique<HalvenmarkC4D::KitC4DFile>(kit, counters);
        Core::MemStream stream;
        stream.Open(bytes, sizeof bytes, 0);
        file->Load("bench.c4d", stream);
        benchmark::DoNotOptimize(file->Import(*loader));
        state.PauseTiming();
        allocations = Bench::HeapAllocationCount() - allocationsBefore;
        pageFaults = MinorPageFaults() - faultsBefore;
        if (HalvenmarkResource::Object* object = file->GetObject())
            triangles = 2 * static_cast<int64_t>(object->GetNumLayers()) * kQuadsPerSide * kQuadsPerSide;
        // Freeing the import's object and nodes is not part of the import.
        file.reset();
        state.ResumeTiming();
    }
    loader->SetImportProperties(nullptr);
    state.counters["triangles"] = static_cast<double>(triangles);
    // Equal and above 0 when every layer after the first starts with the
    // blocks the first one grew.
    state.counters["pool_kept_min_KB"] =
        loader->m_minKeptBytes == INT64_MAX ? 0.0 : static_cast<double>(loader->m_minKeptBytes) / 1024.0;
    state.counters["pool_kept_max_KB"] = static_cast<double>(loader->m_maxKeptBytes) / 1024.0;
    state.counters["allocs_per_layer"] = static_cast<double>(allocations) / kObjects;
    // Pages the system had to hand over, the layers' retained vertex data
    // included: memory given back between layers and asked for again shows
    // here.
    state.counters["page_faults_per_layer"] = static_cast<double>(pageFaults) / kObjects;
}

// The plain road over the same arrays: points compacted to those the
// polygons use, one corner record per polygon corner with the face normal,
// fan tangents and the texture coordinates, and corners welded per point on
// equal normal, coordinates and colour.
struct PlainCorner
{
    uint32_t point;
    float normal[3];
    float tangent[3];
    float uv[2];
    float colour[4];
};

struct PlainInstance
{
    float normal[3];
    float uv[2];
    float colour[4];
    int32_t next;
};

struct PlainLayer
{
    std::vector<float> points;
    std::vector<int32_t> remap;
    std::vector<PlainCorner> corners;
    std::vector<PlainInstance> instances;
    std::vector<int32_t> firstInstance;
    std::vector<uint32_t> indices;
};

void PlainImportLayer(const Grid& grid, PlainLayer& layer)
{
    const size_t pointCount = grid.points.size();
    layer.remap.assign(pointCount, -1);
    for (const Kit::Polygon& polygon : grid.polygons)
        for (int32_t corner : {polygon.a, polygon.b, polygon.c, polygon.d})
            layer.remap[static_cast<size_t>(corner)] = 0;
    layer.points.clear();
    int32_t next = 0;
    for (size_t p = 0; p < pointCount; ++p)
        if (layer.remap[p] == 0)
        {
            layer.remap[p] = next++;
            layer.points.push_back(static_cast<float>(grid.points[p].x));
            layer.points.push_back(static_cast<float>(grid.points[p].y));
            layer.points.push_back(static_cast<float>(grid.points[p].z));
        }
    layer.corners.clear();
    layer.instances.clear();
    layer.indices.clear();
    layer.firstInstance.assign(static_cast<size_t>(next), -1);
    for (const Kit::Polygon& polygon : grid.polygons)
    {
        const uint32_t ids[4] = {static_cast<uint32_t>(layer.remap[static_cast<size_t>(polygon.a)]),
                                 static_cast<uint32_t>(layer.remap[static_cast<size_t>(polygon.b)]),
                                 static_cast<uint32_t>(layer.remap[static_cast<size_t>(polygon.c)]),
                                 static_cast<uint32_t>(layer.remap[static_cast<size_t>(polygon.d)])};
        const float* p0 = &layer.points[ids[0] * 3];
        const float* p1 = &layer.points[ids[1] * 3];
        const float* p2 = &layer.points[ids[2] * 3];
        float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& v : n)
            v = length > 0.0f ? v / length : 0.0f;
        const float tl = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        const size_t first = layer.corners.size();
        for (uint32_t id : ids)
        {
            PlainCorner corner{id, {n[0], n[1], n[2]}, {e1[0] / tl, e1[1] / tl, e1[2] / tl}, {0, 0}, {1, 1, 1, 1}};
            layer.corners.push_back(corner);
        }
        for (size_t k = first; k < layer.corners.size(); ++k)
        {
            const PlainCorner& corner = layer.corners[k];
            int32_t found = -1;
            for (int32_t i = layer.firstInstance[corner.point]; i != -1; i = layer.instances[static_cast<size_t>(i)].next)
            {
                const PlainInstance& instance = layer.instances[static_cast<size_t>(i)];
                if (instance.normal[0] == corner.normal[0] && instance.normal[1] == corner.normal[1] &&
                    instance.normal[2] == corner.normal[2] && instance.uv[0] == corner.uv[0] &&
                    instance.uv[1] == corner.uv[1] && instance.colour[0] == corner.colour[0])
                {
                    found = i;
                    break;
                }
            }
            if (found == -1)
            {
                found = static_cast<int32_t>(layer.instances.size());
                layer.instances.push_back({{corner.normal[0], corner.normal[1], corner.normal[2]},
                                           {corner.uv[0], corner.uv[1]},
                                           {1, 1, 1, 1},
                                           layer.firstInstance[corner.point]});
                layer.firstInstance[corner.point] = found;
            }
            layer.indices.push_back(static_cast<uint32_t>(found));
        }
    }
}

void BM_PlainCompactCornersWeld(benchmark::State& state)
{
    const Grid grid = MakeGrid();
    // One layer's pools, kept between layers as the import's are.
    PlainLayer layer;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kObjects; ++i)
        {
            PlainImportLayer(grid, layer);
            benchmark::DoNotOptimize(layer.indices.data());
        }
    }
    state.counters["triangles"] = 2.0 * kObjects * kQuadsPerSide * kQuadsPerSide;
}

} // namespace

BENCHMARK(BM_C4DImport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainCompactCornersWeld)->Unit(benchmark::kMillisecond);
