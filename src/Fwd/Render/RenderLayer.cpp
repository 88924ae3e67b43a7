/*
 * Leases the render targets, depth buffers and work buffers of one layer, binds them pass by pass,
 * and hands them to shaders. The Prepare methods fill empty lease slots from the render cache;
 * Begin chooses by pass id what to prepare, clear and push as output, and End undoes it. Open
 * passes are recorded in a small fixed array, so End reverts only what its own Begin managed to
 * do. BindBuffers passes the resulting textures, sizes and camera to a shader and changes the
 * context on the way. A filled slot is reused as it is until it is reset, so a new size, format or
 * sample count takes effect only after a release.
 */
#include "Fwd/Render/RenderLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VolumetricLighting.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// Reports a missing resource where the layer names it; the step goes on.
void Report(int line, const char* condition, const char* text = nullptr)
{
    Core::LogMessage message(Core::Assert, "RenderLayer", line, condition);
    if (text)
        message.Stream() << text;
}

// Null-safe, so callers can pass an empty slot straight through; a missing target simply becomes a
// null texture.
D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

D3D11::Texture* TextureOf(const D3D11::DepthStencil* depth)
{
    return depth ? depth->m_texture.Get() : nullptr;
}

// The view a shader reads a possibly multisampled target through: the
// per-sample view of a multisampled texture, the plain view otherwise.
Platform::Gpu::ShaderResourceView* SampleView(const D3D11::Texture* texture)
{
    // The null test lets BindBuffers set the MS parameters without checking first which targets
    // this frame leased.
    if (!texture)
        return nullptr;
    return texture->m_multisampleView ? texture->m_multisampleView.Get() : texture->m_textureView.Get();
}

D3D11::ShaderParam* Param(BaseShader* shader, const char* semantic)
{
    return shader ? shader->GetParamBySemantic(semantic) : nullptr;
}

// The type of the argument selects the overload of BaseShader::SetParam, so an argument's type at
// the call matters as much as its value. A null shader makes the call do nothing.
template <typename Value>
void SetParam(BaseShader* shader, const char* semantic, Value value)
{
    if (shader)
        shader->SetParam(semantic, value);
}

// Used for both the colour target and the composition buffer, which keeps their formats the same.
// Without a manager the 8-bit format is chosen.
Format ColourFormat(const RenderManager* renderManager)
{
    return renderManager && renderManager->m_highDynamicRange ? Format::R16G16B16A16_Float : Format::R8G8B8A8_Unorm;
}

bool MotionBlur(const RenderManager* renderManager)
{
    return renderManager && renderManager->m_motionBlur;
}

bool IsUVCamera(const RenderContext& ctx)
{
    return ctx.m_camera && ctx.m_camera->IsAKindOf(Scenegraph::kUVCameraPrime);
}

// Never returns 0: a missing target and a description with a count of 0 both read as one sample.
uint32_t SampleCountOf(const D3D11::RenderTarget* target)
{
    return target ? std::max(1u, target->m_desc.sampleDesc.count) : 1u;
}

} // namespace

RenderLayer::RenderLayer()
{
    m_viewSet.Reset();
}

RenderLayer::~RenderLayer()
{
    // Takes this layer off the accumulator's list while the object is still whole; otherwise the
    // list would keep a pointer to a destroyed layer.
    SetVolumetricLighting(nullptr);
    ReleaseTargets();
    m_pickingTarget.Reset();
    m_tileDispatchArguments = nullptr;
    m_drawCallGenerator = nullptr;
}

// Keeps one rule: a layer stands in an accumulator's list exactly once, and only while
// m_volumetricLighting points to that accumulator. Both sides hold plain pointers, so neither
// keeps the other alive.
void RenderLayer::SetVolumetricLighting(VolumetricLighting* accumulator)
{
    // Without this return, setting the same accumulator again would needlessly move the layer to
    // the end of the list, and clearing an already clear layer would go on for nothing.
    if (accumulator == m_volumetricLighting)
        return;
    if (m_volumetricLighting)
    {
        std::vector<RenderLayer*>& layers = m_volumetricLighting->m_registeredLayers;
        layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
    }
    m_volumetricLighting = accumulator;
    if (accumulator)
        accumulator->m_registeredLayers.push_back(this);
}

// Takes the last layer again and again instead of iterating, because SetVolumetricLighting erases
// from this very list. The loop ends only because each listed layer still points here: a listed
// layer whose pointer was already null would return early and stay in the list forever.
void VolumetricLighting::DetachFromLayers()
{
    // Each clearing takes its layer off the list.
    while (!m_registeredLayers.empty())
        m_registeredLayers.back()->SetVolumetricLighting(nullptr);
}

// A fixed width wins over the half resolution flag, and 0 means that none is set. Halving rounds
// down: an output 1921 wide gives 960.
uint32_t RenderLayer::GetWidth(const RenderContext& ctx) const
{
    if (m_width != 0)
        return m_width;
    return m_halfResolution ? ctx.m_outputWidth >> 1 : ctx.m_outputWidth;
}

uint32_t RenderLayer::GetHeight(const RenderContext& ctx) const
{
    if (m_height != 0)
        return m_height;
    return m_halfResolution ? ctx.m_outputHeight >> 1 : ctx.m_outputHeight;
}

