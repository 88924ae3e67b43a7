// Tiled light evaluation: every lit layer is lit tile by tile, each group of
// lights in two compute steps. A visible pass appends a 16-byte job for
// every listed tile a light (or batch) reaches; the job count becomes the
// group count of an indirect dispatch on the GPU, so no count travels to the
// processor; the evaluation pass then runs one group per job and adds the
// light into the layer's lighting buffer. Point lists (light baking) take
// the same path with groups of 256 points in place of tiles.
#include "Fwd/Render/DeferredRenderer.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightTypes.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/LightingRenderJob.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VolumetricLighting.h"

namespace Halvenmark::Fwd {

namespace {

using ShaderStructures::DeferredLight;
using ShaderStructures::DeferredLightBuffer;

// Stride of one job record. A Direct3D 11 structured buffer's stride has to equal the size of the
// struct the shader declares, so this number and kTileInfoBytes can change only together with the
// HLSL side.
constexpr uint32_t kJobBytes = 16;
constexpr uint32_t kTileInfoBytes = 56;
constexpr uint32_t kMaxDispatchGroups = 4194304;
constexpr uint32_t kPointsPerGroup = DeferredRenderer::kPointsPerGroup;

// Light type codes of a light description beside the shared ones.
constexpr int32_t kTypeMultiPoint = 7;
constexpr int32_t kTypeMeshArea = 8;

// The checks of the two lighting paths (tiles, point lists) report under the
// renderer's name at fixed lines, one set a path, so that a report says
// which path and check it came from wherever the code lives.
constexpr const char* kReportSource = "DeferredRenderer";
struct ReportLines
{
    int skyNode;
    int skyAtlas;
    int shadowLightNode;
};
constexpr ReportLines kTileReportLines{2553, 2588, 2729};
constexpr ReportLines kPointReportLines{3580, 3614, 3685};

// Passes a null name through as a null technique. Callers rely on that to say that nothing is to
// run: EvaluatePointSkyLights keeps its name null for a sky light that has no usable atlas and
// tests the result before it dispatches.
D3D11::ShaderTechnique* Technique(BaseShader* shader, const char* name)
{
    return name ? shader->GetTechniqueByName(name) : nullptr;
}

void RunIndirect(BaseShader* shader, D3D11::ShaderTechnique* technique, RenderContext& ctx,
                 D3D11::DrawIndirectArgumentBuffer* arguments)
{
    // A missing technique or argument buffer turns the pass into a no-op, so an effect that lacks
    // an optional technique simply adds no light for it.
    if (!technique || !arguments)
        return;
    shader->SetTechnique(technique);
    shader->DispatchIndirect(ctx, *arguments);
}

} // namespace

// ---- job evaluation ----------------------------------------------------------------

void DeferredRenderer::EvaluateJobs(BaseShader* shader, RenderContext& ctx, RenderLayer* layer, uint32_t jobCount,
                                    const char* visible, const char* evaluate)
{
    // jobCount is the capacity of the job buffer, one slot per tile or point group, not the number
    // of jobs that will run. A 1920 x 1080 layer has 240 x 135 = 32400 tiles of 8 x 8 pixels, so
    // the lease takes 32400 x 16 = 518400 bytes. How many of those slots are used is known only to
    // the GPU. With no tiles the function ends before a buffer of zero elements is asked for.
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || jobCount == 0)
        return;
    D3D11::StructuredBufferLease jobs = cache->LeaseStructuredBuffer(jobCount, kJobBytes, true, false);
    if (!jobs)
        return;
    // The lease comes from a shared cache, so the counter may still hold the count of an earlier
    // use and must be zero before the visible pass appends. This also covers a missing visible
    // technique: RunIndirect then does nothing, the count copied below is 0 and no job is
    // evaluated.
    jobs->ResetCounter();
    shader->SetWritable("RWLIGHTTILEJOBBUFFER", jobs.Get());
    // The visible pass starts from the layer's own arguments, which UpdateTileDispatchArguments
    // refreshes whenever the tile or point group list is made. m_dispatchArguments is left for the
    // second step, because its contents change with each job list.
    RunIndirect(shader, Technique(shader, visible), ctx, layer->m_tileDispatchArguments.Get());
    // This has to sit between the two dispatches. Any earlier the count would still be zero, and
    // without it the evaluation would run with the group count left by whichever pass filled
    // m_dispatchArguments last.
    m_dispatchArguments->UpdateCountBuffer(jobs);
    shader->SetParam("LIGHTTILEJOBBUFFER", jobs.Get());
    RunIndirect(shader, Technique(shader, evaluate), ctx, m_dispatchArguments.Get());
    // The buffer goes back unbound, so no later pass writes into a buffer
    // that another user of the cache has taken.
    shader->SetWritable("RWLIGHTTILEJOBBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader->SetParam("LIGHTTILEJOBBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    jobs.Reset();
}

// Runs a pass without a visibility step over the layer's listed tiles; the sky, directional and
// ambient passes come this way. The arguments are generated anew on each call because EvaluateJobs
// and the point sky passes overwrite the same m_dispatchArguments. Without a tile count buffer
// there is nothing to size the dispatch from, so the pass is left out.
void DeferredRenderer::DispatchOverListedTiles(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                                               const char* technique)
{
    D3D11::ShaderTechnique* found = Technique(shader, technique);
    if (!found || !layer->m_tileCountBuffer)
        return;
    m_drawCallGenerator->GenerateDispatchRaw(m_dispatchArguments.Get(), layer->m_tileCountBuffer, 1,
                                             kMaxDispatchGroups);
    RunIndirect(shader, found, ctx, m_dispatchArguments.Get());
}

// ---- the inputs every pass of a layer reads ------------------------------------------

void DeferredRenderer::BindLightingInputs(BaseShader* shader, RenderContext& ctx, RenderManager* renderManager,
                                          RenderLayer* layer)
{
    // These bindings serve all passes of the layer, except that EvaluateSingleShadowLights swaps
    // PoissonSamplesBuffer for the grid samples when it meets an area light. Binding again at the
    // start of each layer puts the disc samples back.
    shader->SetParamByName("DirectionalLightBuffer", m_directionalLightBuffer.Get());
    shader->SetParamByName("PoissonSamplesBuffer", m_discSamples.Get());
    shader->SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    shader->SetParam("FRAMEAAINDEX", static_cast<uint32_t>(ctx.m_accumulatedFrames));
    shader->SetParam("LINEARSPACELIGHTING", renderManager->m_linearSpaceLighting ? 1u : 0u);
    layer->BindBuffers(ctx, shader);
    // The passes work with the layer's own camera position, not the one the context came with.
    // Both callers therefore save the camera state before this call and restore it when the layer
    // is done.
    ctx.m_cameraPosition = Core::Vector3(layer->m_cameraPosition[0], layer->m_cameraPosition[1],
                                         layer->m_cameraPosition[2]);
}

// ---- unshadowed lights in batches of 32 -------------------------------------------------

uint32_t DeferredRenderer::UploadLightBatch(D3D11::ConstantBuffer* buffer, const LightEntryArray& lights,
                                            int32_t first, RenderContext& ctx, RenderLayer* layer)
{
    auto* records = static_cast<DeferredLightBuffer*>(buffer->Lock());
    // A failed lock gives an empty mask, which the caller treats like a batch without an accepted
    // light: it skips the dispatch, so no pass reads records that were not written.
    if (!records)
        return 0;
    // The last batch may be short. With 70 lights and batches of 32 the calls start at 0, 32 and
    // 64, and the third takes min(32, 70 - 64) = 6 lights.
    const int32_t count = std::min<int32_t>(kLightsPerBatch, lights.GetCount() - first);
    uint32_t mask = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const LightEntry& entry = lights[first + i];
        if (!layer->AcceptsLight(entry.m_light.m_lightNode, ctx))
            continue;
        // Bit i stands for slot i, and a refused light leaves a gap instead of moving the later
        // ones down. If the third of six lights is refused, the mask is 0b111011 = 0x3B while
        // m_numLights stays 6. The refused slot is not written, so the shader has to go by the
        // mask and not by the count alone. The mask's 32 bits are also why a batch cannot hold
        // more than 32 lights.
        mask |= 1u << i;
        BuildDeferredLight(records->m_lights[i], entry.m_light, ctx);
    }
    records->m_numLights = static_cast<uint32_t>(count);
    buffer->Unlock();
    return mask;
}

// Lights one unshadowed list in batches that reuse a single constant buffer. Each round uploads,
// binds and issues both job steps before the next lock replaces the records, so the order inside
// the loop cannot be split into an upload loop and a dispatch loop.
void DeferredRenderer::EvaluateLightBatches(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                                            const LightEntryArray& lights, D3D11::ConstantBuffer* buffer,
                                            const char* label, const char* evaluate, uint32_t tileCount)
{
    if (lights.GetCount() == 0 || !buffer)
        return;
    ComputeProfileLabel section(label);
    for (int32_t first = 0; first < lights.GetCount(); first += kLightsPerBatch)
    {
        const uint32_t mask = UploadLightBatch(buffer, lights, first, ctx, layer);
        shader->SetParamByName("DeferredLightBuffer", buffer);
        if (mask == 0)
            continue;
        shader->SetParam("AFFECTINGTILEDLIGHTMASK", mask);
        EvaluateJobs(shader, ctx, layer, tileCount, "EvaluateVisibleLightsPerTile", evaluate);
    }
}

// ---- shadow-list lights -----------------------------------------------------------------

void DeferredRenderer::SetLightTextures(BaseShader* shader, const LightEntry& entry)
{
    // All five values are set for each light, also when its textures are null. A parameter keeps
    // its value from one dispatch to the next, so leaving one out would light this light through
    // the previous light's projection or IES texture.
    const Scenegraph::LightDescription& light = entry.m_light;
    shader->SetParam("IESLOOKUPTEXTURE", light.m_iesLookupTexture);
    shader->SetParam("PROJECTLIGHTTEXTURE", light.m_projectionTexture);
    shader->SetParam("PROJECTEDTEXTUREENABLED", light.m_projectionTexture ? 1u : 0u);
    shader->SetParam("TEXTUREPROJECTIONTRANSFORM", light.m_projectionTextureMatrix);
    shader->SetParam("TEXTUREPROJECTIONAMOUNT", light.m_projectionMapAmount);
}

void DeferredRenderer::UploadCurrentLight(BaseShader* shader, const LightEntry& entry, RenderContext& ctx)
{
    // The braces zero the record first, so a field that BuildDeferredLight does not write reaches
    // the shader as 0 and not as stack contents. The record goes up as raw bytes, so its C++
    // layout has to equal the shader's.
    DeferredLight record{};
    BuildDeferredLight(record, entry.m_light, ctx);
    shader->SetRawParam("CURRENTDEFERREDLIGHT", &record, sizeof(record));
    SetLightTextures(shader, entry);
    // The context keeps this light's transform as its world matrix after the return. The layer
    // functions undo that once, after the last light, and not after each one.
    ctx.m_worldMatrix = entry.m_light.m_transform;
    ctx.UpdateWorldMatrices();
}

// Lights that bring their own GPU list (types 7 and 8) are evaluated at
// once; the rest are sorted for the batched and single passes.
void DeferredRenderer::SortShadowLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                                        uint32_t tileCount, bool multiPointShadows, int reportLine)
{
    // Both lists are rebuilt for each layer, since AcceptsLight is asked per layer and may answer
    // differently. m_shadowLights itself stays whole for the layers that follow.
    m_batchedShadowLights.Clear();
    m_singleShadowLights.Clear();
    for (LightEntry& entry : m_shadowLights)
    {
        const Scenegraph::LightDescription& light = entry.m_light;
        if (!light.m_lightNode)
        {
            Core::LogMessage(Core::Assert, kReportSource, reportLine, "lightNode != 0").Stream()
                << "DeferredRenderer: a shadow-list light has no light node";
            continue;
        }
        if (!layer->AcceptsLight(light.m_lightNode, ctx))
            continue;
        if (light.m_lightType == kTypeMultiPoint || light.m_lightType == kTypeMeshArea)
        {
            EvaluateOwnListLight(shader, entry, ctx, layer, tileCount, multiPointShadows);
            continue;
        }
        // There is one parameter each for the projection and IES textures, so a light with either
        // has to go alone. A plain shadowed spot is batched, the same spot with an IES profile
        // goes to the single list, and an area light goes there with or without textures.
        const bool batchable = !light.m_projectionTexture && !light.m_iesLookupTexture &&
                               (light.m_lightType == kTypeOmni || light.m_lightType == kTypeSpot);
        (batchable ? m_batchedShadowLights : m_singleShadowLights).Add(entry);
    }
}

// Evaluates one light whose emitters lie in a GPU buffer of its own; without that buffer it adds
// nothing. A multi-point light has a shadowed and an unshadowed form, a mesh area light has one
// form only. GenerateLightingBuffer passes multiPointShadows as false, so over point lists the
// unshadowed form is used even when the light has an atlas.
void DeferredRenderer::EvaluateOwnListLight(BaseShader* shader, const LightEntry& entry, RenderContext& ctx,
                                            RenderLayer* layer, uint32_t tileCount, bool multiPointShadows)
{
    if (!entry.m_gpuLightBuffer)
        return;
    const bool multiPoint = entry.m_light.m_lightType == kTypeMultiPoint;
    const char* visible = multiPoint ? "EvaluateVisibleTilesForMultiPointLight" : "EvaluateVisibleTilesForMeshAreaLight";
    const char* evaluate = "EvaluateMeshAreaLightTiles";
    // The shadowed form reads the light's own imperfect maps; a shadowed
    // list without them (no point cache found) is lit unshadowed.
    const bool shadowed = multiPoint && multiPointShadows && entry.m_light.m_shadowed && entry.m_imperfectShadowAtlasView;
    if (multiPoint)
        evaluate = shadowed ? "EvaluateMultiPointLightTilesShadowed" : "EvaluateMultiPointLightTiles";
    if (shadowed)
        BindImperfectAtlas(shader, "IMPERFECTSHADOWMAPATLAS", entry.m_imperfectShadowAtlasView.Get());
    UploadCurrentLight(shader, entry, ctx);
    shader->SetParam("GPULIGHTBUFFER", entry.m_gpuLightBuffer.Get());
    shader->SetParam("GPULIGHTCOUNTBUFFER", entry.m_gpuLightCountBuffer.Get());
    // Checked before EvaluateJobs, because otherwise the visible pass would run and append jobs
    // that no evaluation consumes.
    if (!Technique(shader, evaluate))
        return;
    ComputeProfileLabel section("EvaluateTilesForLight", entry.m_light.m_lightNode);
    EvaluateJobs(shader, ctx, layer, tileCount, visible, evaluate);
}

// Groups of four share one upload of their records (and, once shadow tiles
// exist, one tile shadow buffer).
void DeferredRenderer::EvaluateBatchedShadowLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                                                   uint32_t tileCount)
{
    shader->SetParam("SHADOWINTSCALE", kShadowIntScale);
    shader->SetParam("SHADOWINTMASK", kShadowIntMask);
    // Looked up once for the whole list. If either technique is missing, the loop still takes and
    // ends the tile shadow buffers but dispatches no lighting.
    const bool present = Technique(shader, "EvaluateVisibleLightBatchTiles") && Technique(shader, "EvaluateLightBatchPBL");
    for (int32_t first = 0; first < m_batchedShadowLights.GetCount(); first += kShadowBatchSize)
    {
        // The shadow tiles come first: they give each light its byte.
        TileShadowBuffers shadows = TakeTileShadowBuffers(shader, ctx, layer, m_batchedShadowLights, first);
        // BuildDeferredLight packs the light's shadow channel into m_flags through
        // ShadowChannelShift, so records built before the shadow tiles would carry the old
        // channel. All four records are uploaded even for a short group: ten lights make groups of
        // 4, 4 and 2, and the last one has two zeroed records that NUMLIGHTSINBATCH = 2 leaves
        // out.
        DeferredLight records[kShadowBatchSize] = {};
        const int32_t count = std::min<int32_t>(kShadowBatchSize, m_batchedShadowLights.GetCount() - first);
        for (int32_t i = 0; i < count; ++i)
            BuildDeferredLight(records[i], m_batchedShadowLights[first + i].m_light, ctx);
        shader->SetParam("NUMLIGHTSINBATCH", static_cast<uint32_t>(count));
        shader->SetRawParam("DEFERREDLIGHTBATCH", records, sizeof(records));
        if (present)
        {
            ComputeProfileLabel section("EvaluateLightBatch");
            EvaluateJobs(shader, ctx, layer, tileCount, "EvaluateVisibleLightBatchTiles", "EvaluateLightBatchPBL");
        }
        EndTileShadowBuffers(shader, shadows);
    }
}

// Evaluates lights one at a time while groups of four still share one set of tile shadow buffers.
// With six lights, sets are taken at index 0 and 4; the first is ended at index 4 and the second
// after the loop. The first round, and a call with an empty list, end a default-constructed set,
// so EndTileShadowBuffers has to accept an empty one.
void DeferredRenderer::EvaluateSingleShadowLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                                                  uint32_t tileCount)
{
    TileShadowBuffers shadows;
    for (int32_t index = 0; index < m_singleShadowLights.GetCount(); ++index)
    {
        if (index % kShadowBatchSize == 0)
        {
            EndTileShadowBuffers(shader, shadows);
            shadows = TakeTileShadowBuffers(shader, ctx, layer, m_singleShadowLights, index);
        }
        LightEntry& entry = m_singleShadowLights[index];
        // The upload has to follow TakeTileShadowBuffers, as in the batched pass, because the
        // record's flags contain the shadow channel.
        UploadCurrentLight(shader, entry, ctx);
        const char* visible = "EvaluateVisibleTilesForLight";
        const char* evaluate = nullptr;
        switch (entry.m_light.m_lightType)
        {
        case kTypeOmni: evaluate = "EvaluatePointLightPBLTiles"; break;
        case kTypeSpot:
            visible = "EvaluateVisibleTilesForShadowSpotLight";
            evaluate = "EvaluateSpotLightPBLTiles";
            // An area light earlier in the list leaves the grid samples bound under this name, so
            // the spot case puts the disc samples back.
            shader->SetParamByName("PoissonSamplesBuffer", m_discSamples.Get());
            break;
        case kTypeArea:
            evaluate = "EvaluateAreaLightPBLTiles";
            shader->SetParamByName("PoissonSamplesBuffer", m_gridSamples.Get());
            break;
        default: break;
        }
        ComputeProfileLabel section("EvaluateTilesForLight", entry.m_light.m_lightNode);
        EvaluateJobs(shader, ctx, layer, tileCount, visible, evaluate);
    }
    EndTileShadowBuffers(shader, shadows);
}

// ---- sky lights -------------------------------------------------------------------------

SkyLightSource* DeferredRenderer::BindSkyLight(BaseShader* shader, const LightEntry& entry,
                                              RenderManager* renderManager, int reportLine)
{
    // dynamic_cast gives null both for a null owner and for a node of another kind, so one test
    // covers both. The report line is passed in because the tile path and the point path share
    // this function.
    Scenegraph::BaseNode* node = entry.m_light.m_owner;
    auto* sky = dynamic_cast<SkyLightSource*>(node);
    if (!sky)
    {
        Core::LogMessage(Core::Assert, kReportSource, reportLine,
                         "light.m_node && light.m_node->IsAKindOf(SkyLightNode::m_nodeTypeId)")
                .Stream()
            << "DeferredRenderer: a sky-light entry without a sky-light node";
        return nullptr;
    }
    sky->BindSkyParameters(*shader, renderManager);
    return sky;
}

// With a point cache the sky is lit through the imperfect shadow atlas
// alone; without that atlas it adds nothing (the plain path does not stand
// in for it).
bool DeferredRenderer::BindSkyPointCache(BaseShader* shader, SkyLightSource* sky, const char* technique,
                                         int reportLine)
{
    // A missing technique or a sky light without an imperfect atlas is an ordinary state and stays
    // silent; only an effect that has the technique but not the atlas parameter is reported. Both
    // callers answer false by dispatching nothing for this light.
    if (!Technique(shader, technique) || !sky->GetImperfectShadowAtlas())
        return false;
    D3D11::ShaderParam* atlas = shader->GetParamBySemantic("SKYIMPERFECTSHADOWMAPATLAS");
    if (!atlas)
    {
        Core::LogMessage(Core::Assert, kReportSource, reportLine, "imperfectShadowMapAtlasParam->GetVariable() != 0")
                .Stream()
            << "DeferredRenderer: the lighting effect has no imperfect shadow atlas";
        return false;
    }
    atlas->Set(sky->GetImperfectShadowAtlas());
    return true;
}

// Each sky light is a pass of its own and takes one of two routes, point cache or shadow atlas.
// The atlas parameters are replaced for each light, so binding and dispatch have to stay together
// inside the loop. A light with neither a point cache nor a shadow atlas adds nothing.
void DeferredRenderer::EvaluateSkyLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer)
{
    for (const LightEntry& entry : m_skyLights)
    {
        SkyLightSource* sky = BindSkyLight(shader, entry, ctx.m_renderManager, kTileReportLines.skyNode);
        if (!sky)
            continue;
        ComputeProfileLabel section("GenerateSkyLighting", entry.m_light.m_owner);
        if (sky->UsesPointCache(ctx))
        {
            if (BindSkyPointCache(shader, sky, "EvaluateSkyLightPointCache", kTileReportLines.skyAtlas))
                DispatchOverListedTiles(shader, ctx, layer, "EvaluateSkyLightPointCache");
        }
        else if (sky->GetShadowAtlas() && Technique(shader, "EvaluateSkyLight"))
        {
            shader->SetParam("SKYSHADOWMAPATLASTEXTURE", sky->GetShadowAtlas());
            DispatchOverListedTiles(shader, ctx, layer, "EvaluateSkyLight");
        }
    }
}

// Over a point list the sky passes run straight over the point count.
void DeferredRenderer::EvaluatePointSkyLights(BaseShader* shader, RenderContext& ctx,
                                              D3D11::StructuredBuffer* gcountBuffer)
{
    for (const LightEntry& entry : m_skyLights)
    {
        SkyLightSource* sky = BindSkyLight(shader, entry, ctx.m_renderManager, kPointReportLines.skyNode);
        if (!sky)
            continue;
        ComputeProfileLabel section("GenerateSkyLighting", entry.m_light.m_owner);
        const char* technique = nullptr;
        if (sky->UsesPointCache(ctx))
            technique = BindSkyPointCache(shader, sky, "EvaluateSkyLightingPointCache", kPointReportLines.skyAtlas)
                            ? "EvaluateSkyLightingPointCache"
                            : nullptr;
        else if (sky->GetShadowAtlas())
        {
            shader->SetParam("SKYSHADOWMAPATLASTEXTURE", sky->GetShadowAtlas());
            technique = "EvaluateSkyLighting";
        }
        if (!Technique(shader, technique))
            continue;
        // The group count is derived on the GPU from the point count at 256 points a group, so
        // 1000 points need 4 groups. It is generated here because m_dispatchArguments may still
        // hold a job count from the light batches that ran before.
        m_drawCallGenerator->GenerateDispatch(m_dispatchArguments.Get(), gcountBuffer, 0, kPointsPerGroup,
                                              kMaxDispatchGroups);
        RunIndirect(shader, Technique(shader, technique), ctx, m_dispatchArguments.Get());
    }
}

// ---- volumetric lighting ------------------------------------------------------------------

void DeferredRenderer::AccumulateVolumetricLighting(RenderContext& ctx, RenderLayer* layer)
{
    VolumetricLighting* volumetric = layer->GetVolumetricLighting();
    if (!volumetric)
        return;
    ComputeProfileLabel section("AccumulateVolumetricLighting");
    // BeginLayer has to come first, since the accumulate calls below are not told which layer they
    // add to.
    volumetric->BeginLayer(ctx, this, layer);
    for (LightEntryArray* list : {&m_pointSpotLights, &m_areaLights})
    {
        for (const LightEntry& entry : *list)
        {
            if (entry.m_light.m_scatteringIntensity > 0.0f)
                volumetric->AccumulateLight(ctx, this, entry);
        }
    }
    for (const LightEntry& entry : m_shadowLights)
    {
        if (entry.m_light.m_scatteringIntensity <= 0.0f)
            continue;
        // The form depends on the type and the maps at hand. A spot falls back to the unshadowed
        // call when it has no map. An omni light takes the shadowed call even if both of its cubes
        // are null, so that call has to cope with null cubes. Area lights scatter without shadows,
        // and the remaining types add nothing here.
        switch (entry.m_light.m_lightType)
        {
        case kTypeSpot:
            // One of the two maps is enough. A spot with only a variance map has a null depth map,
            // hence the test before m_texture is read.
            if (entry.m_shadowDepthMap || entry.m_varianceShadowMap)
                volumetric->AccumulateSpotLightShadowed(
                    ctx, this, entry, entry.m_shadowDepthMap ? entry.m_shadowDepthMap->m_texture.Get() : nullptr,
                    entry.m_varianceShadowMap);
            else
                volumetric->AccumulateLight(ctx, this, entry);
            break;
        case kTypeOmni:
            volumetric->AccumulatePointLightShadowed(ctx, this, entry, entry.m_pointShadowCube,
                                                     entry.m_variancePointShadowCube);
            break;
        case kTypeArea: volumetric->AccumulateLight(ctx, this, entry); break;
        default: break;
        }
    }
}

// ---- a layer ---------------------------------------------------------------------------

void DeferredRenderer::EvaluateLightTilesForLayers(RenderContext& ctx)
{
    RenderManager* renderManager = ctx.m_renderManager;
    if (!renderManager)
        return;
    Scenegraph::CameraState saved;
    ctx.SaveCameraState(saved);
    for (RenderLayer* layer : renderManager->m_renderLayers)
    {
        if (layer && layer->m_lightingEnabled && layer->m_deferred)
            EvaluateLightTiles(ctx, renderManager, layer);
    }
    ctx.RestoreCameraState(saved);
}

void DeferredRenderer::EvaluateLightTiles(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer)
{
    BaseShader* shader = m_lightingShader;
    if (!layer || !layer->m_colourTarget || !layer->m_normalTarget || !shader || !renderManager)
        return;
    Scenegraph::CameraState saved;
    ctx.SaveCameraState(saved);
    BindLightingInputs(shader, ctx, renderManager, layer);
    // This is the capacity of each job buffer of the layer, so it has to be worked out from the
    // same target as the tile list; BuildTileList also takes the colour target first.
    const uint32_t tileCount = GetTileCount(layer->m_colourTarget->m_desc.width) *
                               GetTileCount(layer->m_colourTarget->m_desc.height);

    EvaluateLightBatches(shader, ctx, layer, m_pointSpotLights, m_pointSpotLightBuffer.Get(),
                         "GenerateNonShadowedLighting", "GenerateLighting", tileCount);
    EvaluateLightBatches(shader, ctx, layer, m_areaLights, m_areaLightBuffer.Get(), "GenerateNonShadowedAreaLighting",
                         "GenerateLightingAreaLights", tileCount);
    EvaluateSkyLights(shader, ctx, layer);
    // GatherLights has already filled this buffer, but the object masks in it are worked out from
    // live data and a bake may have changed them since. The count serves only as a gate here; the
    // upload counts its entries itself.
    if (m_numDirectionalLights > 0)
    {
        UploadDirectionalLights(renderManager);
        DispatchOverListedTiles(shader, ctx, layer, "EvaluateUnshadowedDirectionalLights");
    }
    // Rim lighting uses the job path without any light record. Both techniques are required up
    // front, since the first step alone would only fill a job list.
    if (Technique(shader, "AnalyseRimLightingTiles") && Technique(shader, "GenerateRimLighting"))
        EvaluateJobs(shader, ctx, layer, tileCount, "AnalyseRimLightingTiles", "GenerateRimLighting");
    // The sort has to come first, because the next two calls read the lists it fills. The true
    // allows multi-point lights to use their imperfect shadow maps.
    SortShadowLights(shader, ctx, layer, tileCount, true, kTileReportLines.shadowLightNode);
    EvaluateBatchedShadowLights(shader, ctx, layer, tileCount);
    EvaluateSingleShadowLights(shader, ctx, layer, tileCount);
    AccumulateVolumetricLighting(ctx, layer);

    // The lighting jobs have to see the caller's camera, so the state is restored and the matrices
    // derived from it are rebuilt before they run. Until then the context still holds the world
    // matrix of the last light uploaded.
    ctx.RestoreCameraState(saved);
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    for (LightingRenderJob* job : renderManager->m_lightingJobs)
    {
        if (job && job->AppliesToLayer(layer))
            job->ApplyLighting(ctx, renderManager, layer);
    }
}

// ---- point lists ---------------------------------------------------------------------------

// One record per group of 256 points, listed through the tile info
// buffer's counter; its count replaces the layer's tile count.
D3D11::StructuredBufferLease DeferredRenderer::GeneratePointGroups(BaseShader* shader, RenderContext& ctx,
                                                                   RenderLayer* layer, uint32_t groups)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return {};
    D3D11::StructuredBufferLease tileInfo = cache->LeaseStructuredBuffer(groups, kTileInfoBytes, true, false);
    if (!tileInfo)
        return {};
    tileInfo->ResetCounter();
    if (D3D11::ShaderTechnique* technique = Technique(shader, "GenerateTileData"))
    {
        shader->SetWritable("RWDEFERREDTILEINFOBUFFER", tileInfo.Get());
        shader->SetTechnique(technique);
        shader->Dispatch(ctx, groups, 1, 1);
        // Unbound straight after the dispatch, because Direct3D 11 does not let a buffer be bound
        // for writing and reading at once, and the passes that follow read it as
        // DEFERREDTILEINFOBUFFER.
        shader->SetWritable("RWDEFERREDTILEINFOBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        layer->m_tileCountBuffer.Reset();
        layer->m_tileCountBuffer = cache->LeaseRawBuffer(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes);
        if (layer->m_tileCountBuffer)
        {
            // The count is copied before the arguments are updated, since the visible passes of
            // EvaluateJobs start from those arguments.
            tileInfo->CopyCountTo(layer->m_tileCountBuffer);
            layer->UpdateTileDispatchArguments();
        }
    }
    shader->SetParam("DEFERREDTILEINFOBUFFER", tileInfo.Get());
    shader->SetParam("DEFERREDTILEINFOCOUNTBUFFER", layer->m_tileCountBuffer);
    // The caller has to hold this lease until its last pass over the points is issued. Once it is
    // given back, the cache may hand the buffer to another user while later passes still need it.
    return tileInfo;
}

// The layer supplies the light filter, the camera position and the bound buffers, while the points
// come from gbuffer. The layer's tile count buffer and dispatch arguments are replaced by those of
// the point groups, so its tile list has to be built again before its tiles can be lit.
void DeferredRenderer::GenerateLightingBuffer(D3D11::StructuredBuffer* lightingBuffer, RenderContext& ctx,
                                              RenderManager* renderManager, D3D11::StructuredBuffer* gbuffer,
                                              D3D11::StructuredBuffer* gcountBuffer, RenderLayer* layer, int32_t mode)
{
    BaseShader* shader = m_bufferLightingShader ? m_bufferLightingShader : m_csBuffersShader;
    if (!shader || !layer || !renderManager || !gbuffer || !gcountBuffer)
        return;
    ComputeProfileLabel section("GenerateLightingBuffer");
    Scenegraph::CameraState saved;
    ctx.SaveCameraState(saved);
    BindLightingInputs(shader, ctx, renderManager, layer);
    // The mode says which of two layouts gbuffer has. The other parameter is set to null, so a
    // buffer from an earlier call does not stay bound; a mode other than 0 or 1 binds neither.
    shader->SetParam("DEFERREDGBUFFER", mode == 0 ? gbuffer : nullptr);
    shader->SetParam("DEFERREDPBGIGBUFFER", mode == 1 ? gbuffer : nullptr);
    shader->SetParam("DEFERREDGCOUNTBUFFER", gcountBuffer);
    shader->SetParam("USEPBGIBUFFER", mode == 1 ? 1u : 0u);
    // Points are lit from a view whose inverse is their grid's placement.
    if (mode == 1)
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("POINTGRIDTOWORLD"))
            param->Set(ctx.m_inverseView);
    shader->SetWritable("RWLIGHTINGMSAABUFFER", lightingBuffer);

    const uint32_t groups = GetPointGroupCount(gbuffer->m_elementCount);
    D3D11::StructuredBufferLease tileInfo = GeneratePointGroups(shader, ctx, layer, groups);

    const Core::Vector4 ambient = SumLightAmbient(ctx);
    // The largest channel decides: an ambient sum of (0, 0.002, 0) runs the pass, while (0.0005,
    // 0.0005, 0.0005) is left out although its channels add up to more than 0.001.
    if (std::max({ambient.x, ambient.y, ambient.z}) > 0.001f && Technique(shader, "EvaluateUnshadowedAmbientLights"))
    {
        shader->SetParam("AMBIENTCOLOUR", ambient);
        DispatchOverListedTiles(shader, ctx, layer, "EvaluateUnshadowedAmbientLights");
    }
    EvaluateLightBatches(shader, ctx, layer, m_pointSpotLights, m_pointSpotLightBuffer.Get(),
                         "GenerateNonShadowedLighting", "GenerateLighting", groups);
    EvaluateLightBatches(shader, ctx, layer, m_areaLights, m_areaLightBuffer.Get(), "GenerateNonShadowedAreaLighting",
                         "GenerateLightingAreaLights", groups);
    EvaluatePointSkyLights(shader, ctx, gcountBuffer);
    if (m_numDirectionalLights > 0)
    {
        UploadDirectionalLights(renderManager);
        DispatchOverListedTiles(shader, ctx, layer, "EvaluateUnshadowedDirectionalLights");
    }
    SortShadowLights(shader, ctx, layer, groups, false, kPointReportLines.shadowLightNode);
    EvaluateBatchedShadowLights(shader, ctx, layer, groups);
    EvaluateSingleShadowLights(shader, ctx, layer, groups);

    tileInfo.Reset();
    ctx.RestoreCameraState(saved);
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    for (LightingRenderJob* job : renderManager->m_lightingJobs)
    {
        if (job)
            job->EvaluateBufferLighting(lightingBuffer, ctx, renderManager, gbuffer, gcountBuffer, layer, mode);
    }
}

} // namespace Halvenmark::Fwd
