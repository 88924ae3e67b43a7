/*
 * Two post effects that replace the chain's image with a processed copy. The blur node runs
 * horizontal and vertical passes for red, green and blue into one-channel targets leased from the
 * cache, and a final draw then reads the three results together with the incoming image. The
 * scanline node does its work in a single draw. Both put their parameters and textures on the
 * effect first, draw into a leased target of the image's own description, and hand it over through
 * ReplaceChainImage once the draw has succeeded. A failed draw therefore leaves the incoming image
 * in the chain.
 */
#include "Fwd/PostProcess/Distortion/VHSPostProcess.h"

#include <new>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
// The pointers are themselves const, which in C++ means internal linkage by default, so extern is
// needed for these names to reach their definitions.
extern const uint8_t* const kVHSBlurShader;
extern const size_t kVHSBlurShaderSize;
extern const uint8_t* const kVHSScanlinePostProcessShader;
extern const size_t kVHSScanlinePostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace VHSDetail {

// The keys have to differ, since each names one built-in effect to the render services.
constexpr const char* kVHSBlurShaderKey = "VHSBlurPostProcess/builtInShader";
constexpr const char* kVHSScanlineShaderKey = "VHSScanlinePostProcess/builtInShader";
// "Active" is an envelope and can take values between 0 and 1: at 0.05 the node leaves the image
// alone, at 0.1 it draws.
constexpr float kScanlineActiveThreshold = 0.1f;
// One channel of half floats carries a blurred channel between passes.
constexpr Platform::Gpu::Format kChannelBufferFormat = Platform::Gpu::Format::R16_Float;
// The semantic of the blue buffer is spelled so by the effect.
constexpr const char* kChannelBufferSemantics[VHSBlurPostProcess::kChannelCount] = {
    "REDBLURBUFFER", "GREENBLURBUFFER", "BLURBLURBUFFER"};

// SetTextureParam takes the address of a texture pointer. The by-value parameter supplies one, so
// callers can pass temporaries and nullptr, which clears the slot.
void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetTextureParam(semantic, &texture);
}

// An empty lease gives null, so a channel that was not blurred can be bound like the others.
D3D11::Texture* TextureOf(const D3D11::RenderTargetLease& lease)
{
    return lease ? lease->m_texture.Get() : nullptr;
}

} // namespace VHSDetail

// ---- VHS blur --------------------------------------------------------------------------

Core::Vector3 VHSBlurPostProcess::ChromaticGains(float chromaticIntensityScale)
{
    // Green is the fixed reference, and red moves twice as far as blue: a scale of 0.5 gives (1.5,
    // 1, 1.25), and 0 leaves the three gains at 1.
    return Core::Vector3(1.0f + chromaticIntensityScale, 1.0f, 1.0f + 0.5f * chromaticIntensityScale);
}

Core::Vector2 VHSBlurPostProcess::BlurStep(uint32_t width, uint32_t height, float blurScale,
                                           float chromaticBlurScale, float bias)
{
    // The reach is in pixels and the division turns it into texture coordinates, so width and
    // height must not be 0. With a blur scale of 2, a chromatic scale of 0.5 and a bias of 1 the
    // reach is 3, and a 1920 x 1080 image gets the step (9 / 1920, 3 / 1080). A bias of 0 leaves
    // the blur scale as it is.
    const float reach = (1.0f + bias * chromaticBlurScale) * blurScale;
    return Core::Vector2(3.0f * reach / float(width), reach / float(height));
}

VHSBlurPostProcess::VHSBlurPostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

VHSBlurPostProcess::~VHSBlurPostProcess()
{
    // The context may still hold the input layout of the effect's pass,
    // which this node may be the last to hold.
    BaseGeometry::UnbindAll();
    // Render stores the built-in effect in m_shader as well. That copy is cleared before the
    // reference is dropped, so the base destructor does not meet a pointer to an effect that may
    // be gone. A shader set from elsewhere is left in place.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* VHSBlurPostProcess::GetBuiltInShader()
{
    // Taken on first use and then kept. If the services return nothing, the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(
            VHSDetail::kVHSBlurShaderKey, EmbeddedEffectBlob::kVHSBlurShader, EmbeddedEffectBlob::kVHSBlurShaderSize);
    return m_builtInShader.Get();
}

int32_t VHSBlurPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // The base class writes its envelopes first and these follow from its count, so the order here
    // is the order callers see.
    Scenegraph::Envelope* const own[] = {&m_blurScale,      &m_chromaticBlurScale, &m_chromaticIntensityScale,
                                         &m_noiseAmount,    &m_chromaticBiasR,     &m_chromaticBiasG,
                                         &m_chromaticBiasB};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::BaseNode* VHSBlurPostProcess::CreateClone()
{
    // The node is built in place in the clone allocator's memory with its default values; nothing
    // of this node is copied here. A failed allocation gives null.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(VHSBlurPostProcess));
    return memory ? new (memory) VHSBlurPostProcess() : nullptr;
}

void VHSBlurPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

D3D11::RenderTargetLease VHSBlurPostProcess::BlurChannel(BaseShader& shader, RenderContext& ctx,
                                                         D3D11::RenderTarget& input, int32_t channel,
                                                         D3D11::ShaderTechnique* const techniques[3])
{
    using namespace VHSDetail;
    // Render has already checked the services and the cache before the call gets here, so neither
    // is tested again.
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache& cache = *services->Cache();
    const uint32_t width = input.m_desc.width, height = input.m_desc.height;
    const Scenegraph::Envelope* const biases[kChannelCount] = {&m_chromaticBiasR, &m_chromaticBiasG,
                                                               &m_chromaticBiasB};
    // A single one at the channel's place: channel 1 gives (0, 1, 0).
    Core::Vector3 mask(0.0f, 0.0f, 0.0f);
    (&mask.x)[channel] = 1.0f;
    shader.SetParam("RGBMASK", mask);
    // Set once for the whole channel: further rounds widen the blur by repeating it, not by a
    // longer step.
    shader.SetParam("BLURSTEPSIZE", BlurStep(width, height, m_blurScale.m_currentValue,
                                             m_chromaticBlurScale.m_currentValue, biases[channel]->m_currentValue));
    const ScopedViewportRecord viewport(services->Device(), width, height);
    // Empty while the source is the input itself.
    D3D11::RenderTargetLease source;
    // One round is a horizontal draw into `across` and a vertical one from there into `down`,
    // which becomes the next round's source. BlurChannels lets no pass count below 1 through, so
    // at least one round runs and the lease returned at the end is filled unless something failed.
    for (int32_t pass = 0; pass < m_passCount; ++pass)
    {
        // `source` is still leased while these two are taken, so the cache cannot hand out the
        // image being read as a target. From the second round on, one channel holds three targets.
        // While blue is blurred, the finished red and green add two more.
        D3D11::RenderTargetLease across = cache.LeaseRenderTarget(width, height, kChannelBufferFormat, 1);
        D3D11::RenderTargetLease down = cache.LeaseRenderTarget(width, height, kChannelBufferFormat, 1);
        if (!across || !down)
            return {};
        // The first round reads the full-colour input, later ones the one-channel result of the
        // round before.
        D3D11::Texture* const from = source ? TextureOf(source) : input.m_texture.Get();
        SetTexture(shader, "INPUTBUFFER", from);
        SetTexture(shader, "INPUTLUMBUFFER", from);
        if (!GlowPasses::DrawInto(shader, ctx, m_quad.Get(), pass == 0 ? techniques[0] : techniques[1],
                                  across.Get()))
            return {};
        // From here on the image read is a one-channel target, whose value sits in the red
        // component whichever channel it came from. A mask such as (0, 1, 0) would no longer
        // match, so it opens fully and stays so for the later rounds. The next channel sets its
        // own mask again.
        shader.SetParam("RGBMASK", Core::Vector3(1.0f, 1.0f, 1.0f));
        SetTexture(shader, "INPUTBUFFER", TextureOf(across));
        SetTexture(shader, "INPUTLUMBUFFER", TextureOf(across));
        if (!GlowPasses::DrawInto(shader, ctx, m_quad.Get(), techniques[2], down.Get()))
            return {};
        // The previous source and the horizontal pass go back to the cache
        // as their leases end.
        source = std::move(down);
    }
    return source;
}

bool VHSBlurPostProcess::BlurChannels(BaseShader& shader, RenderContext& ctx, D3D11::RenderTarget& input,
                                      ChannelBuffers& buffers)
{
    D3D11::ShaderTechnique* const techniques[3] = {shader.GetTechniqueByName("BlurX0"),
                                                   shader.GetTechniqueByName("BlurX"),
                                                   shader.GetTechniqueByName("BlurY")};
    // The techniques are looked up once for the three channels. A pass count below 1 is refused
    // here because BlurChannel would return an empty lease for it.
    if (!techniques[0] || !techniques[1] || !techniques[2] || m_passCount < 1)
        return false;
    for (int32_t channel = 0; channel < kChannelCount; ++channel)
    {
        buffers[channel] = BlurChannel(shader, ctx, input, channel, techniques);
        if (!buffers[channel])
        {
            // Channels already finished are given back too, so the final pass sees either three
            // blurred channels or none.
            for (D3D11::RenderTargetLease& buffer : buffers)
                buffer.Reset();
            return false;
        }
    }
    return true;
}

void VHSBlurPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace VHSDetail;
    // The effect found is kept in m_shader, which is why the destructor has to compare the two.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!shader || !inOut || !inOut->m_texture || !cache)
        return;
    SetBlendParameters(shader);
    shader->SetFloatParam("BLURSCALE", m_blurScale.m_currentValue);
    shader->SetParam("CHROMATICINTENSITYSCALE", ChromaticGains(m_chromaticIntensityScale.m_currentValue));
    shader->SetFloatParam("NOISEAMOUNT", m_noiseAmount.m_currentValue);
    shader->SetUIntParam("LINEARSPACELIGHTING", 0u);

    // Without the blur techniques the final pass reads no channel buffers.
    ChannelBuffers buffers;
    (void)BlurChannels(*shader, ctx, *inOut, buffers);
    // The blur passes leave both inputs on a channel's target, so the luminance slot is cleared
    // and the incoming image bound again before the final draw.
    SetTexture(*shader, "INPUTLUMBUFFER", nullptr);
    SetTexture(*shader, "INPUTBUFFER", inOut->m_texture.Get());
    for (int32_t channel = 0; channel < kChannelCount; ++channel)
        SetTexture(*shader, kChannelBufferSemantics[channel], TextureOf(buffers[channel]));
    if (D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("VHSEffect"))
    {
        // This refers into the target inOut points at, so it must not be read after
        // ReplaceChainImage has changed the chain's image. The result takes over size, format and
        // sample count, and later effects find the same kind of image.
        const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
        D3D11::RenderTargetLease result =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
        const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
        if (result && GlowPasses::DrawInto(*shader, ctx, m_triangle.Get(), technique, result.Get()))
            ReplaceChainImage(*cache, inOut, result);
    }
    // Cleared whether or not something was drawn. The leased textures may next serve as render
    // targets, and Direct3D 11 does not allow a resource to be read and written in the same draw.
    SetTexture(*shader, "INPUTBUFFER", nullptr);
    for (const char* semantic : kChannelBufferSemantics)
        SetTexture(*shader, semantic, nullptr);
    // The channel buffers go back to the cache as `buffers` ends.
}

// ---- VHS scanlines ---------------------------------------------------------------------

VHSScanlinePostProcess::VHSScanlinePostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef)
{
}

VHSScanlinePostProcess::~VHSScanlinePostProcess()
{
    // The same order as in the blur node: unbind from the context, clear the copy in m_shader,
    // then drop the reference.
    BaseGeometry::UnbindAll();
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* VHSScanlinePostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(VHSDetail::kVHSScanlineShaderKey,
                                                               EmbeddedEffectBlob::kVHSScanlinePostProcessShader,
                                                               EmbeddedEffectBlob::kVHSScanlinePostProcessShaderSize);
    return m_builtInShader.Get();
}

int32_t VHSScanlinePostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_amount, &m_scaleX, &m_scaleY, &m_intensity};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::BaseNode* VHSScanlinePostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(VHSScanlinePostProcess));
    return memory ? new (memory) VHSScanlinePostProcess() : nullptr;
}

void VHSScanlinePostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself.
    ExecuteStandard(ctx, renderManager, false);
}

void VHSScanlinePostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace VHSDetail;
    // Returning before a target is leased leaves inOut as it came, so a switched-off node costs no
    // draw.
    if (!HasActiveFlag() || m_active.m_currentValue < kScanlineActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!shader || !inOut || !inOut->m_texture || !cache)
        return;
    SetBlendParameters(shader);
    shader->SetFloatParam("NOISEAMOUNT", m_amount.m_currentValue);
    // The two scales travel as one vector, X first.
    shader->SetParam("NOISESCALE", Core::Vector2(m_scaleX.m_currentValue, m_scaleY.m_currentValue));
    shader->SetFloatParam("NOISEINTENSITY", m_intensity.m_currentValue);
    SetTexture(*shader, "INPUTBUFFER", inOut->m_texture.Get());
    // If the effect lacks the technique, no target is leased and the image stays as it is.
    if (D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("ApplyScanlines"))
    {
        const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
        D3D11::RenderTargetLease result =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
        const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
        if (result && GlowPasses::DrawInto(*shader, ctx, m_triangle.Get(), technique, result.Get()))
            ReplaceChainImage(*cache, inOut, result);
    }
    // Reached with or without a draw, so the effect does not go on holding the chain's image after
    // this node.
    SetTexture(*shader, "INPUTBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
