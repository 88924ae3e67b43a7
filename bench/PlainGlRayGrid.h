/*
 * Sorts a triangle set into the cells of a cubic grid on the GPU. The triangle records go through
 * a blended count volume into an integer count pyramid and from there into an offset pyramid, and
 * both pyramids are bound to the passes that write the lists. The constant snapshots are taken
 * first and uploaded as the levels change. Construction makes the GL objects, Create has to return
 * true before Frame runs, and the results are read after Frame, all with the same context current.
 */
#pragma once

// The ray grid's generation made by a plain GL program, for the benchmark
// that sets the engine's beside it: the build effect's compiled stages
// linked by hand in a context of its own, the constants snapshotted from
// the engine's effect once per pyramid level, and every buffer, volume,
// level view and framebuffer made once. Per frame it runs what the grid
// runs: count, cell counts, the pyramid down and up, lists and
// directional lists.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "DirectGl.h"
#include "Fwd/GlobalIllumination/RayGrid.h"
#include "Fwd/Render/BaseShader.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectStages.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace Halvenmark::Bench {

// The effect's constants with the grid extent of each pyramid level:
// level j is 32 / 2^j cells a side. The shader is left with level 0's.
inline std::vector<ConstantBlocks> SnapshotLevelConstants(Fwd::BaseShader& shader)
{
    // The extent is set before each snapshot, because a snapshot holds whatever the shader's
    // constants are at that moment.
    std::vector<ConstantBlocks> levels;
    for (uint32_t j = 0; j < Fwd::RayGrid::kPyramidLevels; ++j)
    {
        const uint32_t size = Fwd::RayGrid::kGridSize >> j;
        Fwd::GridBuildPasses::SetGridExtent(shader, size, size, size);
        levels.push_back(SnapshotBlocks(shader));
    }
    Fwd::GridBuildPasses::SetGridExtent(shader, Fwd::RayGrid::kGridSize, Fwd::RayGrid::kGridSize,
                                        Fwd::RayGrid::kGridSize);
    return levels;
}

class PlainRayGrid
{
public:
    using Stage = Platform::Effects::StageKind;
    static constexpr uint32_t kN = Fwd::RayGrid::kGridSize;
    static constexpr uint32_t kLevels = Fwd::RayGrid::kPyramidLevels;

