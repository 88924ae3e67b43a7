// Voxel cone lighting of a 640 x 360 layer on the software rasteriser: each
// frame builds the six colour trees of a 128^3 grid from voxel volumes that
// hold one lit square (level 0 and five tent-filtered levels each) and
// traces the diffuse and glossy cones of every sample of the layer (mode
// 3: six diffuse dispatches, the octant pre-pass and eight reflection
// dispatches). The counter "cache_grew_after_3" reports whether the
// render-target cache took new entries after the third frame.

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "DirectGl.h"

#include "Core/Math/Matrix.h"
#include "D3D11/RenderDevice.h"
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

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kGrid = 128;

// A square across the middle of the grid at slice 80, facing -z, in one
// colour, as the voxelisation writes it.
std::vector<uint32_t> SquareWords(bool normals)
{
    std::vector<uint32_t> words(size_t(kGrid) * kGrid * kGrid, 0u);
    const uint32_t word = normals ? (127u | (127u << 8) | (0u << 16) | (255u << 24))
                                  : (200u | (150u << 8) | (100u << 16) | (255u << 24));
    for (uint32_t y = 16; y < 112; ++y)
        for (uint32_t x = 16; x < 112; ++x)
            words[(size_t(80) * kGrid + y) * kGrid + x] = word;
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

void BM_VoxelConeColourTreesAndCones(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    Fwd::RenderManager manager;
    Fwd::DeferredRenderer* renderer = manager.GetDeferredRenderer();
    renderer->EnsureResources();
    auto fill = Core::MakeRefAdopted(new Fwd::BaseShader());
    if (!fill->CreateFromMemory("GBufferFill.fx", Fwd::Test::kGBufferFillEffect,
                                std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
    {
        state.SkipWithError("the fill effect did not compile");
        return;
    }
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    ctx.m_projection = Fwd::Test::Projection();
    ctx.UpdateViewProjection();
    Fwd::RenderLayer layer;
    layer.m_deferred = true;
    manager.m_renderLayers.Add(&layer);
    // Every sample receives voxel light and reflects.
    Fwd::ShaderStructures::MaterialProperties material = {};
    material.m_flag = Fwd::ShaderStructures::MATERIAL_FLAG_LIT | Fwd::ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
    material.m_specularity = 0.5f;
    material.m_specularColour[0] = material.m_specularColour[1] = material.m_specularColour[2] = 1.0f;
    auto materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!materials->Create(1, sizeof(material), false, false, &material))
    {
        state.SkipWithError("no material table");
        return;
    }
    manager.m_materialBuffer = materials;
    if (!Fwd::Test::FillGBuffer(Fwd::Test::MakeGBuffer(kWidth, kHeight, 1), layer, *fill, *setup.renderDevice))
    {
        state.SkipWithError("no G-buffer");
        return;
    }
    renderer->GenerateTileMSAAList(ctx, &layer);
    Platform::Gpu::DeviceContext* context = setup.renderDevice->GetContext();
    D3D11::RenderTargetCache* cache = Fwd::RenderCache(ctx);
    {
        Fwd::VoxelConeRaytraceNode node;
        node.m_mode = Fwd::VoxelConeRaytraceNode::kDiffuseAndReflection;
        node.m_gridResolution = kGrid;
        // The layer's surfaces, 5 to 10 units away, fill the grid.
        Core::Matrix grid;
        Core::MatrixScaling(grid, 8.0f, 8.0f, 8.0f);
        grid.SetTranslation(0.0f, 0.0f, 7.0f);
        node.m_gridTransform = Fwd::VoxelConeRaytraceNode::GridTransformFor(grid);
        D3D11::VolumeTextureLease normals = WordVolume(*cache, *context, SquareWords(true));
        D3D11::VolumeTextureLease colours = WordVolume(*cache, *context, SquareWords(false));
        if (!node.m_activeShader || !normals || !colours)
        {
            state.SkipWithError("no effect or volumes");
            return;
        }
        int64_t frames = 0, entriesAfter3 = 0, grew = 0;
        for (auto _ : state)
        {
            for (D3D11::VolumeTextureLease& tree : node.m_colourTrees)
                tree.Reset();
            node.m_activeShader->SetFloatParam("DISTANCEBOOST", 1.0f);
            node.GenerateColourTrees(ctx, *normals, *colours, kGrid);
            if (state.range(0) != 0)
                node.EvaluateLayerLighting(ctx, &manager, &layer);
            context->Flush();
            glFinish();
            ++frames;
            const int64_t entries = Bench::CurrentCacheEntries();
            if (frames == 3)
                entriesAfter3 = entries;
            else if (frames > 3 && entries > entriesAfter3)
                grew = 1;
        }
        state.counters["cache_grew_after_3"] = double(grew);
        state.counters["cache_entries"] = double(Bench::CurrentCacheEntries());
        state.counters["passes"] = double(node.m_lastLightingPasses);
    }
    manager.m_renderLayers.Clear();
    manager.m_materialBuffer = nullptr;
    layer.ReleaseTargets();
    layer.ReleaseFrameResources();
}
// Argument 1: trees and cones; 0: the trees alone.
BENCHMARK(BM_VoxelConeColourTreesAndCones)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
