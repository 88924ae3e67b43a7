// The bidirectional path tracer: 256 x 256 start rays on a floor beside a
// box, traced in mode 0 (light rays, light paths filed per voxel and
// regrouped, eye paths) and mode 1 (ambient occlusion, 8 rays each). Beside
// it a plain GL program in a context of its own runs the same compiled
// passes over copies of the same octree, on buffers and volumes made once,
// clearing per trace what the tracer clears. The engine side also reports
// how many render-target cache entries its traces add after the first two.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "DirectGl.h"
#include "EngineResourceWords.h"
#include "Fwd/GlobalIllumination/BidirectionalPathTracer.h"
#include "Fwd/GlobalIllumination/DeferredLightBuffer.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;
using Tracer = Fwd::BidirectionalPathTracer;

// One start ray stands for each cell of a 256 x 256 grid, which makes 65536 rays; the output
// buffer, the ray count and the items per second all use kRays.
constexpr uint32_t kSide = 256;
constexpr uint32_t kRays = kSide * kSide;
// This is -127/256. Under the mapping StartRays uses, (y + 1) / 2, it becomes 0.251953125, which
// in a grid of 64 cells is 16.125: the floor lies inside a cell layer and not on the boundary
// between two.
constexpr float kFloorY = -0.49609375f;

// Two triangles of a quad, wound so that the face normal points along
// `outward`.
void AddQuad(Bench::GridMesh& mesh, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c,
             std::array<float, 3> d, std::array<float, 3> outward)
{
    // The cross product of the edges a-b and a-c gives the normal of the winding as passed in. For
    // the floor e1 = (0, 0, 1.8) and e2 = (1.8, 0, 1.8), so n.y = 3.24 and the order stays. The
    // box top gives n.y = -0.16 against an outward +1, so it is turned round.
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // Swapping b and d reverses the winding but keeps the diagonal a-c, so the two triangles below
    // still cover the same quad. A quad seen edge-on to `outward` (dot product zero) keeps its
    // order.
    if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0.0f)
        std::swap(b, d);
    for (const auto& corner : {a, b, c, a, c, d})
    {
        // The index is the count before the push, so indices run 0, 1, 2 and so on, and each
        // corner gets a vertex of its own. This holds only while indices and positions grow
        // together: a mesh that already shared vertices would get wrong indices here.
        mesh.indices.push_back(uint32_t(mesh.indices.size()));
        mesh.positions.insert(mesh.positions.end(), {corner[0], corner[1], corner[2], 1.0f});
    }
}

Bench::GridMesh FloorAndBox()
{
    Bench::GridMesh mesh;
    // The floor spans -0.9 to 0.9 in x and z. The box stands on it at the origin, 0.4 wide with
    // its top at 0.1, and has no bottom face, so six quads give 12 triangles and 36 vertices.
    const float e = 0.9f, y = kFloorY, l = -0.2f, r = 0.2f, t = 0.1f;
    AddQuad(mesh, {-e, y, -e}, {-e, y, e}, {e, y, e}, {e, y, -e}, {0, 1, 0});
    AddQuad(mesh, {l, t, l}, {r, t, l}, {r, t, r}, {l, t, r}, {0, 1, 0});
    AddQuad(mesh, {l, y, l}, {l, t, l}, {l, t, r}, {l, y, r}, {-1, 0, 0});
    AddQuad(mesh, {r, y, l}, {r, t, l}, {r, t, r}, {r, y, r}, {1, 0, 0});
    AddQuad(mesh, {l, y, l}, {r, y, l}, {r, t, l}, {l, t, l}, {0, 0, -1});
    AddQuad(mesh, {l, y, r}, {r, y, r}, {r, t, r}, {l, t, r}, {0, 0, 1});
    return mesh;
}

