// The mesh generator on the software device, per frame: the default grid of
// 16 x 16 x 16 base cells (256^3 voxels) over a graph of a sphere and a
// box, through the base-cell and refined-cell searches, the vertex and
// triangle passes, the index count and the mesh normals, up to the GPU
// having finished. The render-target cache and the GPU objects are watched
// from the third frame on.
//
// Beside it, the plain GL peer in a context of its own: the same compute
// programs (the engine's own compilations of the graph's generated shader)
// with the constants its last frame left (the grid words set per level as
// the engine sets them), on buffers and volumes made once, in the same
// order, with the same counter copies and folded indirect dispatches, the
// arguments made by small programs of its own. The paired benchmark runs
// both in turns and reports the median and best ratios and both medians.
//
// Measured (Release, llvmpipe on 15 cores shared with seven other builds;
// about 92,000 vertices and 184,000 triangles, both halves the same counts):
//   load 14 to 16: engine 116 ms, plain 117 ms, median ratio 0.98 (best 0.99)
//   load 14 to 15: engine 71 ms, plain 72 ms, median ratio 1.00 (best 1.03)
// Unpaired runs wander between 60 and 130 ms a frame with the load. From
// the third frame the render-target cache grew by 0 KB and the device made
// no object.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedRatios.h"
#include "PlainGlAffectorPasses.h"

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "ParticleBenchScenes.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
namespace Gpu = Platform::Gpu;

// Base cells along one side of the grid. Two refinements by 4 per side follow, so the levels have
// sides of 16, 64 and 256. It must stay a multiple of 4, because the peer dispatches kCells / 4
// groups per axis and a remainder would leave cells unsearched.
constexpr int32_t kCells = 16;
// Far more than the graph makes at this grid (about 150,000 vertices); the
// wrapper's sizes of 10 and 20 blocks.
constexpr uint32_t kMaxVertices = 1024000;
// The peer sizes two buffers by this at 12 bytes a triangle, 24,576,000 bytes each. It also caps
// the count that goes into the draw arguments.
constexpr uint32_t kMaxTriangles = 2048000;

// The engine half: the root over a sphere and a box, submitted and its
// pre-render job run every frame.
struct MeshGeneratorScene
{
    // Builds the graph in place: the nodes are members, and the root holds pointers to the two
    // children until the destructor takes them out again.
    MeshGeneratorScene()
    {
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&root), static_cast<Scenegraph::BaseNode*>(&sphere),
                                           static_cast<Scenegraph::BaseNode*>(&box)})
        {
            node->SetActiveFlag(true);
            // An end time far beyond the scene time of 1 set below, so that the nodes do not run
            // out during a long run.
            node->SetEndTime(1 << 30);
        }
        sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        sphere.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(sphere.m_worldMatrix, 0.45f, 0.45f, 0.45f);
        // Row 3 holds the translation, written once the scaling has filled the matrix. The sphere
        // moves to x = -0.3 and the box to x = 0.4.
        sphere.m_worldMatrix.m[3][0] = -0.3f;
        box.m_primitiveType = Fwd::MeshingPrimitiveNode::kBox;
        box.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(box.m_worldMatrix, 0.3f, 0.3f, 0.3f);
        box.m_worldMatrix.m[3][0] = 0.4f;
        root.AddChild(&sphere);
        root.AddChild(&box);
        // The same limits size the peer's buffers, so both halves work under equal caps.
        root.m_maxVertices = kMaxVertices;
        root.m_maxTriangles = kMaxTriangles;
        for (int32_t& cells : root.m_gridCells)
            cells = kCells;
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_renderManager = &manager;
    }
    // The jobs of the last frame are dropped first, while the nodes they came from are still
    // whole. The children are then unlinked, so the root holds no pointer to them when the members
    // are destroyed in reverse order, the root before the box and the sphere.
    ~MeshGeneratorScene()
    {
        manager.ResetFrame();
        root.RemoveChild(&box);
        root.RemoveChild(&sphere);
    }

    // One complete frame: last frame's jobs are cleared, the root submits new ones, and they are
    // run here directly in place of a full render. Without the reset, the jobs of earlier frames
    // would still be in the list and run again.
    void Frame(Gpu::DeviceContext* context)
    {
        manager.ResetFrame();
        manager.GetOrCreateRenderPass(1);
        root.SubmitRenderJobs(ctx, &manager);
        // The count is read again on each turn, so a job added while another runs is run as well.
        for (int32_t i = 0; i < manager.m_preRenderJobs.GetCount(); ++i)
            manager.m_preRenderJobs[i]->Execute(ctx, &manager);
        // Flush hands over what the context still holds back, and glFinish then waits for the GPU.
        // Without the wait the timing would cover little more than recording the commands.
        context->Flush();
        glFinish();
    }

    // Reads the first word of a counter buffer back to the CPU. A null counter or a failed lock
    // gives 0, so a 0 in the report can also mean that nothing could be read. It is called after
    // the timed loop, as a read-back makes the CPU wait for the GPU.
    uint32_t Count(D3D11::StructuredBuffer* counter)
    {
        const auto* words = counter ? static_cast<const uint32_t*>(counter->LockDebugBuffer()) : nullptr;
        if (!words)
            return 0;
        // The value is copied out before the unlock, after which the pointer must not be read.
        const uint32_t value = words[0];
        counter->m_debugBuffer->Unlock();
        return value;
    }

    Fwd::MeshingPrimitiveNode sphere;
    Fwd::MeshingPrimitiveNode box;
    Fwd::MeshingMeshGeneratorNode root;
    // Declared ahead of the context that points to it, so the manager is destroyed after that
    // context.
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
};

void BM_MeshGenerator16Cells(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // Current() may be null when no services are set up, hence the test before Cache().
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current() ? Fwd::RenderServices::Current()->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render-target cache");
    {
        // An inner scope, so that the scene is gone before the function returns while the shared
        // device lives on.
        MeshGeneratorScene scene;
        // Two untimed frames compile the shader and let the buffers and cached targets be made, so
        // the loop measures the steady state and the figures taken below start from a settled
        // cache.
        scene.Frame(setup.context.Get());
        scene.Frame(setup.context.Get());
        if (!scene.root.m_positions)
            return state.SkipWithError("the graph's shader did not compile or the mesh was not made");
        // Both starting figures are taken after the warm-up and right before the loop; the
        // counters report the difference over all timed frames together, not per frame.
        const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
            scene.Frame(setup.context.Get());
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        // Both totals are made signed before the subtraction. A cache that shrank from 500 to 400
        // KB then reports -100, where unsigned arithmetic would wrap to a huge number.
        state.counters["cache_kb_grown_after_frame_2"] =
            double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
        state.counters["vertices"] = double(scene.Count(scene.root.m_vertexCount.Get()));
        state.counters["triangles"] = double(scene.Count(scene.root.m_triangleCount.Get()));
        // Unbinds the scene's buffers and shaders from the shared context before the scene is
        // destroyed at the end of this block.
        setup.context->ClearState();
    }
}
// Wall time is used because the software device does its work on threads of its own, which the CPU
// time of the calling thread would leave out.
BENCHMARK(BM_MeshGenerator16Cells)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------- The peer

using Platform::Effects::CompiledEffect;

// The folded dispatch of one group per listed cell, the mesh draw's
// arguments and the folded per-vertex dispatch, as the argument generator
// writes them.
const char* const kMeshPeerArguments = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) readonly buffer Count { uint count[]; };
layout(std430, binding = 1) writeonly buffer Args { uint args[]; };
layout(location = 0) uniform uint perGroup;
layout(location = 1) uniform uint maxElements;
layout(location = 2) uniform uint mode;
void main()
{
    uint n = min(count[0], maxElements);
    if (mode == 1u)
    {
        args[0] = n * 3u; args[1] = 1u; args[2] = 0u; args[3] = 0u; args[4] = 0u;
        return;
    }
    uint groups = (n + perGroup - 1u) / perGroup;
    uint rows = 1u;
    while (groups > 65535u) { groups = (groups + 1u) / 2u; rows *= 2u; }
    args[0] = groups; args[1] = rows; args[2] = 1u;
}
)";

// The generated shader's compute passes linked as plain programs, bound by
// the semantics their variables carry; textures and image units by
// semantic too.
class MeshPeerPasses
{
public:
    // A linked program with the stage it came from. The program belongs to the enclosing class,
    // which deletes it; the stage is borrowed from the effect and supplies the bindings and their
    // names for Bind.
    struct Pass
    {
        GLuint program = 0;
        const Platform::Effects::CompiledShader* stage = nullptr;
    };
    using Names = std::map<std::string, GLuint>;

    // The effect is kept by reference, so its owner must outlive this object. The blocks are taken
    // over by value and become the starting contents of the uniform buffers.
    MeshPeerPasses(const CompiledEffect& effect, Bench::ConstantBlocks blocks)
        : m_effect(effect), m_blocks(std::move(blocks))
    {
        // One uniform buffer per constant block at the same index, which lets Set and Bind use a
        // block's index from the effect directly.
        m_uniforms.resize(m_blocks.size());
        if (!m_uniforms.empty())
            glCreateBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
        // The storage cannot be resized, and without the dynamic storage flag glNamedBufferSubData
        // in Set would be refused with a GL error.
        for (size_t i = 0; i < m_uniforms.size(); ++i)
            glNamedBufferStorage(m_uniforms[i], GLsizeiptr(m_blocks[i].size()), m_blocks[i].data(),
                                 GL_DYNAMIC_STORAGE_BIT);
        // Stands in for storage bindings that the caller gave no buffer for, so that the slot does
        // not keep a buffer from an earlier pass.
        m_spare = Bench::StorageBuffer(64, nullptr);
    }
    ~MeshPeerPasses()
    {
        for (const Pass& pass : m_passes)
            glDeleteProgram(pass.program);
        if (!m_uniforms.empty())
            glDeleteBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
        glDeleteBuffers(1, &m_spare);
    }
    // A copy would hold the same GL names, and both destructors would delete them.
    MeshPeerPasses(const MeshPeerPasses&) = delete;
    MeshPeerPasses& operator=(const MeshPeerPasses&) = delete;

    // Links pass 0 of a technique as a compute program. Null means that there was no compute stage
    // or that linking failed; on success the pointer stays valid as long as this object, since the
    // list it points into does not move its elements.
    const Pass* Link(const char* technique)
    {
        Pass pass;
        pass.stage = m_effect.PassShader(m_effect.FindTechnique(technique), 0, Platform::Effects::StageKind::Compute);
        if (!pass.stage)
            return nullptr;
        pass.program = Bench::LinkedProgram({{&pass.stage->module, GL_COMPUTE_SHADER}});
        if (!pass.program)
            return nullptr;
        m_passes.push_back(pass);
        return &m_passes.back();
    }

    // Writes a constant as the engine's effect does between passes.
    void Set(const char* semantic, const void* data, uint32_t bytes)
    {
        // A semantic the effect does not have is passed over without an error, so the caller can
        // offer the full set of grid words whichever of them the graph's shader kept.
        const int v = m_effect.FindVariableBySemantic(semantic);
        if (v < 0)
            return;
        // A variable outside the constant blocks, such as a texture or a buffer, has no place to
        // write to and is skipped too.
        const auto& variable = m_effect.description.variables[size_t(v)];
        if (variable.constantBuffer < 0 || size_t(variable.constantBuffer) >= m_uniforms.size())
            return;
        // Overwrites just this variable's bytes in the block. GL keeps the order of commands, so
        // dispatches issued earlier still see the old value. The byte count is not checked against
        // the variable's size.
        glNamedBufferSubData(m_uniforms[size_t(variable.constantBuffer)], GLintptr(variable.offset), bytes, data);
    }

    // The grid words of one level, as the node binds them.
    void SetGrid(uint32_t side, float radius)
    {
        // The grid is a cube, so one side fills all three axes. For a side of 64 the integer words
        // are 64, GRIDSIZE is 64.0 three times and INVGRIDSIZE is 0.015625 three times.
        const uint32_t sides[3] = {side, side, side};
        const float size[3] = {float(side), float(side), float(side)};
        const float inverse[3] = {1.0f / float(side), 1.0f / float(side), 1.0f / float(side)};
        // Sizes are in bytes: 4 for a single word and 12 for three packed floats.
        Set("GRIDWIDTH", &sides[0], 4);
        Set("GRIDHEIGHT", &sides[1], 4);
        Set("GRIDDEPTH", &sides[2], 4);
        Set("GRIDSIZE", size, 12);
        Set("INVGRIDSIZE", inverse, 12);
        Set("GRIDCELLRADIUS", &radius, 4);
    }

    // Walks the bindings of the shader module and resolves each through its variable's semantic to
    // a GL name in one of the three maps. Buffers, textures and images have separate maps, so one
    // resource can be an image in one pass and a texture in the next, as the cell index volume is.
    void Bind(const Pass& pass, const Names& buffers, const Names& textures, const Names& images) const
    {
        const auto& module = pass.stage->module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            // The names run parallel to the bindings; where the list is shorter, the name is left
            // empty.
            std::string name = b < pass.stage->bindingNames.size() ? pass.stage->bindingNames[b] : std::string();
            if (binding.kind == Gpu::BindingKind::ConstantBuffer)
            {
                // Constant blocks are found by name and slot, not by semantic, and a block that
                // cannot be matched leaves its binding as it was.
                const int cb = Bench::ConstantBlockOf(m_effect, name, binding.slot);
                if (cb >= 0)
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, m_uniforms[size_t(cb)]);
                continue;
            }
            std::string suffix;
            // The hidden counter of a buffer carries the buffer's variable name plus "@count". The
            // suffix is cut off to find the variable and put back on its semantic, which gives
            // keys such as RWCELLINDEXBUFFER@count.
            if (const size_t at = name.find("@count"); at != std::string::npos)
            {
                name = name.substr(0, at);
                suffix = "@count";
            }
            const int v = m_effect.FindVariable(name);
            const std::string semantic = (v >= 0 ? m_effect.description.variables[size_t(v)].semantic : "") + suffix;
            // A semantic missing from the map gives 0, which unbinds a texture or image slot;
            // storage buffers get the spare instead.
            auto find = [&](const Names& names) {
                const auto found = names.find(semantic);
                return found != names.end() ? found->second : 0u;
            };
            // Images are bound layered so that a shader can write all slices of a volume, and as
            // R32UI, so a texture passed in the image map must have a format compatible with that.
            if (binding.kind == Gpu::BindingKind::Texture)
                glBindTextureUnit(binding.binding, find(textures));
            else if (binding.kind == Gpu::BindingKind::ImageUav)
                glBindImageTexture(binding.binding, find(images), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
            else
            {
                const GLuint buffer = find(buffers);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, buffer ? buffer : m_spare);
            }
        }
        glUseProgram(pass.program);
    }

    // Binds, dispatches a fixed number of groups and then sets a full barrier. The barrier makes
    // shader writes visible to whatever comes next, be it a shader read, a counter copy or an
    // indirect argument fetch; without it the next pass could read stale data.
    void Dispatch(const Pass& pass, const Names& buffers, const Names& textures, const Names& images, uint32_t gx,
                  uint32_t gy, uint32_t gz) const
    {
        Bind(pass, buffers, textures, images);
        glDispatchCompute(gx, gy, gz);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // As Dispatch, but the group counts are read by the GPU from three words at the start of the
    // arguments buffer, so the CPU does not wait for a count. A first word of 0 makes the dispatch
    // do nothing.
    void DispatchIndirect(const Pass& pass, const Names& buffers, const Names& textures, GLuint arguments) const
    {
        // No image map is taken, so an image binding in such a pass would be bound to 0.
        Bind(pass, buffers, textures, {});
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, arguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

private:
    // Belongs to the scene's compiled shader; the scene therefore has to outlive the peer.
    const CompiledEffect& m_effect;
    // Holds the constants as they were at the start. Set changes the GL buffers and leaves this
    // copy alone.
    Bench::ConstantBlocks m_blocks;
    std::vector<GLuint> m_uniforms;
    // A deque because Link returns pointers to its elements: push_back on a deque leaves them in
    // place, where a growing vector would move them.
    std::deque<Pass> m_passes;
    GLuint m_spare = 0;
};

// Makes a texture with a single mip level and fixed storage. The depth matters for 3D targets and
// is ignored for the others.
GLuint IntegerTexture(GLenum target, GLenum format, GLsizei w, GLsizei h, GLsizei d)
{
    GLuint texture = 0;
    glCreateTextures(target, 1, &texture);
    if (target == GL_TEXTURE_3D)
        glTextureStorage3D(texture, 1, format, w, h, d);
    else
        glTextureStorage2D(texture, 1, format, w, h);
    // Integer textures are complete only with point filtering.
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

// The peer's resources, made once, and its frame.
class PlainMeshGenerator
{
public:
    // `scene` has run a frame: its compiled shader and constants are taken.
    // False (with the reason) when a program does not link.
    bool Open(MeshGeneratorScene& scene, const char*& error)
    {
        // The whole chain is tested, as the shader, its effect or the mesh can each be missing
        // when the scene's frame failed.
        Fwd::BaseShader* shader = scene.root.m_generatedShader.GetCompiledShader();
        if (!shader || !shader->GetEffect() || !scene.root.m_positions)
        {
            error = "the graph's shader was not compiled";
            return false;
        }
        Core::Matrix grid;
        scene.root.GetGridTransform(grid);
        // The radii depend on the grid transform and the side alone, so they are computed once.
        // The sides are 16, 64 and 256 for levels 0, 1 and 2 and must match the sides that Frame
        // passes to SetGrid with each radius.
        for (int32_t level = 0; level < 3; ++level)
        {
            const float side = float(kCells << (2 * level));
            m_radii[level] = Fwd::MeshingMeshGeneratorNode::CellRadius(grid, 1.2f, side, side, side);
        }
        // The snapshot copies the constants as the scene's last frame left them, so it has to be
        // taken after that frame; values the peer does not set itself stay at those numbers for
        // the whole run.
        m_peer = std::make_unique<MeshPeerPasses>(shader->GetEffect()->GetEffect(), Bench::SnapshotBlocks(*shader));
        m_level0 = m_peer->Link("GenerateDistanceFieldLevel0");
        m_levelN = m_peer->Link("GenerateDistanceFieldLevelN");
        m_vertices = m_peer->Link("GenerateDistanceFieldVertices");
        m_triangles = m_peer->Link("GenerateDistanceFieldTriangles");
        m_indexCount = m_peer->Link("GenerateIndexCount");
        m_normals = m_peer->Link("GenerateMeshNormals");
        // All passes are checked here because Frame dereferences the pointers without a test.
        for (const MeshPeerPasses::Pass* pass : {m_level0, m_levelN, m_vertices, m_triangles, m_indexCount, m_normals})
            if (!pass)
            {
                error = "a generator pass did not link";
                return false;
            }
        m_arguments = Bench::GlslComputeProgram(kMeshPeerArguments);
        if (!m_arguments)
        {
            error = "the argument program did not link";
            return false;
        }
        // Made last, so a failed Open returns before the large buffers are allocated.
        MakeResources();
        return true;
    }

    ~PlainMeshGenerator()
    {
        // Also right after a failed Open: the list is then empty, and GL ignores the name 0 for
        // textures and programs.
        if (!m_owned.empty())
            glDeleteBuffers(GLsizei(m_owned.size()), m_owned.data());
        const GLuint textures[3] = {m_indexVolume, m_countLookup, m_edgeLookup};
        glDeleteTextures(3, textures);
        glDeleteProgram(m_arguments);
    }

    // Runs the whole chain in the engine's order. Each stage leaves a list and a count, the count
    // becomes the indirect arguments of the next stage, and the buffers written by one pass are
    // bound under their read semantics in later ones. Open must have succeeded first.
    void Frame()
    {
        MeshPeerPasses& peer = *m_peer;
        // Level 0 and level 1.
        Fill(m_level0Counter);
        // The counters still hold last frame's totals, so each is cleared before the pass that
        // counts into it.
        Fill(m_level1Counter);
        peer.SetGrid(kCells, m_radii[0]);
        // 16 / 4 gives 4 x 4 x 4 = 64 groups for the 4096 base cells, 64 cells to a group. The
        // index volume is written as an image here and read as a texture in the vertex and
        // triangle passes.
        peer.Dispatch(*m_level0, {{"RWCELLINDEXBUFFER", m_level0List}, {"RWCELLINDEXBUFFER@count", m_level0Counter}},
                      {}, {{"RWGRIDCELLINDEXTEXTURE", m_indexVolume}}, kCells / 4, kCells / 4, kCells / 4);
        // Fills the count copy and the cell arguments for level 0. Both buffers are used again for
        // level 1, so the refined search has to be issued before the next PerCell.
        PerCell(m_level0Counter);
        // Level 1 has 4 x 16 = 64 cells per side.
        peer.SetGrid(4 * kCells, m_radii[1]);
        peer.DispatchIndirect(*m_levelN,
                              {{"RWCELLINDEXBUFFER", m_level1List}, {"RWCELLINDEXBUFFER@count", m_level1Counter},
                               {"CELLINDEXBUFFER", m_level0List}, {"RWCELLLISTINDEXBUFFER", m_childTable},
                               {"CELLCOUNTBUFFER", m_countCopy}},
                              {}, m_cellArgs);
        // Vertices and triangles over the listed level-1 cells.
        PerCell(m_level1Counter);
        Fill(m_vertexCounter);
        // 16 x 16 = 256 voxels per side. These words stay set for all remaining passes of the
        // frame.
        peer.SetGrid(16 * kCells, m_radii[2]);
        peer.DispatchIndirect(*m_vertices,
                              {{"CELLLISTINDEXBUFFER", m_childTable}, {"CELLINDEXBUFFER", m_level1List},
                               {"RWCELLINDEXBUFFER", m_cellEdges}, {"RWVERTEXCOUNTBUFFER", m_vertexCounter},
                               {"RWVERTEXPOSITIONBUFFER", m_positions}, {"RWCELLVERTEXOFFSETBUFFER", m_cellOffsets},
                               {"CELLCOUNTBUFFER", m_countCopy}},
                              m_lookups, m_cellArgs);
        Fill(m_triangleCounter);
        // A count per vertex, cleared in full at kMaxVertices x 4 = 4,096,000 bytes whatever the
        // mesh's size, since the number of vertices is not known on the CPU.
        Fill(m_vertexTriangleCounts);
        // Runs over the same listed cells, so the arguments made for the vertex pass are used
        // again. It reads the edges and offsets that pass wrote and must come after it.
        peer.DispatchIndirect(*m_triangles,
                              {{"CELLEDGEINDEXBUFFER", m_cellEdges}, {"CELLVERTEXOFFSETBUFFER", m_cellOffsets},
                               {"CELLINDEXBUFFER", m_level1List}, {"CELLLISTINDEXBUFFER", m_childTable},
                               {"RWTRIANGLECOUNTBUFFER", m_triangleCounter}, {"RWTRIANGLEINDEXBUFFER", m_indexBuffer},
                               {"RWVERTEXINDEXCOUNTBUFFER", m_vertexTriangleCounts},
                               {"RWVERTEXINDEXBUFFER", m_vertexTriangles},
                               {"RWTRIANGLEINDEXSTRUCTUREDBUFFER", m_triangleList}, {"CELLCOUNTBUFFER", m_countCopy}},
                              m_lookups, m_cellArgs);
        // The draw's and the per-vertex passes' arguments, the index count
        // and the normals.
        Arguments(m_triangleCounter, m_drawArgs, 3, kMaxTriangles, 1);
        // Groups of 64 vertices, rounded up: 92,000 vertices give 1438 groups. At the cap of
        // 1,024,000 vertices there are 16,000 groups, below the 65,535 at which the program starts
        // to fold.
        Arguments(m_vertexCounter, m_vertexArgs, 64, std::min(4194304u, kMaxVertices), 0);
        // A single group, as it turns one count into another.
        peer.Dispatch(*m_indexCount,
                      {{"TRIANGLECOUNTBUFFER", m_triangleCounter}, {"RWTRIANGLECOUNTBUFFER", m_indexCounter}}, {}, {},
                      1, 1, 1);
        // Needs the finished triangles: the counts and lists per vertex and the index buffer all
        // come from the triangle pass.
        peer.DispatchIndirect(*m_normals,
                              {{"RWVERTEXNORMALBUFFER", m_normalList}, {"VERTEXPOSITIONBUFFER", m_positions},
                               {"VERTEXINDEXCOUNTBUFFER", m_vertexTriangleCounts},
                               {"VERTEXINDEXBUFFER", m_vertexTriangles}, {"TRIANGLEINDEXBUFFER", m_indexBuffer},
                               {"VERTEXCOUNTBUFFER", m_vertexCounter}},
                              {}, m_vertexArgs);
        // Waits for the GPU as the engine's frame does, so both timings end at the same point.
        glFinish();
    }

    // Reads the raw counters of the last frame, which are not clamped to the limits as the
    // arguments are. The read waits for the GPU and belongs outside the timed loop.
    void Counts(uint32_t& vertices, uint32_t& triangles) const
    {
        glGetNamedBufferSubData(m_vertexCounter, 0, 4, &vertices);
        glGetNamedBufferSubData(m_triangleCounter, 0, 4, &triangles);
    }

private:
    // Makes a storage buffer without initial data and records it for deletion, so buffers made
    // here need no cleanup of their own.
    GLuint Make(GLsizeiptr bytes)
    {
        m_owned.push_back(Bench::StorageBuffer(bytes, nullptr));
        return m_owned.back();
    }

    void MakeResources()
    {
        // The sizes are for the worst case, with every cell listed: 16 x 16 x 16 = 4096 base cells
        // and 4 x 4 x 4 = 64 children each, 262,144 level-1 cells.
        const GLsizeiptr cells = GLsizeiptr(kCells) * kCells * kCells, listed = cells * 64;
        m_level0List = Make(cells * 4);
        m_level0Counter = Make(4);
        m_level1List = Make(listed * 4);
        m_level1Counter = Make(4);
        m_childTable = Make(listed * 4);
        // One word for each of the 4 x 4 x 4 voxels in a level-1 cell, 64 MiB in all and the
        // largest buffer here.
        m_cellEdges = Make(listed * 64 * 4);
        m_cellOffsets = Make(listed * 4);
        m_vertexCounter = Make(16);
        m_positions = Make(GLsizeiptr(kMaxVertices) * 16);
        m_triangleCounter = Make(16);
        m_indexBuffer = Make(GLsizeiptr(kMaxTriangles) * 12);
        m_triangleList = Make(GLsizeiptr(kMaxTriangles) * 12);
        // 64 bytes a vertex leave room for sixteen 32-bit words each.
        m_vertexTriangles = Make(GLsizeiptr(kMaxVertices) * 64);
        m_vertexTriangleCounts = Make(GLsizeiptr(kMaxVertices) * 4);
        m_indexCounter = Make(16);
        m_normalList = Make(GLsizeiptr(kMaxVertices) * 16);
        m_countCopy = Make(16);
        // Three words, the group counts an indirect dispatch reads.
        m_cellArgs = Make(12);
        // Five words, the layout of an indexed indirect draw, which mode 1 of the argument program
        // fills.
        m_drawArgs = Make(20);
        m_vertexArgs = Make(12);
        // One 32-bit texel per base cell; the format matches the one Bind names for images.
        m_indexVolume = IntegerTexture(GL_TEXTURE_3D, GL_R32UI, kCells, kCells, kCells);
        // One texel for each of the 2^8 = 256 ways the eight corners of a cell can lie inside or
        // outside.
        m_countLookup = IntegerTexture(GL_TEXTURE_2D, GL_R8UI, 256, 1, 1);
        m_edgeLookup = IntegerTexture(GL_TEXTURE_2D, GL_RGBA8UI, 16, 256, 1);
        const std::vector<uint8_t> counts = Fwd::MarchingCubesTables::BuildTriangleCountTexels();
        const std::vector<uint8_t> edges = Fwd::MarchingCubesTables::BuildEdgeOriginTexels();
        // Integer formats take the _INTEGER transfer types. The rows are 256 and 64 bytes long,
        // both multiples of 4, so the default unpack alignment adds no padding.
        glTextureSubImage2D(m_countLookup, 0, 0, 0, 256, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE, counts.data());
        glTextureSubImage2D(m_edgeLookup, 0, 0, 0, 16, 256, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, edges.data());
        // Shared by the vertex and triangle passes, with the volume that level 0 fills in every
        // frame.
        m_lookups = {{"TRIANGLECOUNTLOOKUPTEXTURE", m_countLookup},
                     {"EDGELOOKUPTABLE", m_edgeLookup},
                     {"GRIDCELLINDEXTEXTURE", m_indexVolume}};
    }

    static void Fill(GLuint buffer)
    {
        const uint32_t zero = 0;
        // Clears the whole buffer as 32-bit words, so its size must be a multiple of 4.
        glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }

    // Runs the argument program on one counter. Mode 0 gives dispatch counts, rounded up and
    // folded into rows: 65,537 groups become 32,769 x 2, one more than needed, because halving
    // rounds up. Mode 1 gives draw arguments and ignores perGroup. A count of 0 gives an empty
    // dispatch or draw.
    void Arguments(GLuint count, GLuint args, uint32_t perGroup, uint32_t maxElements, uint32_t mode) const
    {
        glUseProgram(m_arguments);
        glProgramUniform1ui(m_arguments, 0, perGroup);
        glProgramUniform1ui(m_arguments, 1, maxElements);
        glProgramUniform1ui(m_arguments, 2, mode);
        // Takes over storage slots 0 and 1, which is harmless because Bind sets the slots a pass
        // uses before its dispatch.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, count);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, args);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // The list's count copied and turned into one group per listed cell.
    void PerCell(GLuint counter) const
    {
        // The passes read the copy as CELLCOUNTBUFFER and the counter itself is left unchanged.
        // With all 262,144 cells listed, the program halves three times and writes 32,768 x 8
        // groups.
        glCopyNamedBufferSubData(counter, m_countCopy, 0, 0, 4);
        Arguments(m_countCopy, m_cellArgs, 1, 4194304, 0);
    }

    // Null until Open; it owns the passes that the pointers below refer to.
    std::unique_ptr<MeshPeerPasses> m_peer;
    const MeshPeerPasses::Pass* m_level0 = nullptr;
    const MeshPeerPasses::Pass* m_levelN = nullptr;
    const MeshPeerPasses::Pass* m_vertices = nullptr;
    const MeshPeerPasses::Pass* m_triangles = nullptr;
    const MeshPeerPasses::Pass* m_indexCount = nullptr;
    const MeshPeerPasses::Pass* m_normals = nullptr;
    GLuint m_arguments = 0;
    float m_radii[3] = {};
    // The storage buffers to delete. The textures are not in this list and are deleted by name.
    std::vector<GLuint> m_owned;
    GLuint m_level0List = 0, m_level0Counter = 0, m_level1List = 0, m_level1Counter = 0, m_childTable = 0;
    GLuint m_cellEdges = 0, m_cellOffsets = 0, m_vertexCounter = 0, m_positions = 0, m_triangleCounter = 0;
    GLuint m_indexBuffer = 0, m_triangleList = 0, m_vertexTriangles = 0, m_vertexTriangleCounts = 0;
    GLuint m_indexCounter = 0, m_normalList = 0, m_countCopy = 0, m_cellArgs = 0, m_drawArgs = 0, m_vertexArgs = 0;
    GLuint m_indexVolume = 0, m_countLookup = 0, m_edgeLookup = 0;
    MeshPeerPasses::Names m_lookups;
};

void BM_PlainGlMeshGenerator16Cells(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // One engine frame compiles the graph's shader and leaves its constants
    // set; the scene lives on so that its effect does.
    MeshGeneratorScene scene;
    // Has to run before Open, which copies the constants this frame leaves behind.
    scene.Frame(setup.context.Get());
    // Leaves nothing of the scene bound in the engine's context before another context becomes
    // current.
    setup.context->ClearState();
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    {
        // The scope ends before the switch back to the engine, so the peer's GL names are deleted
        // in the context that made them.
        PlainMeshGenerator plain;
        const char* error = nullptr;
        if (!plain.Open(scene, error))
            return state.SkipWithError(error);
        // Two untimed frames, as in the engine half, take the first-use costs of programs and
        // buffers out of the timing.
        plain.Frame();
        plain.Frame();
        for (auto _ : state)
            plain.Frame();
        // Read once the loop is over; equal counts in both halves show that they did the same
        // work.
        uint32_t vertices = 0, triangles = 0;
        plain.Counts(vertices, triangles);
        state.counters["vertices"] = double(vertices);
        state.counters["triangles"] = double(triangles);
    }
    direct.MakeEngineCurrent();
}
BENCHMARK(BM_PlainGlMeshGenerator16Cells)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Both halves in turns in one process, so that the machine's load moves
// both alike: the median and best ratios of engine to plain frame times
// and both medians.
void BM_PairedMeshGenerator16Cells(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    MeshGeneratorScene scene;
    // Two frames, so that the engine is past its first-use work before the first pair is timed.
    scene.Frame(setup.context.Get());
    scene.Frame(setup.context.Get());
    setup.context->ClearState();
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    std::vector<double> engine, plainTimes;
    {
        PlainMeshGenerator plain;
        const char* error = nullptr;
        if (!plain.Open(scene, error))
            return state.SkipWithError(error);
        plain.Frame();
        plain.Frame();
        // Returns the wall time of one call in seconds. Both frames end with glFinish, so this
        // includes the GPU's work.
        const auto timed = [](auto&& frame) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        for (auto _ : state)
            PairedTurn(
                state, engine, plainTimes,
                [&] {
                    // The context switch stays outside the timed call, here and in the plain half,
                    // so neither time includes its cost.
                    direct.MakeEngineCurrent();
                    return timed([&] { scene.Frame(setup.context.Get()); });
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return timed([&] { plain.Frame(); });
                });
    }
    // The shared device is used by other benchmarks too, so the engine's context is made current
    // again.
    direct.MakeEngineCurrent();
    // Without a single completed pair there would be no median to take.
    if (!engine.empty())
        ReportPairedRatios(state, engine, plainTimes);
}
// Manual time, because an iteration also holds two context switches and both halves; the library
// takes the time set on the state in place of its own measurement.
BENCHMARK(BM_PairedMeshGenerator16Cells)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
