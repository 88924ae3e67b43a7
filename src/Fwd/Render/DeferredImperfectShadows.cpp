// Imperfect shadow maps of the lights that own GPU light lists and of
// point-based area lights. Instead of drawing the scene once per map, the
// surface points of a point cache are splatted into many small maps of one
// atlas at once: a map for each of a light list's first 256 lights, or for
// each sample of an area light's grid. The atlas is the frame's biggest
// scratch resource (256 MiB for a light list, 512 MiB for an area light):
// it is taken from the render-target cache only while such a light renders
// and goes back with the light's other maps at the end of the frame.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/ParamBinding.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/Device.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;
using Scenegraph::LightDescription;

// The bits of the float 1.0: a texel no point reached.
constexpr uint32_t kAtlasClearBits = 0x3F800000u;
constexpr uint32_t kMaxDispatchPoints = 16777216;
constexpr uint32_t kMaxPopulatedCellGroups = 4194304;
constexpr uint32_t kFramesPerGroup = 64;
constexpr uint32_t kCellsPerGroupEdge = 4;
constexpr uint32_t kFrameBytes = 64;
constexpr uint32_t kDirectionBytes = 16;

using ParamBinding::Bind;
using ParamBinding::BindWritable;

Platform::Gpu::UnorderedAccessView* WriteView(D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_unorderedAccessView.Get() : nullptr;
}

bool Run(BaseShader* shader, RenderContext& ctx, const char* technique, D3D11::DrawIndirectArgumentBuffer* arguments)
{
    D3D11::ShaderTechnique* found = shader ? shader->GetTechniqueByName(technique) : nullptr;
    if (!found || !arguments || !shader->SetTechnique(found))
        return false;
    shader->DispatchIndirect(ctx, *arguments);
    return true;
}

// The render-side light behind a record, when it is one.
PointCacheLight* RenderLightNodeOf(const LightDescription& light)
{
    Scenegraph::BaseNode* node = light.m_lightNode;
    if (!node || !node->IsAKindOf(Scenegraph::kLightPrime))
        return nullptr;
    return dynamic_cast<PointCacheLight*>(node);
}

// An atlas the splats can write; one without a write view goes straight
// back.
D3D11::TextureArrayLease TakeAtlas(uint32_t edge, uint32_t slices)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::TextureArrayLease atlas = cache ? cache->LeaseTextureArray(edge, edge, slices, Format::R32_Typeless,
                                                                      Format::R32_Uint, false, 1, true, 0, 0)
                                           : D3D11::TextureArrayLease();
    if (atlas && !atlas->m_unorderedAccessView)
        return {};
    return atlas;
}

void BindPoints(BaseShader* shader, const ShadowPoints& points)
{
    Bind(shader, "POINTBUFFER", points.m_pointBuffer);
    Bind(shader, "POINTCOUNTBUFFER", points.m_pointCountBuffer);
    Bind(shader, "POINTGRIDTOWORLD", points.m_gridToWorld);
}

} // namespace

// The lighting shaders read the atlas as floats through a view of their own
// over every slice.
Core::Ref<Platform::Gpu::ShaderResourceView> DeferredRenderer::CreateImperfectAtlasView(D3D11::TextureArray* atlas)
{
    Platform::Gpu::Device* device = D3D11::GpuDevice();
    if (!atlas || !atlas->m_texture || !device)
        return nullptr;
    Platform::Gpu::ShaderResourceViewDesc desc;
    desc.format = Format::R32_Float;
    desc.viewDimension = Platform::Gpu::SrvDimension::Texture2DArray;
    desc.texture2DArray.mostDetailedMip = 0;
    desc.texture2DArray.mipLevels = 1;
    desc.texture2DArray.firstArraySlice = 0;
    desc.texture2DArray.arraySize = atlas->m_desc.arraySize;
    Core::Ref<Platform::Gpu::ShaderResourceView> view;
    if (Platform::Gpu::Failed(device->CreateShaderResourceView(atlas->m_texture.Get(), &desc, &view)))
        return nullptr;
    return view;
}

// ---- Light lists ------------------------------------------------------------------------

void DeferredRenderer::RenderLightList(RenderContext& ctx, LightEntry& entry, bool imperfectShadows)
{
    PointCacheLight* node = RenderLightNodeOf(entry.m_light);
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!node || !cache)
        return;
    D3D11::StructuredBufferLease lights = node->GenerateLightList(ctx, entry.m_light);
    if (!lights)
        return;
    D3D11::StructuredBufferLease count = cache->LeaseStructuredBuffer(4, 4, false, false);
    if (!count)
        return;
    lights->CopyCountToBuffer(count);
    ClampLightListCount(ctx, count, lights->m_elementCount);
    entry.m_gpuLightBuffer = std::move(lights);
    entry.m_gpuLightCountBuffer = std::move(count);
    if (!imperfectShadows || !entry.m_light.m_shadowed)
        return;
    if (ShadowPoints points; node->FindShadowPoints(ctx, points))
        RenderLightListShadowAtlas(ctx, entry, points);
}

// A generator's counter goes on counting past the records its list can
// hold; the copied count is cut to the list, so that every reader of the
// count buffer reads only stored lights.
void DeferredRenderer::ClampLightListCount(RenderContext& ctx, D3D11::StructuredBuffer* count, uint32_t capacity)
{
    BaseShader* shader = m_shadowsShader ? m_shadowsShader : m_defaultShadowsShader;
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName("ClampGpuLightCount") : nullptr;
    if (!technique || !count || !shader->SetTechnique(technique))
        return;
    Bind(shader, "GPULIGHTCAPACITY", capacity);
    BindWritable(shader, "RWGPULIGHTCOUNTBUFFER", WriteView(count));
    shader->Dispatch(ctx, 1, 1, 1);
    BindWritable(shader, "RWGPULIGHTCOUNTBUFFER", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
}

void DeferredRenderer::RenderLightListShadowAtlas(RenderContext& ctx, LightEntry& entry, const ShadowPoints& points)
{
    BaseShader* shader = m_shadowsShader ? m_shadowsShader : m_defaultShadowsShader;
    if (!shader || !shader->GetTechniqueByName("RasteriseImperfectShadowMap") || !m_drawCallGenerator ||
        !m_dispatchArguments)
        return;
    D3D11::TextureArrayLease atlas = TakeAtlas(kLightListAtlasSize, kLightListAtlasSlices);
    if (!atlas)
        return;
    ComputeProfileLabel label("GenerateImperfectShadowMaps");
    atlas->ClearUAVUint(kAtlasClearBits);
    Bind(shader, "GPULIGHTBUFFER", entry.m_gpuLightBuffer.Get());
    Bind(shader, "GPULIGHTCOUNTBUFFER", entry.m_gpuLightCountBuffer.Get());
    BindPoints(shader, points);
    Bind(shader, "SHADOWMAPSIZE", kLightListAtlasSize);
    Bind(shader, "NUMSHADOWMAPS", atlas->m_desc.arraySize);
    BindWritable(shader, "RWIMPERFECTSHADOWMAPATLAS", atlas->m_unorderedAccessView.Get());
    m_drawCallGenerator->GenerateDispatch2Literal(m_dispatchArguments.Get(), points.m_pointCountBuffer, 1,
                                                  kPointsPerGroup, kMaxDispatchPoints);
    (void)Run(shader, ctx, "RasteriseImperfectShadowMap", m_dispatchArguments.Get());
    BindWritable(shader, "RWIMPERFECTSHADOWMAPATLAS", nullptr);
    entry.m_imperfectShadowAtlas = std::move(atlas);
    entry.m_imperfectShadowAtlasView = CreateImperfectAtlasView(entry.m_imperfectShadowAtlas);
    // Each light binds its own atlas again when its tiles are lit: several
    // light lists may render before any of them is evaluated.
    BindImperfectAtlas(m_lightingShader, "IMPERFECTSHADOWMAPATLAS", entry.m_imperfectShadowAtlasView.Get());
}

void DeferredRenderer::BindImperfectAtlas(BaseShader* shader, const char* semantic,
                                          Platform::Gpu::ShaderResourceView* view)
{
    Bind(shader, semantic, view);
}

// The atlas views hold their textures: once the frame's atlases go back to
// the cache, no copy of an entry and no effect binding may keep one alive
// (the cache may drop an idle atlas, and its memory must go with it).
void DeferredRenderer::DropImperfectAtlasViews()
{
    for (LightEntryArray* list : {&m_batchedShadowLights, &m_singleShadowLights})
        for (LightEntry& entry : *list)
            entry.m_imperfectShadowAtlasView = nullptr;
    m_scratchEntry.m_imperfectShadowAtlasView = nullptr;
    for (BaseShader* shader : {m_lightingShader, m_defaultLightingShader, m_bufferLightingShader})
    {
        BindImperfectAtlas(shader, "IMPERFECTSHADOWMAPATLAS", nullptr);
        BindImperfectAtlas(shader, "AREALIGHTIMPERFECTSHADOWMAPATLAS", nullptr);
    }
}

// ---- Point-based area lights ------------------------------------------------------------------

void DeferredRenderer::GenerateAreaLightImperfectShadowMaps(RenderContext& ctx, LightEntry& entry, uint32_t size)
{
    LightDescription& light = entry.m_light;
    const uint32_t maps = std::min<uint32_t>(static_cast<uint32_t>(std::max(light.m_shadowGridCells, 0)),
                                             kAreaAtlasSlices);
    BaseShader* shader = m_shadowsShader ? m_shadowsShader : m_defaultShadowsShader;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!light.m_shadowed || light.m_lightType != Scenegraph::LightNode::Area || maps == 0 || !shader || !cache)
        return;
    PointCacheLight* node = RenderLightNodeOf(light);
    ShadowPoints points;
    if (!node || !node->FindShadowPoints(ctx, points))
        return;
    ComputeProfileLabel label("GenerateAreaShadowMap");
    D3D11::TextureArrayLease atlas = TakeAtlas(kAreaAtlasSize, kAreaAtlasSlices);
    D3D11::StructuredBufferLease frames = cache->LeaseStructuredBuffer(kAreaAtlasSlices, kFrameBytes, false, false);
    D3D11::StructuredBufferLease directions =
        cache->LeaseStructuredBuffer(kAreaAtlasSlices, kDirectionBytes, false, false);
    const bool techniques = shader->GetTechniqueByName("GenerateAreaLightImperfectShadowMapTransforms") &&
                            shader->GetTechniqueByName("RasteriseAreaLightImperfectShadowMap");
    if (!atlas || !frames || !directions || !techniques)
        return;
    atlas->ClearUAVUint(kAtlasClearBits);

    Bind(shader, "CELLOFFSETCOUNTBUFFER", points.m_cellOffsetCount);
    BindPoints(shader, points);
    Bind(shader, "AREALIGHTSHADOWMAPSIZE", std::min(size, kAreaAtlasSize));
    BindWritable(shader, "RWAREALIGHTIMPERFECTSHADOWMAPATLAS", atlas->m_unorderedAccessView.Get());
    Bind(shader, "NUMAREALIGHTSHADOWMAPS", maps);
    Bind(shader, "AREALIGHTSHADOWGRIDSIZE", static_cast<uint32_t>(std::max(light.m_shadowGridSize, 1)));
    Bind(shader, "AREALIGHTWORLDTRANSFORM", light.m_transform);
    Bind(shader, "AREALIGHTSCALE", Core::Vector2(light.m_scale.x, light.m_scale.y));
    Bind(shader, "AREALIGHTATTENUATIONDISTANCE", light.m_attenuation);
    // The frames are written first, then read by the splats.
    Bind(shader, "AREALIGHTSAMPLETRANSFORMBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    BindWritable(shader, "RWAREALIGHTSAMPLETRANSFORMBUFFER", WriteView(frames));
    BindWritable(shader, "RWAREALIGHTSAMPLEDIRECTIONBUFFER", WriteView(directions));
    if (shader->SetTechnique(shader->GetTechniqueByName("GenerateAreaLightImperfectShadowMapTransforms")))
        shader->Dispatch(ctx, (maps + kFramesPerGroup - 1) / kFramesPerGroup, 1, 1);
    BindWritable(shader, "RWAREALIGHTSAMPLETRANSFORMBUFFER", nullptr);
    BindWritable(shader, "RWAREALIGHTSAMPLEDIRECTIONBUFFER", nullptr);
    Bind(shader, "AREALIGHTSAMPLETRANSFORMBUFFER", frames.Get());
    Bind(shader, "AREALIGHTSAMPLEDIRECTIONBUFFER", directions.Get());
    Bind(shader, "AREALIGHTSHADOWMAPINDEXOFFSET", 0u);
    const float resolution = static_cast<float>(points.m_gridResolution);
    Bind(shader, "GRIDRESOLUTION", Core::Vector3(resolution, resolution, resolution));
    {
        ComputeProfileLabel rasterise("GenerateAreaShadowMap_RasterisePoints");
        RasteriseAreaLightPoints(ctx, shader, points);
    }
    BindWritable(shader, "RWAREALIGHTIMPERFECTSHADOWMAPATLAS", nullptr);

    entry.m_imperfectShadowAtlas = std::move(atlas);
    entry.m_imperfectShadowAtlasView = CreateImperfectAtlasView(entry.m_imperfectShadowAtlas);
    entry.m_areaLightSampleTransforms = std::move(frames);
    entry.m_areaLightSampleDirections = std::move(directions);
}

// Through the list of populated cells when the cache has its cell volume
// (one group a cell that holds points), else one thread a point.
void DeferredRenderer::RasteriseAreaLightPoints(RenderContext& ctx, BaseShader* shader, const ShadowPoints& points)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::VolumeTexture* cells = points.m_cellOffsetCount;
    m_lastAreaRasterisedCulled = false;
    const bool culled = cells && shader->GetTechniqueByName("GeneratePopulatedCellList") &&
                        shader->GetTechniqueByName("RasteriseAreaLightImperfectShadowMapCulled");
    if (!culled)
    {
        m_drawCallGenerator->GenerateDispatch2Literal(m_dispatchArguments.Get(), points.m_pointCountBuffer, 1,
                                                      kPointsPerGroup, kMaxDispatchPoints);
        (void)Run(shader, ctx, "RasteriseAreaLightImperfectShadowMap", m_dispatchArguments.Get());
        return;
    }
    const uint32_t w = cells->m_desc.width;
    const uint32_t h = cells->m_desc.height;
    const uint32_t d = cells->m_desc.depth;
    D3D11::StructuredBufferLease list = cache->LeaseStructuredBuffer(std::max(w * h * d, 1u), 4, true, false);
    D3D11::RawBufferLease counter = cache->LeaseRawBuffer(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes);
    if (list && counter)
    {
        list->ResetCounter();
        BindWritable(shader, "RWPOPULATEDCELLBUFFER", WriteView(list));
        if (shader->SetTechnique(shader->GetTechniqueByName("GeneratePopulatedCellList")))
            shader->Dispatch(ctx, (w + kCellsPerGroupEdge - 1) / kCellsPerGroupEdge,
                             (h + kCellsPerGroupEdge - 1) / kCellsPerGroupEdge,
                             (d + kCellsPerGroupEdge - 1) / kCellsPerGroupEdge);
        BindWritable(shader, "RWPOPULATEDCELLBUFFER", nullptr);
        list->CopyCountTo(counter);
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
        {
            m_drawCallGenerator->GenerateDispatchRaw(arguments.Get(), counter, 1, kMaxPopulatedCellGroups);
            Bind(shader, "POPULATEDCELLBUFFER", list.Get());
            m_lastAreaRasterisedCulled =
                Run(shader, ctx, "RasteriseAreaLightImperfectShadowMapCulled", arguments.Get());
            Bind(shader, "POPULATEDCELLBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        }
    }
    list.Reset();
    counter.Reset();
}

// Everything EvaluateAreaLightShadowTiles2 reads of a point-based light.
void DeferredRenderer::BindAreaImperfectShadows(BaseShader* shader, const LightEntry& entry)
{
    const LightDescription& light = entry.m_light;
    const uint32_t maps = std::min<uint32_t>(static_cast<uint32_t>(std::max(light.m_shadowGridCells, 0)),
                                             kAreaAtlasSlices);
    Bind(shader, "AREALIGHTSAMPLETRANSFORMBUFFER", entry.m_areaLightSampleTransforms.Get());
    Bind(shader, "AREALIGHTSAMPLEDIRECTIONBUFFER", entry.m_areaLightSampleDirections.Get());
    BindImperfectAtlas(shader, "AREALIGHTIMPERFECTSHADOWMAPATLAS", entry.m_imperfectShadowAtlasView.Get());
    Bind(shader, "NUMAREALIGHTSHADOWMAPS", maps);
    Bind(shader, "AREALIGHTSHADOWGRIDSIZE", static_cast<uint32_t>(std::max(light.m_shadowGridSize, 1)));
    Bind(shader, "AREALIGHTSHADOWMAPINDEXOFFSET", 0u);
    // The edge the maps were splatted at: the light's size held to the
    // atlas's slices, as in the splat (an unheld size would read texels the
    // splat never wrote).
    const uint32_t slice = entry.m_imperfectShadowAtlas ? entry.m_imperfectShadowAtlas->m_desc.width : kAreaAtlasSize;
    Bind(shader, "AREALIGHTSHADOWMAPSIZE", std::min(light.m_shadowMapSize, slice));
    Bind(shader, "AREALIGHTSAMPLINGGRIDSIZE", static_cast<uint32_t>(std::max(light.m_samplingGridSize, 1)));
    Bind(shader, "AREALIGHTATTENUATIONDISTANCE", light.m_attenuation);
    Bind(shader, "AREALIGHTWORLDTRANSFORM", light.m_transform);
}

} // namespace Halvenmark::Fwd
