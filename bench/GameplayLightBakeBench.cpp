// One accumulation frame of the gameplay light baker over a generated level:
// a floor of 100 x 100 quads (20,000 triangles) with eight boxes standing on
// it, lit by a point and a directional light. The octree is built and the
// visible-triangle scan, bake sets and atlas are run before timing; a timed
// frame rasterises the atlas into ray positions, appends one ray a texel,
// traces every path and composites the samples into the LogLuv lightmap.
// Counters report the rays of a frame and the render-target cache entries
// the frames after the second add. The paired benchmark runs the same
// frame's passes in a plain GL program beside the engine's, turn by turn.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Gameplay/GameplayLightingNode.h"
#include "Fwd/Gameplay/Interface/LevelScene.h"
#include "Fwd/Gameplay/LevelBoundsObject.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlGameplayBake.h"
#include "PlainGlOctreeWords.h"

namespace {

using namespace Halvenmark;
using Corner = std::array<float, 3>;

constexpr uint32_t kFloorQuads = 100;
constexpr float kFloorHalf = 8.0f;
constexpr float kBoxHeight = 1.5f;

// Two triangles of a quad, wound so that the face normal points along
// `outward`.
void AddQuad(Bench::GridMesh& mesh, Corner a, Corner b, Corner c, Corner d, const Corner& outward)
{
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0.0f)
        std::swap(b, d);
    for (const Corner& corner : {a, b, c, a, c, d})
    {
        mesh.indices.push_back(uint32_t(mesh.indices.size()));
        mesh.positions.insert(mesh.positions.end(), {corner[0], corner[1], corner[2], 1.0f});
    }
}

