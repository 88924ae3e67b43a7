// Colour and depth keys, region masks and colour bounds of
// VisionProcessingUtils: one to three full-screen passes each, into targets
// from the render-target cache.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

// Runs keying, masking and colour-bounds passes through one shared effect, m_selectedEffect. A
// method checks GetShader and its inputs, writes parameters and extra textures into that effect,
// then draws a technique by name, so the parameters must be set before the draw. Several
// techniques share names such as THRESHOLD, MODE and COLOUR0, so a new method should set the ones
// its technique reads. A returned target is no longer held by a lease and is the caller's to give
// back; targets needed only between passes stay in leases and go back to the cache when the method
// ends.
constexpr uint32_t kKeyRGBA8 = 28;           // R8G8B8A8_UNORM
constexpr uint32_t kKeyBoundsFormat = 2;     // R32G32B32A32_FLOAT
// KinectColourKey also compares the image's format with this value to choose its route, so it is
// more than an output format.
constexpr uint32_t kKeyDepthImageFormat = 41; // R32_FLOAT
// DepthColourKey's edge softness per unit of result scale.
constexpr float kDepthKeySoftness = 500.0f;

// Gives the texture's format as the plain integer that NewTarget and DrawFilter take, so that a
// result can match its source. The texture is read unchecked, so callers test for null first.
uint32_t KeyFormatOf(const D3D11::Texture* texture)
{
    return uint32_t(texture->m_desc.format);
}

} // namespace

// Both colours go to the shader as given, in the image's own colour space, unlike ColourKeyHSV,
// which converts its key. The result keeps the image's format, so a float image yields a float
// key. Null is returned, with no parameter touched, when the shader or the image is absent.
D3D11::RenderTarget* VisionProcessingUtils::ColourKey(D3D11::Texture* image, const Core::Colour& colour0,
                                                      const Core::Colour& colour1, float edgeThreshold,
                                                      float threshold, int32_t mode, RenderContext& ctx,
                                                      float blendAmount)
{
    if (!GetShader() || !image)
        return nullptr;
    m_selectedEffect->SetParam("COLOUR0", colour0);
    m_selectedEffect->SetParam("COLOUR1", colour1);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("EDGETHRESHOLD", edgeThreshold);
    m_selectedEffect->SetParam("MODE", mode);
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    return DrawFilter(image, ctx, "ColourKey", KeyFormatOf(image));
}

D3D11::RenderTarget* VisionProcessingUtils::ColourKeyHSV(D3D11::Texture* image, const Core::Colour& keyColour,
                                                         const Core::Colour& colour1, float absorbX, float absorbY,
                                                         float absorbZ, float threshold, int32_t mode,
                                                         RenderContext& ctx, float blendAmount)
{
    if (!GetShader() || !image)
        return nullptr;
    // The key is converted once here on the CPU, so that the pass compares hue, saturation and
    // value with a constant. COLOUR1 is passed on unconverted.
    m_selectedEffect->SetParam("COLOUR0", ColourToHSV(keyColour));
    m_selectedEffect->SetParam("COLOUR1", colour1);
    // Three separate tolerances travel as one vector, in the order x, y, z, to line up with the
    // components of the converted key colour.
    m_selectedEffect->SetParam("COLOURABSORB", Core::Vector3(absorbX, absorbY, absorbZ));
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("MODE", mode);
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    return DrawFilter(image, ctx, "ColourKeyHSV", KeyFormatOf(image));
}

// The depth texture is a second input beside the image, and the result is always 8-bit RGBA,
// whatever format the image has. The size is left to DrawFilter, which is given the image and not
// the depth.
D3D11::RenderTarget* VisionProcessingUtils::DepthToLuminance(float threshold, D3D11::Texture* image,
                                                             D3D11::Texture* depth, float edgeThreshold,
                                                             float resultScale, int32_t mode, RenderContext& ctx)
{
    if (!GetShader() || !image)
        return nullptr;
    SetTexture("DEPTHFLOATTEXTURE", depth);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("EDGETHRESHOLD", edgeThreshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("MODE", mode);
    D3D11::RenderTarget* target = DrawFilter(image, ctx, "DepthToLuminance", kKeyRGBA8);
    // Unbound after the draw so that the effect does not keep hold of the depth texture, which the
    // caller may want to draw into next.
    SetTexture("DEPTHFLOATTEXTURE", nullptr);
    return target;
}

// Takes one of three routes. An R32_FLOAT image is only grown. Any other image is drawn into a
// colour key and a depth key at once; with useAlpha set that colour key is returned as it is,
// otherwise a second pass grows it into a new target. The caller owns both the returned target and
// depthKey, which is written only on the last two routes.
D3D11::RenderTarget* VisionProcessingUtils::KinectColourKey(D3D11::RenderTarget*& depthKey, D3D11::Texture* image,
                                                            D3D11::Texture* depth, D3D11::Texture* edges,
                                                            float threshold, float edgeThreshold, int32_t mode,
                                                            int32_t useAlpha, RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!GetShader() || !image || !cache)
        return nullptr;
    const uint32_t width = image->m_desc.width;
    const uint32_t height = image->m_desc.height;
    // Textures and parameters are set before the format test because the grow-only route and the
    // two-target route both draw with them.
    SetTexture("DEPTHFLOATTEXTURE", depth);
    SetTexture("EDGETEXTURE", edges);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("EDGETHRESHOLD", edgeThreshold);
    m_selectedEffect->SetParam("MODE", mode);
    m_selectedEffect->SetParam("USEALPHACHANNEL", useAlpha);
    if (KeyFormatOf(image) == kKeyDepthImageFormat)
    {
        // A depth image is its own key: grown, with no depth target made.
        D3D11::RenderTarget* grown = DrawFilter(image, ctx, "GrowColourKeyDepth", KeyFormatOf(image));
        SetTexture("DEPTHFLOATTEXTURE", nullptr);
        return grown;
    }
    // The key is leased at once, so every early return below gives it back to the cache without
    // further code.
    D3D11::RenderTargetLease key = HoldVisionTarget(*cache, NewTarget(ctx, width, height, KeyFormatOf(image)));
    // The depth target is asked for only once the key exists, so a failed key leaves no unleased
    // target behind. A null depth also gives null here, and the method then returns null with
    // depthKey untouched.
    D3D11::RenderTarget* depthTarget =
        key && depth ? NewTarget(ctx, width, height, KeyFormatOf(depth)) : nullptr;
    if (!depthTarget)
    {
        SetTexture("DEPTHFLOATTEXTURE", nullptr);
        UnbindInputs();
        return nullptr;
    }
    SetTexture("INPUTTEXTURE", image);
    // The order matters: the array index is the render-target slot, so the technique's first
    // output is the colour key and its second the depth key. The lease still owns the key; the
    // array only borrows the pointer.
    D3D11::RenderTarget* const both[2] = {key, depthTarget};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (stack.Push(both, 2, nullptr, false))
    {
        (void)Run("KinectColourKey", ctx);
        SetTexture("INPUTTEXTURE", nullptr);
        SetTexture("DEPTHFLOATTEXTURE", nullptr);
        // The two targets must leave the output slots before the grow pass samples the key,
        // because D3D11 does not let a resource be read while it is bound for output. Apply puts
        // the previous targets back on the device.
        if (stack.Pop())
            (void)stack.Apply();
    }
    // Handed over before the grow pass, so the caller can receive a depth key to give back even
    // when the returned key is null.
    depthKey = depthTarget;
    if (useAlpha != 0)
    {
        UnbindInputs();
        // Detach ends the lease without giving the key back; returning the plain pointer would
        // leave the caller with a target already back in the cache.
        return key.Detach();
    }
    D3D11::RenderTarget* grown = DrawFilter(key->m_texture.Get(), ctx, "GrowColourKey", KeyFormatOf(image));
    // The grow pass has read the key, whose lease ends on return, so the inputs are cleared before
    // the cache can hand that target to someone else.
    UnbindInputs();
    return grown;
}

// Draws into a target the caller supplies, which may be larger than the source, and centres the
// source in it. Either input may be null but not both; when both are given the image alone sets
// the source size.
void VisionProcessingUtils::DepthColourKey(D3D11::RenderTarget* destination, D3D11::Texture* image,
                                           D3D11::Texture* depth, float threshold, float edgeThreshold,
                                           float resultScale, float sampleOffsetX, float sampleOffsetY,
                                           RenderContext& ctx)
{
    if (!GetShader() || !destination || (!image && !depth))
        return;
    const D3D11::Texture* source = image ? image : depth;
    const uint32_t width = source->m_desc.width;
    const uint32_t height = source->m_desc.height;
    if (destination->m_desc.width < width || destination->m_desc.height < height)
    {
        // The centring offsets would wrap round as unsigned values.
        HM_WARNING() << "DepthColourKey: the destination " << destination->m_desc.width << " x "
                     << destination->m_desc.height << " is smaller than the source " << width << " x " << height;
        return;
    }
    SetTexture("INPUTTEXTURE", image);
    SetTexture("DEPTHFLOATTEXTURE", depth);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("EDGETHRESHOLD", edgeThreshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale * kDepthKeySoftness);
    // Half the spare width becomes the left margin: a 640-wide source in a 1920-wide destination
    // starts at (1920 - 640) / 2 = 640. An odd spare pixel is dropped by the shift, so a spare
    // width of 5 gives an offset of 2. The height works the same way.
    m_selectedEffect->SetParam("SOURCEOFFSETX", (destination->m_desc.width - width) >> 1);
    m_selectedEffect->SetParam("SOURCEOFFSETY", (destination->m_desc.height - height) >> 1);
    m_selectedEffect->SetParam("COLOURSAMPLEOFFSET", Core::Vector2(sampleOffsetX, sampleOffsetY));
    DrawInto(destination, "DepthColourKey", ctx);
    SetTexture("DEPTHFLOATTEXTURE", nullptr);
}

// Shared last step of the region masks and the first pass of ColourKeyMask. The image is read
// unchecked, and the technique's other parameters must already be in the effect when this is
// called.
D3D11::RenderTarget* VisionProcessingUtils::DrawClearedKey(D3D11::Texture* image, RenderContext& ctx,
                                                           const char* technique)
{
    D3D11::RenderTarget* target =
        NewTarget(ctx, image->m_desc.width, image->m_desc.height, KeyFormatOf(image));
    if (!target)
        return nullptr;
    // A target from the cache can still hold an earlier picture. Clearing it to transparent black
    // first means that pixels the technique leaves unwritten do not show that picture.
    target->ClearARGB(0);
    SetTexture("INPUTTEXTURE", image);
    DrawInto(target, technique, ctx);
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::ApplyRegionMask(D3D11::Texture* image,
                                                            Scenegraph::Region2DNode* const* regions,
                                                            int32_t regionCount, uint32_t useAlpha, bool invert,
                                                            uint32_t maskBlendMode, RenderContext& ctx)
{
    if (!GetShader() || !image)
        return nullptr;
    // The regions go up before the draw and after the checks, since they are stored for the effect
    // that GetShader has just provided.
    UploadRegions(regions, regionCount);
    m_selectedEffect->SetParam("USEALPHACHANNEL", int32_t(useAlpha));
    m_selectedEffect->SetParam("MODE", invert ? 1 : 0);
    m_selectedEffect->SetParam("MASKBLENDMODE", int32_t(maskBlendMode));
    return DrawClearedKey(image, ctx, "ApplyRegionMask");
}

// Takes the same region, alpha, invert and blend settings as ApplyRegionMask and adds a distance,
// a threshold, two colours and a result scale for its own technique. Note the argument order:
// colour1 comes before colour0.
D3D11::RenderTarget* VisionProcessingUtils::ApplyRegionMaskErode(
    D3D11::Texture* image, Scenegraph::Region2DNode* const* regions, int32_t regionCount, uint32_t useAlpha,
    float minimumDistance, float threshold, const Core::Colour& colour1, const Core::Colour& colour0, bool invert,
    uint32_t maskBlendMode, float resultScale, RenderContext& ctx)
{
    if (!GetShader() || !image)
        return nullptr;
    UploadRegions(regions, regionCount);
    m_selectedEffect->SetParam("USEALPHACHANNEL", int32_t(useAlpha));
    m_selectedEffect->SetParam("MODE", invert ? 1 : 0);
    m_selectedEffect->SetParam("MASKBLENDMODE", int32_t(maskBlendMode));
    m_selectedEffect->SetParam("MINIMUMDISTANCE", minimumDistance);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("COLOUR0", colour0);
    m_selectedEffect->SetParam("COLOUR1", colour1);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    return DrawClearedKey(image, ctx, "ApplyRegionMaskErode");
}

// Draws the key technique named by the caller, whose THRESHOLD, colour and scale parameters must
// already be set. Without extended that single pass is the result. With it, a second pass makes a
// confidence mask from the key, and a third combines key and mask into a new target of the image's
// format. The shader and the image are not checked here, so callers do that.
D3D11::RenderTarget* VisionProcessingUtils::ColourKeyMask(D3D11::Texture* image, RenderContext& ctx,
                                                          const char* technique, int32_t useAlpha, bool mode,
                                                          bool extended, KeyEdgeConfidence confidence)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return nullptr;
    // The clean-up reads the key as it is: not inverted, in the alpha.
    m_selectedEffect->SetParam("MODE", extended ? 1 : (mode ? 1 : 0));
    m_selectedEffect->SetParam("USEALPHACHANNEL", extended ? 0 : useAlpha);
    D3D11::RenderTarget* drawn = DrawClearedKey(image, ctx, technique);
    if (!extended || !drawn)
        return drawn;
    // Key and confidence mask are both held until the last pass has read them. Were either given
    // back sooner, NewTarget could hand the same target out as the result.
    const D3D11::RenderTargetLease key = HoldVisionTarget(*cache, drawn);
    // The first pass ran with fixed settings, so the caller's own mode and alpha choice are
    // written now, for the two passes that follow.
    m_selectedEffect->SetParam("MODE", mode ? 1 : 0);
    m_selectedEffect->SetParam("USEALPHACHANNEL", useAlpha);
    m_selectedEffect->SetParam("CONFIDENCERULE", int32_t(confidence));
    const D3D11::RenderTargetLease confidenceMask = HoldVisionTarget(
        *cache, DrawFilter(key->m_texture.Get(), ctx, "ErodeConfidenceAlphaMask", kKeyRGBA8));
    // Stays null if the mask or the final target cannot be made, so a failed clean-up returns
    // nothing and not the raw key.
    D3D11::RenderTarget* result = nullptr;
    if (confidenceMask)
    {
        result = NewTarget(ctx, image->m_desc.width, image->m_desc.height, KeyFormatOf(image));
        if (result)
        {
            SetTexture("INPUTTEXTURE", key->m_texture.Get());
            SetTexture("EDGETEXTURE", confidenceMask->m_texture.Get());
            DrawInto(result, "ExtendMaskConfidenceRGB", ctx);
        }
    }
    return result;
}

D3D11::RenderTarget* VisionProcessingUtils::ApplyColourKeyMask(float threshold, D3D11::Texture* image,
                                                               const Core::Colour& keyColour, float resultScale,
                                                               int32_t useAlpha, bool mode, bool extended,
                                                               RenderContext& ctx, KeyEdgeConfidence confidence)
{
    if (!GetShader() || !image)
        return nullptr;
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("COLOUR0", keyColour);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    return ColourKeyMask(image, ctx, "ApplyColourKeyMask", useAlpha, mode, extended, confidence);
}

// Follows ApplyColourKeyMask, but matches in HSV with a tolerance per component in place of the
// single threshold.
D3D11::RenderTarget* VisionProcessingUtils::ApplyColourKeyMaskHSV(float absorbX, D3D11::Texture* image,
                                                                  const Core::Colour& keyColour, float absorbY,
                                                                  float absorbZ, float resultScale, int32_t useAlpha,
                                                                  bool mode, bool extended, RenderContext& ctx,
                                                                  KeyEdgeConfidence confidence)
{
    if (!GetShader() || !image)
        return nullptr;
    m_selectedEffect->SetParam("COLOUR0", ColourToHSV(keyColour));
    m_selectedEffect->SetParam("COLOURABSORB", Core::Vector3(absorbX, absorbY, absorbZ));
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    return ColourKeyMask(image, ctx, "ApplyColourKeyMaskHSV", useAlpha, mode, extended, confidence);
}

