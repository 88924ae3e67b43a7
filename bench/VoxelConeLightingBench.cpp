// Voxel cone lighting of a 640 x 360 layer on the software rasteriser: each
// frame builds the six colour trees of a 128^3 grid from voxel volumes that
// hold one lit square (level 0 and five tent-filtered levels each) and
// traces the diffuse and glossy cones of every sample of the layer (mode
// 3: six diffuse dispatches, the octant pre-pass and eight reflection
// dispatches). The counter "cache_grew_after_3" reports whether the
// render-target cache took new entries after the third frame.
// The paired benchmark sets the same frame beside a plain GL program
// running the node effect's compiled stages (PlainGlVoxelConeLighting.h),
// turn by turn. Figures (llvmpipe, Release, three runs, the machine loaded
// 33 - 42 by other builds): the median ratio 0.97 - 1.09, the best-frame
// ratio 1.00 - 1.19 (engine 1.12 - 2.15 s, plain 1.17 - 2.04 s a frame);
// both sides build the same trees (largest texel difference 0 over levels
// 0 and 2 of all six) and light the same 3,960 samples to the same mean
// (2.449e-3, largest channel difference 0); the cache made no entries over
// the paired frames.

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PlainGlPointBasedGI.h"
#include "PlainGlVoxelConeLighting.h"
#include "ParticleBenchScenes.h"

#include "Core/Math/Matrix.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/VoxelConeRaytraceNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kGrid = 128;

// A square across the middle of the grid at slice 20, between the camera and
// the layer's surfaces and facing them (+z), in one colour, as the
// voxelisation writes it.
std::vector<uint32_t> SquareWords(bool normals)
{
    std::vector<uint32_t> words(size_t(kGrid) * kGrid * kGrid, 0u);
    const uint32_t word = normals ? (127u | (127u << 8) | (255u << 16) | (255u << 24))
                                  : (200u | (150u << 8) | (100u << 16) | (255u << 24));
    for (uint32_t y = 16; y < 112; ++y)
        for (uint32_t x = 16; x < 112; ++x)
            words[(size_t(20) * kGrid + y) * kGrid + x] = word;
    return words;
}

D3D11::VolumeTextureLease WordVolume(D3D11::RenderTargetCache& cache, Platform::Gpu::DeviceContext& context,
                                     const std::vector<uint32_t>& words)
{
    D3D11::VolumeTextureLease volume =
        cache.LeaseVolumeTexture(kGrid, kGrid, kGrid, Format::R32_Uint, Format::R32_Uint, 1, true);
    if (volume)
        context.UpdateSubresource(volume->m_texture.Get(), 0, nullptr, words.data(), kGrid * 4, kGrid * kGrid * 4);
    return volume;
}

// The node over the layer and the two volumes, as each frame of the
// benchmarks sees them.
struct VoxelConeScene
{
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;
    std::unique_ptr<Fwd::VoxelConeRaytraceNode> node;
    D3D11::VolumeTextureLease normals, colours;
    Platform::Gpu::DeviceContext* context = nullptr;

    VoxelConeScene() = default;
    VoxelConeScene(const VoxelConeScene&) = delete;
    VoxelConeScene& operator=(const VoxelConeScene&) = delete;

    ~VoxelConeScene()
    {
        normals.Reset();
        colours.Reset();
        node.reset();
        manager.m_renderLayers.Clear();
        manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }

    const char* Create(Bench::RenderDeviceSetup& setup)
    {
        Fwd::DeferredRenderer* renderer = manager.GetDeferredRenderer();
        renderer->EnsureResources();
        fill = Core::MakeRefAdopted(new Fwd::BaseShader());
        if (!fill->CreateFromMemory("GBufferFill.fx", Fwd::Test::kGBufferFillEffect,
                                    std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
            return "the fill effect did not compile";
        ctx.m_renderManager = &manager;
        ctx.m_projection = Fwd::Test::Projection();
        ctx.UpdateViewProjection();
        layer.m_deferred = true;
        manager.m_renderLayers.Add(&layer);
        // Every sample receives voxel light and reflects.
        Fwd::ShaderStructures::MaterialProperties material = {};
        material.m_flag = Fwd::ShaderStructures::MATERIAL_FLAG_LIT | Fwd::ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
        material.m_specularity = 0.5f;
        material.m_specularColour[0] = material.m_specularColour[1] = material.m_specularColour[2] = 1.0f;
        materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!materials->Create(1, sizeof(material), false, false, &material))
            return "no material table";
        manager.m_materialBuffer = materials;
        if (!Fwd::Test::FillGBuffer(Fwd::Test::MakeGBuffer(kWidth, kHeight, 1), layer, *fill, *setup.renderDevice))
            return "no G-buffer";
        renderer->GenerateTileMSAAList(ctx, &layer);
        context = setup.renderDevice->GetContext();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache(ctx);
        node = std::make_unique<Fwd::VoxelConeRaytraceNode>();
        node->m_mode = Fwd::VoxelConeRaytraceNode::kDiffuseAndReflection;
        node->m_gridResolution = kGrid;
        // The layer's surfaces, 5 to 10 units away, fill the grid.
        Core::Matrix grid;
        Core::MatrixScaling(grid, 8.0f, 8.0f, 8.0f);
        grid.SetTranslation(0.0f, 0.0f, 7.0f);
        node->m_gridTransform = Fwd::VoxelConeRaytraceNode::GridTransformFor(grid);
        normals = WordVolume(*cache, *context, SquareWords(true));
        colours = WordVolume(*cache, *context, SquareWords(false));
        if (!node->m_activeShader || !normals || !colours || !layer.m_lightingMsaaBuffer)
            return "no effect or volumes";
        return nullptr;
    }

    // One frame: the layer's lighting emptied as the renderer does before
    // it lights, the six colour trees, and with `cones` the node's passes
    // over the layer; it ends waiting for the GPU.
    void Frame(bool cones)
    {
        layer.m_lightingMsaaBuffer->ClearUAVUint(0);
        for (D3D11::VolumeTextureLease& tree : node->m_colourTrees)
            tree.Reset();
        node->m_activeShader->SetFloatParam("DISTANCEBOOST", 1.0f);
        node->GenerateColourTrees(ctx, *normals, *colours, kGrid);
        if (cones)
            node->EvaluateLayerLighting(ctx, &manager, &layer);
        context->Flush();
        glFinish();
    }
};

// The scene made on the shared device and handed to `body`, or the
// benchmark skipped with the reason it could not be made.
template <typename Body>
void WithScene(benchmark::State& state, Body&& body)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    VoxelConeScene scene;
    if (const char* error = scene.Create(setup))
        return state.SkipWithError(error);
    body(scene);
}

void BM_VoxelConeColourTreesAndCones(benchmark::State& state)
{
    WithScene(state, [&](VoxelConeScene& scene) {
        int64_t frames = 0, entriesAfter3 = 0, grew = 0;
        for (auto _ : state)
        {
            scene.Frame(state.range(0) != 0);
            ++frames;
            const int64_t entries = Bench::CurrentCacheEntries();
            if (frames == 3)
                entriesAfter3 = entries;
            else if (frames > 3 && entries > entriesAfter3)
                grew = 1;
        }
        state.counters["cache_grew_after_3"] = double(grew);
        state.counters["cache_entries"] = double(Bench::CurrentCacheEntries());
        state.counters["passes"] = double(scene.node->m_lastLightingPasses);
    });
}
// Argument 1: trees and cones; 0: the trees alone.
BENCHMARK(BM_VoxelConeColourTreesAndCones)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0);

GLuint TextureName(const Platform::Gpu::ShaderResourceView* view)
{
    return Bench::GlNameOfView(const_cast<Platform::Gpu::ShaderResourceView*>(view));
}
GLuint TextureName(const D3D11::RenderTarget* target)
{
    return target && target->m_texture ? TextureName(target->m_texture->m_textureView.Get()) : 0;
}
// A structured or raw buffer's GL name.
template <typename EngineBuffer>
GLuint BufferName(const EngineBuffer* buffer)
{
    return buffer ? Bench::GlNameOfBuffer(buffer->m_buffer.Get()) : 0;
}

