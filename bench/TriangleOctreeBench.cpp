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

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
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

// Every entry the cache has made so far, over its pools.
int32_t CacheEntries()
{
    const D3D11::RenderTargetCache* cache = Bench::SharedRenderDevice().renderDevice->m_renderTargetCache.Get();
    if (!cache)
        return 0;
    int32_t entries = 0;
    for (const D3D11::RenderTargetCache::CacheEntryList* pool :
         {&cache->m_renderTargets, &cache->m_depthStencils, &cache->m_textures, &cache->m_volumeTextures,
          &cache->m_textureArrays, &cache->m_structuredBuffers, &cache->m_rawBuffers})
        entries += pool->GetCount();
    return entries;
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
    // Three frames settle the cache; from then on it must not grow.
    for (int i = 0; i < 3; ++i)
        if (!scene->Frame(true))
            return state.SkipWithError("octree not built");
    const int32_t settled = CacheEntries();
    for (auto _ : state)
        if (!scene->Frame(rebuild))
            return state.SkipWithError("octree not built");
    const int32_t grown = CacheEntries() - settled;
    state.counters["triangles"] = double(scene->octree.m_triangleCount);
    state.counters["cache_growth_after_frame_3"] = double(grown);
    if (!rebuild)
        state.counters["kept_allocations_per_frame"] = double(grown) / double(state.iterations());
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

// ---- The plain GL peer -------------------------------------------------------

// The same build made by hand: the stages the effect compiler made for the
// build's techniques, linked into programs of a context of its own, with
// the constants the engine's last build left and every buffer, texture and
// target made once. Per frame it clears what the build clears and runs
// gather, count, allocation, dispatch size, lists and compaction.
class PlainOctree
{
public:
    using Stage = Platform::Effects::StageKind;

    PlainOctree(const Platform::Effects::CompiledEffect& effect, const Bench::ConstantBlocks& grid,
                const Bench::ConstantBlocks& cells, uint32_t capacity, uint32_t triangles)
        : m_effect(effect), m_gridConstants(grid), m_cellConstants(cells), m_bindings(effect, grid),
          m_capacity(capacity), m_triangles(triangles),
          m_bricks(GLsizei(kGrid), GLsizei(kGrid), GLsizei(kGrid), GL_R32UI)
    {
    }
    ~PlainOctree()
    {
        for (GLuint program : {m_gather, m_count, m_allocate, m_dispatchSize, m_list, m_compact})
            glDeleteProgram(program);
        for (GLuint buffer : {m_positions, m_indices, m_records, m_voxelCounts, m_lists, m_compactLists, m_counter,
                              m_dispatch, m_spare})
            glDeleteBuffers(1, &buffer);
        for (GLuint texture : {m_offsets, m_counts, m_reverseMap, m_compactOffsets, m_pixelOffsets,
                               m_reversePixelOffsets})
            glDeleteTextures(1, &texture);
        for (Bench::PlainGlTarget* target : {&m_countScratch, &m_listScratch})
            Bench::DeletePlainGlTarget(*target);
        glDeleteVertexArrays(1, &m_noStreams);
    }
    PlainOctree(const PlainOctree&) = delete;
    PlainOctree& operator=(const PlainOctree&) = delete;

    bool Create()
    {
        const Bench::GridMesh mesh = Bench::WavedGrid();
        m_positions = Bench::StorageBuffer(GLsizeiptr(mesh.positions.size() * 4), mesh.positions.data());
        m_indices = Bench::StorageBuffer(GLsizeiptr(mesh.indices.size() * 4), mesh.indices.data());
        m_records = Bench::StorageBuffer(GLsizeiptr(m_capacity) * Fwd::TriangleOctree::kTriangleBytes, nullptr);
        m_voxelCounts = Bench::StorageBuffer(GLsizeiptr(kGrid * kGrid * kGrid * kCellsPerVoxel), nullptr);
        m_lists = Bench::StorageBuffer(GLsizeiptr(kIndexCapacity) * 4, nullptr);
        m_compactLists = Bench::StorageBuffer(GLsizeiptr(kIndexCapacity) * 4, nullptr);
        m_counter = Bench::StorageBuffer(GLsizeiptr(Fwd::TriangleOctree::kCounterWords) * 4, nullptr);
        m_dispatch = Bench::StorageBuffer(16, nullptr);
        m_spare = Bench::StorageBuffer(16, nullptr);
        m_offsets = UintTexture(kCellWidth, kCellHeight);
        m_counts = UintTexture(kCellWidth, kCellHeight);
        m_reverseMap = UintTexture(Fwd::TriangleOctree::kBrickMapWidth, Fwd::TriangleOctree::kBrickMapHeight);
        m_compactOffsets = UintTexture(kCellWidth, kCellHeight);
        m_pixelOffsets = UintTexture(kCellWidth, kCellHeight);
        m_reversePixelOffsets = UintTexture(kCellWidth, kCellHeight);
        m_countScratch = Bench::MakePlainGlTarget(GLsizei(kGrid), GLsizei(kGrid), GL_RGBA8);
        m_listScratch = Bench::MakePlainGlTarget(GLsizei(kGrid * kBrick), GLsizei(kGrid * kBrick), GL_RGBA8);
        glCreateVertexArrays(1, &m_noStreams);
        // The stages are written for row 0 at the top of every target, as
        // the engine's device sets its contexts.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        m_gather = Compute("GatherTriangles", m_gatherStage);
        m_count = Drawn("RenderFilledCellGeometry", m_countStages);
        m_allocate = Drawn("AllocateBricksTexture", m_allocateStages);
        m_dispatchSize = Compute("GenerateBrickCellDispatchCall", m_dispatchStage);
        m_list = Drawn("RenderBrickMapGeometryTexture", m_listStages);
        m_compact = Compute("CompactTriangleAllocation", m_compactStage);
        return m_gather && m_count && m_allocate && m_dispatchSize && m_list && m_compact && m_bricks.Complete();
    }

    void Frame()
    {
        const uint32_t zero = 0, empty = Fwd::TriangleOctree::kEmptyCell;
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(m_noStreams);
        m_bindings.Upload(m_gridConstants);

        // Capture into grid space.
        Use(m_gather, {m_gatherStage}, {{"POSITIONBUFFER", m_positions}, {"INDEXBUFFER", m_indices},
                                        {"RWTRIANGLEBUFFER", m_records}});
        glDispatchCompute(Fwd::ComputeGroups(m_triangles), 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // Voxel count: every triangle walked over the voxels it covers.
        glClearNamedBufferData(m_voxelCounts, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glBindFramebuffer(GL_FRAMEBUFFER, m_countScratch.framebuffer);
        glViewport(0, 0, m_countScratch.width, m_countScratch.height);
        Use(m_count, m_countStages, {{"TRIANGLEBUFFER", m_records}, {"RWVOXELTRICOUNTBUFFER", m_voxelCounts}});
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_triangles * 3));
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // Brick allocation into the layered volume, one quad a slice.
        glClearTexImage(m_bricks.texture, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &empty);
        glClearTexImage(m_counts, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearTexImage(m_reverseMap, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_counter, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        m_bricks.Bind();
        Use(m_allocate, m_allocateStages,
            {{"TRIANGLEBUFFER", m_records},
             {"VOXELTRICOUNTBUFFER", m_voxelCounts},
             {"RWCELLTRIANGLEOFFSETTEXTURE", m_offsets},
             {"RWCELLTRIANGLECOUNTTEXTURE", m_counts},
             {"RWBRICKREVERSEMAPTEXTURE", m_reverseMap},
             {"RWCELLTRIANGLEINDEXBUFFER", m_lists},
             {"RWCOUNTERBUFFER", m_counter}});
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(6 * kGrid));
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // The compaction's group count from the bricks allocated.
        Use(m_dispatchSize, {m_dispatchStage}, {{"COUNTERBUFFER", m_counter}, {"RWDISPATCHBUFFER", m_dispatch}});
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // Cell lists, walked at the cell resolution.
        m_bindings.Upload(m_cellConstants);
        glBindFramebuffer(GL_FRAMEBUFFER, m_listScratch.framebuffer);
        glViewport(0, 0, m_listScratch.width, m_listScratch.height);
        Use(m_list, m_listStages,
            {{"TRIANGLEBUFFER", m_records},
             {"BRICKINDEXTEXTURE", m_bricks.texture},
             {"CELLTRIANGLEOFFSETTEXTURE", m_offsets},
             {"RWCELLTRIANGLECOUNTTEXTURE", m_counts},
             {"RWCELLTRIANGLEINDEXBUFFER", m_lists}});
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_triangles * 3));
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // Compaction: one group a brick, sized on the GPU.
        m_bindings.Upload(m_gridConstants);
        glClearNamedBufferData(m_counter, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearTexImage(m_pixelOffsets, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &empty);
        glClearTexImage(m_reversePixelOffsets, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &empty);
        Use(m_compact, {m_compactStage},
            {{"TRIANGLEBUFFER", m_records},
             {"BRICKINDEXTEXTURE", m_bricks.texture},
             {"RWCELLTRIANGLEINDEXBUFFER", m_compactLists},
             {"RWCELLTRIANGLEOFFSETTEXTURE", m_compactOffsets},
             {"CELLTRIANGLECOUNTTEXTURE", m_counts},
             {"CELLTRIANGLEOFFSETTEXTURE", m_offsets},
             {"CELLTRIANGLEINDEXBUFFER", m_lists},
             {"RWCELLPIXELOFFSETTEXTURE", m_pixelOffsets},
             {"RWCELLREVERSEPIXELOFFSETTEXTURE", m_reversePixelOffsets},
             {"RWCOUNTERBUFFER", m_counter}});
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_dispatch);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // As the engine's frame: one word read back, so the GPU's work is in.
        uint32_t first = 0;
        glGetNamedBufferSubData(m_compactLists, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    }

    // The compaction's group count: the bricks allocated, which both
    // halves must agree on.
    uint32_t Bricks() const
    {
        uint32_t bricks = 0;
        glGetNamedBufferSubData(m_dispatch, 0, 4, &bricks);
        return bricks;
    }

private:
    static constexpr uint32_t kGrid = Fwd::TriangleOctree::kGridSize;
    static constexpr uint32_t kBrick = Fwd::TriangleOctree::kBrickSize;
    static constexpr uint32_t kCellsPerVoxel = kBrick * kBrick * kBrick;
    static constexpr uint32_t kCellWidth = Fwd::TriangleOctree::kCellTextureWidth;
    static constexpr uint32_t kCellHeight = Fwd::TriangleOctree::kCellTextureHeight;
    static constexpr uint32_t kIndexCapacity = Fwd::TriangleOctree::kCellIndexCapacity;

    static GLuint UintTexture(uint32_t width, uint32_t height)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_R32UI, GLsizei(width), GLsizei(height));
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }

    const Platform::Effects::CompiledShader* StageOf(const char* technique, Stage kind) const
    {
        return m_effect.PassShader(m_effect.FindTechnique(technique), 0, kind);
    }
    GLuint Compute(const char* technique, const Platform::Effects::CompiledShader*& stage)
    {
        stage = StageOf(technique, Stage::Compute);
        if (!stage)
            return 0;
        const GLuint program = Bench::DirectProgram(stage->module, GL_COMPUTE_SHADER);
        return Bench::LinkOrDelete(program);
    }
    GLuint Drawn(const char* technique, std::vector<const Platform::Effects::CompiledShader*>& stages)
    {
        stages = {StageOf(technique, Stage::Vertex), StageOf(technique, Stage::Geometry),
                  StageOf(technique, Stage::Pixel)};
        for (const auto* stage : stages)
            if (!stage)
                return 0;
        return Bench::DirectProgram(stages[0]->module, stages[1]->module, stages[2]->module);
    }
    // The program with every stage's resources bound by semantic; a buffer
    // not named gets the spare, a texture not named none.
    void Use(GLuint program, const std::vector<const Platform::Effects::CompiledShader*>& stages,
             const std::map<std::string, GLuint>& objects) const
    {
        glUseProgram(program);
        const auto find = [&](const std::string& semantic) {
            const auto found = objects.find(semantic);
            return found != objects.end() ? found->second : 0u;
        };
        for (const auto* stage : stages)
            m_bindings.Bind(
                *stage, [&](const std::string& semantic) { return find(semantic) ? find(semantic) : m_spare; },
                [&](const std::string& semantic) { return find(semantic); },
                [&](const std::string& semantic, GLuint unit) {
                    glBindImageTexture(unit, find(semantic), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
                });
    }

    const Platform::Effects::CompiledEffect& m_effect;
    Bench::ConstantBlocks m_gridConstants, m_cellConstants;
    Bench::PlainEffectBindings m_bindings;
    uint32_t m_capacity = 0, m_triangles = 0;
    Bench::DirectLayeredTarget m_bricks;
    GLuint m_positions = 0, m_indices = 0, m_records = 0, m_voxelCounts = 0, m_lists = 0, m_compactLists = 0,
           m_counter = 0, m_dispatch = 0, m_spare = 0;
    GLuint m_offsets = 0, m_counts = 0, m_reverseMap = 0, m_compactOffsets = 0, m_pixelOffsets = 0,
           m_reversePixelOffsets = 0;
    Bench::PlainGlTarget m_countScratch, m_listScratch;
    GLuint m_noStreams = 0;
    GLuint m_gather = 0, m_count = 0, m_allocate = 0, m_dispatchSize = 0, m_list = 0, m_compact = 0;
    const Platform::Effects::CompiledShader* m_gatherStage = nullptr;
    const Platform::Effects::CompiledShader* m_dispatchStage = nullptr;
    const Platform::Effects::CompiledShader* m_compactStage = nullptr;
    std::vector<const Platform::Effects::CompiledShader*> m_countStages, m_allocateStages, m_listStages;
};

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
    // The constants the engine's build left: the voxel resolution for every
    // pass but the lists, which walk the cells.
    const Bench::ConstantBlocks grid = Bench::SnapshotBlocks(*shader);
    const uint32_t* resolution = scene->octree.m_voxelResolution;
    const uint32_t brick = scene->octree.m_brickSize;
    shader->SetParam("VOXELRESOLUTION", brick * resolution[0], brick * resolution[1], brick * resolution[2]);
    const Bench::ConstantBlocks cells = Bench::SnapshotBlocks(*shader);
    shader->SetParam("VOXELRESOLUTION", resolution[0], resolution[1], resolution[2]);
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
        PlainOctree plain(effect, grid, cells, capacity, triangles);
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        plain.Frame();
        for (auto _ : state)
            PairedTurn(
                state, ours, peers,
                [&] {
                    direct.MakeEngineCurrent();
                    return Bench::TimedSeconds([&] { built = scene->Frame(true) && built; });
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return Bench::TimedSeconds([&] { plain.Frame(); });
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
