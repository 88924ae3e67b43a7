/*
 * Refines segmentation masks and velocities along the edges of a colour image, and offers single
 * copy, output and reprojection passes. Draw is the one route to the GPU: it draws a full-screen
 * triangle with a named technique of a shared effect, which Effect takes on first need. A
 * refinement builds a pyramid of halved images, blurs each level into a sums image, folds the sums
 * from coarse to fine and finalises level 0 into a cache target. Textures and parameters are set
 * on the effect before Draw and persist between draws, so the order of the SetTexture calls
 * matters.
 */
#include "Fwd/Video/SegmentationFilter.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSegmentationShader;
extern const size_t kSegmentationShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// The level images: the colour guide (with the mask in alpha), the
// velocities, and the weight sums the blur writes and the coarser levels
// add onto.
constexpr Format kLevelColourFormat = Format::R8G8B8A8_Unorm;
constexpr Format kLevelVelocityFormat = Format::R16G16_Float;
constexpr Format kLevelSumsFormat = Format::R16G16B16A16_Float;

constexpr const char* kCopyFiltered = "CopyFiltered";
constexpr const char* kUpsample = "BilateralBlurUpsampleDisparities";

// These are the texture inputs the passes below bind. UnbindInputs walks this list, so a semantic
// added to a pass must be added here too, or its texture stays set after the pass.
constexpr const char* kInputSemantics[] = {"INPUTBUFFER", "UPSAMPLEDINPUTBUFFER", "MASKBUFFER", "DISPARITYBUFFER",
                                           "VELOCITYBUFFER"};

// An empty lease gives null, which SetTexture passes on as an unbound input.
D3D11::Texture* TextureOf(const D3D11::RenderTargetLease& lease)
{
    return lease ? lease->m_texture.Get() : nullptr;
}

} // namespace

// One pyramid level. The leases live in the refinement's local array, so they end when it returns,
// on failure as well. RefineMask leaves velocity empty, because its mask travels in the alpha of
// colour.
struct SegmentationFilter::Level
{
    D3D11::RenderTargetLease colour;
    D3D11::RenderTargetLease velocity;
    D3D11::RenderTargetLease sums;
};

SegmentationFilter::SegmentationFilter()
{
    // Nodes are made without a device too (loading, CPU tests); those take
    // the shared objects at their first pass.
    if (D3D11::GpuDevice() && RenderServices::Current())
        (void)Take();
}

SegmentationFilter::~SegmentationFilter()
{
    // The context keeps the last draw's input layout (the effect's) and the
    // triangle's streams; this filter may hold the last reference to either.
    if (m_sharedEffect || m_fullScreenTriangle)
        BaseGeometry::UnbindAll();
    // m_effect is only the pointer obtained from m_sharedEffect, so it is cleared before the
    // reference behind it is released.
    m_effect = nullptr;
    m_fullScreenTriangle.Reset();
    m_sharedEffect.Reset();
}

// Counts the levels whose sides, shifted right by the level number, both stay above 0. For 640 x 5
// and 4 wanted levels the sizes are 640 x 5, 320 x 2 and 160 x 1; 5 >> 3 is 0, so the count is 3.
// A request below 1 still gives one level, but an image with an empty side gives 0.
int32_t SegmentationFilter::LevelsFor(uint32_t width, uint32_t height, int32_t levels)
{
    if (width == 0 || height == 0)
        return 0;
    const int32_t wanted = std::clamp(levels, 1, kMaxLevels);
    int32_t count = 1;
    while (count < wanted && (width >> count) > 0 && (height >> count) > 0)
        ++count;
    return count;
}

// True means the shared objects were asked for, not that they are usable; Effect checks that.
// Without a device or services m_taken stays false and a later call tries again, whereas after the
// request it is not repeated.
bool SegmentationFilter::Take()
{
    if (m_taken)
        return true;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return false;
    m_taken = true;
    m_sharedEffect = services->SharedBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kSegmentationShader,
                                                   EmbeddedEffectBlob::kSegmentationShaderSize);
    m_fullScreenTriangle = services->Shared<BaseGeometry>(VisionProcessingUtils::kTriangleKey,
                                                          [] { return CreateFullScreenTriangleGeometry(); });
    return true;
}

// Null unless the effect is loaded and the triangle exists. m_effect itself can be set while this
// returns null, so callers test the result of this method and not the member.
BaseShader* SegmentationFilter::Effect()
{
    if (!m_effect && Take())
        m_effect = m_sharedEffect.Get();
    return m_effect && m_effect->GetEffect() && m_fullScreenTriangle ? m_effect : nullptr;
}

bool SegmentationFilter::HasTechniques(std::initializer_list<const char*> names)
{
    BaseShader* effect = Effect();
    return effect && std::all_of(names.begin(), names.end(),
                                 [effect](const char* name) { return effect->GetTechniqueByName(name) != nullptr; });
}

// Uses m_effect unchecked: a pass must have had a non-null Effect, or a true HasTechniques, before
// it sets textures or parameters.
void SegmentationFilter::SetTexture(const char* semantic, D3D11::Texture* texture)
{
    m_effect->SetParam(semantic, texture);
}

void SegmentationFilter::SetSourceSize(const D3D11::Texture* texture)
{
    m_effect->SetParam("SOURCEIMAGEWIDTH", int32_t(texture->m_desc.width));
    m_effect->SetParam("SOURCEIMAGEHEIGHT", int32_t(texture->m_desc.height));
}

void SegmentationFilter::UnbindInputs()
{
    for (const char* semantic : kInputSemantics)
        SetTexture(semantic, nullptr);
}

// The checks come before Push, so a refused draw leaves the target stack as it was. Once Push has
// succeeded, Pop runs whether or not the triangle was drawn, which keeps the two paired. A null
// target or an unknown technique gives false.
bool SegmentationFilter::Draw(D3D11::RenderTarget* target, const char* technique, RenderContext& ctx)
{
    BaseShader* effect = Effect();
    RenderServices* services = ctx.Services();
    D3D11::ShaderTechnique* found = effect ? effect->GetTechniqueByName(technique) : nullptr;
    if (!found || !services || !target || !effect->SetTechnique(found))
        return false;
    const ComputeProfileLabel label(technique);
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    const bool drawn = m_fullScreenTriangle->Draw(ctx, effect);
    (void)stack.Pop();
    return drawn;
}

// Must run from the coarsest level down. With 3 levels, level 2 is added onto the sums of level 1,
// and that total onto level 0; in the opposite order level 2 would never reach level 0. With one
// level the loop does nothing and its own blur stands alone.
void SegmentationFilter::Upsample(Level* levels, int32_t count, RenderContext& ctx)
{
    for (int32_t k = count - 1; k >= 1; --k)
    {
        SetTexture("INPUTBUFFER", TextureOf(levels[k].colour));
        SetTexture("DISPARITYBUFFER", TextureOf(levels[k].sums));
        SetTexture("UPSAMPLEDINPUTBUFFER", TextureOf(levels[k - 1].colour));
        (void)Draw(levels[k - 1].sums, kUpsample, ctx);
    }
}

// ---- Single passes ---------------------------------------------------------

void SegmentationFilter::CopyFilteredPass(D3D11::RenderTarget* target, D3D11::Texture* source, RenderContext& ctx)
{
    // Effect is called here for its side effect as well: it fills m_effect, which SetTexture
    // needs.
    if (!target || !source || !Effect())
        return;
    SetTexture("INPUTBUFFER", source);
    (void)Draw(target, kCopyFiltered, ctx);
    UnbindInputs();
}

void SegmentationFilter::OutputVelocityPass(D3D11::RenderTarget* target, D3D11::Texture* velocity,
                                            RenderContext& ctx)
{
    if (!target || !velocity || !Effect())
        return;
    SetTexture("VELOCITYBUFFER", velocity);
    (void)Draw(target, "OutputVelocity", ctx);
    UnbindInputs();
}

void SegmentationFilter::OutputMaskPass(D3D11::RenderTarget* target, D3D11::Texture* mask, D3D11::Texture* colour,
                                        RenderContext& ctx)
{
    if (!target || !mask || !colour || !Effect())
        return;
    SetTexture("MASKBUFFER", mask);
    SetTexture("INPUTBUFFER", colour);
    m_effect->SetParam("COMPINTOALPHA", int32_t(1));
    (void)Draw(target, "OutputMask", ctx);
    UnbindInputs();
}

void SegmentationFilter::ReprojectPass(D3D11::RenderTarget* target, D3D11::Texture* image,
                                       D3D11::Texture* previous, D3D11::Texture* velocity, RenderContext& ctx)
{
    // image is left out of this test: without it the pass still draws, with INPUTBUFFER unbound.
    // The previous image and the velocities are required.
    if (!target || !previous || !velocity || !Effect())
        return;
    SetTexture("INPUTBUFFER", image);
    SetTexture("UPSAMPLEDINPUTBUFFER", previous);
    SetTexture("VELOCITYBUFFER", velocity);
    // The size of one velocity texel in 0..1 coordinates: a 320 x 180 image gives 0.003125 and
    // about 0.00556. The lower bound of 1 keeps an empty side from dividing by 0.
    const float width = float(std::max(velocity->m_desc.width, 1u));
    const float height = float(std::max(velocity->m_desc.height, 1u));
    m_effect->SetParam("INVOPTICALFLOWSIZE", Core::Vector2(1.0f / width, 1.0f / height));
    (void)Draw(target, "ReprojectWithVelocity", ctx);
    UnbindInputs();
}

// ---- Refinements -------------------------------------------------------------

int32_t SegmentationFilter::BeginRefinement(float edgeThreshold, D3D11::Texture* colour, int32_t levels)
{
    m_effect->SetParam("EDGETHRESHOLD", edgeThreshold);
    m_effect->SetParam("SRCMIPLEVEL", int32_t(0));
    SetSourceSize(colour);
    return LevelsFor(colour->m_desc.width, colour->m_desc.height, levels);
}

// Level k has the colour image's sides shifted right by k: 1280 x 720 at k = 2 gives 320 x 180. k
// must be below the count from LevelsFor, which keeps both sides above 0. After a partial failure
// the leases already made stay in the level until the caller's array goes.
bool SegmentationFilter::LeaseLevel(D3D11::RenderTargetCache& cache, Level& level, const D3D11::Texture* colour,
                                    int32_t k, bool withVelocity)
{
    const uint32_t width = colour->m_desc.width >> k;
    const uint32_t height = colour->m_desc.height >> k;
    level.colour = cache.LeaseRenderTarget(width, height, kLevelColourFormat, 1);
    level.sums = cache.LeaseRenderTarget(width, height, kLevelSumsFormat, 1);
    if (withVelocity)
        level.velocity = cache.LeaseRenderTarget(width, height, kLevelVelocityFormat, 1);
    return level.colour && level.sums && (!withVelocity || level.velocity);
}

// The result takes its size and format from like, the mask or velocity being refined, while the
// pyramid follows the colour image; the last draw bridges the two sizes. The result comes from
// GetRenderTarget and not from a lease, so it outlasts the pyramid. It is null when the cache
// gives no target.
D3D11::RenderTarget* SegmentationFilter::FinishRefinement(D3D11::RenderTargetCache& cache, Level* levels,
                                                          int32_t count, const D3D11::Texture* like,
                                                          const char* technique, RenderContext& ctx)
{
    Upsample(levels, count, ctx);
    D3D11::RenderTarget* result =
        cache.GetRenderTarget(like->m_desc.width, like->m_desc.height, like->m_desc.format, 1);
    if (result)
    {
        // After Upsample, level 0 holds the sums of the whole pyramid, so it is the only one the
        // final technique needs.
        SetTexture("DISPARITYBUFFER", TextureOf(levels[0].sums));
        (void)Draw(result, technique, ctx);
    }
    UnbindInputs();
    return result;
}

D3D11::RenderTarget* SegmentationFilter::RefineMask(float edgeThreshold, D3D11::Texture* colour,
                                                    D3D11::Texture* mask, RenderContext& ctx, int32_t levels)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!colour || !mask || !cache ||
        !HasTechniques({"BilateralBlurMaskCombined", kUpsample, "CombineColourAndMask", kCopyFiltered}))
        return nullptr;
    const int32_t count = BeginRefinement(edgeThreshold, colour, levels);
    if (count == 0)
        return nullptr;
    SetTexture("INPUTBUFFER", colour);
    SetTexture("MASKBUFFER", mask);

    // Step 3: each level's guide, the mask in its alpha, and its blur.
    Level pyramid[kMaxLevels];
    for (int32_t k = 0; k < count; ++k)
    {
        Level& level = pyramid[k];
        if (!LeaseLevel(*cache, level, colour, k, false))
        {
            // Textures are already bound at this point, the inputs and perhaps earlier levels, so
            // they are cleared before the pyramid's leases end.
            UnbindInputs();
            return nullptr;
        }
        // Only level 0 combines the separate mask with the colour. From level 1 on the filtered
        // copy shrinks all four channels together, so the mask stays aligned with its guide.
        if (k == 0)
            (void)Draw(level.colour, "CombineColourAndMask", ctx);
        else
        {
            SetTexture("INPUTBUFFER", TextureOf(pyramid[k - 1].colour));
            (void)Draw(level.colour, kCopyFiltered, ctx);
        }
        // INPUTBUFFER named the source of the copy until here. The blur reads the level just
        // drawn, and its source size must change along with it.
        SetTexture("INPUTBUFFER", TextureOf(level.colour));
        SetSourceSize(TextureOf(level.colour));
        (void)Draw(level.sums, "BilateralBlurMaskCombined", ctx);
    }
    // Steps 4 and 5: the ratio of foreground to all weight.
    return FinishRefinement(*cache, pyramid, count, mask, "BilateralBlurFinaliseMask", ctx);
}

D3D11::RenderTarget* SegmentationFilter::RefineVelocity(float edgeThreshold, D3D11::Texture* colour,
                                                        D3D11::Texture* velocity, RenderContext& ctx,
                                                        int32_t levels)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!colour || !velocity || !cache || !HasTechniques({"BilateralBlurVelocity", kUpsample, kCopyFiltered}))
        return nullptr;
    const int32_t count = BeginRefinement(edgeThreshold, colour, levels);
    if (count == 0)
        return nullptr;

    // Step 3: each level's guide and velocities, copied down from the level
    // above, and their blur.
    Level pyramid[kMaxLevels];
    for (int32_t k = 0; k < count; ++k)
    {
        Level& level = pyramid[k];
        if (!LeaseLevel(*cache, level, colour, k, true))
        {
            UnbindInputs();
            return nullptr;
        }
        // INPUTBUFFER serves three draws in turn: the colour to copy, the velocity to copy, then
        // this level's own guide for the blur. Each SetTexture therefore has to stay directly
        // ahead of its draw.
        SetTexture("INPUTBUFFER", k == 0 ? colour : TextureOf(pyramid[k - 1].colour));
        (void)Draw(level.colour, kCopyFiltered, ctx);
        // The velocities get images of their own, since two signed float components do not fit in
        // the guide's 8-bit alpha. Level 0 also resamples them to the colour image's size, so
        // guide and velocity match texel for texel in the blur.
        SetTexture("INPUTBUFFER", k == 0 ? velocity : TextureOf(pyramid[k - 1].velocity));
        (void)Draw(level.velocity, kCopyFiltered, ctx);
        SetTexture("INPUTBUFFER", TextureOf(level.colour));
        SetTexture("VELOCITYBUFFER", TextureOf(level.velocity));
        SetSourceSize(TextureOf(level.colour));
        (void)Draw(level.sums, "BilateralBlurVelocity", ctx);
    }
    // Steps 4 and 5: the weighted mean velocity.
    return FinishRefinement(*cache, pyramid, count, velocity, "BilateralBlurFinaliseVelocity", ctx);
}

} // namespace Halvenmark::Fwd