// What the plain program takes of the engine's scene after its warm
// frames: the sizes, the objects it reads, and the constant blocks of
// every distinct set the node's dispatches see, made by setting on the
// node's effect, in the frame's order, what the node sets before each.
Bench::PlainVoxelConeInputs PlainInputs(VoxelConeScene& scene)
{
    using Node = Fwd::VoxelConeRaytraceNode;
    Bench::PlainVoxelConeInputs in;
    Fwd::RenderLayer& layer = scene.layer;
    Node& node = *scene.node;
    Fwd::BaseShader& shader = *node.m_activeShader;
    const uint32_t width = layer.m_colourTarget->m_desc.width, height = layer.m_colourTarget->m_desc.height;
    in.grid = kGrid;
    in.lightingSlots = layer.m_lightingMsaaBuffer->m_elementCount;
    in.perOctant = Node::GlossyRaysPerOctant(width, height);
    in.tiles = layer.m_tileInfoBuffer->m_elementCount;
    in.tileArguments = Bench::GlNameOfBuffer(layer.m_tileDispatchArguments->GetArgumentBuffer());
    in.singleSample = layer.m_normalTarget->m_desc.sampleDesc.count <= 1;
    D3D11::Texture* depth = layer.GetDepthTexture(scene.ctx);
    const GLuint depthName = depth ? TextureName(depth->m_textureView.Get()) : 0;
    in.engineObjects = {
        {"RENDEREDVOXELBUFFER", TextureName(scene.normals->m_textureView.Get())},
        {"RENDEREDVOXELCOLOURBUFFER", TextureName(scene.colours->m_textureView.Get())},
        {"MATERIALPARAMETERSBUFFER", BufferName(scene.materials.Get())},
        {"RENDEREDMATERIALPARAMETERSBUFFER", BufferName(scene.materials.Get())},
        {"SAMPLEDIRECTIONTEXTURE", TextureName(node.m_sampleDirections->m_textureView.Get())},
        {"CUBEENVMAP", TextureName(node.OcclusionEnvironment()->m_textureView.Get())},
        {"DEPTHBUFFER", depthName},
        {"DEPTHBUFFERMS", depthName},
        {"COLOURBUFFER", TextureName(layer.m_colourTarget.Get())},
        {"COLOURBUFFERMS", TextureName(layer.m_colourTarget.Get())},
        {"NORMALBUFFER", TextureName(layer.m_normalTarget.Get())},
        {"NORMALBUFFERMS", TextureName(layer.m_normalTarget.Get())},
        {"SPECULARBUFFER", TextureName(layer.m_specularTarget.Get())},
        {"SPECULARBUFFERMS", TextureName(layer.m_specularTarget.Get())},
        {"WORLDSPACEPOSITIONBUFFER", TextureName(layer.m_worldPositionTarget.Get())},
        {"WORLDSPACEPOSITIONBUFFERMS", TextureName(layer.m_worldPositionTarget.Get())},
        {"DEFERREDTILEINFOBUFFER", BufferName(layer.m_tileInfoBuffer.Get())},
        {"DEFERREDTILEINFOCOUNTBUFFER", BufferName(layer.m_tileCountBuffer.Get())},
        {"TILEINDEXTEXTURE",
         layer.m_tileIndexTexture ? TextureName(layer.m_tileIndexTexture->m_textureView.Get()) : 0u},
        {"TILEMINMAXDEPTHBUFFER",
         layer.m_tileMinMaxDepthTexture ? TextureName(layer.m_tileMinMaxDepthTexture->m_textureView.Get()) : 0u},
        {"PIXELSAMPLEINFOBUFFER", BufferName(layer.m_pixelSampleInfoBuffer.Get())},
        {"TILEMSAACOUNTSBUFFER", BufferName(layer.m_tileMsaaCounts.Get())},
    };
    // The trees: level 0 of each, then each tree's levels.
    shader.SetFloatParam("DISTANCEBOOST", 1.0f);
    shader.SetUIntParam("AXISSIZE", kGrid);
    for (uint32_t c = 0; c < Node::kColourTrees; ++c)
    {
        shader.SetParam("AXISVECTOR", Node::TreeDirection(c));
        shader.SetUIntParam("TARGETLEVELSIZE", kGrid);
        in.level0.push_back(Bench::SnapshotBlocks(shader));
    }
    in.mips.resize(Node::kColourTrees);
    for (uint32_t c = 0; c < Node::kColourTrees; ++c)
    {
        shader.SetUIntParam("AXISINDEX", c);
        for (uint32_t level = 1; level < Node::kTreeLevels; ++level)
        {
            shader.SetUIntParam("TARGETLEVELSIZE", std::max(kGrid >> level, 1u));
            in.mips[c].push_back(Bench::SnapshotBlocks(shader));
        }
    }
    // The lighting: the node's parameters and the layer's, then each
    // dispatch's own.
    node.SetShaderParameters(scene.ctx, &scene.manager);
    layer.BindBuffers(scene.ctx, &shader);
    shader.SetUIntParam("RENDERTARGETWIDTH", width);
    shader.SetUIntParam("RENDERTARGETHEIGHT", height);
    for (uint32_t i = 0; i < Node::kColourTrees; ++i)
    {
        in.diffuseTrees[i] = i;
        shader.SetParam("AXISVECTOR", Node::DiffuseAxisVector(i));
        in.diffuse.push_back(Bench::SnapshotBlocks(shader));
    }
    shader.SetUIntParam("MAXRAYSPERAXIS", in.perOctant);
    in.preprocess = Bench::SnapshotBlocks(shader);
    for (uint32_t k = 0; k < Node::kOctants; ++k)
    {
        in.octantTrees[k] = Node::OctantTrees(k);
        shader.SetUIntParam("AXISINDEX", k);
        shader.SetUIntParam("WORKLOADOFFSET", k * in.perOctant);
        in.glossy.push_back(Bench::SnapshotBlocks(shader));
    }
    return in;
}

