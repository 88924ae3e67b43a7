// The lightmap baker and the CSG ray tracer on the software rasteriser,
// each driven frame by frame as its render job is: the baker over a
// 320 x 180 view traced in the pixel mode with one omni light (primary
// hits, carry-over, importance, eye rays, light rays into the light-path
// pool, eye paths, joins and composite), the CSG tracer over a 640 x 360
// view (primary rays at 4 x 4, two refinements, three mirror bounces,
// interpolation and composite). Both trace a linked octree of a floor, a
// wall and a box (built once) through a G-buffer written once. Each
// iteration ends by reading one word back, so the time includes the GPU's
// work.
// Counters: how many resources the render-target cache made after the
// third frame (none: the pool and every per-frame buffer are reused), and
// for the baker the light paths held in its pool.
// Beside each tracer, a plain GL program in a context of its own runs the
// same compiled passes over copies of the engine's octree, on buffers made
// once; the two take turns within each iteration.
// - CSG: the constants the engine's frame left, with the subdivision size
//   and the last-bounce flag of each pass; both report the rays of the last
//   bounce, which must agree. The plain side draws no composite: the
//   engine's frame also copies the output into a new composite target (one
//   full-screen draw).
// - Baker: every pass and draw of the frame (primary hits, carry-over,
//   normal-depth, importance, eye rays, light rays, pool append, eye paths,
//   joins, both composites) over copies of the light buffer and the
//   G-buffer's texels; what the engine leases per frame is a pair that
//   swaps. The engine node is reset first, then both run the same frames
//   with the same seeds until their pools are full, so both report the
//   same eye-ray groups, nearly the same joins and the same weight sums.
// Figures (llvmpipe, Release, shared and busy machine):
//   lightmap baker 320 x 180     138 - 364 ms a frame (one 1,393 ms run
//                                on a loaded machine), pool full at
//                                1,048,576 paths, cache growth 0
//   CSG tracer 640 x 360         84 - 114 ms a frame, cache growth 0
//   paired CSG: ratio median 0.97 - 1.14, 24 last-bounce rays each side
//   paired baker: engine 103 - 405 ms, plain 107 - 424 ms a frame, ratio
//   median 0.94 - 1.02 over eight runs (0.95 and 1.02 in the last two),
//   the same eye-ray groups and weight sums each side, joins within
//   0.4 %, cache growth 0

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "DirectGl.h"
#include "EngineResourceWords.h"
#include "GBufferPlainTextures.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "Fwd/GlobalIllumination/LightmapBaker.h"
#include "Fwd/GlobalIllumination/OctreeRaytracers.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectStages.h"
#include "PlainGlOctreeWords.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr float kWallZ = 0.75f;
constexpr uint32_t kMaterials = 4;
// A light blue sky (RGBA8, red in the low byte).
constexpr uint32_t kSkyColour = 0xFFFFC080u;

// Two triangles of a quad, as four corners in order.
void AddQuad(Bench::GridMesh& mesh, const std::array<std::array<float, 3>, 4>& q)
{
    for (int corner : {0, 1, 2, 0, 2, 3})
    {
        mesh.indices.push_back(uint32_t(mesh.indices.size()));
        mesh.positions.insert(mesh.positions.end(), {q[corner][0], q[corner][1], q[corner][2], 1.0f});
    }
}

// A wall facing the camera at z 0.75, a floor below the view's middle and a
// box standing on it in front of the wall.
Bench::GridMesh WallFloorAndBox()
{
    Bench::GridMesh mesh;
    const float e = 0.9f, z = kWallZ, y = -0.3f, l = -0.15f, r = 0.15f, n = 0.45f, f = 0.65f, t = 0.0f;
    AddQuad(mesh, {{{-e, -e, z}, {-e, e, z}, {e, e, z}, {e, -e, z}}});
    AddQuad(mesh, {{{-e, y, 0.1f}, {e, y, 0.1f}, {e, y, z}, {-e, y, z}}});
    AddQuad(mesh, {{{l, y, n}, {l, t, n}, {r, t, n}, {r, y, n}}});
    AddQuad(mesh, {{{l, t, n}, {l, t, f}, {r, t, f}, {r, t, n}}});
    AddQuad(mesh, {{{l, y, n}, {l, y, f}, {l, t, f}, {l, t, n}}});
    AddQuad(mesh, {{{r, y, n}, {r, t, n}, {r, t, f}, {r, y, f}}});
    return mesh;
}

// The wall's G-buffer over the whole view: colour (0.8, 0.6, 0.4), the
// normal towards the camera, lit material 1, the wall's depth.
Fwd::Test::GBuffer WallGBuffer(uint32_t width, uint32_t height)
{
    Fwd::Test::GBuffer g;
    g.width = width;
    g.height = height;
    g.texels.assign(size_t(width) * height * 16, 0.0f);
    const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
    const float depth = q - Fwd::Test::kNear * q / kWallZ;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const float v[16] = {0.8f, 0.6f, 0.4f, 1.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0, 0, 0, 0, depth, 0, 0, 0};
            std::memcpy(g.At(x, y, 0), v, sizeof(v));
        }
    return g;
}

// The material records of every triangle: lit, untextured, light grey.
std::vector<Fwd::ShaderStructures::MaterialProperties> LitGreyMaterials()
{
    Fwd::ShaderStructures::MaterialProperties material{};
    material.m_colour = Core::Vector4(0.9f, 0.9f, 0.9f, 1.0f);
    material.m_textureIndex = 0xFFFFFFFFu;
    material.m_flag = Fwd::ShaderStructures::MATERIAL_FLAG_LIT;
    return std::vector<Fwd::ShaderStructures::MaterialProperties>(kMaterials, material);
}

