#pragma once

// The triangle octree's build made by a plain GL program, for the
// benchmarks that set the engine's build beside one: the build effect's
// compiled stages (compute, and vertex + geometry + pixel for the passes
// that walk triangles or fill the layered brick volume) bound by hand.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "DirectGl.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectStages.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace Halvenmark::Bench {

// The build effect's constants as the engine's last build left them: the
// voxel resolution in `grid` for every pass but the lists, which walk the
// cells and take `cells`.
inline void SnapshotOctreeConstants(Fwd::BaseShader& shader, const Fwd::TriangleOctree& octree,
                                    ConstantBlocks& grid, ConstantBlocks& cells)
{
    const uint32_t* resolution = octree.m_voxelResolution;
    const uint32_t brick = octree.m_brickSize;
    shader.SetParam("VOXELRESOLUTION", resolution[0], resolution[1], resolution[2]);
    grid = SnapshotBlocks(shader);
    shader.SetParam("VOXELRESOLUTION", brick * resolution[0], brick * resolution[1], brick * resolution[2]);
    cells = SnapshotBlocks(shader);
    shader.SetParam("VOXELRESOLUTION", resolution[0], resolution[1], resolution[2]);
}

// The same build made by hand: the stages the effect compiler made for the
// build's techniques, linked into programs of a context of its own, with
// the constants the engine's last build left and every buffer, texture and
// target made once. Per frame it clears what the build clears and runs
// gather, count, allocation, dispatch size, lists and (when asked, as the
// light cache's build does) compaction.
class PlainTriangleOctree
{
public:
    using Stage = Platform::Effects::StageKind;

    PlainTriangleOctree(const Platform::Effects::CompiledEffect& effect, const ConstantBlocks& grid,
                const ConstantBlocks& cells, uint32_t capacity, uint32_t triangles)
        : m_effect(effect), m_gridConstants(grid), m_cellConstants(cells), m_bindings(effect, grid),
          m_capacity(capacity), m_triangles(triangles),
          m_bricks(GLsizei(kGrid), GLsizei(kGrid), GLsizei(kGrid), GL_R32UI)
    {
    }
    ~PlainTriangleOctree()
    {
        for (GLuint program : {m_gather, m_count, m_allocate, m_dispatchSize, m_list, m_compact})
            glDeleteProgram(program);
        for (GLuint buffer : {m_positions, m_indices, m_records, m_voxelCounts, m_lists, m_compactLists, m_counter,
                              m_dispatch, m_spare})
            glDeleteBuffers(1, &buffer);
        for (GLuint texture : {m_offsets, m_counts, m_reverseMap, m_compactOffsets, m_pixelOffsets,
                               m_reversePixelOffsets})
            glDeleteTextures(1, &texture);
        for (PlainGlTarget* target : {&m_countScratch, &m_listScratch})
            DeletePlainGlTarget(*target);
        glDeleteVertexArrays(1, &m_noStreams);
    }
    PlainTriangleOctree(const PlainTriangleOctree&) = delete;
    PlainTriangleOctree& operator=(const PlainTriangleOctree&) = delete;

    bool Create()
    {
        const GridMesh mesh = WavedGrid();
        m_positions = StorageBuffer(GLsizeiptr(mesh.positions.size() * 4), mesh.positions.data());
        m_indices = StorageBuffer(GLsizeiptr(mesh.indices.size() * 4), mesh.indices.data());
        m_records = StorageBuffer(GLsizeiptr(m_capacity) * Fwd::TriangleOctree::kTriangleBytes, nullptr);
        m_voxelCounts = StorageBuffer(GLsizeiptr(kGrid * kGrid * kGrid * kCellsPerVoxel), nullptr);
        m_lists = StorageBuffer(GLsizeiptr(kIndexCapacity) * 4, nullptr);
        m_compactLists = StorageBuffer(GLsizeiptr(kIndexCapacity) * 4, nullptr);
        m_counter = StorageBuffer(GLsizeiptr(Fwd::TriangleOctree::kCounterWords) * 4, nullptr);
        m_dispatch = StorageBuffer(16, nullptr);
        m_spare = StorageBuffer(16, nullptr);
        m_offsets = UintTexture(kCellWidth, kCellHeight);
        m_counts = UintTexture(kCellWidth, kCellHeight);
        m_reverseMap = UintTexture(Fwd::TriangleOctree::kBrickMapWidth, Fwd::TriangleOctree::kBrickMapHeight);
        m_compactOffsets = UintTexture(kCellWidth, kCellHeight);
        m_pixelOffsets = UintTexture(kCellWidth, kCellHeight);
        m_reversePixelOffsets = UintTexture(kCellWidth, kCellHeight);
        m_countScratch = MakePlainGlTarget(GLsizei(kGrid), GLsizei(kGrid), GL_RGBA8);
        m_listScratch = MakePlainGlTarget(GLsizei(kGrid * kBrick), GLsizei(kGrid * kBrick), GL_RGBA8);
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

    void Frame(bool compact)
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

        m_bindings.Upload(m_gridConstants);
        m_compacted = compact;
        if (compact)
            Compact();
    }

    // One word of the lists read back, which returns once the GPU's work
    // queued before is done.
    void Finish() const
    {
        uint32_t first = 0;
        glGetNamedBufferSubData(m_compacted ? m_compactLists : m_lists, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    }

    // The build's objects, by the semantics the octree's users bind them
    // to (the uncompacted lists, as a build without compaction leaves).
    GLuint Records() const { return m_records; }
    GLuint Lists() const { return m_lists; }
    GLuint Bricks3D() const { return m_bricks.texture; }
    GLuint Offsets() const { return m_offsets; }
    GLuint Counts() const { return m_counts; }
    GLuint ReverseMap() const { return m_reverseMap; }

    // Compaction: one group a brick, sized on the GPU.
    void Compact()
    {
        const uint32_t zero = 0, empty = Fwd::TriangleOctree::kEmptyCell;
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
        return EffectStage(m_effect, technique, kind);
    }
    GLuint Compute(const char* technique, const Platform::Effects::CompiledShader*& stage)
    {
        stage = StageOf(technique, Stage::Compute);
        if (!stage)
            return 0;
        const GLuint program = DirectProgram(stage->module, GL_COMPUTE_SHADER);
        return LinkOrDelete(program);
    }
    GLuint Drawn(const char* technique, EffectStages& stages) { return DrawnProgram(m_effect, technique, stages); }
    void Use(GLuint program, const EffectStages& stages, const std::map<std::string, GLuint>& objects) const
    {
        UseEffectStages(m_bindings, program, stages, objects, m_spare);
    }

    const Platform::Effects::CompiledEffect& m_effect;
    ConstantBlocks m_gridConstants, m_cellConstants;
    PlainEffectBindings m_bindings;
    uint32_t m_capacity = 0, m_triangles = 0;
    DirectLayeredTarget m_bricks;
    GLuint m_positions = 0, m_indices = 0, m_records = 0, m_voxelCounts = 0, m_lists = 0, m_compactLists = 0,
           m_counter = 0, m_dispatch = 0, m_spare = 0;
    GLuint m_offsets = 0, m_counts = 0, m_reverseMap = 0, m_compactOffsets = 0, m_pixelOffsets = 0,
           m_reversePixelOffsets = 0;
    PlainGlTarget m_countScratch, m_listScratch;
    GLuint m_noStreams = 0;
    bool m_compacted = false;
    GLuint m_gather = 0, m_count = 0, m_allocate = 0, m_dispatchSize = 0, m_list = 0, m_compact = 0;
    const Platform::Effects::CompiledShader* m_gatherStage = nullptr;
    const Platform::Effects::CompiledShader* m_dispatchStage = nullptr;
    const Platform::Effects::CompiledShader* m_compactStage = nullptr;
    std::vector<const Platform::Effects::CompiledShader*> m_countStages, m_allocateStages, m_listStages;
};

} // namespace Halvenmark::Bench