// Lists the target sizes for the reduction, largest first and ending at 1 x 1. An image of 1920 x
// 1080 gives 960 x 540, 480 x 270, 240 x 135, 120 x 68 and so on, 11 sizes in all.
std::vector<std::pair<uint32_t, uint32_t>> VisionProcessingUtils::ColourBoundsSizes(uint32_t width, uint32_t height)
{
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    // The first halving rounds down, with a floor of 1, so even a zero-sized image gives one valid
    // size.
    uint32_t w = std::max(width / 2, 1u);
    uint32_t h = std::max(height / 2, 1u);
    sizes.emplace_back(w, h);
    // Later halvings round up, so an odd last row or column still has a texel to land in: 135
    // becomes 67 + 1 = 68. Any value of 2 or more gets smaller and 1 stays 1, so the loop ends
    // even when one side reaches 1 long before the other.
    auto halve = [](uint32_t v) { return v >= 2 ? v / 2 + (2 * (v / 2) < v ? 1 : 0) : 1u; };
    while (w >= 2 || h >= 2)
    {
        w = halve(w);
        h = halve(h);
        sizes.emplace_back(w, h);
    }
    return sizes;
}

// Reduces the image level by level: the first pass reads the image, and each later pass reads the
// level before it. Both techniques are looked up first, so a shader lacking one of them fails
// before any target is taken.
D3D11::RenderTarget* VisionProcessingUtils::GenerateColourBounds(float threshold, D3D11::Texture* image,
                                                                 const Core::Colour& keyColour, RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!shader || !image || !cache || !shader->GetTechniqueByName("GenerateColourBoundsPass0") ||
        !shader->GetTechniqueByName("GenerateColourBoundsPass"))
        return nullptr;
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("COLOUR0", keyColour);
    D3D11::RenderTargetLease previous;
    for (const auto& [w, h] : ColourBoundsSizes(image->m_desc.width, image->m_desc.height))
    {
        D3D11::RenderTargetLease next = HoldVisionTarget(*cache, NewTarget(ctx, w, h, kKeyBoundsFormat));
        // A failed allocation ends the chain. The last level drawn is returned, which can then be
        // larger than 1 x 1, or null if the first level failed.
        if (!next)
            break;
        if (previous)
        {
            SetTexture("BOUNDSTEXTURE", previous->m_texture.Get());
            DrawInto(next, "GenerateColourBoundsPass", ctx);
            // Unbound before the move below lets go of the previous level, so the effect does not
            // refer to a target that has returned to the cache.
            SetTexture("BOUNDSTEXTURE", nullptr);
        }
        else
        {
            SetTexture("INPUTTEXTURE", image);
            DrawInto(next, "GenerateColourBoundsPass0", ctx);
        }
        // At most two levels are held at a time: the one being read and the one being drawn. The
        // new level takes over as the source for the next round.
        previous = std::move(next);
    }
    return previous.Detach();
}

// Uses the BOUNDSTEXTURE slot that GenerateColourBounds fills between its levels, and clears it
// afterwards so that the bounds target can be given back. The result has the image's format.
D3D11::RenderTarget* VisionProcessingUtils::FitToBounds(D3D11::Texture* image, D3D11::Texture* bounds,
                                                        RenderContext& ctx)
{
    if (!GetShader() || !image)
        return nullptr;
    SetTexture("BOUNDSTEXTURE", bounds);
    D3D11::RenderTarget* target = DrawFilter(image, ctx, "FitToBounds", KeyFormatOf(image));
    SetTexture("BOUNDSTEXTURE", nullptr);
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::ConvertRGBToHSV(D3D11::Texture* image, RenderContext& ctx)
{
    if (!GetShader() || !image)
        return nullptr;
    // The output is 8-bit RGBA whatever the input format, so a float image loses precision here.
    return DrawFilter(image, ctx, "ConvertRGBToHSV", kKeyRGBA8);
}

} // namespace Halvenmark::Fwd
