// The Point Based GI node over a 640 x 360 deferred layer and a
// 1,000,000-point cache on the software rasteriser, every frame: the
// samples of the layer's tiles (one regular pixel a tile, plus the pixels
// where the normal turns), eight rasteriser passes over the cache's
// six-level hierarchy, dilation and reduction, the last frames' samples
// projected and the interpolation into every lit sample. The layer is a
// wall 4 units in front of the camera; the cache's points lie on a sphere
// of radius 3.2 around the wall's middle, facing inwards, lit in one
// colour. The cache is sorted and its hierarchy built once. Each frame ends
// waiting for the GPU.
// Counters: the cache's entries and the frames in which their number
// changed after the third (the cache must stop growing), heap blocks after
// the third frame, and the samples of the last frame.
// Figures (llvmpipe, Release, shared machine, three runs): 1.26 - 1.31 s a
// frame, 4,596 samples, cache growth 0 after frame 3 (45 entries), 36 heap
// blocks over the five frames after the third.
// The paired benchmark sets the same frame beside a plain GL program
// running the node effect's compiled stages (PlainGlPointBasedGI.h), turn
// by turn. Figures (eight runs, the machine loaded by other builds): the
// median ratio 0.91 - 1.04 (engine 1.31 - 2.71 s, plain 1.45 - 2.74 s a
// frame), both sides 4,596 samples and 15,147 lit result texels.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/PointBasedGINode.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/GlobalIllumination/PointBasedGITestCache.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "GBufferPlainTextures.h"
#include "HeapAccounting.h"
#include "PairedDeferredFrames.h"
#include "PairedContexts.h"
#include "PlainGlPointBasedGI.h"
#include "ParticleBenchScenes.h"
#include "PointCacheSpherePoints.h"
#include "Platform/Gpu/DeviceContext.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kSurfacePoints = 1000000;
// Room for the aggregates of every level after the surface points.
constexpr uint32_t kCapacity = 1310720;
constexpr float kWallZ = 4.0f;
constexpr float kGridScale = 4.0f;
constexpr float kGridCentreZ = 3.0f;
constexpr float kSphereRadius = 0.8f;
// The gather's reach in grid units.
constexpr float kReach = 1.5f;

// The sphere's points facing its centre.
std::vector<Fwd::PBGIPoint> SpherePoints()
{
    return Bench::FibonacciSpherePoints(kSurfacePoints, kCapacity, kSphereRadius, true, 1u);
}

// Light (0.5, 0.375, 0.25) at alpha 1 in the renderer's packing.
std::vector<uint32_t> PointLight()
{
    const uint32_t rg = uint32_t(Core::FloatToHalf(0.5f)) | (uint32_t(Core::FloatToHalf(0.375f)) << 16);
    const uint32_t ba = uint32_t(Core::FloatToHalf(0.25f)) | (uint32_t(Core::FloatToHalf(1.0f)) << 16);
    std::vector<uint32_t> light(size_t(kCapacity) * 2);
    for (size_t i = 0; i < kCapacity; ++i)
    {
        light[i * 2] = rg;
        light[i * 2 + 1] = ba;
    }
    return light;
}

// The wall: one material, the normal towards the camera, at depth 4.
const Fwd::Test::GBuffer& WallGBuffer()
{
    static const float towardsCamera[3] = {0.0f, 0.0f, -1.0f};
    static const Fwd::Test::GBuffer g = Fwd::Test::MakeWallGBuffer(kWidth, kHeight, kWallZ, towardsCamera);
    return g;
}

Core::Ref<D3D11::StructuredBuffer> MakeBuffer(uint32_t count, uint32_t size, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(count, size, false, true, data))
        return nullptr;
    return buffer;
}

struct PointBasedGIScene
{
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;
    Core::Ref<D3D11::StructuredBuffer> points, light, count, surfaceCount;
    Fwd::PointCacheNode cache;
    Fwd::PointBasedGINode node;
    double* partSeconds = nullptr;

    PointBasedGIScene() = default;
    PointBasedGIScene(const PointBasedGIScene&) = delete;
    PointBasedGIScene& operator=(const PointBasedGIScene&) = delete;

    ~PointBasedGIScene()
    {
        node.m_pointCacheInput.ClearNodes();
        node.ResetState();
        cache.ResetState();
        manager.m_renderLayers.Clear();
        manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }

    const char* Create(D3D11::RenderDevice& renderDevice)
    {
        Bench::AimTestCamera(ctx, manager);
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        materials = Bench::OneMaterialTable(Fwd::ShaderStructures::MATERIAL_FLAG_LIT, 0.5f, 0.5f, 0.0f, 0.0f);
        if (!materials)
            return "no material buffer";
        manager.m_materialBuffer = materials;
        if (const char* error = Bench::FillDeferredLayer(manager, ctx, layer, fill, renderDevice, WallGBuffer()))
            return error;
        // The cache's points as a finished generation leaves them, lit,
        // then sorted with their hierarchy built.
        const std::vector<Fwd::PBGIPoint> records = SpherePoints();
        const std::vector<uint32_t> lit = PointLight();
        const uint32_t counts[4] = {kSurfacePoints, 0, 0, 0};
        points = MakeBuffer(kCapacity, sizeof(Fwd::PBGIPoint), records.data());
        light = MakeBuffer(kCapacity, 8, lit.data());
        count = MakeBuffer(4, 4, counts);
        surfaceCount = MakeBuffer(4, 4, counts);
        if (!points || !light || !count || !surfaceCount)
            return "no point buffers";
        cache.m_shader = cache.GetShader();
        if (!cache.m_shader)
            return "the point cache's effect did not load";
        cache.m_pointBuffer = points.Get();
        cache.m_lightResultBuffer = light.Get();
        cache.m_pointCountBuffer = count.Get();
        cache.m_surfacePointCountBuffer = surfaceCount.Get();
        cache.m_gridToWorld = Core::Matrix(kGridScale, 0, 0, 0, 0, kGridScale, 0, 0, 0, 0, kGridScale, 0, 0, 0,
                                           kGridCentreZ, 1);
        Core::MatrixInverse(cache.m_worldToGrid, nullptr, cache.m_gridToWorld);
        cache.m_shader->SetStructuredBufferParam("LIGHTRESULTBUFFER", light.Get());
        cache.UpdatePointDispatch();
        cache.SortPointsIntoCells(ctx);
        cache.AccumulateCellPointsOctree(ctx);
        if (!cache.m_hierarchyTexture || !cache.m_cellOffsetCount)
            return "no hierarchy";
        node.m_pointCacheInput.AddNode(&cache);
        node.m_maxSampleDistance.m_currentValue = kReach;
        if (!node.m_shader)
            return "the Point Based GI effect did not load";
        return nullptr;
    }

    void Frame(Platform::Gpu::DeviceContext* context)
    {
        Bench::FramePartClock clock(nullptr, partSeconds, context);
        node.ExecuteRenderJob(ctx, &manager);
        clock.End(0);
        context->Flush();
        glFinish();
    }

    uint32_t LastSamples()
    {
        D3D11::StructuredBuffer* counted = node.GetHistoryCount(0);
        if (!counted)
            return 0;
        auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!staging->CreateStaging(1, 4))
            return 0;
        uint32_t samples = 0;
        (void)Bench::ReadLeadingBytes(staging->m_buffer.Get(), counted->m_buffer.Get(), 4, [&](const void* data) {
            std::memcpy(&samples, data, 4);
        });
        return samples;
    }
};

// The scene made on the shared device and handed to `body`, or the
// benchmark skipped with the reason it could not be made.
template <typename Body>
void WithScene(benchmark::State& state, Body&& body)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    PointBasedGIScene scene;
    if (const char* error = scene.Create(*setup.renderDevice))
        return state.SkipWithError(error);
    body(setup, scene);
}

void BM_PointBasedGIFrame(benchmark::State& state)
{
    WithScene(state, [&](Bench::RenderDeviceSetup& setup, PointBasedGIScene& scene) {
        Bench::RunSteadyFrames(state, setup, scene);
        state.counters["samples"] = double(scene.LastSamples());
    });
}
BENCHMARK(BM_PointBasedGIFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// The names of the engine's objects the node's passes read, by the
// semantics its effect binds them to.
GLuint ViewName(const D3D11::Texture* texture)
{
    return texture ? Bench::GlNameOfView(texture->m_textureView.Get()) : 0;
}
GLuint ViewName(const D3D11::RenderTarget* target)
{
    return target ? ViewName(target->m_texture.Get()) : 0;
}
GLuint ViewName(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? Bench::GlNameOfBuffer(buffer->m_buffer.Get()) : 0;
}
GLuint ViewName(const D3D11::RawBuffer* buffer)
{
    return buffer ? Bench::GlNameOfBuffer(buffer->m_buffer.Get()) : 0;
}
GLuint ViewName(const D3D11::VolumeTexture* volume)
{
    return volume ? Bench::GlNameOfView(volume->m_textureView.Get()) : 0;
}

// What the plain program takes of the engine's scene after its warm
// frames: the sizes, the objects it reads, and the constant blocks of
// every distinct set the node's dispatches see, made by setting on the
// node's effect what the node sets before each of them.
Bench::PlainPointBasedGIInputs PlainInputs(PointBasedGIScene& scene)
{
    Bench::PlainPointBasedGIInputs in;
    Fwd::RenderLayer& layer = scene.layer;
    Fwd::PointBasedGINode& node = scene.node;
    D3D11::Texture* depth = layer.GetDepthTexture(scene.ctx);
    in.width = depth->m_desc.width;
    in.height = depth->m_desc.height;
    in.tileSize = Fwd::PointBasedGINode::HeldTileSize(node.m_tileSize);
    in.rasterSide = Fwd::PointBasedGINode::RasterSide(in.tileSize);
    in.tiles = layer.m_tileInfoBuffer->m_elementCount;
    in.refineCapacity = node.m_refineCapacity;
    in.passes = Fwd::PointBasedGINode::PassCount();
    in.tileArguments = Bench::GlNameOfBuffer(layer.m_tileDispatchArguments->GetArgumentBuffer());
    in.singleSample = layer.m_normalTarget->m_desc.sampleDesc.count <= 1;
    in.engineObjects = {
        {"POINTBUFFER", ViewName(scene.points.Get())},
        {"LIGHTRESULTBUFFER", ViewName(scene.light.Get())},
        {"POINTCOUNTBUFFER", ViewName(scene.surfaceCount.Get())},
        {"HIERARCHYTEXTURE", ViewName(scene.cache.m_hierarchyTexture)},
        {"CELLOFFSETCOUNTBUFFER", ViewName(scene.cache.m_cellOffsetCount)},
        {"MATERIALPARAMETERSBUFFER", ViewName(scene.materials.Get())},
        {"RENDEREDMATERIALPARAMETERSBUFFER", ViewName(scene.materials.Get())},
        {"DEPTHBUFFER", ViewName(depth)},
        {"DEPTHBUFFERMS", ViewName(depth)},
        {"NORMALBUFFERMS", ViewName(layer.m_normalTarget.Get())},
        {"COLOURBUFFER", ViewName(layer.m_colourTarget.Get())},
        {"NORMALBUFFER", ViewName(layer.m_normalTarget.Get())},
        {"SPECULARBUFFER", ViewName(layer.m_specularTarget.Get())},
        {"WORLDSPACEPOSITIONBUFFER", ViewName(layer.m_worldPositionTarget.Get())},
        {"DEFERREDTILEINFOBUFFER", ViewName(layer.m_tileInfoBuffer.Get())},
        {"DEFERREDTILEINFOCOUNTBUFFER", ViewName(layer.m_tileCountBuffer.Get())},
        {"TILEINDEXTEXTURE", ViewName(layer.m_tileIndexTexture.Get())},
        {"TILEMINMAXDEPTHBUFFER", ViewName(layer.m_tileMinMaxDepthTexture.Get())},
        {"PIXELSAMPLEINFOBUFFER", ViewName(layer.m_pixelSampleInfoBuffer.Get())},
        {"LIGHTINGMSAABUFFER", ViewName(layer.m_lightingMsaaBuffer.Get())},
        {"RWLIGHTINGMSAABUFFER", ViewName(layer.m_lightingMsaaBuffer.Get())},
        {"TILEMSAACOUNTSBUFFER", ViewName(layer.m_tileMsaaCounts.Get())},
    };
    Fwd::BaseShader& shader = *node.m_shader;
    // The interpolation runs on what the frame's last pass left.
    in.evaluate = Bench::SnapshotBlocks(shader);
    const float m = Fwd::PointBasedGINode::HeldMaxSampleDistance(node.m_maxSampleDistance.m_currentValue);
    in.levels.resize(in.passes);
    for (uint32_t pass = 0; pass < in.passes; ++pass)
    {
        shader.SetUIntParam("SAMPLEINDEXOFFSET", Fwd::PointBasedGINode::PassOffset(pass));
        in.levels[pass].resize(Fwd::PointBasedGINode::kCoarsestLevel + 1);
        for (uint32_t level = Fwd::PointBasedGINode::kCoarsestLevel + 1; level-- > 0;)
        {
            const uint32_t side = node.m_gridResolution >> level;
            shader.SetParam("CURRENTLEVELRESOLUTION", side, side, side);
            shader.SetFloatParam("REFINEDISTANCE", Fwd::PointBasedGINode::RefineDistance(m, level));
            shader.SetUIntParam("CURRENTHIERARCHYLEVEL", level);
            in.levels[pass][level] = Bench::SnapshotBlocks(shader);
        }
    }
    // Generation and the history's projection run on the last frame's
    // constants with the frame's regular position.
    for (uint32_t position = 0; position < 4; ++position)
    {
        shader.SetUIntParam("SAMPLEINDEXOFFSET", position);
        in.generate.push_back(Bench::SnapshotBlocks(shader));
    }
    return in;
}

// The largest relative difference between the colour channels of two
// read-backs of gathered light, over the texels lit in the first.
double LargestRelativeDifference(const std::vector<float>& first, const std::vector<float>& second)
{
    double largest = 0.0;
    for (size_t i = 0; i < first.size(); ++i)
        if (i % 4 != 3 && first[i] > 0.0f)
            largest = std::max(largest, double(std::fabs(second[i] / first[i] - 1.0f)));
    return largest;
}

// The engine's frame and the plain program's taking turns within each
// iteration (PairedTurn), so load swings on the shared machine hit both;
// the counters give the per-turn ratio's median, each side's median frame
// and the samples each side made in its last frame.
void PairedFrames(benchmark::State& state, Bench::RenderDeviceSetup& setup, PointBasedGIScene& scene)
{
    scene.Frame(setup.context.Get());
    scene.Frame(setup.context.Get());
    const Bench::PlainPointBasedGIInputs inputs = PlainInputs(scene);
    const Platform::Effects::CompiledEffect& effect = scene.node.m_shader->GetEffect()->GetEffect();
    Bench::SharedGlContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    uint32_t plainSamples = 0;
    int64_t litTexels = 0, plainLit = 0;
    double largestDifference = 0.0, engineRepeat = 0.0, plainRepeat = 0.0;
    {
        direct.MakeOwnCurrent();
        Bench::PlainPointBasedGI plain(effect, inputs);
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        plain.Frame();
        plain.Frame();
        plain.Finish();
        for (auto _ : state)
            PairedTurn(
                state, ours, peers,
                [&] {
                    direct.MakeEngineCurrent();
                    return Bench::TimedSeconds([&] { scene.Frame(setup.context.Get()); });
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return Bench::TimedSeconds([&] {
                        plain.Frame();
                        plainSamples = plain.Finish();
                    });
                });
        direct.MakeOwnCurrent();
        // Both sides ran as many frames, so they gathered at the same
        // regular positions over the same history; four frames later they
        // are back at the same position over the same history again.
        const auto engineLight = [&] {
            return Bench::ReadRgbaTexels(ViewName(scene.node.GetAoResultTexture()), inputs.width, inputs.height);
        };
        const auto plainLight = [&] { return Bench::ReadRgbaTexels(plain.AoResult(), inputs.width, inputs.height); };
        const std::vector<float> engineFirst = engineLight(), plainFirst = plainLight();
        for (size_t i = 0; i < engineFirst.size(); i += 4)
        {
            litTexels += engineFirst[i + 3] > 0.0f ? 1 : 0;
            plainLit += plainFirst[i + 3] > 0.0f ? 1 : 0;
        }
        largestDifference = LargestRelativeDifference(engineFirst, plainFirst);
        for (int frame = 0; frame < 4; ++frame)
        {
            direct.MakeEngineCurrent();
            scene.Frame(setup.context.Get());
            direct.MakeOwnCurrent();
            plain.Frame();
            plain.Finish();
        }
        engineRepeat = LargestRelativeDifference(engineFirst, engineLight());
        plainRepeat = LargestRelativeDifference(plainFirst, plainLight());
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["engine_samples"] = double(scene.LastSamples());
    state.counters["plain_samples"] = double(plainSamples);
    state.counters["engine_result_texels"] = double(litTexels);
    state.counters["plain_result_texels"] = double(plainLit);
    state.counters["result_largest_relative_difference"] = largestDifference;
    state.counters["engine_repeat_largest_relative_difference"] = engineRepeat;
    state.counters["plain_repeat_largest_relative_difference"] = plainRepeat;
}
void BM_PairedPointBasedGIFrame(benchmark::State& state)
{
    WithScene(state, [&](Bench::RenderDeviceSetup& setup, PointBasedGIScene& scene) {
        PairedFrames(state, setup, scene);
    });
}
BENCHMARK(BM_PairedPointBasedGIFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace
