// The deferred renderer's last steps of a frame: multisample resolve and
// gamma conversion of the layers' composite targets, the output copy that
// blends every layer onto the frame target, and picking.

#include "Fwd/Render/DeferredRenderer.h"

#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::Fwd {

using namespace DeferredOutputSteps;

namespace {

// Opacities at or below this draw nothing.
constexpr float kMinimumLayerAlpha = 0.0001f;
// A first layer below this outputs nothing at all.
constexpr float kFirstLayerOutputAlpha = 0.00011f;
// Picking reads back records of two words; the first is the picked value.
constexpr uint32_t kPickingRecords = 4;
// EvaluatePickingRecord sizes both the leased buffer and the staging buffer from these two
// constants, 4 * 8 = 32 bytes each. CopyResource needs source and destination to be the same size,
// so the two creations have to stay in step.
constexpr uint32_t kPickingRecordBytes = 8;

// Dereferences the layer without a null test, so the caller checks the pointer first.
bool IsVisible(const RenderLayer* layer)
{
    return layer->m_alpha > kMinimumLayerAlpha && layer->m_compositionBuffer;
}

// Modes 0 (solid) and 7 (composition: the layer already holds what lay under
// it) replace the target; the others blend, with alpha or without.
const char* CopyTechnique(int32_t blendMode, bool alphaBlend)
{
    if (blendMode == 0 || blendMode == 7)
        return "CopyToScreen";
    return alphaBlend ? "CopyToScreenBlend" : "CopyToScreenBlendNoAlphaBlend";
}

// A single-sample cache target with the source's size and format.
D3D11::RenderTargetLease TakeSingleSampleLike(const D3D11::RenderTarget* source)
{
    // An empty lease covers a missing cache as well as a null source, so callers only need to test
    // the result before drawing into it.
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !source)
        return {};
    return cache->LeaseRenderTarget(source->m_desc.width, source->m_desc.height, source->m_desc.format, 1);
}

} // namespace

BaseShader* DeferredRenderer::GetCurrentCompositingShader() const
{
    return m_compositingShader ? m_compositingShader : m_defaultCompositingShader;
}

BaseShader* DeferredRenderer::GetOutputShader()
{
    // The result is dropped on purpose: if the resources could not be made, the shader returned
    // below may be null, and the callers test for that.
    if (!HasResources())
        (void)EnsureOutputResources();
    return GetCurrentCompositingShader();
}

// ---- Multisample resolve and gamma -------------------------------------------------

bool DeferredRenderer::ReplaceCompositeByTechnique(RenderContext& ctx, RenderLayer* layer, BaseShader* shader,
                                                   const char* technique)
{
    // A raw pointer is enough here, because the layer's own lease keeps the target alive until the
    // move further down.
    D3D11::RenderTarget* source = layer->m_compositionBuffer;
    // Looked up before anything is leased or bound, so a shader lacking the technique leaves the
    // layer with its present target.
    if (!shader->GetTechniqueByName(technique))
        return false;
    D3D11::RenderTargetLease resolved = TakeSingleSampleLike(source);
    if (!resolved)
        return false;
    // Only one of the two inputs is filled: a single-sample source goes in as COMPOSITEBUFFER, and
    // a multisampled one as COMPOSITEBUFFERMS with the other set to null.
    SetTexture(shader, "COMPOSITEBUFFER", SampleCount(source) == 1 ? source->m_texture.Get() : nullptr);
    SetView(shader, "COMPOSITEBUFFERMS", MultisampleView(source));
    if (PushTarget(resolved))
    {
        (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad, technique);
        PopTarget();
    }
    // Unbound before the source's lease is given up, since the cache may lend that texture out
    // again as a render target, and D3D11 does not allow one resource to be read and written at
    // once.
    SetTexture(shader, "COMPOSITEBUFFER", nullptr);
    SetView(shader, "COMPOSITEBUFFERMS", nullptr);
    // The multisampled source goes back as the resolved target moves in.
    layer->m_compositionBuffer = std::move(resolved);
    return true;
}

