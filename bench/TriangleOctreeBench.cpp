// The triangle octree of a 100,000-triangle object (the particle benchmarks'
// waved grid) on the software rasteriser: the whole build (capture into grid
// space, voxel count, brick allocation, cell lists and compaction) every
// frame, and a kept build that only follows its box. Each iteration ends by
// reading one word back, so the time includes the GPU's work.
// Counters: the triangles held, how many resources the render-target cache
// made after the third frame (the cache must stop growing), and, for the
// kept octree, how many it made per frame (none).
// Beside the engine's rebuilt frame, a plain GL program runs the same
// passes (the build effect's compiled stages with the constants the
// engine's build left, on buffers, textures and targets made once), the
// two taking turns within each iteration; both must allocate the same
// bricks.
// Figures (llvmpipe, Release, 3 repetitions, medians):
//   rebuilt every frame                 479 ms real, 72 ms CPU, cache growth 0
//   kept                                under 1 us, cache growth 0, 0 allocations a frame
//   paired rebuilt: engine 482 ms, plain 469 ms, ratio median 1.02
//   (best-frame ratio 1.00), 16,949 bricks each

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CacheEntryCount.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlTriangleOctree.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;

// The box the octree spans: the grid with half a unit round it.
Core::Matrix GridBox()
{
    Core::Matrix box;
    box.SetScaling(13.0f, 10.5f, 2.5f);
    box.m[3][0] = 12.5f;
    box.m[3][1] = 10.0f;
    return box;
}

struct OctreeScene
{
    Bench::GridObject object;
    Fwd::ObjectNodeInput input{"Object Nodes", Core::kManyLinkInput};
    Fwd::TriangleOctree octree;
    Fwd::RenderContext ctx;
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);

    bool Create()
    {
        if (!object.Create(Bench::WavedGrid()) || !staging->CreateStaging(1, 4))
            return false;
        input.AddNode(&object.shape);
        ctx.m_worldMatrix = GridBox();
        return Frame(true);
    }
    ~OctreeScene()
    {
        octree.ReleaseBuffers();
        input.ClearNodes();
    }
    // One frame: the full build with the compaction, or the kept build
    // following its box; false when the octree is not built.
    bool Frame(bool rebuild)
    {
        if (rebuild)
            (void)octree.Generate(ctx, &input, true, true);
        else
            octree.SetGridTransform(ctx.m_worldMatrix);
        if (!octree.IsBuilt() || !octree.m_cellTriangleIndexBuffer)
            return false;
        Bench::WaitForGpu(octree.m_cellTriangleIndexBuffer->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    }
};

void Run(benchmark::State& state, bool rebuild)
{
    OctreeScene* scene = Bench::SharedScene<OctreeScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    // The settling frames always build in full, so the kept octree is
    // measured following a box it has already built.
    int frames = 0;
    if (!Bench::RunSettledFrames(
            state, [&] { return scene->Frame(rebuild || frames++ < 3); }, "octree not built"))
        return;
    state.counters["triangles"] = double(scene->octree.m_triangleCount);
    if (!rebuild)
        state.counters["kept_allocations_per_frame"] =
            state.counters["cache_growth_after_frame_3"] / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene->octree.m_triangleCount));
}

void BM_TriangleOctreeRebuiltEveryFrame(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(BM_TriangleOctreeRebuiltEveryFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TriangleOctreeKept(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(BM_TriangleOctreeKept)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's rebuilt frame and the plain program's taking turns within
// each iteration (PairedTurn), so load swings on the shared machine hit
// both; the counters give the per-turn ratio's median and each side's
// median frame, and the bricks each side allocated.
void BM_PairedTriangleOctreeRebuiltEveryFrame(benchmark::State& state)
{
    OctreeScene* scene = Bench::SharedScene<OctreeScene>();
    if (!scene || !scene->Frame(true))
        return state.SkipWithError("no GPU device or effect");
    Fwd::BaseShader* shader = Fwd::TriangleOctree::GetSharedShader();
    if (!shader || !scene->octree.m_triangleBuffer)
        return state.SkipWithError("no build effect");
    Bench::ConstantBlocks grid, cells;
    Bench::SnapshotOctreeConstants(*shader, scene->octree, grid, cells);
    const uint32_t capacity = scene->octree.m_triangleBuffer->m_elementCount;
    const uint32_t triangles = scene->octree.m_triangleCount;
    const Platform::Effects::CompiledEffect& effect = shader->GetEffect()->GetEffect();

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    ours.reserve(256);
    peers.reserve(256);
    uint32_t plainBricks = 0;
    bool built = true;
    {
        Bench::PlainTriangleOctree plain(effect, grid, cells, capacity, triangles);
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        plain.Frame(true);
        plain.Finish();
        for (auto _ : state)
            PairedTurn(
                state, ours, peers,
                [&] {
                    direct.MakeEngineCurrent();
                    return Bench::TimedSeconds([&] { built = scene->Frame(true) && built; });
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return Bench::TimedSeconds([&] {
                        plain.Frame(true);
                        plain.Finish();
                    });
                });
        direct.MakeOwnCurrent();
        plainBricks = plain.Bricks();
    }
    direct.MakeEngineCurrent();
    if (!built)
        return state.SkipWithError("octree not built");
    // The engine's compaction group count: the bricks it allocated.
    uint32_t engineBricks = 0;
    if (D3D11::StructuredBuffer* dispatch = scene->octree.m_dispatchArguments->GetWritableBuffer())
        (void)Bench::ReadLeadingBytes(scene->staging->m_buffer.Get(), dispatch->m_buffer.Get(), 4,
                                      [&](const void* data) { engineBricks = *static_cast<const uint32_t*>(data); });
    state.counters["engine_bricks"] = double(engineBricks);
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["triangles"] = double(triangles);
    state.counters["plain_bricks"] = double(plainBricks);
}
BENCHMARK(BM_PairedTriangleOctreeRebuiltEveryFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
