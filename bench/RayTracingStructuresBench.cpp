// The ray tracers' triangle structures.
//
// The hierarchy's CPU build over 100,000 triangles (random, up to 0.3 wide,
// in a 10-unit cube), taking turns within each iteration with a plain C++
// build of the same tree: the same fan gathering, leaf rule, volume cost
// summed in double precision, std::sort with the same total order, one
// resort along the chosen axis. Both trees must have the same node count.
//
// The ray grid's 32^3 generation every frame on the software rasteriser
// with the tests' build effect (count, histopyramid, lists, directional
// lists) over 2,000 triangles; each frame ends by reading one word of the
// lists back, so the time includes the GPU's work. Counter: how many
// entries the render-target cache made after the third frame (it must not
// grow).
//
// Beside the engine's generation, a plain GL program runs the same passes
// (the build effect's compiled stages with the constants the engine's
// generation left, on buffers, volumes and targets made once), the two
// taking turns within each iteration; both must list the same entries.
//
// Figures (Release, llvmpipe, shared machine, two runs minutes apart):
//   hierarchy build, 100,000 triangles, 66,111 nodes:
//     engine 413-428 ms, plain 438-444 ms, ratio median 0.95-0.97
//   ray grid every frame, 2,000 triangles: 42-48 ms real, cache growth 0
//   paired ray grid: engine 40.4-42.8 ms, plain 39.2-41.8 ms,
//     ratio median 1.03-1.04, 6,949 entries each

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CacheEntryCount.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"
#include "Fwd/GlobalIllumination/GridBuildTestEffect.h"
#include "Fwd/GlobalIllumination/RayGrid.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlRayGrid.h"
#include "Resource/ObjectLayer.h"

namespace {

using namespace Halvenmark;

std::unique_ptr<HalvenmarkResource::ObjectLayer> RandomLayer(uint32_t count, float extent, float size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> place(0.0f, extent), offset(-size, size);
    auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>();
    std::vector<int32_t> counts(count, 3), corners;
    for (uint32_t t = 0; t < count; ++t)
    {
        const float a[3] = {place(rng), place(rng), place(rng)};
        for (int k = 0; k < 3; ++k)
        {
            HalvenmarkResource::RetainedVertex v;
            for (int c = 0; c < 3; ++c)
                v.position[c] = a[c] + (k == 0 ? 0.0f : offset(rng));
            corners.push_back(static_cast<int32_t>(layer->m_retainedVertices.size()));
            layer->m_retainedVertices.push_back(v);
        }
    }
    layer->m_retainedVertexIndices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
    (void)layer->m_retainedVertexIndices->Assign(counts, corners);
    layer->m_boundsMin = Core::Vector3(-size, -size, -size);
    layer->m_boundsMax = Core::Vector3(extent + size, extent + size, extent + size);
    return layer;
}

// ---- The plain build ------------------------------------------------------

class PlainHierarchy
{
public:
    struct Node
    {
        float box[6];
        uint32_t first = 0, count = 0;
        int32_t left = -1, right = -1;
    };

    void Build(const HalvenmarkResource::ObjectLayer& layer)
    {
        m_corners.clear();
        for (const HalvenmarkResource::RetainedPolygon& polygon : layer.m_retainedVertexIndices->polygons)
            for (int32_t l = 2; l < polygon.cornerCount; ++l)
                for (int32_t k : {0, l - 1, l})
                {
                    const float* p = layer.m_retainedVertices[size_t(polygon.vertexIndices[k])].position;
                    m_corners.insert(m_corners.end(), p, p + 3);
                }
        const size_t n = m_corners.size() / 9;
        m_boxes.resize(6 * n);
        m_keys.resize(3 * n);
        m_order.resize(n);
        m_suffix.resize(6 * n);
        m_nodes.clear();
        Node root;
        Empty(root.box);
        for (size_t t = 0; t < n; ++t)
        {
            float* box = &m_boxes[6 * t];
            Empty(box);
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a)
                {
                    box[a] = std::min(box[a], m_corners[9 * t + 3 * k + a]);
                    box[a + 3] = std::max(box[a + 3], m_corners[9 * t + 3 * k + a]);
                }
            for (int a = 0; a < 3; ++a)
                m_keys[3 * t + a] = box[a] + box[a + 3];
            Unite(root.box, box);
            m_order[t] = uint32_t(t);
        }
        root.count = uint32_t(n);
        m_nodes.push_back(root);
        Split(0);
    }
    size_t NodeCount() const { return m_nodes.size(); }

private:
    static void Empty(float* b)
    {
        for (int a = 0; a < 3; ++a)
        {
            b[a] = 3.4028235e38f;
            b[a + 3] = -3.4028235e38f;
        }
    }
    static void Unite(float* out, const float* b)
    {
        for (int a = 0; a < 3; ++a)
        {
            out[a] = std::min(out[a], b[a]);
            out[a + 3] = std::max(out[a + 3], b[a + 3]);
        }
    }
    static float Volume(const float* b) { return (b[3] - b[0]) * (b[4] - b[1]) * (b[5] - b[2]); }

