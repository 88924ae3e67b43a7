/*
 * Three full-screen effects, each reading the chain's current image, drawing into a target leased
 * from the cache and swapping that in with ReplaceChainImage. Render first fills an empty m_shader
 * from the class's built-in effect, and GateShader then decides whether the node draws at all. A
 * missing shader, input, cache, technique or target leaves inOut pointing at the image it came
 * with. The strobe also carries state from one Render to the next: its frame counter, which
 * StrobeShows turns into shown and hidden periods.
 */
#include "Fwd/PostProcess/Colour/TintInvertStrobePostProcess.h"

#include <cmath>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTintPostProcessShader;
extern const size_t kTintPostProcessShaderSize;
extern const uint8_t* const kInvertPostProcessShader;
extern const size_t kInvertPostProcessShaderSize;
extern const uint8_t* const kStrobePostProcessShader;
extern const size_t kStrobePostProcessShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace TintInvertStrobeDetail {

constexpr const char* kTintShaderKey = "TintPostProcess/builtInShader";
constexpr const char* kInvertShaderKey = "InvertPostProcess/builtInShader";
constexpr const char* kStrobeShaderKey = "StrobePostProcess/builtInShader";
// GateShader compares "Active" with this: 0.05 keeps the node off, 0.1 already turns it on.
constexpr float kScreenColourActiveThreshold = 0.1f;
// Beyond this a float holds no odd integers.
constexpr double kLargestOddCandidate = 16777216.0;

// The node's effect; null when the node is off or has none.
BaseShader* GateShader(const BasePostProcessNode& node)
{
    // Render has to fill m_shader before calling this, because an empty m_shader counts as
    // switched off and no fallback is tried here.
    if (!node.m_shader || !node.HasActiveFlag() || node.m_active.m_currentValue < kScreenColourActiveThreshold)
        return nullptr;
    return node.m_shader;
}

void UnbindInput(BaseShader& shader, const char* semantic)
{
    // SetParam also takes shader resource views, so the cast tells the compiler which kind of null
    // is meant.
    shader.SetParam(semantic, static_cast<D3D11::Texture*>(nullptr));
}

} // namespace TintInvertStrobeDetail

// ---- Tint ------------------------------------------------------------------------------

TintPostProcess::TintPostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef)
{
    // The order is the channel order of m_colour: index 0 red, 1 green, 2 blue, 3 alpha. m_colour
    // receives the addresses of the node's own members, so it works on the same four values that
    // Render reads.
    Scenegraph::Envelope* const channels[4] = {&m_colourR, &m_colourG, &m_colourB, &m_colourA};
    for (int c = 0; c < 4; ++c)
        m_colour.m_channelEnvelopes[c] = channels[c];
}

TintPostProcess::~TintPostProcess()
{
    // Render may have stored the built-in effect in m_shader as a plain second pointer. It is
    // cleared before the owning reference goes, so the base destructor cannot meet a pointer to a
    // released effect.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // The unbinding below happens in the destructor's body because m_triangle is still alive
    // there; members are destroyed after the body ends.
    m_builtInShader.Reset();
    if (m_triangle)
        BaseGeometry::UnbindAll();
}

BaseShader* TintPostProcess::GetBuiltInShader()
{
    // Fetched on first use and then kept. If the fetch yields null, nothing is kept and the next
    // call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(TintInvertStrobeDetail::kTintShaderKey,
                                                               EmbeddedEffectBlob::kTintPostProcessShader,
                                                               EmbeddedEffectBlob::kTintPostProcessShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* TintPostProcess::CreateClone()
{
    // The new node starts with default values; none of this node's settings are carried over here.
    return new TintPostProcess();
}

int32_t TintPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base writes its entries first and count continues from there, so positions are fixed:
    // after "Active" and "Blend Amount" at 0 and 1, "Colour R" is at 2 and the combined "Colour"
    // at 6.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_colourR, &m_colourG, &m_colourB, &m_colourA, &m_colour};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void TintPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, false);
}

void TintPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // A shader assigned from outside takes precedence. The fallback is stored in m_shader itself,
    // which is why the destructor has to compare the two pointers.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = TintInvertStrobeDetail::GateShader(*this);
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!shader || !input || !input->m_texture || !cache)
        return;
    SetBlendParameters(shader);
    shader->SetParam("TINTCOLOUR", Core::Vector4(m_colourR.m_currentValue, m_colourG.m_currentValue,
                                                 m_colourB.m_currentValue, m_colourA.m_currentValue));
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    // A multisampled layer is read through its sample view by the pass of
    // its own kind.
    const bool multisampled = desc.sampleDesc.count > 1;
    D3D11::Texture* const texture = input->m_texture.Get();
    // In Direct3D 11 a multisampled texture cannot be read through an ordinary 2D texture slot, so
    // INPUTBUFFER stays null for a sample count above 1.
    shader->SetParam("INPUTBUFFER", multisampled ? nullptr : texture);
    shader->SetParam("INPUTBUFFERMS", texture->m_multisampleView.Get());
    D3D11::ShaderTechnique* technique =
        multisampled ? shader->GetTechniqueByName("ApplyTintMultisampled") : nullptr;
    // Reached with null for a single-sampled layer, and also when the effect has no technique of
    // the multisampled name.
    if (!technique)
        technique = shader->GetTechniqueByName("ApplyTint");
    if (technique)
    {
        // Single-sampled whatever the input.
        D3D11::RenderTargetLease result = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
        // The chain image changes only after a draw that succeeded; otherwise inOut still names
        // the input.
        if (result && GlowPasses::DrawInto(*shader, ctx, m_triangle.Get(), technique, result))
            ReplaceChainImage(*cache, inOut, result);
    }
    // The shader outlives this call. A texture left in its slots could later be handed out by the
    // cache as a render target, and Direct3D 11 does not allow a resource to be bound as input and
    // output at once.
    TintInvertStrobeDetail::UnbindInput(*shader, "INPUTBUFFER");
    shader->SetParam("INPUTBUFFERMS", static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
}

// ---- Invert ----------------------------------------------------------------------------

InvertPostProcess::InvertPostProcess() = default;

InvertPostProcess::~InvertPostProcess()
{
    // This class owns no geometry, as Render draws with the inherited m_fullScreenTriangle, so the
    // effect is all there is to let go.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* InvertPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(TintInvertStrobeDetail::kInvertShaderKey,
                                                               EmbeddedEffectBlob::kInvertPostProcessShader,
                                                               EmbeddedEffectBlob::kInvertPostProcessShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* InvertPostProcess::CreateClone()
{
    return new InvertPostProcess();
}

void InvertPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, false);
}

void InvertPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = TintInvertStrobeDetail::GateShader(*this);
    D3D11::RenderTarget* const input = inOut;
    // The services are kept in a local because the target stack is needed below as well as the
    // cache.
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!shader || !input || !input->m_texture || !cache)
        return;
    SetBlendParameters(shader);
    shader->SetParam("INPUTBUFFER", input->m_texture.Get());
    D3D11::ShaderTechnique* const technique = shader->GetTechniqueByName("ApplyInvert");
    if (!technique)
        return;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    // The input's sample count is passed on, so unlike the tint this effect leaves a multisampled
    // layer multisampled.
    D3D11::RenderTargetLease result =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!result)
        return;
    D3D11::RenderTarget* const targets[1] = {result.Get()};
    // Once Push has succeeded, each way out has to Pop exactly once, or later draws would still
    // land in this target.
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    if (!D3D11::GpuContext())
    {
        // Nothing can draw: the image stays.
        (void)services->TargetStack().Pop();
        return;
    }
    shader->SetTechnique(technique);
    if (BaseGeometry* triangle = m_fullScreenTriangle.Get())
        (void)triangle->Draw(ctx, shader);
    (void)services->TargetStack().Pop();
    // The input slot is cleared before the swap gives the input back to the cache for reuse.
    TintInvertStrobeDetail::UnbindInput(*shader, "INPUTBUFFER");
    ReplaceChainImage(*cache, inOut, result);
}

// ---- Strobe ----------------------------------------------------------------------------

bool StrobePostProcess::StrobeShows(int32_t timeMode, float rate, uint32_t frameCounter, float time)
{
    // With a rate of 3.7 the period is 3 frames: counters 0 to 2 divide to 0 and hide the strobe,
    // 3 to 5 give 1 and show it, 6 to 8 hide it again. Any other mode value is handled as strobes
    // per second.
    if (timeMode == kFramesPerStrobe)
    {
        // Written as a negation so that a NaN rate is refused too. It also guarantees that n below
        // is at least 1, so the division cannot be by zero.
        if (!(rate >= 1.0f))
            return false;
        const double frames = std::trunc(double(rate));
        // A float can exceed the range of uint32_t, and converting such a value would be
        // undefined, hence the cap before the cast.
        const uint32_t n = frames > 4294967295.0 ? 4294967295u : uint32_t(frames);
        return ((frameCounter / n) & 1u) != 0;
    }
    // A rate of 2 at time 0.6 gives 1.2, cut to 1: odd, so the strobe shows. At time 1.1 it gives
    // 2.2, cut to 2: hidden. Each period therefore lasts 1 / rate seconds, and a full cycle two of
    // them.
    const double periods = std::trunc(double(rate) * double(time));
    // The negated test also catches NaN and infinity, and keeps the integer cast below within
    // range.
    if (!(std::fabs(periods) < TintInvertStrobeDetail::kLargestOddCandidate))
        return false;
    return (int64_t(periods) & 1) != 0;
}

// AdoptRef takes over the reference the factory returns.
StrobePostProcess::StrobePostProcess() : m_triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef) {}

StrobePostProcess::~StrobePostProcess()
{
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    if (m_triangle)
        BaseGeometry::UnbindAll();
}

BaseShader* StrobePostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(TintInvertStrobeDetail::kStrobeShaderKey,
                                                               EmbeddedEffectBlob::kStrobePostProcessShader,
                                                               EmbeddedEffectBlob::kStrobePostProcessShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* StrobePostProcess::CreateClone()
{
    return new StrobePostProcess();
}

int32_t StrobePostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_rate);
    return count;
}

void StrobePostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, false);
}

void StrobePostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = TintInvertStrobeDetail::GateShader(*this);
    // A node that is switched off leaves here before the counter is touched, so the strobe later
    // resumes in the period where it stopped. A missing input or cache only skips the drawing, and
    // the frame still counts.
    if (!shader)
        return;
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    // The counter is read before it grows, so in frames mode the first Render sees 0 and draws
    // nothing.
    if (input && input->m_texture && cache &&
        StrobeShows(m_timeMode, m_rate.m_currentValue, m_frameCounter, ctx.m_time))
    {
        // The strobe has a blend mode of its own and sends it with the amount here instead of
        // calling SetBlendParameters.
        shader->SetParam("STROBEBLENDAMOUNT", m_blendAmount.m_currentValue);
        shader->SetUIntParam("STROBEBLENDMODE", uint32_t(m_strobeBlendMode));
        shader->SetParam("STROBECOLOUR", m_strobeColour);
        shader->SetParam("INPUTBUFFER", input->m_texture.Get());
        if (D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("ApplyStrobe"))
        {
            const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
            D3D11::RenderTargetLease result =
                cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
            if (result && GlowPasses::DrawInto(*shader, ctx, m_triangle.Get(), technique, result))
                ReplaceChainImage(*cache, inOut, result);
        }
        TintInvertStrobeDetail::UnbindInput(*shader, "INPUTBUFFER");
    }
    // A paused frame does not count, so the strobe holds its state.
    if (ctx.m_timeStep != 0.0f)
        ++m_frameCounter;
}

} // namespace Halvenmark::Fwd