void DeferredRenderer::ResolveLayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer,
                                    BaseShader* shader, bool linear, bool clearPendingAfterGamma)
{
    // Set ahead of both passes below, as each draws with this shader. With 4 samples and linear
    // on, ResolveMSAA resolves and converts in one draw, clears the pending flag, and the second
    // pass is skipped. With 1 sample the first pass is skipped and ResolveLinearToGamma does the
    // conversion alone.
    SetInt(shader, "LINEARSPACELIGHTING", linear ? 1 : 0);
    // Left pointing at this layer on return; the two callers save the earlier value and put it
    // back.
    ctx.m_currentRenderLayer = layer;
    if (SampleCount(layer->m_compositionBuffer) > 1 && shader->GetTechniqueByName("ResolveMSAA"))
    {
        layer->BindBuffers(ctx, shader);
        // The resolve converts to gamma on the way when asked to.
        if (ReplaceCompositeByTechnique(ctx, layer, shader, "ResolveMSAA") && linear)
            renderManager->m_gammaConversionPending = false;
    }
    // The layer's own camera wins over the context's. The composition buffer and the pending flag
    // are read again after this call rather than carried over from before it.
    if (Scenegraph::BaseCameraNode* camera = layer->m_camera ? layer->m_camera : ctx.m_camera)
        camera->ResolveOutput(ctx, 0);
    if (layer->m_compositionBuffer && renderManager->m_gammaConversionPending)
    {
        // Without linear-space lighting the conversion is the identity, and
        // the copy into a new target would give back the same texels.
        if (linear)
            (void)ReplaceCompositeByTechnique(ctx, layer, shader, "ResolveLinearToGamma");
        if (clearPendingAfterGamma)
            renderManager->m_gammaConversionPending = false;
    }
}

void DeferredRenderer::ResolveMSAA(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = GetOutputShader();
    if (!shader || !renderManager)
        return;
    GpuLabel label("ResolveMSAA");
    // Kept by hand next to the saved view state, because ResolveLayer overwrites it for each layer
    // it handles.
    RenderLayer* const currentLayer = ctx.m_currentRenderLayer;
    const SavedViewState saved(ctx);
    const bool pending = renderManager->m_gammaConversionPending;
    // Worked out once before the loop, because ResolveLayer clears the pending flag it depends on.
    const bool linear = pending && renderManager->m_linearSpaceLighting;
    for (RenderLayer* layer : renderManager->m_renderLayers)
    {
        if (!layer || !layer->m_compositionBuffer)
            continue;
        // Handling one layer clears the flag, so it is set back before the next. With two layers
        // and a pending conversion, the second would otherwise stay in linear space.
        renderManager->m_gammaConversionPending = pending;
        ResolveLayer(ctx, renderManager, layer, shader, linear, true);
    }
    // CopyToScreen derives LINEARSPACELIGHTING from this flag, so clearing it keeps converted
    // layers from going through gamma a second time.
    renderManager->m_gammaConversionPending = false;
    ctx.m_currentRenderLayer = currentLayer;
}

void DeferredRenderer::ResolveMSAALayer(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer)
{
    BaseShader* shader = GetOutputShader();
    if (!shader || !renderManager || !layer || !layer->m_compositionBuffer)
        return;
    GpuLabel label("ResolveMSAALayer");
    RenderLayer* const currentLayer = ctx.m_currentRenderLayer;
    const SavedViewState saved(ctx);
    // Both flags are needed: a pending conversion without linear-space lighting has no texels to
    // change.
    const bool linear = renderManager->m_gammaConversionPending && renderManager->m_linearSpaceLighting;
    // The frame's own resolve still follows, so the pending flag stays.
    ResolveLayer(ctx, renderManager, layer, shader, linear, false);
    ctx.m_currentRenderLayer = currentLayer;
}

