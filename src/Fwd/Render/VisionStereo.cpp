// The stereo disparity, depth-mask and signed-distance operations of
// VisionProcessingUtils. The disparity passes belong to the stereo effect
// (shaders/VideoDepthFromStereoShader.fx), the field and the mask
// combination to the main effect (shaders/VisionStereo.fxh); what each
// pass computes is written beside it.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

// The colour pyramid the smoothing is guided by is point sampled.
constexpr int32_t kStereoPointPyramid = 1;
// Kernel sizes of the pyramid's levels 1, 2 and 3.
constexpr int32_t kStereoFirstLevelKernel = 4;
// SmoothDisparityArray compares these sizes with kLargeDisparityKernel to pick a technique; the
// number itself does not reach the shader.
constexpr int32_t kStereoCoarseLevelKernel = 16;
// How much of its own errors each level keeps when the coarser one is
// carried up to it: levels 2, 1 and 0.
constexpr float kStereoLevel2Weight = 0.3f;
constexpr float kStereoLevel1Weight = 0.2f;
constexpr float kStereoLevel0Weight = 0.05f;

// UnbindStereoInputs walks these two lists. A semantic that a new operation binds has to be added
// here, or its texture stays bound after the operation ends.
constexpr const char* kStereoTextures[] = {"INPUTTEXTURE",       "COLOURINPUTTEXTURE", "COLOURINPUTTEXTURE2",
                                           "DISPARITYTEXTURE",   "DISPARITYRIGHTTEXTURE"};
constexpr const char* kStereoArrays[] = {"ERRORTEXTUREARRAY", "ERRORTEXTUREARRAY2"};
// The single output slot of the compute passes, bound by DispatchOverArray for the length of one
// dispatch.
constexpr const char* kStereoWritable = "RWERRORTEXTUREARRAY";

Platform::Gpu::Format StereoFormat(uint32_t format)
{
    return static_cast<Platform::Gpu::Format>(format);
}

// The stereo effect when it loaded, else null.
BaseShader* LoadedStereoEffect(BaseShader* shader)
{
    // A shader object can exist without an effect behind it, so both are tested. Operations then
    // need just one null check.
    return shader && shader->GetEffect() ? shader : nullptr;
}

// A locked array from the texture-array pool, written by compute passes and
// read by the next; null for an empty size.
D3D11::TextureArray* NewErrorArray(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height,
                                   uint32_t slices, Platform::Gpu::Format format)
{
    // Halving reaches zero for small images, as 1 >> 1 is 0, and D3D11 cannot create a texture
    // without a size. The null returned here is what ends a pyramid that has run out of pixels.
    if (width == 0 || height == 0 || slices == 0)
        return nullptr;
    return cache.GetTextureArray(width, height, slices, format, format, false, 1, true, 0, 0);
}

// Keeps the slice count and format of an existing array and changes only the width and height, so
// that every level holds the same set of disparities.
D3D11::TextureArray* NewErrorArrayLike(D3D11::RenderTargetCache& cache, const D3D11::TextureArray& like,
                                       uint32_t width, uint32_t height)
{
    return NewErrorArray(cache, width, height, like.m_desc.arraySize, like.m_desc.format);
}

// Ties an array to the pool it came from, so that it goes back when the lease ends. The operations
// below return plain pointers, and a caller that does not wrap them must return them itself.
D3D11::TextureArrayLease HoldErrorArray(D3D11::RenderTargetCache& cache, D3D11::TextureArray* array)
{
    return D3D11::TextureArrayLease(cache, cache.m_textureArrays, array);
}

// Fixes the parameter type, so that callers can pass a bare nullptr to clear a slot; SetParam
// takes several pointer types and could not choose between them.
void SetStereoArray(BaseShader& shader, const char* semantic, D3D11::TextureArray* array)
{
    shader.SetParam(semantic, array);
}

void SetStereoTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetParam(semantic, texture);
}

