#pragma once

// The Voxel Cone Lighting node's frame made by a plain GL program, for the
// benchmark that sets the node beside one: the node effect's compiled
// compute stages linked into programs of a context that shares the
// engine's objects, so the passes read the same voxel volumes, G-buffer,
// tile lists and material table, while the six colour trees, the lighting
// buffer, the glossy work lists and every scratch list are the plain
// program's own, made once. Constants come from snapshots of the effect's
// blocks, one for each distinct set the node's dispatches see.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DirectGl.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectStages.h"
#include "Platform/Effects/CompiledEffect.h"

namespace Halvenmark::Bench {

// What the plain frame needs of the engine's scene: the sizes, the names
// of the engine's objects it reads (by semantic) and the constant blocks.
struct PlainVoxelConeInputs
{
    static constexpr uint32_t kTrees = 6;
    static constexpr uint32_t kLevels = 6;
    static constexpr uint32_t kOctants = 8;

    uint32_t grid = 0;             // edge of the trees' level 0
    uint32_t lightingSlots = 0;    // entries of the layer's lighting buffer
    uint32_t perOctant = 0;        // entries of each octant's glossy list
    uint32_t tiles = 0;            // slots of the layer's tile list
    GLuint tileArguments = 0;      // the layer's tile dispatch arguments
    bool singleSample = true;
    std::map<std::string, GLuint> engineObjects;
    // The tree a diffuse dispatch reads, and the three an octant's
    // reflection dispatch reads.
    std::array<uint32_t, kTrees> diffuseTrees = {};
    std::array<std::array<uint32_t, 3>, kOctants> octantTrees = {};
    // Constant blocks: each tree's level 0, each tree's levels 1 - 5, each
    // diffuse dispatch, the glossy pre-pass and each octant's dispatch.
    std::vector<ConstantBlocks> level0;
    std::vector<std::vector<ConstantBlocks>> mips;
    std::vector<ConstantBlocks> diffuse;
    ConstantBlocks preprocess;
    std::vector<ConstantBlocks> glossy;
};

class PlainVoxelConeLighting
{
public:
    using Inputs = PlainVoxelConeInputs;

    PlainVoxelConeLighting(const Platform::Effects::CompiledEffect& effect, const PlainVoxelConeInputs& inputs)
        : m_effect(effect), m_in(inputs), m_bindings(effect, inputs.preprocess), m_programs(effect)
    {
    }
    ~PlainVoxelConeLighting()
    {
        for (GLuint b : {m_lighting, m_workload, m_counters, m_activeTiles, m_activeCounter, m_activeCount,
                         m_arguments, m_spare})
            glDeleteBuffers(1, &b);
        for (const auto& views : m_levelViews)
            glDeleteTextures(GLsizei(views.size()), views.data());
        glDeleteTextures(GLsizei(m_trees.size()), m_trees.data());
        for (GLuint s : {m_coneSampler, m_clampSampler})
            glDeleteSamplers(1, &s);
    }
    PlainVoxelConeLighting(const PlainVoxelConeLighting&) = delete;
    PlainVoxelConeLighting& operator=(const PlainVoxelConeLighting&) = delete;

    bool Create()
    {
        const GLsizei n = GLsizei(m_in.grid);
        glCreateTextures(GL_TEXTURE_3D, GLsizei(m_trees.size()), m_trees.data());
        for (size_t c = 0; c < m_trees.size(); ++c)
        {
            glTextureStorage3D(m_trees[c], Inputs::kLevels, GL_RGBA16F, n, n, n);
            // One view a level, for the mip pass that reads the level below.
            glGenTextures(GLsizei(m_levelViews[c].size()), m_levelViews[c].data());
            for (uint32_t level = 0; level < Inputs::kLevels; ++level)
                glTextureView(m_levelViews[c][level], GL_TEXTURE_3D, m_trees[c], GL_RGBA16F, level, 1, 0, 1);
        }
        m_lighting = StorageBuffer(GLsizeiptr(std::max(m_in.lightingSlots, 1u)) * 8, nullptr);
        m_workload = StorageBuffer(GLsizeiptr(Inputs::kOctants) * m_in.perOctant * 4, nullptr);
        m_counters = StorageBuffer(Inputs::kOctants * 4, nullptr);
        m_activeTiles = StorageBuffer(GLsizeiptr(std::max(m_in.tiles, 1u)) * 4, nullptr);
        m_activeCounter = StorageBuffer(16, nullptr);
        m_activeCount = StorageBuffer(16, nullptr);
        m_arguments = StorageBuffer(16, nullptr);
        m_spare = StorageBuffer(16, nullptr);
        // The work passes find their tile in the plain program's own list.
        m_in.engineObjects["ACTIVETILEBUFFER"] = m_activeTiles;
        m_in.engineObjects["ACTIVETILECOUNTBUFFER"] = m_activeCount;
        // The effect's two sampler kinds: trilinear with an empty border
        // for the trees, and linear levels held to one mip for the cube.
        glCreateSamplers(1, &m_coneSampler);
        glSamplerParameteri(m_coneSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(m_coneSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glSamplerParameterfv(m_coneSampler, GL_TEXTURE_BORDER_COLOR, border);
        glCreateSamplers(1, &m_clampSampler);
        glSamplerParameteri(m_clampSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glSamplerParameteri(m_clampSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        {
            glSamplerParameteri(m_coneSampler, axis, GL_CLAMP_TO_BORDER);
            glSamplerParameteri(m_clampSampler, axis, GL_CLAMP_TO_EDGE);
        }
        const bool linked = m_programs.LinkAll({"GenerateVoxelTreeColourLevel0Rendered", "GenerateVoxelTreeColour",
                                               "AnalyseTiles", "EvaluateGlossyRays"},
                                               {"TraceDiffuseRay", "PreprocessGlossyRays"}, m_in.singleSample);
        return linked && m_fold.Linked();
    }

    void Frame()
    {
        ZeroBuffer(m_lighting);
        BuildTrees();
        // Six diffuse dispatches, one a tree, each over the listed tiles.
        for (uint32_t i = 0; i < Inputs::kTrees; ++i)
        {
            m_bindings.Upload(m_in.diffuse[i]);
            ListTiles();
            Run("TraceDiffuseRay",
                {{"VOXELTREETEXTURE", m_trees[m_in.diffuseTrees[i]]}, {"RWLIGHTINGMSAABUFFER", m_lighting}});
            glDispatchComputeIndirect(0);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        }
        // The octant lists, then one dispatch an octant over its count.
        ZeroBuffer(m_counters);
        m_bindings.Upload(m_in.preprocess);
        ListTiles();
        Run("PreprocessGlossyRays",
            {{"CUBEENVMAP", 0u}, {"RWWORKLOADBUFFER", m_workload}, {"RWAXISCOUNTERSBUFFER", m_counters}});
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        for (uint32_t k = 0; k < Inputs::kOctants; ++k)
        {
            m_fold.Write(m_counters, k, kGlossyGroup, kMaxDispatchGroups, m_arguments);
            m_bindings.Upload(m_in.glossy[k]);
            const std::array<uint32_t, 3>& trees = m_in.octantTrees[k];
            Run("EvaluateGlossyRays", {{"CUBEENVMAP", 0u},
                                       {"WORKLOADBUFFER", m_workload},
                                       {"WORKLOADCOUNTBUFFER", m_counters},
                                       {"VOXELTREETEXTURE0", m_trees[trees[0]]},
                                       {"VOXELTREETEXTURE1", m_trees[trees[1]]},
                                       {"VOXELTREETEXTURE2", m_trees[trees[2]]},
                                       {"RWLIGHTINGMSAABUFFER", m_lighting}});
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_arguments);
            glDispatchComputeIndirect(0);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        }
    }

    // The lighting buffer the frame wrote: two words of packed halves a
    // slot, as the layer's.
    GLuint Lighting() const { return m_lighting; }
    // Colour tree c as the frame built it.
    GLuint Tree(uint32_t c) const { return m_trees[c]; }

private:
    static constexpr uint32_t kTreeGroup = 4;
    static constexpr uint32_t kGlossyGroup = 64;
    static constexpr uint32_t kMaxDispatchGroups = 4194304;

    // The sampler a texture binding's sampler slot names in the effect.
    GLuint SamplerFor(uint32_t slot) const
    {
        for (const auto& variable : m_effect.description.variables)
            if (variable.slot >= 0 && uint32_t(variable.slot) == slot &&
                variable.name.find("Sampler") != std::string::npos)
                return variable.name.find("VoxelCone") != std::string::npos ? m_coneSampler : m_clampSampler;
        return m_clampSampler;
    }

    // The program with its resources bound: the pass's own objects first,
    // then the engine's by semantic, then the spare for buffers; the tree
    // images at the level the pass writes, and append counters as given.
    void Run(const char* name, const std::map<std::string, GLuint>& own, GLint imageLevel = 0,
             const std::map<std::string, GLuint>& counters = {})
    {
        const auto find = [&](const std::string& semantic) -> GLuint {
            if (const auto f = own.find(semantic); f != own.end())
                return f->second;
            if (const auto f = m_in.engineObjects.find(semantic); f != m_in.engineObjects.end())
                return f->second;
            return 0;
        };
        const Platform::Effects::CompiledShader& stage = m_programs.Use(
            name, m_bindings, find, m_spare,
            [&](const std::string& semantic, GLuint unit) {
                glBindImageTexture(unit, find(semantic), imageLevel, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA16F);
            },
            counters);
        for (const auto& binding : stage.module.bindings)
            if (binding.kind == Platform::Gpu::BindingKind::Texture && binding.samplerSlot != Platform::Gpu::kNoSlot)
                glBindSampler(binding.binding, SamplerFor(binding.samplerSlot));
    }

    // Level 0 of every tree from the voxel volumes, then each tree's five
    // tent-filtered levels, every pass one thread a texel in groups of 4^3.
    void BuildTrees()
    {
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (GLuint tree : m_trees)
            glClearTexImage(tree, 0, GL_RGBA, GL_FLOAT, zero);
        for (uint32_t c = 0; c < Inputs::kTrees; ++c)
        {
            m_bindings.Upload(m_in.level0[c]);
            Run("GenerateVoxelTreeColourLevel0Rendered", {{"RWVOXELTREETEXTURE", m_trees[c]}});
            DispatchTexels(m_in.grid);
        }
        for (uint32_t c = 0; c < Inputs::kTrees; ++c)
            for (uint32_t level = 1; level < Inputs::kLevels; ++level)
            {
                m_bindings.Upload(m_in.mips[c][level - 1]);
                Run("GenerateVoxelTreeColour",
                    {{"VOXELTREETEXTURE", m_levelViews[c][level - 1]}, {"RWVOXELTREETEXTURE", m_trees[c]}},
                    GLint(level));
                DispatchTexels(std::max(m_in.grid >> level, 1u));
            }
    }

    static void DispatchTexels(uint32_t side)
    {
        const GLuint groups = (side + kTreeGroup - 1) / kTreeGroup;
        glDispatchCompute(groups, groups, groups);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // The layer's tiles listed, and the work pass's folded groups made
    // ready in the arguments (bound for the caller's dispatch).
    void ListTiles()
    {
        ZeroBuffer(m_activeCounter);
        Run("AnalyseTiles", {{"RWACTIVETILEBUFFER", m_activeTiles}}, 0, {{"RWACTIVETILEBUFFER", m_activeCounter}});
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_in.tileArguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glCopyNamedBufferSubData(m_activeCounter, m_activeCount, 0, 0, 4);
        m_fold.Write(m_activeCount, 0, 1, kMaxDispatchGroups, m_arguments);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_arguments);
    }

    const Platform::Effects::CompiledEffect& m_effect;
    PlainVoxelConeInputs m_in;
    PlainEffectBindings m_bindings;
    PlainComputePrograms m_programs;
    PlainFoldedDispatch m_fold;
    std::array<GLuint, Inputs::kTrees> m_trees = {};
    std::array<std::array<GLuint, Inputs::kLevels>, Inputs::kTrees> m_levelViews = {};
    GLuint m_lighting = 0, m_workload = 0, m_counters = 0;
    GLuint m_activeTiles = 0, m_activeCounter = 0, m_activeCount = 0, m_arguments = 0, m_spare = 0;
    GLuint m_coneSampler = 0, m_clampSampler = 0;
};

} // namespace Halvenmark::Bench
