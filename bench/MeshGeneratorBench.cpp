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
// arguments made by small programs of its own.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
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
#include <cmath>
#include <deque>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
namespace Gpu = Platform::Gpu;

constexpr int32_t kCells = 16;
// Far more than the graph makes at this grid (about 150,000 vertices); the
// wrapper's sizes of 10 and 20 blocks.
constexpr uint32_t kMaxVertices = 1024000;
constexpr uint32_t kMaxTriangles = 2048000;

// The engine half: the root over a sphere and a box, submitted and its
// pre-render job run every frame.
struct MeshGeneratorScene
{
    MeshGeneratorScene()
    {
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&root), static_cast<Scenegraph::BaseNode*>(&sphere),
                                           static_cast<Scenegraph::BaseNode*>(&box)})
        {
            node->SetActiveFlag(true);
            node->SetEndTime(1 << 30);
        }
        sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        sphere.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(sphere.m_worldMatrix, 0.45f, 0.45f, 0.45f);
        sphere.m_worldMatrix.m[3][0] = -0.3f;
        box.m_primitiveType = Fwd::MeshingPrimitiveNode::kBox;
        box.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(box.m_worldMatrix, 0.3f, 0.3f, 0.3f);
        box.m_worldMatrix.m[3][0] = 0.4f;
        root.AddChild(&sphere);
        root.AddChild(&box);
        root.m_maxVertices = kMaxVertices;
        root.m_maxTriangles = kMaxTriangles;
        for (int32_t& cells : root.m_gridCells)
            cells = kCells;
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_renderManager = &manager;
    }
    ~MeshGeneratorScene()
    {
        manager.ResetFrame();
        root.RemoveChild(&box);
        root.RemoveChild(&sphere);
    }

    void Frame(Gpu::DeviceContext* context)
    {
        manager.ResetFrame();
        manager.GetOrCreateRenderPass(1);
        root.SubmitRenderJobs(ctx, &manager);
        for (int32_t i = 0; i < manager.m_preRenderJobs.GetCount(); ++i)
            manager.m_preRenderJobs[i]->Execute(ctx, &manager);
        context->Flush();
        glFinish();
    }

    uint32_t Count(D3D11::StructuredBuffer* counter)
    {
        const auto* words = counter ? static_cast<const uint32_t*>(counter->LockDebugBuffer()) : nullptr;
        if (!words)
            return 0;
        const uint32_t value = words[0];
        counter->m_debugBuffer->Unlock();
        return value;
    }

    Fwd::MeshingPrimitiveNode sphere;
    Fwd::MeshingPrimitiveNode box;
    Fwd::MeshingMeshGeneratorNode root;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
};

