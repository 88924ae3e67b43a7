// The object distance field of a closed sphere of 10,000 triangles at
// 64 x 64 x 64 voxels, made every iteration the way the meshing, particle
// and field nodes make it: the triangles rasterised into the coarse volume,
// the pyramid of levels 32, 16, 8 and 4, the final distances and the two sign
// sweeps. Each iteration waits for the GPU. Counters: the voxels of one field
// and the render-target cache entries made after the third field, which
// stays 0 when every scratch volume goes back to the cache.
//
// Beside it the plain half makes the same passes by hand in a GL context of
// its own with the engine's own compiled stages of "SDFMeshShader", the
// constants the engine bound (the level sizes patched between passes) and
// volumes made once: the coarse volume cleared, the triangles drawn with
// three viewports into a target of the engine's sample count, the pyramid
// down and up, the distances and the two sweeps. The paired benchmark runs
// both in turns and reports the ratio.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "PlainGlAffectorPasses.h"
#include "UnitSphereMesh.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;

// One field has 64^3 = 262,144 voxels, and halving the side gives the pyramid's 32, 16, 8 and 4.
constexpr uint32_t kSide = 64;
// 2 x segments x (rings - 1) triangles.
constexpr uint32_t kRings = 51;
// With 51 rings this makes 2 x 100 x 50 = 10,000 triangles.
constexpr uint32_t kSegments = 100;

// Positions and normals hold four floats a vertex to fit the 16-byte elements of the buffers made
// from them; w is 1 for a position and 0 for a normal.
struct SphereMesh
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<uint32_t> indices;
};

// A unit sphere of rings x segments, wound outwards, with its normals.
SphereMesh Sphere()
{
    Bench::UnitSphereMesh sphere = Bench::MakeUnitSphere(kRings, kSegments);
    SphereMesh mesh;
    for (size_t i = 0; i < sphere.points.size(); i += 3)
    {
        // On a unit sphere about the origin the normal equals the position, so both are filled
        // from the same three numbers.
        const float x = sphere.points[i], y = sphere.points[i + 1], z = sphere.points[i + 2];
        mesh.positions.insert(mesh.positions.end(), {x, y, z, 1.0f});
        mesh.normals.insert(mesh.normals.end(), {x, y, z, 0.0f});
    }
    mesh.indices = std::move(sphere.indices);
    return mesh;
}

// The engine half: the sphere's buffers behind an object input, its own
// generator and context, one field a frame.
struct FieldScene
{
    // The members are initialised in this order, so the mesh must stand before the vertex count
    // that is taken from it.
    SphereMesh mesh = Sphere();
    uint32_t vertices = uint32_t(mesh.positions.size() / 4);
    Core::Ref<D3D11::StructuredBuffer> positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::StructuredBuffer> normals = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::StructuredBuffer> indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Fwd::Primitive3DNode shape;
    Fwd::ObjectNodeInput input{"Object Node", 1};
    Fwd::RenderContext ctx;
    Fwd::ObjectDistanceFieldGenerator generator;
    // Turns false at the first field that fails and stays so, which lets one later check cover
    // every field before it.
    bool made = true;

    // Must succeed before the first Field call, as it fills the buffers and links the shape to the
    // input. The geometry gets plain pointers, which the references above keep valid.
    bool Create()
    {
        if (!positions->Create(vertices, 16, false, false, mesh.positions.data()) ||
            !normals->Create(vertices, 16, false, false, mesh.normals.data()) ||
            !indices->Create(uint32_t(mesh.indices.size()), 4, false, false, mesh.indices.data()) ||
            !staging->CreateStaging(1, 4))
            return false;
        shape.m_endTime = 100000;
        shape.m_geometry.m_vertexBuffers[Fwd::ObjectDeformContext::kPositionRole] = positions.Get();
        shape.m_geometry.m_vertexBuffers[Fwd::ObjectDeformContext::kNormalRole] = normals.Get();
        shape.m_geometry.m_indexBuffer = indices.Get();
        shape.m_geometry.m_vertexCount = vertices;
        shape.m_geometry.m_primitiveCount = uint32_t(mesh.indices.size());
        shape.m_geometry.m_bounds =
            Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
        input.AddNode(&shape);
        return true;
    }
    // Clears the plain pointers in the input and the geometry before the members, and with them
    // the buffers, are destroyed.
    ~FieldScene()
    {
        input.ClearNodes();
        shape.m_geometry = Fwd::GeometryBuffers();
    }