    // The bindings are built from m_levels[0], since the parameter has been moved from by then.
    // That needs m_levels declared before m_bindings and one snapshot for each of the kLevels
    // levels.
    PlainRayGrid(const Platform::Effects::CompiledEffect& effect, std::vector<ConstantBlocks> levels,
                 const std::vector<Fwd::ShaderStructures::RaytracerTriangle>& triangles, uint32_t listEntries)
        : m_effect(effect), m_levels(std::move(levels)), m_bindings(effect, m_levels[0]),
          m_triangles(uint32_t(triangles.size())), m_entries(listEntries)
    {
        // An empty scene still gets room for one record, and sizeof does not evaluate
        // triangles[0], so nothing is read from an empty vector.
        m_records = StorageBuffer(GLsizeiptr(std::max<size_t>(1, triangles.size()) * sizeof(triangles[0])),
                                  triangles.empty() ? nullptr : triangles.data());
        m_occupancy = StorageBuffer(GLsizeiptr(Fwd::RayGrid::kCellCount) * 4, nullptr);
        m_lists = StorageBuffer(GLsizeiptr(m_entries) * 4, nullptr);
        m_directionalOccupancy = StorageBuffer(GLsizeiptr(6 * Fwd::RayGrid::kCellCount) * 4, nullptr);
        m_directionalLists = StorageBuffer(GLsizeiptr(6 * m_entries) * 4, nullptr);
        m_spare = StorageBuffer(16, nullptr);
        // Float, because GL does not blend into integer targets and the counts are summed by
        // blending. R32F holds whole numbers exactly up to 16,777,216.
        m_countVolume = Volume(GL_R32F, 1);
        m_countPyramid = Volume(GL_R32UI, kLevels);
        m_offsetPyramid = Volume(GL_R32UI, kLevels);
        m_countFramebuffer = LayeredFramebuffer(m_countVolume, 0);
        for (uint32_t j = 0; j < kLevels; ++j)
        {
            // A view shows one level as a texture of its own, so a pass can read level j - 1 while
            // level j of the same pyramid is its render target.
            m_countLevels.push_back(LevelView(m_countPyramid, j));
            m_offsetLevels.push_back(LevelView(m_offsetPyramid, j));
            m_countLevelTargets.push_back(LayeredFramebuffer(m_countPyramid, j));
            m_offsetLevelTargets.push_back(LayeredFramebuffer(m_offsetPyramid, j));
        }
        m_scratch = MakePlainGlTarget(GLsizei(kN), GLsizei(kN), GL_RGBA8);
        // A core profile refuses to draw without a vertex array, even if no attribute comes from
        // it.
        glCreateVertexArrays(1, &m_noStreams);
    }
    ~PlainRayGrid()
    {
        for (GLuint program : {m_count, m_cellCounts, m_down, m_up, m_fill, m_optimise})
            glDeleteProgram(program);
        for (GLuint buffer : {m_records, m_occupancy, m_lists, m_directionalOccupancy, m_directionalLists, m_spare})
            glDeleteBuffers(1, &buffer);
        // Views are texture names of their own. GL keeps the shared storage until the last name is
        // gone, so the order is free.
        std::vector<GLuint> textures = {m_countVolume, m_countPyramid, m_offsetPyramid};
        textures.insert(textures.end(), m_countLevels.begin(), m_countLevels.end());
        textures.insert(textures.end(), m_offsetLevels.begin(), m_offsetLevels.end());
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        std::vector<GLuint> framebuffers = {m_countFramebuffer};
        framebuffers.insert(framebuffers.end(), m_countLevelTargets.begin(), m_countLevelTargets.end());
        framebuffers.insert(framebuffers.end(), m_offsetLevelTargets.begin(), m_offsetLevelTargets.end());
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        DeletePlainGlTarget(m_scratch);
        glDeleteVertexArrays(1, &m_noStreams);
    }
    PlainRayGrid(const PlainRayGrid&) = delete;
    PlainRayGrid& operator=(const PlainRayGrid&) = delete;

    bool Create()
    {
        // Origin at the upper left and depth from 0 to 1. This is context state, and Frame relies
        // on it without setting it again.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        m_count = Drawn("RenderTriangleCounts", m_countStages);
        m_cellCounts = Drawn("RenderHistopyramidCellCounts", m_cellCountStages);
        m_down = Drawn("HistopyramidCountDown", m_downStages);
        m_up = Drawn("HistopyramidCountUp", m_upStages);
        m_fill = Drawn("FillCellIndices", m_fillStages);
        m_optimiseStage = EffectStage(m_effect, "OptimiseTriangleCells", Stage::Compute);
        if (m_optimiseStage)
            m_optimise = LinkOrDelete(DirectProgram(m_optimiseStage->module, GL_COMPUTE_SHADER));
        // One missing program makes the whole result false; those that did link are held until the
        // destructor, where GL ignores the zeros.
        return m_count && m_cellCounts && m_down && m_up && m_fill && m_optimise;
    }

    void Frame()
    {
        const uint32_t zero = 0;
        const float zeroFloat = 0.0f;
        // Depth testing or culling could drop fragments, and the cells they stand for would miss
        // the triangle.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(m_noStreams);
        m_bindings.Upload(m_levels[0]);

        // Counting, summed by blending into the layered count volume.
        glClearTexImage(m_countVolume, 0, GL_RED, GL_FLOAT, &zeroFloat);
        Target(m_countFramebuffer, kN);
        glEnablei(GL_BLEND, 0);
        // Source and destination are both taken whole, so three fragments that write 1 to a
        // cleared cell leave 3.
        glBlendFunci(0, GL_ONE, GL_ONE);
        Use(m_count, m_countStages, {{"TRIANGLEBUFFER", m_records}});
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(3 * m_triangles));
        glDisablei(GL_BLEND, 0);

