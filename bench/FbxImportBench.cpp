// Loading a skinned binary FBX file of 200,000 triangles with two takes of
// 250 frames through our reader (the file read and parsed, node objects
// sampled at every frame of both takes, mesh and material records), beside
// assimp reading the same file with triangulation and limited bone weights
// (the yardstick). Each reports its peak heap, counted through this
// program's global allocation functions (assimp's allocations included).
//
// The file is written once per run into the temporary folder by the test
// writer: a grid of quads split into triangles over 100,000 points, four
// bones in a chain whose clusters weigh every point, and two takes that move
// each bone with linear keys.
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
#include <vector>

#include "Core/File/FileStream.h"
#include "HeapAccounting.h"
#include "Resource/FBX/FBXReader.h"
#include "Resource/FBX/FBXSceneFile.h"
#include "Resource/FbxBinaryWriter.h"

namespace {

using namespace Halvenmark;
using Writer = HalvenmarkFBX::Test::FbxBinaryWriter;

constexpr int32_t kColumns = 400;
constexpr int32_t kRows = 250;
// A row of 400 cells has 401 points and there are 251 rows of them, so this is 401 * 251 = 100,651
// points.
constexpr int32_t kPoints = (kColumns + 1) * (kRows + 1);
constexpr int32_t kTriangles = kColumns * kRows * 2;
constexpr int32_t kBones = 4;
constexpr int32_t kFramesPerTake = 250;
// Connections name objects by id alone, so ids must be unique across the file. Four bones take 40
// to 43, their attributes 50 to 53 and their clusters 60 to 63, and the two stacks start at 100
// and 120. Inside a stack's block curve nodes start at +2 and curves at +10, so more than eight
// bones would make those two ranges overlap.
constexpr int64_t kMeshModel = 10;
constexpr int64_t kGeometry = 20;
constexpr int64_t kSkin = 30;
constexpr int64_t kFirstBone = 40;
constexpr int64_t kFirstCluster = 60;
constexpr int64_t kFirstStack = 100;

// Writes the id, the name and the type, then leaves the record open so that the caller can nest
// children in it. Each call needs a matching End.
void Object(Writer& w, const char* record, int64_t id, const std::string& name, const char* type)
{
    w.Begin(record);
    w.Long(id);
    // The bytes 0 and 1 separate the name from the record's class. The explicit length of 2 is
    // needed because a string built from the bare literal would stop at the zero byte.
    w.String(name + std::string("\0\1", 2) + record);
    w.String(type);
}

// Parent 0 stands for the scene root. With a property name the link is an "OP" one and the name
// follows the ids, as when curve node 102 drives "Lcl Translation" of bone 40; without a name it
// is a plain "OO" link between objects.
void Connect(Writer& w, int64_t child, int64_t parent, const char* property = nullptr)
{
    w.Begin("C");
    w.String(property ? "OP" : "OO");
    w.Long(child);
    w.Long(parent);
    if (property)
        w.String(property);
    w.End();
}

void Array(Writer& w, const char* name, char type, const auto& values)
{
    w.Begin(name);
    w.Array(type, values, true);
    w.End();
}

void TimeProperty(Writer& w, const char* name, int64_t value)
{
    w.Begin("P");
    w.String(name);
    w.String("KTime");
    w.String("Time");
    w.String("");
    w.Long(value);
    w.End();
}

void Geometry(Writer& w)
{
    std::vector<double> vertices;
    vertices.reserve(size_t(kPoints) * 3);
    // Column x runs fastest, so the point at (x, y) gets index y * 401 + x. The corner loop below
    // computes its indices by the same rule, so the two have to change together.
    for (int32_t y = 0; y <= kRows; ++y)
        for (int32_t x = 0; x <= kColumns; ++x)
        {
            vertices.push_back(0.01 * x);
            vertices.push_back(0.01 * y);
            vertices.push_back(0.05 * std::sin(0.07 * x) * std::cos(0.05 * y));
        }
    std::vector<int32_t> corners;
    corners.reserve(size_t(kTriangles) * 3);
    for (int32_t y = 0; y < kRows; ++y)
        for (int32_t x = 0; x < kColumns; ++x)
        {
            // Corners a and b lie on row y, c and d on the next row. The first cell has a = 0, b =
            // 1, c = 401 and d = 402 and stores 0, 1, -403, 0, 402, -402: two triangles that share
            // the diagonal from a to d and wind the same way.
            const int32_t a = y * (kColumns + 1) + x;
            const int32_t b = a + 1;
            const int32_t c = a + kColumns + 1;
            const int32_t d = c + 1;
            // The last corner of a polygon is stored as -(index + 1).
            corners.insert(corners.end(), {a, b, -(d + 1), a, d, -(c + 1)});
        }
    Object(w, "Geometry", kGeometry, "grid", "Mesh");
    Array(w, "Vertices", 'd', vertices);
    Array(w, "PolygonVertexIndex", 'i', corners);
    w.End();
}

void Skeleton(Writer& w)
{
    for (int32_t b = 0; b < kBones; ++b)
    {
        Object(w, "Model", kFirstBone + b, "bone" + std::to_string(b), "LimbNode");
        w.End(true);
        Object(w, "NodeAttribute", kFirstBone + 10 + b, "", "LimbNode");
        w.End(true);
    }
    Object(w, "Deformer", kSkin, "skin", "Skin");
    w.End(true);
    // Every cluster lists all the points, so one index array serves the four of them and only the
    // weights differ.
    std::vector<int32_t> indices(kPoints);
    for (int32_t p = 0; p < kPoints; ++p)
        indices[size_t(p)] = p;
    for (int32_t b = 0; b < kBones; ++b)
    {
        // The weights stay between 0.15 and 0.35, so none is zero and each point has four
        // influences. They are not scaled to add up to one: point 0 gets about 0.25, 0.33, 0.34
        // and 0.26.
        std::vector<double> weights(kPoints);
        for (int32_t p = 0; p < kPoints; ++p)
            weights[size_t(p)] = 0.25 + 0.1 * std::sin(0.001 * p + b);
        Object(w, "Deformer", kFirstCluster + b, "cluster" + std::to_string(b), "Cluster");
        Array(w, "Indexes", 'i', indices);
        Array(w, "Weights", 'd', weights);
        std::vector<double> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Array(w, "Transform", 'd', matrix);
        // Elements 12 to 14 hold the translation, so the bones are bound at heights 0, 0.5, 1 and
        // 1.5. The element is set only after Transform has been written, which keeps that matrix
        // the identity.
        matrix[13] = 0.5 * b;
        Array(w, "TransformLink", 'd', matrix);
        w.End();
    }
}

void Takes(Writer& w)
{
    // One frame at 30 per second, in file ticks. A take of 250 frames lasts a little over 8.3
    // seconds.
    const int64_t frame = HalvenmarkFBX::kFbxTicksPerSecond / 30;
    for (int32_t take = 0; take < 2; ++take)
    {
        const int64_t stack = kFirstStack + take * 20;
        Object(w, "AnimationStack", stack, take == 0 ? "walk" : "run", "");
        w.Begin("Properties70");
        TimeProperty(w, "LocalStart", 0);
        TimeProperty(w, "LocalStop", kFramesPerTake * frame);
        w.End();
        w.End();
        Object(w, "AnimationLayer", stack + 1, "layer", "");
        w.End(true);
        for (int32_t b = 0; b < kBones; ++b)
        {
            Object(w, "AnimationCurveNode", stack + 2 + b, "T", "");
            w.End(true);
            Object(w, "AnimationCurve", stack + 10 + b, "", "");
            // The three arrays run in parallel, one entry per key, with keys at frames 0, 125 and
            // 250. The value rises from 0 to 1 + b + take and falls back, so bone 3 peaks at 5 in
            // the second take.
            Array(w, "KeyTime", 'l', std::vector<int64_t>{0, kFramesPerTake * frame / 2, kFramesPerTake * frame});
            Array(w, "KeyValueFloat", 'f', std::vector<float>{0.0f, 1.0f + float(b + take), 0.0f});
            Array(w, "KeyAttrFlags", 'i', std::vector<int32_t>{4, 4, 4});
            w.End();
        }
    }
}

std::vector<uint8_t> MakeSkinnedFile()
{
    Writer w(7400);
    w.Begin("FBXHeaderExtension");
    w.Begin("FBXHeaderVersion");
    w.Int(1003);
    w.End();
    w.Begin("FBXVersion");
    w.Int(7400);
    w.End();
    w.End();
    w.Begin("GlobalSettings");
    w.Begin("Properties70");
    w.Begin("P");
    w.String("TimeMode");
    w.String("enum");
    w.String("");
    w.String("");
    w.Int(6);
    w.End();
    w.End();
    w.End();
    w.Begin("Objects");
    Object(w, "Model", kMeshModel, "body", "Mesh");
    w.End(true);
    Geometry(w);
    Skeleton(w);
    Takes(w);
    w.End();
    // The links repeat the id arithmetic of Skeleton and Takes, so a change to the ids or counts
    // there has to be made here too.
    w.Begin("Connections");
    Connect(w, kMeshModel, 0);
    Connect(w, kGeometry, kMeshModel);
    for (int32_t b = 0; b < kBones; ++b)
    {
        // The first bone hangs from the root and each later one from the bone before it, for
        // example 41 under 40.
        Connect(w, kFirstBone + b, b == 0 ? 0 : kFirstBone + b - 1);
        Connect(w, kFirstBone + 10 + b, kFirstBone + b);
        Connect(w, kFirstCluster + b, kSkin);
        // A cluster finds its bone through this link, so a bone is a child of both its parent in
        // the chain and its cluster.
        Connect(w, kFirstBone + b, kFirstCluster + b);
    }
    Connect(w, kSkin, kGeometry);
    for (int32_t take = 0; take < 2; ++take)
    {
        const int64_t stack = kFirstStack + take * 20;
        Connect(w, stack + 1, stack);
        for (int32_t b = 0; b < kBones; ++b)
        {
            Connect(w, stack + 2 + b, stack + 1);
            Connect(w, stack + 2 + b, kFirstBone + b, "Lcl Translation");
            Connect(w, stack + 10 + b, stack + 2 + b, "d|X");
        }
    }
    w.End();
    return w.Finish();
}

struct Fixture
{
    std::string path;
    uint64_t bytes = 0;
};

const Fixture& SharedFixture()
{
    // The static local is built on the first call only, so both benchmarks read the same file. The
    // unnamed stream is destroyed at the end of its statement, which flushes and closes the file
    // before a loader opens it.
    static const Fixture fixture = [] {
        Fixture f;
        f.path = (std::filesystem::temp_directory_path() / "hm_fbx_import_bench.fbx").string();
        const std::vector<uint8_t> bytes = MakeSkinnedFile();
        std::ofstream(f.path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        f.bytes = bytes.size();
        return f;
    }();
    return fixture;
}

// Runs `load` once per iteration and reports its peak heap above what was
// live before it.
template <typename Load>
void MeasureLoads(benchmark::State& state, Load load)
{
    // Fetched ahead of the timed loop, so that generating and writing the file is neither timed
    // nor counted in the peak.
    const Fixture& fixture = SharedFixture();
    int64_t peakBytes = 0;
    for (auto _ : state)
    {
        // The live size is the baseline to subtract: with 50 MB live before a load and a peak of
        // 180 MB during it, the load is charged 130 MB. The peak has to be reset each time, or an
        // earlier, higher one would be reported again.
        const int64_t before = Bench::LiveHeapBytes();
        Bench::ResetPeakHeapBytes();
        if (!load(fixture.path))
        {
            state.SkipWithError("the load failed");
            return;
        }
        peakBytes = std::max(peakBytes, Bench::PeakHeapBytes() - before);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.bytes));
    state.counters["file_MB"] = double(fixture.bytes) / 1e6;
    state.counters["peak_MB"] = double(peakBytes) / 1e6;
    state.counters["triangles"] = double(kTriangles);
}

void BM_FbxSceneFileLoad(benchmark::State& state)
{
    MeasureLoads(state, [](const std::string& path) {
        Core::FileStream stream;
        if (!stream.Open(path))
            return false;
        HalvenmarkFBX::FBXSceneFile file;
        const bool loaded = file.Load(path, stream, true);
        const HalvenmarkFBX::FBXReader* reader = file.GetReader();
        benchmark::DoNotOptimize(reader);
        // A load that is quick because it dropped data must not count, so the result is checked
        // against what the writer produced. The five nodes are the mesh model and the four bones.
        // The reader is touched only once the load has succeeded.
        return loaded && reader->m_meshes.size() == 1 && reader->m_meshes[0]->m_polygonCount == uint32_t(kTriangles) &&
               reader->m_meshes[0]->m_clusters.size() == size_t(kBones) && reader->m_takeNames.size() == 2 &&
               reader->m_nodes.size() == size_t(kBones + 1);
    });
}
// Real time includes waiting for the disk, and the fixed count gives both loaders the same three
// loads.
BENCHMARK(BM_FbxSceneFileLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AssimpReadFbx(benchmark::State& state)
{
    MeasureLoads(state, [](const std::string& path) {
        // The importer owns the scene and frees it when the lambda returns, so the teardown falls
        // inside the timed iteration, as it does for our own reader.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_LimitBoneWeights);
        uint32_t faces = 0;
        uint32_t bones = 0;
        // The scene is null when reading failed, which skips the loop and leaves both totals at
        // zero. Summing over the meshes gives the whole triangle count even if there is more than
        // one mesh.
        for (uint32_t m = 0; scene && m < scene->mNumMeshes; ++m)
        {
            faces += scene->mMeshes[m]->mNumFaces;
            bones += scene->mMeshes[m]->mNumBones;
        }
        benchmark::DoNotOptimize(faces);
        if (!scene || faces != uint32_t(kTriangles) || bones != uint32_t(kBones) || scene->mNumAnimations != 2)
            std::fprintf(stderr, "assimp: %s faces %u bones %u animations %u\n", importer.GetErrorString(), faces,
                         bones, scene ? scene->mNumAnimations : 0u);
        return scene && faces == uint32_t(kTriangles) && bones == uint32_t(kBones) && scene->mNumAnimations == 2;
    });
}
BENCHMARK(BM_AssimpReadFbx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