// The mean of the rgb light over a lighting buffer's slots, decoded from
// its packed halves, and the slots with any light.
struct LightingSummary
{
    double mean = 0.0;
    int64_t lit = 0;
    std::vector<float> rgb;
};
LightingSummary SummariseLighting(GLuint buffer, uint32_t slots)
{
    std::vector<uint32_t> words(size_t(slots) * 2, 0u);
    glGetNamedBufferSubData(buffer, 0, GLsizeiptr(words.size() * 4), words.data());
    LightingSummary summary;
    summary.rgb.resize(size_t(slots) * 3);
    double sum = 0.0;
    for (size_t i = 0; i < slots; ++i)
    {
        const float r = HalvenmarkResource::HalfToFloat(uint16_t(words[2 * i] & 0xFFFFu));
        const float g = HalvenmarkResource::HalfToFloat(uint16_t(words[2 * i] >> 16));
        const float b = HalvenmarkResource::HalfToFloat(uint16_t(words[2 * i + 1] & 0xFFFFu));
        summary.rgb[3 * i] = r;
        summary.rgb[3 * i + 1] = g;
        summary.rgb[3 * i + 2] = b;
        sum += double(r) + g + b;
        summary.lit += (r + g + b) > 0.0f ? 1 : 0;
    }
    summary.mean = slots > 0 ? sum / (3.0 * slots) : 0.0;
    return summary;
}

// The texels of one level of a float volume as RGBA floats.
std::vector<float> VolumeLevelTexels(GLuint texture, uint32_t level)
{
    const size_t side = std::max(kGrid >> level, 1u);
    std::vector<float> texels(side * side * side * 4, 0.0f);
    glGetTextureImage(texture, GLint(level), GL_RGBA, GL_FLOAT, GLsizei(texels.size() * 4), texels.data());
    return texels;
}

