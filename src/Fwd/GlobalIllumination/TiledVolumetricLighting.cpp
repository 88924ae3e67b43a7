/*
 * Adds light scattered in a smoky volume to a deferred layer, using compute passes over a grid of
 * pixel and depth blocks. BeginLayer must come first: it leases and clears the accumulation
 * buffer, records the target size and views, and fills the smokiness volume. Each light then goes
 * through Integrate, which culls blocks into an append list and dispatches the light's
 * accumulation over that list. Composite resolves the buffer into a texture, blends it over the
 * layer's composition buffer and returns the leases. The effect is shared between accumulators, so
 * passes set the parameters they depend on and unbind resources afterwards.
 */
#include "Fwd/GlobalIllumination/TiledVolumetricLighting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/TiledVolumetricLightingNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTiledVolumetricLightingShader;
extern const size_t kTiledVolumetricLightingShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace TiledVolumetricDetail {

using Platform::Gpu::Format;

// The keys under which the render services share one effect and one quad between accumulators.
// Parameters set on the effect are therefore seen by its other users.
constexpr const char* kEffectKey = "TiledVolumetricLighting/effect";
constexpr const char* kQuadKey = "TiledVolumetricLighting/quad";
constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr uint32_t kWordBytes = 4;
// The light types of a light description.
constexpr int32_t kTypePoint = 1;
constexpr int32_t kTypeSpot = 2;
constexpr int32_t kTypeArea = 3;
// A projection whose row 3, column 3 element reaches this is orthographic.
constexpr float kOrthographicView = 0.99f;
// A light's projection counts as orthographic from a much lower value than a view's. A perspective
// matrix normally holds 0 in this element and an orthographic one 1, so either threshold separates
// the two.
constexpr float kOrthographicLight = 0.001f;
// The near plane assumed for spot shadow maps when their depth is turned back into distance; it
// has to agree with the projection the maps were rendered with.
constexpr float kLightNear = 0.01f;

// Integer division rounded up, so a partly filled block still counts: CeilDiv(10, 4) is 13 / 4 =
// 3. The divisor must not be 0, and value + by - 1 must fit in 32 bits.
uint32_t CeilDiv(uint32_t value, uint32_t by)
{
    return (value + by - 1) / by;
}

void SetVector2(BaseShader& shader, const char* semantic, float x, float y)
{
    shader.SetParam(semantic, Core::Vector2(x, y));
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

template <typename T>
void Unbind(BaseShader& shader, const char* semantic)
{
    // The cast gives SetParam the type of the parameter being cleared, which a bare nullptr would
    // not carry.
    shader.SetParam(semantic, static_cast<T*>(nullptr));
}

// The exponents the deferred renderer warps its variance maps with, which
// the variance forms read them back by.
void BindEvsmExponents(BaseShader& shader)
{
    shader.SetParam("EVSMEXPONENTS",
                    Core::Vector2(DeferredRenderer::kEvsmExponents[0], DeferredRenderer::kEvsmExponents[1]));
}

} // namespace TiledVolumetricDetail

VolumetricLightingAccumulator::VolumetricLightingAccumulator(TiledVolumetricLightingNode* owner) : m_owner(owner)
{
    // Without a device or render services the members stay empty. Shader() then returns null and
    // the passes leave at their first check.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    using namespace EmbeddedEffectBlob;
    m_sharedShader = services->SharedBuiltInEffect(TiledVolumetricDetail::kEffectKey, kTiledVolumetricLightingShader,
                                                   kTiledVolumetricLightingShaderSize);
    m_quadGeometry = services->Shared<BaseGeometry>(TiledVolumetricDetail::kQuadKey,
                                                    [] { return CreateQuadGeometry(false, false, false); });
    // A borrowed pointer: m_sharedShader holds the reference, so the destructor clears this one
    // before releasing that.
    m_activeShader = m_sharedShader.Get();
    m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    m_noiseTextures = std::make_unique<NoiseLookupTextures>();
}

VolumetricLightingAccumulator::~VolumetricLightingAccumulator()
{
    // Layers are detached first, so that none can still reach this object while its resources are
    // torn down.
    DetachFromLayers();
    ReleaseFrameResources();
    // The shared effect outlives this accumulator: it must not keep the
    // volumes and the quad's streams this one made or shared.
    if (BaseShader* shader = m_sharedShader.Get())
    {
        for (const char* semantic : {"SMOKINESSTEXTURE", "NOISE3DTEXTURE"})
            SetReadableVolume(*shader, semantic, nullptr);
        SetTexture(*shader, "HASHNOISETEXTURE", nullptr);
    }
    m_smokinessTexture.Reset();
    m_noiseTextures.reset();
    m_activeShader = nullptr;
    // The quad's streams may still be bound to the device, so they are unbound before the
    // reference goes.
    if (m_quadGeometry)
        BaseGeometry::UnbindAll();
    m_quadGeometry.Reset();
    m_sharedShader.Reset();
}

// ---- rules ---------------------------------------------------------------------

VolumetricLightingAccumulator::Grid VolumetricLightingAccumulator::BlockGrid(uint32_t width, uint32_t height,
                                                                              uint32_t slices)
{
    using TiledVolumetricDetail::CeilDiv;
    // Rounded up on all three axes, so pixels and slices in an incomplete last block are still
    // culled and lit.
    return {CeilDiv(width, kBlockSize), CeilDiv(height, kBlockSize), CeilDiv(slices, kBlockSize)};
}

// The layer width rounded up to whole blocks. AccumulateBlocks and AccumulatePass both hand it to
// the shader as the row width of the accumulation buffer; if they differed, the resolve would read
// other pixels than the lights wrote.
uint32_t VolumetricLightingAccumulator::TargetWidth(uint32_t width)
{
    return kBlockSize * TiledVolumetricDetail::CeilDiv(width, kBlockSize);
}

// Rounding a side up to whole blocks adds at most kBlockSize - 1, so one extra block per side
// always covers the rounded size. The caller multiplies the result by kWordsPerPixel.
uint32_t VolumetricLightingAccumulator::AccumulationElements(uint32_t width, uint32_t height)
{
    return (width + kBlockSize) * (height + kBlockSize);
}

// Packs a block position into one 32-bit word: 12 bits of x, 12 of y, 8 of z. Block (3, 2, 1)
// becomes 0x01002003. Coordinates above 4095, 4095 and 255 lose their high bits and would name
// another block.
uint32_t VolumetricLightingAccumulator::PackBlock(uint32_t x, uint32_t y, uint32_t z)
{
    return (x & 0xfffu) | ((y & 0xfffu) << 12) | ((z & 0xffu) << 24);
}

// Inverse-square falloff with a window that reaches exactly 0 at the outer radius. The + 1 keeps
// it finite at the light itself. For squared distance 4 and outer 4: r = 0.5, w = 1 - 0.0625 =
// 0.9375, and the result is 0.8789 / 5, about 0.176.
float VolumetricLightingAccumulator::Attenuation(float squaredDistance, float outer)
{
    // The lower limit on outer avoids a division by zero for a light without a radius.
    const float r = std::sqrt(squaredDistance) / std::max(outer, 1e-6f);
    const float w = std::max(1.0f - r * r * r * r, 0.0f);
    return w * w / (squaredDistance + 1.0f);
}

// One minimum applies before the density scale and one after it. The second holds however small
// the density is, and also keeps a negative product from reaching the unsigned cast.
uint32_t VolumetricLightingAccumulator::SampleCount(float before, float lowerBefore, float density, float lowerAfter)
{
    return static_cast<uint32_t>(std::max(std::max(std::floor(before), lowerBefore) * density, lowerAfter));
}

// With maxAttenuation 0.5 and density 0.5: floor(15) is above 4, and 15 * 0.5 = 7.5. A shadowed
// light is raised to 8 samples, an unshadowed one truncates to 7.
uint32_t VolumetricLightingAccumulator::PointSampleCount(float maxAttenuation, float density, bool shadowed)
{
    return SampleCount(30.0f * maxAttenuation, 4.0f, density, shadowed ? 8.0f : 2.0f);
}

// The share of the uniform scattering that falls to one depth slice: -0.5 over depth 100 and 64
// slices gives 50 / 64 = 0.78125. The sign is dropped here because Composite expresses it by its
// choice of technique.
float VolumetricLightingAccumulator::UniformAmount(float uniformScattering, float maxDepth, uint32_t slices)
{
    return std::fabs(uniformScattering) * maxDepth / static_cast<float>(std::max(slices, 1u));
}

VolumetricLightingAccumulator::Grid VolumetricLightingAccumulator::SmokinessVolumeSize(uint32_t width,
                                                                                       uint32_t height,
                                                                                       uint32_t slices,
                                                                                       float sampleDensity,
                                                                                       float smokiness)
{
    // Smoke this thin is treated as even, so a tiny volume cleared to one value replaces the
    // full-size one. GenerateSmokinessTexture tests the same threshold, and the two must stay in
    // step.
    if (smokiness < kUniformSmokiness)
        return {4, 4, 4};
    // The limit at 0 comes before the cast because converting a negative float to an unsigned
    // integer is undefined.
    const auto depth = static_cast<uint32_t>(std::max(static_cast<float>(slices) * sampleDensity, 0.0f));
    // A quarter of the layer's resolution on each screen axis: 1920 x 1080 gives 480 x 270. Depth
    // follows the slice count times the sample density, down to a fixed minimum.
    return {std::max(width >> 2, 1u), std::max(height >> 2, 1u), std::max(depth, kMinSmokinessDepth)};
}

// An accumulator without an owner accepts every light; otherwise the owning node decides.
bool VolumetricLightingAccumulator::AffectsLight(Scenegraph::BaseNode* lightNode) const
{
    return !m_owner || m_owner->AffectsLight(lightNode);
}

// Falls back to the shared effect when no other shader is active. The result is null if
// construction found no device or services, so callers check it.
BaseShader* VolumetricLightingAccumulator::Shader()
{
    if (!m_activeShader)
        m_activeShader = m_sharedShader.Get();
    return m_activeShader;
}

// The size of one view, not of the whole target, taken from what BeginLayer stored in m_views.
// Both sides are at least 1, so callers may divide by them.
void VolumetricLightingAccumulator::ViewSize(const RenderContext& ctx, float& width, float& height) const
{
    (void)ctx;
    width = static_cast<float>(std::max(m_views.width, 1u));
    height = static_cast<float>(std::max(m_views.height, 1u));
}

VolumetricLightingAccumulator::Views VolumetricLightingAccumulator::LayerViews(const RenderContext& ctx,
                                                                               uint32_t width, uint32_t height)
{
    using TiledVolumetricDetail::CeilDiv;
    // Fewer than two views in the set means an ordinary render, which uses the context's own view
    // and projection as its single entry.
    const CameraViewSet& set = ctx.m_viewSet;
    const bool multiView = set.m_viewCount >= 2;
    Views views;
    views.count = multiView ? static_cast<uint32_t>(std::min(set.m_viewCount, kMaxViews)) : 1u;
    // Views tile the target in rows of up to kViewsPerRow. Two views sharing a row of a 1920 x
    // 1080 target get 960 x 1080 each. An incomplete last row still takes a full row's height.
    views.width = std::max(width / std::min(views.count, kViewsPerRow), 1u);
    views.height = std::max(height / CeilDiv(views.count, kViewsPerRow), 1u);
    for (uint32_t i = 0; i < views.count; ++i)
    {
        const Core::Matrix& view = multiView ? set.m_views[i] : ctx.m_view;
        const Core::Matrix& projection = multiView ? set.m_projections[i] : ctx.m_projection;
        Core::MatrixInverse(views.inverseProjections[i], nullptr, projection);
        Core::MatrixInverse(views.viewToWorld[i], nullptr, view);
        const bool orthographic = projection.m[3][3] >= TiledVolumetricDetail::kOrthographicView;
        // Marks the right eye only when the set wraps its views; the flag travels in the y
        // component of the mode, next to the orthographic flag in x.
        const bool secondEye = multiView && set.m_wrapViews != 0 && set.m_eyeIndices[i] == 1;
        views.modes[i] = Core::Vector4(orthographic ? 1.0f : 0.0f, secondEye ? 1.0f : 0.0f, 0.0f, 0.0f);
    }
    return views;
}

void VolumetricLightingAccumulator::BindViews(BaseShader& shader) const
{
    SetUint(shader, "VOLUMETRICVIEWCOUNT", m_views.count);
    shader.SetParam("VOLUMETRICVIEWSIZE", m_views.width, m_views.height);
    // The arrays are uploaded at their full kMaxViews length whatever the count;
    // VOLUMETRICVIEWCOUNT says how many entries are filled in.
    shader.SetParam("VOLUMETRICVIEWINVERSEPROJECTIONS", static_cast<const Core::Matrix*>(m_views.inverseProjections),
                    uint32_t(kMaxViews));
    shader.SetParam("VOLUMETRICVIEWTOWORLD", static_cast<const Core::Matrix*>(m_views.viewToWorld),
                    uint32_t(kMaxViews));
    shader.SetParam("VOLUMETRICVIEWMODES", static_cast<const Core::Vector4*>(m_views.modes), uint32_t(kMaxViews));
}

// ---- one layer -------------------------------------------------------------------

void VolumetricLightingAccumulator::BeginLayer(RenderContext& ctx, DeferredRenderer*, RenderLayer* layer)
{
    using namespace TiledVolumetricDetail;
    BaseShader* shader = Shader();
    if (!shader || !layer || !layer->m_normalTarget)
        return;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return;
    // Leases left from an earlier layer go back before new ones are taken, so a layer that was
    // never composited does not hold a second set.
    ReleaseFrameResources();
    const D3D11::RenderTarget& normal = *layer->m_normalTarget;
    // Held at 4 or more, so the quarter-size smokiness volume has at least one real texel per
    // side.
    const uint32_t w = std::max(normal.m_desc.width, 4u), h = std::max(normal.m_desc.height, 4u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // AccumulatePass draws into the first texture only, but Composite reads both, so both have
        // to be cleared: a leased texture can hold an earlier user's contents.
        m_accumulationTextures[i] = cache->LeaseRenderTarget(w, h, Format::R16G16B16A16_Float, 1);
        if (m_accumulationTextures[i])
            RenderLayer::ClearTarget(m_accumulationTextures[i].Get(), kBlack);
    }
    m_accumulationBuffer = cache->LeaseStructuredBuffer(AccumulationElements(w, h) * kWordsPerPixel, kWordBytes,
                                                        false, false);
    // Cleared once per layer and not per light, since all the layer's lights are dispatched into
    // this one buffer.
    if (m_accumulationBuffer)
        m_accumulationBuffer->ClearUAVUint(0);
    m_targetWidth = w;
    m_targetHeight = h;
    // At least one slice, because the count is used as a divisor below and in UniformAmount.
    m_targetSlices = std::clamp(m_numDepthSlices, 1u, 512u);

    if (m_noiseTextures)
        m_noiseTextures->Bind(*shader);
    SetFloat(*shader, "SMOKEDENSITY", m_smokiness);
    SetFloat(*shader, "SMOKESCALE", m_smokeScale);
    SetFloat(*shader, "SHADOWNOISE", 0.1f * m_shadowNoise);
    SetFloat(*shader, "SAMPLEDENSITY", m_sampleDensity);
    layer->BindBuffers(ctx, shader);
    // The smoke noise is scaled by the colour target's size; the normal target stands in when the
    // layer has none.
    const D3D11::RenderTarget* colour = layer->m_colourTarget ? layer->m_colourTarget.Get() : &normal;
    shader->SetParam("SMOKEUVSCALE", Core::Vector3(1.0f / float(std::max(colour->m_desc.width, 1u)),
                                                   1.0f / float(std::max(colour->m_desc.height, 1u)),
                                                   1.0f / float(m_targetSlices)));
    // The normal target's own size, without the minimum of 4 applied to w and h.
    shader->SetParam("VOLUMETRICLAYERSIZE", normal.m_desc.width, normal.m_desc.height);
    // Binding the layer's buffers put the layer's views in the context.
    m_views = LayerViews(ctx, w, h);
    BindViews(*shader);
    SetInt(*shader, "LINEARSPACELIGHTING",
           ctx.m_renderManager && ctx.m_renderManager->m_linearSpaceLighting ? 1 : 0);
    // Comes last because it needs the target size, the views and the smoke parameters set above.
    GenerateSmokinessTexture(ctx);
}

void VolumetricLightingAccumulator::GenerateSmokinessTexture(RenderContext& ctx)
{
    using namespace TiledVolumetricDetail;
    // The old volume is given back first, so an early return below leaves none rather than one
    // sized for another layer.
    m_smokinessTexture.Reset();
    BaseShader* shader = Shader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !cache)
        return;
    const uint32_t slices = std::max(m_targetSlices, 1u);
    const Grid size = SmokinessVolumeSize(m_targetWidth, m_targetHeight, slices, m_sampleDensity, m_smokiness);
    if (m_smokiness < kUniformSmokiness)
    {
        m_smokinessTexture = cache->LeaseVolumeTexture(size.x, size.y, size.z, Format::R16_Float, Format::R16_Float,
                                                       1, true);
        // Even smoke is a constant 1, so a clear is enough and no dispatch is needed.
        if (m_smokinessTexture)
            m_smokinessTexture->ClearUAVFloat(1.0f);
    }
    else
    {
        if (!SelectTechnique(*shader, "GenerateSmokiness"))
            return;
        m_smokinessTexture = cache->LeaseVolumeTexture(size.x, size.y, size.z, Format::R16_Float, Format::R16_Float,
                                                       1, true);
        if (!m_smokinessTexture)
            return;
        float viewWidth = 1.0f, viewHeight = 1.0f;
        ViewSize(ctx, viewWidth, viewHeight);
        SetFloat(*shader, "MAXDEPTH", m_maxDepth);
        SetUint(*shader, "TARGETWIDTH", size.x);
        SetUint(*shader, "NUMDEPTHSLICES", size.z);
        // One texel of the volume spans four pixels, hence 4 over the view size instead of 1.
        SetVector2(*shader, "INVTARGETSIZE", 4.0f / viewWidth, 4.0f / viewHeight);
        SetWritableVolume(*shader, "RWSMOKINESSTEXTURE", m_smokinessTexture.Get());
        {
            ComputeProfileLabel label("GenerateSmokinessTexture");
            shader->Dispatch(ctx, CeilDiv(size.x, kGroupEdge), CeilDiv(size.y, kGroupEdge),
                             CeilDiv(size.z, kGroupEdge));
        }
        // Direct3D 11 does not allow a resource to be bound for writing and reading at once, so
        // the writable view goes before the volume is bound as SMOKINESSTEXTURE.
        SetWritableVolume(*shader, "RWSMOKINESSTEXTURE", nullptr);
    }
    SetReadableVolume(*shader, "SMOKINESSTEXTURE", m_smokinessTexture.Get());
}

