// The deferred renderer's composition of lit layers (by tile class, or a
// debug view instead), light scattering, and the lighting output a caller
// asks for one layer.

#include "Fwd/Render/DeferredRenderer.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VolumetricLighting.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

using namespace DeferredOutputSteps;

namespace {

// A light mask with every bit set. SumLightAmbient compares ComputeLightMask's result with it, so
// a light that misses even one bit is left out of the ambient sum.
constexpr uint32_t kAllObjects = 0xFFFFFFFFu;
// The light type whose main colour is itself the ambient term; other types contribute their
// separate ambient colour.
constexpr int32_t kOmniAmbientLight = 4;
// Two triangles of three vertices. It sizes the tile geometry and also scales the tile count into
// the indirect draw's vertex count, so both uses must agree.
constexpr uint32_t kVerticesPerTile = 6;
// The tile analysis runs one thread per tile, 8 x 8 tiles a group.
constexpr uint32_t kTilesPerGroupSide = 8;

// Tile classes, each with its list's write view and its composite.
struct TileClass
{
    const char* listSemantic;
    const char* technique;
};
// The row index ties everything together: lists[i] in CompositeTiles is written through row i's
// semantic and drawn with row i's technique. Rows may be reordered, but the two strings of a row
// must stay paired, and kTileClassCount must equal the number of rows.
constexpr TileClass kTileClasses[] = {
    {"RWUNLITTILEBUFFER", "CompositeLightingMSAAUnlit"},
    {"RWLITTILEBUFFER", "CompositeLightingNoMSAA"},
    {"RWLITTILEMSAABUFFER", "CompositeLightingMSAA"},
};
constexpr int kTileClassCount = 3;

// A shader without the semantic is left alone. A null manager sets a null buffer rather than
// leaving the previous one bound.
void SetMaterialBuffer(BaseShader* shader, RenderManager* renderManager)
{
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("MATERIALPARAMETERSBUFFER"))
        param->Set(renderManager ? renderManager->m_materialBuffer.Get() : nullptr);
}

Core::Vector4 LayerAmbient(const RenderLayer* layer)
{
    const float* a = layer->m_ambientColour;
    return Core::Vector4(a[0], a[1], a[2], a[3]);
}

} // namespace

// Null means that no debug view applies, and CompositeLayer then runs the normal tile composite.
// The order of the tests matters: mode 1 shows normals whatever standardView says, and only then
// does a non-standard view override the mode. Mode 9 thus gives ShowMetallicnessMSAA with
// standardView set, but ShowColoursMSAA without it.
const char* DeferredRenderer::GetDebugViewTechnique(int32_t viewMode, bool standardView, bool multisampled)
{
    if (viewMode == 1)
        return "ShowNormalsMSAA";
    if (!standardView)
        return "ShowColoursMSAA";
    switch (viewMode)
    {
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 11:
    case 13:
    case 16:
        return "ShowColoursMSAA";
    case 7:
        // Without multisampling every lit sample is unique: nothing to show.
        return multisampled ? "ShowUniqueMSAALitSamples" : nullptr;
    case 9:
        return "ShowMetallicnessMSAA";
    case 10:
        return "ShowRoughnessMSAA";
    case 12:
        return "ShowDiffuseLightMap";
    case 14:
        return "ShowSpecularColoursMSAA";
    case 15:
        return "ShowMotionVectors";
    // Modes such as 0 and 6 end here and get the ordinary lit image.
    default:
        return nullptr;
    }
}

// Adds up all four components, the fourth included: (0.1, 0.1, 0.1, 1) and (0.2, 0, 0, 1) give
// (0.3, 0.1, 0.1, 2). An empty light list gives zero. Without a render manager no mask can be
// computed, so every light is counted.
Core::Vector4 DeferredRenderer::SumLightAmbient(RenderContext& ctx)
{
    Core::Vector4 sum(0.0f, 0.0f, 0.0f, 0.0f);
    RenderManager* renderManager = ctx.m_renderManager;
    for (const Scenegraph::LightDescription& light : ctx.m_lightList)
    {
        // Only lights that reach every object light the whole layer evenly.
        if (renderManager && renderManager->ComputeLightMask(light.m_lightNode) != kAllObjects)
            continue;
        const float* c = light.m_lightType == kOmniAmbientLight ? light.m_colour : light.m_ambientColour;
        sum = sum + Core::Vector4(c[0], c[1], c[2], c[3]);
    }
    return sum;
}

// ---- Composite ------------------------------------------------------------------------

void DeferredRenderer::Composite(RenderContext& ctx, bool early)
{
    // Lives until the function returns and so spans the whole loop, in which CompositeLayer
    // overwrites the context's current layer.
    const SavedViewState saved(ctx);
    // The default is stored in the member, not just used for this call, so later calls find it
    // already set.
    if (!m_compositingShader)
        m_compositingShader = m_defaultCompositingShader;
    BaseShader* shader = m_compositingShader;
    RenderManager* renderManager = ctx.m_renderManager;
    if (!shader || !renderManager)
        return;
    SetMaterialBuffer(shader, renderManager);
    // Computed once because it depends on the light list alone; CompositeLayer adds each layer's
    // own ambient to it.
    const Core::Vector4 lightAmbient = SumLightAmbient(ctx);
    for (RenderLayer* layer : renderManager->m_renderLayers)
    {
        // The early flag splits the layers between two kinds of call: a layer is handled only by
        // the call whose flag equals its own. This test also guarantees a non-null colour target
        // to both branches below.
        if (!layer || !layer->m_lightingEnabled || !layer->m_colourTarget || layer->m_compositeEarly != early)
            continue;
        // CompositeTiles reads the element count of this buffer without testing it again, so
        // layers lacking one must take the other branch.
        if (layer->m_tileInfoBuffer)
            CompositeLayer(ctx, renderManager, layer, shader, lightAmbient);
        else
            CompositeBackground(layer);
    }
}

void DeferredRenderer::CompositeBackground(RenderLayer* layer)
{
    // Nothing was drawn into the layer's G-buffer this frame, so it has no
    // tile lists: every pixel is background, which the unlit composite takes
    // from the colour target as it was cleared. Without this the layer would
    // show whatever its composite target held before.
    D3D11::RenderTarget* composite = layer->m_compositionBuffer;
    D3D11::RenderTarget* colour = layer->m_colourTarget;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!composite || !context || !composite->m_texture || !colour->m_texture)
        return;
    const Platform::Gpu::Texture2DDesc& to = composite->m_desc;
    const Platform::Gpu::Texture2DDesc& from = colour->m_desc;
    // CopyResource copies whole resources and needs matching dimensions and sample counts and
    // compatible formats. Asking for equal formats is stricter than that. On a mismatch the
    // composite target keeps its contents.
    if (to.width != from.width || to.height != from.height || to.format != from.format ||
        to.sampleDesc.count != from.sampleDesc.count)
        return;
    GpuLabel label("CompositeBackgroundForLayer");
    context->CopyResource(composite->m_texture->m_texture.Get(), colour->m_texture->m_texture.Get());
}

void DeferredRenderer::CompositeLayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer,
                                      BaseShader* shader, const Core::Vector4& lightAmbient)
{
    GpuLabel label("CompositeLightingForLayer");
    ctx.m_currentRenderLayer = layer;
    // Two sources make up the total: the layer's own ambient colour and the sum over the lights
    // that reach every object.
    shader->SetParam("TOTALAMBIENTCOLOUR", LayerAmbient(layer) + lightAmbient);
    // See-through surfaces of the G-buffer are laid over what it was cleared
    // to, as the forward colour pass blends them over its cleared target.
    shader->SetParam("GBUFFERCLEARCOLOUR", layer->GetGBufferClearColour(renderManager));
    layer->BindBuffers(ctx, shader);
    // The motion view reads the multisample view only.
    SetInt(shader, "MOTIONBUFFERPRESENT", SampleCount(layer->m_motionTarget) > 1 ? 1 : 0);
    D3D11::RenderTarget* composite = layer->m_compositionBuffer;
    const char* debugView = GetDebugViewTechnique(renderManager->m_viewMode, renderManager->m_standardView,
                                                  renderManager->m_multisampling);
    if (debugView)
    {
        if (PushTarget(composite))
        {
            (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad, debugView);
            // Popped only after a successful push, so that the target stack stays balanced.
            PopTarget();
        }
    }
    else if (composite)
    {
        // The null test on this branch is needed because CompositeTiles clears the target without
        // checking it.
        CompositeTiles(ctx, layer, shader);
    }
    // Bound for reading only after the drawing into it is over, since Direct3D 11 does not allow a
    // resource to be a render target and a shader input at the same time.
    SetTexture(shader, "COMPOSITEBUFFER", composite ? composite->m_texture.Get() : nullptr);
    CompositeOIT(ctx, layer);
}

