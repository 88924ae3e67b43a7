// The deferred renderer's order-independent transparency and accumulation:
// per-pixel sample lists of transparent deferred surfaces (offsets handed
// out, sorted, reduced to tile depth bounds, composited), alpha fragments
// sorted and blended over each layer, and sub-frames summed and averaged.
#include "Fwd/Render/DeferredRenderer.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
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
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

using namespace DeferredOutputSteps;

namespace {

using Format = Platform::Gpu::Format;

// The counter is a small buffer of 4 elements of size 4. GenerateLayerOITOffsets leases it, clears
// it to zero and gives it back as soon as its one dispatch has been issued.
constexpr uint32_t kCounterElements = 4;
constexpr uint32_t kCounterElementSize = 4;
// Element size of the sample location buffer, which SortOITSamples takes with as many elements as
// the sample buffer has.
constexpr uint32_t kSampleLocationSize = 4;
constexpr uint32_t kTileDepthLevels = 3;
// The three targets of one level of tile depth bounds: world minimum and
// maximum x, maximum y and z, and the depth range.
constexpr Format kTileDepthFormats[3] = {Format::R32G32B32A32_Float, Format::R32G32_Float, Format::R16G16_Float};
// Indexed in step with kTileDepthFormats: target i of one level is bound under name i as the input
// of the next level, so the two arrays have to keep the same order.
constexpr const char* kTileDepthSemantics[3] = {"MINXYZMAXXBUFFER", "MAXYZBUFFER", "MINMAXDEPTHBUFFER"};

// Ends the three leases of a level, first to last.
void EndLevel(D3D11::RenderTargetLease (&targets)[3])
{
    for (D3D11::RenderTargetLease& target : targets)
        target.Reset();
}

// A null target binds a null texture, which is how DownsampleOITDepths takes its inputs off the
// shader again.
void SetTarget(BaseShader* shader, const char* semantic, D3D11::RenderTarget* target)
{
    SetTexture(shader, semantic, target ? target->m_texture.Get() : nullptr);
}

// A null texture gives a null view, so a caller can pass on what the cache returned without
// testing it first.
Platform::Gpu::UnorderedAccessView* WriteView(D3D11::Texture* texture)
{
    return texture ? texture->m_unorderedAccessView.Get() : nullptr;
}

Platform::Gpu::UnorderedAccessView* WriteView(D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_unorderedAccessView.Get() : nullptr;
}

// Returns a bare pointer and no lease, so the caller has to wrap it itself, as
// GenerateLayerOITOffsets does once its pass is over. The one format is passed for all three
// format arguments.
D3D11::Texture* UavTexture(D3D11::RenderTargetCache* cache, uint32_t width, uint32_t height, Format format)
{
    return cache->GetTexture(width, height, format, format, 1, true, format);
}

// The same, lent for one pass.
D3D11::TextureLease LeaseUavTexture(D3D11::RenderTargetCache* cache, uint32_t width, uint32_t height, Format format)
{
    return cache->LeaseTexture(width, height, format, format, 1, true, format);
}

// Binds the three targets together, with no depth target. The result is false when there are no
// render services or the push fails, and PopTarget may follow only a true result, or the stack
// would lose an entry it still needs. The leases stay with the caller, who must keep them until
// the pop.
bool PushTargets(const D3D11::RenderTargetLease (&targets)[3])
{
    RenderServices* services = RenderServices::Current();
    D3D11::RenderTarget* const bound[3] = {targets[0], targets[1], targets[2]};
    return services && services->TargetStack().Push(bound, 3, nullptr, false);
}

// The three targets of a level of `width` x `height`; false (and nothing
// kept) when the cache cannot give all three.
bool TakeTileDepthLevel(D3D11::RenderTargetCache* cache, uint32_t width, uint32_t height,
                        D3D11::RenderTargetLease (&targets)[3])
{
    // Halving a small size can reach zero, which is no valid texture size, so each side is held at
    // 1 or more. A layer 5 pixels wide asks for 5 >> 1 = 2, then 5 >> 2 = 1, then 5 >> 3 = 0,
    // which becomes 1.
    for (uint32_t i = 0; i < 3; ++i)
        targets[i] = cache->LeaseRenderTarget(std::max(width, 1u), std::max(height, 1u), kTileDepthFormats[i], 1);
    if (targets[0] && targets[1] && targets[2])
        return true;
    // Some of the three may have been granted, so all are given back and the caller finds an empty
    // array.
    EndLevel(targets);
    return false;
}

} // namespace