// Leaves no array or texture of a finished operation bound, so that the
// next may write what this one read.
void UnbindStereoInputs(BaseShader& shader)
{
    for (const char* semantic : kStereoTextures)
        SetStereoTexture(shader, semantic, nullptr);
    for (const char* semantic : kStereoArrays)
        SetStereoArray(shader, semantic, nullptr);
    // The cast gives the null a type, which selects the texture-array form of SetWritable.
    shader.SetWritable(kStereoWritable, static_cast<const D3D11::TextureArray*>(nullptr));
}

// Runs the compute technique over every pixel of the target array; false
// when the effect lacks it.
bool DispatchOverArray(BaseShader& shader, const char* technique, D3D11::TextureArray& target, RenderContext& ctx)
{
    // Tested before anything is bound, so a missing technique leaves the output slot as it was.
    if (!SelectTechnique(shader, technique))
        return false;
    shader.SetWritable(kStereoWritable, &target);
    // Groups are counted over width and height alone and the depth is 1, so the shader itself has
    // to handle the slices of each pixel.
    const auto [x, y] = VisionProcessingUtils::DisparityGroups(target.m_desc.width, target.m_desc.height);
    shader.Dispatch(ctx, x, y, 1);
    // The output is unbound at once because the next operation usually reads this array, and D3D11
    // refuses to read what is still bound for writing.
    shader.SetWritable(kStereoWritable, static_cast<const D3D11::TextureArray*>(nullptr));
    return true;
}

// Draws every pass of a pixel technique of the stereo effect as one
// triangle over what is bound; its vertices come from the vertex index.
bool DrawStereoTriangle(BaseShader& shader, const char* techniqueName, RenderContext& ctx)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(techniqueName);
    if (!technique || !context)
        return false;
    ComputeProfileLabel section(techniqueName);
    shader.SetTechnique(technique);
    // Parameters that the technique takes from the render context are bound before Begin, ahead of
    // the first pass.
    if (const Core::Array<SemanticBinding>* bindings = shader.GetTechniqueBindings(technique))
        shader.BindContextParameters(ctx, *bindings);
    context->IASetPrimitiveTopology(Platform::Gpu::PrimitiveTopology::TriangleList);
    const uint32_t passes = shader.Begin();
    // The loop is held to both the number of passes the effect reports and the number of records,
    // since each pass indexes a record.
    for (uint32_t pass = 0; pass < passes && pass < technique->GetPasses().size(); ++pass)
    {
        // There is no vertex buffer, so the layout is made from zero elements and needs only the
        // vertex signature of this pass.
        const D3D11::ShaderTechnique::PassRecord& record = technique->GetPasses()[pass];
        D3D11::InputLayout* layout = shader.GetInputLayoutFromElements(nullptr, 0, record.signature,
                                                                       record.signatureSize);
        // A pass without a layout is skipped, and the ones after it are still drawn.
        if (!layout)
            continue;
        context->IASetInputLayout(layout->GetLayout());
        if (shader.BeginPass(pass))
        {
            context->Draw(3, 0);
            shader.EndPass();
        }
    }
    shader.End();
    // The layout belongs to the shared effect, which may go before the
    // context is next used.
    context->IASetInputLayout(nullptr);
    return true;
}

} // namespace

// ---- Sizes ------------------------------------------------------------------------------

std::pair<uint32_t, uint32_t> VisionProcessingUtils::DisparityArraySize(uint32_t imageWidth, uint32_t imageHeight)
{
    // The two eyes lie side by side in one image, so an array for one eye has half its width and
    // its full height. An image of 3840 by 1080 gives 1920 by 1080.
    return {imageWidth / 2, imageHeight};
}

std::pair<uint32_t, uint32_t> VisionProcessingUtils::DisparityGroups(uint32_t width, uint32_t height)
{
    return {ComputeGroups(width, kDisparityGroupSide), ComputeGroups(height, kDisparityGroupSide)};
}

// The column where an eye's half begins. With a colour width of 3840 the left eye starts at 0 and
// the right at 1920. The width must be that of the colour level being read: at half size, 1920,
// the right eye starts at 960.
uint32_t VisionProcessingUtils::DisparityOffset(uint32_t colourWidth, bool leftEye)
{
    return leftEye ? 0u : colourWidth / 2;
}

// Lays tiles out in rows of four: the low two bits pick the column and the rest pick the row.
// Index 6 gives column 2 and row 1, so the position is two tile sizes across and one down. The
// index must not be negative.
Core::Vector2 VisionProcessingUtils::DisparityTilePosition(int32_t index)
{
    return Core::Vector2(float(index & 3) * kDisparityTileSize, float(index >> 2) * kDisparityTileSize);
}

// ---- Error arrays -----------------------------------------------------------------------

D3D11::TextureArray* VisionProcessingUtils::GenerateDisparityArray(float interocularDistance,
                                                                   D3D11::Texture* stereoImage, float backPlaneBias,
                                                                   bool leftEye, RenderContext& ctx)
{
    BaseShader* shader = LoadedStereoEffect(GetStereoShader());
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !stereoImage || !cache)
        return nullptr;
    ComputeProfileLabel section("GenerateDisparityArray");
    // The array covers one eye, though the whole stereo image is bound below, because an error
    // comes from comparing both halves.
    const auto [width, height] = DisparityArraySize(stereoImage->m_desc.width, stereoImage->m_desc.height);
    D3D11::TextureArray* errors =
        NewErrorArray(*cache, width, height, kDisparitySlices, StereoFormat(kDisparityFormat));
    if (!errors)
        return nullptr;
    SetStereoTexture(*shader, "COLOURINPUTTEXTURE", stereoImage);
    SetStereoTexture(*shader, "INPUTTEXTURE", stereoImage);
    shader->SetParam("INTEROCCULARDISTANCE", interocularDistance);
    shader->SetParam("BACKPLANEBIAS", backPlaneBias);
    (void)DispatchOverArray(*shader, leftEye ? "EvaluatePixelDisparities16Left" : "EvaluatePixelDisparities16Right",
                            *errors, ctx);
    UnbindStereoInputs(*shader);
    // The array is still taken from the pool, and returning it is up to the caller.
    return errors;
}

// Smooths errors guided by the edges in the colour image and writes a new array. The output size
// comes from the colour image, so both inputs must be of the same level: colour of 1920 by 540
// goes with errors of 960 by 540.
D3D11::TextureArray* VisionProcessingUtils::SmoothDisparityArray(D3D11::Texture* colour, D3D11::TextureArray* errors,
                                                                 float edgeThreshold, int32_t kernelSize,
                                                                 bool leftEye, RenderContext& ctx)
{
    BaseShader* shader = LoadedStereoEffect(GetStereoShader());
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !colour || !errors || !cache)
        return nullptr;
    ComputeProfileLabel section("SmoothDisparityArray");
    const auto [width, height] = DisparityArraySize(colour->m_desc.width, colour->m_desc.height);
    D3D11::TextureArray* smoothed = NewErrorArrayLike(*cache, *errors, width, height);
    if (!smoothed)
        return nullptr;
    SetStereoTexture(*shader, "COLOURINPUTTEXTURE", colour);
    shader->SetParam("EDGETHRESHOLD", edgeThreshold);
    shader->SetParam("DISPARITYOFFSET", DisparityOffset(colour->m_desc.width, leftEye));
    SetStereoArray(*shader, "ERRORTEXTUREARRAY", errors);
    (void)DispatchOverArray(
        *shader, kernelSize < kLargeDisparityKernel ? "SmoothPixelDisparities" : "SmoothPixelDisparitiesLarge",
        *smoothed, ctx);
    UnbindStereoInputs(*shader);
    return smoothed;
}

// Makes the next coarser level at half width and height, rounded down, with all slices kept. A
// size of 5 becomes 2, then 1, and the level after that is null.
D3D11::TextureArray* VisionProcessingUtils::DownsampleDisparities(D3D11::TextureArray* errors, RenderContext& ctx)
{
    BaseShader* shader = LoadedStereoEffect(GetStereoShader());
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !errors || !cache)
        return nullptr;
    ComputeProfileLabel section("DownsampleDisparities");
    D3D11::TextureArray* coarse =
        NewErrorArrayLike(*cache, *errors, errors->m_desc.width >> 1, errors->m_desc.height >> 1);
    if (!coarse)
        return nullptr;
    SetStereoArray(*shader, "ERRORTEXTUREARRAY", errors);
    (void)DispatchOverArray(*shader, "DownsampleDisparities", *coarse, ctx);
    UnbindStereoInputs(*shader);
    return coarse;
}

// Carries a coarse level up into a finer one, guided by the colour of both levels. The output has
// the size of the fine array. Any null input gives null, which lets SmoothDisparityPyramid chain
// calls without testing each step.
D3D11::TextureArray* VisionProcessingUtils::UpsampleDisparities(D3D11::Texture* fineColour,
                                                                D3D11::Texture* coarseColour,
                                                                D3D11::TextureArray* fine, D3D11::TextureArray* coarse,
                                                                bool leftEye, float previousWeight,
                                                                RenderContext& ctx)
{
    BaseShader* shader = LoadedStereoEffect(GetStereoShader());
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !fineColour || !coarseColour || !fine || !coarse || !cache)
        return nullptr;
    ComputeProfileLabel section("UpsampleDisparities");
    D3D11::TextureArray* result = NewErrorArrayLike(*cache, *fine, fine->m_desc.width, fine->m_desc.height);
    if (!result)
        return nullptr;
    SetStereoTexture(*shader, "COLOURINPUTTEXTURE", fineColour);
    SetStereoTexture(*shader, "COLOURINPUTTEXTURE2", coarseColour);
    // The offset follows the fine colour, since the output pixels are laid out at that level.
    shader->SetParam("DISPARITYOFFSET", DisparityOffset(fineColour->m_desc.width, leftEye));
    shader->SetParam("PREVDISPARITYWEIGHT", previousWeight);
    SetStereoArray(*shader, "ERRORTEXTUREARRAY", fine);
    SetStereoArray(*shader, "ERRORTEXTUREARRAY2", coarse);
    (void)DispatchOverArray(*shader, "UpsampleDisparities", *result, ctx);
    UnbindStereoInputs(*shader);
    return result;
}

// Smooths from coarse to fine: errors and colour are reduced three times, the reduced levels are
// smoothed, and each is merged into the one above. Level 0 is not smoothed itself; its raw errors
// enter the last merge. The returned array belongs to the caller, as does the input, which is left
// as it was.
D3D11::TextureArray* VisionProcessingUtils::SmoothDisparityPyramid(D3D11::Texture* stereoImage,
                                                                   D3D11::TextureArray* errors, float edgeThreshold,
                                                                   bool leftEye, RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    // Checked up front so that no level is built when the chain could not finish.
    if (!LoadedStereoEffect(GetStereoShader()) || !stereoImage || !errors || !cache)
        return nullptr;
    // Turns an empty lease into a null texture instead of reading through it; the smoothing and
    // merging steps answer null to that.
    auto textureOf = [](const D3D11::RenderTargetLease& target) {
        return target ? target->m_texture.Get() : static_cast<D3D11::Texture*>(nullptr);
    };
    // Colour levels 1 to 3 and error levels 1 to 3: every one goes back to
    // its pool when this call ends, whatever it returns.
    D3D11::RenderTargetLease c1 = HoldVisionTarget(*cache, PyrDownsample(stereoImage, ctx, kStereoPointPyramid));
    D3D11::RenderTargetLease c2 = HoldVisionTarget(*cache, PyrDownsample(textureOf(c1), ctx, kStereoPointPyramid));
    D3D11::RenderTargetLease c3 = HoldVisionTarget(*cache, PyrDownsample(textureOf(c2), ctx, kStereoPointPyramid));
    D3D11::TextureArrayLease e1 = HoldErrorArray(*cache, DownsampleDisparities(errors, ctx));
    D3D11::TextureArrayLease e2 = HoldErrorArray(*cache, DownsampleDisparities(e1, ctx));
    // For errors 4 pixels wide the levels are 2, 1 and 0 wide, so e3 is empty. Then s3, u2 and u1
    // are empty in turn, and the call returns null.
    D3D11::TextureArrayLease e3 = HoldErrorArray(*cache, DownsampleDisparities(e2, ctx));

    D3D11::TextureArrayLease s1 = HoldErrorArray(
        *cache, SmoothDisparityArray(textureOf(c1), e1, edgeThreshold, kStereoFirstLevelKernel, leftEye, ctx));
    D3D11::TextureArrayLease s2 = HoldErrorArray(
        *cache, SmoothDisparityArray(textureOf(c2), e2, edgeThreshold, kStereoCoarseLevelKernel, leftEye, ctx));
    D3D11::TextureArrayLease s3 = HoldErrorArray(
        *cache, SmoothDisparityArray(textureOf(c3), e3, edgeThreshold, kStereoCoarseLevelKernel, leftEye, ctx));

    // Merging starts at the bottom, where level 3 has nothing coarser and goes in as smoothed.
    D3D11::TextureArrayLease u2 = HoldErrorArray(
        *cache, UpsampleDisparities(textureOf(c2), textureOf(c3), s2, s3, leftEye, kStereoLevel2Weight, ctx));
    // The coarse input is u2 and not s2, because u2 already contains level 3. Passing s2 would
    // lose everything below level 2.
    D3D11::TextureArrayLease u1 = HoldErrorArray(
        *cache, UpsampleDisparities(textureOf(c1), textureOf(c2), s1, u2, leftEye, kStereoLevel1Weight, ctx));
    // An image too small for three levels leaves a level empty, and the
    // chain answers nothing.
    return UpsampleDisparities(stereoImage, textureOf(c1), errors, u1, leftEye, kStereoLevel0Weight, ctx);
}

// ---- Results ----------------------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::GetBestDisparityWeight(D3D11::TextureArray* errors, RenderContext& ctx)
{
    BaseShader* shader = LoadedStereoEffect(GetStereoShader());
    if (!shader || !errors)
        return nullptr;
    // The slices of a pixel are reduced to a single value, so a flat target of the same width and
    // height is enough.
    D3D11::RenderTarget* target = NewTarget(ctx, errors->m_desc.width, errors->m_desc.height, kDisparityFormat);
    if (!target)
        return nullptr;
    SetStereoArray(*shader, "ERRORTEXTUREARRAY", errors);
    if (D3D11::RenderTargetStack* stack = PushTarget(target, ctx))
    {
        (void)DrawStereoTriangle(*shader, "GetBestDisparityWeight", ctx);
        // Popping and applying puts the caller's target back. It also takes this one off the
        // output, so that the caller can read it.
        if (stack->Pop())
            (void)stack->Apply();
    }
    UnbindStereoInputs(*shader);
    return target;
}

// Compares the disparities of both eyes and draws a mask at the size of the left one. Both
// disparity textures are required, but the stereo image is not tested, and a null one simply
// leaves its slot empty.
D3D11::RenderTarget* VisionProcessingUtils::GenerateMaskFromDisparity(D3D11::Texture* left, D3D11::Texture* right,
                                                                      D3D11::Texture* stereoImage, float nearClip,
                                                                      float farClip, RenderContext& ctx)
{
    BaseShader* shader = LoadedStereoEffect(GetStereoShader());
    if (!shader || !left || !right)
        return nullptr;
    D3D11::RenderTarget* target = NewTarget(ctx, left->m_desc.width, left->m_desc.height, kDisparityFormat);
    if (!target)
        return nullptr;
    SetStereoTexture(*shader, "DISPARITYTEXTURE", left);
    SetStereoTexture(*shader, "DISPARITYRIGHTTEXTURE", right);
    SetStereoTexture(*shader, "COLOURINPUTTEXTURE", stereoImage);
    shader->SetParam("DEPTHCLIPNEAR", nearClip);
    shader->SetParam("DEPTHCLIPFAR", farClip);
    if (D3D11::RenderTargetStack* stack = PushTarget(target, ctx))
    {
        (void)DrawStereoTriangle(*shader, "GenerateMaskFromDisparity", ctx);
        // The previous target is applied again only when Pop reports success.
        if (stack->Pop())
            (void)stack->Apply();
    }
    UnbindStereoInputs(*shader);
    return target;
}

// Draws one slice of the errors as a tile into whatever target is current, since none is pushed
// here. Tiles of different indices do not overlap, so repeated calls can show several slices
// together.
void VisionProcessingUtils::CopyDisparityToScreen(D3D11::TextureArray* errors, int32_t index, RenderContext& ctx)
{
    BaseShader* shader = LoadedStereoEffect(GetStereoShader());
    BaseGeometry* quad = GetQuad();
    // The count is cast to a signed type so that the comparison stays signed. An index outside 0
    // to kDisparityCount - 1 draws nothing.
    if (!shader || !quad || !errors || index < 0 || index >= int32_t(kDisparityCount))
        return;
    SetStereoArray(*shader, "ERRORTEXTUREARRAY", errors);
    shader->SetParam("COPYTOSCREENPOS", DisparityTilePosition(index));
    shader->SetParam("COPYTOSCREENSIZE", Core::Vector2(kDisparityTileSize, kDisparityTileSize));
    // This parameter carries the slice index here, but the column where an eye begins in the
    // smoothing and merging passes. Each operation therefore has to set it before drawing and
    // cannot rely on an earlier value.
    shader->SetParam("DISPARITYOFFSET", uint32_t(index));
    if (SelectTechnique(*shader, "CopyDisparityToScreen"))
    {
        ComputeProfileLabel section("CopyDisparityToScreen");
        (void)quad->Draw(ctx, shader);
    }
    UnbindStereoInputs(*shader);
}

// ---- Fields and masks -------------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::GenerateSignedDistanceField(D3D11::Texture* mask, RenderContext& ctx)
{
    // The mask is filtered in one pass of the main effect, so neither the stereo effect nor its
    // bindings play a part.
    if (!GetShader() || !mask)
        return nullptr;
    return DrawFilter(mask, ctx, "GenerateSignedDistanceField", kSignedDistanceFormat);
}

D3D11::RenderTarget* VisionProcessingUtils::CombineSignedDistanceFieldLevels(D3D11::Texture* mask,
                                                                             RenderContext& ctx)
{
    return GenerateSignedDistanceField(mask, ctx);
}

D3D11::RenderTarget* VisionProcessingUtils::CombineDepthAndLumaMasks(D3D11::Texture* image, D3D11::Texture* edges,
                                                                     D3D11::Texture* delta, float threshold,
                                                                     float edgeThreshold, RenderContext& ctx)
{
    // Only the image is required; the edge and delta textures are passed on as they come.
    if (!GetShader() || !image)
        return nullptr;
    m_selectedEffect->SetParam("THRESHOLD", threshold * kMaskCombineScale);
    // The edge threshold is an amount added to the plain one, not a limit of its own. Given 0.2
    // and 0.1, the shader gets 0.2 and 0.3, each times kMaskCombineScale.
    m_selectedEffect->SetParam("EDGETHRESHOLD", threshold * kMaskCombineScale + edgeThreshold * kMaskCombineScale);
    SetTexture("EDGETEXTURE", edges);
    SetTexture("CURRENTDELTATEXTURE", delta);
    return DrawFilter(image, ctx, "CombineDepthAndLumaMasks", kDisparityFormat);
}

} // namespace Halvenmark::Fwd