        // Level 0 of the counts, then the pyramid down.
        Target(m_countLevelTargets[0], kN);
        Use(m_cellCounts, m_cellCountStages, {{"TRIANGLECOUNTBUFFER", m_countVolume}});
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(6 * kN));
        for (uint32_t j = 1; j < kLevels; ++j)
        {
            const uint32_t size = kN >> j;
            // Going down, the constants are those of the level written: j = 1 draws 16 cells a
            // side with the extent 16, while reading the 32 of level 0.
            m_bindings.Upload(m_levels[j]);
            Target(m_countLevelTargets[j], size);
            Use(m_down, m_downStages, {{"CELLCOUNTBUFFER", m_countLevels[j - 1]}});
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(6 * size));
        }
        // Up from the zeroed top.
        glClearTexImage(m_offsetPyramid, int(kLevels - 1), GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // j is signed so that the loop can end by passing below 0.
        for (int32_t j = int32_t(kLevels) - 2; j >= 0; --j)
        {
            const uint32_t size = kN >> j;
            // Going up, the constants are those of the coarser level read, not the one written: j
            // = 0 draws 32 cells a side with the extent 16.
            m_bindings.Upload(m_levels[size_t(j + 1)]);
            Target(m_offsetLevelTargets[size_t(j)], size);
            Use(m_up, m_upStages,
                {{"PREVCELLCOUNTBUFFER", m_offsetLevels[size_t(j + 1)]}, {"CELLCOUNTBUFFER", m_countLevels[size_t(j)]}});
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(6 * size));
        }

        // The lists, written through storage only.
        m_bindings.Upload(m_levels[0]);
        glClearNamedBufferData(m_occupancy, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_lists, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // The pass keeps no colour, but the rasteriser still needs a target and viewport of kN by
        // kN to produce its fragments.
        Target(m_scratch.framebuffer, kN);
        glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        Use(m_fill, m_fillStages,
            {{"TRIANGLEBUFFER", m_records},
             {"CELLOFFSETTEXTURE", m_offsetPyramid},
             {"CELLCOUNTBUFFER", m_countPyramid},
             {"RWCELLOCCUPYCOUNTBUFFER", m_occupancy},
             {"RWCELLINDEXBUFFER", m_lists}});
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(3 * m_triangles));
        // The mask is context state: left off, the next frame's count pass would write nothing
        // into its volume.
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // GL does not order storage writes by itself; without this the compute pass could read
        // unfinished lists, as could Finish and Entries.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // Directional lists.
        glClearNamedBufferData(m_directionalOccupancy, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_directionalLists, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        Use(m_optimise, {m_optimiseStage},
            {{"CELLOFFSETTEXTURE", m_offsetPyramid},
             {"CELLCOUNTBUFFER", m_countPyramid},
             {"CELLINDEXBUFFER", m_lists},
             {"RWCELLOCCUPYCOUNTBUFFER", m_directionalOccupancy},
             {"RWCELLINDEXBUFFER", m_directionalLists}});
        // Groups along one side. With 4 cells a group, 32 / 4 = 8, or 512 groups in all. The
        // division drops a remainder, so kCellsPerGroup has to divide kN or the last cells are
        // left out.
        const GLuint groups = kN / Fwd::RayGrid::kCellsPerGroup;
        glDispatchCompute(groups, groups, groups);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // One word of the lists read back, which returns once the GPU's work
    // queued before is done.
    void Finish() const
    {
        uint32_t first = 0;
        glGetNamedBufferSubData(m_lists, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    }

    // Every list entry of the frame: the cells' counters summed.
    uint64_t Entries() const
    {
        // Reads the fill's counters, not the directional ones, and sums in 64 bits because the
        // total can pass 32.
        std::vector<uint32_t> counters(Fwd::RayGrid::kCellCount);
        glGetNamedBufferSubData(m_occupancy, 0, GLsizeiptr(counters.size() * 4), counters.data());
        uint64_t sum = 0;
        for (uint32_t c : counters)
            sum += c;
        return sum;
    }

    // What the grid's readers bind, by the semantics the tracing effects
    // give them.
    std::map<std::string, GLuint> ReadObjects() const
    {
        // The object keeps ownership, and the next Frame overwrites the contents. Names differ
        // from those used in building: m_occupancy is RWCELLOCCUPYCOUNTBUFFER in the fill and
        // GRIDTRIANGLECOUNTBUFFER here.
        return {{"TRIANGLEBUFFER", m_records},
                {"GRIDTRIANGLECOUNTBUFFER", m_occupancy},
                {"GRIDTRIANGLEINDEXBUFFER", m_lists},
                {"DIRECTIONALTRIANGLECOUNTBUFFER", m_directionalOccupancy},
                {"DIRECTIONALTRIANGLEINDEXBUFFER", m_directionalLists},
                {"CELLOFFSETBUFFER", m_offsetPyramid},
                {"CELLCOUNTBUFFER", m_countPyramid}};
    }

private:
    static GLuint Volume(GLenum format, uint32_t levels)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, GLsizei(levels), format, GLsizei(kN), GLsizei(kN), GLsizei(kN));
        // Nearest, because GL treats an integer texture with linear filtering as incomplete.
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }
    static GLuint LevelView(GLuint texture, uint32_t level)
    {
        GLuint view = 0;
        // glTextureView needs a name without a target, which glGenTextures gives and
        // glCreateTextures would not.
        glGenTextures(1, &view);
        glTextureView(view, GL_TEXTURE_3D, texture, GL_R32UI, level, 1, 0, 1);
        return view;
    }
    // Attaching a level without naming a slice makes the framebuffer layered, so one draw can
    // reach all its slices through gl_Layer.
    static GLuint LayeredFramebuffer(GLuint texture, uint32_t level)
    {
        GLuint framebuffer = 0;
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, GLint(level));
        return framebuffer;
    }
    // The viewport has to match the level's size, or the draw would cover the wrong cells.
    static void Target(GLuint framebuffer, uint32_t size)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(size), GLsizei(size));
    }

    GLuint Drawn(const char* technique, EffectStages& stages) { return DrawnProgram(m_effect, technique, stages); }
    void Use(GLuint program, const EffectStages& stages, const std::map<std::string, GLuint>& objects) const
    {
        UseEffectStages(m_bindings, program, stages, objects, m_spare);
    }

    // Held by reference, so the effect has to outlive this object.
    const Platform::Effects::CompiledEffect& m_effect;
    std::vector<ConstantBlocks> m_levels;
    PlainEffectBindings m_bindings;
    uint32_t m_triangles = 0, m_entries = 0;
    GLuint m_records = 0, m_occupancy = 0, m_lists = 0, m_directionalOccupancy = 0, m_directionalLists = 0,
           m_spare = 0;
    GLuint m_countVolume = 0, m_countPyramid = 0, m_offsetPyramid = 0, m_countFramebuffer = 0;
    std::vector<GLuint> m_countLevels, m_offsetLevels, m_countLevelTargets, m_offsetLevelTargets;
    PlainGlTarget m_scratch;
    GLuint m_noStreams = 0;
    GLuint m_count = 0, m_cellCounts = 0, m_down = 0, m_up = 0, m_fill = 0, m_optimise = 0;
    EffectStages m_countStages, m_cellCountStages, m_downStages, m_upStages, m_fillStages;
    const Platform::Effects::CompiledShader* m_optimiseStage = nullptr;
};

} // namespace Halvenmark::Bench