// A lighting shader that has been set wins over the default one. The result is null when neither
// exists, so each caller in the sample-list passes tests it before use.
BaseShader* DeferredRenderer::GetCurrentLightingShader() const
{
    return m_lightingShader ? m_lightingShader : m_defaultLightingShader;
}

// ---- Sample lists of transparent deferred surfaces --------------------------------

void DeferredRenderer::GenerateOITOffsetCountTexture(RenderContext& ctx, RenderManager* renderManager)
{
    // Layers without a colour target or a count buffer are passed over. The colour target gives
    // the size of the offset textures and the count buffer is the input of the pass, and
    // GenerateLayerOITOffsets uses both without testing them again.
    BaseShader* shader = GetCurrentLightingShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !renderManager || !cache)
        return;
    for (RenderLayer* layer : renderManager->m_renderLayers)
    {
        if (layer && layer->m_colourTarget && layer->m_oitCountBuffer)
            GenerateLayerOITOffsets(ctx, shader, cache, layer);
    }
}

// Makes the per-pixel and per-tile offset textures of one layer with a single compute dispatch.
// Both are bare pointers until they are wrapped in leases near the end, so a return added in
// between would leave them with no lease to give them back.
void DeferredRenderer::GenerateLayerOITOffsets(RenderContext& ctx, BaseShader* shader,
                                               D3D11::RenderTargetCache* cache, RenderLayer* layer)
{
    const uint32_t width = layer->m_colourTarget->m_desc.width;
    const uint32_t height = layer->m_colourTarget->m_desc.height;
    const uint32_t tilesX = GetTileCount(width), tilesY = GetTileCount(height);

    // The sample buffer comes first: the offsets are handed out within it.
    if (!layer->m_oitSampleBuffer)
        layer->m_oitSampleBuffer = cache->LeaseStructuredBuffer(GetOITSampleCapacity(width, height), kOITSampleSize,
                                                                false, false);
    D3D11::Texture* pixelOffsets = UavTexture(cache, width, height, Format::R32G32_Uint);
    D3D11::Texture* tileOffsets = UavTexture(cache, tilesX, tilesY, Format::R32G32_Uint);
    D3D11::StructuredBufferLease counter =
        cache->LeaseStructuredBuffer(kCounterElements, kCounterElementSize, false, false);
    // The pass hands out offsets from this counter, and a buffer from the cache may still hold
    // values from an earlier use, so it has to start at zero.
    if (counter)
        counter->ClearUAVUint(0);

    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("GenerateOITOffsetCountTexture");
    if (technique && pixelOffsets && tileOffsets && counter && layer->m_oitSampleBuffer)
    {
        D3D11::RenderTarget* counts = layer->m_oitCountBuffer;
        // A count buffer with one sample is bound as a plain texture. One with more, say 4, leaves
        // that slot null and is read through its multisample view, and OITCOUNTSSAMPLES tells the
        // shader which case it has.
        const uint32_t countSamples = std::max(1u, SampleCount(counts));
        SetTexture(shader, "OITCOUNTSTEXTURE", countSamples == 1 ? counts->m_texture.Get() : nullptr);
        SetView(shader, "MSAACOUNTSTEXTURE", MultisampleView(counts));
        SetInt(shader, "OITCOUNTSSAMPLES", static_cast<int32_t>(countSamples));
        shader->SetParam("OITPIXELSIZE", std::pair<uint32_t, uint32_t>(width, height));
        // The limit comes from the buffer itself and not from a fresh capacity calculation. A
        // sample buffer the layer already held is kept as it is, so its element count is the one
        // figure sure to match it.
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("OITSAMPLECAPACITY"))
            param->Set(layer->m_oitSampleBuffer->m_elementCount);
        shader->SetParam("RWTILEOITOFFSETCOUNTTEXTURE", WriteView(pixelOffsets), 0u);
        shader->SetParam("RWTILEMSAAOFFSETCOUNTTEXTURE", WriteView(tileOffsets), 0u);
        shader->SetParam("RWCOUNTERBUFFER", WriteView(counter), 0u);
        shader->SetTechnique(technique);
        // One thread group is started per tile, so the group counts are the size of the tile
        // offset texture.
        shader->Dispatch(ctx, tilesX, tilesY, 1);
        // Direct3D 11 does not let a resource be bound for writing and reading at once. The write
        // views come off here so that later passes can read the offsets as textures.
        for (const char* semantic : {"RWTILEOITOFFSETCOUNTTEXTURE", "RWTILEMSAAOFFSETCOUNTTEXTURE", "RWCOUNTERBUFFER"})
            shader->SetParam(semantic, static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr), 0u);
        SetTexture(shader, "OITCOUNTSTEXTURE", nullptr);
        SetView(shader, "MSAACOUNTSTEXTURE", nullptr);
    }
    counter.Reset();

    // The offsets are made anew every frame; the ones still held belong to
    // an earlier frame whose layer never released them.
    if (layer->m_oitOffsetCountTexture || layer->m_oitTileOffsetCountTexture)
    {
        Core::LogMessage(Core::Assert, "DeferredRenderer", __LINE__, "0").Stream()
            << "offset-count textures of an earlier frame were still held";
        layer->m_oitOffsetCountTexture.Reset();
        layer->m_oitTileOffsetCountTexture.Reset();
    }
    // From here the layer owns both textures. A held m_oitOffsetCountTexture is also the sign that
    // this layer uses sample lists: SortOITSamples and CompositeOIT need it, and ResolveAlphaOIT
    // skips a layer that has it.
    layer->m_oitOffsetCountTexture = D3D11::TextureLease(*cache, cache->m_textures, pixelOffsets);
    layer->m_oitTileOffsetCountTexture = D3D11::TextureLease(*cache, cache->m_textures, tileOffsets);

    // The store pass ranks each pixel's samples with this counter.
    if (!layer->m_alphaOITCountTexture)
    {
        // ResolveAlphaOIT reads this same member as the fragment count of a layer without sample
        // lists, so what it counts depends on whether the layer holds an offset texture. It is
        // cleared here only when newly taken.
        layer->m_alphaOITCountTexture = LeaseUavTexture(cache, width, height, Format::R32_Uint);
        if (layer->m_alphaOITCountTexture)
            layer->m_alphaOITCountTexture->ClearUAVUint(0);
    }
}