// ---- Output copy ---------------------------------------------------------------------

void DeferredRenderer::DrawLayerCopy(RenderContext& ctx, BaseShader* shader, D3D11::RenderTarget* source,
                                     const LayerCopy& copy)
{
    // Draws onto whichever target is on top of the stack, so the caller pushes or pops before
    // calling. This lets CopyLayers use it both for the single layers and for the finished stack.
    SetTexture(shader, "COMPOSITEBUFFER", SampleCount(source) == 1 ? source->m_texture.Get() : nullptr);
    SetView(shader, "COMPOSITEBUFFERMS", MultisampleView(source));
    SetFloat(shader, "RENDERLAYERALPHA", copy.alpha);
    SetInt(shader, "RENDERLAYERALPHAMODE", copy.blendMode);
    SetInt(shader, "RENDERLAYERSHOWALPHA", copy.showAlpha ? 1 : 0);
    (void)DrawWithTechnique(ctx, shader, m_fullScreenQuad, CopyTechnique(copy.blendMode, copy.alphaBlend));
    // The source may go back to the cache right after this call, as the intermediate does, so the
    // shader must not keep hold of it.
    SetTexture(shader, "COMPOSITEBUFFER", nullptr);
    SetView(shader, "COMPOSITEBUFFERMS", nullptr);
}

// Tries to avoid the full-screen copy by giving the layer's target to the device as the frame
// target. False means nothing was handed over and the caller has to copy.
bool DeferredRenderer::HandOverSingleLayer(const RenderManager* renderManager)
{
    if (renderManager->m_renderLayers.GetCount() != 1)
        return false;
    RenderLayer* layer = renderManager->m_renderLayers[0];
    const D3D11::RenderTarget* frame = D3D11::RenderDevice::GetFrameColourTarget();
    const D3D11::RenderTarget* composite = layer ? layer->m_compositionBuffer.Get() : nullptr;
    // Only mode 0 without the alpha display qualifies, since the other modes need what is already
    // on the target, or the shader.
    if (!frame || !composite || layer->m_blendMode != 0 || layer->m_showAlpha)
        return false;
    // A handover cannot scale, convert or resolve, so the target has to fit as it is. A 960x540
    // layer for a 1920x1080 frame, for instance, goes through the copy.
    if (composite->m_desc.format != Platform::Gpu::Format::R8G8B8A8_Unorm || SampleCount(composite) != 1 ||
        composite->m_desc.width != frame->m_desc.width || composite->m_desc.height != frame->m_desc.height)
        return false;
    // The device takes the target only while the frame target is the one
    // bound: a frame drawn into another target (an off-screen one) is copied.
    // On success the device keeps the layer's lease.
    return D3D11::RenderDevice::ReplaceFrameColourTarget(layer->m_compositionBuffer);
}

void DeferredRenderer::CopyToScreen(RenderContext& ctx)
{
    RenderManager* renderManager = ctx.m_renderManager;
    if (!renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // CopyLayers walks m_sortedRenderLayers later in this call, so the sort has to come first.
    renderManager->SortRenderLayers();
    BaseShader* shader = GetOutputShader();
    const RenderLayer* firstListed = renderManager->m_renderLayers[0];
    // This tests the first layer as listed, not as sorted, and ends the output for the whole list.
    // An opacity of 0.000105 would pass IsVisible but stops here, as it lies below 0.00011.
    if (!shader || !firstListed || firstListed->m_alpha < kFirstLayerOutputAlpha)
    {
        ReleaseLightResources();
        return;
    }
    GpuLabel label("RenderToScreen");
    // These settings stay on the shader through the layer draws in CopyLayers, which switches the
    // first two off again before its final draw.
    SetInt(shader, "LINEARSPACELIGHTING",
           renderManager->m_gammaConversionPending && renderManager->m_linearSpaceLighting ? 1 : 0);
    SetInt(shader, "DITHERENABLED", m_ditherOutput ? 1 : 0);
    SetInt(shader, "OUTPUTPREMULALPHA", renderManager->m_outputPremultipliedAlpha ? 1 : 0);
    if (HandOverSingleLayer(renderManager))
    {
        // Closed by hand so that releasing the light resources is not timed under this label; the
        // destructor then finds it closed and does nothing.
        label.Close();
        ReleaseLightResources();
        return;
    }
    CopyLayers(ctx, renderManager, shader);
    label.Close();
    ReleaseLightResources();
}

void DeferredRenderer::CopyLayers(RenderContext& ctx, RenderManager* renderManager, BaseShader* shader)
{
    // With no target bound there is nothing to copy onto.
    RenderServices* services = ctx.Services();
    const D3D11::RenderTargetStackEntry* top = services ? services->TargetStack().GetTop() : nullptr;
    if (!top)
        return;
    if (!renderManager->m_deferredRendering && m_offscreenTarget && top->count > 0 &&
        top->targets[0] == m_offscreenTarget)
        return;
    const Core::Array<RenderLayer*>& layers = renderManager->m_sortedRenderLayers;
    // Counts only what would really be drawn, so two layers with opacities 1 and 0 count as one
    // and go straight to the target without an intermediate.
    int32_t visible = 0;
    for (const RenderLayer* layer : layers)
        visible += layer && IsVisible(layer) ? 1 : 0;
    RenderLayer* first = layers.GetCount() > 0 ? layers[0] : nullptr;
    // Several layers are first composed among themselves, so that the first
    // layer's opacity and mode apply to the whole stack once.
    D3D11::RenderTargetLease intermediate;
    D3D11::RenderTargetCache* cache = services->Cache();
    if (visible > 1 && first && first->m_compositionBuffer && cache)
    {
        intermediate = TakeSingleSampleLike(first->m_compositionBuffer);
        if (intermediate)
        {
            // A leased target may hold an earlier user's pixels, and the layers blend over what is
            // there, so it starts out fully transparent.
            intermediate->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            // Dropping the lease on failure makes a non-empty intermediate mean "leased and bound"
            // for the rest of the method; otherwise the layers are drawn directly onto the target.
            if (!PushTarget(intermediate))
                intermediate.Reset();
        }
    }
    for (RenderLayer* layer : layers)
    {
        if (!layer)
            continue;
        ctx.m_currentRenderLayer = layer;
        // A local copy, so the overrides below do not alter the layer's own settings.
        LayerCopy copy{layer->m_alpha, layer->m_blendMode, layer->m_showAlpha, layer->m_alphaBlend};
        if (intermediate)
        {
            // The first layer's opacity is held back for the final draw. With opacities 0.5 and
            // 0.8, the layers go in at 1.0 and 0.8, and the finished stack is then drawn at 0.5;
            // using 0.5 here too would leave the first layer at 0.25.
            copy.alpha = layer == first ? 1.0f : copy.alpha;
            copy.showAlpha = false;
            copy.alphaBlend = true;
        }
        if (copy.alpha > kMinimumLayerAlpha && layer->m_compositionBuffer)
            DrawLayerCopy(ctx, shader, layer->m_compositionBuffer, copy);
    }
    if (!intermediate)
        return;
    // Has to come before the final draw: it makes the original target current again and frees the
    // intermediate to be read as a texture.
    PopTarget();
    // The stack was converted and dithered on its way into the intermediate.
    SetInt(shader, "LINEARSPACELIGHTING", 0);
    SetInt(shader, "DITHERENABLED", 0);
    DrawLayerCopy(ctx, shader, intermediate,
                  LayerCopy{first->m_alpha, first->m_blendMode, first->m_showAlpha, first->m_alphaBlend});
    intermediate.Reset();
}

// ---- Picking ------------------------------------------------------------------------

uint32_t DeferredRenderer::EvaluatePicking(RenderContext& ctx, const Core::Vector2& position,
                                           D3D11::RenderTarget* pickingTarget)
{
    // Keeps the low 32 bits, which hold the first word of the record.
    return static_cast<uint32_t>(EvaluatePickingRecord(ctx, position, pickingTarget));
}

// Runs a one-group compute dispatch that writes to a leased buffer, copies that to a staging
// buffer and reads the first record on the CPU. Every failure returns 0, the same value as a
// record left at its cleared state.
uint64_t DeferredRenderer::EvaluatePickingRecord(RenderContext& ctx, const Core::Vector2& position,
                                                 D3D11::RenderTarget* pickingTarget)
{
    BaseShader* shader = GetOutputShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!shader || !pickingTarget || !pickingTarget->m_texture || !cache || !context)
        return 0;
    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("EvaluatePicking");
    if (!technique)
        return 0;
    D3D11::StructuredBufferLease records =
        cache->LeaseStructuredBuffer(kPickingRecords, kPickingRecordBytes, false, false);
    if (!records)
        return 0;
    // The buffer comes from a cache, so without the clear an old record could be taken for a pick
    // when the shader writes nothing.
    records->ClearUAVUint(0);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWPICKINGBUFFER"))
        param->Set(records->m_unorderedAccessView.Get());
    const bool multisampled = SampleCount(pickingTarget) > 1;
    SetView(shader, "PICKINGTEXTUREMS", MultisampleView(pickingTarget));
    SetTexture(shader, "PICKINGTEXTURE", multisampled ? nullptr : pickingTarget->m_texture.Get());
    SetInt(shader, "PICKINGTEXTUREMULTISAMPLED", multisampled ? 1 : 0);
    // From -1..1 with y up to pixels with y down.
    const float width = float(pickingTarget->m_desc.width);
    const float height = float(pickingTarget->m_desc.height);
    // On a 1920x1080 target, position (0.5, 0.5) becomes x = 1920 * 0.75 = 1440 and y = 1080 * (1
    // - 0.75) = 270; (0, 0) lands on the centre, (960, 540).
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("PICKINGPOSITION"))
        param->Set(Core::Vector2(width * (position.x * 0.5f + 0.5f), height * (1.0f - (position.y * 0.5f + 0.5f))));
    shader->SetTechnique(technique);
    shader->Dispatch(ctx, 1, 1, 1);
    // Taken off the shader before the buffer is copied from and its lease returned.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWPICKINGBUFFER"))
        param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    SetView(shader, "PICKINGTEXTUREMS", nullptr);
    SetTexture(shader, "PICKINGTEXTURE", nullptr);

    // Made on first use and kept for later picks. A failed creation sets it back to null, so the
    // next pick tries again.
    if (!m_pickingReadback)
    {
        m_pickingReadback = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!m_pickingReadback->CreateStaging(kPickingRecords, kPickingRecordBytes))
            m_pickingReadback = nullptr;
    }
    uint64_t picked = 0;
    if (m_pickingReadback && m_pickingReadback->m_buffer && records->m_buffer)
    {
        // D3D11 cannot bind a staging buffer for shader writes, so the dispatch fills the leased
        // buffer and the result is copied across for the CPU.
        context->CopyResource(m_pickingReadback->m_buffer.Get(), records->m_buffer.Get());
        if (const auto* words = static_cast<const uint32_t*>(m_pickingReadback->LockRead(true)))
        {
            // The first word goes into the low half: words 7 and 5 give 0x0000000500000007, of
            // which EvaluatePicking returns 7. The records after the first are not read.
            picked = uint64_t(words[0]) | (uint64_t(words[1]) << 32);
            m_pickingReadback->Unlock();
        }
    }
    records.Reset();
    return picked;
}

} // namespace Halvenmark::Fwd