// A 256 x 256 grid of start rays up from the floor over grid x, z in
// 0.1..0.9, each on no particular triangle, lifted off the floor a little.
std::vector<Fwd::BidirRay> StartRays()
{
    std::vector<Fwd::BidirRay> rays(kRays);
    for (uint32_t i = 0; i < kRays; ++i)
    {
        Fwd::BidirRay& ray = rays[i];
        // Rays sit at the centres of their cells: column 0 gives 0.1 + 0.8 * 0.5 / 256 = 0.1015625
        // and column 255 gives 0.8984375. The box covers 0.4 to 0.6 in grid x and z, so the 64 x
        // 64 rays of columns and rows 96 to 159 start inside it.
        ray.m_position[0] = 0.1f + 0.8f * (float(i % kSide) + 0.5f) / float(kSide);
        // World y in -1..1 maps to grid 0..1. As the ray names no triangle it starts on, the extra
        // 0.001 is what keeps its origin off the floor's plane.
        ray.m_position[1] = (kFloorY + 1.0f) * 0.5f + 0.001f;
        ray.m_position[2] = 0.1f + 0.8f * (float(i / kSide) + 0.5f) / float(kSide);
        // Each ray has an output element of its own, so no two rays share a result, and element 0,
        // read back by both sides, belongs to ray 0.
        ray.m_outputLocation = i;
        ray.m_direction[0] = ray.m_direction[2] = 0.0f;
        ray.m_direction[1] = 1.0f;
        ray.m_triangleIndex = Tracer::kNoTriangle;
        for (float& c : ray.m_colour)
            c = 1.0f;
        for (uint32_t& w : ray.m_reprojectIndices)
            w = 0xFFFFFFFFu;
    }
    return rays;
}

Scenegraph::LightDescription OmniLight()
{
    Scenegraph::LightDescription light;
    light.m_lightType = 1;
    // The position is in world space, above the middle of the box. The tracer gets the light
    // through the context's light list; the plain side gets it as a record converted with the
    // octree's world-to-grid transform.
    light.m_position = Core::Vector3(0.0f, 0.8f, 0.0f);
    for (float& c : light.m_colour)
        c = 10.0f;
    return light;
}

// The engine's side: the octree built once, the tracer traced per frame.
struct EngineScene
{
    // Declared before `input`, which is handed the address of this object's shape, so the shape is
    // destroyed after the input.
    Bench::GridObject object;
    Fwd::ObjectNodeInput input{"Object Nodes", Core::kManyLinkInput};
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::TriangleOctree> octree = std::make_unique<Fwd::TriangleOctree>();
    std::unique_ptr<Tracer> tracer = std::make_unique<Tracer>();
    Core::Ref<D3D11::StructuredBuffer> rays = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::StructuredBuffer> count = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // Sixteen bytes, the size of one output element; Trace passes it to WaitForGpu with the output
    // buffer.
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);

    // Returns false at the first step that fails, and the scene must not be traced then. `mode` is
    // fixed here for the life of the scene.
    bool Create(int32_t mode)
    {
        const std::vector<Fwd::BidirRay> start = StartRays();
        // The count buffer starts out holding kRays, because the tracer takes the number of rays
        // from a GPU buffer and not from an argument.
        if (!object.Create(FloorAndBox()) || !rays->Create(kRays, sizeof(Fwd::BidirRay), false, false, start.data()) ||
            !count->Create(1, 4, false, false, &kRays) || !staging->CreateStaging(1, 16))
            return false;
        input.AddNode(&object.shape);
        // With an identity world matrix the mesh's coordinates are world coordinates, which the
        // start rays' floor height relies on.
        ctx.m_worldMatrix.SetIdentity();
        if (!octree->Generate(ctx, &input, true, false))
            return false;
        ctx.m_lightList.Add(OmniLight());
        tracer->m_lightingMode = mode;
        // The benchmark dereferences this shader to take its constants and its compiled stages, so
        // a tracer without one counts as a failed scene.
        return tracer->m_sharedShader.Get() != nullptr;
    }
    ~EngineScene()
    {
        // The tracer goes first, then the octree's buffers, then the link to the shape, while the
        // object that owns the shape is still alive.
        tracer.reset();
        octree->ReleaseBuffers();
        input.ClearNodes();
    }

    void Trace()
    {
        tracer->Trace(ctx, nullptr, octree.get(), nullptr, rays.Get(), count.Get(), nullptr, 1.0f);
        // Waiting here makes the measured time cover the finished GPU work and not just the
        // recording of the commands.
        Bench::WaitForGpu(tracer->m_outputBuffer->m_buffer.Get(), staging->m_buffer.Get());
    }
};