    // Resolves the object input to a geometry description, makes one field from it and gives the
    // result back at once, so the next call can take the same volumes from the cache. After a
    // failure the && chain skips the work, and later calls only wait.
    void Field()
    {
        Fwd::ObjectGeometryDesc desc;
        Fwd::ObjectDistanceField out;
        made = made && input.ResolveAnyGeometry(desc, ctx, true) &&
               generator.Generate(out, desc, ctx, kSide, kSide, kSide, true, nullptr, false, false);
        out.Release();
        Bench::WaitForGpu(positions->m_buffer.Get(), staging->m_buffer.Get());
    }
};

// Counts entries whether in use or free, so the difference between two calls shows what was newly
// made.
int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount() +
           cache.m_renderTargets.GetCount() + cache.m_rawBuffers.GetCount();
}

void BM_ObjectDistanceField64(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    FieldScene scene;
    if (!scene.Create())
        return state.SkipWithError("buffers not made");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    // The first three fields fill the cache and stay outside both the timing and the entry count.
    for (int i = 0; i < 3; ++i)
        scene.Field();
    const int32_t entriesAfterField3 = CacheEntries(cache);
    for (auto _ : state)
        scene.Field();
    if (!scene.made)
        return state.SkipWithError("no field made");
    state.counters["triangles"] = double(scene.mesh.indices.size() / 3);
    state.counters["entries_made_after_field3"] = CacheEntries(cache) - entriesAfterField3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide * kSide);
}
BENCHMARK(BM_ObjectDistanceField64)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL half ---------------------------------------------------------------

// One technique's stages linked as one program.
struct PlainFieldProgram
{
    GLuint program = 0;
    // These point into the compiled effect, which therefore has to outlive the program; Use walks
    // them to bind what each stage reads.
    std::vector<const Platform::Effects::CompiledShader*> stages;
};

// Runs the field's passes with direct GL calls. Create makes all volumes and programs once and
// must return true before Frame, which follows its program pointers without a test. Each pass
// works the same way: the level's sizes go into the constants, the image and texture maps are
// filled by semantic name, and Use binds what the stages ask for from those maps. The effect and
// the mesh are held by reference and must outlive the object.
class PlainObjectField
{
public:
    // The constants are copied, so patching the level sizes leaves the caller's snapshot
    // unchanged.
    PlainObjectField(const Platform::Effects::CompiledEffect& effect, const Bench::ConstantBlocks& blocks,
                     const SphereMesh& mesh, uint32_t samples)
        : m_effect(effect), m_blocks(blocks), m_bindings(effect, blocks), m_mesh(mesh), m_samples(samples)
    {
    }
    ~PlainObjectField()
    {
        for (const PlainFieldProgram& p : m_programs)
            glDeleteProgram(p.program);
        for (GLuint buffer : {m_positions, m_normals, m_indices})
            glDeleteBuffers(1, &buffer);
        for (GLuint texture : m_volumes)
            glDeleteTextures(1, &texture);
        glDeleteFramebuffers(1, &m_rasterFramebuffer);
        glDeleteRenderbuffers(1, &m_raster);
        glDeleteVertexArrays(1, &m_emptyArray);
    }
    // A copy would delete the same GL objects a second time.
    PlainObjectField(const PlainObjectField&) = delete;
    PlainObjectField& operator=(const PlainObjectField&) = delete;

    bool Create()
    {
        // Switches GL from its own convention to an upper-left origin and depth from 0 to 1, as in
        // Direct3D. This is context state and is set only here.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        m_positions = Bench::StorageBuffer(GLsizeiptr(m_mesh.positions.size() * 4), m_mesh.positions.data());
        m_normals = Bench::StorageBuffer(GLsizeiptr(m_mesh.normals.size() * 4), m_mesh.normals.data());
        m_indices = Bench::StorageBuffer(GLsizeiptr(m_mesh.indices.size() * 4), m_mesh.indices.data());
        glCreateVertexArrays(1, &m_emptyArray);
        glCreateRenderbuffers(1, &m_raster);
        // GL takes 0 samples for a plain target, so a count of 1 is passed as 0. The colours are
        // not read afterwards; the raster pass leaves its result in the coarse volume.
        glNamedRenderbufferStorageMultisample(m_raster, GLsizei(m_samples > 1 ? m_samples : 0), GL_RGBA8,
                                              GLsizei(kSide), GLsizei(kSide));
        glCreateFramebuffers(1, &m_rasterFramebuffer);
        glNamedFramebufferRenderbuffer(m_rasterFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_raster);
        // Level 0 and, per level below, its downsampled, grown and upsampled
        // volumes; the distances and the two sweeps at full size.
        m_coarse = Volume(GL_R32UI, kSide);
        for (uint32_t side = kSide / 2; side >= 4; side /= 2)
            m_levels.push_back({side, Volume(GL_R32UI, side), Volume(GL_R32UI, side), Volume(GL_R32UI, side)});
        m_fullUp = Volume(GL_R32UI, kSide);
        m_sdf = Volume(GL_R32F, kSide);
        m_swept[0] = Volume(GL_R32F, kSide);
        m_swept[1] = Volume(GL_R32F, kSide);
        m_rasterPass = Link("RenderTriangles", true);
        m_down = Link("DownsampleDistanceField", false);
        m_grow = Link("GrowDistanceField", false);
        m_up = Link("UpsampleDistanceField", false);
        m_final = Link("GenerateDistanceFieldFloatNormals", false);
        m_validate = Link("ValidateDistanceField", false);
        m_reverse = Link("ValidateDistanceFieldReverse", false);
        return m_rasterPass && m_down && m_grow && m_up && m_final && m_validate && m_reverse;
    }

    // Makes one whole field. Each stage reads what the one before wrote, so the order is fixed,
    // and the closing glFinish puts the GPU's work into the caller's time.
    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        const GLuint none = 0xFFFFFFFFu;
        // Sets every bit, the largest value an unsigned voxel can hold, so that nothing of the
        // last field remains.
        glClearTexImage(m_coarse, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);

        // The triangles, each on the viewport of its dominant axis.
        SetLevel(kSide);
        glBindFramebuffer(GL_FRAMEBUFFER, m_rasterFramebuffer);
        const float clear[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_rasterFramebuffer, GL_COLOR, 0, clear);
        const float n = float(kSide);
        const float viewports[12] = {0, 0, n, n, 0, 0, n, n, 0, 0, n, n};
        glViewportArrayv(0, 3, viewports);
        for (GLuint v = 0; v < 3; ++v)
            glDepthRangeIndexed(v, 0.0, 0.0);
        m_images = {{"RWDISTANCEVOLUMETEXTURE", {m_coarse, GL_R32UI}}};
        m_textures.clear();
        Use(*m_rasterPass);
        // Drawing needs a vertex array bound even with no attributes; the stages read the mesh
        // from storage buffers.
        glBindVertexArray(m_emptyArray);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_mesh.indices.size()));
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // The pyramid down, then up.
        GLuint finer = m_coarse;
        for (const Level& level : m_levels)
        {
            // Each pass runs at the size of its output. The first round reads the 64^3 coarse
            // volume and fills the two of side 32, and the grown one feeds the next round.
            Dispatch(*m_down, level.side, finer, 0, level.half);
            Dispatch(*m_grow, level.side, level.half, 0, level.grown);
            finer = level.grown;
        }
        // The smallest level has nothing below it, so its grown volume starts the way up. With
        // four levels i runs 2, 1, 0, that is sides 8, 16 and 32; the test before the decrement
        // lets the unsigned index end at 0.
        GLuint result = m_levels.back().grown;
        for (size_t i = m_levels.size() - 1; i-- > 0;)
        {
            Dispatch(*m_up, m_levels[i].side, m_levels[i].grown, result, m_levels[i].up);
            result = m_levels[i].up;
        }
        Dispatch(*m_up, kSide, m_coarse, result, m_fullUp);

        // The distances and the two sweeps.
        m_images = {{"RWSDFTEXTURE", {m_sdf, GL_R32F}}};
        m_textures = {{"DISTANCEVOLUMETEXTURE", m_fullUp}};
        Run(*m_final, kSide, 4, false);
        GLuint current = m_sdf;
        // The first sweep reads the distances and the second reads the first one's result, so the
        // finished field is always in m_swept[1].
        for (int sweep = 0; sweep < 2; ++sweep)
        {
            m_images = {{"RWSDFTEXTURE", {m_swept[sweep], GL_R32F}}};
            m_textures = {{"SDFTEXTURE", current}};
            Run(sweep == 0 ? *m_validate : *m_reverse, kSide, 8, true);
            current = m_swept[sweep];
        }
        glFinish();
    }

    // The share of the last field's voxels that lie inside (negative), read
    // back: about the sphere's share of the cube, 4/3 pi / 2.3^3 = 0.34, when
    // the passes ran as the engine's do.
    double InsideShare() const
    {
        std::vector<float> values(size_t(kSide) * kSide * kSide);
        glGetTextureImage(m_swept[1], 0, GL_RED, GL_FLOAT, GLsizei(values.size() * 4), values.data());
        size_t inside = 0;
        for (float v : values)
            inside += v < 0.0f ? 1 : 0;
        return double(inside) / double(values.size());
    }

private:
    struct Level
    {
        uint32_t side;
        GLuint half, grown, up;
    };
    // The format goes with the texture because glBindImageTexture needs it at each bind.
    struct Image
    {
        GLuint texture;
        GLenum format;
    };

    // An integer texture is complete only with nearest filters, and GL's default ones are not. The
    // name is kept in a list so that the destructor finds each volume.
    GLuint Volume(GLenum format, uint32_t side)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, 1, format, GLsizei(side), GLsizei(side), GLsizei(side));
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        m_volumes.push_back(texture);
        return texture;
    }

    // Returns null when the technique is missing, has no fitting stage or does not link. The
    // result points into a deque, whose elements stay where they are as more are added; a vector
    // would move them and leave earlier pointers dangling.
    const PlainFieldProgram* Link(const char* technique, bool draw)
    {
        const int t = m_effect.FindTechnique(technique);
        PlainFieldProgram pass;
        const GLuint program = glCreateProgram();
        const std::pair<Platform::Effects::StageKind, GLenum> kinds[] = {
            {Platform::Effects::StageKind::Vertex, GL_VERTEX_SHADER},
            {Platform::Effects::StageKind::Geometry, GL_GEOMETRY_SHADER},
            {Platform::Effects::StageKind::Pixel, GL_FRAGMENT_SHADER},
            {Platform::Effects::StageKind::Compute, GL_COMPUTE_SHADER}};
        for (const auto& [kind, type] : kinds)
        {
            // A draw skips the compute stage and a dispatch skips all the others, as GL does not
            // link compute together with them.
            if (draw == (kind == Platform::Effects::StageKind::Compute))
                continue;
            const Platform::Effects::CompiledShader* stage = t >= 0 ? m_effect.PassShader(t, 0, kind) : nullptr;
            if (!stage)
                continue;
            const GLuint shader = Bench::DirectShader(stage->module, type);
            glAttachShader(program, shader);
            glDeleteShader(shader);
            pass.stages.push_back(stage);
        }
        pass.program = pass.stages.empty() ? 0 : Bench::LinkOrDelete(program);
        if (!pass.program)
            return nullptr;
        m_programs.push_back(pass);
        return &m_programs.back();
    }

    // The level's sizes into the constants, as the engine binds them before
    // each pass.
    void SetLevel(uint32_t side)
    {
        const int32_t size = int32_t(side);
        const float inverse[3] = {1.0f / float(side), 1.0f / float(side), 1.0f / float(side)};
        const float sizes[3] = {float(side), float(side), float(side)};
        for (const char* semantic : {"SDFWIDTH", "SDFHEIGHT", "SDFDEPTH"})
            Patch(semantic, &size, 4);
        Patch("INVSDFSIZE", inverse, 12);
        Patch("SDFSIZE", sizes, 12);
        // One upload after the last patch sends a consistent set: for side 32 the sizes are 32 and
        // the inverse 0.03125.
        m_bindings.Upload(m_blocks);
        m_boundSide = side;
    }

    // Writes into the local copy only; nothing reaches the GPU before Upload. A semantic that the
    // effect lacks, or that lies outside the constant blocks, is passed over, and a write must
    // fit: 12 bytes at offset 16 need a block of at least 28.
    void Patch(const char* semantic, const void* data, size_t bytes)
    {
        const int v = m_effect.FindVariableBySemantic(semantic);
        if (v < 0)
            return;
        const auto& variable = m_effect.description.variables[size_t(v)];
        if (variable.constantBuffer < 0 || size_t(variable.constantBuffer) >= m_blocks.size())
            return;
        std::vector<uint8_t>& block = m_blocks[size_t(variable.constantBuffer)];
        if (variable.offset + bytes <= block.size())
            std::memcpy(block.data() + variable.offset, data, bytes);
    }

    // Looks up each texture and image a stage names in the two maps, so they must be filled before
    // the call. A texture that is absent from its map is answered with 0, while an absent image
    // leaves its unit as it was. GL_TRUE binds all slices of the volume, not a single one.
    void Use(const PlainFieldProgram& pass)
    {
        for (const Platform::Effects::CompiledShader* stage : pass.stages)
            m_bindings.Bind(
                *stage, [&](const std::string& semantic) { return BufferFor(semantic); },
                [&](const std::string& semantic) {
                    const auto found = m_textures.find(semantic);
                    return found == m_textures.end() ? GLuint(0) : found->second;
                },
                [&](const std::string& semantic, GLuint unit) {
                    const auto found = m_images.find(semantic);
                    if (found != m_images.end())
                        glBindImageTexture(unit, found->second.texture, 0, GL_TRUE, 0, GL_READ_WRITE,
                                           found->second.format);
                });
        glUseProgram(pass.program);
    }

    void Dispatch(const PlainFieldProgram& pass, uint32_t side, GLuint input, GLuint previous, GLuint output)
    {
        SetLevel(side);
        m_images = {{"RWDISTANCEVOLUMETEXTURE", {output, GL_R32UI}}};
        m_textures = {{"DISTANCEVOLUMETEXTURE", input}, {"PREVDISTANCEVOLUMETEXTURE", previous}};
        Run(pass, side, 4, false);
    }

    // Rounds the group count up: side 64 with groups of 4 gives 16 on each axis. With columns set,
    // one layer of groups is started, 8 x 8 for the sweeps, so an invocation stands for a whole
    // column along z.
    void Run(const PlainFieldProgram& pass, uint32_t side, uint32_t group, bool columns)
    {
        if (side != m_boundSide)
            SetLevel(side);
        Use(pass);
        const GLuint groups = (side + group - 1) / group;
        glDispatchCompute(groups, groups, columns ? 1 : groups);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // An unknown name gets the positions, so no buffer slot is left without a buffer.
    GLuint BufferFor(const std::string& semantic) const
    {
        if (semantic == "VERTEXPOSITIONBUFFER")
            return m_positions;
        if (semantic == "VERTEXNORMALBUFFER")
            return m_normals;
        if (semantic == "INDEXBUFFER")
            return m_indices;
        return m_positions;
    }

    const Platform::Effects::CompiledEffect& m_effect;
    Bench::ConstantBlocks m_blocks;
    Bench::PlainEffectBindings m_bindings;
    const SphereMesh& m_mesh;
    uint32_t m_samples;
    // 0 is no real side, so the first use always uploads.
    uint32_t m_boundSide = 0;
    std::deque<PlainFieldProgram> m_programs;
    const PlainFieldProgram *m_rasterPass = nullptr, *m_down = nullptr, *m_grow = nullptr, *m_up = nullptr,
                            *m_final = nullptr, *m_validate = nullptr, *m_reverse = nullptr;
    GLuint m_positions = 0, m_normals = 0, m_indices = 0, m_emptyArray = 0, m_raster = 0,
           m_rasterFramebuffer = 0;
    std::vector<GLuint> m_volumes;
    GLuint m_coarse = 0, m_fullUp = 0, m_sdf = 0, m_swept[2] = {0, 0};
    std::vector<Level> m_levels;
    std::map<std::string, Image> m_images;
    std::map<std::string, GLuint> m_textures;
};

// The engine's field and the plain half's in turns within each iteration,
// each timed alone in its own context. Counters: the paired ratios, both
// medians in milliseconds, the cache entries made after the third field and
// the inside share of the plain half's field, which shows its passes ran.
void BM_PairedObjectDistanceField64(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    FieldScene scene;
    if (!scene.Create())
        return state.SkipWithError("buffers not made");
    // These fields also leave the constants and the sample count that are taken over below, so
    // they must come first.
    for (int i = 0; i < 3; ++i)
        scene.Field();
    Fwd::BaseShader* shader = scene.generator.GetEffect();
    if (!scene.made || !shader || !shader->GetEffect())
        return state.SkipWithError("no field made");
    const Bench::ConstantBlocks blocks = Bench::SnapshotBlocks(*shader);
    const Platform::Effects::CompiledEffect& effect = shader->GetEffect()->GetEffect();
    const uint32_t samples = scene.generator.GetLastRasterSamples();
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double entriesMade = 0;
    {
        PlainObjectField plain(effect, blocks, scene.mesh, samples);
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a plain pass did not link");
        }
        // InsideShare reads the last frame's volume, so one frame has to run before it.
        plain.Frame();
        state.counters["plain_inside_share"] = plain.InsideShare();
        entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, [&] { return CacheEntries(cache); }, [&] { scene.Field(); },
            [&] { plain.Frame(); });
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["entries_made_after_field3"] = entriesMade;
}
// The turns time each half themselves, hence manual time, and the count of iterations is fixed at
// 30.
BENCHMARK(BM_PairedObjectDistanceField64)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

} // namespace