// ---- lights ----------------------------------------------------------------------

VolumetricLightingAccumulator::Techniques
VolumetricLightingAccumulator::UnshadowedTechniques(const DeferredRenderer::LightEntry& light)
{
    using namespace TiledVolumetricDetail;
    // A projection texture selects another technique for spot and area lights only; point lights
    // use the same one either way.
    const bool projected = light.m_light.m_projectionTexture != nullptr;
    switch (light.m_light.m_lightType)
    {
    case kTypePoint: return {"CullPointLight", "AccumulatePointLight"};
    case kTypeSpot:
        return {"CullSpotLight", projected ? "AccumulateSpotLightProjectTexture" : "AccumulateSpotLight"};
    case kTypeArea:
        return {"CullAreaLight", projected ? "AccumulateAreaLightProjectedTexture" : "AccumulateAreaLight"};
    // A directional light has no cull technique, which makes CullBlocks return an empty list.
    case 0: return {nullptr, "AccumulateDirectionalLight"};
    // Other types get no accumulate technique and are skipped by AccumulateLight. The sky light's
    // type 9 ends here.
    default: return {};
    }
}

void VolumetricLightingAccumulator::BindLight(RenderContext& ctx, DeferredRenderer* renderer,
                                              const DeferredRenderer::LightEntry& light, bool shadowed)
{
    // Dereferenced without a check, so callers must have tested Shader() first.
    BaseShader& shader = *Shader();
    if (!renderer && ctx.m_renderManager)
        renderer = ctx.m_renderManager->GetDeferredRenderer();
    // Zeroed, so that without any renderer the effect receives an empty light and not stale bytes.
    ShaderStructures::DeferredLight record{};
    if (renderer)
        renderer->BuildDeferredLight(record, light.m_light, ctx);
    // On the shadowed path the record's shadow amount and softness are taken from the light entry,
    // replacing what BuildDeferredLight wrote.
    if (shadowed)
    {
        record.m_shadowAmount = light.m_light.m_shadowed ? 1.0f : 0.0f;
        record.m_shadowBluriness = light.m_light.m_shadowSoftness;
    }
    SetFloat(shader, "MAXDEPTH", m_maxDepth);
    // Copied as raw bytes, so the struct's layout must match the effect's constant exactly.
    shader.SetRawParam("CURRENTDEFERREDLIGHT", &record, sizeof(record));
}