// Sorts the stored samples in place with one compute dispatch, which also writes a minimum and
// maximum depth per pixel, then has DownsampleOITDepths reduce those depths to tile bounds. It
// needs the offsets from GenerateLayerOITOffsets and the counts filled by the store pass, and
// leaves the layer untouched when one of them is absent.
void DeferredRenderer::SortOITSamples(RenderContext& ctx, RenderLayer* layer)
{
    BaseShader* shader = GetCurrentLightingShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName("SortOITSamples") : nullptr;
    if (!technique || !cache || !layer || !layer->m_oitSampleBuffer || !layer->m_oitCountBuffer ||
        !layer->m_oitOffsetCountTexture || !layer->m_alphaOITCountTexture)
        return;
    // The size is read from the offset texture, which was made at the size of the colour target,
    // so tiles and pixels here match those the offsets were handed out for.
    const uint32_t width = layer->m_oitOffsetCountTexture->m_desc.width;
    const uint32_t height = layer->m_oitOffsetCountTexture->m_desc.height;
    if (!layer->m_oitSampleLocationBuffer)
        layer->m_oitSampleLocationBuffer =
            cache->LeaseStructuredBuffer(layer->m_oitSampleBuffer->m_elementCount, kSampleLocationSize, false, false);
    D3D11::TextureLease minMaxDepth = LeaseUavTexture(cache, width, height, Format::R16G16_Float);
    if (!minMaxDepth)
        return;

    // This name takes the per-pixel offsets, although the similar RWTILEMSAAOFFSETCOUNTTEXTURE of
    // the generating pass received the per-tile ones. CompositeOIT binds it the same way.
    SetTexture(shader, "TILEMSAAOFFSETCOUNTTEXTURE", layer->m_oitOffsetCountTexture);
    SetTexture(shader, "OITCOUNTBUFFER", layer->m_alphaOITCountTexture);
    shader->SetParam("OITPIXELSIZE", std::pair<uint32_t, uint32_t>(width, height));
    shader->SetParam("RWOITSAMPLEBUFFER", WriteView(layer->m_oitSampleBuffer), 0u);
    shader->SetParam("RWOITMINMAXDEPTHTEXTURE", WriteView(minMaxDepth), 0u);
    shader->SetParam("RWOITSAMPLELOCATIONBUFFER", WriteView(layer->m_oitSampleLocationBuffer), 0u);
    SetInt(shader, "NUMTILESX", static_cast<int32_t>(GetTileCount(width)));
    SetInt(shader, "NUMTILESY", static_cast<int32_t>(GetTileCount(height)));
    shader->SetTechnique(technique);
    // The sample buffer's write view is also bound from the current layer.
    RenderLayer* current = ctx.m_currentRenderLayer;
    // The context points at this layer only for the dispatch and is put back straight after, so
    // that later draws see the layer the caller had set.
    ctx.m_currentRenderLayer = layer;
    shader->Dispatch(ctx, GetTileCount(width), GetTileCount(height), 1);
    ctx.m_currentRenderLayer = current;
    for (const char* semantic : {"RWOITSAMPLEBUFFER", "RWOITMINMAXDEPTHTEXTURE", "RWOITSAMPLELOCATIONBUFFER"})
        shader->SetParam(semantic, static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr), 0u);
    // Bound for reading only after its write view has come off. It is the input of the first
    // reduction in DownsampleOITDepths, so it stays bound across that call, and it is unbound
    // before its lease ends because the cache may then lend the texture to another user.
    SetTexture(shader, "OITMINMAXDEPTHTEXTURE", minMaxDepth);

    DownsampleOITDepths(ctx, shader, cache, layer, width, height);

    SetTexture(shader, "OITMINMAXDEPTHTEXTURE", nullptr);
    minMaxDepth.Reset();
}

// Reduces the per-pixel depth range to the layer's tile depth bounds, holding at most two levels
// of targets at a time: the one being read and the one being drawn. For 1920 x 1080 the levels are
// 960 x 540, 480 x 270 and 240 x 135. The caller must have bound OITMINMAXDEPTHTEXTURE, which
// feeds the first level.
void DeferredRenderer::DownsampleOITDepths(RenderContext& ctx, BaseShader* shader, D3D11::RenderTargetCache* cache,
                                           RenderLayer* layer, uint32_t width, uint32_t height)
{
    GpuLabel label("DownsampleOITDepths");
    // Three 2 x 2 reductions: the last level has one texel per 8 x 8 tile.
    D3D11::RenderTargetLease previous[3];
    for (uint32_t level = 1; level <= kTileDepthLevels; ++level)
    {
        D3D11::RenderTargetLease current[3];
        if (!TakeTileDepthLevel(cache, width >> level, height >> level, current))
        {
            // When a level cannot be had, the work so far is given back and the layer keeps
            // whatever bounds it held before the call.
            EndLevel(previous);
            return;
        }
        // The first level has no predecessor, so its three inputs are null and a technique of its
        // own is drawn. From the second level on, the inputs are the targets drawn one step
        // earlier.
        for (uint32_t i = 0; i < 3; ++i)
            SetTarget(shader, kTileDepthSemantics[i], level == 1 ? nullptr : previous[i].Get());
        if (PushTargets(current))
        {
            (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad,
                                    level == 1 ? "DownsampleOITTileDepthsPass0" : "DownsampleTileDepths");
            PopTarget();
        }
        // The inputs come off the shader before their leases end. The level just drawn becomes an
        // input in the next step, by which time PopTarget has taken it off the output.
        for (const char* semantic : kTileDepthSemantics)
            SetTarget(shader, semantic, nullptr);
        // The level read by this pass goes back before the new one moves in.
        EndLevel(previous);
        for (uint32_t i = 0; i < 3; ++i)
            previous[i] = std::move(current[i]);
    }
    // The old bounds are released only now that all levels have been made. The moves then hand the
    // last level to the layer, so its targets outlive this function.
    EndLevel(layer->m_tileDepthBounds);
    for (uint32_t i = 0; i < 3; ++i)
        layer->m_tileDepthBounds[i] = std::move(previous[i]);
}

// Lays the layer's sample lists over its composition buffer with one full-screen draw. It reads
// the sample buffer that SortOITSamples writes, so it has to come after that pass and while the
// layer still holds this frame's offset texture.
void DeferredRenderer::CompositeOIT(RenderContext& ctx, RenderLayer* layer)
{
    BaseShader* shader = GetCurrentLightingShader();
    if (!shader || !layer || !layer->m_colourTarget || !layer->m_oitCountBuffer || !shader->GetTechniqueByName("CompositeOIT"))
        return;
    // Without the lists of this frame there is nothing to lay over.
    if (!layer->m_oitOffsetCountTexture || !layer->m_oitSampleBuffer || !layer->m_alphaOITCountTexture)
        return;
    GpuLabel label("CompositeOIT");
    layer->BindBuffers(ctx, shader);
    SetTexture(shader, "TILEMSAAOFFSETCOUNTTEXTURE", layer->m_oitOffsetCountTexture);
    SetTexture(shader, "OITCOUNTBUFFER", layer->m_alphaOITCountTexture);
    shader->SetParam("OITSAMPLEBUFFER", layer->m_oitSampleBuffer);
    shader->SetParam("LIGHTINGMSAABUFFER", layer->m_lightingMsaaBuffer);
    // The pop sits inside the test because a failed push has put nothing on the stack.
    if (PushTarget(layer->m_compositionBuffer))
    {
        (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad, "CompositeOIT");
        PopTarget();
    }
}

// ---- Alpha fragments ------------------------------------------------------------------

void DeferredRenderer::ResolveAlphaOIT(RenderContext& ctx, RenderManager* renderManager)
{
    // The alpha fragment passes take their techniques from the compositing shader, whereas the
    // sample-list passes above use the lighting shader.
    BaseShader* shader = GetCurrentCompositingShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !cache || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // Both techniques are looked up before any layer is touched. ResolveLayerAlphaOIT relies on
    // this: it fetches SortAlphaOIT again and dispatches without a null test.
    D3D11::ShaderTechnique* sort = shader->GetTechniqueByName("SortAlphaOIT");
    if (!sort || !shader->GetTechniqueByName("ResolveAlphaOIT"))
        return;
    for (RenderLayer* layer : renderManager->m_renderLayers)
    {
        // A layer whose transparent surfaces went into its sample lists this
        // frame is composited from them; its counts rank those samples.
        if (layer && layer->m_alphaOITSampleBuffer && layer->m_alphaOITCountTexture && layer->m_compositionBuffer &&
            !layer->m_oitOffsetCountTexture)
            ResolveLayerAlphaOIT(ctx, shader, cache, layer);
    }
}

// Works in two steps: a compute pass sorts each pixel's fragments and writes one colour and one
// depth to temporary textures, then a full-screen draw brings these into the composition buffer.
// If either texture cannot be had, the layer is left as it was.
void DeferredRenderer::ResolveLayerAlphaOIT(RenderContext& ctx, BaseShader* shader, D3D11::RenderTargetCache* cache,
                                            RenderLayer* layer)
{
    GpuLabel label("ResolveAlphaOIT");
    const uint32_t width = layer->m_compositionBuffer->m_desc.width;
    const uint32_t height = layer->m_compositionBuffer->m_desc.height;
    D3D11::TextureLease colour = LeaseUavTexture(cache, width, height, Format::R8G8B8A8_Unorm);
    D3D11::TextureLease depth = LeaseUavTexture(cache, width, height, Format::R32_Float);
    if (colour && depth)
    {
        D3D11::Texture* layerDepth = layer->GetDepthTexture(ctx);
        // The sample count also says whether there is depth at all: 0 means no depth texture, 1 a
        // plain one under DEPTHBUFFER, and more, such as 4, one read through DEPTHBUFFERMS. A
        // count above 1 therefore proves that layerDepth is not null, which the view lookup below
        // depends on.
        const uint32_t depthSamples = layerDepth ? std::max(1u, layerDepth->m_desc.sampleDesc.count) : 0u;
        SetTexture(shader, "DEPTHBUFFER", depthSamples == 1 ? layerDepth : nullptr);
        SetView(shader, "DEPTHBUFFERMS",
                depthSamples > 1 && layerDepth->m_multisampleView ? layerDepth->m_multisampleView.Get() : nullptr);
        SetInt(shader, "OITDEPTHSAMPLES", static_cast<int32_t>(depthSamples));
        shader->SetParam("OITRESULTSIZE", std::pair<uint32_t, uint32_t>(width, height));
        shader->SetParam("OITSAMPLEBUFFER", layer->m_alphaOITSampleBuffer);
        SetTexture(shader, "OITCOUNTBUFFER", layer->m_alphaOITCountTexture);
        shader->SetParam("RWOITRESULTTEXTURE", WriteView(colour), 0u);
        shader->SetParam("RWOITRESULTDEPTHTEXTURE", WriteView(depth), 0u);
        shader->SetTechnique(shader->GetTechniqueByName("SortAlphaOIT"));
        shader->Dispatch(ctx, GetTileCount(width), GetTileCount(height), 1);
        // Both results are about to be read by the draw, so their write views have to come off
        // first; Direct3D 11 would otherwise refuse the read binding.
        shader->SetParam("RWOITRESULTTEXTURE", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr), 0u);
        shader->SetParam("RWOITRESULTDEPTHTEXTURE", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr), 0u);

        SetTexture(shader, "OITRESULTTEXTURE", colour);
        SetTexture(shader, "OITRESULTDEPTHTEXTURE", depth);
        if (PushTarget(layer->m_compositionBuffer))
        {
            (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad, "ResolveAlphaOIT");
            PopTarget();
        }
        // Unbound before the leases end, so the shader keeps no hold on textures the cache may
        // lend out again.
        SetTexture(shader, "OITRESULTTEXTURE", nullptr);
        SetTexture(shader, "OITRESULTDEPTHTEXTURE", nullptr);
    }
    colour.Reset();
    depth.Reset();
}

// ---- Accumulation of sub-frames ------------------------------------------------------

namespace {

// Binds a colour target as the summed source: its plain view for one
// sample, else its multisample view, whose samples the effect averages.
void BindAccumulationSource(BaseShader* shader, D3D11::RenderTarget* source)
{
    // Raising the count to at least 1 keeps the shader's value valid for a null source too.
    // Callers pass null after their draw to take the source off the shader.
    const uint32_t samples = std::max(1u, SampleCount(source));
    SetTexture(shader, "COLOURBUFFER", source && samples == 1 ? source->m_texture.Get() : nullptr);
    SetView(shader, "COLOURBUFFERMS", MultisampleView(source));
    SetInt(shader, "ACCUMULATIONSOURCESAMPLES", static_cast<int32_t>(samples));
}

} // namespace

// Adds one sub-frame to the running sum in the accumulation target. Pass clear for the first
// sub-frame of a series, as the sum otherwise goes on from what the target holds. No division
// happens here; CompositeAccumulationBuffer does the averaging.
void DeferredRenderer::AccumulateRenderPass(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget,
                                            D3D11::RenderTarget* sourceTarget, bool clear)
{
    BaseShader* shader = GetCurrentCompositingShader();
    if (!shader || !accumulationTarget)
        return;
    // The clear comes before the source is tested, so a call without a source still empties the
    // target.
    if (clear)
        accumulationTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    if (!sourceTarget || !sourceTarget->m_texture || !PushTarget(accumulationTarget))
        return;
    BindAccumulationSource(shader, sourceTarget);
    (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad, "AccumulateRenderPass");
    PopTarget();
    // The source is taken off again so that it can serve as a render target for the next sub-frame
    // without being bound for reading as well.
    BindAccumulationSource(shader, nullptr);
}

// Draws the averaged sum into whatever target is bound at the time. It pushes none itself, so the
// caller must have set the output, and that must not be the accumulation target, which is read
// here.
void DeferredRenderer::CompositeAccumulationBuffer(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget,
                                                   uint32_t subFrameCount)
{
    BaseShader* shader = GetCurrentCompositingShader();
    if (!shader || !accumulationTarget || !accumulationTarget->m_texture || subFrameCount == 0)
        return;
    BindAccumulationSource(shader, accumulationTarget);
    // The count must equal the number of sub-frames summed. With 8 of them the factor is 0.125, so
    // a channel that added up to 4.0 comes out as 0.5. A count of zero was turned away above,
    // which keeps this division valid.
    SetFloat(shader, "INVNUMPASSES", 1.0f / static_cast<float>(subFrameCount));
    (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad, "CompositeAccumulationBuffer");
    BindAccumulationSource(shader, nullptr);
}

} // namespace Halvenmark::Fwd
