// The volume generator at its default 16 cells a side (256 voxels) with two
// lights, one frame as the frame runs it (submission, the generation job,
// the release), over a graph of one sphere of radius 0.5: the three density
// levels, two 128-cubed light volumes with their accumulation, and the lit
// volume's three mips. The engine and the plain peer below take turns in
// each iteration and wait for the GPU. From the third frame on the entries
// the render-target cache makes and the GPU objects the device creates are
// counted; a steady frame makes none.
//
// Beside it, the plain GL peer in a context of its own runs the same
// compiled passes: the graph's generated shader (the three levels and the
// light-frame density) and the built-in lighting effect (the accumulation
// and the lit mips) linked as plain programs, with the constant blocks of
// each dispatch taken once by the engine's own setters after its first
// frame, on volumes and buffers made once, in the node's order with its
// clears, counter copies, folded indirect dispatches and mip copies. Both
// halves list the same cells (the counters engine_listed_level1_cells and
// plain_listed_level1_cells).
//
// Measured (Release, llvmpipe on 15 cores shared with seven other builds,
// load average 8 to 11; three runs of 10 paired turns each):
//   engine 70.5 ms, plain 71.5 ms, median ratio 0.99 (best 0.96)
//   engine 85.4 ms, plain 84.3 ms, median ratio 1.04 (best 1.01)
//   engine 94.3 ms, plain 92.8 ms, median ratio 1.03 (best 0.96)
// The median of the three: engine 85.4 ms, plain 84.3 ms, ratio 1.03,
// within the goal of 1.3. 496 base cells and 10,720 level-1 cells listed
// on both sides. No cache entry and no GPU object was made from the third
// frame on. An earlier peer that evaluated a bare sphere in GLSL, not the
// generated graph, measured 1.84 to 1.87: that gap was the graph's
// evaluation at some 4.7 million samples a frame, work both sides do.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingVolumetricGeneratorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"

namespace {

using namespace Halvenmark;

constexpr int32_t kVolumetricWarmFrames = 2;
constexpr GLuint kCells = 16;
constexpr GLuint kVoxels = kCells * 16;
constexpr GLuint kShadowSide = 128;

void FinishVolumetricEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

int32_t VolumetricCacheEntries()
{
    const D3D11::RenderTargetCache& cache = *Fwd::RenderServices::Current()->Cache();
    int32_t entries = 0;
    for (const D3D11::RenderTargetCache::CacheEntryList* pool :
         {&cache.m_renderTargets, &cache.m_depthStencils, &cache.m_textures, &cache.m_volumeTextures,
          &cache.m_textureArrays, &cache.m_depthTextureArrays, &cache.m_structuredBuffers, &cache.m_spareBuffers,
          &cache.m_indexBuffers, &cache.m_rawBuffers})
        entries += pool->GetCount();
    return entries;
}

// The two lights' turns: one along +z, one turned a quarter about y.
Core::Matrix LightTurn(int32_t light)
{
    Core::Matrix turn;
    if (light == 1)
        Core::MatrixRotationY(turn, 1.5707963f);
    return turn;
}

// ---- the plain program ---------------------------------------------------------

namespace Gpu = Platform::Gpu;

// Turns a list's copied count into the folded (groups, rows, 1) arguments
// the engine's argument generator writes for one group per listed cell.
const char* const kPlainArguments = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) readonly buffer Count { uint count[]; };
layout(std430, binding = 1) writeonly buffer Arguments { uint groups[3]; } arguments;
void main()
{
    uint groups = min(count[0], 4194304u);
    uint rows = 1u;
    while (groups > 65535u) { groups = (groups + 1u) / 2u; rows *= 2u; }
    arguments.groups[0] = groups; arguments.groups[1] = rows; arguments.groups[2] = 1u;
}
)";

// One technique's compute stage linked as a plain program, with the
// constant blocks the engine's effect held for that dispatch, uploaded once.
struct PlainVolumetricPass
{
    GLuint program = 0;
    const Platform::Effects::CompiledShader* stage = nullptr;
    std::vector<GLuint> uniforms;
};

// A texture by semantic with the image format it binds with and whether it
// is sampled through the linear clamp sampler.
struct PlainVolumetricTexture
{
    GLuint texture = 0;
    GLenum format = GL_R16F;
    bool filtered = true;
};
using PlainVolumetricNames = std::map<std::string, GLuint>;
using PlainVolumetricTextures = std::map<std::string, PlainVolumetricTexture>;

// Sets one shader's grid words as the node binds them for a level or pass.
void SetVolumetricGrid(Fwd::BaseShader& shader, uint32_t w, uint32_t h, uint32_t d)
{
    shader.SetIntParam("GRIDWIDTH", int32_t(w));
    shader.SetIntParam("GRIDHEIGHT", int32_t(h));
    shader.SetIntParam("GRIDDEPTH", int32_t(d));
    shader.SetParam("GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(w), 1.0f / float(h), 1.0f / float(d)));
}

// The node's cell radius for a grid of `cells` a side over `grid`.
float VolumetricCellRadius(const Core::Matrix& grid, float cells)
{
    const float c = 1.2f / cells;
    float length = 0.0f;
    for (int column = 0; column < 3; ++column)
    {
        const float v = c * (grid.m[0][column] + grid.m[1][column] + grid.m[2][column]);
        length += v * v;
    }
    return std::sqrt(length);
}

// The passes of the node's two effects (the graph's generated shader and
// the built-in lighting effect) run by hand in a context of their own, on
// resources made once, in the node's order with its clears, counter copies,
// folded indirect dispatches and mip copies.
class PlainVolumetricGenerator
{
public:
    // The constant blocks of every dispatch, taken in the engine's context
    // after a frame, by the engine's own setters on its effects.
    struct Snapshots
    {
        const Platform::Effects::CompiledEffect* generated = nullptr;
        const Platform::Effects::CompiledEffect* render = nullptr;
        Bench::ConstantBlocks level[3], shadowDensity[2], accumulate, lit[3];
    };

    static bool Take(Fwd::MeshingVolumetricGeneratorNode& node, Fwd::RenderContext& ctx, Snapshots& out)
    {
        Fwd::BaseShader* generated = node.m_generatedShader.GetCompiledShader();
        Fwd::BaseShader* render = node.GetRenderShader();
        if (!generated || !generated->GetEffect() || !render || !render->GetEffect())
            return false;
        out.generated = &generated->GetEffect()->GetEffect();
        out.render = &render->GetEffect()->GetEffect();
        const Core::Matrix& grid = node.GetLastGridTransform();
        for (int32_t level = 0; level < 3; ++level)
        {
            const uint32_t side = kCells << (2 * level);
            SetVolumetricGrid(*generated, side, side, side);
            generated->SetFloatParam("GRIDCELLRADIUS", VolumetricCellRadius(grid, float(side)));
            out.level[level] = Bench::SnapshotBlocks(*generated);
        }
        Fwd::MeshingVolumetricGeneratorNode::ShadowSlot slots[Fwd::MeshingVolumetricGeneratorNode::kShadowSlots];
        if (node.CollectShadowSlots(ctx, slots) != 2)
            return false;
        SetVolumetricGrid(*generated, kShadowSide, kShadowSide, kShadowSide);
        for (int32_t light = 0; light < 2; ++light)
        {
            generated->SetMatrixParam("SHADOWWORLD", slots[light].m_shadowWorld);
            out.shadowDensity[light] = Bench::SnapshotBlocks(*generated);
        }
        // The lighting effect's last dispatch was mip 4; the others differ in
        // their grid words and mip index only.
        for (int32_t mip : {4, 2, 0})
        {
            const uint32_t side = kVoxels >> mip;
            SetVolumetricGrid(*render, side, side, side);
            render->SetUIntParam("MIPLEVELINDEX", uint32_t(mip));
            out.lit[mip / 2] = Bench::SnapshotBlocks(*render);
        }
        SetVolumetricGrid(*render, kShadowSide, kShadowSide, kShadowSide);
        out.accumulate = Bench::SnapshotBlocks(*render);
        return true;
    }

    // In the plain context; false when a pass does not link.
    bool Create(const Snapshots& snapshots)
    {
        m_generated = snapshots.generated;
        m_render = snapshots.render;
        const char* const levels[3] = {"GenerateDistanceFieldLevel0", "GenerateDistanceFieldLevelN",
                                       "GenerateDistanceFieldLevelLast"};
        for (int32_t level = 0; level < 3; ++level)
            if (!Link(m_level[level], *m_generated, levels[level], snapshots.level[level]))
                return false;
        for (int32_t light = 0; light < 2; ++light)
            if (!Link(m_shadowDensity[light], *m_generated, "GenerateShadowDistanceField",
                      snapshots.shadowDensity[light]))
                return false;
        if (!Link(m_accumulate, *m_render, "AccumulateShadows", snapshots.accumulate))
            return false;
        for (int32_t mip : {0, 2, 4})
            if (!Link(m_lit[mip / 2], *m_render, mip == 0 ? "GenerateShadows" : "GenerateShadowsLevel",
                      snapshots.lit[mip / 2]))
                return false;
        m_arguments = Bench::GlslComputeProgram(kPlainArguments);
        if (!m_arguments)
            return false;
        MakeResources();
        return true;
    }

    ~PlainVolumetricGenerator()
    {
        for (PlainVolumetricPass* pass : AllPasses())
        {
            if (pass->program)
                glDeleteProgram(pass->program);
            if (!pass->uniforms.empty())
                glDeleteBuffers(GLsizei(pass->uniforms.size()), pass->uniforms.data());
        }
        if (m_arguments)
            glDeleteProgram(m_arguments);
        if (!m_buffers.empty())
            glDeleteBuffers(GLsizei(m_buffers.size()), m_buffers.data());
        if (!m_textures.empty())
            glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
        if (m_sampler)
            glDeleteSamplers(1, &m_sampler);
    }

    void Frame()
    {
        const GLuint sides[3] = {kCells, kCells * 4, kVoxels};
        // Level 0: every base cell.
        Fill(m_counters[0]);
        Fill(m_counters[1]);
        glClearTexImage(m_working[0], 0, GL_RED, GL_FLOAT, nullptr);
        Dispatch(m_level[0], *m_generated,
                 {{"RWCELLINDEXBUFFER", m_lists[0]}, {"RWCELLINDEXBUFFER@count", m_counters[0]}},
                 {{"RWGRIDCELLINDEXTEXTURE", {m_index, GL_R32UI, false}},
                  {"RWVOLUMETEXTURE", {m_working[0], GL_R16F, true}}},
                 kCells / 4, kCells / 4, kCells / 4);
        CopyMip(m_working[0], m_density, 4, sides[0]);
        // Level 1: the children of the listed base cells.
        PerCell(m_counters[0]);
        glClearTexImage(m_working[1], 0, GL_RED, GL_FLOAT, nullptr);
        DispatchIndirect(m_level[1], *m_generated,
                         {{"CELLINDEXBUFFER", m_lists[0]}, {"CELLCOUNTBUFFER", m_countCopy},
                          {"RWCELLINDEXBUFFER", m_lists[1]}, {"RWCELLINDEXBUFFER@count", m_counters[1]},
                          {"RWCELLLISTINDEXBUFFER", m_children}},
                         {{"RWVOLUMETEXTURE", {m_working[1], GL_R16F, true}}});
        CopyMip(m_working[1], m_density, 2, sides[1]);
        // Level 2: the voxels of the listed level-1 cells.
        PerCell(m_counters[1]);
        DispatchIndirect(m_level[2], *m_generated,
                         {{"CELLLISTINDEXBUFFER", m_children}, {"CELLINDEXBUFFER", m_lists[1]},
                          {"CELLCOUNTBUFFER", m_countCopy}},
                         {{"GRIDCELLINDEXTEXTURE", {m_index, GL_R32UI, false}},
                          {"RWVOLUMETEXTURE", {m_working[2], GL_R16F, true}}});
        CopyMip(m_working[2], m_density, 0, sides[2]);
        // The two lights: a density volume in each light's frame, then its
        // transmittance along the light.
        for (int32_t light = 0; light < 2; ++light)
        {
            Dispatch(m_shadowDensity[light], *m_generated, {},
                     {{"RWVOLUMETEXTURE", {m_shadowDensityVolume, GL_R16F, true}}}, kShadowSide / 4, kShadowSide / 4,
                     kShadowSide / 4);
            Dispatch(m_accumulate, *m_render, {},
                     {{"VOLUMETEXTURE", {m_shadowDensityVolume, GL_R16F, true}},
                      {"RWACCUMULATEDSHADOWTEXTURE", {m_accumulated[light], GL_R16F, true}}},
                     kShadowSide / 8, kShadowSide / 8, 1);
        }
        // The lit volume's mips 0 (the listed level-1 cells' voxels, the
        // arguments still counting them), 2 and 4.
        for (int32_t mip : {0, 2, 4})
        {
            const GLuint side = kVoxels >> mip, target = m_litWorking[mip / 2];
            glClearTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            const PlainVolumetricNames buffers = {{"CELLINDEXBUFFER", m_lists[1]}, {"CELLCOUNTBUFFER", m_countCopy}};
            const PlainVolumetricTextures textures = {
                {"VOLUMETEXTURE", {m_density, GL_R16F, true}},
                {"ACCUMULATEDSHADOWTEXTURE0", {m_accumulated[0], GL_R16F, true}},
                {"ACCUMULATEDSHADOWTEXTURE1", {m_accumulated[1], GL_R16F, true}},
                {"RWSHADOWVOLUMETEXTURE", {target, GL_RGBA8, true}}};
            if (mip == 0)
                DispatchIndirect(m_lit[0], *m_render, buffers, textures);
            else
                Dispatch(m_lit[mip / 2], *m_render, buffers, textures, side / 4, side / 4, side / 4);
            CopyMip(target, m_litVolume, mip, side);
        }
        glFinish();
    }

    // The listed cells of level 0 and level 1 the last frame counted.
    void Counts(uint32_t& level0, uint32_t& level1) const
    {
        glGetNamedBufferSubData(m_counters[0], 0, 4, &level0);
        glGetNamedBufferSubData(m_counters[1], 0, 4, &level1);
    }

private:
    std::vector<PlainVolumetricPass*> AllPasses()
    {
        std::vector<PlainVolumetricPass*> passes = {&m_level[0], &m_level[1], &m_level[2], &m_shadowDensity[0],
                                                    &m_shadowDensity[1], &m_accumulate, &m_lit[0], &m_lit[1],
                                                    &m_lit[2]};
        return passes;
    }

    static bool Link(PlainVolumetricPass& pass, const Platform::Effects::CompiledEffect& effect, const char* technique,
                     const Bench::ConstantBlocks& blocks)
    {
        pass.stage = effect.PassShader(effect.FindTechnique(technique), 0, Platform::Effects::StageKind::Compute);
        if (!pass.stage)
            return false;
        pass.program = Bench::LinkedProgram({{&pass.stage->module, GL_COMPUTE_SHADER}});
        if (!pass.program)
            return false;
        pass.uniforms.resize(blocks.size());
        if (!pass.uniforms.empty())
            glCreateBuffers(GLsizei(pass.uniforms.size()), pass.uniforms.data());
        for (size_t i = 0; i < blocks.size(); ++i)
            glNamedBufferStorage(pass.uniforms[i], GLsizeiptr(blocks[i].size()), blocks[i].data(), 0);
        return true;
    }

    GLuint Volume(GLenum format, GLuint side, GLsizei levels, bool integer)
    {
        GLuint volume = 0;
        glCreateTextures(GL_TEXTURE_3D, 1, &volume);
        glTextureStorage3D(volume, levels, format, side, side, side);
        if (integer)
        {
            glTextureParameteri(volume, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(volume, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        m_textures.push_back(volume);
        return volume;
    }

    GLuint Buffer(GLsizeiptr bytes)
    {
        m_buffers.push_back(Bench::StorageBuffer(bytes, nullptr));
        return m_buffers.back();
    }

    void MakeResources()
    {
        const GLuint sides[3] = {kCells, kCells * 4, kVoxels};
        for (int level = 0; level < 3; ++level)
        {
            m_working[level] = Volume(GL_R16F, sides[level], 1, false);
            m_litWorking[level] = Volume(GL_RGBA8, sides[2 - level], 1, false);
        }
        m_index = Volume(GL_R32UI, kCells, 1, true);
        m_density = Volume(GL_R16F, kVoxels, 5, false);
        m_litVolume = Volume(GL_RGBA8, kVoxels, 5, false);
        m_shadowDensityVolume = Volume(GL_R16F, kShadowSide, 1, false);
        m_accumulated[0] = Volume(GL_R16F, kShadowSide, 1, false);
        m_accumulated[1] = Volume(GL_R16F, kShadowSide, 1, false);
        const GLsizeiptr cells = GLsizeiptr(kCells) * kCells * kCells;
        m_lists[0] = Buffer(cells * 4);
        m_lists[1] = Buffer(cells * 64 * 4);
        m_counters[0] = Buffer(16);
        m_counters[1] = Buffer(16);
        m_children = Buffer(cells * 64 * 4);
        m_countCopy = Buffer(16);
        m_dispatch = Buffer(12);
        m_spare = Buffer(64);
        glCreateSamplers(1, &m_sampler);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(m_sampler, wrap, GL_CLAMP_TO_EDGE);
    }

    static void Fill(GLuint buffer)
    {
        const uint32_t zero = 0;
        glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }

    static void CopyMip(GLuint from, GLuint to, GLint mip, GLuint side)
    {
        glCopyImageSubData(from, GL_TEXTURE_3D, 0, 0, 0, 0, to, GL_TEXTURE_3D, mip, 0, 0, 0, side, side, side);
    }

    // The list's count copied and folded into one group per listed cell.
    void PerCell(GLuint counter) const
    {
        glCopyNamedBufferSubData(counter, m_countCopy, 0, 0, 4);
        glUseProgram(m_arguments);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_countCopy);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, m_dispatch);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // Binds a pass's blocks, buffers, textures and images by the semantics
    // of the variables its stage names; a name it is not given binds a
    // spare buffer or nothing, as the engine binds a null resource.
    void Bind(const PlainVolumetricPass& pass, const Platform::Effects::CompiledEffect& effect,
              const PlainVolumetricNames& buffers, const PlainVolumetricTextures& textures) const
    {
        const auto& module = pass.stage->module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            std::string name = b < pass.stage->bindingNames.size() ? pass.stage->bindingNames[b] : std::string();
            if (binding.kind == Gpu::BindingKind::ConstantBuffer)
            {
                const int cb = Bench::ConstantBlockOf(effect, name, binding.slot);
                if (cb >= 0 && size_t(cb) < pass.uniforms.size())
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, pass.uniforms[size_t(cb)]);
                continue;
            }
            std::string suffix;
            if (const size_t at = name.find("@count"); at != std::string::npos)
            {
                name = name.substr(0, at);
                suffix = "@count";
            }
            const int v = effect.FindVariable(name);
            const std::string semantic = (v >= 0 ? effect.description.variables[size_t(v)].semantic : "") + suffix;
            if (binding.kind == Gpu::BindingKind::Texture || binding.kind == Gpu::BindingKind::ImageUav)
            {
                const auto found = textures.find(semantic);
                const PlainVolumetricTexture texture =
                    found != textures.end() ? found->second : PlainVolumetricTexture{0, GL_R16F, true};
                if (binding.kind == Gpu::BindingKind::Texture)
                {
                    glBindTextureUnit(binding.binding, texture.texture);
                    glBindSampler(binding.binding, texture.filtered ? m_sampler : 0);
                }
                else
                {
                    glBindImageTexture(binding.binding, texture.texture, 0, GL_TRUE, 0, GL_READ_WRITE,
                                       texture.format);
                }
                continue;
            }
            const auto found = buffers.find(semantic);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding,
                             found != buffers.end() && found->second ? found->second : m_spare);
        }
        glUseProgram(pass.program);
    }

    void Dispatch(const PlainVolumetricPass& pass, const Platform::Effects::CompiledEffect& effect,
                  const PlainVolumetricNames& buffers, const PlainVolumetricTextures& textures, GLuint gx, GLuint gy,
                  GLuint gz) const
    {
        Bind(pass, effect, buffers, textures);
        glDispatchCompute(gx, gy, gz);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void DispatchIndirect(const PlainVolumetricPass& pass, const Platform::Effects::CompiledEffect& effect,
                          const PlainVolumetricNames& buffers, const PlainVolumetricTextures& textures) const
    {
        Bind(pass, effect, buffers, textures);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_dispatch);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    const Platform::Effects::CompiledEffect* m_generated = nullptr;
    const Platform::Effects::CompiledEffect* m_render = nullptr;
    PlainVolumetricPass m_level[3], m_shadowDensity[2], m_accumulate, m_lit[3];
    GLuint m_arguments = 0, m_sampler = 0;
    std::vector<GLuint> m_buffers, m_textures;
    GLuint m_working[3] = {}, m_litWorking[3] = {}, m_index = 0, m_density = 0, m_litVolume = 0;
    GLuint m_shadowDensityVolume = 0, m_accumulated[2] = {};
    GLuint m_lists[2] = {}, m_counters[2] = {}, m_children = 0, m_countCopy = 0, m_dispatch = 0, m_spare = 0;
};

// ---- the engine's frame ----------------------------------------------------------

struct EngineVolumetricGenerator
{
    std::unique_ptr<Fwd::MeshingVolumetricGeneratorNode> node = std::make_unique<Fwd::MeshingVolumetricGeneratorNode>();
    Fwd::MeshingPrimitiveNode sphere;
    Scenegraph::LightNode lights[2];
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;

    bool Create()
    {
        node->SetActiveFlag(true);
        node->SetEndTime(std::numeric_limits<int32_t>::max());
        sphere.SetActiveFlag(true);
        sphere.SetEndTime(std::numeric_limits<int32_t>::max());
        sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        sphere.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(sphere.m_worldMatrix, 0.5f, 0.5f, 0.5f);
        node->AddChild(&sphere);
        node->m_gridCells[0] = node->m_gridCells[1] = node->m_gridCells[2] = kCells;
        node->m_shadowTintColour = Core::Vector4(0.5f, 0.5f, 0.5f, 1.0f);
        for (int32_t light = 0; light < 2; ++light)
        {
            node->m_lightsInput.AddNode(&lights[light]);
            Scenegraph::LightDescription record;
            record.m_owner = &lights[light];
            record.m_transform = LightTurn(light);
            for (float& channel : record.m_colour)
                channel = 1.0f;
            ctx.m_lightList.Add(record);
        }
        ctx.m_renderManager = &manager;
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        Frame();
        return node->GetShadowVolume() != nullptr && node->GetUsedShadowSlots() == 2;
    }
    void Frame()
    {
        manager.ResetFrame();
        manager.GetOrCreateRenderPass(1);
        node->SubmitRenderJobs(ctx, &manager);
        node->GenerateVolume(ctx);
        node->m_postRender->Execute(ctx, &manager);
        FinishVolumetricEngine();
    }
    ~EngineVolumetricGenerator()
    {
        if (node)
        {
            node->m_lightsInput.ClearNodes();
            node->RemoveChild(&sphere);
        }
    }
};

void BM_PairedVolumetricGenerator16TwoLights(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device || !Fwd::RenderServices::Current())
        return state.SkipWithError("no GPU device");
    auto engine = std::make_unique<EngineVolumetricGenerator>();
    if (!engine->Create())
        return state.SkipWithError("the volume generator made no lit volume");
    // The constants of every dispatch, by the engine's own setters after its
    // first frame; its next frame sets its own again.
    PlainVolumetricGenerator::Snapshots snapshots;
    if (!PlainVolumetricGenerator::Take(*engine->node, engine->ctx, snapshots))
        return state.SkipWithError("the volume generator's effects were not compiled");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    {
        PlainVolumetricGenerator plain;
        if (!plain.Create(snapshots))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a plain pass did not link");
        }
        plain.Frame();
        direct.MakeEngineCurrent();
        for (int32_t i = 0; i < kVolumetricWarmFrames; ++i)
            engine->Frame();
        Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
        const uint64_t createdBefore = device.GetCreatedObjectCount();
        std::vector<double> ours, peers;
        const double entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, VolumetricCacheEntries, [&] { engine->Frame(); }, [&] { plain.Frame(); });
        direct.MakeEngineCurrent();
        state.counters["gpu_objects_made_in_steady_frames"] = double(device.GetCreatedObjectCount() - createdBefore);
        // The count copy still holds the listed level-1 cells: both halves
        // must have refined the same cells.
        D3D11::RawBuffer* countCopy = engine->node->GetCountCopy();
        if (const auto* words = countCopy ? static_cast<const uint32_t*>(countCopy->LockDebugBuffer()) : nullptr)
        {
            state.counters["engine_listed_level1_cells"] = double(words[0]);
            countCopy->m_debugBuffer->Unlock();
        }
        direct.MakeOwnCurrent();
        state.counters["cache_entries_made_in_steady_frames"] = entriesMade;
        uint32_t level0 = 0, level1 = 0;
        plain.Counts(level0, level1);
        state.counters["plain_listed_base_cells"] = double(level0);
        state.counters["plain_listed_level1_cells"] = double(level1);
        if (!ours.empty())
            ReportPairedRatios(state, ours, peers);
    }
    direct.MakeEngineCurrent();
    engine.reset();
    Bench::SharedRenderDevice().context->ClearState();
}
BENCHMARK(BM_PairedVolumetricGenerator16TwoLights)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