int32_t CacheEntries()
{
    return Bench::CurrentCacheEntries();
}

// What both tracers share: the octree node, the first layer with its
// G-buffer, the material records and the camera at the origin.
template <class Node>
struct TracerScene
{
    Bench::GridObject object;
    Fwd::ObjectNodeInput input{"Objects", Core::kManyLinkInput};
    std::unique_ptr<Fwd::TriangleOctreeNode> octreeNode = std::make_unique<Fwd::TriangleOctreeNode>();
    Fwd::RenderManager manager;
    Fwd::RenderLayer layer;
    Fwd::RenderContext ctx;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;
    Core::Ref<D3D11::TextureArray> sky;
    std::unique_ptr<Node> node = std::make_unique<Node>();
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    uint32_t width = 0, height = 0;

    ~TracerScene()
    {
        node->ResetState();
        node->m_triangleOctreeInput.ClearNodes();
        node.reset();
        octreeNode.reset();
        manager.m_renderLayers.Clear();
        manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
        input.ClearNodes();
    }

    // The view the tracer reads its size from: the scenes share one device,
    // so each frame sets its own.
    void SetViewport() const { Bench::SharedRenderDevice().renderDevice->SetViewport(0, 0, width, height); }

    bool CreateCommon(uint32_t w, uint32_t h)
    {
        width = w;
        height = h;
        Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
        ctx.m_services = Fwd::RenderServices::Current();
        ctx.m_renderManager = &manager;
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        ctx.m_nearClip = Fwd::Test::kNear;
        ctx.m_farClip = Fwd::Test::kFar;
        ctx.m_view.SetIdentity();
        ctx.m_projection = Fwd::Test::Projection();
        ctx.UpdateViewProjection();
        setup.renderDevice->SetViewport(0, 0, w, h);
        if (!object.Create(WallFloorAndBox()) || !staging->CreateStaging(1, 16))
            return false;
        input.AddNode(&object.shape);
        ctx.m_worldMatrix.SetIdentity();
        if (!octreeNode->GetTriangleOctree()->Generate(ctx, &input, true, false))
            return false;
        const std::vector<Fwd::ShaderStructures::MaterialProperties> records = LitGreyMaterials();
        materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!materials->Create(kMaterials, sizeof(records[0]), false, false, records.data()))
            return false;
        manager.m_materialBuffer = materials;
        manager.m_renderLayers.Add(&layer);
        fill = Core::MakeRefAdopted(new Fwd::BaseShader());
        if (!fill->CreateFromMemory("BenchTracerGBufferFill.fx", Fwd::Test::kGBufferFillEffect,
                                    std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
            return false;
        if (!Fwd::Test::FillGBuffer(WallGBuffer(w, h), layer, *fill, *setup.renderDevice))
            return false;
        layer.AllocateTarget(layer.m_motionTarget, w, h, Format::R16G16_Float, 1, nullptr);
        layer.AllocateTarget(layer.m_compositionBuffer, w, h, Format::R16G16B16A16_Float, 1, nullptr);
        if (!layer.m_motionTarget || !layer.m_compositionBuffer)
            return false;
        layer.m_motionTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        sky = Core::MakeRefAdopted(new D3D11::TextureArray());
        if (!sky->CreateDefaultCube(&kSkyColour, Format::R8G8B8A8_Unorm))
            return false;
        node->SetActiveFlag(true);
        node->SetEndTime(100000);
        node->m_triangleOctreeInput.AddNode(octreeNode.get());
        node->m_emptySkybox = sky;
        if (!node->m_shader)
            node->m_shader = node->m_sharedShader.Get();
        return node->m_shader != nullptr;
    }
};

struct BakerScene : TracerScene<Fwd::LightmapBaker>
{
    bool Create()
    {
        if (!CreateCommon(320, 180))
            return false;
        node->m_mode = Fwd::LightmapBaker::kViewportPixels;
        node->m_lightingMode = Fwd::LightmapBaker::kBidirectionalPathTrace;
        Scenegraph::LightDescription light;
        light.m_lightType = 1;
        light.m_position = Core::Vector3(0.0f, 0.5f, 0.3f);
        for (float& c : light.m_colour)
            c = 4.0f;
        ctx.m_lightList.Add(light);
        return node->m_shader != nullptr && Frame();
    }
    bool Frame()
    {
        SetViewport();
        node->ExecuteRenderJob(ctx, &manager);
        if (!node->m_outputBuffer)
            return false;
        Bench::WaitForGpu(node->m_outputBuffer->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    }
};

struct CSGScene : TracerScene<Fwd::CSGRaytracer>
{
    bool Create() { return CreateCommon(640, 360) && Frame(); }
    bool Frame()
    {
        const uint32_t before = node->m_renderCount;
        SetViewport();
        node->RenderRays(ctx, &manager);
        if (node->m_renderCount == before || !node->m_rayCountBuffer)
            return false;
        // The last bounce's ray count: written after every trace pass.
        Bench::WaitForGpu(node->m_rayCountBuffer->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    }
};

template <class Scene>
void RunFrames(benchmark::State& state)
{
    Scene* scene = Bench::SharedScene<Scene>();
    if (!scene)
        return state.SkipWithError("no GPU device, effect or G-buffer");
    if (Bench::RunSettledFrames(state, [&] { return scene->Frame(); }, "the frame traced nothing"))
        state.SetItemsProcessed(int64_t(state.iterations()) * scene->width * scene->height);
}

void BM_LightmapBakerPixels320x180(benchmark::State& state)
{
    RunFrames<BakerScene>(state);
    if (BakerScene* scene = Bench::SharedScene<BakerScene>())
        state.counters["pool_light_paths"] = double(scene->node->m_lightPathCount);
}
// Twenty frames fill the pool (65,536 light paths a frame up to 1,048,576).
BENCHMARK(BM_LightmapBakerPixels320x180)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_CSGRaytracer640x360(benchmark::State& state)
{
    RunFrames<CSGScene>(state);
}
BENCHMARK(BM_CSGRaytracer640x360)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);


// The ratios of the paired turns, back in the engine's context; false (an
// error set when a frame traced nothing) when there is nothing to report.
bool ReportedTurns(benchmark::State& state, bool framed, const std::vector<double>& ours,
                   const std::vector<double>& peers)
{
    if (!framed)
    {
        state.SkipWithError("the frame traced nothing");
        return false;
    }
    if (ours.empty())
        return false;
    ReportPairedRatios(state, ours, peers);
    return true;
}

// ---- The CSG tracer's passes in plain GL ------------------------------------------------

// A linear-filtered cube of one texel a face in the sky's colour.
GLuint SkyCube(uint32_t skyColour)
{
    GLuint cube = 0;
    glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &cube);
    glTextureStorage2D(cube, 1, GL_RGBA8, 1, 1);
    for (GLint face = 0; face < 6; ++face)
        glTextureSubImage3D(cube, 0, 0, 0, face, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &skyColour);
    glTextureParameteri(cube, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(cube, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return cube;
}

// What a plain half starts from, read from a tracer scene after a frame:
// the constants the frame left, the compiled effect, the octree's words and
// the material records.
struct PlainCopies
{
    template <class Scene>
    explicit PlainCopies(Scene& scene)
        : blocks(Bench::SnapshotBlocks(*scene.node->m_shader)),
          effect(scene.node->m_shader->GetEffect()->GetEffect()),
          words(Bench::ReadOctree(*scene.octreeNode->GetTriangleOctree())),
          materials(LitGreyMaterials())
    {
    }
    Bench::ConstantBlocks blocks;
    const Platform::Effects::CompiledEffect& effect;
    Bench::OctreeWords words;
    std::vector<Fwd::ShaderStructures::MaterialProperties> materials;
};

class PlainCSG
{
public:
    using Stage = Platform::Effects::StageKind;

    PlainCSG(const Platform::Effects::CompiledEffect& effect, const Bench::ConstantBlocks& blocks, uint32_t width,
             uint32_t height)
        : m_effect(effect), m_bindings(effect, blocks), m_width(width), m_height(height)
    {
        for (uint32_t s : {4u, 2u})
            for (uint32_t last : {0u, 1u})
                m_blocks[{s, last}] = Bench::WithUint(Bench::WithUint(blocks, effect, "RAYSUBDIVISIONSIZE", s), effect,
                                                      "ISLASTBOUNCE", last);
    }
    ~PlainCSG() { Bench::DeleteNamedGlObjects(m_programs, m_buffers, m_textures); }
    PlainCSG(const PlainCSG&) = delete;
    PlainCSG& operator=(const PlainCSG&) = delete;

    bool Create(const Bench::OctreeWords& words,
                const std::vector<Fwd::ShaderStructures::MaterialProperties>& materials,
                uint32_t skyColour)
    {
        for (const char* technique : {"GeneratePrimaryRays", "GenerateDispatchDrawCall", "TraceRays",
                                      "GenerateAdditionalPrimaryRays", "GenerateFirstBounceRays",
                                      "TraceReflectionRays", "InterpolateRayResults"})
        {
            const Platform::Effects::CompiledShader* stage =
                m_effect.PassShader(m_effect.FindTechnique(technique), 0, Stage::Compute);
            if (!stage)
                return false;
            m_stages[technique] = stage;
            m_programs[technique] = Bench::LinkedProgram({{&stage->module, GL_COMPUTE_SHADER}});
            if (!m_programs[technique])
                return false;
        }
        const uint32_t pixels = m_width * m_height;
        if (!Bench::UploadOctree(words, m_buffers, m_textures))
            return false;
        m_buffers["MATERIALPARAMETERSBUFFER"] =
            Bench::StorageBuffer(GLsizeiptr(materials.size() * sizeof(materials[0])), materials.data());
        for (const char* name : {"raysA", "raysB"})
            m_buffers[name] = Bench::StorageBuffer(GLsizeiptr(pixels) * 32);
        for (const char* name : {"counterA", "counterB", "COUNTBUFFER", "RWDRAWCALLBUFFER", "spare"})
            m_buffers[name] = Bench::StorageBuffer(16);
        m_buffers["output"] = Bench::StorageBuffer(GLsizeiptr(pixels) * 16);
        m_buffers["results"] = Bench::StorageBuffer(GLsizeiptr(pixels) * 16);
        m_textures["SKYBOXCUBEMAP"] = SkyCube(skyColour);
        return true;
    }

    void Frame()
    {
        const uint32_t zero = 0, empty = 0xFFFFFFFFu;
        const GLuint gx = (m_width + 7) / 8, gy = (m_height + 7) / 8;
        glClearNamedBufferData(m_buffers["output"], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_buffers["results"], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &empty);
        std::string current = "A";
        ResetCounter(current);
        Upload(4, 0);
        Run("GeneratePrimaryRays", gx, gy, {{"RWRAYBUFFER", "raysA"}}, "counterA");
        const auto trace = [&] {
            PrepareIndirect(current);
            Run("TraceRays", 0, 0, {{"RAYBUFFER", "rays" + current}, {"RWRAYOUTPUTBUFFER", "results"}}, "");
        };
        trace();
        for (uint32_t level : {4u, 2u})
        {
            Upload(level, 0);
            ResetCounter(current);
            Run("GenerateAdditionalPrimaryRays", gx, gy,
                {{"RWRAYBUFFER", "rays" + current}, {"RWRAYOUTPUTBUFFER", "results"}}, "counter" + current);
            trace();
        }
        ResetCounter(current);
        Run("GenerateFirstBounceRays", gx, gy,
            {{"RWRAYBUFFER", "rays" + current}, {"RWOUTPUTBUFFER", "output"}, {"RAYOUTPUTBUFFER", "results"}},
            "counter" + current);
        for (uint32_t bounce = 0; bounce < 3; ++bounce)
        {
            PrepareIndirect(current);
            Upload(2, bounce == 2 ? 1 : 0);
            const std::string next = current == "A" ? "B" : "A";
            ResetCounter(next);
            Run("TraceReflectionRays", 0, 0,
                {{"RAYBUFFER", "rays" + current}, {"RWRAYBUFFER", "rays" + next}, {"RWOUTPUTBUFFER", "output"}},
                "counter" + next);
            current = next;
        }
        for (uint32_t level : {4u, 2u})
        {
            Upload(level, 1);
            Run("InterpolateRayResults", gx, gy, {{"RWRAYOUTPUTBUFFER", "results"}, {"RWOUTPUTBUFFER", "output"}}, "");
        }
    }

    // The rays the last bounce traced, read back (which waits for the GPU).
    uint32_t LastBounceRays()
    {
        uint32_t count = 0;
        glGetNamedBufferSubData(m_buffers["COUNTBUFFER"], 0, 4, &count);
        return count;
    }

private:
    void Upload(uint32_t subdivision, uint32_t last) { m_bindings.Upload(m_blocks[{subdivision, last}]); }
    void ResetCounter(const std::string& which)
    {
        const uint32_t zero = 0;
        glClearNamedBufferData(m_buffers["counter" + which], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }
    // The appended count into COUNTBUFFER and the group counts from it.
    void PrepareIndirect(const std::string& which)
    {
        glCopyNamedBufferSubData(m_buffers["counter" + which], m_buffers["COUNTBUFFER"], 0, 0, 4);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Run("GenerateDispatchDrawCall", 1, 1, {}, "");
    }
    // One pass: the named objects by semantic (the octree's and the
    // records' by their own), every other buffer the spare; groups 0 x 0
    // dispatch from the written arguments.
    void Run(const char* technique, GLuint x, GLuint y, const std::map<std::string, std::string>& names,
             const std::string& counter)
    {
        const Platform::Effects::CompiledShader& stage = *m_stages[technique];
        glUseProgram(m_programs[technique]);
        const auto bufferFor = [&](const std::string& semantic) {
            const auto named = names.find(semantic);
            if (named != names.end())
                return m_buffers[named->second];
            const auto found = m_buffers.find(semantic);
            return found != m_buffers.end() ? found->second : m_buffers["spare"];
        };
        const auto textureFor = [&](const std::string& semantic) {
            const auto found = m_textures.find(semantic);
            return found != m_textures.end() ? found->second : 0u;
        };
        m_bindings.Bind(stage, bufferFor, textureFor,
                        [&](const std::string& semantic, GLuint unit) {
                            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, unit, bufferFor(semantic));
                        });
        for (size_t b = 0; b < stage.module.bindings.size(); ++b)
        {
            const auto& binding = stage.module.bindings[b];
            if (binding.kind == Platform::Gpu::BindingKind::UavCounter)
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding,
                                 counter.empty() ? m_buffers["spare"] : m_buffers[counter]);
        }
        if (x == 0)
        {
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers["RWDRAWCALLBUFFER"]);
            glDispatchComputeIndirect(0);
        }
        else
        {
            glDispatchCompute(x, y, 1);
        }
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    const Platform::Effects::CompiledEffect& m_effect;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::pair<uint32_t, uint32_t>, Bench::ConstantBlocks> m_blocks;
    std::map<std::string, const Platform::Effects::CompiledShader*> m_stages;
    std::map<std::string, GLuint> m_programs;
    std::map<std::string, GLuint> m_buffers;
    std::map<std::string, GLuint> m_textures;
    uint32_t m_width = 0, m_height = 0;
};

void BM_PairedCSGRaytracer640x360(benchmark::State& state)
{
    CSGScene* scene = Bench::SharedScene<CSGScene>();
    if (!scene || !scene->Frame())
        return state.SkipWithError("no GPU device, effect or G-buffer");
    const PlainCopies copies(*scene);
    auto engineRays = [&] {
        uint32_t count = 0;
        (void)Bench::ReadLeadingBytes(scene->staging->m_buffer.Get(), scene->node->m_rayCountBuffer->m_buffer.Get(),
                                      4, [&](const void* data) { count = *static_cast<const uint32_t*>(data); });
        return count;
    };

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    bool framed = true;
    uint32_t plainRays = 0;
    {
        PlainCSG plain(copies.effect, copies.blocks, scene->width, scene->height);
        if (!plain.Create(copies.words, copies.materials, kSkyColour))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link or the octree was not read");
        }
        plain.Frame();
        plainRays = plain.LastBounceRays();
        for (auto _ : state)
            Bench::PairedContextTurn(
                state, ours, peers, direct, [&] { framed = scene->Frame() && framed; },
                [&] {
                    plain.Frame();
                    plainRays = plain.LastBounceRays();
                });
        direct.MakeOwnCurrent();
    }
    direct.MakeEngineCurrent();
    if (!ReportedTurns(state, framed, ours, peers))
        return;
    state.counters["engine_last_bounce_rays"] = double(engineRays());
    state.counters["plain_last_bounce_rays"] = double(plainRays);
}
BENCHMARK(BM_PairedCSGRaytracer640x360)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// ---- The lightmap baker's passes in plain GL ----------------------------------------------

// What one plain frame of the baker did, for the check against the engine's.
struct BakerCounts
{
    uint32_t eyeGroups = 0; // groups of the eye-path passes (from the appended eye rays)
    uint32_t joins = 0;     // joins appended by the expansion
};

// The baker's frame in the pixel mode with the bidirectional lighting: the
// same compiled passes and draws, in the same order, over copies of the
// engine's octree, light buffer and (from the same texels) G-buffer, on
// buffers and targets made once. What the engine leases per frame is a
// pair here that swaps: the sums carried over, the hits of the last frame,
// the normal-depth target and the light-path pool.
class PlainBaker
{
public:
    using Stage = Platform::Effects::StageKind;
    static constexpr uint32_t kPoolNodes = Fwd::LightmapBaker::kMaxLightPaths * Fwd::LightmapBaker::kPathSlots;