// The plain side: the effect's compute stages linked by hand, the octree's
// structures copied into objects of its own context, and the passes' scratch
// buffers and volumes made once.
class PlainTracer
{
public:
    using Stage = Platform::Effects::StageKind;

    // The effect and the constant blocks are held by reference, so both must outlive this object;
    // the benchmark keeps it in an inner scope for that.
    PlainTracer(const Platform::Effects::CompiledEffect& effect, const Bench::ConstantBlocks& blocks)
        : m_effect(effect), m_blocks(blocks), m_bindings(effect, blocks)
    {
    }
    ~PlainTracer() { Bench::DeleteNamedGlObjects(m_programs, m_buffers, m_textures); }
    PlainTracer(const PlainTracer&) = delete;
    PlainTracer& operator=(const PlainTracer&) = delete;

    // Must run with the direct context current, as it makes GL objects there. The vectors hold raw
    // 32-bit words read from the engine's resources, and the light records come as bytes.
    bool Create(const EngineScene& scene, const std::vector<uint32_t>& bricks, const std::vector<uint32_t>& offsets,
                const std::vector<uint32_t>& counts, const std::vector<uint32_t>& lists,
                const std::vector<uint32_t>& triangles, const std::vector<uint32_t>& directions,
                const std::vector<uint8_t>& lights)
    {
        for (const char* technique : {"GenerateEyeRayDispatchDrawCall", "BidirGenerateLightRays",
                                      "BidirTraceLightPaths2", "ExpandLightPathHitList", "BidirTraceEyePaths",
                                      "BidirTraceAmbientOcclusion"})
        {
            // Each technique contributes the compute stage of its pass 0. The stored pointer leads
            // into the effect, which is why the effect has to stay alive.
            const Platform::Effects::CompiledShader* stage =
                m_effect.PassShader(m_effect.FindTechnique(technique), 0, Stage::Compute);
            if (!stage)
                return false;
            m_stages[technique] = stage;
            m_programs[technique] = Bench::LinkedProgram({{&stage->module, GL_COMPUTE_SHADER}});
            if (!m_programs[technique])
                return false;
        }
        const std::vector<Fwd::BidirRay> rays = StartRays();
        // The resolution along the first axis serves for all three, so the volumes are cubes, and
        // `bricks` must hold at least res * res * res words: 262144 for 64.
        const uint32_t res = scene.octree->m_voxelResolution[0];
        m_resolution = res;
        // Upper-case keys are the shader semantics themselves, which BufferFor looks up directly.
        // Lower-case keys name roles, for buffers whose semantic changes between passes or that
        // have none.
        m_buffers["RAYSOURCEINPUTBUFFER"] = Bench::StorageBuffer(GLsizeiptr(rays.size() * sizeof(rays[0])), rays.data());
        m_buffers["RAYINPUTCOUNTBUFFER"] = Bench::StorageBuffer(4, &kRays);
        m_buffers["RWOUTPUTBUFFER"] = Bench::StorageBuffer(GLsizeiptr(kRays) * 16);
        // Filled on the GPU by GenerateEyeRayDispatchDrawCall and read back by RunIndirect as
        // group counts; an indirect dispatch uses the first three of its four words.
        m_buffers["RWDRAWCALLBUFFER"] = Bench::StorageBuffer(16);
        m_buffers["TRIANGLEBUFFER"] = Bench::StorageBuffer(GLsizeiptr(triangles.size() * 4), triangles.data());
        m_buffers["CELLTRIANGLEINDEXBUFFER"] = Bench::StorageBuffer(GLsizeiptr(lists.size() * 4), lists.data());
        Fwd::ShaderStructures::MaterialProperties m{};
        m.m_colour = Core::Vector4(1, 1, 1, 1);
        m.m_roughness = 1.0f;
        m.m_textureIndex = 0xFFFFFFFFu;
        m_buffers["MATERIALPARAMETERSBUFFER"] = Bench::StorageBuffer(sizeof(m), &m);
        const uint32_t zero[4] = {0, 0, 0, 0};
        // A count of zero means no emissive triangles, so the index buffer beside it needs no real
        // content, only something to bind.
        m_buffers["EMISSIVETRIANGLECOUNTBUFFER"] = Bench::StorageBuffer(16, zero);
        m_buffers["EMISSIVETRIANGLEINDEXBUFFER"] = Bench::StorageBuffer(16);
        m_buffers["RWRANDOMCOUNTERBUFFER"] = Bench::StorageBuffer(16);
        m_buffers["RWLIGHTRAYBUFFER"] = Bench::StorageBuffer(GLsizeiptr(Tracer::kNumLightRays) * 64);
        m_buffers["nodes"] = Bench::StorageBuffer(GLsizeiptr(Tracer::kMaxLightPathNodes) * 48);
        // As large as "nodes", since the expand pass writes the regrouped nodes here while it
        // reads the others.
        m_buffers["expanded"] = Bench::StorageBuffer(GLsizeiptr(Tracer::kMaxLightPathNodes) * 48);
        m_buffers["counter"] = Bench::StorageBuffer(16);
        m_buffers["RWCOUNTERBUFFER"] = Bench::StorageBuffer(16);
        m_buffers["spare"] = Bench::StorageBuffer(16);
        m_textures["BRICKINDEXTEXTURE"] = Texture3D(res, GL_R32UI, bricks.data());
        m_textures["CELLTRIANGLEOFFSETTEXTURE"] = Texture2D(Fwd::TriangleOctree::kCellTextureWidth,
                                                            Fwd::TriangleOctree::kCellTextureHeight, GL_R32UI,
                                                            GL_RED_INTEGER, GL_UNSIGNED_INT, offsets.data());
        m_textures["CELLTRIANGLECOUNTTEXTURE"] = Texture2D(Fwd::TriangleOctree::kCellTextureWidth,
                                                           Fwd::TriangleOctree::kCellTextureHeight, GL_R32UI,
                                                           GL_RED_INTEGER, GL_UNSIGNED_INT, counts.data());
        // The words are the bit patterns of floats, four to a texel, so they are uploaded as
        // GL_FLOAT without conversion.
        m_textures["RANDOMDIRECTIONTEXTURE"] =
            Texture2D(Tracer::kRandomDirectionSize, Tracer::kRandomDirectionSize, GL_RGBA32F, GL_RGBA, GL_FLOAT,
                      directions.data());
        // Both volumes start without data: Trace clears the heads before light paths are filed,
        // and the expand pass comes before the eye paths that read the offsets and counts.
        m_textures["heads"] = Texture3D(res, GL_R32UI, nullptr);
        m_textures["offsetCounts"] = Texture3D(res, GL_RG32UI, nullptr);
        glCreateBuffers(1, &m_buffers["lights"]);
        // Storage made with no flags cannot be rewritten from the CPU, which suits lights that
        // stay the same for the whole run.
        glNamedBufferStorage(m_buffers["lights"], GLsizeiptr(lights.size()), lights.data(), 0);
        m_bindings.Upload(m_blocks);
        m_lightBlock = m_effect.FindConstantBuffer("DeferredLightBuffer");
        return true;
    }

