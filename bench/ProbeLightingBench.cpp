// The probe maps of 64 probes at S = 128 on the software rasteriser, every
// frame: 262,144 lit points of a cache splatted into every probe's 128 x 128
// octahedral depth map, the maps unpacked into their bordered 256 x 256
// reflection maps and blurred across and down into the diffuse maps. The
// probes stand in a 4 x 4 x 4 grid inside a sphere of points facing
// inwards, so every point faces every probe. Each iteration ends by reading
// one word back, so the time includes the GPU's work.
// Counters: how many resources the render-target cache made after the
// third frame (the cache must stop growing).
// Beside the engine's frame, a plain GL program runs the same passes (the
// effect's compiled stages with the constants the engine's passes left, on
// buffers and textures made once, the splat dispatched directly for the
// known point count), the two taking turns within each iteration. A second
// pair adds the lighting of a 640 x 360 layer of reflective samples: the
// plain half starts from the engine's tile lists, read back once, and lists
// every tile itself; both sides must add the same light a frame.
// Figures (llvmpipe, Release, shared machine, four runs): engine maps alone
// 349 - 501 ms, cache growth 0 after frame 3; paired maps ratio median
// 1.01 - 1.05 (best 0.94 - 1.16); paired maps and lighting ratio median
// 1.03 - 1.05, both sides adding 0.30525 a frame to the lighting mean.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "GBufferPlainTextures.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "DirectGl.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/GlobalIllumination/ProbeLightingNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Graph/Node.h"
#include "PointCacheSpherePoints.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kPoints = 262144;
constexpr uint32_t kProbeSide = 4;
constexpr uint32_t kProbes = kProbeSide * kProbeSide * kProbeSide;
constexpr uint32_t kMapSize = 128;
constexpr float kSphereRadius = 0.8f;
constexpr float kProbeSpacing = 0.3f;

// Points on the sphere facing its centre.
std::vector<Fwd::PBGIPoint> InwardSpherePoints()
{
    return Bench::FibonacciSpherePoints(kPoints, kPoints, kSphereRadius, true, 0);
}

// Warm light (1, 0.5, 0.25) in the renderer's packing: red and blue halves
// in the first word, green in the second.
std::vector<uint32_t> PointLight()
{
    std::vector<uint32_t> words(size_t(kPoints) * 2);
    for (uint32_t i = 0; i < kPoints; ++i)
    {
        words[size_t(i) * 2] = 0x3C00u | (0x3400u << 16);
        words[size_t(i) * 2 + 1] = 0x3800u;
    }
    return words;
}

Core::Vector3 ProbePosition(uint32_t i)
{
    auto at = [](uint32_t k) { return (float(k) - 1.5f) * kProbeSpacing; };
    return Core::Vector3(at(i % kProbeSide), at((i / kProbeSide) % kProbeSide), at(i / (kProbeSide * kProbeSide)));
}