// More than one sample needs both the layer's own flag and the manager's setting; if either is
// off, or there is no manager, the answer is 1.
uint32_t RenderLayer::GetSampleCount(const RenderManager* renderManager) const
{
    if (!m_multisampled || !renderManager || !renderManager->m_multisampling)
        return 1;
    return renderManager->GetMultisampleCount();
}

// A layer without its own depth borrows that of the manager's first layer, and the result is null
// if that one has none either. Callers that clear depth therefore compare the result with
// m_depthStencil first, so as not to wipe a shared buffer.
D3D11::DepthStencil* RenderLayer::GetDepthTarget(const RenderContext& ctx) const
{
    if (m_depthStencil)
        return m_depthStencil;
    const RenderManager* renderManager = ctx.m_renderManager;
    if (renderManager && renderManager->m_renderLayers.GetCount() > 0 && renderManager->m_renderLayers[0])
        return renderManager->m_renderLayers[0]->m_depthStencil;
    return nullptr;
}

D3D11::Texture* RenderLayer::GetDepthTexture(const RenderContext& ctx) const
{
    return TextureOf(GetDepthTarget(ctx));
}

D3D11::Texture* RenderLayer::GetOwnDepthTexture() const
{
    return TextureOf(m_depthStencil);
}

// Fills an empty slot from the cache. With two or more views the passed size is replaced by that
// of a grid holding a tile for each view; a null viewSet keeps the passed size. The slot stays
// empty when there is no cache, so callers must test it.
void RenderLayer::AllocateTarget(D3D11::RenderTargetLease& slot, uint32_t width, uint32_t height, Format format,
                                 uint32_t sampleCount, const CameraViewSet* viewSet)
{
    if (viewSet && viewSet->m_viewCount >= 2)
    {
        const int32_t count = viewSet->m_viewCount;
        // Columns stop at kViewsPerRow and rows are rounded up. If a row held 4 views, 6 views of
        // 512 by 512 would need 4 columns and (6 + 3) / 4 = 2 rows, which makes 2048 by 1024.
        width = uint32_t(viewSet->m_tileWidth * std::min(count, kViewsPerRow));
        height = uint32_t(viewSet->m_tileHeight * ((count + kViewsPerRow - 1) / kViewsPerRow));
        if (width == 0 || height == 0)
            Report(988, "w > 0 && h > 0", "Error: invalid multi-view target size.");
    }
    // A held lease is kept even if its size, format or sample count differs from the request. That
    // is what allows several passes of a frame to call the Prepare methods without losing what was
    // already drawn.
    if (slot)
        return;
    if (D3D11::RenderTargetCache* cache = RenderCache())
        slot = cache->LeaseRenderTarget(width, height, format, sampleCount);
}

// Uses the same grid arithmetic as AllocateTarget. The two must change together, or depth and
// colour would differ in size as soon as several views are drawn.
void RenderLayer::AllocateDepth(D3D11::DepthStencilLease& slot, uint32_t width, uint32_t height, uint32_t sampleCount,
                                const CameraViewSet* viewSet)
{
    if (viewSet && viewSet->m_viewCount >= 2)
    {
        const int32_t count = viewSet->m_viewCount;
        width = uint32_t(viewSet->m_tileWidth * std::min(count, kViewsPerRow));
        height = uint32_t(viewSet->m_tileHeight * ((count + kViewsPerRow - 1) / kViewsPerRow));
        if (width == 0 || height == 0)
            Report(1041, "w > 0 && h > 0", "Error: invalid multi-view target size.");
    }
    if (slot)
        return;
    if (D3D11::RenderTargetCache* cache = RenderCache())
        slot = cache->LeaseDepthStencil(width, height, Format::D24_Unorm_S8_Uint, sampleCount);
}

void RenderLayer::ClearTarget(D3D11::RenderTarget* slot, const float colour[4])
{
    if (slot)
        slot->Clear(colour[0], colour[1], colour[2], colour[3]);
}

void RenderLayer::ClearDepth(D3D11::DepthStencil* slot)
{
    if (slot)
        slot->Clear(1.0f);
}

// Leases what the G-buffer passes need, then the composition targets. Repeated calls add only what
// is missing, apart from the picking target, which is replaced. Nearly all of it is leased
// uncleared, and Begin clears what its pass needs.
void RenderLayer::PrepareTargets(RenderContext& ctx)
{
    const RenderManager* renderManager = ctx.m_renderManager;
    const uint32_t width = GetWidth(ctx), height = GetHeight(ctx);
    // One sample count serves all the targets leased here, since D3D11 requires equal sample
    // counts of colour and depth views that are bound together.
    const uint32_t samples = GetSampleCount(renderManager);
    AllocateTarget(m_normalTarget, width, height, Format::R16G16B16A16_Float, samples, &m_viewSet);
    AllocateTarget(m_colourTarget, width, height, ColourFormat(renderManager), samples, &m_viewSet);
    AllocateTarget(m_specularTarget, width, height, Format::R8G8B8A8_Unorm, samples, &m_viewSet);
    if (MotionBlur(renderManager))
        AllocateTarget(m_motionTarget, width, height, Format::R16G16_Float, samples, &m_viewSet);
    // Leased only for a UV camera and without the view set, so it has the layer's own size even
    // when the other targets hold a grid of views.
    if (!m_worldPositionTarget && IsUVCamera(ctx))
        AllocateTarget(m_worldPositionTarget, width, height, Format::R32G32B32A32_Float, samples, nullptr);
    AllocateTarget(m_bakedLightingTarget, width, height, Format::R16G16B16A16_Float, samples, &m_viewSet);
    // A half resolution layer gets its own depth even without the flag, because the depth it would
    // otherwise borrow from the first layer may have another size.
    if ((m_ownDepthBuffer || m_halfResolution) && !m_depthStencil)
        AllocateDepth(m_depthStencil, width, height, samples, &m_viewSet);
    // Picking ids are taken after the frame, so a new target each time.
    m_pickingTarget.Reset();
    if (renderManager && renderManager->m_pickingEnabled)
        AllocateTarget(m_pickingTarget, width, height, Format::R32G32_Float, samples, &m_viewSet);
    PrepareCompositionTargets(ctx);
}

void RenderLayer::PrepareCompositionTargets(RenderContext& ctx)
{
    const RenderManager* renderManager = ctx.m_renderManager;
    const uint32_t width = GetWidth(ctx), height = GetHeight(ctx);
    const uint32_t samples = GetSampleCount(renderManager);
    AllocateTarget(m_compositionBuffer, width, height, ColourFormat(renderManager), samples, &m_viewSet);
    if (MotionBlur(renderManager))
        AllocateTarget(m_motionTarget, width, height, Format::R16G16_Float, samples, &m_viewSet);
    // Cleared only when newly leased. Clearing on later calls would erase what had been drawn into
    // it since, as this method runs in several passes.
    if (!m_bakedShadowTarget)
    {
        AllocateTarget(m_bakedShadowTarget, width, height, Format::R8G8B8A8_Unorm, samples, nullptr);
        const float zero[4] = {};
        ClearTarget(m_bakedShadowTarget, zero);
    }
}

// Missing targets are reported but do not stop the step, so later code still has to cope with
// empty slots.
void RenderLayer::PrepareComposition(RenderContext& ctx)
{
    if (!m_colourTarget)
        Report(690, "GetColourTarget()", "Error: colour target not allocated.");
    PrepareCompositionTargets(ctx);
    if (!m_compositionBuffer)
        Report(693, "m_compositionBuffer.GetRenderTarget()");
}

// The target is not cleared here. The pixel count pass clears it in Begin, while the sample pass
// relies on finding its contents intact.
void RenderLayer::PrepareOITCountTarget(RenderContext& ctx)
{
    if (m_oitCountBuffer)
        return;
    AllocateTarget(m_oitCountBuffer, GetWidth(ctx), GetHeight(ctx), Format::R16_Float,
                   GetSampleCount(ctx.m_renderManager), nullptr);
}

// Takes its size from the composition buffer instead of the layer, so with several views it covers
// the whole grid. Without a composition buffer nothing is leased, and Begin then leaves the pass
// unbound.
void RenderLayer::PrepareAlphaOITTargets()
{
    if (!m_compositionBuffer)
        return;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return;
    const uint32_t width = m_compositionBuffer->m_desc.width;
    const uint32_t height = m_compositionBuffer->m_desc.height;
    // The first argument grows with the area: 1920 by 1080 gives 8 * 2073600 = 16588800. The size
    // is fixed by the first lease, like that of the other slots.
    if (!m_alphaOITSampleBuffer)
        m_alphaOITSampleBuffer = cache->LeaseStructuredBuffer(8 * width * height, 8, false, false);
    if (!m_alphaOITCountTexture)
    {
        m_alphaOITCountTexture =
            cache->LeaseTexture(width, height, Format::R32_Uint, Format::Unknown, 1, true, Format::Unknown);
        // Zeroed only together with a new lease, so a second call in the same frame keeps the
        // counts gathered so far.
        if (m_alphaOITCountTexture)
            m_alphaOITCountTexture->ClearUAVUint(0);
    }
    if (!m_alphaOITTarget)
    {
        m_alphaOITTarget = cache->LeaseRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
        const float zero[4] = {};
        ClearTarget(m_alphaOITTarget, zero);
    }
}

// These targets have one sample each even when the layer is multisampled, but they still follow
// the view grid.
void RenderLayer::PrepareDepthOfFieldTargets(RenderContext& ctx)
{
    const uint32_t width = GetWidth(ctx), height = GetHeight(ctx);
    for (D3D11::RenderTargetLease& target : m_depthOfFieldTargets)
        AllocateTarget(target, width, height, Format::R16G16B16A16_Float, 1, &m_viewSet);
    AllocateTarget(m_depthOfFieldFocusTarget, width, height, Format::R16G16_Float, 1, &m_viewSet);
}

// Must run after Bind, because pushing targets sets a viewport of the target's full size, which
// would replace these. With no views it returns early and that full-size viewport stays in force.
void RenderLayer::ApplyViewports() const
{
    if (m_viewSet.m_viewCount <= 0)
        return;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    Platform::Gpu::Viewport viewports[CameraViewSet::kMaxViews];
    // The clamp keeps the loop inside the local array, whatever count the view set carries.
    const int32_t count = std::min(m_viewSet.m_viewCount, CameraViewSet::kMaxViews);
    for (int32_t i = 0; i < count; ++i)
    {
        const ViewRect& rect = m_viewSet.m_viewports[i];
        viewports[i] = {rect.m_x, rect.m_y, rect.m_width, rect.m_height, rect.m_minDepth, rect.m_maxDepth};
    }
    context->RSSetViewports(uint32_t(count), viewports);
}

// Records the pass so that End can find it. Returns null when the array is full; callers then
// carry on, but Bind refuses to push. The pointer is good only until End closes a gap in the
// array.
RenderLayer::OpenPass* RenderLayer::OpenBegin(int32_t passId)
{
    if (m_openPassCount >= kMaxOpenPasses)
        return nullptr;
    OpenPass& open = m_openPasses[m_openPassCount++];
    open = OpenPass{passId, false, false};
    return &open;
}

bool RenderLayer::Bind(OpenPass* open, D3D11::RenderTarget* const* targets, uint32_t count, D3D11::DepthStencil* depth)
{
    RenderServices* services = RenderServices::Current();
    // Without a record there must be no push, since End would have nothing to tell it to pop and
    // the target stack would stay one entry too deep.
    if (!services || !open)
        return false;
    if (!services->Device().PushRenderTargets(targets, count, depth, false))
        return false;
    // Set only after a successful push, so a failed one is not matched by a pop that would remove
    // someone else's targets.
    open->pushed = true;
    return true;
}

void RenderLayer::PrepareForwardTargets(RenderContext& ctx, const RenderManager* renderManager)
{
    // Asks the manager alone; the layer's m_multisampled flag, which GetSampleCount honours, plays
    // no part in the forward path.
    const uint32_t samples = renderManager && renderManager->m_multisampling
                                 ? renderManager->GetMultisampleCount()
                                 : 1u;
    const uint32_t width = GetWidth(ctx), height = GetHeight(ctx);
    AllocateTarget(m_compositionBuffer, width, height, ColourFormat(renderManager), samples, &m_viewSet);
    if (m_ownDepthBuffer)
    {
        AllocateDepth(m_depthStencil, width, height, samples, &m_viewSet);
        ClearDepth(m_depthStencil);
    }
}

Core::Vector4 RenderLayer::GetGBufferClearColour(const RenderManager* renderManager) const
{
    float colour[4] = {m_clearColour[0], m_clearColour[1], m_clearColour[2],
                       m_gbufferKeepsClearAlpha ? m_clearColour[3] : 0.0f};
    // Raises red, green and blue to the power 2.2 so that the clear colour matches linear
    // lighting: 0.5 becomes about 0.218. Alpha is left as it is.
    if (renderManager && renderManager->m_linearSpaceLighting)
        for (int i = 0; i < 3; ++i)
            colour[i] = std::pow(colour[i], 2.2f);
    return Core::Vector4(colour[0], colour[1], colour[2], colour[3]);
}

// Most passes follow one order: record the pass, lease, clear, bind, then set viewports. Recording
// comes first so that an early return for a missing target still leaves a record, with nothing
// marked as pushed, for End to remove. Each Begin needs an End with the same pass id, which also
// gives the context its camera views back.
void RenderLayer::Begin(RenderContext& ctx, RenderManager* renderManager, int32_t passId, int32_t clearMode)
{
    ctx.m_viewSet.CopyFrom(m_viewSet);
    const float zero[4] = {};
    switch (passId)
    {
    case kPassForward:
    {
        if (!renderManager || !renderManager->m_framePrepared)
        {
            // Before the frame is prepared only the bound target is cleared.
            RenderServices* services = ctx.Services();
            // The & binds tighter than &&, so this tests the flag first and then the services
            // pointer.
            if (clearMode & kClearToColour && services)
                ClearTarget(services->TargetStack().GetRenderTarget(0), m_clearColour);
            return;
        }
        OpenPass* open = OpenBegin(passId);
        PrepareForwardTargets(ctx, renderManager);
        if (MotionBlur(renderManager))
        {
            const uint32_t samples = renderManager->m_multisampling ? renderManager->GetMultisampleCount() : 1u;
            AllocateTarget(m_motionTarget, GetWidth(ctx), GetHeight(ctx), Format::R16G16_Float, samples, &m_viewSet);
            ClearTarget(m_motionTarget, zero);
        }
        // The buffer is cleared in either case; the flag only chooses between the layer's colour
        // and zero.
        ClearTarget(m_compositionBuffer, clearMode & kClearToColour ? m_clearColour : zero);
        if (!m_compositionBuffer)
            return;
        D3D11::RenderTarget* targets[2] = {m_compositionBuffer, m_motionTarget};
        // The motion target takes slot 1 only if motion blur is on now. A lease left from an
        // earlier frame is not enough to bind it.
        const uint32_t count = MotionBlur(renderManager) && m_motionTarget ? 2 : 1;
        Bind(open, targets, count, GetDepthTarget(ctx));
        ApplyViewports();
        // Copied after the clear, which would otherwise wipe it, and after Bind, because the call
        // names no target of its own.
        if (m_compositionSource)
            m_imageUtils.CopyToScreen(TextureOf(m_compositionSource), ctx);
        return;
    }
    case kPassTransparent:
    {
        OpenPass* open = OpenBegin(passId);
        // Only deferred rendering leases here. Otherwise the composition buffer must already exist
        // from an earlier pass, or this one ends without binding anything.
        if (renderManager && renderManager->m_deferredRendering)
            PrepareCompositionTargets(ctx);
        if (!m_compositionBuffer)
            return;
        D3D11::DepthStencil* depth = GetDepthTarget(ctx);
        if (!depth)
            Report(346, "depthStencil");
        // Pass 1 draws over inverted alpha, inverted before its first draw;
        // End turns it back.
        if (open)
            open->invertPending = true;
        else
            m_imageUtils.InvertAlphaInPlace(m_compositionBuffer, ctx);
        D3D11::RenderTarget* targets[2] = {m_compositionBuffer, m_motionTarget};
        const uint32_t count = MotionBlur(renderManager) && m_motionTarget ? 2 : 1;
        Bind(open, targets, count, depth);
        ApplyViewports();
        return;
    }
    case kPassPicking:
    {
        OpenPass* open = OpenBegin(passId);
        PrepareTargets(ctx);
        ClearTarget(m_pickingTarget, zero);
        D3D11::RenderTarget* targets[1] = {m_pickingTarget};
        // With picking turned off the slot is empty, and a count of 0 binds depth alone.
        Bind(open, targets, m_pickingTarget ? 1 : 0, GetDepthTarget(ctx));
        return;
    }
    case kPassAlphaOIT:
    {
        OpenPass* open = OpenBegin(passId);
        PrepareAlphaOITTargets();
        if (!m_alphaOITTarget)
            return;
        D3D11::RenderTarget* targets[1] = {m_alphaOITTarget};
        Bind(open, targets, 1, nullptr);
        ApplyViewports();
        return;
    }
    case kPassDeferredDepth:
    {
        OpenPass* open = OpenBegin(passId);
        PrepareTargets(ctx);
        D3D11::DepthStencil* depth = GetDepthTarget(ctx);
        if (!depth)
            Report(495, "depthStencil");
        else if (depth == m_depthStencil)
            ClearDepth(depth);
        Bind(open, nullptr, 0, depth);
        return;
    }
    case kPassForwardDepth:
    {
        if (!renderManager || !renderManager->m_framePrepared)
            return;
        OpenPass* open = OpenBegin(passId);
        PrepareForwardTargets(ctx, renderManager);
        Bind(open, nullptr, 0, GetDepthTarget(ctx));
        return;
    }
    case kPassNormalDepthSamples:
    {
        OpenPass* open = OpenBegin(passId);
        PrepareOITCountTarget(ctx);
        D3D11::DepthStencil* depth = GetDepthTarget(ctx);
        if (!depth)
            Report(607, "depthStencil");
        if (!m_oitCountBuffer)
            Report(608, "m_oitCountBuffer");
        D3D11::RenderTarget* targets[1] = {m_oitCountBuffer};
        // Nothing is cleared in this pass, so whatever the pixel count pass wrote to the same
        // target is still there.
        Bind(open, targets, m_oitCountBuffer ? 1 : 0, depth);
        return;
    }
    case kPassPixelCounts:
    {
        OpenPass* open = OpenBegin(passId);
        PrepareTargets(ctx);
        PrepareOITCountTarget(ctx);
        D3D11::DepthStencil* depth = GetDepthTarget(ctx);
        if (!depth)
            Report(588, "depthStencil");
        if (!m_oitCountBuffer)
            Report(590, "m_oitCountBuffer");
        // Starts the counts from zero for each pass, because the lease may already have been
        // filled by an earlier one.
        ClearTarget(m_oitCountBuffer, zero);
        D3D11::RenderTarget* targets[1] = {m_oitCountBuffer};
        Bind(open, targets, m_oitCountBuffer ? 1 : 0, depth);
        return;
    }
    case kPassUV:
    {
        OpenPass* open = OpenBegin(passId);
        PrepareTargets(ctx);
        D3D11::DepthStencil* depth = GetDepthTarget(ctx);
        if (!depth)
            Report(375, "depthStencil");
        if (!m_uvTarget)
            AllocateTarget(m_uvTarget, GetWidth(ctx), GetHeight(ctx), Format::R16G16_Float, 1, nullptr);
        // The stack's viewport is the target's size (the depth's without one).
        D3D11::RenderTarget* targets[1] = {m_uvTarget};
        Bind(open, targets, m_uvTarget ? 1 : 0, depth);
        ClearTarget(m_uvTarget, zero);
        return;
    }
    case kPassGBuffer:
    {
        OpenPass* open = OpenBegin(passId);
        PrepareTargets(ctx);
        const Core::Vector4 clear = GetGBufferClearColour(renderManager);
        const float colour[4] = {clear.x, clear.y, clear.z, clear.w};
        ClearTarget(m_motionTarget, zero);
        ClearTarget(m_worldPositionTarget, zero);
        if (m_normalTarget)
            m_normalTarget->ClearARGB(0xFF);
        if (m_specularTarget)
            m_specularTarget->ClearARGB(0);
        ClearTarget(m_colourTarget, colour);
        ClearTarget(m_bakedLightingTarget, zero);
        D3D11::DepthStencil* depth = GetDepthTarget(ctx);
        if (!depth)
            Report(541, "depthStencil");
        // The first four slots have fixed positions, and an empty lease leaves a null in its place
        // instead of moving the others up. The fifth is spare for one of the two optional targets.
        D3D11::RenderTarget* targets[5] = {m_colourTarget, m_normalTarget, m_specularTarget, m_bakedLightingTarget,
                                           nullptr};
        uint32_t count = 4;
        // World position and motion share the fifth slot, so a UV camera gets position and no
        // motion output. The count ends at 4 or 5.
        if (m_worldPositionTarget && IsUVCamera(ctx))
            targets[count++] = m_worldPositionTarget;
        else if (m_motionTarget)
            targets[count++] = m_motionTarget;
        // Comes after the clears so that the copied picture survives, and before Bind because the
        // copy is given its target explicitly.
        if (m_compositionSource && m_colourTarget)
            m_imageUtils.CopyTarget(m_colourTarget, TextureOf(m_compositionSource), ctx, false, false);
        Bind(open, targets, count, depth);
        // Without kClearOwnDepth the values of an earlier depth pass stay and can be tested
        // against. Borrowed depth is not cleared even with the flag.
        if (depth && depth == m_depthStencil && clearMode & kClearOwnDepth)
            ClearDepth(depth);
        ApplyViewports();
        return;
    }
    default:
        return;
    }
}

// Searches from the newest record back, so of two open passes with the same id the inner one ends
// first. If no record matches, nothing is popped and only the context's view set is restored.
void RenderLayer::End(RenderContext& ctx, RenderManager* renderManager, int32_t passId)
{
    (void)renderManager;
    // The innermost open Begin of this pass: only what it did is undone.
    for (int32_t i = m_openPassCount - 1; i >= 0; --i)
    {
        if (m_openPasses[i].passId != passId)
            continue;
        // Copied by value, because closing the gap below may overwrite this entry.
        const OpenPass open = m_openPasses[i];
        // Keeps the remaining records in order: ending the first of three moves the other two to
        // positions 0 and 1.
        for (int32_t j = i + 1; j < m_openPassCount; ++j)
            m_openPasses[j - 1] = m_openPasses[j];
        --m_openPassCount;
        RenderServices* services = ctx.Services();
        if (open.pushed && services)
            services->Device().PopRenderTargets();
        // Inverts back only if the alpha really was inverted; a transparent pass in which nothing
        // was drawn skips both steps.
        if (open.inverted && m_compositionBuffer)
            m_imageUtils.InvertAlphaInPlace(m_compositionBuffer, ctx);
        break;
    }
    ctx.m_viewSet.CopyFrom(ctx.m_cameraViewSet);
}

// Performs the inversion that Begin only noted, so a transparent pass without draws does not pay
// for it. It looks at the newest record alone and does nothing while another pass is nested inside
// the transparent one.
void RenderLayer::BeforeTransparentDraws(RenderContext& ctx)
{
    if (m_openPassCount <= 0)
        return;
    OpenPass& open = m_openPasses[m_openPassCount - 1];
    if (open.passId != kPassTransparent || !open.invertPending || !m_compositionBuffer)
        return;
    // Cleared before the work so that later draws of the same pass do not invert again, which
    // would cancel the first inversion.
    open.invertPending = false;
    // The inversion binds its own target and viewport; the pass's views (one
    // per camera view when several are drawn) are put back after it.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    Platform::Gpu::Viewport viewports[CameraViewSet::kMaxViews];
    // Goes in as the capacity of the array and comes back as the number of viewports actually
    // bound, which is the number to restore.
    uint32_t viewportCount = CameraViewSet::kMaxViews;
    if (context)
        context->RSGetViewports(&viewportCount, viewports);
    m_imageUtils.InvertAlphaInPlace(m_compositionBuffer, ctx);
    open.inverted = true;
    if (context && viewportCount > 0)
        context->RSSetViewports(viewportCount, viewports);
}

// Sets the layer's textures, sizes and tile data on the shader, and also rewrites the context's
// view set and, when the layer has a camera, its camera state. Empty slots are passed on as null.
// Code that needs the former context values must save them before the call.
void RenderLayer::BindBuffers(RenderContext& ctx, BaseShader* shader)
{
    RenderManager* renderManager = ctx.m_renderManager;
    ctx.m_viewSet.CopyFrom(m_viewSet);

    if (D3D11::ShaderParam* param = Param(shader, "WORLDSPACEPOSITIONBUFFER"))
        param->Set(TextureOf(m_worldPositionTarget));
    SetParam(shader, "USEWORLDSPACEPOSITIONBUFFER", m_worldPositionTarget != nullptr);

    D3D11::Texture* depthTexture = GetDepthTexture(ctx);
    // The plain names are set only for a single-sampled colour target. In other cases they keep
    // what the shader had before, and the MS names below, which are set either way, are the ones
    // to read.
    if (m_colourTarget && SampleCountOf(m_colourTarget) == 1)
    {
        SetParam(shader, "DEPTHBUFFER", depthTexture);
        SetParam(shader, "COLOURBUFFER", TextureOf(m_colourTarget));
        SetParam(shader, "NORMALBUFFER", TextureOf(m_normalTarget));
        SetParam(shader, "SPECULARBUFFER", TextureOf(m_specularTarget));
        SetParam(shader, "BAKEDLIGHTINGBUFFER", TextureOf(m_bakedLightingTarget));
        SetParam(shader, "BAKEDSHADOWBUFFER", TextureOf(m_bakedShadowTarget));
    }

    SetParam(shader, "DEPTHBUFFERMS", SampleView(depthTexture));
    SetParam(shader, "COLOURBUFFERMS", SampleView(TextureOf(m_colourTarget)));
    SetParam(shader, "NORMALBUFFERMS", SampleView(TextureOf(m_normalTarget)));
    SetParam(shader, "SPECULARBUFFERMS", SampleView(TextureOf(m_specularTarget)));
    SetParam(shader, "BAKEDSHADOWBUFFERMS", SampleView(TextureOf(m_bakedShadowTarget)));
    SetParam(shader, "COMPOSITEBUFFERMS", SampleView(TextureOf(m_compositionBuffer)));
    SetParam(shader, "BAKEDLIGHTINGBUFFERMS", SampleView(TextureOf(m_bakedLightingTarget)));
    SetParam(shader, "WORLDSPACEPOSITIONBUFFERMS", SampleView(TextureOf(m_worldPositionTarget)));
    SetParam(shader, "MOTIONBUFFERMS", SampleView(TextureOf(m_motionTarget)));

    SetParam(shader, "DEFERREDTILEINFOBUFFER", m_tileInfoBuffer.Get());
    SetParam(shader, "DEFERREDTILEINFOCOUNTBUFFER", m_tileCountBuffer.Get());
    SetParam(shader, "TILEINDEXTEXTURE", m_tileIndexTexture.Get());
    SetParam(shader, "PIXELSAMPLEINFOBUFFER", m_pixelSampleInfoBuffer.Get());
    SetParam(shader, "TILEMINMAXDEPTHBUFFER", m_tileMinMaxDepthTexture.Get());
    SetParam(shader, "LIGHTINGMSAABUFFER", m_lightingMsaaBuffer.Get());
    SetParam(shader, "RWLIGHTINGMSAABUFFER",
             m_lightingMsaaBuffer ? m_lightingMsaaBuffer->m_unorderedAccessView.Get()
                                  : static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    SetParam(shader, "TILEMSAACOUNTSBUFFER", m_tileMsaaCounts.Get());

    // The size comes from the real target, because a grid of several views is larger than GetWidth
    // and GetHeight say. The output size serves only when neither target exists.
    uint32_t width = ctx.m_outputWidth, height = ctx.m_outputHeight;
    if (const D3D11::RenderTarget* sized = m_colourTarget ? m_colourTarget : m_compositionBuffer)
    {
        width = sized->m_desc.width;
        height = sized->m_desc.height;
    }
    const float w = float(width), h = float(height);
    SetParam(shader, "RENDERLAYERALBEDOCOLOURBLEND", m_albedoColourBlend);
    SetParam(shader, "RENDERLAYERWIDTH", width);
    SetParam(shader, "RENDERLAYERHEIGHT", height);
    SetParam(shader, "RENDERLAYERSIZE", Core::Vector2(w, h));
    SetParam(shader, "INVRENDERLAYERSIZE", Core::Vector2(1.0f / w, 1.0f / h));
    // Rounds up to whole tiles of 8 pixels, so a partly covered edge still gets one: a width of
    // 1366 gives 1373 / 8 = 171 tiles.
    SetParam(shader, "NUMTILESX", (width + 7) / 8);
    SetParam(shader, "NUMTILESY", (height + 7) / 8);
    SetParam(shader, "RENDERLAYERSPECULARSCALE", m_specularScale);
    SetParam(shader, "RENDERLAYERNUMMULTISAMPLES", SampleCountOf(m_normalTarget));

    float viewWidth = w, viewHeight = h;
    // Even a single view switches to the tile size here, whereas AllocateTarget sizes by tiles
    // only from two views up.
    if (ctx.m_viewSet.m_viewCount != 0)
    {
        viewWidth = float(ctx.m_viewSet.m_tileWidth);
        viewHeight = float(ctx.m_viewSet.m_tileHeight);
    }
    SetParam(shader, "RENDERLAYERMULTIVIEWWIDTH", viewWidth);
    SetParam(shader, "RENDERLAYERMULTIVIEWHEIGHT", viewHeight);
    SetParam(shader, "RENDERLAYERINVSIZE", Core::Vector2(1.0f / viewWidth, 1.0f / viewHeight));

    // A camera of the layer's own replaces the one in the context. View and projection must be in
    // place before the two Update calls, which derive their matrices from them.
    if (m_camera)
    {
        ctx.m_camera = m_camera;
        ctx.m_view = m_camera->m_view;
        ctx.m_projection = m_camera->m_projection;
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        ctx.m_nearClip = m_camera->GetNearClip();
        ctx.m_farClip = m_camera->GetFarClip();
        ctx.m_cameraPosition = m_camera->m_worldMatrix.GetTranslation();
    }
    // With no views set, entry 0 is filled from the plain camera so that it still holds usable
    // values; the count stays 0. It follows the camera block because it reads the position and
    // projection set there.
    if (ctx.m_viewSet.m_viewCount == 0)
    {
        ctx.m_viewSet.m_inverseViews[0].SetIdentity();
        ctx.m_viewSet.m_eyePositions[0] = Core::Vector4(ctx.m_cameraPosition, 1.0f);
        ctx.m_viewSet.m_projections[0] = ctx.m_projection;
    }

    // The layer's override wins over the manager's buffer; with neither, the shader is given null.
    D3D11::StructuredBuffer* materials = m_materialBufferOverride;
    if (!materials && renderManager)
        materials = renderManager->m_materialBuffer.Get();
    SetParam(shader, "MATERIALPARAMETERSBUFFER", materials);
    // Needed again for layers without a camera of their own, which skipped the call in the block
    // above.
    ctx.UpdateViewProjection();
}

// The layer's own lists decide first, and inclusion beats exclusion. A light named by neither is
// accepted unless another layer lists it as affecting: a light listed only by layer B lights B and
// is refused by every other layer.
bool RenderLayer::AcceptsLight(Scenegraph::BaseNode* lightNode, const RenderContext& ctx) const
{
    auto lists = [lightNode](const Core::Array<Scenegraph::BaseNode*>& list) {
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (list[i] == lightNode)
                return true;
        return false;
    };
    if (lists(m_affectingLights))
        return true;
    if (lists(m_excludedLights))
        return false;
    const RenderManager* renderManager = ctx.m_renderManager;
    if (!renderManager)
        return true;
    for (int32_t i = 0; i < renderManager->m_renderLayers.GetCount(); ++i)
    {
        const RenderLayer* other = renderManager->m_renderLayers[i];
        // Skips this layer, whose own list was already searched, and empty entries in the
        // manager's array.
        if (other && other != this && lists(other->m_affectingLights))
            return false;
    }
    return true;
}

// Takes over the lease. The forward and G-buffer passes copy this picture in after their clear,
// and ReleaseTargets drops it, so it has to be set again after a full release.
void RenderLayer::SetCompositionSource(D3D11::RenderTargetLease target)
{
    m_compositionSource = std::move(target);
}

// Stored as given. The G-buffer clear may convert it to linear and drop its alpha, while the
// forward pass uses these numbers unchanged.
void RenderLayer::SetClearColour(float r, float g, float b, float a)
{
    m_clearColour[0] = r;
    m_clearColour[1] = g;
    m_clearColour[2] = b;
    m_clearColour[3] = a;
}

void RenderLayer::SetCameraPosition(float x, float y, float z)
{
    m_cameraPosition[0] = x;
    m_cameraPosition[1] = y;
    m_cameraPosition[2] = z;
}

// Gives back one registration, and the last one releases the targets: from 2 the count falls to 1
// and they stay, from 1 it falls to 0 and they go.
void RenderLayer::ReleaseUsage()
{
    // A release without a registration is reported and changes nothing: a
    // count below zero would swallow the next registration, and that
    // frame's targets would never go back to the cache.
    if (m_usageRefCount <= 0)
    {
        Report(100, "m_usageRefCount > 0");
        return;
    }
    if (--m_usageRefCount == 0)
        ReleaseTargets();
}

// Releases the full set: the frame resources plus the targets that ReleaseFrameResources leaves
// alone. Afterwards the slots are empty and the next Prepare call leases with the current size and
// format.
void RenderLayer::ReleaseTargets()
{
    ReleaseFrameResources();
    m_compositionBuffer.Reset();
    m_depthStencil.Reset();
    m_motionTarget.Reset();
    m_pickingTarget.Reset();
    for (D3D11::RenderTargetLease& target : m_depthOfFieldTargets)
        target.Reset();
    m_depthOfFieldFocusTarget.Reset();
    m_compositionSource.Reset();
}

// Leaves composition, depth, motion, picking, depth of field and the composition source in place,
// so the picture composed so far outlives the G-buffer and tile data. A new lease slot must be
// added here or in ReleaseTargets, or it would keep its old size after a release.
void RenderLayer::ReleaseFrameResources()
{
    m_normalTarget.Reset();
    m_specularTarget.Reset();
    m_colourTarget.Reset();
    m_bakedLightingTarget.Reset();
    m_uvTarget.Reset();
    m_worldPositionTarget.Reset();
    m_bakedShadowTarget.Reset();
    m_tileInfoBuffer.Reset();
    m_tileIndexTexture.Reset();
    m_tileCountBuffer.Reset();
    m_tileMsaaCounts.Reset();
    m_pixelSampleInfoBuffer.Reset();
    m_lightingMsaaBuffer.Reset();
    m_tileMinMaxDepthTexture.Reset();
    m_oitOffsetCountTexture.Reset();
    m_oitCountBuffer.Reset();
    m_alphaOITTarget.Reset();
    m_alphaOITCountTexture.Reset();
    m_oitTileOffsetCountTexture.Reset();
    m_oitSampleBuffer.Reset();
    for (D3D11::RenderTargetLease& target : m_tileDepthBounds)
        target.Reset();
    m_oitSampleLightingBuffer.Reset();
    m_oitSampleLocationBuffer.Reset();
    m_alphaOITSampleBuffer.Reset();
    m_oitGBuffer.Reset();
}

// Creates the generator and the argument buffer on first use and keeps both across target
// releases. The arguments are then written from the tile count buffer.
void RenderLayer::UpdateTileDispatchArguments()
{
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_tileDispatchArguments)
    {
        m_tileDispatchArguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (!m_tileDispatchArguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            HM_WARNING() << "tile dispatch arguments not created";
    }
    // Without a tile count buffer the arguments keep their earlier contents, so the buffer has to
    // be filled before this call for a dispatch to match the current frame.
    if (m_tileCountBuffer)
        m_drawCallGenerator->GenerateDispatchRaw(m_tileDispatchArguments.Get(), m_tileCountBuffer,
                                                 kTilesPerDispatchGroup, kMaxDispatchTiles);
}

} // namespace Halvenmark::Fwd