    void Trace(int32_t mode)
    {
        const uint32_t zero = 0;
        glClearNamedBufferData(m_buffers["RWOUTPUTBUFFER"], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // Has to come before either indirect pass, because it writes the group counts they are
        // dispatched with.
        Run("GenerateEyeRayDispatchDrawCall", 1, 1, 1);
        if (mode == 1)
        {
            RunIndirect("BidirTraceAmbientOcclusion");
            return;
        }
        // The light rays start their random counter at twice the scale, and the eye paths start
        // theirs at zero after the clear further down. Without these clears each trace would carry
        // on from the counter of the one before and do different work.
        const uint32_t seed = 2 * Tracer::kLightCounterScale;
        glClearNamedBufferData(m_buffers["RWRANDOMCOUNTERBUFFER"], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &seed);
        Run("BidirGenerateLightRays", Tracer::kLightRayGroups, 1, 1);
        const uint32_t empty = 0xFFFFFFFFu;
        // All ones marks a voxel's list as empty. A head left from the previous trace would lead
        // into nodes that this trace overwrites.
        glClearTexImage(m_textures["heads"], 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &empty);
        // The node counter restarts with the heads; left alone it would keep growing from trace to
        // trace towards the end of the fixed-size node list.
        glClearNamedBufferData(m_buffers["counter"], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // Set before Run, because Bind picks the node buffers from m_pass.
        m_pass = Pass::LightPaths;
        Run("BidirTraceLightPaths2", Tracer::kLightRayGroups, 1, 1);
        glClearNamedBufferData(m_buffers["RWCOUNTERBUFFER"], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        m_pass = Pass::Expand;
        // One group per four voxels along each axis: 64 / 4 = 16, so 4096 groups. The division
        // drops a remainder, so the resolution should be a multiple of four.
        Run("ExpandLightPathHitList", m_resolution / 4, m_resolution / 4, m_resolution / 4);
        glClearNamedBufferData(m_buffers["RWRANDOMCOUNTERBUFFER"], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        m_pass = Pass::Eye;
        RunIndirect("BidirTraceEyePaths");
        m_pass = Pass::Other;
    }

    GLuint Output() { return m_buffers["RWOUTPUTBUFFER"]; }

private:
    enum class Pass { Other, LightPaths, Expand, Eye };

    static GLuint Texture3D(uint32_t size, GLenum format, const void* data)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, 1, format, GLsizei(size), GLsizei(size), GLsizei(size));
        // Integer textures are incomplete in GL under linear filtering, so nearest has to be set
        // for both directions.
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The upload is one unsigned integer per voxel, so data may be passed only with a
        // single-channel format; the two-channel volume passes null.
        if (data)
            glTextureSubImage3D(texture, 0, 0, 0, 0, GLsizei(size), GLsizei(size), GLsizei(size), GL_RED_INTEGER,
                                GL_UNSIGNED_INT, data);
        return texture;
    }
    static GLuint Texture2D(uint32_t width, uint32_t height, GLenum format, GLenum layout, GLenum type,
                            const void* data)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, GLsizei(width), GLsizei(height));
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTextureSubImage2D(texture, 0, 0, 0, GLsizei(width), GLsizei(height), layout, type, data);
        return texture;
    }