struct ProbeScene
{
    Fwd::PointCacheNode cache;
    Fwd::ProbeLightingNode node;
    std::vector<std::unique_ptr<Scenegraph::Node>> probes;
    Fwd::RenderContext ctx;
    Fwd::RenderManager manager;
    Core::Ref<D3D11::StructuredBuffer> points, light, count;
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);

    bool Create()
    {
        const std::vector<Fwd::PBGIPoint> records = InwardSpherePoints();
        const std::vector<uint32_t> lit = PointLight();
        const uint32_t counts[4] = {kPoints, 0, 0, 0};
        points = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        light = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        count = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!points->Create(kPoints, sizeof(Fwd::PBGIPoint), false, false, records.data()) ||
            !light->Create(kPoints, 8, false, false, lit.data()) || !count->Create(4, 4, false, false, counts) ||
            !staging->CreateStaging(1, 4))
            return false;
        cache.m_endTime = 100000;
        cache.m_gridToWorld.SetIdentity();
        cache.m_pointBuffer = points.Get();
        cache.m_lightResultBuffer = light.Get();
        cache.m_surfacePointCountBuffer = count.Get();
        node.m_endTime = 100000;
        node.m_probeMapSize = kMapSize;
        node.m_pointCacheInput.AddNode(&cache);
        for (uint32_t i = 0; i < kProbes; ++i)
        {
            probes.push_back(std::make_unique<Scenegraph::Node>());
            Scenegraph::Node& probe = *probes.back();
            probe.m_endTime = 100000;
            probe.m_worldMatrix.SetIdentity();
            const Core::Vector3 p = ProbePosition(i);
            probe.m_worldMatrix.m[3][0] = p.x;
            probe.m_worldMatrix.m[3][1] = p.y;
            probe.m_worldMatrix.m[3][2] = p.z;
            node.AddChild(&probe);
        }
        ctx.m_time = 1.0f;
        return node.m_shader && Frame();
    }
    ~ProbeScene()
    {
        node.ClearChildren();
        node.m_pointCacheInput.ClearNodes();
        node.ResetState();
    }
    // One frame of probe maps; false when the maps were not made.
    bool Frame()
    {
        node.GenerateProbeMaps(ctx, &manager);
        if (!node.m_probeDiffuseMapAtlas || node.m_numProbes != kProbes)
            return false;
        Bench::WaitForGpu(count->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    }
};

// The probes' light over a 640 x 360 layer of reflective samples (3 to 7
// units in front of the camera, so that every probe weighs in), after the
// maps of the same frame. The G-buffer is filled once.
struct LightingScene
{
    static constexpr uint32_t kWidth = 640;
    static constexpr uint32_t kHeight = 360;

    ProbeScene probes;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;

    bool Create()
    {
        if (!probes.Create() || !Bench::SharedRenderDevice().renderDevice)
            return false;
        Bench::AimTestCamera(probes.ctx, probes.manager);
        materials = Bench::OneMaterialTable(
            Fwd::ShaderStructures::MATERIAL_FLAG_LIT | Fwd::ShaderStructures::MATERIAL_FLAG_REFLECTIONS, 0.5f, 0.5f,
            0.0f, 0.0f);
        if (!materials)
            return false;
        probes.manager.m_materialBuffer = materials;
        return !Bench::FillDeferredLayer(probes.manager, probes.ctx, layer, fill,
                                         *Bench::SharedRenderDevice().renderDevice, SharedGBuffer()) &&
               Frame();
    }
    static const Fwd::Test::GBuffer& SharedGBuffer()
    {
        static const Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(kWidth, kHeight, 1);
        return g;
    }
    // The layer's tile records, their count and the sample entries, read
    // back for the plain program to start from the same lists.
    struct Lists
    {
        std::vector<uint8_t> tiles, count, entries;
        uint32_t lightingEntries = 0;
    };
    bool ReadLists(Lists& lists)
    {
        auto read = [](Platform::Gpu::Buffer* source, uint32_t bytes, std::vector<uint8_t>& out) {
            auto sample = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
            if (!sample->CreateStaging(bytes / 4, 4))
                return false;
            out.resize(bytes);
            return Bench::ReadLeadingBytes(sample->m_buffer.Get(), source, bytes,
                                           [&](const void* data) { std::memcpy(out.data(), data, bytes); });
        };
        lists.lightingEntries = layer.m_lightingMsaaBuffer->m_elementCount;
        return read(layer.m_tileInfoBuffer->m_buffer.Get(),
                    layer.m_tileInfoBuffer->m_elementCount * layer.m_tileInfoBuffer->m_elementSize, lists.tiles) &&
               read(layer.m_tileCountBuffer->m_buffer.Get(), 16, lists.count) &&
               read(layer.m_tileMsaaCounts->m_buffer.Get(), layer.m_tileMsaaCounts->m_elementCount * 4,
                    lists.entries);
    }
    ~LightingScene()
    {
        probes.manager.m_renderLayers.Clear();
        probes.manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }
    bool Frame()
    {
        probes.node.GenerateProbeMaps(probes.ctx, &probes.manager);
        probes.node.EvaluateProbeLighting(probes.ctx, &probes.manager);
        if (!probes.node.m_probeDiffuseMapAtlas)
            return false;
        Bench::WaitForGpu(probes.count->m_buffer.Get(), probes.staging->m_buffer.Get());
        return true;
    }
};

// The same frame made by hand in a context of its own: the stages the
// effect compiler made for the effect's techniques, bound by semantic.
class PlainProbeFrame
{
public:
    using Stage = Platform::Effects::StageKind;

    PlainProbeFrame(const Platform::Effects::CompiledEffect& effect, const Bench::ConstantBlocks& constants)
        : m_effect(effect), m_constants(constants), m_bindings(effect, constants)
    {
    }
    ~PlainProbeFrame()
    {
        Bench::DeleteNamedGlObjects(m_programs, m_buffers, m_textures);
        if (m_sampler)
            glDeleteSamplers(1, &m_sampler);
    }
    PlainProbeFrame(const PlainProbeFrame&) = delete;
    PlainProbeFrame& operator=(const PlainProbeFrame&) = delete;

    // With `lists`, the frame ends with the lighting of the G-buffer's
    // reflective samples, every listed tile taken (all are reflective).
    bool Create(const LightingScene::Lists* lists = nullptr)
    {
        if (lists && !CreateLighting(*lists))
            return false;
        const std::vector<Fwd::PBGIPoint> records = InwardSpherePoints();
        const std::vector<uint32_t> lit = PointLight();
        const uint32_t counts[4] = {kPoints, 0, 0, 0};
        std::vector<float> positions(size_t(kProbes) * 4, 0.0f);
        for (uint32_t i = 0; i < kProbes; ++i)
        {
            const Core::Vector3 p = ProbePosition(i);
            positions[size_t(i) * 4] = p.x;
            positions[size_t(i) * 4 + 1] = p.y;
            positions[size_t(i) * 4 + 2] = p.z;
        }
        m_buffers["POINTBUFFER"] = Bench::StorageBuffer(GLsizeiptr(kPoints) * 16, records.data());
        m_buffers["POINTCACHELIGHTRESULTBUFFER"] = Bench::StorageBuffer(GLsizeiptr(kPoints) * 8, lit.data());
        m_buffers["POINTCOUNTBUFFER"] = Bench::StorageBuffer(16, counts);
        m_buffers["PROBEPOSITIONBUFFER"] = Bench::StorageBuffer(GLsizeiptr(kProbes) * 16, positions.data());
        m_buffers["spare"] = Bench::StorageBuffer(16);
        m_textures["depth"] = Array(kMapSize, GL_R32UI);
        m_textures["reflection"] = Array(2 * kMapSize, GL_RGBA8);
        m_textures["blur"] = Array(2 * kMapSize, GL_RGBA16);
        m_textures["diffuse"] = Array(2 * kMapSize, GL_RGBA16);
        for (const char* technique :
             {"RasteriseProbeMaps", "ResolveMapsAndAddBorderTexels", "DiffuseBlurX", "DiffuseBlurY"})
            if (!AddProgram(technique))
                return false;
        return true;
    }

    void Frame()
    {
        const uint32_t zero = 0;
        const Fwd::ProbeLightingNode::Groups resolve = Fwd::ProbeLightingNode::ResolveGroups(kMapSize, kProbes);
        const Fwd::ProbeLightingNode::Groups blurX = Fwd::ProbeLightingNode::BlurXGroups(kMapSize, kProbes);
        const Fwd::ProbeLightingNode::Groups blurY = Fwd::ProbeLightingNode::BlurYGroups(kMapSize, kProbes);
        m_bindings.Upload(m_constants);
        glClearTexImage(m_textures["depth"], 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        Use("RasteriseProbeMaps", 0, {{"RWPROBEDEPTHMAPATLAS", {m_textures["depth"], GL_R32UI}}});
        glDispatchCompute((kPoints + 255) / 256, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Use("ResolveMapsAndAddBorderTexels", 0,
            {{"RWPROBEDEPTHMAPATLAS", {m_textures["depth"], GL_R32UI}},
             {"RWPROBEMAPATLAS", {m_textures["reflection"], GL_RGBA8}}});
        glDispatchCompute(resolve.x, resolve.y, resolve.z);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Use("DiffuseBlurX", m_textures["reflection"], {{"RWBLURDESTTEXTURE", {m_textures["blur"], GL_RGBA16}}});
        glDispatchCompute(blurX.x, blurX.y, blurX.z);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Use("DiffuseBlurY", m_textures["blur"], {{"RWBLURDESTTEXTURE", {m_textures["diffuse"], GL_RGBA16}}});
        glDispatchCompute(blurY.x, blurY.y, blurY.z);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        if (m_listedTiles == 0)
            return;
        Use("EvaluateProbeLighting_1", 0, {});
        for (size_t b = 0; b < m_stages["EvaluateProbeLighting_1"]->module.bindings.size(); ++b)
            if (m_stages["EvaluateProbeLighting_1"]->module.bindings[b].kind == Platform::Gpu::BindingKind::Texture)
                glBindSampler(m_stages["EvaluateProbeLighting_1"]->module.bindings[b].binding, m_sampler);
        glDispatchCompute(m_listedTiles, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        for (GLuint unit = 0; unit < 16; ++unit)
            glBindSampler(unit, 0);
    }


    // The mean red, green and blue of the lighting entries, as the engine
    // half's EngineLightingMean reads its layer's.
    double LightingMean()
    {
        const GLuint buffer = m_buffers["RWLIGHTINGMSAABUFFER"];
        GLint64 bytes = 0;
        glGetNamedBufferParameteri64v(buffer, GL_BUFFER_SIZE, &bytes);
        std::vector<uint16_t> halves(size_t(bytes) / 2);
        glGetNamedBufferSubData(buffer, 0, GLsizeiptr(bytes), halves.data());
        double sum = 0.0;
        for (size_t i = 0; i + 3 < halves.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                sum += HalvenmarkResource::HalfToFloat(halves[i + c]);
        return halves.empty() ? 0.0 : sum / (3.0 * double(halves.size() / 4));
    }

    // One word read back, which returns once the GPU's work queued before
    // is done.
    void Finish()
    {
        uint32_t word = 0;
        glGetNamedBufferSubData(m_buffers["POINTCOUNTBUFFER"], 0, 4, &word);
        benchmark::DoNotOptimize(word);
    }

private:
    struct Image
    {
        GLuint texture;
        GLenum format;
    };

    bool CreateLighting(const LightingScene::Lists& lists)
    {
        const Fwd::Test::GBuffer& g = LightingScene::SharedGBuffer();
        uint32_t listed = 0;
        std::memcpy(&listed, lists.count.data(), 4);
        std::vector<uint32_t> active(std::max(listed, 1u));
        for (uint32_t i = 0; i < listed; ++i)
            active[i] = i;
        const uint32_t activeCount[4] = {listed, 0, 0, 0};
        // The engine half's one material record, made here in this context.
        Fwd::ShaderStructures::MaterialProperties record = {};
        record.m_flag = Fwd::ShaderStructures::MATERIAL_FLAG_LIT | Fwd::ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
        record.m_specularity = 0.5f;
        record.m_roughness = 0.5f;
        record.m_specularColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        m_buffers["DEFERREDTILEINFOBUFFER"] = Bench::StorageBuffer(GLsizeiptr(lists.tiles.size()), lists.tiles.data());
        m_buffers["DEFERREDTILEINFOCOUNTBUFFER"] = Bench::StorageBuffer(16, lists.count.data());
        m_buffers["TILEMSAACOUNTSBUFFER"] = Bench::StorageBuffer(GLsizeiptr(lists.entries.size()), lists.entries.data());
        m_buffers["RWLIGHTINGMSAABUFFER"] = Bench::StorageBuffer(GLsizeiptr(lists.lightingEntries) * 8);
        m_buffers["MATERIALPARAMETERSBUFFER"] = Bench::StorageBuffer(sizeof(record), &record);
        m_buffers["ACTIVETILEBUFFER"] = Bench::StorageBuffer(GLsizeiptr(active.size()) * 4, active.data());
        m_buffers["ACTIVETILECOUNTBUFFER"] = Bench::StorageBuffer(16, activeCount);
        m_textures["COLOURBUFFER"] = Bench::GBufferTexture(g, 0, 4, GL_RGBA16F);
        m_textures["NORMALBUFFER"] = Bench::GBufferTexture(g, 4, 4, GL_RGBA16F);
        m_textures["SPECULARBUFFER"] = Bench::GBufferTexture(g, 8, 4, GL_RGBA8);
        m_textures["DEPTHBUFFER"] = Bench::GBufferTexture(g, 12, 1, GL_R32F);
        // The object code is the fourth channel of the baked-lighting target.
        m_textures["BAKEDLIGHTINGBUFFER"] = Bench::GBufferTexture(g, 10, 4, GL_RGBA16F);
        glCreateSamplers(1, &m_sampler);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(m_sampler, wrap, GL_CLAMP_TO_BORDER);
        const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glSamplerParameterfv(m_sampler, GL_TEXTURE_BORDER_COLOR, border);
        m_listedTiles = listed;
        return AddProgram("EvaluateProbeLighting_1");
    }

    bool AddProgram(const char* technique)
    {
        const Platform::Effects::CompiledShader* stage =
            m_effect.PassShader(m_effect.FindTechnique(technique), 0, Stage::Compute);
        if (!stage)
            return false;
        m_stages[technique] = stage;
        m_programs[technique] = Bench::LinkOrDelete(Bench::DirectProgram(stage->module, GL_COMPUTE_SHADER));
        return m_programs[technique] != 0;
    }

    static GLuint Array(uint32_t side, GLenum format)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &texture);
        glTextureStorage3D(texture, 1, format, GLsizei(side), GLsizei(side), kProbes);
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }

    // The technique's program with its buffers, the blur source texture
    // and the images bound.
    void Use(const char* technique, GLuint source, const std::map<std::string, Image>& images)
    {
        glUseProgram(m_programs[technique]);
        m_bindings.Bind(
            *m_stages[technique],
            [&](const std::string& semantic) {
                const auto found = m_buffers.find(semantic);
                return found != m_buffers.end() ? found->second : m_buffers["spare"];
            },
            [&](const std::string& semantic) -> GLuint {
                if (semantic == "BLURSOURCETEXTURE")
                    return source;
                if (semantic == "PROBEMAPATLAS")
                    return m_textures["reflection"];
                if (semantic == "PROBEDIFFUSEMAPATLAS")
                    return m_textures["diffuse"];
                const auto found = m_textures.find(semantic);
                return found != m_textures.end() ? found->second : 0u;
            },
            [&](const std::string& semantic, GLuint unit) {
                const auto found = images.find(semantic);
                if (found == images.end())
                    glBindImageTexture(unit, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
                else
                    glBindImageTexture(unit, found->second.texture, 0, GL_TRUE, 0, GL_READ_WRITE,
                                       found->second.format);
            });
    }

    const Platform::Effects::CompiledEffect& m_effect;
    const Bench::ConstantBlocks& m_constants;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::string, GLuint> m_programs, m_buffers, m_textures;
    std::map<std::string, const Platform::Effects::CompiledShader*> m_stages;
    GLuint m_sampler = 0;
    uint32_t m_listedTiles = 0;
};

// Times the scene's frames after three that settle the cache, from when on
// it must not grow; false (with the error given) when a frame fails.
template <typename Scene>
bool TimeSettledFrames(benchmark::State& state, Scene& scene)
{
    bool framed = true;
    for (int i = 0; i < 3 && framed; ++i)
        framed = scene.Frame();
    const int32_t settled = Bench::CurrentCacheEntries();
    for (auto _ : state)
        framed = framed && scene.Frame();
    if (!framed)
    {
        state.SkipWithError("no maps made");
        return false;
    }
    state.counters["cache_growth_after_frame_3"] = double(Bench::CurrentCacheEntries() - settled);
    return true;
}

void BM_ProbeMaps64ProbesAt128(benchmark::State& state)
{
    ProbeScene* scene = Bench::SharedScene<ProbeScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    if (TimeSettledFrames(state, *scene))
        state.SetItemsProcessed(int64_t(state.iterations()) * kPoints * kProbes);
}
BENCHMARK(BM_ProbeMaps64ProbesAt128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The maps and the lighting of the layer, engine only: the lighting pass
// has no plain peer here.
void BM_ProbeMapsAndLighting640x360(benchmark::State& state)
{
    LightingScene* scene = Bench::SharedScene<LightingScene>();
    if (!scene)
        return state.SkipWithError("no GPU device, effect or layer");
    if (TimeSettledFrames(state, *scene))
        state.counters["lighting_mean_red"] = Bench::EngineLightingMean(
            *Bench::SharedRenderDevice().device, *Bench::SharedRenderDevice().context, scene->layer);
}
BENCHMARK(BM_ProbeMapsAndLighting640x360)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The lighting mean of the scene's layer; 0 for a scene without one.
double EngineMean(ProbeScene&)
{
    return 0.0;
}

double EngineMean(LightingScene& scene)
{
    return Bench::EngineLightingMean(*Bench::SharedRenderDevice().device, *Bench::SharedRenderDevice().context,
                                     scene.layer);
}

// The engine's frame and the plain program's taking turns within each
// iteration (PairedTurn); the counters give the per-turn ratio's median and
// each side's median frame. The constants of every pass come from one
// snapshot after the engine's frame: the passes share them. With `lists`
// the plain frame lights the same tile lists as well.
template <typename Scene>
void RunPaired(benchmark::State& state, Scene& scene, Fwd::BaseShader& shader,
               const LightingScene::Lists* lists)
{
    const Bench::ConstantBlocks constants = Bench::SnapshotBlocks(shader);
    const Platform::Effects::CompiledEffect& effect = shader.GetEffect()->GetEffect();
    // With a layer, the light each side adds a frame, from the change of
    // its lighting mean: the two must agree. Read in the engine's context,
    // before the direct one opens.
    const double engineBefore = lists ? EngineMean(scene) : 0.0;
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    bool framed = true;
    double plainAdded = 0.0;
    {
        PlainProbeFrame plain(effect, constants);
        if (!plain.Create(lists))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        plain.Frame();
        plain.Finish();
        for (auto _ : state)
            Bench::PairedContextTurn(
                state, ours, peers, direct, [&] { framed = scene.Frame() && framed; },
                [&] {
                    plain.Frame();
                    plain.Finish();
                });
        direct.MakeOwnCurrent();
        if (lists)
            plainAdded = plain.LightingMean() / double(peers.size() + 1);
    }
    direct.MakeEngineCurrent();
    if (!framed)
        return state.SkipWithError("no maps made");
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    if (lists)
    {
        state.counters["engine_light_a_frame"] = (EngineMean(scene) - engineBefore) / double(ours.size());
        state.counters["plain_light_a_frame"] = plainAdded;
    }
}

void BM_PairedProbeMaps64ProbesAt128(benchmark::State& state)
{
    ProbeScene* scene = Bench::SharedScene<ProbeScene>();
    if (!scene || !scene->Frame())
        return state.SkipWithError("no GPU device or effect");
    RunPaired(state, *scene, *scene->node.m_shader, nullptr);
}
BENCHMARK(BM_PairedProbeMaps64ProbesAt128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The maps and the lighting of the 640 x 360 layer on both sides.
void BM_PairedProbeMapsAndLighting640x360(benchmark::State& state)
{
    LightingScene* scene = Bench::SharedScene<LightingScene>();
    LightingScene::Lists lists;
    if (!scene || !scene->Frame() || !scene->ReadLists(lists))
        return state.SkipWithError("no GPU device, effect or layer");
    RunPaired(state, *scene, *scene->probes.node.m_shader, &lists);
}
BENCHMARK(BM_PairedProbeMapsAndLighting640x360)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace
