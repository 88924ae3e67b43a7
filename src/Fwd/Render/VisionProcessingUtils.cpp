/*
 * Runs image operations as full-screen draws through one selected shader effect: copies, crops,
 * blends, pyramid steps and screen output. A typical operation calls GetShader, sets textures and
 * parameters by semantic, and hands a technique name to DrawInto, which pushes the target, calls
 * Run, clears the common inputs and restores the earlier target. Take fetches the effects and
 * geometry from the render services once per instance. Effect parameters are state shared between
 * operations, so each one sets what it needs before drawing and clears its textures afterwards.
 * New targets come from the render target cache.
 */
#include "Fwd/Render/VisionProcessingUtils.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
// Each effect is a pointer with its byte count. Take passes them on in pairs, so a pointer must
// stay with its own size.
extern const uint8_t* const kVisionProcessingShader;
extern const size_t kVisionProcessingShaderSize;
extern const uint8_t* const kVisionSegmentMatchShader;
extern const size_t kVisionSegmentMatchShaderSize;
extern const uint8_t* const kVisionBlockMatchShader;
extern const size_t kVisionBlockMatchShaderSize;
extern const uint8_t* const kVideoDepthFromStereoShader;
extern const size_t kVideoDepthFromStereoShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// These are the numeric values that D3D11 and DXGI give the triangle list and the 8-bit RGBA
// format.
constexpr uint32_t kTopologyTriangleList = 4;
constexpr uint32_t kFormatRGBA8 = 28;

// A GPU-timer section named after the operation, for the frame profile.
class VisionTimerSection
{
public:
    // Opens the section for the lifetime of the object, so it closes on every way out of the
    // scope. Without a timer both ends do nothing.
    explicit VisionTimerSection(const char* name) : m_timer(D3D11::GPUTimer::GetInstance())
    {
        if (m_timer)
            m_timer->BeginProfile(name, 0);
    }
    ~VisionTimerSection()
    {
        if (m_timer)
            m_timer->EndProfile();
    }
    // A copy would end the same section a second time.
    VisionTimerSection(const VisionTimerSection&) = delete;
    VisionTimerSection& operator=(const VisionTimerSection&) = delete;

private:
    D3D11::GPUTimer* m_timer;
};

// The X flip counts 1 and the Y flip counts 2: Y alone gives index 2, both give 3. The name tables
// must keep the order none, X, Y, both.
const char* FlippedName(const char* const names[4], bool flipX, bool flipY)
{
    return names[(flipX ? 1 : 0) + (flipY ? 2 : 0)];
}

constexpr const char* kCopyTechniques[4] = {"CopyTarget", "CopyTargetFlippedX", "CopyTargetFlippedY",
                                            "CopyTargetFlippedXY"};
constexpr const char* kHAPQTechniques[4] = {"CopyFromHAPQ", "CopyFromHAPQFlippedX", "CopyFromHAPQFlippedY",
                                            "CopyFromHAPQFlippedXY"};
// Indexed by the mode of PyrDownsample, so the order is part of what callers pass.
constexpr const char* kPyramidTechniques[5] = {"PyrDownsample", "PyrDownsamplePoint", "PyrDownsampleMin",
                                               "PyrDownsampleMax", "PyrDownsampleBilinear"};
// Indexed by the formula of Blend, valid from 0 to 10. This numbering is separate from the blend
// state modes used by BlendTarget.
constexpr const char* kBlendTechniques[11] = {"BlendDifference", "BlendExclusion", "BlendDodge", "BlendBurn",
                                              "BlendNegate",     "BlendOverlay",   "BlendMultiply", "BlendMax",
                                              "BlendMin",        "BlendScreen",    "BlendLight"};