// The engine's frame and the plain program's taking turns within each
// iteration, so load swings on the shared machine hit both. Counters: the
// per-turn ratio's median, each side's median frame, the cache's growth
// over the paired frames, and both sides' mean light over the layer's
// slots after one more frame each, with the largest difference of a
// channel between them, and the same of the six trees' texels at level 0
// and level 2 (the summed coverage, and the largest difference).
void PairedFrames(benchmark::State& state, VoxelConeScene& scene)
{
    scene.Frame(true);
    scene.Frame(true);
    scene.Frame(true);
    const Bench::PlainVoxelConeInputs inputs = PlainInputs(scene);
    const Platform::Effects::CompiledEffect& effect = scene.node->m_activeShader->GetEffect()->GetEffect();
    Bench::SharedGlContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double entriesMade = 0.0, largestDifference = 0.0, treeDifference = 0.0;
    double engineCoverage = 0.0, plainCoverage = 0.0;
    LightingSummary engineLight, plainLight;
    {
        direct.MakeOwnCurrent();
        Bench::PlainVoxelConeLighting plain(effect, inputs);
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        plain.Frame();
        glFinish();
        direct.MakeEngineCurrent();
        const int32_t entriesBefore = Bench::CurrentCacheEntries();
        for (auto _ : state)
            PairedTurn(
                state, ours, peers,
                [&] {
                    direct.MakeEngineCurrent();
                    return Bench::TimedSeconds([&] { scene.Frame(true); });
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return Bench::TimedSeconds([&] {
                        plain.Frame();
                        glFinish();
                    });
                });
        direct.MakeEngineCurrent();
        entriesMade = double(Bench::CurrentCacheEntries() - entriesBefore);
        direct.MakeEngineCurrent();
        scene.Frame(true);
        direct.MakeOwnCurrent();
        plain.Frame();
        glFinish();
        engineLight = SummariseLighting(BufferName(scene.layer.m_lightingMsaaBuffer.Get()), inputs.lightingSlots);
        plainLight = SummariseLighting(plain.Lighting(), inputs.lightingSlots);
        for (size_t i = 0; i < engineLight.rgb.size(); ++i)
            largestDifference =
                std::max(largestDifference, double(std::fabs(engineLight.rgb[i] - plainLight.rgb[i])));
        for (uint32_t c = 0; c < Fwd::VoxelConeRaytraceNode::kColourTrees; ++c)
            for (uint32_t level : {0u, 2u})
            {
                const std::vector<float> engineTexels = VolumeLevelTexels(
                    TextureName(scene.node->m_colourTrees[c]->m_textureView.Get()), level);
                const std::vector<float> plainTexels = VolumeLevelTexels(plain.Tree(c), level);
                for (size_t i = 0; i < engineTexels.size(); ++i)
                {
                    treeDifference = std::max(treeDifference, double(std::fabs(engineTexels[i] - plainTexels[i])));
                    if (i % 4 == 3)
                    {
                        engineCoverage += engineTexels[i];
                        plainCoverage += plainTexels[i];
                    }
                }
            }
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = entriesMade;
    state.counters["engine_mean_light"] = engineLight.mean;
    state.counters["plain_mean_light"] = plainLight.mean;
    state.counters["engine_lit_slots"] = double(engineLight.lit);
    state.counters["plain_lit_slots"] = double(plainLight.lit);
    state.counters["largest_channel_difference"] = largestDifference;
    state.counters["engine_tree_coverage"] = engineCoverage;
    state.counters["plain_tree_coverage"] = plainCoverage;
    state.counters["largest_tree_difference"] = treeDifference;
}
void BM_PairedVoxelConeColourTreesAndCones(benchmark::State& state)
{
    WithScene(state, [&](VoxelConeScene& scene) { PairedFrames(state, scene); });
}
BENCHMARK(BM_PairedVoxelConeColourTreesAndCones)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace
