// The single-pass image filters of VisionProcessingUtils: each binds its
// values on the main effect and draws one full-screen pass of its technique.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <algorithm>
#include <cstdlib>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kFilterNormalMapFormat = 28; // R8G8B8A8_UNORM
// The swizzle codes past the four channels.
constexpr int32_t kSwizzleMeanCode = 4;
// Gives a constant 1 through the offset vector, usually to make alpha opaque.
constexpr int32_t kSwizzleOneCode = 5;
// Three of these add up to 0.999999, so the mean of a white pixel lands just under 1.
constexpr float kSwizzleMeanWeight = 0.333333f;
// Keeps the reciprocal of the edge threshold finite: the largest value the shader can be given is
// about 100000.
constexpr float kSmallestSegmentationEdgeThreshold = 0.00001f;
// The kernel-width search stops here: only widths wildly apart get near it.
constexpr int32_t kMaxSegmentationKernelWidth = 1 << 16;

// Indexed directly by the filter type, 0 for minimum to 3 for median, so the order is part of the
// interface.
constexpr const char* kTemporalFilterTechniques[4] = {"TemporalMinFilter", "TemporalMaxFilter",
                                                      "TemporalMeanFilter", "TemporalMedianFilter"};
// DrawFilter clears each of these after its pass, and TemporalFilter finds the four history slots
// at indices 2 to 5. A new name belongs at the end, or the history frames would be bound to the
// wrong slots.
constexpr const char* kFilterExtraTextures[] = {"PALETTETEXTURE",  "CURRENTDELTATEXTURE", "HISTORYTEXTURE0",
                                                "HISTORYTEXTURE1", "HISTORYTEXTURE2",     "HISTORYTEXTURE3"};

uint32_t FilterFormatOf(const D3D11::Texture* texture)
{
    return uint32_t(texture->m_desc.format);
}

} // namespace

// ---- Transforms and mirror ------------------------------------------------------------

Core::Matrix VisionProcessingUtils::VideoTransformMatrix(float offsetX, float offsetY, float rotation, float scaleX,
                                                         float scaleY)
{
    // Builds the movement of the picture in texture coordinates and returns its inverse. With an
    // offsetX of 1 and nothing else changed, the picture moves right by 0.5, so the output at 0.75
    // reads the input at 0.25. With a scaleX of 2 the output at 1.0 reads 0.75, which enlarges the
    // picture about its centre. Neither scale may be zero, as the product would have no inverse.
    Core::Matrix toCentre, scale, rotate, offset, back;
    // Puts the centre of the image at the origin, so that scaling and rotation act about the
    // centre and not about the top left corner.
    Core::MatrixTranslation(toCentre, -0.5f, -0.5f, 0.0f);
    Core::MatrixScaling(scale, scaleX, scaleY, 1.0f);
    // The angle is negated, like the vertical offset below, because texture coordinates run
    // downwards.
    Core::MatrixRotationZ(rotate, -rotation);
    // Offsets count in half images: 2 moves the picture by its full width. A positive offsetY
    // moves it up.
    Core::MatrixTranslation(offset, offsetX * 0.5f, offsetY * -0.5f, 0.0f);
    Core::MatrixTranslation(back, 0.5f, 0.5f, 0.0f);
    // The pass maps each output coordinate back to where it came from.
    Core::Matrix inverse;
    // The product applies from left to right: centre, scale, rotate, move, restore. Moving after
    // the scale and rotation keeps the offset along the image's own axes and independent of the
    // scale.
    Core::MatrixInverse(inverse, nullptr, toCentre * scale * rotate * offset * back);
    return inverse;
}

D3D11::RenderTarget* VisionProcessingUtils::TransformVideo(float offsetX, D3D11::Texture* input, RenderContext& ctx,
                                                           float offsetY, float rotation, float scaleX, float scaleY,
                                                           uint32_t sourceOffsetX, uint32_t sourceOffsetY)
{
    if (!GetShader() || !input)
        return nullptr;
    // The target is taken before the technique is looked up, so a missing technique returns a
    // target that has not been drawn into rather than null.
    D3D11::RenderTarget* target = NewTarget(ctx, input->m_desc.width, input->m_desc.height, FilterFormatOf(input));
    // Without the technique nothing is bound either.
    if (!target || !m_selectedEffect->GetTechniqueByName("TransformVideo"))
        return target;
    m_selectedEffect->SetParam("VIDEOTRANSFORM", VideoTransformMatrix(offsetX, offsetY, rotation, scaleX, scaleY));
    m_selectedEffect->SetParam("SOURCEOFFSETX", sourceOffsetX);
    m_selectedEffect->SetParam("SOURCEOFFSETY", sourceOffsetY);
    SetTexture("INPUTTEXTURE", input);
    DrawInto(target, "TransformVideo", ctx);
    return target;
}

