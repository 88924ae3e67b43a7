// Cinema 4D import: a kit document of 200 polygon objects (5,000 triangles
// each, 1,000,000 in all) read and imported into one object of 200 layers,
// beside a plain program that does the same compaction, corner records and
// welding over the same arrays. The import also reports what the shared
// scratch pools hold when each layer starts, so that a pool that gives its
// blocks back between layers shows, and prints a fingerprint of its whole
// output, so that a faster import that changes a bit of it shows too.
//
// The import does more than compaction, corners and welding: it smooths
// every instance's normal and tangent frame, makes point normals, meshes,
// triangles, the vertex streams and the retained data, and keeps all of it.
// A second plain road does that work as well; the paired benchmark sets the
// import beside either road, turn by turn.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/KitC4DFile.h"
#include "Resource/C4D/MemoryKit.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectNode.h"
#include "Resource/SubdivisionLevel.h"
#include "Resource/Testing/RecordingObjectLoader.h"

#include "HeapAccounting.h"
#include "PairedRatios.h"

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

// FNV-1a over the bytes of everything the import leaves that a draw or a
// save reads: every chunk's streams, indices and polygon corners, each
// layer's retained points and corners, and the nodes' import identifiers.
// A change to the import that moves a single bit of its output changes it.
class OutputFingerprint
{
public:
    void Add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            m_hash = (m_hash ^ bytes[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void AddVector(const std::vector<T>& values)
    {
        Add(values.data(), values.size() * sizeof(T));
    }
    uint64_t Get() const { return m_hash; }

private:
    uint64_t m_hash = 0xcbf29ce484222325ull;
};

uint64_t FingerprintOf(const HalvenmarkC4D::KitC4DFile& file)
{
    OutputFingerprint print;
    for (const std::unique_ptr<Scenegraph::BaseNode>& node : file.GetNodes())
        if (const auto* transformable = dynamic_cast<const Scenegraph::Node*>(node.get()))
            print.Add(transformable->m_importId.data(), transformable->m_importId.size() + 1);
    if (!file.GetObject())
        return print.Get();
    const HalvenmarkResource::Object& object = *file.GetObject();
    for (int32_t l = 0; l < object.GetNumLayers(); ++l)
    {
        const HalvenmarkResource::ObjectLayer& layer = *object.GetLayer(l);
        for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
        {
            const HalvenmarkResource::Mesh& mesh = *layer.GetMesh(m);
            print.Add(mesh.m_boundsMin, sizeof mesh.m_boundsMin);
            print.Add(mesh.m_boundsMax, sizeof mesh.m_boundsMax);
            for (int32_t v = 0; v < mesh.GetNumLevels(); ++v)
                for (const HalvenmarkResource::MeshGeometry* chunk : mesh.GetLevel(v)->m_geometries)
                {
                    for (uint32_t kind = 0; kind < HalvenmarkResource::MeshGeometry::kSlotCount; ++kind)
                        if (const Core::BaseVertexBuffer* stream = chunk->GetStream(kind))
                        {
                            print.Add(&kind, sizeof kind);
                            print.Add(stream->GetSystemMemoryData(), stream->GetSize());
                        }
                    if (chunk->m_indexBuffer)
                        print.Add(chunk->m_indexBuffer->GetSystemMemoryData(), chunk->m_indexBuffer->GetSize());
                    print.Add(chunk->m_polygonCorners.GetData(), 4 * size_t(chunk->m_polygonCorners.GetCount()));
                    print.Add(chunk->m_polygonSizes.GetData(), 4 * size_t(chunk->m_polygonSizes.GetCount()));
                }
        }
        print.Add(layer.GetRetainedVertices(), sizeof(HalvenmarkResource::RetainedVertex) *
                                                   static_cast<size_t>(layer.GetNumRetainedVertices()));
        if (const HalvenmarkResource::RetainedVertexIndices* retained = layer.GetRetainedVertexIndices())
        {
            print.AddVector(retained->vertexIndices);
            for (const std::vector<float>& uvs : retained->uvs)
                print.AddVector(uvs);
            print.AddVector(retained->normals);
            print.AddVector(retained->tangents);
        }
    }
    return print.Get();
}

// The import's side of every benchmark here: the kit document of the grid
// objects and a loader that makes and keeps its layers.
struct ImportSetup
{
    explicit ImportSetup(const Grid& grid)
    {
        kit.Register("doc", [&grid](Mem::MemDocument& doc) {
            for (int32_t i = 0; i < kObjects; ++i)
            {
                Mem::MemObject& object = doc.AddObject(5100, "Grid");
                object.points = grid.points;
                object.polygons = grid.polygons;
            }
        });
        loader->SetImportProperties(&options);
    }
    ~ImportSetup() { loader->SetImportProperties(nullptr); }
    ImportSetup(const ImportSetup&) = delete;
    ImportSetup& operator=(const ImportSetup&) = delete;

    // Reads the document and imports it: the object and its nodes stay
    // with the file.
    std::unique_ptr<HalvenmarkC4D::KitC4DFile> Import()
    {
        auto file = std::make_unique<HalvenmarkC4D::KitC4DFile>(kit, counters);
        Core::MemStream stream;
        char bytes[] = {'d', 'o', 'c'};
        stream.Open(bytes, sizeof bytes, 0);
        file->Load("bench.c4d", stream);
        benchmark::DoNotOptimize(file->Import(*loader));
        return file;
    }

    Mem::MemoryKit kit;
    HalvenmarkC4D::AlienCounters counters;
    HalvenmarkResource::ObjectImportProperties options;
    Core::Ref<BenchLoader> loader = Core::MakeRefAdopted(new BenchLoader());
};

void BM_C4DImport(benchmark::State& state)
{
    const Grid grid = MakeGrid();
    ImportSetup setup(grid);
    BenchLoader& loader = *setup.loader;
    int64_t triangles = 0;
    int64_t allocations = 0;
    int64_t pageFaults = 0;
    uint64_t fingerprint = 0;
    for (auto _ : state)
    {
        loader.ResetPoolFigures();
        const int64_t allocationsBefore = Bench::HeapAllocationCount();
        const int64_t faultsBefore = MinorPageFaults();
        std::unique_ptr<HalvenmarkC4D::KitC4DFile> file = setup.Import();
        state.PauseTiming();
        allocations = Bench::HeapAllocationCount() - allocationsBefore;
        pageFaults = MinorPageFaults() - faultsBefore;
        if (HalvenmarkResource::Object* object = file->GetObject())
        {
            triangles = 2 * static_cast<int64_t>(object->GetNumLayers()) * kQuadsPerSide * kQuadsPerSide;
            fingerprint = FingerprintOf(*file);
        }
        // Freeing the import's object and nodes is not part of the import.
        file.reset();
        state.ResumeTiming();
    }
    // Printed whole: a counter would round it.
    std::fprintf(stderr, "C4D import output fingerprint: %016" PRIx64 "\n", fingerprint);
    state.counters["triangles"] = static_cast<double>(triangles);
    // Equal and above 0 when every layer after the first starts with the
    // blocks the first one grew.
    state.counters["pool_kept_min_KB"] =
        loader.m_minKeptBytes == INT64_MAX ? 0.0 : static_cast<double>(loader.m_minKeptBytes) / 1024.0;
    state.counters["pool_kept_max_KB"] = static_cast<double>(loader.m_maxKeptBytes) / 1024.0;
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

// The plain road doing all that the import must leave behind as well: the
// compaction, corner records and welding above, then each instance's
// normal and tangent frame smoothed over its point's corners within 80
// degrees, the point normals, the triangles and polygon corners, the
// vertex streams of one chunk, and the retained points and corners, each
// layer's output kept as the import keeps its layers.
struct PlainRetainedPoint
{
    float position[3];
    float normal[3];
    uint32_t colour;
    float fertilizer;
    float weights[4];
};

struct PlainLayerOutput
{
    std::vector<float> positions;
    std::vector<uint32_t> normals;
    std::vector<uint32_t> colours;
    std::vector<float> uvs;
    std::vector<float> fertilizer;
    std::vector<uint32_t> tangents;
    std::vector<uint32_t> pointNormals;
    std::vector<uint32_t> sourcePoints;
    std::vector<uint32_t> cornerTags;
    std::vector<float> animationCoords;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> polygonCorners;
    std::vector<uint32_t> polygonSizes;
    std::vector<int32_t> retainedCorners;
    std::vector<float> retainedUvs;
    std::vector<float> retainedNormals;
    std::vector<float> retainedTangents;
    std::vector<PlainRetainedPoint> retainedPoints;
};

// The scratch of the steps after welding, kept between layers.
struct PlainFrameScratch
{
    std::vector<int32_t> cornerStart;
    std::vector<int32_t> cornerFill;
    std::vector<int32_t> pointCorners;
    std::vector<float> bitangents;
    std::vector<float> instanceTangents;
    std::vector<uint32_t> instancePolygon;
    std::vector<uint32_t> instancePoint;
    std::vector<float> pointNormals;
};

uint32_t PlainPack(const float* v, float w)
{
    const auto component = [](float c) {
        const float scaled = (c * 0.5f + 0.5f) * 255.0f;
        return scaled > 0.0f ? uint32_t(std::min(scaled, 255.0f)) : 0u;
    };
    return component(w) << 24 | component(v[0]) << 16 | component(v[1]) << 8 | component(v[2]);
}

void Normalise3(float* v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

void PlainFinishLayer(PlainLayer& layer, PlainFrameScratch& scratch, PlainLayerOutput& out)
{
    const size_t points = layer.firstInstance.size();
    const size_t corners = layer.corners.size();
    const size_t instances = layer.instances.size();
    // Each point's corners, in one table.
    scratch.cornerStart.assign(points + 1, 0);
    for (const PlainCorner& corner : layer.corners)
        ++scratch.cornerStart[corner.point + 1];
    for (size_t p = 0; p < points; ++p)
        scratch.cornerStart[p + 1] += scratch.cornerStart[p];
    scratch.pointCorners.resize(corners);
    scratch.instancePolygon.resize(instances);
    scratch.instancePoint.resize(instances);
    scratch.cornerFill.assign(scratch.cornerStart.begin(), scratch.cornerStart.end() - 1);
    for (size_t c = 0; c < corners; ++c)
    {
        const PlainCorner& corner = layer.corners[c];
        scratch.pointCorners[static_cast<size_t>(scratch.cornerFill[corner.point]++)] = static_cast<int32_t>(c);
        const uint32_t instance = layer.indices[c];
        scratch.instancePolygon[instance] = static_cast<uint32_t>(c / 4);
        scratch.instancePoint[instance] = corner.point;
    }
    scratch.bitangents.resize(3 * corners);
    for (size_t c = 0; c < corners; ++c)
    {
        const PlainCorner& corner = layer.corners[c];
        float* b = &scratch.bitangents[3 * c];
        b[0] = corner.normal[1] * corner.tangent[2] - corner.normal[2] * corner.tangent[1];
        b[1] = corner.normal[2] * corner.tangent[0] - corner.normal[0] * corner.tangent[2];
        b[2] = corner.normal[0] * corner.tangent[1] - corner.normal[1] * corner.tangent[0];
    }
    // Every instance's frame from its point's corners facing within 80
    // degrees of it.
    scratch.instanceTangents.resize(4 * instances);
    for (size_t i = 0; i < instances; ++i)
    {
        PlainInstance& instance = layer.instances[i];
        const uint32_t point = scratch.instancePoint[i];
        float n[3] = {0, 0, 0}, t[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        for (int32_t k = scratch.cornerStart[point]; k < scratch.cornerStart[point + 1]; ++k)
        {
            const auto c = static_cast<size_t>(scratch.pointCorners[static_cast<size_t>(k)]);
            const PlainCorner& corner = layer.corners[c];
            const float dot = corner.normal[0] * instance.normal[0] + corner.normal[1] * instance.normal[1] +
                              corner.normal[2] * instance.normal[2];
            if (dot <= 0.17364818f)
                continue;
            for (int a = 0; a < 3; ++a)
            {
                n[a] += corner.normal[a];
                t[a] += corner.tangent[a];
                b[a] += scratch.bitangents[3 * c + static_cast<size_t>(a)];
            }
        }
        Normalise3(n);
        Normalise3(t);
        Normalise3(b);
        const float* own = instance.normal;
        const float d = own[0] * t[0] + own[1] * t[1] + own[2] * t[2];
        float* tangent = &scratch.instanceTangents[4 * i];
        for (int a = 0; a < 3; ++a)
            tangent[a] = t[a] - own[a] * d;
        Normalise3(tangent);
        const float cross[3] = {t[1] * own[2] - t[2] * own[1], t[2] * own[0] - t[0] * own[2],
                                t[0] * own[1] - t[1] * own[0]};
        tangent[3] = b[0] * cross[0] + b[1] * cross[1] + b[2] * cross[2] >= 0.0f ? 1.0f : -1.0f;
        std::copy(n, n + 3, instance.normal);
    }
    // Point normals: the sum of the face normals of the polygons on them.
    scratch.pointNormals.assign(3 * points, 0.0f);
    for (size_t c = 0; c < corners; ++c)
        for (int a = 0; a < 3; ++a)
            scratch.pointNormals[3 * layer.corners[c].point + static_cast<size_t>(a)] +=
                layer.corners[c - c % 4].normal[a];
    for (size_t p = 0; p < points; ++p)
        Normalise3(&scratch.pointNormals[3 * p]);

    // The chunk: fan triangles and polygon corners of instance numbers.
    const size_t polygons = corners / 4;
    out.triangles.resize(6 * polygons);
    out.polygonCorners.assign(layer.indices.begin(), layer.indices.end());
    out.polygonSizes.assign(polygons, 4);
    for (size_t q = 0; q < polygons; ++q)
    {
        const uint32_t* ids = &layer.indices[4 * q];
        const uint32_t fan[6] = {ids[0], ids[1], ids[2], ids[0], ids[2], ids[3]};
        std::copy(fan, fan + 6, &out.triangles[6 * q]);
    }
    // The streams, one vertex per instance.
    out.positions.resize(3 * instances);
    out.normals.resize(instances);
    out.colours.resize(instances);
    out.uvs.resize(2 * instances);
    out.fertilizer.resize(instances);
    out.tangents.resize(instances);
    out.pointNormals.resize(instances);
    out.sourcePoints.resize(instances);
    out.cornerTags.resize(instances);
    out.animationCoords.resize(3 * instances);
    uint32_t side = 32;
    while (uint64_t(side) * side < instances)
        side *= 2;
    for (size_t i = 0; i < instances; ++i)
    {
        const PlainInstance& instance = layer.instances[i];
        const uint32_t point = scratch.instancePoint[i];
        std::copy(&layer.points[3 * point], &layer.points[3 * point] + 3, &out.positions[3 * i]);
        out.normals[i] = PlainPack(instance.normal, -1.0f) & 0xffffffu;
        out.colours[i] = 0xffffffffu;
        out.uvs[2 * i] = instance.uv[0];
        out.uvs[2 * i + 1] = instance.uv[1];
        out.fertilizer[i] = -1.0f;
        out.tangents[i] = PlainPack(&scratch.instanceTangents[4 * i], scratch.instanceTangents[4 * i + 3]);
        out.pointNormals[i] = PlainPack(&scratch.pointNormals[3 * point], -1.0f) & 0xffffffu;
        out.sourcePoints[i] = point;
        out.cornerTags[i] = scratch.instancePolygon[i];
        out.animationCoords[3 * i] = float(i % side) / float(side) + 0.5f / float(side);
        out.animationCoords[3 * i + 1] = float(i / side) / float(side) + 0.5f / float(side);
        out.animationCoords[3 * i + 2] = 0.0f;
    }
    // The retained corners and points.
    out.retainedCorners.resize(corners);
    out.retainedUvs.resize(2 * corners);
    out.retainedNormals.resize(3 * corners);
    out.retainedTangents.resize(4 * corners);
    for (size_t c = 0; c < corners; ++c)
    {
        const uint32_t instance = layer.indices[c];
        out.retainedCorners[c] = static_cast<int32_t>(layer.corners[c].point);
        std::copy(layer.instances[instance].uv, layer.instances[instance].uv + 2, &out.retainedUvs[2 * c]);
        std::copy(layer.instances[instance].normal, layer.instances[instance].normal + 3, &out.retainedNormals[3 * c]);
        std::copy(&scratch.instanceTangents[4 * instance], &scratch.instanceTangents[4 * instance] + 4,
                  &out.retainedTangents[4 * c]);
    }
    out.retainedPoints.resize(points);
    for (size_t p = 0; p < points; ++p)
    {
        PlainRetainedPoint& retained = out.retainedPoints[p];
        std::copy(&layer.points[3 * p], &layer.points[3 * p] + 3, retained.position);
        std::copy(&scratch.pointNormals[3 * p], &scratch.pointNormals[3 * p] + 3, retained.normal);
        retained.colour = 0xffffffffu;
        retained.fertilizer = -1.0f;
        retained.weights[0] = 1.0f;
        std::fill(retained.weights + 1, retained.weights + 4, 0.0f);
    }
}

// The plain side of a pair: all layers through the plain road, the narrow
// one (compaction, corners, welding) or the whole one, whose outputs stay
// until the next turn as the import's object stays with its file.
struct PlainImport
{
    explicit PlainImport(const Grid& grid_, bool whole_) : grid(grid_), whole(whole_) {}

    void Run()
    {
        if (whole)
            outputs.resize(kObjects);
        for (int32_t i = 0; i < kObjects; ++i)
        {
            PlainImportLayer(grid, layer);
            if (whole)
                PlainFinishLayer(layer, scratch, outputs[static_cast<size_t>(i)]);
            benchmark::DoNotOptimize(layer.indices.data());
        }
    }

    const Grid& grid;
    bool whole;
    PlainLayer layer;
    PlainFrameScratch scratch;
    std::vector<PlainLayerOutput> outputs;
};

void BM_PlainWholeImport(benchmark::State& state)
{
    const Grid grid = MakeGrid();
    PlainImport plain(grid, true);
    for (auto _ : state)
    {
        plain.Run();
        state.PauseTiming();
        // As the import's object is freed untimed, so are these outputs.
        plain.outputs.clear();
        state.ResumeTiming();
    }
    state.counters["triangles"] = 2.0 * kObjects * kQuadsPerSide * kQuadsPerSide;
}

// The import and a plain side in turns within each iteration, each timed
// alone (the freeing of both outputs untimed), so that load on the machine
// slows both alike. Arg 0: the plain compaction, corners and welding the
// goal names; arg 1: the plain road doing all the import's work.
void BM_PairedC4DImport(benchmark::State& state)
{
    const Grid grid = MakeGrid();
    ImportSetup setup(grid);
    PlainImport plain(grid, state.range(0) != 0);
    std::unique_ptr<HalvenmarkC4D::KitC4DFile> file;
    // Both past their first runs, by when every pool has grown.
    for (int i = 0; i < 2; ++i)
    {
        file = setup.Import();
        file.reset();
        plain.Run();
        plain.outputs.clear();
    }
    std::vector<double> ours, peers;
    for (auto _ : state)
    {
        PairedTurn(state, ours, peers, [&] { return Bench::TimedSeconds([&] { file = setup.Import(); }); },
                   [&] { return Bench::TimedSeconds([&] { plain.Run(); }); });
        file.reset();
        plain.outputs.clear();
    }
    ReportPairedRatios(state, ours, peers);
}

} // namespace

BENCHMARK(BM_C4DImport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainCompactCornersWeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWholeImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedC4DImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(12)->UseManualTime();