    // The node lists swap roles between the passes as the tracer's do.
    GLuint BufferFor(const std::string& semantic, bool counter)
    {
        // One counter buffer serves whichever hidden counter a pass declares, so the name is not
        // looked at.
        if (counter)
            return m_buffers["counter"];
        // While expanding, the pass reads "nodes" and writes "expanded"; in the other passes
        // writes go to "nodes" and reads come from "expanded". So the light paths fill the first
        // list and the eye paths see the regrouped one.
        if (semantic == "RWLIGHTPATHNODELISTBUFFER")
            return m_buffers[m_pass == Pass::Expand ? "expanded" : "nodes"];
        if (semantic == "LIGHTPATHNODELISTBUFFER")
            return m_buffers[m_pass == Pass::Expand ? "nodes" : "expanded"];
        // The light rays are written under one semantic and read under another; both must reach
        // the same buffer.
        if (semantic == "BIDIRRAYBUFFER")
            return m_buffers["RWLIGHTRAYBUFFER"];
        // find, not operator[], so that an unknown semantic does not add an entry with buffer 0.
        // It gets the small spare buffer instead.
        const auto found = m_buffers.find(semantic);
        return found != m_buffers.end() ? found->second : m_buffers["spare"];
    }

    GLuint TextureFor(const std::string& semantic)
    {
        // The names for reading lead to the same volumes that BindImage binds for writing.
        if (semantic == "LIGHTPATHHITLISTTEXTURE")
            return m_textures["heads"];
        if (semantic == "LIGHTPATHHITOFFSETCOUNTTEXTURE")
            return m_textures["offsetCounts"];
        const auto found = m_textures.find(semantic);
        return found != m_textures.end() ? found->second : 0;
    }