// The floor's quads, then five faces of each box (the bottom stands on the
// floor and is never seen).
Bench::GridMesh Level()
{
    Bench::GridMesh mesh;
    const float step = 2.0f * kFloorHalf / float(kFloorQuads);
    for (uint32_t j = 0; j < kFloorQuads; ++j)
    {
        for (uint32_t i = 0; i < kFloorQuads; ++i)
        {
            const float x0 = -kFloorHalf + float(i) * step, z0 = -kFloorHalf + float(j) * step;
            const float x1 = x0 + step, z1 = z0 + step;
            AddQuad(mesh, {x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, {0, 1, 0});
        }
    }
    for (uint32_t box = 0; box < 8; ++box)
    {
        const float cx = -6.0f + 4.0f * float(box % 4), cz = box < 4 ? -3.0f : 3.0f, h = kBoxHeight, e = 0.75f;
        const float l = cx - e, r = cx + e, n = cz - e, f = cz + e;
        AddQuad(mesh, {l, h, n}, {r, h, n}, {r, h, f}, {l, h, f}, {0, 1, 0});
        AddQuad(mesh, {l, 0, n}, {l, h, n}, {l, h, f}, {l, 0, f}, {-1, 0, 0});
        AddQuad(mesh, {r, 0, n}, {r, h, n}, {r, h, f}, {r, 0, f}, {1, 0, 0});
        AddQuad(mesh, {l, 0, n}, {r, 0, n}, {r, h, n}, {l, h, n}, {0, 0, -1});
        AddQuad(mesh, {l, 0, f}, {r, 0, f}, {r, h, f}, {l, h, f}, {0, 0, 1});
    }
    return mesh;
}

struct BakeScene
{
    Bench::GridObject mesh;
    Fwd::ObjectNodeInput input{"Object Nodes", Core::kManyLinkInput};
    Fwd::Test::LevelBoundsObject entry{Core::Vector3(-kFloorHalf, 0.0f, -kFloorHalf),
                                       Core::Vector3(kFloorHalf, kBoxHeight, kFloorHalf)};
    Gameplay::LevelSceneRoot root;
    Gameplay::LevelCameraNode camera;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::GameplayLightingNode> baker = std::make_unique<Fwd::GameplayLightingNode>();
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    uint32_t triangles = 0;

    bool Create(uint32_t side)
    {
        const Bench::GridMesh level = Level();
        triangles = uint32_t(level.indices.size() / 3);
        if (!mesh.Create(level) || !staging->CreateStaging(1, 16))
            return false;
        input.AddNode(&mesh.shape);
        camera.m_pitch[0] = camera.m_pitch[1] = 60.0f;
        camera.m_distance[0] = camera.m_distance[1] = 12.0f;
        camera.m_hasLevel = true;
        camera.m_levelMin = Core::Vector3(-kFloorHalf, 0.0f, -kFloorHalf);
        camera.m_levelMax = Core::Vector3(kFloorHalf, kBoxHeight, kFloorHalf);
        root.m_entries.Add({&entry.node});
        root.AddChild(&camera);
        baker->m_lightmapWidth = baker->m_lightmapHeight = side;
        baker->SetLevelScene(&root);
        baker->SubmitRenderJobs(ctx, nullptr);
        if (!baker->m_shader)
            return false;
        // The octree over the level in the box every bake pass works in.
        const Core::Vector3 half = baker->OctreeHalfSize();
        const Core::Vector3 centre = (baker->m_bakeBoundsMin + baker->m_bakeBoundsMax) * 0.5f;
        ctx.m_worldMatrix.SetScaling(half.x, half.y, half.z);
        ctx.m_worldMatrix.m[3][0] = centre.x;
        ctx.m_worldMatrix.m[3][1] = centre.y;
        ctx.m_worldMatrix.m[3][2] = centre.z;
        ctx.UpdateWorldMatrices();
        if (!baker->GetOctree()->Generate(ctx, &input, true, true))
            return false;
        baker->m_octreeBuilt = true;
        Scenegraph::LightDescription point;
        point.m_lightType = 1;
        point.m_position = Core::Vector3(0.0f, 6.0f, 0.0f);
        for (float& c : point.m_colour)
            c = 20.0f;
        Scenegraph::LightDescription sun;
        sun.m_lightType = 0;
        sun.m_direction = Core::Vector3(-0.4f, -0.8f, 0.2f);
        for (float& c : sun.m_colour)
            c = 1.0f;
        ctx.m_lightList.Add(point);
        ctx.m_lightList.Add(sun);
        // The scan runs a frame per four grid cells; the last also builds
        // the sets, the atlas and the rebuilt level.
        for (uint32_t frame = 0; frame <= baker->ScanCellCount() / 4 && baker->m_scanPass < baker->ScanCellCount();
             ++frame)
            Frame();
        return baker->m_scanPass >= baker->ScanCellCount() && baker->GetTriangleActiveBuffer() != nullptr;
    }
    ~BakeScene()
    {
        baker.reset();
        root.ClearChildren();
        input.ClearNodes();
    }

    // One bake frame, waited for: the count buffer's copy is queued after
    // the composite.
    void Frame()
    {
        baker->RenderBake(ctx, nullptr);
        if (D3D11::RawBuffer* count = baker->GetCountBuffer())
            Bench::WaitForGpu(count->m_buffer.Get(), staging->m_buffer.Get());
    }

    uint32_t Rays() const
    {
        D3D11::RawBuffer* count = baker->GetCountBuffer();
        const void* data = count ? count->LockDebugBuffer() : nullptr;
        uint32_t rays = 0;
        if (data)
        {
            std::memcpy(&rays, data, 4);
            count->m_debugBuffer->Unlock();
        }
        return rays;
    }
};

void BM_GameplayBakeFrame(benchmark::State& state)
{
    const uint32_t side = uint32_t(state.range(0));
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    auto scene = std::make_unique<BakeScene>();
    if (!scene->Create(side))
    {
        state.SkipWithError("level not set up");
        return;
    }
    // Two warm frames take every target and buffer from the cache; the
    // frames after them should find everything there.
    scene->Frame();
    scene->Frame();
    const int32_t entriesBefore = Bench::CurrentCacheEntries();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        scene->Frame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["cache_entries_made"] = double(Bench::CurrentCacheEntries() - entriesBefore);
    state.counters["rays"] = double(scene->Rays());
    state.counters["triangles"] = double(scene->triangles);
    state.counters["bake_sets"] = double(scene->baker->m_bakeSetCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene->Rays()));
    scene.reset();
}
BENCHMARK(BM_GameplayBakeFrame)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// The mean of the four bytes of every texel of an RGBA8 lightmap.
double MeanByte(const std::vector<uint32_t>& words)
{
    double sum = 0.0;
    for (uint32_t word : words)
        for (uint32_t shift = 0; shift < 32; shift += 8)
            sum += double((word >> shift) & 0xFFu);
    return words.empty() ? 0.0 : sum / double(words.size() * 4);
}

// What the plain half starts from, read while the engine's context is
// current after its warm frames: the constants its last frame left, the
// light records it fills, the octree's and the bake sets' words.
struct PlainBakeCopies
{
    explicit PlainBakeCopies(BakeScene& scene)
        : blocks(Bench::SnapshotBlocks(*scene.baker->m_shader)),
          effect(scene.baker->m_shader->GetEffect()->GetEffect()),
          words(Bench::ReadOctree(*scene.baker->GetOctree())),
          bakeSets(Bench::ReadResourceWords(scene.baker->GetTriangleBakeSetBuffer()->m_buffer.Get())),
          vertices(scene.baker->GetOctree()->GetSceneGeometry()->m_vertexCount),
          frameCounter(scene.baker->m_frameCounter)
    {
        auto points = std::make_unique<Fwd::ShaderStructures::DeferredLightBuffer>();
        auto directionals = std::make_unique<Fwd::ShaderStructures::DirectionalLightBuffer>();
        scene.baker->FillLightRecords(scene.ctx.m_lightList, *points, *directionals);
        pointWords.resize(sizeof(*points));
        std::memcpy(pointWords.data(), points.get(), pointWords.size());
        directionalWords.resize(sizeof(*directionals));
        std::memcpy(directionalWords.data(), directionals.get(), directionalWords.size());
    }
    Bench::ConstantBlocks blocks;
    const Platform::Effects::CompiledEffect& effect;
    Bench::OctreeWords words;
    std::vector<uint32_t> bakeSets;
    uint32_t vertices = 0;
    uint32_t frameCounter = 0;
    std::vector<uint8_t> pointWords, directionalWords;
};

// The engine's bake frame and the plain program's take turns within each
// iteration (PairedTurn), so load swings on the shared machine hit both.
// Both start from the same frame counter, so their seeds agree frame by
// frame.
void BM_PairedGameplayBakeFrame(benchmark::State& state)
{
    const uint32_t side = uint32_t(state.range(0));
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    auto scene = std::make_unique<BakeScene>();
    if (!scene->Create(side))
        return state.SkipWithError("level not set up");
    scene->Frame();
    scene->Frame();
    const PlainBakeCopies copies(*scene);
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double growth = 0.0;
    uint32_t plainRays = 0;
    std::vector<uint32_t> plainLightmap;
    {
        Bench::PlainGameplayBake plain(copies.effect, copies.blocks, side, side, copies.frameCounter);
        if (!plain.Create(copies.words, copies.pointWords, copies.directionalWords, copies.bakeSets,
                          copies.vertices))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link or a copy was not made");
        }
        // Two warm frames, as the engine had.
        plain.Frame();
        plain.Frame();
        plain.Finish();
        direct.MakeEngineCurrent();
        growth = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, Bench::CurrentCacheEntries, [&] { scene->Frame(); },
            [&] {
                plain.Frame();
                plain.Finish();
            });
        plainRays = plain.Rays();
        plainLightmap = plain.LightmapWords();
    }
    direct.MakeEngineCurrent();
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = growth;
    state.counters["engine_rays"] = double(scene->Rays());
    state.counters["plain_rays"] = double(plainRays);
    // Both lightmaps encode the average of their sums: alike when both
    // sides gather the same light.
    state.counters["engine_lightmap_mean"] =
        MeanByte(Bench::ReadResourceWords(scene->baker->GetLightmapTarget()->m_texture->m_texture.Get()));
    state.counters["plain_lightmap_mean"] = MeanByte(plainLightmap);
    scene.reset();
}
BENCHMARK(BM_PairedGameplayBakeFrame)
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);

} // namespace