// The matrix is used as it stands and must already lead from output to input coordinates, as the
// result of VideoTransformMatrix does. A matrix describing the movement of the picture has to be
// inverted by the caller first.
D3D11::RenderTarget* VisionProcessingUtils::TransformVideoWithMatrix(D3D11::Texture* input, RenderContext& ctx,
                                                                     const Core::Matrix& matrix)
{
    if (!GetShader() || !input)
        return nullptr;
    D3D11::RenderTarget* target = NewTarget(ctx, input->m_desc.width, input->m_desc.height, FilterFormatOf(input));
    if (!target)
        return nullptr;
    m_selectedEffect->SetParam("VIDEOTRANSFORM", matrix);
    SetTexture("INPUTTEXTURE", input);
    DrawInto(target, "TransformVideo", ctx);
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::MirrorVideo(float threshold, D3D11::Texture* input, RenderContext& ctx,
                                                        float edgeThreshold, float resultScale)
{
    if (!GetShader() || !input)
        return nullptr;
    // These semantics are shared by many of the filters with a meaning that depends on the
    // technique, so each filter sets what it uses just before drawing.
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("EDGETHRESHOLD", edgeThreshold);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    return DrawFilter(input, ctx, "MirrorVideo", FilterFormatOf(input));
}

// ---- Brightness filters -------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::Greyscale(float resultScale, D3D11::Texture* input, RenderContext& ctx,
                                                      float threshold)
{
    if (!GetShader() || !input)
        return nullptr;
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    return DrawFilter(input, ctx, "Greyscale", FilterFormatOf(input));
}

// The variant for a target the caller already owns: it allocates nothing and does not compare the
// sizes. The input is not tested, so a null one draws with an empty slot.
void VisionProcessingUtils::GreyscaleInto(D3D11::RenderTarget* destination, D3D11::Texture* input,
                                          RenderContext& ctx, float resultScale, float threshold)
{
    if (!GetShader() || !destination)
        return;
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    SetTexture("INPUTTEXTURE", input);
    DrawInto(destination, "Greyscale", ctx);
}

D3D11::RenderTarget* VisionProcessingUtils::ThresholdProcess(float threshold, D3D11::Texture* input,
                                                             RenderContext& ctx, float minimumDistance,
                                                             float resultScale, int32_t mode, int32_t maskBlendMode,
                                                             float blendAmount)
{
    if (!GetShader() || !input)
        return nullptr;
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    m_selectedEffect->SetParam("MINIMUMDISTANCE", minimumDistance);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("MODE", mode);
    m_selectedEffect->SetParam("MASKBLENDMODE", maskBlendMode);
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    return DrawFilter(input, ctx, "ThresholdProcess", FilterFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::Recolour(float resultScale, D3D11::Texture* input,
                                                     D3D11::Texture* palette, float minimumDistance,
                                                     float blendAmount, RenderContext& ctx)
{
    if (!GetShader() || !input)
        return nullptr;
    // DrawFilter clears the palette slot after the pass, so nothing has to be undone here.
    SetTexture("PALETTETEXTURE", palette);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("MINIMUMDISTANCE", minimumDistance);
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    return DrawFilter(input, ctx, "Recolour", FilterFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::FrameDifference(float resultScale, D3D11::Texture* input,
                                                            D3D11::Texture* other, bool absolute, RenderContext& ctx)
{
    if (!GetShader() || !input)
        return nullptr;
    // The second image is bound as given. A null one leaves the slot empty, and the pass is still
    // drawn.
    SetTexture("CURRENTDELTATEXTURE", other);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    // The flag is reversed on its way to the shader: 0 selects the absolute difference and 1 the
    // signed one.
    m_selectedEffect->SetParam("MODE", absolute ? 0 : 1);
    return DrawFilter(input, ctx, "FrameDifference", FilterFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::MedianFilter3x3(float blendAmount, D3D11::Texture* input,
                                                            RenderContext& ctx)
{
    if (!GetShader() || !input)
        return nullptr;
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    return DrawFilter(input, ctx, "MedianFilter3x3", FilterFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::TemporalFilter(D3D11::Texture* input, const VisionHistoryFrames& history,
                                                           uint32_t kernelWidth, int32_t filterType,
                                                           RenderContext& ctx)
{
    if (!GetShader() || !input)
        return nullptr;
    // Checked before the type is used as an index into the four technique names. A type of -1 or 4
    // gives a target that was not drawn into, so a result other than null does not prove that a
    // filter ran.
    const bool known = filterType >= 0 && filterType < int32_t(std::size(kTemporalFilterTechniques));
    if (!known)
        return NewTarget(ctx, input->m_desc.width, input->m_desc.height, FilterFormatOf(input));
    // The offset of 2 skips the palette and delta slots at the head of the list. Frames that are
    // null are bound too, which keeps an older frame from staying in the slot.
    for (int32_t i = 0; i < 4; ++i)
        SetTexture(kFilterExtraTextures[2 + i], history.frames[i]);
    m_selectedEffect->SetParam("KERNELWIDTH", kernelWidth);
    return DrawFilter(input, ctx, kTemporalFilterTechniques[filterType], FilterFormatOf(input));
}

D3D11::RenderTarget* VisionProcessingUtils::GenerateNormalMap(float resultScale, D3D11::Texture* input,
                                                              const Core::Vector3& normalScale, RenderContext& ctx)
{
    if (!GetShader() || !input)
        return nullptr;
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    m_selectedEffect->SetParam("NORMALSCALE", normalScale);
    // The format is fixed, so a single-channel height image still yields a target with room for
    // all components of the normal.
    return DrawFilter(input, ctx, "GenerateNormalMap", kFilterNormalMapFormat);
}

// ---- Channels and ranges ---------------------------------------------------------------

void VisionProcessingUtils::SwizzleMatrix(const int32_t codes[4], Core::Matrix& matrix, Core::Vector4& offset)
{
    // Column i of the matrix builds output channel i from the input channels in the rows. Codes 2,
    // 1, 0, 5 set m[2][0], m[1][1] and m[0][2] and an offset of 0, 0, 0, 1, which turns (r, g, b,
    // a) into (b, g, r, 1). Clearing first matters because only the chosen entries are written.
    matrix.SetZero();
    float offsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 4; ++i)
    {
        // Codes 0 to 3 copy a channel, 4 takes the mean of the first three and 5 gives 1. Another
        // code matches no branch and leaves the channel at 0.
        const int32_t code = codes[i];
        if (code >= 0 && code < 4)
            matrix.m[code][i] = 1.0f;
        else if (code == kSwizzleMeanCode)
            matrix.m[0][i] = matrix.m[1][i] = matrix.m[2][i] = kSwizzleMeanWeight;
        else if (code == kSwizzleOneCode)
            offsets[i] = 1.0f;
    }
    offset = Core::Vector4(offsets[0], offsets[1], offsets[2], offsets[3]);
}

D3D11::RenderTarget* VisionProcessingUtils::Swizzle(D3D11::Texture* input, RenderContext& ctx, int32_t red,
                                                    int32_t green, int32_t blue, int32_t alpha)
{
    if (!GetShader() || !input)
        return nullptr;
    D3D11::RenderTarget* target = NewTarget(ctx, input->m_desc.width, input->m_desc.height, FilterFormatOf(input));
    // SwizzleInto returns at once on a null target, so a failed allocation needs no test here and
    // comes back as null.
    SwizzleInto(target, input, ctx, red, green, blue, alpha);
    return target;
}

void VisionProcessingUtils::SwizzleInto(D3D11::RenderTarget* destination, D3D11::Texture* input, RenderContext& ctx,
                                        int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    if (!GetShader() || !destination)
        return;
    // The order of the array is the order of the output channels, which SwizzleMatrix relies on.
    const int32_t codes[4] = {red, green, blue, alpha};
    Core::Matrix matrix;
    Core::Vector4 offset;
    SwizzleMatrix(codes, matrix, offset);
    m_selectedEffect->SetParam("SWIZZLEMATRIX", matrix);
    m_selectedEffect->SetParam("SWIZZLEOFFSET", offset);
    SetTexture("INPUTTEXTURE", input);
    DrawInto(destination, "Swizzle", ctx);
}

D3D11::RenderTarget* VisionProcessingUtils::RangeRemap(float inMin, D3D11::Texture* input, RenderContext& ctx,
                                                       float inMax, float outMin, float outMax, bool clamp,
                                                       float blendAmount)
{
    if (!GetShader() || !input)
        return nullptr;
    // The four limits share one vector, input range first and output range second. The shader
    // reads them by position, so the order must hold.
    m_selectedEffect->SetParam("SOURCEREGION", Core::Vector4(inMin, inMax, outMin, outMax));
    // Here true gives 1, the opposite of the flag in FrameDifference.
    m_selectedEffect->SetParam("MODE", clamp ? 1 : 0);
    m_selectedEffect->SetParam("BLENDAMOUNT", blendAmount);
    return DrawFilter(input, ctx, "RangeRemap", FilterFormatOf(input));
}

// ---- Colour segmentation ---------------------------------------------------------------

int32_t VisionProcessingUtils::SegmentationKernelWidth(uint32_t inputWidth, uint32_t edgeWidth)
{
    // Widened to signed 64 bits because the differences below go negative and 2 * t * e can pass
    // 32 bits for large widths.
    const int64_t c = inputWidth;
    const int64_t e = edgeWidth;
    int32_t t = 1;
    // Steps up while doubling t would bring t * e closer to the input width, which comes to
    // stopping at the first t with 3 * t * e >= 2 * c. For an input of 1920 and edges of 480, t =
    // 1 compares 1440 with 960, t = 2 compares 960 with 0, and t = 3 compares 480 with 960 and
    // stops, so the width is 3. Equal widths give 1, and so does an edge width of 0, where both
    // distances are the same.
    while (t < kMaxSegmentationKernelWidth && std::llabs(t * e - c) > std::llabs(2 * t * e - c))
        ++t;
    return t;
}

// Refines an edge image over passCount passes, each reading the input together with the previous
// result. The caller's edge image is only read, in the first pass. Returns null for a count of
// zero or less, a null image, or a missing cache or technique.
D3D11::RenderTarget* VisionProcessingUtils::EvaluateColourSegmentation(float edgeThreshold, D3D11::Texture* input,
                                                                       D3D11::Texture* edges, int32_t passCount,
                                                                       RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (passCount <= 0 || !GetShader() || !input || !edges || !cache ||
        !m_selectedEffect->GetTechniqueByName("EvaluateColourSegmentation"))
        return nullptr;
    // The shader receives the reciprocal: 0.25 becomes 4. Zero and negative thresholds are raised
    // to the smallest allowed value first, which avoids a division by zero.
    m_selectedEffect->SetParam("EDGETHRESHOLD", 1.0f / std::max(edgeThreshold, kSmallestSegmentationEdgeThreshold));
    // The first pass reads edges that may be smaller than the input, so its step is matched to the
    // ratio of the two widths.
    m_selectedEffect->SetParam("KERNELWIDTH",
                               SegmentationKernelWidth(input->m_desc.width, edges->m_desc.width));
    // Each pass reads the one before, which goes back to the cache once
    // the next has drawn; the last is handed to the caller locked.
    D3D11::RenderTargetLease previous;
    // Points at the caller's edges for the first pass and at the latest result from then on. It
    // owns nothing; the lease in previous keeps that result alive.
    D3D11::Texture* edge = edges;
    for (int32_t pass = 0; pass < passCount; ++pass)
    {
        // Takes its size from the input but its format from the edges, because the result serves
        // as the edge image of the next pass. The earlier result is still leased here, so it
        // cannot come back as the new target.
        D3D11::RenderTarget* target = NewTarget(ctx, input->m_desc.width, input->m_desc.height, FilterFormatOf(edges));
        // Keeps the last finished pass. If the first one already fails, the lease is still empty
        // and the result is null.
        if (!target)
            break;
        // Both are bound again for each pass, since DrawInto clears the input and edge slots.
        SetTexture("INPUTTEXTURE", input);
        SetTexture("EDGETEXTURE", edge);
        DrawInto(target, "EvaluateColourSegmentation", ctx);
        // Replacing the lease releases the earlier result, so this has to follow the draw that
        // read it.
        previous = D3D11::RenderTargetLease(*cache, cache->m_renderTargets, target);
        // Later passes refine at the input's own resolution.
        m_selectedEffect->SetParam("KERNELWIDTH", 1);
        edge = target->m_texture.Get();
    }
    // Detached so that the lease does not give the target back to the cache on return.
    return previous.Detach();
}

// ---- Common step ------------------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::DrawFilter(D3D11::Texture* input, RenderContext& ctx,
                                                       const char* technique, uint32_t format)
{
    // Callers must have tested the shader and the input, which is read here without a check, and
    // must have set the technique's values and further textures beforehand. The target has the
    // size of the input; only the format is chosen by the caller.
    D3D11::RenderTarget* target = NewTarget(ctx, input->m_desc.width, input->m_desc.height, format);
    SetTexture("INPUTTEXTURE", input);
    // Without a target DrawInto does not run, so UnbindInputs does the clearing that would have
    // followed the pass.
    if (target)
        DrawInto(target, technique, ctx);
    else
        UnbindInputs();
    // The further inputs go too, so that a target read here may be drawn
    // into next.
    for (const char* semantic : kFilterExtraTextures)
        SetTexture(semantic, nullptr);
    // Null when no target could be had; the slots have been cleared in that case as well.
    return target;
}

} // namespace Halvenmark::Fwd