    void BindImage(const std::string& semantic, GLuint unit)
    {
        const bool heads = semantic == "RWLIGHTPATHHITLISTTEXTURE";
        // Bound layered, so the shader reaches the whole volume and the layer argument is ignored.
        // The format given must fit the volume's own: one channel for heads, two for offsets and
        // counts.
        glBindImageTexture(unit, m_textures[heads ? "heads" : "offsetCounts"], 0, GL_TRUE, 0, GL_READ_WRITE,
                           heads ? GL_R32UI : GL_RG32UI);
    }

    void Bind(const char* technique)
    {
        // The technique must be one of those Create linked; for another name the map would yield a
        // null pointer here.
        const Platform::Effects::CompiledShader& stage = *m_stages[technique];
        glUseProgram(m_programs[technique]);
        m_bindings.Bind(
            stage, [this](const std::string& semantic) { return BufferFor(semantic, false); },
            [this](const std::string& semantic) { return TextureFor(semantic); },
            [this](const std::string& semantic, GLuint unit) { BindImage(semantic, unit); });
        // The hidden counters and the light records are the plain side's own.
        for (size_t b = 0; b < stage.module.bindings.size(); ++b)
        {
            const auto& binding = stage.module.bindings[b];
            // The name list may be shorter than the bindings; a binding without a name gets an
            // empty one.
            const std::string& name = b < stage.bindingNames.size() ? stage.bindingNames[b] : std::string();
            if (binding.kind == Platform::Gpu::BindingKind::UavCounter)
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, BufferFor(name, true));
            else if (binding.kind == Platform::Gpu::BindingKind::ConstantBuffer &&
                     Bench::ConstantBlockOf(m_effect, name, binding.slot) == m_lightBlock)
                glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, m_buffers["lights"]);
        }
    }

    void Run(const char* technique, uint32_t x, uint32_t y, uint32_t z)
    {
        Bind(technique);
        glDispatchCompute(x, y, z);
        // The passes hand data on through storage buffers, images and the indirect arguments, and
        // GL does not order such shader writes against later reads without a barrier.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
    void RunIndirect(const char* technique)
    {
        Bind(technique);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers["RWDRAWCALLBUFFER"]);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    const Platform::Effects::CompiledEffect& m_effect;
    const Bench::ConstantBlocks& m_blocks;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::string, const Platform::Effects::CompiledShader*> m_stages;
    std::map<std::string, GLuint> m_programs;
    std::map<std::string, GLuint> m_buffers;
    std::map<std::string, GLuint> m_textures;
    uint32_t m_resolution = 64;
    // Index of the light block in the effect, set by Create and compared in Bind.
    int m_lightBlock = -1;
    Pass m_pass = Pass::Other;
};

void BM_BidirectionalPathTracer(benchmark::State& state)
{
    const int32_t mode = int32_t(state.range(0));
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    auto scene = std::make_unique<EngineScene>();
    if (!scene->Create(mode))
    {
        state.SkipWithError("scene not made");
        return;
    }
    // Two warm traces: the first takes the output and every scratch buffer
    // from the cache, the second finds them there.
    scene->Trace();
    scene->Trace();
    // Taken after the warm traces, so the blocks hold the values the tracer has set while tracing.
    Fwd::BaseShader& shader = *scene->tracer->m_sharedShader.Get();
    const Bench::ConstantBlocks blocks = Bench::SnapshotBlocks(shader);
    std::vector<uint8_t> lights(Tracer::kLightBufferBytes);
    auto lightRecords = std::make_unique<Fwd::ShaderStructures::DeferredLightBuffer>();
    // The start rays are in grid coordinates, so the light has to be brought into the same space.
    Fwd::DeferredLightRecords::FillDeferredLightBuffer(*lightRecords, scene->ctx.m_lightList,
                                                       scene->octree->m_worldToGridTransform);
    std::memcpy(lights.data(), lightRecords.get(), lights.size());
    const Fwd::TriangleOctree& octree = *scene->octree;
    // These readbacks use the engine's resources and therefore come before the direct context is
    // opened.
    const std::vector<uint32_t> bricks = Bench::ReadResourceWords(octree.m_brickIndexTexture->m_texture.Get());
    const std::vector<uint32_t> offsets = Bench::ReadResourceWords(octree.m_cellTriangleOffsetTexture->m_texture.Get());
    const std::vector<uint32_t> counts = Bench::ReadResourceWords(octree.m_cellTriangleCountTexture->m_texture.Get());
    std::vector<uint32_t> lists = Bench::ReadResourceWords(octree.m_cellTriangleIndexBuffer->m_buffer.Get());
    const std::vector<uint32_t> triangles = Bench::ReadResourceWords(octree.m_triangleBuffer->m_buffer.Get());
    const std::vector<float> directions = Tracer::RandomDirectionTexels();
    std::vector<uint32_t> directionWords(directions.size());
    // Copies the bits, not the values: Create takes 32-bit words and uploads them as floats.
    std::memcpy(directionWords.data(), directions.data(), directions.size() * 4);
    // Belongs to the tracer's shader, so the scene must stay alive until the plain tracer is gone.
    const Platform::Effects::CompiledEffect& effect = shader.GetEffect()->GetEffect();

    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no direct context");
        return;
    }
    double entriesMade = 0.0;
    std::vector<double> ours, peers;
    {
        PlainTracer plain(effect, blocks);
        if (!plain.Create(*scene, bricks, offsets, counts, lists, triangles, directionWords, lights))
        {
            direct.MakeEngineCurrent();
            state.SkipWithError("plain programs not made");
            return;
        }
        uint32_t sink[4] = {0, 0, 0, 0};
        // Reading the first element back waits for the passes, as the engine
        // side's staging copy does; its weight shows that both did the work.
        auto plainFrame = [&] {
            plain.Trace(mode);
            glGetNamedBufferSubData(plain.Output(), 0, sizeof(sink), sink);
        };
        // One untimed frame first, so that first-use costs of the plain programs stay out of the
        // measured turns, as the warm traces do for the engine.
        plainFrame();
        direct.MakeEngineCurrent();
        entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, [] { return Bench::CurrentCacheEntries(); }, [&] { scene->Trace(); },
            plainFrame);
        // The fourth word of output element 0, to be set beside engine_weight_0, which is the
        // weight of the same ray.
        state.counters["plain_weight_0"] = double(sink[3]);
    }
    direct.MakeEngineCurrent();
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = entriesMade;
    std::vector<Fwd::BidirOutputElement> out;
    // If the readback fails or is empty, the counter is left out and the timings still stand.
    if (scene->tracer->ReadOutput(out) && !out.empty())
        state.counters["engine_weight_0"] = double(out[0].m_weight);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
    // The scene was declared before the direct context and would outlive it; dropping it here
    // releases its GPU resources while the engine's context is current.
    scene.reset();
}
// The argument is the lighting mode. Time is set by hand because an iteration holds work of both
// sides, and the iteration count is fixed at eight.
BENCHMARK(BM_BidirectionalPathTracer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace
