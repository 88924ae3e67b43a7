// The neighbourhood filters of VisionProcessingUtils: erosion and dilation in
// five shapes, opening and closing in place, velocity dilation, the two
// separable blurs, colour-depth reduction and difference-weighted alpha.
// The kernels are in shaders/VisionMorphology.fxh.
#include "Fwd/Render/VisionProcessingUtils.h"

#include "Base/LogMessage.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

// Filters pixels by their neighbours, using techniques of the shared effect m_selectedEffect.
// Erode and Dilate differ only in the technique table they hand to Morphology, and Close and Open
// chain the two through a leased scratch target to work in place. The blurs run a horizontal and
// then a vertical pass through a scratch target in the same way. Where a target is optional,
// passing null creates one in the input's format, which the caller then owns.
constexpr const char* kErodeTechniques[VisionProcessingUtils::kMorphologyShapes] = {
    "Erode", "ErodeHoriz", "ErodeVert", "ErodeDiag", "ErodeCross"};
// Kept in the same order as the erosion table, so a shape number means the same neighbourhood in
// both.
constexpr const char* kDilateTechniques[VisionProcessingUtils::kMorphologyShapes] = {
    "Dilate", "DilateHoriz", "DilateVert", "DilateDiag", "DilateCross"};
// Opening and closing use the full 3 x 3 block at full strength.
constexpr int32_t kMorphologyInPlaceShape = 0;
// Passed as BLENDAMOUNT by Close and Open for both of their passes.
constexpr float kMorphologyInPlaceBlend = 1.0f;

uint32_t MorphologyFormatOf(const D3D11::Texture* texture)
{
    return uint32_t(texture->m_desc.format);
}

} // namespace

// ---- Erosion and dilation ------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::Morphology(const char* const techniques[], D3D11::Texture* input,
                                                       RenderContext& ctx, D3D11::RenderTarget* target,
                                                       float blendAmount, int32_t shape)
{
    // Returns null only when there is no shader or a needed target cannot be made. In every other
    // case the caller gets back the target it passed in, or the new one, and Close and Open rely
    // on that.
    if (!GetShader())
        return nullptr;
    // The input is required only when its size and format are needed for a new target. With a
    // target supplied, a null input is bound as it is.
    if (!target)
    {
        if (!input)
            return nullptr;
        target = NewTarget(ctx, input->m_desc.width, input->m_desc.height, MorphologyFormatOf(input));
        if (!target)
            return nullptr;
    }
    // Guards the table lookup below. A shape outside the range draws nothing, and the target comes
    // back with its contents unchanged.
    if (shape < 0 || shape >= kMorphologyShapes)
        return target;
    SetTexture("INPUTTEXTURE", input);
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    DrawInto(target, techniques[shape], ctx);
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::Erode(D3D11::Texture* input, RenderContext& ctx,
                                                  D3D11::RenderTarget* target, float blendAmount, int32_t shape)
{
    return Morphology(kErodeTechniques, input, ctx, target, blendAmount, shape);
}

D3D11::RenderTarget* VisionProcessingUtils::Dilate(D3D11::Texture* input, RenderContext& ctx,
                                                   D3D11::RenderTarget* target, float blendAmount, int32_t shape)
{
    return Morphology(kDilateTechniques, input, ctx, target, blendAmount, shape);
}

// Dilates into a scratch target, then erodes back into the original. A dark hole one pixel wide is
// filled by the first step, and the second pulls the outer edges back to where they were. If no
// scratch can be had, the target is left unchanged.
void VisionProcessingUtils::Close(D3D11::RenderTarget* target, RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!GetShader() || !target || !target->m_texture || !cache)
        return;
    // The scratch is needed because a pass cannot sample the texture it is drawing into. The lease
    // keeps it out of the cache until the second step has read it.
    const D3D11::RenderTargetLease scratch = HoldVisionTarget(
        *cache, Dilate(target->m_texture.Get(), ctx, nullptr, kMorphologyInPlaceBlend, kMorphologyInPlaceShape));
    if (!scratch)
        return;
    D3D11::RenderTarget* erodedTarget =
        Erode(scratch->m_texture.Get(), ctx, target, kMorphologyInPlaceBlend, kMorphologyInPlaceShape);
    HM_ASSERT(erodedTarget == target) << "VisionProcessingUtils";
}

// The reverse order of Close: eroding first removes bright specks one pixel wide, and dilating
// then restores the size of what survived. Swapping the two steps would turn one operation into
// the other.
void VisionProcessingUtils::Open(D3D11::RenderTarget* target, RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!GetShader() || !target || !target->m_texture || !cache)
        return;
    const D3D11::RenderTargetLease scratch = HoldVisionTarget(
        *cache, Erode(target->m_texture.Get(), ctx, nullptr, kMorphologyInPlaceBlend, kMorphologyInPlaceShape));
    if (!scratch)
        return;
    D3D11::RenderTarget* dilatedTarget =
        Dilate(scratch->m_texture.Get(), ctx, target, kMorphologyInPlaceBlend, kMorphologyInPlaceShape);
    HM_ASSERT(dilatedTarget == target) << "VisionProcessingUtils";
}

D3D11::RenderTarget* VisionProcessingUtils::DilateVelocities(D3D11::Texture* velocities, RenderContext& ctx)
{
    if (!GetShader() || !velocities)
        return nullptr;
    D3D11::RenderTarget* target = NewTarget(ctx, velocities->m_desc.width, velocities->m_desc.height,
                                            MorphologyFormatOf(velocities));
    if (!target)
        return nullptr;
    // The velocities go into their own texture slot, not INPUTTEXTURE, so this method does its own
    // unbinding after the draw.
    SetTexture("CURRENTDELTATEXTURE", velocities);
    DrawInto(target, "DilateVelocities", ctx);
    // Unbound, so that the velocities may be drawn into next.
    SetTexture("CURRENTDELTATEXTURE", nullptr);
    return target;
}

// ---- Separable blurs -----------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::Smooth(D3D11::Texture* input, RenderContext& ctx,
                                                   D3D11::RenderTarget* target)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!GetShader() || !cache)
        return nullptr;
    // With nothing to blur, the caller's target is returned as it was, or null if none was given.
    if (!input)
        return target;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    // The target may own the input texture, as it does in SmoothInPlace: the first pass only reads
    // it, and it is written once the scratch holds the half-blurred picture.
    D3D11::RenderTarget* result = target ? target : NewTarget(ctx, desc.width, desc.height, MorphologyFormatOf(input));
    if (!result)
        return nullptr;
    D3D11::RenderTargetLease scratch = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    // Without a scratch neither pass runs, and the result is returned undrawn.
    if (!scratch)
        return result;
    SetTexture("INPUTTEXTURE", input);
    DrawInto(scratch, "SmoothX", ctx);
    // The second pass reads the scratch; the pass unbinds it afterwards, so
    // the effect holds no texture of a target that is back in the cache.
    SetTexture("INPUTTEXTURE", scratch->m_texture.Get());
    DrawInto(result, "SmoothY", ctx);
    return result;
}

void VisionProcessingUtils::SmoothInPlace(D3D11::RenderTarget* target, RenderContext& ctx)
{
    if (!GetShader() || !target || !target->m_texture)
        return;
    // Smooth hands back the target it was given on every path except a missing shader or cache,
    // which is what the assertion checks.
    D3D11::RenderTarget* rt = Smooth(target->m_texture.Get(), ctx, target);
    HM_ASSERT(rt == target) << "VisionProcessingUtils";
}

// Has the same two-pass form as Smooth with its own kernels, but always makes a new result and
// treats a null input as a failure.
D3D11::RenderTarget* VisionProcessingUtils::DirectBlur(D3D11::Texture* input, RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!GetShader() || !input || !cache)
        return nullptr;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    D3D11::RenderTargetLease scratch = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    D3D11::RenderTarget* result = NewTarget(ctx, desc.width, desc.height, MorphologyFormatOf(input));
    if (!result || !scratch)
        return result;
    SetTexture("INPUTTEXTURE", input);
    DrawInto(scratch, "DirectBlurX", ctx);
    // Rebinding the input to the scratch is what makes the blur two-dimensional: the vertical pass
    // must read the horizontally blurred picture, not the original.
    SetTexture("INPUTTEXTURE", scratch->m_texture.Get());
    DrawInto(result, "DirectBlurY", ctx);
    return result;
}

// ---- Colour depth and alpha ----------------------------------------------------------

float VisionProcessingUtils::BitCrushLevels(float levels)
{
    // Also catches NaN, which compares false.
    return levels > 1.0f ? levels : 1.0f;
}

D3D11::RenderTarget* VisionProcessingUtils::BitCrush(D3D11::Texture* input, RenderContext& ctx, float levels,
                                                     float blendAmount)
{
    if (!GetShader() || !input)
        return nullptr;
    // THRESHOLD carries the number of levels here, raised to at least 1: 0.5 is sent as 1, while 8
    // is sent unchanged.
    m_selectedEffect->SetParam("THRESHOLD", BitCrushLevels(levels));
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    return DrawFilter(input, ctx, "BitCrush", MorphologyFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::DifferenceWeightAlpha(D3D11::Texture* input, D3D11::Texture* difference,
                                                                  RenderContext& ctx, float alpha)
{
    if (!GetShader() || !input)
        return nullptr;
    // The difference is a second input beside the one given to DrawFilter, and shares its slot
    // with DilateVelocities, so it has to be bound anew on each call.
    SetTexture("CURRENTDELTATEXTURE", difference);
    m_selectedEffect->SetParam("ALPHA", alpha);
    return DrawFilter(input, ctx, "DifferenceWeightAlpha", MorphologyFormatOf(input));
}

} // namespace Halvenmark::Fwd