    // `frameCounter` is the engine node's when it was reset: the seeds of
    // the frames that follow are the engine's.
    PlainBaker(const Platform::Effects::CompiledEffect& effect, const Bench::ConstantBlocks& blocks, uint32_t width,
               uint32_t height, uint32_t frameCounter)
        : m_effect(effect), m_blocks(blocks), m_bindings(effect, blocks), m_width(width), m_height(height),
          m_frameCounter(frameCounter)
    {
    }
    ~PlainBaker()
    {
        glDeleteVertexArrays(1, &m_quadArray);
        for (GLuint framebuffer : m_framebuffers)
            glDeleteFramebuffers(1, &framebuffer);
        Bench::DeleteNamedGlObjects(m_programs, m_buffers, m_textures);
    }
    PlainBaker(const PlainBaker&) = delete;
    PlainBaker& operator=(const PlainBaker&) = delete;

    // `lightWords` is the engine's light constant block, `g` the G-buffer
    // the engine's layer was filled from.
    bool Create(const Bench::OctreeWords& words,
                const std::vector<Fwd::ShaderStructures::MaterialProperties>& materials,
                const std::vector<uint32_t>& lightWords, const Fwd::Test::GBuffer& g, uint32_t skyColour)
    {
        for (const char* technique : {"AnalysePrimaryRays", "TemporalReproject", "GeneratePrimaryRayImportance",
                                      "BidirAnalyseScreen", "GenerateDispatchDrawCall", "BidirGenerateLightRays",
                                      "BidirTraceLightPaths", "AppendLightPaths", "BidirTracePaths",
                                      "BidirExpandJoinPaths", "BidirJoinPaths"})
            if (!Link(technique, {Stage::Compute}))
                return false;
        for (const char* technique : {"UpdateNormalDepthBuffer", "CompositeResults", "CompositeToScreen"})
            if (!Link(technique, {Stage::Vertex, Stage::Pixel}))
                return false;
        const int lights = m_effect.FindConstantBuffer("DeferredLightBuffer");
        if (lights < 0 || lightWords.empty())
            return false;
        std::vector<uint8_t>& block = m_blocks[size_t(lights)];
        std::memcpy(block.data(), lightWords.data(), std::min(block.size(), lightWords.size() * 4));

        if (!Bench::UploadOctree(words, m_buffers, m_textures))
            return false;
        const GLsizeiptr records = GLsizeiptr(materials.size() * sizeof(materials[0]));
        m_buffers["MATERIALPARAMETERSBUFFER"] = Bench::StorageBuffer(records, materials.data());
        m_buffers["RENDEREDMATERIALPARAMETERSBUFFER"] = Bench::StorageBuffer(records, materials.data());
        const GLsizeiptr pixels = GLsizeiptr(m_width) * m_height;
        using Baker = Fwd::LightmapBaker;
        for (const char* name : {"hits", "screenA", "screenB", "outputA", "outputB"})
            m_buffers[name] = Bench::StorageBuffer(pixels * 16);
        m_buffers["importance"] = Bench::StorageBuffer(pixels * 4);
        m_buffers["eyeRays"] = Bench::StorageBuffer(pixels * 48);
        m_buffers["lightRays"] = Bench::StorageBuffer(GLsizeiptr(Baker::kNewLightPaths) * 48);
        m_buffers["eyeLengths"] = Bench::StorageBuffer(pixels * 4);
        m_buffers["eyeNodes"] = Bench::StorageBuffer(pixels * Baker::kPathSlots * 24);
        for (const char* name : {"lightLengthsA", "lightLengthsB"})
            m_buffers[name] = Bench::StorageBuffer(GLsizeiptr(Baker::kMaxLightPaths) * 4);
        for (const char* name : {"lightNodesA", "lightNodesB"})
            m_buffers[name] = Bench::StorageBuffer(GLsizeiptr(kPoolNodes) * 24);
        m_buffers["joins"] = Bench::StorageBuffer(pixels * 2 * 16);
        for (const char* name : {"importanceSum", "eyeCounter", "joinCounter", "COUNTBUFFER", "eyeArguments",
                                 "joinArguments", "spare"})
            m_buffers[name] = Bench::StorageBuffer(16);

        m_textures["DEPTHBUFFER"] = Bench::GBufferTexture(g, 12, 1, GL_R32F);
        m_textures["COLOURBUFFER"] = Bench::GBufferTexture(g, 0, 4, GL_RGBA16F);
        m_textures["NORMALBUFFER"] = Bench::GBufferTexture(g, 4, 4, GL_RGBA16F);
        Fwd::Test::GBuffer still = g;
        std::fill(still.texels.begin(), still.texels.end(), 0.0f);
        m_textures["MOTIONBUFFER"] = Bench::GBufferTexture(still, 0, 2, GL_RG16F);
        m_textures["SKYBOXCUBEMAP"] = SkyCube(skyColour);
        GLuint white = 0;
        const uint32_t texel = 0xFFFFFFFFu;
        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &white);
        glTextureStorage3D(white, 1, GL_RGBA8, 1, 1, 1);
        glTextureSubImage3D(white, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
        m_textures["COLOURTEXTUREARRAY"] = white;
        for (const auto& [name, format] : std::map<std::string, GLenum>{
                 {"normalDepthA", GL_RGBA16F}, {"normalDepthB", GL_RGBA16F}, {"result", GL_RGBA32F}, {"lit", GL_RGBA16F}})
        {
            m_textures[name] = Bench::PlainTexture2D(format, GLsizei(m_width), GLsizei(m_height));
            Bench::ClampedSampling(m_textures[name], GL_LINEAR, GL_LINEAR);
            GLuint framebuffer = 0;
            glCreateFramebuffers(1, &framebuffer);
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, m_textures[name], 0);
            m_targets[name] = framebuffer;
            m_framebuffers.push_back(framebuffer);
        }
        const float empty[4] = {0.0f, 0.0f, 0.0f, 0.000001f};
        glClearNamedFramebufferfv(m_targets["result"], GL_COLOR, 0, empty);

        m_quadArray = Bench::FullScreenQuadArray(m_buffers["quad"], m_positionLocation);
        // The stages are written for row 0 at the top of every target.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        return glGetError() == GL_NO_ERROR;
    }

    BakerCounts Frame()
    {
        using Baker = Fwd::LightmapBaker;
        const GLuint gx = (m_width + 7) / 8, gy = (m_height + 7) / 8;
        const Bench::ConstantBlocks seeded =
            Bench::WithUint(m_blocks, m_effect, "BASERANDOMSEED", Baker::RandomSeed(++m_frameCounter));
        const std::string previous = m_current, current = m_current == "A" ? "B" : "A";
        m_bound.clear();
        m_bindings.Upload(seeded);

        // The primary hits, then the sums carried from the last frame.
        Bind("RWPRIMARYRAYHITBUFFER", "hits");
        Run("AnalysePrimaryRays", gx, gy);
        Bind("RWPRIMARYRAYHITBUFFER", "");
        Bind("PRIMARYRAYHITBUFFER", "hits");
        Clear("output" + current, 0);
        if (m_traced)
        {
            Bind("RWOUTPUTBUFFER", "output" + current);
            Bind("PREVIOUSNORMALDEPTHTARGET", "normalDepth" + previous);
            Bind("RAYOUTPUTBUFFER", "output" + previous);
            Bind("PREVPRIMARYRAYHITBUFFER", "screen" + previous);
            Run("TemporalReproject", gx, gy);
            Bind("RWOUTPUTBUFFER", "");
            Bind("RAYOUTPUTBUFFER", "");
        }
        Draw("UpdateNormalDepthBuffer", "normalDepth" + current);

        // Importance and the eye rays it spends.
        Clear("importanceSum", 0);
        Bind("RWIMPORTANCEWEIGHTBUFFER", "importance");
        Bind("RWIMPORTANCEWEIGHTSUMBUFFER", "importanceSum");
        Bind("RAYOUTPUTBUFFER", "output" + current);
        Run("GeneratePrimaryRayImportance", gx, gy);
        Bind("RWIMPORTANCEWEIGHTBUFFER", "");
        Bind("RWIMPORTANCEWEIGHTSUMBUFFER", "");
        Bind("RAYOUTPUTBUFFER", "");
        Bind("IMPORTANCEWEIGHTBUFFER", "importance");
        Bind("IMPORTANCEWEIGHTSUMBUFFER", "importanceSum");
        Clear("eyeCounter", 0);
        m_bindings.Upload(Bench::WithUint(seeded, m_effect, "NUMLIGHTRAYS", Baker::kNewLightPaths));
        Bind("RWEYERAYBUFFER", "eyeRays");
        Bind("RWPRIMARYRAYHITBUFFER", "screen" + current);
        Run("BidirAnalyseScreen", gx, gy);
        Bind("RWPRIMARYRAYHITBUFFER", "");
        Bind("RWEYERAYBUFFER", "");
        Bind("PRIMARYRAYHITBUFFER", "screen" + current);
        PrepareIndirect("eyeCounter", "eyeArguments");

        // New light paths, the pool's old ones after them.
        Bind("RWLIGHTRAYBUFFER", "lightRays");
        Run("BidirGenerateLightRays", Baker::kNewLightPaths / Baker::kGroupThreads, 1);
        Bind("RWLIGHTRAYBUFFER", "");
        Bind("BIDIRRAYBUFFER", "lightRays");
        Bind("RWPATHNODEBUFFER", "lightNodes" + current);
        Bind("RWPATHLENGTHBUFFER", "lightLengths" + current);
        Run("BidirTraceLightPaths", Baker::kNewLightPaths / Baker::kGroupThreads, 1);
        const Baker::PoolStep pool = Baker::LightPoolStep(m_traced, m_pathCount);
        if (pool.appends)
        {
            Bind("LIGHTPATHNODEBUFFER", "lightNodes" + previous);
            Bind("LIGHTPATHLENGTHBUFFER", "lightLengths" + previous);
            if (pool.appendGroups > 0)
                Run("AppendLightPaths", pool.appendGroups, 1);
            m_pathCount = pool.pathCount;
        }
        m_bindings.Upload(Bench::WithUint(seeded, m_effect, "NUMLIGHTRAYS", pool.numLightRays));

        // Eye paths, their joins with the pool, the composites.
        Bind("BIDIRRAYBUFFER", "eyeRays");
        Bind("RWPATHNODEBUFFER", "eyeNodes");
        Bind("RWPATHLENGTHBUFFER", "eyeLengths");
        RunIndirect("BidirTracePaths", "eyeArguments");
        Bind("RWPATHNODEBUFFER", "");
        Bind("RWPATHLENGTHBUFFER", "");
        Bind("CAMERAPATHNODEBUFFER", "eyeNodes");
        Bind("CAMERAPATHLENGTHBUFFER", "eyeLengths");
        Bind("LIGHTPATHNODEBUFFER", "lightNodes" + current);
        Bind("LIGHTPATHLENGTHBUFFER", "lightLengths" + current);
        Bind("RWOUTPUTBUFFER", "output" + current);
        Clear("joinCounter", 0);
        Bind("RWJOINPATHINDEXBUFFER", "joins");
        RunIndirect("BidirExpandJoinPaths", "eyeArguments");
        Bind("RWJOINPATHINDEXBUFFER", "");
        PrepareIndirect("joinCounter", "joinArguments");
        Bind("JOINPATHINDEXBUFFER", "joins");
        RunIndirect("BidirJoinPaths", "joinArguments");
        Bind("RWOUTPUTBUFFER", "");
        Bind("RAYOUTPUTBUFFER", "output" + current);
        Draw("CompositeResults", "result");
        Bind("RAYOUTPUTBUFFER", "");
        Bind("RESULTTARGET", "result");
        Bind("NORMALDEPTHTARGET", "normalDepth" + current);
        Draw("CompositeToScreen", "lit");

        m_current = current;
        m_traced = true;
        BakerCounts counts;
        glGetNamedBufferSubData(m_buffers["eyeArguments"], 0, 4, &counts.eyeGroups);
        glGetNamedBufferSubData(m_buffers["joinCounter"], 0, 4, &counts.joins);
        return counts;
    }

    uint32_t PathCount() const { return m_pathCount; }
    // The words of the sums this frame left.
    std::vector<uint32_t> OutputWords()
    {
        std::vector<uint32_t> words(size_t(m_width) * m_height * 4);
        glGetNamedBufferSubData(m_buffers["output" + m_current], 0, GLsizeiptr(words.size() * 4), words.data());
        return words;
    }

private:
    bool Link(const char* technique, std::initializer_list<Stage> stages)
    {
        m_programs[technique] =
            Bench::LinkedTechnique(m_effect, technique, stages, m_stages[technique], m_positionLocation);
        return m_programs[technique] != 0;
    }
    // What a semantic stands for from now on ("" for nothing), as the
    // engine sets and unbinds its parameters.
    void Bind(const std::string& semantic, const std::string& name) { m_bound[semantic] = name; }
    void Clear(const std::string& buffer, uint32_t word)
    {
        glClearNamedBufferData(m_buffers[buffer], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &word);
    }
    GLuint BufferFor(const std::string& semantic)
    {
        const auto bound = m_bound.find(semantic);
        if (bound != m_bound.end())
            return bound->second.empty() ? m_buffers["spare"] : m_buffers[bound->second];
        const auto found = m_buffers.find(semantic);
        return found != m_buffers.end() ? found->second : m_buffers["spare"];
    }
    GLuint TextureFor(const std::string& semantic)
    {
        const auto bound = m_bound.find(semantic);
        if (bound != m_bound.end())
            return bound->second.empty() ? 0u : m_textures[bound->second];
        const auto found = m_textures.find(semantic);
        return found != m_textures.end() ? found->second : 0u;
    }
    // The appended count into COUNTBUFFER and the group counts from it.
    void PrepareIndirect(const std::string& counter, const std::string& arguments)
    {
        glCopyNamedBufferSubData(m_buffers[counter], m_buffers["COUNTBUFFER"], 0, 0, 4);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Bind("RWDRAWCALLBUFFER", arguments);
        Run("GenerateDispatchDrawCall", 1, 1);
        Bind("RWDRAWCALLBUFFER", "");
    }
    void Use(const char* technique)
    {
        // The append lists' hidden counters are buffers of their own.
        Bench::UseStagesWithCounters(
            m_bindings, m_programs[technique], m_stages[technique],
            [this](const std::string& semantic) { return BufferFor(semantic); },
            [this](const std::string& semantic) { return TextureFor(semantic); },
            [this](const std::string& semantic) {
                return m_buffers[semantic == "RWEYERAYBUFFER"          ? "eyeCounter"
                                 : semantic == "RWJOINPATHINDEXBUFFER" ? "joinCounter"
                                                                       : "spare"];
            });
    }
    void Run(const char* technique, GLuint x, GLuint y)
    {
        Use(technique);
        glDispatchCompute(x, y, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
    void RunIndirect(const char* technique, const std::string& arguments)
    {
        Use(technique);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers[arguments]);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
    void Draw(const char* technique, const std::string& target)
    {
        Use(technique);
        glBindFramebuffer(GL_FRAMEBUFFER, m_targets[target]);
        glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
        glBindVertexArray(m_quadArray);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    const Platform::Effects::CompiledEffect& m_effect;
    Bench::ConstantBlocks m_blocks;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::string, std::vector<const Platform::Effects::CompiledShader*>> m_stages;
    std::map<std::string, GLuint> m_programs;
    std::map<std::string, GLuint> m_buffers;
    std::map<std::string, GLuint> m_textures;
    std::map<std::string, GLuint> m_targets;
    std::map<std::string, std::string> m_bound;
    std::vector<GLuint> m_framebuffers;
    GLuint m_quadArray = 0;
    GLuint m_positionLocation = 0;
    uint32_t m_width = 0, m_height = 0;
    uint32_t m_frameCounter = 0;
    uint32_t m_pathCount = 0;
    bool m_traced = false;
    std::string m_current = "A";
};

void BM_PairedLightmapBakerPixels320x180(benchmark::State& state)
{
    BakerScene* scene = Bench::SharedScene<BakerScene>();
    if (!scene || !scene->Frame())
        return state.SkipWithError("no GPU device, effect or G-buffer");
    const PlainCopies copies(*scene);
    const std::vector<uint32_t> lightWords = Bench::ReadResourceWords(scene->node->m_lightBuffer->GetBuffer());
    const auto engineWord = [&](Platform::Gpu::Resource* resource) {
        uint32_t word = 0;
        (void)Bench::ReadLeadingBytes(scene->staging->m_buffer.Get(), resource, 4,
                                      [&](const void* data) { word = *static_cast<const uint32_t*>(data); });
        return word;
    };

    // Both sides start again from nothing and then run the same frames with
    // the same seeds, so their sums, importance and eye rays stay alike.
    scene->node->ResetState();
    const uint32_t frameCounter = scene->node->m_frameCounter;

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    bool framed = true;
    BakerCounts plainCounts;
    uint32_t plainPaths = 0;
    std::vector<uint32_t> plainSums;
    double growth = 0.0;
    {
        PlainBaker plain(copies.effect, copies.blocks, scene->width, scene->height, frameCounter);
        if (!plain.Create(copies.words, copies.materials, lightWords, WallGBuffer(scene->width, scene->height), kSkyColour))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link or a copy was not made");
        }
        // Both pools fill, 65,536 paths a frame, before the turns.
        while (plain.PathCount() < Fwd::LightmapBaker::kMaxLightPaths)
        {
            direct.MakeEngineCurrent();
            framed = scene->Frame() && framed;
            direct.MakeOwnCurrent();
            plainCounts = plain.Frame();
        }
        direct.MakeEngineCurrent();
        growth = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, CacheEntries, [&] { framed = scene->Frame() && framed; },
            [&] { plainCounts = plain.Frame(); });
        plainPaths = plain.PathCount();
        plainSums = plain.OutputWords();
    }
    direct.MakeEngineCurrent();
    if (!ReportedTurns(state, framed, ours, peers))
        return;
    state.counters["cache_growth"] = growth;
    state.counters["engine_pool_paths"] = double(scene->node->m_lightPathCount);
    state.counters["plain_pool_paths"] = double(plainPaths);
    state.counters["engine_eye_groups"] =
        double(engineWord(scene->node->m_eyeRayDispatchArguments->GetArgumentBuffer()));
    state.counters["plain_eye_groups"] = double(plainCounts.eyeGroups);
    state.counters["engine_joins"] = double(engineWord(scene->node->m_countBuffer->m_buffer.Get()));
    state.counters["plain_joins"] = double(plainCounts.joins);
    // The mean of each word of the pixels' sums (red, green, blue, weight
    // in fixed point): both sides gather the same light.
    const std::vector<uint32_t> engineSums = Bench::ReadResourceWords(scene->node->m_outputBuffer->m_buffer.Get());
    for (size_t c = 0; c < 4; ++c)
    {
        double engine = 0.0, ours = 0.0;
        const size_t pixels = plainSums.size() / 4;
        for (size_t i = 0; i < pixels; ++i)
        {
            engine += i * 4 + c < engineSums.size() ? double(engineSums[i * 4 + c]) : 0.0;
            ours += double(plainSums[i * 4 + c]);
        }
        const char* names[4] = {"red", "green", "blue", "weight"};
        state.counters[std::string("engine_sum_") + names[c]] = engine / double(pixels);
        state.counters[std::string("plain_sum_") + names[c]] = ours / double(pixels);
    }
}
BENCHMARK(BM_PairedLightmapBakerPixels320x180)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