    void Sort(uint32_t first, uint32_t n, uint32_t axis)
    {
        const float* keys = m_keys.data();
        std::sort(m_order.begin() + first, m_order.begin() + first + n, [keys, axis](uint32_t a, uint32_t b) {
            const float ka = keys[3 * a + axis], kb = keys[3 * b + axis];
            return ka < kb || (!(kb < ka) && a < b);
        });
    }

    void Split(size_t index)
    {
        const Node node = m_nodes[index];
        const uint32_t n = node.count;
        const float v = Volume(node.box);
        if (n <= 4 || (v + 0.0001f < 0.05f && n <= 16))
            return;
        double best = 3.4028235e38;
        uint32_t bestAxis = 0, bestK = 0;
        float bestLeft[6], bestRight[6];
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            Sort(node.first, n, axis);
            const uint32_t* order = &m_order[node.first];
            Empty(&m_suffix[6 * (n - 1)]);
            for (int64_t m = int64_t(n) - 2; m >= 0; --m)
            {
                std::copy(&m_suffix[6 * (m + 1)], &m_suffix[6 * (m + 1)] + 6, &m_suffix[6 * m]);
                Unite(&m_suffix[6 * m], &m_boxes[6 * order[m + 1]]);
            }
            float left[6];
            Empty(left);
            for (uint32_t k = 1; k < n; ++k)
            {
                Unite(left, &m_boxes[6 * order[k - 1]]);
                const float* right = &m_suffix[6 * (k - 1)];
                const double cost = double(Volume(right) + 0.0001f) * double(float(n - k)) +
                                    double(Volume(left) + 0.0001f) * double(float(k));
                if (cost < best)
                {
                    best = cost;
                    bestAxis = axis;
                    bestK = k;
                    std::copy(left, left + 6, bestLeft);
                    std::copy(right, right + 6, bestRight);
                }
            }
        }
        if (bestK == 0)
            return;
        if (bestAxis != 2)
            Sort(node.first, n, bestAxis);
        Node l, r;
        std::copy(bestLeft, bestLeft + 6, l.box);
        std::copy(bestRight, bestRight + 6, r.box);
        l.first = node.first;
        l.count = bestK;
        r.first = node.first + bestK;
        r.count = n - bestK;
        m_nodes[index].left = int32_t(m_nodes.size());
        m_nodes.push_back(l);
        m_nodes[index].right = int32_t(m_nodes.size());
        m_nodes.push_back(r);
        Split(size_t(m_nodes[index].left));
        Split(size_t(m_nodes[index].right));
    }

    std::vector<float> m_corners, m_boxes, m_keys, m_suffix;
    std::vector<uint32_t> m_order;
    std::vector<Node> m_nodes;
};