// Alpha sits in the top byte and blue in the lowest, each divided by 255. 0xFF336699 becomes red
// 0.2, green 0.4, blue 0.6 and alpha 1.
Core::Colour ColourFromARGB(uint32_t argb)
{
    auto channel = [argb](int shift) { return float((argb >> shift) & 0xFFu) / 255.0f; };
    return Core::Colour(channel(16), channel(8), channel(0), channel(24));
}

} // namespace

VisionProcessingUtils::VisionProcessingUtils()
{
    // Nodes are made without a device too (loading, CPU tests); those take
    // the shared objects at their first operation.
    if (D3D11::GpuDevice() && RenderServices::Current())
        (void)Take();
}

VisionProcessingUtils::~VisionProcessingUtils() = default;

// Safe to call repeatedly: after the first success it returns at once. A failure changes nothing,
// so a node made before the device exists can try again at its first operation.
bool VisionProcessingUtils::Take()
{
    if (m_taken)
        return true;
    // The device is tested first, and a missing device and missing services both end up as null
    // here.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return false;
    // Marks the whole set as taken before the objects are requested, so none of them is asked for
    // again by this instance. GetShader therefore still checks that the effect is usable.
    m_taken = true;
    auto effect = [services](std::string_view key, const uint8_t* blob, size_t size) {
        return services->SharedBuiltInEffect(key, blob, size);
    };
    m_mainEffect = effect(kMainEffectKey, EmbeddedEffectBlob::kVisionProcessingShader,
                          EmbeddedEffectBlob::kVisionProcessingShaderSize);
    m_segmentMatchEffect = effect(kSegmentMatchEffectKey, EmbeddedEffectBlob::kVisionSegmentMatchShader,
                                  EmbeddedEffectBlob::kVisionSegmentMatchShaderSize);
    m_blockMatchEffect = effect(kBlockMatchEffectKey, EmbeddedEffectBlob::kVisionBlockMatchShader,
                                EmbeddedEffectBlob::kVisionBlockMatchShaderSize);
    m_stereoEffect = effect(kStereoEffectKey, EmbeddedEffectBlob::kVideoDepthFromStereoShader,
                            EmbeddedEffectBlob::kVideoDepthFromStereoShaderSize);
    // A plain pointer that borrows from m_stereoEffect and is valid only as long as that reference
    // is held.
    m_selectedStereoEffect = m_stereoEffect.Get();
    m_fullScreenTriangle = services->Shared<BaseGeometry>(kTriangleKey, [] { return CreateFullScreenTriangleGeometry(); });
    m_quad = services->Shared<BaseGeometry>(kQuadKey, [] { return CreateQuadGeometry(false, false, false); });
    m_emptyGeometry = services->Shared<BaseGeometry>(
        kEmptyGeometryKey, [] { return CreateStreamlessGeometry(kTopologyTriangleList).Detach(); });
    m_arguments = services->Shared<D3D11::DrawIndirectArgumentBuffer>(kArgumentsKey, [] {
        return D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch).Detach();
    });
    m_drawCall = services->Shared<D3D11::GenerateDrawCall>(kDrawCallKey, [] { return new D3D11::GenerateDrawCall; });
    // A failed Create is only reported and the object is still returned, so a non-null
    // m_regionBuffer does not prove that a GPU buffer exists.
    m_regionBuffer = services->Shared<D3D11::ConstantBuffer>(kRegionBufferKey, []() -> D3D11::ConstantBuffer* {
        auto* buffer = new D3D11::ConstantBuffer;
        if (!buffer->Create(kRegionBufferBytes))
            HM_REPORT(Core::Warning, "") << "VisionProcessingUtils: no region buffer";
        return buffer;
    });
    return true;
}

// Selects the main effect if nothing is selected yet and keeps an existing selection. Drawing
// operations call this first because they then use m_selectedEffect without a null check.
BaseShader* VisionProcessingUtils::GetShader()
{
    if (!m_selectedEffect && Take())
        m_selectedEffect = m_mainEffect.Get();
    // A selected object whose effect was not created counts as no shader, which turns the
    // operations into no-ops or null results.
    return m_selectedEffect && m_selectedEffect->GetEffect() ? m_selectedEffect : nullptr;
}

// ---- Colour -------------------------------------------------------------------

Core::Colour VisionProcessingUtils::ColourToHSV(const Core::Colour& c)
{
    // Hue comes back as a fraction of a full turn, not in degrees, and alpha passes through
    // unchanged.
    const float maximum = std::max({c.r, c.g, c.b});
    const float minimum = std::min({c.r, c.g, c.b});
    const float d = maximum - minimum;
    const float s = maximum > 0.0f ? d : 0.0f;
    // A grey has no hue, and returning here also avoids dividing by a zero difference below.
    if (d <= 0.0f)
        return Core::Colour(0.0f, s, maximum, c.a);
    float h = 0.0f;
    // The strict comparisons send ties to a later branch that gives the same hue. Yellow, with red
    // equal to green, fails here and yields -1 + 2 = 1, which is 60 degrees. Magenta, with red
    // equal to blue, reaches the last branch and yields 1 + 4 = 5, or 300 degrees.
    if (c.r > c.g && c.r > c.b)
        h = (c.g - c.b) / d;
    else if (c.g > c.b)
        h = (c.b - c.r) / d + 2.0f;
    else
        h = (c.r - c.g) / d + 4.0f;
    // The added turn lifts negative hues before fmod, which keeps the sign of its first argument.
    // For the colour 1, 0, 0.5 h is -0.5, so -30 / 360 + 1 gives about 0.917.
    const float hue = std::fmod(h * 60.0f / 360.0f + 1.0f, 1.0f);
    return Core::Colour(hue, s, maximum, c.a);
}

// ---- Common steps -------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::NewTarget(RenderContext& ctx, uint32_t width, uint32_t height,
                                                      uint32_t format)
{
    // Returns null without a cache or when a side is 0, so size arithmetic in callers may reach 0
    // without its own check. The caller is responsible for the target, as Blend shows by unlocking
    // the one it replaces.
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || width == 0 || height == 0)
        return nullptr;
    return cache->GetRenderTarget(width, height, static_cast<Platform::Gpu::Format>(format), 1);
}

// A semantic the selected effect does not have is passed over silently, which lets the same steps
// serve different effects.
void VisionProcessingUtils::SetTexture(const char* semantic, D3D11::Texture* texture)
{
    if (D3D11::ShaderParam* param = m_selectedEffect ? m_selectedEffect->GetParamBySemantic(semantic) : nullptr)
        param->Set(texture);
}

// Covers only the two common slots. Operations that set other textures must clear those
// themselves, as the flow code does with UnbindFlowInputs.
void VisionProcessingUtils::UnbindInputs()
{
    SetTexture("INPUTTEXTURE", nullptr);
    SetTexture("EDGETEXTURE", nullptr);
}

// Passes the last texel index of each axis. A 1920 x 1080 input gives KERNELWIDTH 1079 and
// KERNELWIDTHX 1919; note that the first one holds the height.
void VisionProcessingUtils::SetCopySize(D3D11::Texture* input)
{
    const uint32_t width = input ? input->m_desc.width : 1u;
    const uint32_t height = input ? input->m_desc.height : 1u;
    // Without the tests a size of 0 would wrap around to the largest unsigned value. A null input
    // counts as 1 x 1 and gives 0 for both.
    m_selectedEffect->SetParam("KERNELWIDTH", height > 0 ? height - 1 : 0u);
    m_selectedEffect->SetParam("KERNELWIDTHX", width > 0 ? width - 1 : 0u);
}

void VisionProcessingUtils::SetBlendMode(RenderContext& ctx, int32_t mode)
{
    RenderServices* services = ctx.Services();
    // The context's own manager takes precedence over the one from the services.
    RenderManager* manager = ctx.m_renderManager ? ctx.m_renderManager : services ? services->Manager() : nullptr;
    D3D11::ShaderParam* param = m_selectedEffect->GetParamByName("CurBlendMode");
    if (!manager || !param)
        return;
    // Table 0 adds the drawn alpha onto the target's, so that images stay
    // as opaque as they were wherever either was opaque (table 1 would
    // make an opaque draw transparent).
    param->Set(manager->GetBlendState(0, std::clamp(mode, 0, kMaxBlendStateMode)));
}

// A non-null result means the push succeeded and obliges the caller to pop. On null nothing is on
// the stack and Pop must not be called.
D3D11::RenderTargetStack* VisionProcessingUtils::PushTarget(D3D11::RenderTarget* target, RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    if (!target || !services)
        return nullptr;
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    return stack.Push(targets, 1, nullptr, false) ? &stack : nullptr;
}

// The common path for drawing into a given target. The target may be null or refuse to bind; then
// nothing is drawn, but the inputs are still cleared, so callers need no failure branch of their
// own.
void VisionProcessingUtils::DrawInto(D3D11::RenderTarget* target, const char* technique, RenderContext& ctx)
{
    if (D3D11::RenderTargetStack* stack = PushTarget(target, ctx))
    {
        (void)Run(technique, ctx);
        // The inputs are released before the earlier target is bound again, since one of them may
        // be that target's texture.
        UnbindInputs();
        if (stack->Pop())
            (void)stack->Apply();
        return;
    }
    // Reached only when the push failed.
    UnbindInputs();
}

// Draws one technique into whatever target is currently bound. It returns false before touching
// any state if the technique or the context is missing. True means the technique was run, not that
// each of its passes drew.
bool VisionProcessingUtils::Run(const char* techniqueName, RenderContext& ctx, bool bindContext)
{
    BaseShader* shader = GetShader();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName(techniqueName) : nullptr;
    if (!technique || !context)
        return false;
    VisionTimerSection section(techniqueName);
    shader->SetTechnique(technique);
    // Callers that have set viewport or other context values by hand pass false, so that these are
    // not overwritten.
    const Core::Array<SemanticBinding>* bindings = bindContext ? shader->GetTechniqueBindings(technique) : nullptr;
    if (bindings)
        shader->BindContextParameters(ctx, *bindings);
    context->IASetPrimitiveTopology(Platform::Gpu::PrimitiveTopology::TriangleList);
    const uint32_t passes = shader->Begin();
    // Bounded by both counts, because the pass records are indexed with the same number that Begin
    // reported.
    for (uint32_t pass = 0; pass < passes && pass < technique->GetPasses().size(); ++pass)
    {
        const D3D11::ShaderTechnique::PassRecord& record = technique->GetPasses()[pass];
        // The element list is empty: no vertex buffer feeds the draw, and the vertex shader has to
        // produce the three corners by itself. The layout still depends on the pass, as it is made
        // against that pass's shader signature.
        D3D11::InputLayout* layout =
            shader->GetInputLayoutFromElements(nullptr, 0, record.signature, record.signatureSize);
        // A pass without a layout is skipped while the others still run, and End is reached either
        // way.
        if (!layout)
            continue;
        context->IASetInputLayout(layout->GetLayout());
        if (shader->BeginPass(pass))
        {
            context->Draw(3, 0);
            shader->EndPass();
        }
    }
    shader->End();
    // The layouts belong to the shared effect, which the last user releases:
    // a layout left bound would outlive it in the context.
    context->IASetInputLayout(nullptr);
    return true;
}

// ---- Pyramids ------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::PyrDownsample(D3D11::Texture* input, RenderContext& ctx, int32_t mode)
{
    // Each side is halved and rounded down, so 5 becomes 2. An input that is 1 pixel wide or high
    // gives null, because NewTarget refuses a side of 0.
    if (!GetShader() || !input)
        return nullptr;
    D3D11::RenderTarget* target =
        NewTarget(ctx, input->m_desc.width >> 1, input->m_desc.height >> 1, uint32_t(input->m_desc.format));
    // A mode outside the table still returns the half-size target, but with nothing drawn into it.
    if (!target || mode < 0 || mode >= int32_t(std::size(kPyramidTechniques)))
        return target;
    SetTexture("INPUTTEXTURE", input);
    DrawInto(target, kPyramidTechniques[mode], ctx);
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::PyrUpsample(D3D11::Texture* input, RenderContext& ctx)
{
    if (!GetShader() || !input)
        return nullptr;
    // Doubling does not undo the rounding of a downsample: 5 goes to 2 and comes back as 4.
    D3D11::RenderTarget* target =
        NewTarget(ctx, input->m_desc.width * 2, input->m_desc.height * 2, uint32_t(input->m_desc.format));
    if (!target)
        return nullptr;
    SetTexture("INPUTTEXTURE", input);
    DrawInto(target, "PyrUpsample", ctx);
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::PyrDownsample(D3D11::Texture* input, int32_t mode)
{
    RenderContext ctx;
    return PyrDownsample(input, ctx, mode);
}

void VisionProcessingUtils::Smooth(D3D11::Texture* input, D3D11::RenderTarget* target)
{
    // Without a target the new one would have no owner.
    if (!target)
        return;
    RenderContext ctx;
    (void)Smooth(input, ctx, target);
}

void VisionProcessingUtils::SmoothInPlace(D3D11::RenderTarget* target)
{
    RenderContext ctx;
    SmoothInPlace(target, ctx);
}

// ---- Copies -------------------------------------------------------------------

void VisionProcessingUtils::CopyComposite(D3D11::RenderTarget* target, D3D11::Texture* input,
                                          D3D11::Texture* second, RenderContext& ctx, float alpha, int32_t useAlpha,
                                          const Core::Colour& colour0, const Core::Colour& colour1)
{
    // Only the target is required. Either texture may be null, in which case its slot is left
    // empty for the draw.
    if (!GetShader() || !target)
        return;
    SetTexture("INPUTTEXTURE", input);
    SetTexture("EDGETEXTURE", second);
    m_selectedEffect->SetParam("ALPHA", alpha);
    m_selectedEffect->SetParam("USEALPHACHANNEL", useAlpha);
    m_selectedEffect->SetParam("COLOUR0", colour0);
    m_selectedEffect->SetParam("COLOUR1", colour1);
    DrawInto(target, "CopyComposite", ctx);
}

void VisionProcessingUtils::CopyToAlpha(D3D11::RenderTarget* target, D3D11::Texture* colour,
                                        D3D11::Texture* alphaSource, RenderContext& ctx)
{
    if (!GetShader() || !target)
        return;
    SetTexture("INPUTTEXTURE", colour);
    // The alpha source travels in the second common slot, which DrawInto clears together with the
    // first.
    SetTexture("EDGETEXTURE", alphaSource);
    DrawInto(target, "CopyToAlpha", ctx);
}

void VisionProcessingUtils::CopyTarget(D3D11::RenderTarget* target, D3D11::Texture* texture, RenderContext& ctx,
                                       bool flipX, bool flipY)
{
    if (!GetShader() || !target)
        return;
    SetTexture("INPUTTEXTURE", texture);
    // The sizes must match the texture set above, so both are set again for each copy.
    SetCopySize(texture);
    DrawInto(target, FlippedName(kCopyTechniques, flipX, flipY), ctx);
}

D3D11::RenderTarget* VisionProcessingUtils::CopyTexture(D3D11::Texture* input, RenderContext& ctx)
{
    if (!GetShader() || !input)
        return nullptr;
    D3D11::RenderTarget* target =
        NewTarget(ctx, input->m_desc.width, input->m_desc.height, uint32_t(input->m_desc.format));
    // CopyTarget returns at once on a null target, so a failed allocation simply comes back as
    // null.
    CopyTarget(target, input, ctx, false, false);
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::CopyTextureToRGBA8(D3D11::Texture* input, RenderContext& ctx)
{
    if (!GetShader() || !input)
        return nullptr;
    // Same steps as CopyTexture, but the format is fixed, so the draw converts the input on the
    // way.
    D3D11::RenderTarget* target = NewTarget(ctx, input->m_desc.width, input->m_desc.height, kFormatRGBA8);
    CopyTarget(target, input, ctx, false, false);
    return target;
}

void VisionProcessingUtils::CopyTargetAndCrop(D3D11::RenderTarget* target, D3D11::Texture* input,
                                              RenderContext& ctx, const Core::Vector4& crop)
{
    if (!GetShader() || !target)
        return;
    SetTexture("INPUTTEXTURE", input);
    // The crop goes to the shader unchanged; its range is not checked here.
    m_selectedEffect->SetParam("IMAGECROP", crop);
    DrawInto(target, "CopyTargetAndCrop", ctx);
}

D3D11::RenderTarget* VisionProcessingUtils::CropTexture(D3D11::Texture* input, RenderContext& ctx,
                                                        const Core::Vector4& crop)
{
    if (!GetShader() || !input)
        return nullptr;
    // The result keeps the full size of the input, whatever part of it the crop selects.
    D3D11::RenderTarget* target =
        NewTarget(ctx, input->m_desc.width, input->m_desc.height, uint32_t(input->m_desc.format));
    CopyTargetAndCrop(target, input, ctx, crop);
    return target;
}

void VisionProcessingUtils::CopyTargetFromR8Greyscale(D3D11::RenderTarget* target, D3D11::Texture* input,
                                                      RenderContext& ctx)
{
    if (!GetShader() || !target)
        return;
    SetTexture("INPUTTEXTURE", input);
    DrawInto(target, "CopyTargetFromR8Greyscale", ctx);
}

void VisionProcessingUtils::CopyFromHAPQ(D3D11::RenderTarget* target, D3D11::Texture* input, RenderContext& ctx,
                                         bool flipX, bool flipY)
{
    // A null target is valid here, unlike in the other copies: the draw then lands in whatever
    // target is already bound.
    if (!GetShader())
        return;
    SetTexture("INPUTTEXTURE", input);
    SetCopySize(input);
    const char* technique = FlippedName(kHAPQTechniques, flipX, flipY);
    if (target)
    {
        DrawInto(target, technique, ctx);
        return;
    }
    (void)Run(technique, ctx);
    // This path bypasses DrawInto and so has to clear the inputs itself.
    UnbindInputs();
}

void VisionProcessingUtils::CopyRegion(D3D11::RenderTarget* target, D3D11::Texture* input,
                                       const VisionRect& destination, const VisionRect& source, RenderContext& ctx)
{
    // Repeats the steps of DrawInto by hand, because the viewport has to be set between pushing
    // the target and drawing.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!GetShader() || !target || !context)
        return;
    SetTexture("INPUTTEXTURE", input);
    // The rectangle is passed as corner and size, in pixels. Left 10, top 20, right 110, bottom 70
    // becomes 10, 20, 100, 50.
    m_selectedEffect->SetParam("SOURCEREGION",
                                    Core::Vector4(float(source.left), float(source.top),
                                                  float(source.right - source.left),
                                                  float(source.bottom - source.top)));
    D3D11::RenderTargetStack* stack = PushTarget(target, ctx);
    if (!stack)
    {
        UnbindInputs();
        return;
    }
    // The destination rectangle becomes the viewport, so the full-screen triangle covers just that
    // part of the target and the rest keeps its pixels.
    Platform::Gpu::Viewport viewport;
    viewport.topLeftX = float(destination.left);
    viewport.topLeftY = float(destination.top);
    viewport.width = float(destination.right - destination.left);
    viewport.height = float(destination.bottom - destination.top);
    // Equal limits put everything that is drawn at depth 1.
    viewport.minDepth = 1.0f;
    viewport.maxDepth = 1.0f;
    context->RSSetViewports(1, &viewport);
    (void)Run("CopyRegion", ctx);
    UnbindInputs();
    // Applying the stack after the pop brings back the bindings of the entry below.
    if (stack->Pop())
        (void)stack->Apply();
}

// ---- Blends -------------------------------------------------------------------

void VisionProcessingUtils::BlendTarget(D3D11::RenderTarget* target, D3D11::Texture* input, RenderContext& ctx,
                                        int32_t mode, const Core::Colour& colour, int32_t useAlpha)
{
    if (!GetShader() || !target)
        return;
    SetTexture("INPUTTEXTURE", input);
    m_selectedEffect->SetParam("COLOUR0", colour);
    m_selectedEffect->SetParam("USEALPHACHANNEL", useAlpha);
    // The upper limit is applied again in SetBlendMode, which also raises negative modes to 0.
    SetBlendMode(ctx, std::min(mode, kMaxBlendStateMode));
    DrawInto(target, "BlendTarget", ctx);
}

// Computes the blend in the shader and not through a blend state. The shader has to read the old
// image, which cannot be read and drawn to at once, so the result goes into a second target that
// replaces the first. The pointer is passed by reference for this reason; on an early return it
// still names the old target.
void VisionProcessingUtils::Blend(D3D11::RenderTarget*& target, D3D11::Texture* input, RenderContext& ctx,
                                  int32_t formula, const Core::Colour& colour, int32_t useAlpha)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!GetShader() || !target || !target->m_texture || !cache)
        return;
    D3D11::RenderTarget* blended = NewTarget(ctx, target->m_desc.width, target->m_desc.height,
                                             uint32_t(target->m_desc.format));
    if (!blended)
        return;
    SetTexture("INPUTTEXTURE", input);
    // The image so far is read through the second slot, and the new input through the first.
    SetTexture("EDGETEXTURE", target->m_texture.Get());
    m_selectedEffect->SetParam("COLOUR0", colour);
    m_selectedEffect->SetParam("USEALPHACHANNEL", useAlpha);
    const bool known = formula >= 0 && formula < int32_t(std::size(kBlendTechniques));
    DrawInto(blended, known ? kBlendTechniques[formula] : "", ctx);
    // The old target goes back only after the draw that read it, when DrawInto has cleared its
    // slot. Other copies of the old pointer must not be used after this.
    cache->UnlockRenderTarget(target);
    target = blended;
}

void VisionProcessingUtils::BlendTargetWithMask(D3D11::RenderTarget* target, D3D11::Texture* input,
                                                D3D11::Texture* mask, RenderContext& ctx, const Core::Colour& colour)
{
    if (!GetShader() || !target)
        return;
    SetTexture("INPUTTEXTURE", input);
    SetTexture("EDGETEXTURE", mask);
    m_selectedEffect->SetParam("COLOUR0", colour);
    // Use of the alpha channel and the blend mode are fixed for masked draws, so the caller
    // chooses only the colour.
    m_selectedEffect->SetParam("USEALPHACHANNEL", 1);
    SetBlendMode(ctx, kMaskBlendMode);
    DrawInto(target, "BlendTargetWithMask", ctx);
}

// ---- Screen copies ------------------------------------------------------------

void VisionProcessingUtils::CopyToScreen(D3D11::Texture* texture, RenderContext& ctx)
{
    // A null texture leaves the screen as it is. CopyAlphaToScreen passes null on, and the draw
    // then runs with an input size of 0 x 0.
    if (texture)
        DrawToScreen(texture, ctx, "CopyToScreen");
}

void VisionProcessingUtils::CopyAlphaToScreen(D3D11::Texture* texture, RenderContext& ctx)
{
    DrawToScreen(texture, ctx, "CopyAlphaToScreen");
}

// Pushes no target of its own: the result lands in the one already bound, scaled to its viewport.
void VisionProcessingUtils::DrawToScreen(D3D11::Texture* texture, RenderContext& ctx, const char* technique)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!GetShader() || !context)
        return;
    // The viewport of the bound entry of the target stack, which is what
    // the draw lands in; the context's own without an entry.
    Platform::Gpu::Viewport viewport;
    RenderServices* services = ctx.Services();
    if (const D3D11::RenderTargetStackEntry* top = services ? services->TargetStack().GetTop() : nullptr)
    {
        viewport = top->viewport;
    }
    else
    {
        // The count is both input and output for RSGetViewports: it states the room in the array,
        // and here that is one viewport.
        uint32_t count = 1;
        context->RSGetViewports(&count, &viewport);
    }
    // The lower limit of 1 keeps the reciprocals below finite when the viewport is empty.
    const float width = std::max(viewport.width, 1.0f);
    const float height = std::max(viewport.height, 1.0f);
    SetTexture("INPUTTEXTURE", texture);
    m_selectedEffect->SetParam("INPUTTEXTUREWIDTH", texture ? texture->m_desc.width : 0u);
    m_selectedEffect->SetParam("INPUTTEXTUREHEIGHT", texture ? texture->m_desc.height : 0u);
    m_selectedEffect->SetParam("COPYTOSCREENBACKGROUNDCOLOUR", ColourFromARGB(kScreenBackgroundARGB));
    // For a 1920 x 1080 viewport this passes 1/1920 and 1/1080, and the next line passes the sizes
    // themselves.
    m_selectedEffect->SetParam("INVVIEWPORTSIZE", Core::Vector2(1.0f / width, 1.0f / height));
    m_selectedEffect->SetParam("VIEWPORTSIZE", Core::Vector2(width, height));
    // The context's own viewport sizes would replace those of the bound
    // viewport.
    (void)Run(technique, ctx, false);
    UnbindInputs();
}

void VisionProcessingUtils::InvertAlphaInPlace(D3D11::RenderTarget* target, RenderContext& ctx)
{
    if (!GetShader() || !target)
        return;
    // No input texture is set, as the operation concerns only what the target already holds.
    DrawInto(target, "InvertAlphaInPlace", ctx);
}

// Repeats the technique, each pass reading the result of the one before, and never draws into the
// given texture. An empty lease means that no pass was made, so the caller goes on with its own
// texture.
D3D11::RenderTargetLease VisionProcessingUtils::SpreadGutterPixels(D3D11::Texture* texture, int32_t count,
                                                                  RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // The technique is looked up beforehand, because DrawInto does not report a missing one and
    // the lease would then hold an undrawn image.
    if (count <= 0 || !texture || !shader || !cache || !shader->GetTechniqueByName("SpreadGutterPixels"))
        return {};
    const Platform::Gpu::Texture2DDesc& desc = texture->m_desc;
    D3D11::RenderTargetLease previous;
    D3D11::Texture* source = texture;
    // With a count of 3 the texture is drawn into A, A into B and B into a third lease. A is given
    // up after the second pass, so at most two leases are held at once.
    for (int32_t pass = 0; pass < std::min(count, kMaxGutterPasses); ++pass)
    {
        D3D11::RenderTargetLease next = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
        // Running out of targets ends the work early and returns the last finished pass.
        if (!next)
            break;
        SetTexture("INPUTTEXTURE", source);
        DrawInto(next, "SpreadGutterPixels", ctx);
        // Must be read before the move below empties next. The texture stays alive because
        // previous then holds its lease.
        source = next->m_texture.Get();
        // The intermediate read by this pass goes back to the cache.
        previous = std::move(next);
    }
    return previous;
}

} // namespace Halvenmark::Fwd