void VolumetricLightingAccumulator::BindProjection(const DeferredRenderer::LightEntry& light)
{
    // Sets all four parameters even without a texture; otherwise the previous light's projection
    // would stay bound and enabled.
    BaseShader& shader = *Shader();
    D3D11::Texture* texture = light.m_light.m_projectionTexture;
    SetTexture(shader, "PROJECTLIGHTTEXTURE", texture);
    shader.SetParam("PROJECTEDTEXTUREENABLED", texture != nullptr);
    shader.SetParam("TEXTUREPROJECTIONTRANSFORM", light.m_light.m_projectionTextureMatrix);
    SetFloat(shader, "TEXTUREPROJECTIONAMOUNT", light.m_light.m_projectionMapAmount);
}

void VolumetricLightingAccumulator::AccumulateLight(RenderContext& ctx, DeferredRenderer* renderer,
                                                    const DeferredRenderer::LightEntry& light)
{
    BaseShader* shader = Shader();
    if (!shader || !m_accumulationBuffer || !AffectsLight(light.m_light.m_lightNode))
        return;
    const Techniques techniques = UnshadowedTechniques(light);
    // Tested before anything is bound, so an unsupported light leaves the effect's parameters
    // untouched.
    if (!techniques.accumulate || !shader->GetTechniqueByName(techniques.accumulate))
        return;
    BindLight(ctx, renderer, light, false);
    BindProjection(light);
    // Null labels select Integrate's default names. The null entry means the projection, bound
    // just above, is not bound again after the cull.
    Integrate(ctx, techniques, nullptr, nullptr, nullptr);
}

