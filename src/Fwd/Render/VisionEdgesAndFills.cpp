// The edge, fill, ray-cast and histogram operations of VisionProcessingUtils.
// What each technique computes is written beside it in
// shaders/VisionEdgesAndFills.fxh.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kEdgeFillRGBA8 = 28; // R8G8B8A8_UNORM
// One 32-bit unsigned counter per bin, the stride of both histogram buffers.
constexpr uint32_t kHistogramCounterBytes = 4;
// Has to equal the side of the thread group in the counting shader, or the dispatch covers the
// wrong area.
constexpr uint32_t kHistogramGroupSide = 8;
constexpr int32_t kHighestBin = 255;

// The format as the plain number the target calls take, so that a result can share its input's
// format.
uint32_t EdgeFormatOf(const D3D11::Texture* texture)
{
    return uint32_t(texture->m_desc.format);
}

// Truncates toward zero like an integer cast, but gives 0 for NaN and keeps
// huge levels inside int range before clamping.
int32_t LevelToBin(float level)
{
    // Positive infinity becomes the top bin, while negative infinity and NaN both fail the
    // comparison and give 0. Casting any of them to an integer would be undefined.
    if (!std::isfinite(level))
        return level > 0.0f ? kHighestBin : 0;
    // The limits lie one step outside the bins, so the result still needs the caller's clamp: 0.5
    // gives 127, 2.0 gives 256 and -3.0 gives -1.
    return int32_t(std::clamp(level * 255.0f, -1.0f, 256.0f));
}

} // namespace

// ---- Edge detectors -------------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::EdgeDetect(D3D11::Texture* input, RenderContext& ctx,
                                                       int32_t kernelWidth, float threshold, float resultScale,
                                                       float blendAmount)
{
    // The test of GetShader has to stay ahead of the SetParam calls, which go straight through
    // m_selectedEffect. The filters below rely on the same order.
    if (!GetShader() || !input)
        return nullptr;
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    // The variable is unsigned: a negative width would wrap to a huge
    // stride, so it is held at zero here and the shader steps at least 1.
    m_selectedEffect->SetParam("KERNELWIDTH", uint32_t(std::max(kernelWidth, 0)));
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    // The values are set before DrawFilter, which binds the input, draws at the input's size and
    // returns null when no target can be had.
    return DrawFilter(input, ctx, "EdgeDetect", EdgeFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::EdgeDetectSobel(D3D11::Texture* input, RenderContext& ctx,
                                                            float blendAmount, float threshold, float resultScale)
{
    if (!GetShader() || !input)
        return nullptr;
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    return DrawFilter(input, ctx, "EdgeDetectSobel", EdgeFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::EdgeDetectSobelXY(D3D11::Texture* input, RenderContext& ctx,
                                                              float threshold, float resultScale)
{
    if (!GetShader() || !input)
        return nullptr;
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    // The result has the gradient format whatever the input's is, so code that reads it must not
    // assume the input's layout.
    return DrawFilter(input, ctx, "EdgeDetectSobelXY", kEdgeGradientFormat);
}

D3D11::RenderTarget* VisionProcessingUtils::NonMaximalSupressEdges(D3D11::Texture* input, RenderContext& ctx,
                                                                   D3D11::Texture* edgeTexture, float blendAmount,
                                                                   float threshold, float resultScale)
{
    if (!GetShader() || !input)
        return nullptr;
    // Bound before DrawFilter, which binds only the input itself. The edge slot is let go again
    // along with the input once the pass is drawn.
    SetTexture("EDGETEXTURE", edgeTexture);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    // The output is 8-bit RGBA even for a floating-point input, which limits the stored values to
    // 0 to 1.
    return DrawFilter(input, ctx, "NonMaximalSupressEdges", kEdgeFillRGBA8);
}

// Works in two steps: the input is reduced to a quarter of its width and height and smoothed, then
// a full-size pass reads both the input and that small image. The small image is leased for the
// length of the call only; the result belongs to the caller.
D3D11::RenderTarget* VisionProcessingUtils::CalculateEdgeDensity(D3D11::Texture* input, RenderContext& ctx,
                                                                 float threshold, float resultScale,
                                                                 float minimumDistance)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!GetShader() || !input || !cache)
        return nullptr;
    const uint32_t width = input->m_desc.width;
    const uint32_t height = input->m_desc.height;
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("MINIMUMDISTANCE", minimumDistance);
    // An input under 4 pixels on a side has no quarter image: the density
    // pass then reads no edge texture and answers zero density.
    D3D11::RenderTargetLease quarter;
    // The shift rounds down: 1920 x 1080 gives 480 x 270, and a side of 7 gives 1. A side of 3
    // gives 0, for which no target is asked.
    if ((width >> 2) > 0 && (height >> 2) > 0)
        quarter = cache->LeaseRenderTarget(width >> 2, height >> 2, input->m_desc.format, 1);
    // Empty both for an input that is too small and when the cache has no target to give. Either
    // way the density pass still runs.
    if (quarter)
    {
        SetTexture("INPUTTEXTURE", input);
        DrawInto(quarter, "DownsampleEdgeBuffer4x4", ctx);
        // The second call smooths the result of the first, which spreads the edges further than
        // one call would.
        SmoothInPlace(quarter, ctx);
        SmoothInPlace(quarter, ctx);
    }
    // The smoothing rebinds the input, so both are bound again.
    SetTexture("EDGETEXTURE", quarter ? quarter->m_texture.Get() : nullptr);
    // Taken while the quarter image is still leased, so the cache cannot hand out as the target
    // the image that is about to be read.
    D3D11::RenderTarget* target = NewTarget(ctx, width, height, EdgeFormatOf(input));
    SetTexture("INPUTTEXTURE", input);
    // DrawInto would unbind the inputs after its pass. With no target it does not run, so the
    // slots are cleared by hand.
    if (target)
        DrawInto(target, "CalculateEdgeDensity", ctx);
    else
        UnbindInputs();
    return target;
}

// ---- Fills ----------------------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::FloodFill(D3D11::Texture* input, D3D11::Texture* edgeTexture,
                                                      uint32_t passCount, RenderContext& ctx, float edgeThreshold)
{
    // The fill is one seed pass followed by passCount growing passes, each reading the result of
    // the one before: a count of 3 makes 4 draws, and 0 returns the seed image. More passes let
    // the fill reach further and cost one full-screen draw each.
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!GetShader() || !input || !cache)
        return nullptr;
    const uint32_t width = input->m_desc.width;
    const uint32_t height = input->m_desc.height;
    m_selectedEffect->SetParam("EDGETHRESHOLD", edgeThreshold);
    ComputeProfileLabel section("FloodFill");

    // Draws one pass with the input and the edges bound; DrawInto unbinds
    // both after every pass, and the fill reads them throughout.
    auto draw = [&](D3D11::RenderTarget* target, const char* technique) {
        SetTexture("INPUTTEXTURE", input);
        SetTexture("EDGETEXTURE", edgeTexture);
        DrawInto(target, technique, ctx);
    };

    // Held as a lease so that leaving early, or replacing it with a later fill, gives the target
    // back to the cache without a separate release.
    D3D11::RenderTargetLease result = HoldVisionTarget(*cache, NewTarget(ctx, width, height, kEdgeFillRGBA8));
    if (!result)
        return nullptr;
    draw(result, "FloodFillSeed");
    // At most the previous and the current fill are held at once.
    for (uint32_t pass = 0; pass < passCount; ++pass)
    {
        D3D11::RenderTargetLease next = HoldVisionTarget(*cache, NewTarget(ctx, width, height, kEdgeFillRGBA8));
        // Running out of targets is not a failure here: the last finished fill is returned, with
        // fewer passes than were asked for.
        if (!next)
            break;
        // This slot is outside the pair that DrawInto clears, so it is set and cleared around each
        // pass. The next target is taken while the result is still leased, which keeps the two
        // apart.
        SetTexture("CURRENTDELTATEXTURE", result->m_texture.Get());
        draw(next, "FloodFillFromSeed");
        // The previous fill is read no more; unbound, it can be drawn into
        // when the cache hands it out again.
        SetTexture("CURRENTDELTATEXTURE", nullptr);
        // The move gives the older fill back to the cache, which may offer it as the target of the
        // pass after.
        result = std::move(next);
    }
    // Detach ends the lease without giving the target back. Returning the bare pointer instead
    // would let the lease's destructor release a target the caller is about to use.
    return result.Detach();
}

D3D11::RenderTarget* VisionProcessingUtils::RaycastFill(D3D11::Texture* input, D3D11::Texture* edgeTexture,
                                                        float threshold, float resultScale, RenderContext& ctx,
                                                        float minimumDistance)
{
    if (!GetShader() || !input)
        return nullptr;
    // A null edge texture is accepted and leaves the slot empty; only the input is required.
    SetTexture("EDGETEXTURE", edgeTexture);
    m_selectedEffect->SetParam("MINIMUMDISTANCE", minimumDistance);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    return DrawFilter(input, ctx, "RaycastFill", EdgeFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::RaycastLighting(D3D11::Texture* input, float resultScale,
                                                            const Core::Vector3& lightPosition,
                                                            const Core::Colour& colour,
                                                            const Core::Vector3& colourAbsorption, RenderContext& ctx,
                                                            float minimumDistance, float threshold)
{
    if (!GetShader() || !input)
        return nullptr;
    // The distance, threshold and scale share their semantics with RaycastFill and other filters,
    // so they are set anew here and not assumed to have kept their values.
    m_selectedEffect->SetParam("MINIMUMDISTANCE", minimumDistance);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("RAYLIGHTPOS", lightPosition);
    m_selectedEffect->SetParam("COLOUR0", colour);
    m_selectedEffect->SetParam("COLOURABSORB", colourAbsorption);
    return DrawFilter(input, ctx, "RaycastLighting", EdgeFormatOf(input));
}

// ---- Histogram ------------------------------------------------------------------------

void VisionProcessingUtils::HistogramBinRange(float minimumLevel, float maximumLevel, int32_t& minimumBin,
                                              int32_t& maximumBin)
{
    // The maximum is settled first and held at 1 or above, so that maximumBin - 1 is a valid upper
    // limit for the minimum. The minimum therefore ends below the maximum even for equal or
    // swapped levels: a minimum of 0.9 with a maximum of 0.5 gives bins 126 and 127, and two zeros
    // give 0 and 1.
    maximumBin = std::clamp(LevelToBin(maximumLevel), 1, kHighestBin);
    minimumBin = std::clamp(LevelToBin(minimumLevel), 0, maximumBin - 1);
}

// Runs three stages on the GPU: a compute pass counts pixels per bin, a second turns the counts
// into a running sum, and a full-screen pass maps the input through that sum. A compute stage
// whose buffer cannot be leased is skipped and the drawing still goes ahead. Both buffers return
// to the cache at the end; the target goes to the caller.
D3D11::RenderTarget* VisionProcessingUtils::NormaliseLuminanceHistogram(D3D11::Texture* input, RenderContext& ctx,
                                                                        float blendAmount, float minimumLevel,
                                                                        float maximumLevel)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    BaseShader* shader = GetShader();
    if (!shader || !input || !cache)
        return nullptr;
    SetTexture("INPUTTEXTURE", input);

    // Counts of the pixels per luminance bin, in 8 x 8 pixel groups.
    D3D11::StructuredBufferLease counts =
        cache->LeaseStructuredBuffer(kHistogramBins, kHistogramCounterBytes, false, false);
    // A leased buffer may still hold the counts of an earlier use, and the counting pass adds to
    // what is there.
    if (counts)
        counts->ClearUAVUint(0);
    SetWritable(*shader, "RWHISTOGRAMBUFFER", counts.Get());
    // The division rounds down, so the extra group picks up the remainder: a height of 1083 gives
    // 135 + 1 groups, the last covering the final 3 rows. An exact multiple of 8 gets the extra
    // group too.
    if (counts && SelectTechnique(*shader, "GenerateLuminanceHistogram"))
        shader->Dispatch(ctx, input->m_desc.width / kHistogramGroupSide + 1,
                         input->m_desc.height / kHistogramGroupSide + 1, 1);
    // The counts must leave the writable slot before they are bound for reading below; Direct3D 11
    // puts null in a read slot while the same buffer is still bound for writing.
    SetWritable(*shader, "RWHISTOGRAMBUFFER", nullptr);

    // Their running sum, the distribution the mapping reads.
    D3D11::StructuredBufferLease distribution =
        cache->LeaseStructuredBuffer(kHistogramBins, kHistogramCounterBytes, false, false);
    // Source and destination are separate buffers, as one buffer cannot be bound for reading and
    // writing in the same pass.
    SetReadable(*shader, "HISTOGRAMBUFFER", counts.Get());
    SetWritable(*shader, "RWHISTOGRAMBUFFER", distribution.Get());
    // A single group is enough because the work depends on the number of bins and not on the image
    // size.
    if (distribution && SelectTechnique(*shader, "GenerateHistogramDistribution"))
        shader->Dispatch(ctx, 1, 1, 1);
    // Unbound for the same reason as the counts: the distribution is read by the next stage.
    SetWritable(*shader, "RWHISTOGRAMBUFFER", nullptr);

    // Takes the slot over from the counts, so the drawing reads the running sum.
    SetReadable(*shader, "HISTOGRAMBUFFER", distribution.Get());
    int32_t minimumBin = 0;
    int32_t maximumBin = 1;
    HistogramBinRange(minimumLevel, maximumLevel, minimumBin, maximumBin);
    // The two ray-count semantics carry the bin range here.
    shader->SetParam("NUMRAYS", minimumBin);
    shader->SetParam("RAYLENGTH", maximumBin);
    shader->SetParam("BLENDAMOUNT", blendAmount);
    D3D11::RenderTarget* target = NewTarget(ctx, input->m_desc.width, input->m_desc.height, kEdgeFillRGBA8);
    SetTexture("INPUTTEXTURE", input);
    if (target)
        DrawInto(target, "NormaliseLuminanceHistogram", ctx);
    else
        UnbindInputs();
    // Cleared before the leases end, so that the buffer is not still bound for reading when the
    // cache hands it out for writing.
    SetReadable(*shader, "HISTOGRAMBUFFER", nullptr);
    return target;
}

} // namespace Halvenmark::Fwd