template <typename Work>
double Seconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HierarchyBuildBesidePlainCpp(benchmark::State& state)
{
    static const std::unique_ptr<HalvenmarkResource::ObjectLayer> layer = RandomLayer(100000, 10.0f, 0.3f, 7);
    Core::Matrix identity;
    identity.SetIdentity();
    // Both keep their arrays from one build to the next, as warm memory.
    Fwd::BoundingBoxHierarchy engine;
    PlainHierarchy plain;
    engine.BuildTree(*layer, identity);
    plain.Build(*layer);
    std::vector<double> ours, peers;
    for (auto _ : state)
        PairedTurn(state, ours, peers, [&] { return Seconds([&] { engine.BuildTree(*layer, identity); }); },
                   [&] { return Seconds([&] { plain.Build(*layer); }); });
    if (size_t(engine.m_bvhNodes.GetCount()) != plain.NodeCount())
        return state.SkipWithError("the two builds made different trees");
    state.counters["nodes"] = double(plain.NodeCount());
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_HierarchyBuildBesidePlainCpp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

// ---- The ray grid on the GPU ---------------------------------------------

struct RayGridScene
{
    std::unique_ptr<HalvenmarkResource::ObjectLayer> layer = RandomLayer(2000, 1.0f, 0.03f, 9);
    Core::Ref<Fwd::BaseShader> effect = Core::MakeRefAdopted(new Fwd::BaseShader());
    std::unique_ptr<Fwd::RayGrid> grid = std::make_unique<Fwd::RayGrid>();
    Fwd::RenderContext ctx;
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);

    bool Create()
    {
        Fwd::ShaderInclude includes;
        const std::string text = Fwd::RaytracerTesting::kGridBuildTestEffect;
        if (!effect->CreateFromMemory("GridBuildTestEffect", text.c_str(), text.size(), &includes, nullptr, 0) ||
            !staging->CreateStaging(1, 4))
            return false;
        Core::Matrix identity;
        identity.SetIdentity();
        grid->Build(*layer, identity);
        grid->m_shader = effect;
        return Frame();
    }
    ~RayGridScene()
    {
        grid.reset();
        Fwd::BaseGeometry::UnbindAll();
    }
    bool Frame()
    {
        grid->Generate(ctx);
        if (!grid->m_cellIndexBuffer)
            return false;
        Bench::WaitForGpu(grid->m_cellIndexBuffer->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    }
};

void BM_RayGridGeneratedEveryFrame(benchmark::State& state)
{
    RayGridScene* scene = Bench::SharedScene<RayGridScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    for (int i = 0; i < 3; ++i)
        if (!scene->Frame())
            return state.SkipWithError("grid not generated");
    const int32_t settled = Bench::CurrentCacheEntries();
    for (auto _ : state)
        if (!scene->Frame())
            return state.SkipWithError("grid not generated");
    state.counters["triangles"] = double(scene->grid->m_numTriangles);
    state.counters["cache_growth_after_frame_3"] = double(Bench::CurrentCacheEntries() - settled);
}
BENCHMARK(BM_RayGridGeneratedEveryFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

uint64_t EngineEntries(Fwd::RayGrid& grid)
{
    uint64_t sum = 0;
    (void)grid.m_cellOccupyCountBuffer->ReadDebugCopy([&](const void* data) {
        const auto* counters = static_cast<const uint32_t*>(data);
        for (uint32_t c = 0; c < Fwd::RayGrid::kCellCount; ++c)
            sum += counters[c];
    });
    return sum;
}

// The engine's generation and the plain program's taking turns within each
// iteration (PairedTurn), so load swings on the shared machine hit both.
void BM_PairedRayGridGeneratedEveryFrame(benchmark::State& state)
{
    RayGridScene* scene = Bench::SharedScene<RayGridScene>();
    if (!scene || !scene->Frame())
        return state.SkipWithError("no GPU device or effect");
    Fwd::RayGrid& grid = *scene->grid;
    std::vector<Fwd::ShaderStructures::RaytracerTriangle> records(grid.m_numTriangles);
    for (uint32_t t = 0; t < grid.m_numTriangles; ++t)
        records[t] = grid.MakeTriangleRecord(t, Fwd::RaytracerTriangleSet::kNoLeaf);
    std::vector<Bench::ConstantBlocks> levels = Bench::SnapshotLevelConstants(*scene->effect);
    const Platform::Effects::CompiledEffect& effect = scene->effect->GetEffect()->GetEffect();
    const uint64_t engineEntries = EngineEntries(grid);

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    bool generated = true;
    uint64_t plainEntries = 0;
    {
        Bench::PlainRayGrid plain(effect, std::move(levels), records, grid.GetCellIndexCapacity());
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        plain.Frame();
        plain.Finish();
        for (auto _ : state)
            Bench::PairedContextTurn(
                state, ours, peers, direct, [&] { generated = scene->Frame() && generated; },
                [&] {
                    plain.Frame();
                    plain.Finish();
                });
        direct.MakeOwnCurrent();
        plainEntries = plain.Entries();
    }
    direct.MakeEngineCurrent();
    if (!generated)
        return state.SkipWithError("grid not generated");
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["engine_entries"] = double(engineEntries);
    state.counters["plain_entries"] = double(plainEntries);
}
BENCHMARK(BM_PairedRayGridGeneratedEveryFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