void VolumetricLightingAccumulator::AccumulateSpotLightShadowed(RenderContext& ctx, DeferredRenderer* renderer,
                                                                const DeferredRenderer::LightEntry& light,
                                                                D3D11::Texture* shadowDepth,
                                                                D3D11::Texture* varianceShadowMap)
{
    using namespace TiledVolumetricDetail;
    BaseShader* shader = Shader();
    if (!shader || !m_accumulationBuffer || !AffectsLight(light.m_light.m_lightNode))
        return;
    const bool projected = light.m_light.m_projectionTexture != nullptr;
    // A variance map wins over a plain depth map when both are given; with neither, nothing is
    // accumulated and the caller gets no unshadowed fallback.
    const char* accumulate = varianceShadowMap
                                 ? (projected ? "AccumulateSpotLightVarianceShadowProjectTexture"
                                              : "AccumulateSpotLightVarianceShadow")
                             : shadowDepth ? (projected ? "AccumulateSpotLightShadowProjectTexture"
                                                        : "AccumulateSpotLightShadow")
                                           : nullptr;
    const Techniques techniques{"CullSpotLight", accumulate};
    if (!accumulate || !shader->GetTechniqueByName(accumulate) || !shader->GetTechniqueByName(techniques.cull))
        return;
    BindLight(ctx, renderer, light, true);
    SetTexture(*shader, "VARIANCESHADOWMAPBUFFER", varianceShadowMap);
    SetTexture(*shader, "SHADOWMAPBUFFER", shadowDepth);
    // At least twice the near distance, so f - kLightNear below cannot become 0.
    const float f = std::max(light.m_light.m_farDistance, 2.0f * kLightNear);
    // The x and y terms are those of a perspective projection with near kLightNear and far f,
    // letting the shader recover distance from stored depth. For f = 10 they are 10 / 9.99 = 1.001
    // and -0.1 / 9.99 = -0.01001.
    shader->SetParam("LIGHTBACKPROJECTPROPERTIES", Core::Vector4(f / (f - kLightNear), -kLightNear * f / (f - kLightNear),
                                                                 kLightNear, f));
    shader->SetParam("LIGHTISORTHOPROJECTION", light.m_light.m_projection.m[3][3] >= kOrthographicLight ? 1u : 0u);
    BindEvsmExponents(*shader);
    Integrate(ctx, techniques, "CullSpot", "AccumulateSpotLightShadow", &light);
    // The maps belong to the caller, and the shared effect must not keep them bound once the light
    // is done.
    Unbind<D3D11::Texture>(*shader, "VARIANCESHADOWMAPBUFFER");
    Unbind<D3D11::Texture>(*shader, "SHADOWMAPBUFFER");
}

void VolumetricLightingAccumulator::AccumulatePointLightShadowed(RenderContext& ctx, DeferredRenderer* renderer,
                                                                 const DeferredRenderer::LightEntry& light,
                                                                 D3D11::TextureArray* pointShadowCube,
                                                                 D3D11::TextureArray* varianceCube)
{
    BaseShader* shader = Shader();
    if (!shader || !m_accumulationBuffer || !AffectsLight(light.m_light.m_lightNode))
        return;
    // The same precedence as for spot lights, but with cube maps and no variants for a projection
    // texture.
    const char* accumulate = varianceCube      ? "AccumulatePointLightVarianceShadow"
                             : pointShadowCube ? "AccumulatePointLightShadow"
                                               : nullptr;
    const Techniques techniques{"CullPointLight", accumulate};
    if (!accumulate || !shader->GetTechniqueByName(accumulate) || !shader->GetTechniqueByName(techniques.cull))
        return;
    BindLight(ctx, renderer, light, true);
    shader->SetParam("POINTVARIANCESHADOWMAPBUFFER", varianceCube);
    shader->SetParam("POINTSHADOWMAPBUFFER", pointShadowCube);
    // Derived from the light's attenuation by the deferred renderer's own rule, so distances are
    // scaled as that renderer defines them.
    SetFloat(*shader, "POINTSHADOWFARPLANE", DeferredRenderer::PointShadowFarPlane(light.m_light.m_attenuation));
    TiledVolumetricDetail::BindEvsmExponents(*shader);
    Integrate(ctx, techniques, "CullSpot", "AccumulateSpotLightShadow", &light);
    TiledVolumetricDetail::Unbind<D3D11::TextureArray>(*shader, "POINTVARIANCESHADOWMAPBUFFER");
    TiledVolumetricDetail::Unbind<D3D11::TextureArray>(*shader, "POINTSHADOWMAPBUFFER");
}

// The two steps shared by all lights. Callers bind the light and its shadow maps beforehand;
// projectedAfterCull, when given, has its projection bound between the steps.
void VolumetricLightingAccumulator::Integrate(RenderContext& ctx, const Techniques& techniques, const char* cullLabel,
                                              const char* accumulateLabel,
                                              const DeferredRenderer::LightEntry* projectedAfterCull)
{
    // Declared outside the inner scope so the list outlives the cull's profile label, which must
    // close before the accumulation's opens.
    D3D11::StructuredBufferLease list;
    {
        ComputeProfileLabel label(cullLabel ? cullLabel : "CullVolumetricBlocks");
        list = CullBlocks(ctx, techniques.cull);
    }
    if (!list)
        return;
    if (projectedAfterCull)
        BindProjection(*projectedAfterCull);
    ComputeProfileLabel label(accumulateLabel ? accumulateLabel : "AccumulateVolumetricBlocks");
    AccumulateBlocks(ctx, *list, techniques.accumulate);
}

// Returns a list of visible blocks, one 32-bit word each, with room for the whole grid. An empty
// lease means no shader, cache or buffer; a valid lease may still list no blocks.
D3D11::StructuredBufferLease VolumetricLightingAccumulator::CullBlocks(RenderContext& ctx, const char* technique)
{
    using namespace TiledVolumetricDetail;
    BaseShader* shader = Shader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !cache)
        return {};
    const Grid grid = BlockGrid(m_targetWidth, m_targetHeight, m_targetSlices);
    // An append list: the cache finds an idle one again only by the kind
    // it was made as.
    D3D11::StructuredBufferLease list =
        cache->LeaseStructuredBuffer(std::max(grid.x * grid.y * grid.z, 1u), kWordBytes, true, false);
    if (!list)
        return {};
    // A reused append buffer keeps its hidden counter, so without the reset the new blocks would
    // follow an earlier light's.
    list->ResetCounter();
    // Without a cull technique the list stays empty, and so does the
    // accumulation's dispatch.
    if (!technique || !SelectTechnique(*shader, technique))
        return list;
    float viewWidth = 1.0f, viewHeight = 1.0f;
    ViewSize(ctx, viewWidth, viewHeight);
    BindViews(*shader);
    // For this pass the depth count, the grid and INVTARGETSIZE are in blocks rather than pixels
    // and slices. AccumulateBlocks sets the same parameters again in its own units.
    SetUint(*shader, "TARGETWIDTH", kBlockSize * grid.x);
    SetUint(*shader, "NUMDEPTHSLICES", grid.z);
    shader->SetParam("VOLUMETRICBLOCKGRID", grid.x, grid.y, grid.z);
    SetVector2(*shader, "INVTARGETSIZE", float(kBlockSize) / viewWidth, float(kBlockSize) / viewHeight);
    shader->SetParam("RWACTIVETILEBUFFER", list->m_unorderedAccessView.Get(), 0u);
    shader->Dispatch(ctx, CeilDiv(grid.x, kGroupEdge), CeilDiv(grid.y, kGroupEdge), CeilDiv(grid.z, kGroupEdge));
    // The list is read in the next pass, which cannot bind it while it is still bound for writing.
    Unbind<Platform::Gpu::UnorderedAccessView>(*shader, "RWACTIVETILEBUFFER");
    return list;
}

void VolumetricLightingAccumulator::AccumulateBlocks(RenderContext& ctx, D3D11::StructuredBuffer& list,
                                                     const char* technique)
{
    using namespace TiledVolumetricDetail;
    BaseShader* shader = Shader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
    if (!shader || !cache || !device || !m_accumulationBuffer || !m_drawCallGenerator || !m_dispatchArguments ||
        !technique || !shader->GetTechniqueByName(technique))
        return;
    // The count both sizes the dispatch and tells the groups which listed
    // block each stands for: more blocks than one axis holds are folded
    // into rows.
    D3D11::RawBufferLease count = cache->LeaseRawBuffer(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes);
    if (!count || !list.m_unorderedAccessView)
        return;
    // Copies the append counter on the GPU into the first word of the raw buffer, so the CPU never
    // waits to learn how many blocks survived.
    device->CopyStructureCount(count->m_buffer.Get(), 0, list.m_unorderedAccessView.Get());
    m_drawCallGenerator->GenerateFoldedDispatchRaw(m_dispatchArguments.Get(), count.Get(), 1, list.m_elementCount);
    float viewWidth = 1.0f, viewHeight = 1.0f;
    ViewSize(ctx, viewWidth, viewHeight);
    // The cull left its own technique selected and its block-sized parameters set, so all of them
    // are replaced here before the dispatch.
    SelectTechnique(*shader, technique);
    BindViews(*shader);
    SetFloat(*shader, "MAXDEPTH", m_maxDepth);
    SetUint(*shader, "NUMDEPTHSLICES", std::max(m_targetSlices, 1u));
    SetUint(*shader, "TARGETWIDTH", TargetWidth(m_targetWidth));
    SetVector2(*shader, "INVTARGETSIZE", 1.0f / viewWidth, 1.0f / viewHeight);
    SetReadable(*shader, "ACTIVETILEBUFFER", &list);
    SetRaw(*shader, "ACTIVETILECOUNTBUFFER", count.Get());
    SetWritable(*shader, "RWACCUMBUFFER", m_accumulationBuffer.Get());
    shader->DispatchIndirect(ctx, *m_dispatchArguments);
    // Released for writing so that the next light, or AccumulatePass, can bind the buffer afresh.
    SetWritable(*shader, "RWACCUMBUFFER", nullptr);
    SetReadable(*shader, "ACTIVETILEBUFFER", nullptr);
    SetRaw(*shader, "ACTIVETILECOUNTBUFFER", nullptr);
}

// ---- resolve and composite -------------------------------------------------------

void VolumetricLightingAccumulator::AccumulatePass(RenderContext& ctx)
{
    BaseShader* shader = Shader();
    if (!shader)
        return;
    ComputeProfileLabel label("AccumulatePass");
    // Resolves the buffer that the lights filled into the first accumulation texture with a
    // full-screen quad. The buffer is unbound at the end even when the target or technique is
    // absent.
    SetReadable(*shader, "ACCUMBUFFER", m_accumulationBuffer.Get());
    D3D11::RenderTarget* target = m_accumulationTextures[0].Get();
    if (target && shader->GetTechniqueByName("AccumulatePass"))
    {
        SetUint(*shader, "NUMDEPTHSLICES", std::max(m_targetSlices, 1u));
        SetUint(*shader, "TARGETWIDTH", TargetWidth(m_targetWidth));
        // PopTarget is called only after a successful push, which keeps the target stack balanced.
        if (DeferredOutputSteps::PushTarget(target))
        {
            DeferredOutputSteps::DrawWithTechnique(ctx, shader, m_quadGeometry.Get(), "AccumulatePass");
            DeferredOutputSteps::PopTarget();
        }
    }
    SetReadable(*shader, "ACCUMBUFFER", nullptr);
}

void VolumetricLightingAccumulator::Composite(float uniformScattering, RenderContext& ctx,
                                              RenderManager* renderManager)
{
    BaseShader* shader = Shader();
    if (!shader || !m_accumulationTextures[0])
        return;
    // Runs before the layer is bound, since it draws to its own target and sets the sizes it
    // needs.
    AccumulatePass(ctx);
    RenderLayer* layer = ctx.m_currentRenderLayer;
    if (layer)
    {
        // Binding the layer's buffers can change the effect's parameters, so the views and sizes
        // are set after it.
        layer->BindBuffers(ctx, shader);
        BindViews(*shader);
        SetInt(*shader, "LINEARSPACELIGHTING", renderManager && renderManager->m_linearSpaceLighting ? 1 : 0);
        SetFloat(*shader, "MAXDEPTH", m_maxDepth);
        SetUint(*shader, "NUMDEPTHSLICES", std::max(m_targetSlices, 1u));
        // One over the whole target here, where the compute passes use one over a single view: the
        // quad covers all views at once.
        TiledVolumetricDetail::SetVector2(*shader, "INVTARGETSIZE", 1.0f / float(std::max(m_targetWidth, 1u)),
                                          1.0f / float(std::max(m_targetHeight, 1u)));
        SetFloat(*shader, "UNIFORMAMOUNT", UniformAmount(uniformScattering, m_maxDepth, m_targetSlices));
        SetTexture(*shader, "ACCUMULATIONTEXTURE", TiledVolumetricDetail::TextureOf(m_accumulationTextures[0].Get()));
        SetTexture(*shader, "ACCUMULATIONTEXTURE2", TiledVolumetricDetail::TextureOf(m_accumulationTextures[1].Get()));
        // Negative scattering darkens through the subtractive technique; zero and above use the
        // normal one. UNIFORMAMOUNT holds only the magnitude.
        const char* technique = uniformScattering < 0.0f ? "CompositeToScreenSubtractive" : "CompositeToScreen";
        D3D11::RenderTarget* composition = layer->m_compositionBuffer.Get();
        if (composition && shader->GetTechniqueByName(technique) && DeferredOutputSteps::PushTarget(composition))
        {
            DeferredOutputSteps::DrawWithTechnique(ctx, shader, m_quadGeometry.Get(), technique);
            DeferredOutputSteps::PopTarget();
        }
        // Unbound before the leases are returned, because the cache may hand the textures out next
        // as render targets.
        TiledVolumetricDetail::Unbind<D3D11::Texture>(*shader, "ACCUMULATIONTEXTURE");
        TiledVolumetricDetail::Unbind<D3D11::Texture>(*shader, "ACCUMULATIONTEXTURE2");
    }
    ReleaseFrameResources();
}

// Called by BeginLayer, Composite and the destructor. Once it has run, the accumulate methods
// return early until the next BeginLayer. The smokiness volume is not included:
// GenerateSmokinessTexture replaces it for the next layer.
void VolumetricLightingAccumulator::ReleaseFrameResources()
{
    m_accumulationBuffer.Reset();
    for (D3D11::RenderTargetLease& texture : m_accumulationTextures)
        texture.Reset();
}

} // namespace Halvenmark::Fwd
