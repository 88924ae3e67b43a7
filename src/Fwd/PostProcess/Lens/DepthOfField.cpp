/*
 * Blurs a render layer's composition buffer by depth of field, from the focus pass to the
 * composite that replaces the buffer. SubmitRenderJobs queues the node through the base class, and
 * Execute later drives every pass in a fixed order. RenderFocusDistances has to come first,
 * because through BindParameters it sets the effect's parameters, records m_width and m_height and
 * rebuilds the sample kernel that the later gathers use. The passes share one effect object, so a
 * value set for one pass stays bound until another step replaces or clears it. Working surfaces
 * are leased from the render target cache.
 */
#include "Fwd/PostProcess/Lens/DepthOfField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDepthOfFieldShader;
extern const size_t kDepthOfFieldShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace DepthOfFieldDetail {

constexpr const char* kBuiltInShaderKey = "DepthOfField/builtInShader";
constexpr Platform::Gpu::Format kFieldFormat = Platform::Gpu::Format::R16G16B16A16_Float;
// Two half-float channels per texel carry the minimum and maximum circle of confusion through the
// reductions and the dilation.
constexpr Platform::Gpu::Format kCocFormat = Platform::Gpu::Format::R16G16_Float;
// Strides of the kernel and tile buffers. D3D11 expects a structured buffer's stride to match the
// structure the shader declares, so a change here needs the same change in the effect.
constexpr uint32_t kKernelPointBytes = 16;
constexpr uint32_t kTileEntryBytes = 8;
constexpr uint32_t kCountElements = 4;

// Hands over the address of its own parameter, so a null texture still arrives as a valid pointer
// to a null entry. Execute uses that to clear slots.
void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetTextureParam(semantic, &texture);
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Prefers the multisample view when the texture has one, since a shader reads such a texture
// through a different resource type. The view is borrowed from the texture.
Platform::Gpu::ShaderResourceView* SampleView(const D3D11::Texture* texture)
{
    if (!texture)
        return nullptr;
    return texture->m_multisampleView ? texture->m_multisampleView.Get() : texture->m_textureView.Get();
}

// A missing technique yields false without touching the target, so callers can treat a pass as
// optional or test the result.
bool DrawTechnique(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, const char* name,
                   D3D11::RenderTarget* target)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    return technique && GlowPasses::DrawInto(shader, ctx, quad, technique, target);
}

// Division rounded up, so a partly filled last group is still dispatched: 135 tiles in groups of 8
// give (135 + 7) / 8 = 17.
uint32_t Groups(uint32_t count, uint32_t size)
{
    return (count + size - 1) / size;
}

// Null when creation fails, which leaves the caller's member empty and lets the next Execute try
// again.
Core::Ref<D3D11::DrawIndirectArgumentBuffer> MakeDispatchArguments()
{
    auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
    if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
        return nullptr;
    return arguments;
}

// The layer whose G-buffer sizes the effect: the layer's own, else the
// scene's main layer's.
const D3D11::RenderTarget* GBufferOf(const RenderLayer& layer, const RenderManager* manager)
{
    if (layer.m_colourTarget)
        return layer.m_colourTarget.Get();
    if (manager && manager->m_renderLayers.GetCount() > 0 && manager->m_renderLayers[0])
        return manager->m_renderLayers[0]->m_colourTarget.Get();
    // Null here makes both BindParameters and Execute give up, as there is no size to work from.
    return nullptr;
}

} // namespace DepthOfFieldDetail

DepthOfField::DepthOfField() = default;

DepthOfField::~DepthOfField()
{
    // m_shader may point at the effect held by m_builtInShader. It is cleared before that
    // reference goes, so the base destructor cannot meet a released effect; a shader set from
    // elsewhere is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* DepthOfField::GetBuiltInShader()
{
    if (!m_builtInShader)
    {
        RenderServices* services = RenderServices::Current();
        // Compute writes to textures and indirect dispatch need feature level 11.0. Below it the
        // null result makes Execute return with the image unchanged.
        if (!services || services->Device().m_featureLevel < Platform::Gpu::FeatureLevel::Level11_0)
            return nullptr;
        m_builtInShader = RenderServices::CurrentBuiltInEffect(DepthOfFieldDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kDepthOfFieldShader,
                                                               EmbeddedEffectBlob::kDepthOfFieldShaderSize);
    }
    return m_builtInShader.Get();
}

Core::BaseNode* DepthOfField::CreateClone()
{
    // The new node starts from the defaults; this method copies no envelope value, shape or
    // texture across.
    return new DepthOfField();
}

int32_t DepthOfField::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_maxBlurSize, &m_samplingQuality, &m_sampleShapeRotation})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t DepthOfField::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sampleShapeImage);
    // The base continues behind the entry already written, with the capacity reduced to match.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void DepthOfField::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag())
        return;
    // Lens cameras draw their own views after the passes: there the effect
    // cannot run before the transparent objects.
    const bool lensCamera =
        ctx.m_camera && (ctx.m_camera->IsAKindOf(kFishEyeCameraPrime) || ctx.m_camera->IsAKindOf(kPanoramaCameraPrime));
    // The base reads the switch from the member, so it is overridden just for the call below and
    // restored afterwards. Without the restore, one frame under a lens camera would change the
    // node's setting for good.
    const bool opaqueOnly = m_opaqueOnly;
    if (lensCamera)
        m_opaqueOnly = false;
    // The base may decline to queue the node. A longer chain is the sign that it was accepted, and
    // only then is the context's blur size changed.
    const int32_t before = renderManager->m_postProcesses.GetCount();
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
    m_opaqueOnly = opaqueOnly;
    if (renderManager->m_postProcesses.GetCount() > before)
        static_cast<RenderContext&>(ctx).m_depthOfFieldBlurSize = m_maxBlurSize.m_currentValue;
}

// Worked example: 1920 x 1080, "Max Blur Size" 0.1, quality 1 and blurriness 1 give a blur size of
// 0.01, a radius of 960 x 0.01 = 9.6 pixels, a kernel half size of int(4.8) = 4 and an expand size
// of 9 / 8 + 1 = 2.
DepthOfField::Parameters DepthOfField::ComputeParameters(uint32_t width, uint32_t height, float blurriness) const
{
    Parameters p;
    p.blurSize = m_maxBlurSize.m_currentValue * 0.1f * blurriness;
    p.blurSizeScaledX = p.blurSize;
    // Scaling by the aspect ratio makes both axes cover the same number of pixels: 0.01 of 1920
    // columns and 0.01778 of 1080 rows are both 19.2. A height of 0 skips the division.
    p.blurSizeScaledY = height > 0 ? p.blurSize * float(width) / float(height) : p.blurSize;
    // Half the longer side, but at least 800, so images below 1600 pixels do not get a smaller
    // radius. The result is then held within 1 to 64, which also bounds the kernel and expand
    // sizes below.
    float radius = std::max(float(std::max(width, height)) * 0.5f, 800.0f) * p.blurSize;
    if (radius >= 64.0f)
        radius = 64.0f;
    else if (radius <= 1.0f)
        radius = 1.0f;
    p.radius = radius;
    const float quality = std::clamp(m_samplingQuality.m_currentValue, 0.1f, 2.0f);
    // At least 2, a 5 x 5 grid. The upper end is radius 64 at quality 2, which gives 64 and a grid
    // of 129 x 129.
    p.kernelHalfSize = std::max(int32_t(quality * radius * 0.5f), 2);
    // The radius in whole 8-pixel tiles plus one, from 1 at the smallest radius to 9 at 64.
    p.expandKernelSize = int32_t(radius) / 8 + 1;
    return p;
}

// Both GenerateSampleKernel and Execute ask here, so the kernel pass and the gather passes decide
// on the same texture.
D3D11::Texture* DepthOfField::FindShapeTexture() const
{
    if (D3D11::Texture* linked = m_sampleShapeImage.GetFirstTexture())
        return linked;
    return m_sampleShapeTexture;
}

void DepthOfField::GenerateSampleKernel(RenderContext& ctx, int32_t kernelHalfSize)
{
    // Last frame's leases go first, so the cache can hand the same buffers out again. It also
    // means that a failure below leaves null members rather than a stale kernel.
    m_kernelPoints.Reset();
    m_kernelPointCount.Reset();
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!m_shader || !cache)
        return;
    BaseShader& shader = *m_shader;
    // Half size 4 gives a side of 9 and room for 81 points, one for each grid position.
    const uint32_t side = uint32_t(2 * kernelHalfSize + 1);
    m_kernelHalfSize = kernelHalfSize;
    shader.SetIntParam("SAMPLEKERNELSIZE", kernelHalfSize);
    m_kernelPoints = cache->LeaseStructuredBuffer(side * side, DepthOfFieldDetail::kKernelPointBytes, true, true);
    if (!m_kernelPoints)
        return;
    // The append counter is stored with the buffer and outlives a frame. Without the reset, new
    // points would be added after those of an earlier use.
    m_kernelPoints->ResetCounter();
    shader.SetStructuredBufferParam("RWSAMPLEKERNELPOINTBUFFER", m_kernelPoints.Get());
    shader.SetIntParam("SAMPLESHAPE", m_sampleShape);
    // Degrees to radians: 90 becomes about 1.5708.
    shader.SetFloatParam("SAMPLESHAPEANGLE", m_sampleShapeRotation.m_currentValue * 0.017453292519943295f);
    D3D11::Texture* const shapeTexture = FindShapeTexture();
    DepthOfFieldDetail::SetTexture(shader, "BOKEHSHAPETEXTURE", shapeTexture);
    const char* const name = KernelTechnique(m_sampleShape, shapeTexture != nullptr);
    if (D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name))
    {
        shader.SetTechnique(technique);
        shader.Dispatch(ctx, DepthOfFieldDetail::Groups(side, 8), DepthOfFieldDetail::Groups(side, 8), 1);
    }
    // Unbound from writing before the gathers read it as SAMPLEKERNELPOINTBUFFER; D3D11 does not
    // allow one resource to be bound for writing and reading at once.
    shader.SetStructuredBufferParam("RWSAMPLEKERNELPOINTBUFFER", nullptr);
    // The number of points appended is known only to the GPU. Copying it into a buffer of its own
    // lets shaders read it without a stall on the CPU.
    m_kernelPointCount =
        cache->LeaseStructuredBuffer(DepthOfFieldDetail::kCountElements, sizeof(uint32_t), false, false);
    if (m_kernelPointCount)
        m_kernelPoints->CopyCountToBuffer(m_kernelPointCount.Get());
}

// Has to run before anything that uses m_width, m_height or the kernel, and fails before setting
// any of them when the shader, the G-buffer or the composition buffer is missing.
bool DepthOfField::BindParameters(RenderContext& ctx, RenderLayer& layer)
{
    const D3D11::RenderTarget* gbuffer = DepthOfFieldDetail::GBufferOf(layer, ctx.m_renderManager);
    D3D11::RenderTarget* const composition = layer.m_compositionBuffer.Get();
    if (!m_shader || !gbuffer || !composition)
        return false;
    BaseShader& shader = *m_shader;
    m_width = gbuffer->m_desc.width;
    m_height = gbuffer->m_desc.height;
    shader.SetParam("RTSIZE", Core::Vector2(float(m_width), float(m_height)));
    shader.SetParam("INVRTSIZE", Core::Vector2(1.0f / float(m_width), 1.0f / float(m_height)));
    const float* const focus = ctx.m_focusParameters;
    const Parameters p = ComputeParameters(m_width, m_height, focus[3]);
    shader.SetFloatParam("BLURSIZE", p.blurSize);
    shader.SetParam("BLURSIZESCALED", Core::Vector2(p.blurSizeScaledX, p.blurSizeScaledY));
    // Replaces both kernel leases, so it must come before the two buffers are bound below.
    GenerateSampleKernel(ctx, p.kernelHalfSize);
    shader.SetFloatParam("BLENDAMOUNT", m_blendAmount.m_currentValue);
    // Without a camera the focal range is 0: held above it, the circle of
    // confusion stays finite instead of 0 x infinity on the focal plane.
    const float focalRange = std::max(focus[1], kMinimumFocalRange);
    shader.SetFloatParam("BLURFOCUSPLANEDEPTH", focus[0]);
    // A focal range of 0 has been raised to 0.00001 by now, so the inverse is at most 100000.
    shader.SetFloatParam("BLURINVFOCUSRANGE", 1.0f / focalRange);
    shader.SetFloatParam("BLURFOCUSRANGE", focalRange);
    shader.SetFloatParam("BLURINFOCUSRANGE", focus[2]);
    shader.SetStructuredBufferParam("SAMPLEKERNELPOINTBUFFER", m_kernelPoints.Get());
    shader.SetStructuredBufferParam("SAMPLEKERNELPOINTCOUNTBUFFER", m_kernelPointCount.Get());
    shader.SetParam("COLOURBUFFER", DepthOfFieldDetail::SampleView(composition->m_texture.Get()));
    // The built-in effect reads single-sampled layers through the plain
    // views: a sample view cannot stand in for one.
    DepthOfFieldDetail::SetTexture(shader, "DOFCOLOURBUFFER", composition->m_texture.Get());
    DepthOfFieldDetail::SetTexture(shader, "DEPTHBUFFER", layer.GetDepthTexture(ctx));
    shader.SetIntParam("NUMAASAMPLES", int32_t(composition->m_desc.sampleDesc.count));
    shader.SetIntParam("EXPANDKERNELSIZE", p.expandKernelSize);
    return true;
}

bool DepthOfField::RenderFocusDistances(RenderContext& ctx, RenderLayer& layer)
{
    if (!BindParameters(ctx, layer))
        return false;
    // The targets are read from the layer only after this call, which readies them for the frame.
    layer.PrepareDepthOfFieldTargets(ctx);
    // The order is the shader's output order, and Execute picks up the same three: far, near,
    // focus.
    D3D11::RenderTarget* targets[3] = {layer.m_depthOfFieldTargets[0], layer.m_depthOfFieldTargets[1],
                                       layer.m_depthOfFieldFocusTarget};
    if (!targets[0] || !targets[1] || !targets[2])
        return false;
    RenderServices* services = ctx.Services();
    // A failed push returns at once, since there is nothing to pop. After a successful one the pop
    // runs even when the technique is absent, which keeps the stack balanced.
    if (!services || !services->TargetStack().Push(targets, 3, nullptr, false))
        return false;
    if (D3D11::ShaderTechnique* technique = m_shader->GetTechniqueByName("GetFocusDistances"))
    {
        m_shader->SetTechnique(technique);
        (void)m_quad->Draw(ctx, m_shader);
    }
    (void)services->TargetStack().Pop();
    return true;
}

// The composition buffer is replaced only at the very end, so each early return leaves the layer's
// image as it was.
void DepthOfField::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    namespace dof = DepthOfFieldDetail;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* const layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!layer || !layer->m_compositionBuffer || !dof::GBufferOf(*layer, renderManager) || !cache)
        return;
    BaseShader& shader = *m_shader;
    BaseGeometry* const quad = m_quad.Get();

    // 1. The focus pass.
    if (!RenderFocusDistances(ctx, *layer))
        return;
    // Borrowed from the layer, and known to be non-null because the focus pass succeeded.
    D3D11::RenderTarget* const farPlane = layer->m_depthOfFieldTargets[0];
    D3D11::RenderTarget* const nearPlane = layer->m_depthOfFieldTargets[1];
    D3D11::RenderTarget* const focus = layer->m_depthOfFieldFocusTarget;
    const uint32_t w = m_width, h = m_height;

    // 2. Three halvings of the minimum and maximum, then their dilation.
    D3D11::RenderTargetLease reduced;
    // Sides round up, so no edge pixels are lost: a 1920 x 1080 focus target goes through 960 x
    // 540 and 480 x 270 to 240 x 135 tiles, and a height of 1081 ends at 136.
    for (int32_t i = 0; i < 3; ++i)
    {
        D3D11::RenderTarget* const source = reduced ? reduced.Get() : focus;
        D3D11::RenderTargetLease next = cache->LeaseRenderTarget(HalvedSize(source->m_desc.width),
                                                                 HalvedSize(source->m_desc.height), dof::kCocFormat, 1);
        if (!next)
            return;
        dof::SetTexture(shader, "FOCUSDISTANCETARGET", dof::TextureOf(source));
        (void)dof::DrawTechnique(shader, ctx, quad, "DownsampleMinMaxCoc", next);
        // The previous reduction is given up only now, after the draw that read it.
        reduced = std::move(next);
    }
    const uint32_t tilesX = reduced->m_desc.width, tilesY = reduced->m_desc.height;
    // The dilation runs along X into the scratch target and along Y back, because a pass cannot
    // read the target it writes. Without a scratch target the tiles are used undilated.
    if (D3D11::RenderTargetLease scratch = cache->LeaseRenderTarget(tilesX, tilesY, dof::kCocFormat, 1))
    {
        dof::SetTexture(shader, "FOCUSDISTANCETARGET", dof::TextureOf(reduced));
        (void)dof::DrawTechnique(shader, ctx, quad, "ExpandMinMaxCocX", scratch);
        dof::SetTexture(shader, "FOCUSDISTANCETARGET", dof::TextureOf(scratch));
        (void)dof::DrawTechnique(shader, ctx, quad, "ExpandMinMaxCocY", reduced);
    }

    // 3. The tile lists.
    dof::SetTexture(shader, "FOCUSDISTANCETARGET", dof::TextureOf(focus));
    dof::SetTexture(shader, "DOWNSAMPLEDFOCUSDISTANCETARGET", dof::TextureOf(reduced));
    // The index is shared by lists and counts from here on: 0 far, 1 far-big, 2 near.
    const char* const listNames[3] = {"RWTILEFARBUFFER", "RWTILEFARBIGBUFFER", "RWTILENEARBUFFER"};
    D3D11::CacheLease<D3D11::StructuredBuffer> lists[3];
    D3D11::CacheLease<D3D11::StructuredBuffer> counts[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        // One entry per tile in each list, so a list can hold the whole image: 240 x 135 tiles
        // make 32400 entries.
        lists[i] = cache->LeaseStructuredBuffer(tilesX * tilesY, dof::kTileEntryBytes, true, true);
        counts[i] = cache->LeaseStructuredBuffer(dof::kCountElements, sizeof(uint32_t), false, false);
        if (!lists[i] || !counts[i])
            return;
        lists[i]->ResetCounter();
        shader.SetStructuredBufferParam(listNames[i], lists[i].Get());
    }
    if (D3D11::ShaderTechnique* technique = shader.GetTechniqueByName("GenerateCocTiles"))
    {
        shader.SetTechnique(technique);
        shader.Dispatch(ctx, dof::Groups(tilesX, 8), dof::Groups(tilesY, 8), 1);
    }
    // The counts are final only after the dispatch above. The lists are also unbound from writing
    // here, since the gathers read them as TILEBUFFER.
    for (int32_t i = 0; i < 3; ++i)
    {
        shader.SetStructuredBufferParam(listNames[i], nullptr);
        lists[i]->CopyCountToBuffer(counts[i].Get());
    }

    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    // The argument buffers are created on first use and kept by the node, while their contents are
    // regenerated each frame from the counts.
    for (Core::Ref<D3D11::DrawIndirectArgumentBuffer>* arguments :
         {std::addressof(m_farArgs), std::addressof(m_farBigArgs), std::addressof(m_nearArgs)})
    {
        if (!*arguments)
            *arguments = dof::MakeDispatchArguments();
        if (!*arguments)
            return;
    }
    // The same condition KernelTechnique uses, so an image shape without a texture falls back to a
    // geometric kernel and a geometric gather together.
    const bool geometric = GeometricGather(m_sampleShape, FindShapeTexture() != nullptr);
    const auto dispatchList = [&](const char* name, D3D11::DrawIndirectArgumentBuffer& arguments,
                                  D3D11::StructuredBuffer* list) {
        // Small geometric kernels have passes compiled per size and shape.
        char sized[64];
        D3D11::ShaderTechnique* technique = nullptr;
        // For example, "BlurCocVariableUnderGeometric" with a circle of half size 4 becomes
        // "BlurCocVariableUnderGeometricCircle4". The longest name takes 40 characters, well
        // within the array.
        if (geometric && m_sizedGathers && m_kernelHalfSize >= kMinSizedKernel && m_kernelHalfSize <= kMaxSizedKernel)
        {
            (void)std::snprintf(sized, sizeof(sized), "%s%s%d", name,
                                m_sampleShape == kHexagon ? "Hexagon" : "Circle", int(m_kernelHalfSize));
            technique = shader.GetTechniqueByName(sized);
        }
        // An effect without the sized pass falls back to the general one. If that is missing too,
        // the list is skipped and its tiles keep the cleared value.
        if (!technique)
            technique = shader.GetTechniqueByName(name);
        if (!technique)
            return;
        shader.SetStructuredBufferParam("TILEBUFFER", list);
        shader.SetTechnique(technique);
        shader.DispatchIndirect(ctx, arguments);
        shader.SetStructuredBufferParam("TILEBUFFER", nullptr);
    };

    // 4. The far field, big tiles from the half-size image.
    D3D11::TextureLease farOutput =
        cache->LeaseTexture(w, h, dof::kFieldFormat, dof::kFieldFormat, 1, true, dof::kFieldFormat);
    // Both outputs are leased before either field is processed, so a failure stops the effect
    // before any gather is dispatched.
    D3D11::TextureLease nearOutput =
        cache->LeaseTexture(w, h, dof::kFieldFormat, dof::kFieldFormat, 1, true, dof::kFieldFormat);
    if (!farOutput || !nearOutput)
        return;
    {
        ComputeProfileLabel section("ProcessFar", this);
        // The tile counts turn into dispatch arguments on the GPU, so the CPU never waits to learn
        // how many tiles were listed.
        m_drawCallGenerator->GenerateDispatch(m_farArgs.Get(), counts[0].Get(), 0, 1, kMaxTileGroups);
        m_drawCallGenerator->GenerateDispatch(m_farBigArgs.Get(), counts[1].Get(), 0, 1, kMaxTileGroups);
        // The gathers cover only the listed tiles. The rest must read as zero in the composite,
        // and a leased texture may still hold an earlier use's pixels.
        const float zero[4] = {};
        (void)farOutput->ClearUAVFloat(zero);
        D3D11::RenderTargetLease halfFar = cache->LeaseRenderTarget(
            std::max(farPlane->m_desc.width / 2, 1u), std::max(farPlane->m_desc.height / 2, 1u), dof::kFieldFormat, 1);
        // Half size here rounds down with a minimum of 1, unlike HalvedSize. When the lease fails,
        // a null texture is bound as the downsampled input.
        if (halfFar)
        {
            dof::SetTexture(shader, "INPUTPROCESSTARGET", dof::TextureOf(farPlane));
            (void)dof::DrawTechnique(shader, ctx, quad, "DownsampleFarCoc", halfFar);
        }
        dof::SetTexture(shader, "INPUTPROCESSTARGET", dof::TextureOf(farPlane));
        dof::SetTexture(shader, "DOWNSAMPLEDINPUTPROCESSTARGET", dof::TextureOf(halfFar));
        shader.SetWritable("RWOUTPUTPROCESSTARGET", farOutput.Get());
        dispatchList(geometric ? "BlurCocVariableUnderBigGeometric" : "BlurCocVariableUnderBig",
                     *m_farBigArgs, lists[1].Get());
        dispatchList(geometric ? "BlurCocVariableUnderGeometric" : "BlurCocVariableUnder",
                     *m_farArgs, lists[0].Get());
        // The post blur reads farOutput as a texture, so its write binding has to go first.
        shader.SetWritable("RWOUTPUTPROCESSTARGET", static_cast<D3D11::Texture*>(nullptr));
    }

    // 5. The near field.
    {
        ComputeProfileLabel section("ProcessNear", this);
        m_drawCallGenerator->GenerateDispatch(m_nearArgs.Get(), counts[2].Get(), 0, 1, kMaxTileGroups);
        const float zero[4] = {};
        (void)nearOutput->ClearUAVFloat(zero);
        dof::SetTexture(shader, "INPUTPROCESSTARGET", dof::TextureOf(nearPlane));
        shader.SetWritable("RWOUTPUTPROCESSTARGET", nearOutput.Get());
        dispatchList(geometric ? "BlurCocVariableOverGeometric" : "BlurCocVariableOver",
                     *m_nearArgs, lists[2].Get());
        // Released from writing because the composite reads this texture as MIDTONEARPLANETARGET.
        shader.SetWritable("RWOUTPUTPROCESSTARGET", static_cast<D3D11::Texture*>(nullptr));
    }

    // 6. The far field's post blur, back into the far plane.
    if (shader.GetTechniqueByName("PostBlurCocTargetX") && shader.GetTechniqueByName("PostBlurCocTargetY"))
    {
        // The composite reads the far plane, not farOutput, so this pair of passes carries the
        // gathered far field there. Overwriting the plane is possible now because the far gathers
        // that read it have been issued.
        if (D3D11::RenderTargetLease scratch = cache->LeaseRenderTarget(w, h, dof::kFieldFormat, 1))
        {
            dof::SetTexture(shader, "INPUTPROCESSTARGET", farOutput.Get());
            (void)dof::DrawTechnique(shader, ctx, quad, "PostBlurCocTargetX", scratch);
            dof::SetTexture(shader, "INPUTPROCESSTARGET", dof::TextureOf(scratch));
            (void)dof::DrawTechnique(shader, ctx, quad, "PostBlurCocTargetY", farPlane);
        }
    }

    // 7. The composite over the sharp image.
    D3D11::RenderTarget* const composition = layer->m_compositionBuffer.Get();
    dof::SetTexture(shader, "FARTOMIDPLANETARGET", dof::TextureOf(farPlane));
    dof::SetTexture(shader, "MIDTONEARPLANETARGET", nearOutput.Get());
    shader.SetParam("COLOURBUFFER", dof::SampleView(composition->m_texture.Get()));
    dof::SetTexture(shader, "DOFCOLOURBUFFER", composition->m_texture.Get());
    // Size, format and sample count match the composition buffer, so the output can take its place
    // on the layer. A separate target is needed as the composite also reads the sharp image.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(composition->m_desc.width, composition->m_desc.height, composition->m_desc.format,
                                 composition->m_desc.sampleDesc.count);
    if (output && dof::DrawTechnique(shader, ctx, quad, "CopyToScreen", output))
        layer->m_compositionBuffer = std::move(output);
    // These slots can still name leased textures, which go back to the cache when the method ends.
    dof::SetTexture(shader, "MIDTONEARPLANETARGET", nullptr);
    dof::SetTexture(shader, "INPUTPROCESSTARGET", nullptr);
}

} // namespace Halvenmark::Fwd