// Sorts the tiles on the GPU and then shades them by class: one compute pass appends each tile's
// entry to a list, and one indirect draw per list runs the technique for that class. The CPU never
// learns how many tiles each class received.
void DeferredRenderer::CompositeTiles(RenderContext& ctx, RenderLayer* layer, BaseShader* shader)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::RenderTarget* composite = layer->m_compositionBuffer;
    const uint32_t tiles = layer->m_tileInfoBuffer->m_elementCount;
    const uint32_t tilesX = GetTileCount(layer->m_colourTarget->m_desc.width);
    const uint32_t tilesY = GetTileCount(layer->m_colourTarget->m_desc.height);
    if (!cache || !m_tileGeometry || tiles == 0)
        return;
    // A single count buffer serves all three draws, because DrawTileClass refills it from its own
    // list before using it.
    D3D11::RawBufferLease count = cache->LeaseRawBuffer(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes);
    D3D11::StructuredBufferLease lists[kTileClassCount];
    // Each list has room for every tile, since a whole layer may fall into one class.
    for (D3D11::StructuredBufferLease& list : lists)
        list = cache->LeaseStructuredBuffer(tiles, sizeof(uint32_t), true, false);
    // Sized for the full layer: 100 tiles make 200 triangles and 600 vertices.
    m_tileGeometry->m_primitiveCount = 2 * tiles;
    m_tileGeometry->m_vertexCount = kVerticesPerTile * tiles;

    // All leases or nothing: if one fails, the target is neither cleared nor drawn.
    if (count && lists[0] && lists[1] && lists[2])
    {
        // Every tile goes into exactly one list; the counters start at 0.
        if (D3D11::ShaderTechnique* analyse = shader->GetTechniqueByName("AnalyseCompositeTiles"))
        {
            for (int i = 0; i < kTileClassCount; ++i)
                if (D3D11::ShaderParam* param = shader->GetParamBySemantic(kTileClasses[i].listSemantic))
                    param->Set(lists[i]->m_unorderedAccessView.Get(), 0);
            shader->SetTechnique(analyse);
            // Rounds up so that a partial group at the right or bottom edge is still dispatched:
            // 30 tiles across give (30 + 7) / 8 = 4 groups, whose 32 threads run two past the
            // edge.
            shader->Dispatch(ctx, (tilesX + kTilesPerGroupSide - 1) / kTilesPerGroupSide,
                             (tilesY + kTilesPerGroupSide - 1) / kTilesPerGroupSide, 1);
            // The write views must be released before the draws read the same lists, as Direct3D
            // 11 will not keep a resource bound for both.
            for (const TileClass& tileClass : kTileClasses)
                if (D3D11::ShaderParam* param = shader->GetParamBySemantic(tileClass.listSemantic))
                    param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
        }
        composite->Clear(1.0f, 1.0f, 1.0f, 1.0f);
        if (PushTarget(composite))
        {
            for (int i = 0; i < kTileClassCount; ++i)
                DrawTileClass(ctx, shader, lists[i], count, kTileClasses[i].technique);
            PopTarget();
        }
    }
    // Returned only after the last draw that reads them.
    for (D3D11::StructuredBufferLease& list : lists)
        list.Reset();
    count.Reset();
}

void DeferredRenderer::DrawTileClass(RenderContext& ctx, BaseShader* shader, D3D11::StructuredBuffer* list,
                                     D3D11::RawBuffer* count, const char* technique)
{
    // If the technique is missing, this class is skipped and its tiles keep the white that
    // CompositeTiles cleared the target to.
    D3D11::ShaderTechnique* found = shader->GetTechniqueByName(technique);
    if (!found || !m_drawCallGenerator || !m_tileDrawArguments)
        return;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("COMPOSITETILEBUFFER"))
        param->Set(list);
    // Must precede the argument generation, as the shared count buffer still holds the previous
    // class's count. A list of 40 tiles becomes a draw of 40 * 6 = 240 vertices.
    list->CopyCountTo(count);
    m_drawCallGenerator->GenerateDrawRaw(m_tileDrawArguments.Get(), count, kVerticesPerTile);
    shader->SetTechnique(found);
    (void)m_tileGeometry->DrawIndirect(ctx, shader, nullptr, m_tileDrawArguments.Get());
    // The list is about to go back to the cache, so the shader must not keep it bound.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("COMPOSITETILEBUFFER"))
        param->Set(static_cast<D3D11::StructuredBuffer*>(nullptr));
}

// ---- Lighting output for one layer ------------------------------------------------------

void DeferredRenderer::OutputLightingBuffer(D3D11::RenderTarget* target, RenderContext& ctx,
                                            RenderManager* renderManager, RenderLayer* layer)
{
    BaseShader* shader = GetCurrentCompositingShader();
    if (!shader || !layer)
        return;
    SetMaterialBuffer(shader, renderManager);
    GpuLabel label("CompositeLightingForLayer");
    // Nothing here puts the former layer back, so the context still points at this one when the
    // caller resumes.
    ctx.m_currentRenderLayer = layer;
    // Unlike CompositeLayer, this leaves out the ambient of the lights and passes the layer's own
    // colour alone.
    shader->SetParam("TOTALAMBIENTCOLOUR", LayerAmbient(layer));
    shader->SetParam("GBUFFERCLEARCOLOUR", layer->GetGBufferClearColour(renderManager));
    layer->BindBuffers(ctx, shader);
    if (PushTarget(target))
    {
        (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad, "OutputLightingBuffer");
        PopTarget();
    }
}

// ---- Scattering -----------------------------------------------------------------------

uint32_t DeferredRenderer::BuildScatteringChunk(ShaderStructures::DeferredLightBuffer& out, RenderContext& ctx,
                                                const RenderLayer* layer, int32_t begin)
{
    // Cuts the last chunk to the list: with 10 lights and a batch of 4, begin 8 gives min(12, 10)
    // = 10, hence two lights.
    const int32_t end = std::min(begin + int32_t(kLightsPerBatch), m_scatteringLights.GetCount());
    uint32_t written = 0;
    for (int32_t i = std::max(begin, 0); i < end; ++i)
    {
        const Scenegraph::LightDescription& light = m_scatteringLights[i].m_light;
        if (!layer->AcceptsLight(light.m_lightNode, ctx))
            continue;
        // A light the layer's volumetric accumulator integrates scatters
        // there already.
        if (const VolumetricLighting* volumetric = layer->GetVolumetricLighting();
            volumetric && volumetric->AffectsLight(light.m_lightNode))
            continue;
        // The index advances only for accepted lights, so the entries are packed from 0 without
        // gaps and cannot outnumber the batch.
        BuildDeferredLight(out.m_lights[written++], light, ctx);
    }
    // Entries from this count onwards are not written, so readers must stop at it.
    out.m_numLights = written;
    return written;
}

void DeferredRenderer::RenderScattering(RenderContext& ctx)
{
    BaseShader* shader = m_lightingShader;
    RenderManager* renderManager = ctx.m_renderManager;
    if (!shader || !renderManager || m_scatteringLights.GetCount() == 0)
        return;
    const SavedViewState saved(ctx);
    for (RenderLayer* layer : renderManager->m_renderLayers)
    {
        if (!layer || layer->m_worldPositionTarget || !layer->m_lightingEnabled || !layer->m_tileInfoBuffer)
            continue;
        (void)ScatterLayer(ctx, renderManager, layer, shader);
    }
}

// Returns how many draws succeeded, which is 0 if the light buffer is missing or the target cannot
// be pushed.
int32_t DeferredRenderer::ScatterLayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer,
                                       BaseShader* shader)
{
    GpuLabel label("GenerateLightScattering");
    layer->BindBuffers(ctx, shader);
    ctx.UpdateWorldMatrices();
    SetMaterialBuffer(shader, renderManager);
    SetInt(shader, "FRAMEAAINDEX", ctx.m_accumulatedFrames);
    SetInt(shader, "LINEARSPACELIGHTING", renderManager->m_linearSpaceLighting ? 1 : 0);
    // The buffer is tested first, so nothing has been pushed when this returns early and no pop is
    // owed.
    if (!m_scatteringLightBuffer || !PushTarget(layer->m_compositionBuffer))
        return 0;
    int32_t draws = 0;
    // Steps through the unfiltered list: 10 lights with a batch of 4 start chunks at 0, 4 and 8,
    // for at most three draws.
    for (int32_t begin = 0; begin < m_scatteringLights.GetCount(); begin += int32_t(kLightsPerBatch))
    {
        auto* buffer = static_cast<ShaderStructures::DeferredLightBuffer*>(m_scatteringLightBuffer->Lock());
        // Leaves the loop rather than the function, so that the target is still popped below.
        if (!buffer)
            break;
        const uint32_t written = BuildScatteringChunk(*buffer, ctx, layer, begin);
        // Unlocked before the empty test, so that a skipped chunk does not leave the buffer locked
        // for the next pass of the loop.
        m_scatteringLightBuffer->Unlock();
        // A chunk of lights the layer does not take costs no draw.
        if (written == 0)
            continue;
        if (D3D11::ShaderParam* param = shader->GetParamByName("DeferredLightBuffer"))
            param->Set(m_scatteringLightBuffer.Get());
        draws += DrawWithTechnique(ctx, shader, m_fullScreenQuad, "RenderScattering") ? 1 : 0;
    }
    PopTarget();
    return draws;
}

} // namespace Halvenmark::Fwd