void BM_MeshGenerator16Cells(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current() ? Fwd::RenderServices::Current()->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render-target cache");
    {
        MeshGeneratorScene scene;
        scene.Frame(setup.context.Get());
        scene.Frame(setup.context.Get());
        if (!scene.root.m_positions)
            return state.SkipWithError("the graph's shader did not compile or the mesh was not made");
        const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
            scene.Frame(setup.context.Get());
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        state.counters["cache_kb_grown_after_frame_2"] =
            double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
        state.counters["vertices"] = double(scene.Count(scene.root.m_vertexCount.Get()));
        state.counters["triangles"] = double(scene.Count(scene.root.m_triangleCount.Get()));
        setup.context->ClearState();
    }
}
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
    struct Pass
    {
        GLuint program = 0;
        const Platform::Effects::CompiledShader* stage = nullptr;
    };
    using Names = std::map<std::string, GLuint>;

    MeshPeerPasses(const CompiledEffect& effect, Bench::ConstantBlocks blocks)
        : m_effect(effect), m_blocks(std::move(blocks))
    {
        m_uniforms.resize(m_blocks.size());
        if (!m_uniforms.empty())
            glCreateBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
        for (size_t i = 0; i < m_uniforms.size(); ++i)
            glNamedBufferStorage(m_uniforms[i], GLsizeiptr(m_blocks[i].size()), m_blocks[i].data(),
                                 GL_DYNAMIC_STORAGE_BIT);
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
    MeshPeerPasses(const MeshPeerPasses&) = delete;
    MeshPeerPasses& operator=(const MeshPeerPasses&) = delete;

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
        const int v = m_effect.FindVariableBySemantic(semantic);
        if (v < 0)
            return;
        const auto& variable = m_effect.description.variables[size_t(v)];
        if (variable.constantBuffer < 0 || size_t(variable.constantBuffer) >= m_uniforms.size())
            return;
        glNamedBufferSubData(m_uniforms[size_t(variable.constantBuffer)], GLintptr(variable.offset), bytes, data);
    }

    // The grid words of one level, as the node binds them.
    void SetGrid(uint32_t side, float radius)
    {
        const uint32_t sides[3] = {side, side, side};
        const float size[3] = {float(side), float(side), float(side)};
        const float inverse[3] = {1.0f / float(side), 1.0f / float(side), 1.0f / float(side)};
        Set("GRIDWIDTH", &sides[0], 4);
        Set("GRIDHEIGHT", &sides[1], 4);
        Set("GRIDDEPTH", &sides[2], 4);
        Set("GRIDSIZE", size, 12);
        Set("INVGRIDSIZE", inverse, 12);
        Set("GRIDCELLRADIUS", &radius, 4);
    }

    void Bind(const Pass& pass, const Names& buffers, const Names& textures, const Names& images) const
    {
        const auto& module = pass.stage->module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            std::string name = b < pass.stage->bindingNames.size() ? pass.stage->bindingNames[b] : std::string();
            if (binding.kind == Gpu::BindingKind::ConstantBuffer)
            {
                const int cb = Bench::ConstantBlockOf(m_effect, name, binding.slot);
                if (cb >= 0)
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, m_uniforms[size_t(cb)]);
                continue;
            }
            std::string suffix;
            if (const size_t at = name.find("@count"); at != std::string::npos)
            {
                name = name.substr(0, at);
                suffix = "@count";
            }
            const int v = m_effect.FindVariable(name);
            const std::string semantic = (v >= 0 ? m_effect.description.variables[size_t(v)].semantic : "") + suffix;
            auto find = [&](const Names& names) {
                const auto found = names.find(semantic);
                return found != names.end() ? found->second : 0u;
            };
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

    void Dispatch(const Pass& pass, const Names& buffers, const Names& textures, const Names& images, uint32_t gx,
                  uint32_t gy, uint32_t gz) const
    {
        Bind(pass, buffers, textures, images);
        glDispatchCompute(gx, gy, gz);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void DispatchIndirect(const Pass& pass, const Names& buffers, const Names& textures, GLuint arguments) const
    {
        Bind(pass, buffers, textures, {});
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, arguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

private:
    const CompiledEffect& m_effect;
    Bench::ConstantBlocks m_blocks;
    std::vector<GLuint> m_uniforms;
    std::deque<Pass> m_passes;
    GLuint m_spare = 0;
};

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

void BM_PlainGlMeshGenerator16Cells(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // One engine frame compiles the graph's shader and leaves its constants
    // set; the scene lives on so that its effect does.
    MeshGeneratorScene scene;
    scene.Frame(setup.context.Get());
    Fwd::BaseShader* shader = scene.root.m_generatedShader.GetCompiledShader();
    if (!shader || !shader->GetEffect() || !scene.root.m_positions)
        return state.SkipWithError("the graph's shader was not compiled");
    Core::Matrix grid;
    scene.root.GetGridTransform(grid);
    const float radii[3] = {
        Fwd::MeshingMeshGeneratorNode::CellRadius(grid, 1.2f, float(kCells), float(kCells), float(kCells)),
        Fwd::MeshingMeshGeneratorNode::CellRadius(grid, 1.2f, float(4 * kCells), float(4 * kCells), float(4 * kCells)),
        Fwd::MeshingMeshGeneratorNode::CellRadius(grid, 1.2f, float(16 * kCells), float(16 * kCells),
                                                  float(16 * kCells))};
    Bench::ConstantBlocks blocks = Bench::SnapshotBlocks(*shader);
    const CompiledEffect& effect = shader->GetEffect()->GetEffect();
    setup.context->ClearState();

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    {
        MeshPeerPasses peer(effect, std::move(blocks));
        const MeshPeerPasses::Pass* level0 = peer.Link("GenerateDistanceFieldLevel0");
        const MeshPeerPasses::Pass* levelN = peer.Link("GenerateDistanceFieldLevelN");
        const MeshPeerPasses::Pass* vertices = peer.Link("GenerateDistanceFieldVertices");
        const MeshPeerPasses::Pass* triangles = peer.Link("GenerateDistanceFieldTriangles");
        const MeshPeerPasses::Pass* indexCount = peer.Link("GenerateIndexCount");
        const MeshPeerPasses::Pass* normals = peer.Link("GenerateMeshNormals");
        for (const MeshPeerPasses::Pass* pass : {level0, levelN, vertices, triangles, indexCount, normals})
            if (!pass)
                return state.SkipWithError("a generator pass did not link");
        const GLuint argumentProgram = Bench::GlslComputeProgram(kMeshPeerArguments);
        if (!argumentProgram)
            return state.SkipWithError("the argument program did not link");

        const GLsizei w = kCells;
        const GLsizeiptr cells = GLsizeiptr(w) * w * w, listed = cells * 64;
        std::vector<GLuint> owned;
        auto make = [&](GLsizeiptr bytes) {
            owned.push_back(Bench::StorageBuffer(bytes, nullptr));
            return owned.back();
        };
        const GLuint level0List = make(cells * 4), level0Counter = make(4), level1List = make(listed * 4);
        const GLuint level1Counter = make(4), childTable = make(listed * 4), cellEdges = make(listed * 64 * 4);
        const GLuint cellOffsets = make(listed * 4), vertexCounter = make(16), positions = make(kMaxVertices * 16);
        const GLuint triangleCounter = make(16), indexBuffer = make(GLsizeiptr(kMaxTriangles) * 12);
        const GLuint triangleList = make(GLsizeiptr(kMaxTriangles) * 12), vertexTriangles = make(kMaxVertices * 64);
        const GLuint vertexTriangleCounts = make(kMaxVertices * 4), indexCounter = make(16);
        const GLuint normalList = make(kMaxVertices * 16), countCopy = make(16), cellArgs = make(12);
        const GLuint drawArgs = make(20), vertexArgs = make(12);

        const GLuint indexVolume = IntegerTexture(GL_TEXTURE_3D, GL_R32UI, w, w, w);
        const GLuint countLookup = IntegerTexture(GL_TEXTURE_2D, GL_R8UI, 256, 1, 1);
        const GLuint edgeLookup = IntegerTexture(GL_TEXTURE_2D, GL_RGBA8UI, 16, 256, 1);
        const std::vector<uint8_t> counts = Fwd::MarchingCubesTables::BuildTriangleCountTexels();
        const std::vector<uint8_t> edges = Fwd::MarchingCubesTables::BuildEdgeOriginTexels();
        glTextureSubImage2D(countLookup, 0, 0, 0, 256, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE, counts.data());
        glTextureSubImage2D(edgeLookup, 0, 0, 0, 16, 256, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, edges.data());
        const MeshPeerPasses::Names lookups = {{"TRIANGLECOUNTLOOKUPTEXTURE", countLookup},
                                               {"EDGELOOKUPTABLE", edgeLookup},
                                               {"GRIDCELLINDEXTEXTURE", indexVolume}};

        const uint32_t zero = 0;
        auto fill = [&](GLuint buffer) {
            glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        };
        auto arguments = [&](GLuint count, GLuint args, uint32_t perGroup, uint32_t maxElements, uint32_t mode) {
            glUseProgram(argumentProgram);
            glProgramUniform1ui(argumentProgram, 0, perGroup);
            glProgramUniform1ui(argumentProgram, 1, maxElements);
            glProgramUniform1ui(argumentProgram, 2, mode);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, count);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, args);
            glDispatchCompute(1, 1, 1);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        };
        auto perCell = [&](GLuint counter) {
            glCopyNamedBufferSubData(counter, countCopy, 0, 0, 4);
            arguments(countCopy, cellArgs, 1, 4194304, 0);
        };

        auto frame = [&] {
            // Level 0 and level 1.
            fill(level0Counter);
            fill(level1Counter);
            peer.SetGrid(kCells, radii[0]);
            peer.Dispatch(*level0, {{"RWCELLINDEXBUFFER", level0List}, {"RWCELLINDEXBUFFER@count", level0Counter}},
                          {}, {{"RWGRIDCELLINDEXTEXTURE", indexVolume}}, kCells / 4, kCells / 4, kCells / 4);
            perCell(level0Counter);
            peer.SetGrid(4 * kCells, radii[1]);
            peer.DispatchIndirect(*levelN,
                                  {{"RWCELLINDEXBUFFER", level1List}, {"RWCELLINDEXBUFFER@count", level1Counter},
                                   {"CELLINDEXBUFFER", level0List}, {"RWCELLLISTINDEXBUFFER", childTable},
                                   {"CELLCOUNTBUFFER", countCopy}},
                                  {}, cellArgs);
            // Vertices and triangles over the listed level-1 cells.
            perCell(level1Counter);
            fill(vertexCounter);
            peer.SetGrid(16 * kCells, radii[2]);
            peer.DispatchIndirect(*vertices,
                                  {{"CELLLISTINDEXBUFFER", childTable}, {"CELLINDEXBUFFER", level1List},
                                   {"RWCELLINDEXBUFFER", cellEdges}, {"RWVERTEXCOUNTBUFFER", vertexCounter},
                                   {"RWVERTEXPOSITIONBUFFER", positions}, {"RWCELLVERTEXOFFSETBUFFER", cellOffsets},
                                   {"CELLCOUNTBUFFER", countCopy}},
                                  lookups, cellArgs);
            fill(triangleCounter);
            fill(vertexTriangleCounts);
            peer.DispatchIndirect(*triangles,
                                  {{"CELLEDGEINDEXBUFFER", cellEdges}, {"CELLVERTEXOFFSETBUFFER", cellOffsets},
                                   {"CELLINDEXBUFFER", level1List}, {"CELLLISTINDEXBUFFER", childTable},
                                   {"RWTRIANGLECOUNTBUFFER", triangleCounter}, {"RWTRIANGLEINDEXBUFFER", indexBuffer},
                                   {"RWVERTEXINDEXCOUNTBUFFER", vertexTriangleCounts},
                                   {"RWVERTEXINDEXBUFFER", vertexTriangles},
                                   {"RWTRIANGLEINDEXSTRUCTUREDBUFFER", triangleList}, {"CELLCOUNTBUFFER", countCopy}},
                                  lookups, cellArgs);
            // The draw's and the per-vertex passes' arguments, the index
            // count and the normals.
            arguments(triangleCounter, drawArgs, 3, kMaxTriangles, 1);
            arguments(vertexCounter, vertexArgs, 64, std::min(4194304u, kMaxVertices), 0);
            peer.Dispatch(*indexCount, {{"TRIANGLECOUNTBUFFER", triangleCounter}, {"RWTRIANGLECOUNTBUFFER", indexCounter}},
                          {}, {}, 1, 1, 1);
            peer.DispatchIndirect(*normals,
                                  {{"RWVERTEXNORMALBUFFER", normalList}, {"VERTEXPOSITIONBUFFER", positions},
                                   {"VERTEXINDEXCOUNTBUFFER", vertexTriangleCounts},
                                   {"VERTEXINDEXBUFFER", vertexTriangles}, {"TRIANGLEINDEXBUFFER", indexBuffer},
                                   {"VERTEXCOUNTBUFFER", vertexCounter}},
                                  {}, vertexArgs);
            glFinish();
        };
        frame();
        frame();
        for (auto _ : state)
            frame();
        uint32_t made[2] = {};
        glGetNamedBufferSubData(vertexCounter, 0, 4, &made[0]);
        glGetNamedBufferSubData(triangleCounter, 0, 4, &made[1]);
        state.counters["vertices"] = double(made[0]);
        state.counters["triangles"] = double(made[1]);

        glDeleteBuffers(GLsizei(owned.size()), owned.data());
        const GLuint textures[3] = {indexVolume, countLookup, edgeLookup};
        glDeleteTextures(3, textures);
        glDeleteProgram(argumentProgram);
    }
    direct.MakeEngineCurrent();
}
BENCHMARK(BM_PlainGlMeshGenerator16Cells)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
