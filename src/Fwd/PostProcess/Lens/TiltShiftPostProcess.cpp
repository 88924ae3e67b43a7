/*
 * Blurs the chain image by an amount taken from a gradient, either in one full-screen pass or by
 * drawing out-of-focus pixels as point sprites. Render binds the parameters, the sample disc, the
 * gradient and the sprite texture, then chooses the path by mode. RenderSprites first writes focus
 * weights, then collects sprites in one full-size pass or over three sizes from quarter to full,
 * and composites them over the input. Both paths share one shader, whose texture semantics are
 * bound again between passes. RenderSprites replaces inOut as its last step, so its earlier
 * returns leave the chain image unchanged.
 */
#include "Fwd/PostProcess/Lens/TiltShiftPostProcess.h"

#include <algorithm>
#include <string>
#include <utility>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/PostProcess/Generators/Gradient2DNode.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/PostProcess/Lens/LensSamples.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTiltShiftShader;
extern const size_t kTiltShiftShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace TiltShiftDetail {

constexpr const char* kBuiltInShaderKey = "TiltShiftPostProcess/builtInShader";
constexpr Platform::Gpu::Format kFocusFormat = Platform::Gpu::Format::R16_Float;
constexpr Platform::Gpu::Format kLevelFormat = Platform::Gpu::Format::R16G16B16A16_Float;
constexpr Platform::Gpu::Format kSpriteFormat = Platform::Gpu::Format::R32G32B32A32_Float;

void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetTextureParam(semantic, &texture);
}

// Accepts null, which lets an empty lease or a missing parent level be bound as no texture.
D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Both sizes must be above zero because of the division; the halved levels are clamped to 1 before
// they get here.
void SetImageSize(BaseShader& shader, uint32_t w, uint32_t h)
{
    shader.SetParam("IMAGESIZE", Core::Vector2(float(w), float(h)));
    shader.SetParam("INVIMAGESIZE", Core::Vector2(1.0f / float(w), 1.0f / float(h)));
    shader.SetUIntParam("IMAGEWIDTH", w);
}

// Draws with the target pushed; false when it could not be pushed.
class ScopedTarget
{
public:
    ScopedTarget(RenderContext& ctx, D3D11::RenderTarget* target) : m_services(ctx.Services())
    {
        D3D11::RenderTarget* const targets[1] = {target};
        // Without services or a target the chain of tests stops before the push, and the
        // destructor then has nothing to pop.
        m_pushed = m_services && target && m_services->TargetStack().Push(targets, 1, nullptr, false);
    }
    ~ScopedTarget()
    {
        // Pops only what this object pushed. The stack relies on scopes ending in reverse order,
        // which block lifetime gives.
        if (m_pushed)
            (void)m_services->TargetStack().Pop();
    }
    // A copy would pop the same entry a second time.
    ScopedTarget(const ScopedTarget&) = delete;
    ScopedTarget& operator=(const ScopedTarget&) = delete;
    explicit operator bool() const { return m_pushed; }

private:
    RenderServices* m_services = nullptr;
    bool m_pushed = false;
};

// A technique the effect does not have is skipped without a sign to the caller; where that
// matters, RenderSprites looks the name up beforehand.
void DrawTechnique(BaseShader& shader, RenderContext& ctx, BaseGeometry* geometry, const char* name)
{
    if (D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name))
    {
        shader.SetTechnique(technique);
        (void)geometry->Draw(ctx, &shader);
    }
}

} // namespace TiltShiftDetail

// The points have no vertex stream, so the vertex shader has just the vertex number to work from.
// Their count is set before each draw.
TiltShiftPostProcess::TiltShiftPostProcess() : m_pointGeometry(CreateStreamlessGeometry(GeometryTopology::kPointList))
{
    m_gradientNode.AddAllowedNodeType(Gradient2DNode::m_nodeTypeId);
}

TiltShiftPostProcess::~TiltShiftPostProcess()
{
    // The base may still point at the built-in effect; that pointer is cleared before the
    // reference is released.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* TiltShiftPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
    {
        // The sprite passes need geometry shaders: below 11_0 there is no
        // built-in effect.
        RenderServices* services = RenderServices::Current();
        // The refusal is not cached, so a later call tests the device again. A shader that is
        // already set on the node never comes through here.
        if (!services || services->Device().m_featureLevel < Platform::Gpu::FeatureLevel::Level11_0)
            return nullptr;
        m_builtInShader = RenderServices::CurrentBuiltInEffect(TiltShiftDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kTiltShiftShader,
                                                               EmbeddedEffectBlob::kTiltShiftShaderSize);
    }
    return m_builtInShader.Get();
}

Core::BaseNode* TiltShiftPostProcess::CreateClone()
{
    return new TiltShiftPostProcess();
}

int32_t TiltShiftPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_blurSize, &m_maxSpriteSize, &m_colourDifferenceThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t TiltShiftPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_gradientNode);
    // The gradient input comes first; the base continues behind it with the remaining capacity.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void TiltShiftPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // Nodes under an orthographic camera submit nothing. A context without a camera passes the
    // test.
    if (!HasActiveFlag() || (ctx.m_camera && ctx.m_camera->IsOrthographic()))
        return;
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
}

void TiltShiftPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, false);
}

TiltShiftPostProcess::Parameters TiltShiftPostProcess::ComputeParameters(uint32_t height) const
{
    Parameters p;
    const float blurSize = m_blurSize.m_currentValue;
    // In blur mode the size is a share of the image height in pixels: 0.02 at 1080 lines gives
    // 21.6. The other modes take it as a plain fraction, held between 0.001 and 1.
    p.blurSize = m_mode == kBlur ? float(height) * blurSize : std::clamp(blurSize, 0.001f, 1.0f);
    // Written as a test for greater than zero, so that a NaN becomes 0 as a negative value does.
    p.maxSpriteSize = m_maxSpriteSize.m_currentValue > 0.0f ? m_maxSpriteSize.m_currentValue : 0.0f;
    // The floor keeps the threshold above zero when the envelope is at or below it.
    p.colourDifferenceThreshold = std::max(m_colourDifferenceThreshold.m_currentValue, 0.0001f);
    return p;
}

// Chooses the gradient source in order: linked gradient nodes that are active and in their time
// window, then the input's first texture, then the default gradient. The return value, 1 for a
// texture and 0 otherwise, equals what USEGRADIENTTEXTURE was set to.
uint32_t TiltShiftPostProcess::BindGradient(BaseShader& shader, RenderContext& ctx)
{
    int32_t bound = 0;
    for (int32_t link = 0; link < m_gradientNode.GetNumNodes(); ++link)
    {
        auto* gradient = AsKind<Gradient2DNode>(m_gradientNode.GetNode(link));
        // A link of another kind gives null here and is passed over, as is a node outside its
        // window.
        if (!gradient || !gradient->HasActiveFlag() || !Scenegraph::IsInWindowAt(*gradient, ctx.m_sceneTime))
            continue;
        gradient->BindGradientParameters(&shader, &ctx);
        ++bound;
    }
    if (bound > 0)
    {
        // GRADIENTTEXTURE keeps its earlier binding on this path; the zero tells the shader to use
        // the gradient parameters.
        shader.SetUIntParam("USEGRADIENTTEXTURE", 0u);
        return 0u;
    }
    D3D11::Texture* const texture = m_gradientNode.GetFirstTexture();
    // Bound even when null, which removes a texture left from an earlier call.
    TiltShiftDetail::SetTexture(shader, "GRADIENTTEXTURE", texture);
    if (!texture)
        Gradient2DNode::BindDefaultGradientParameters(&shader);
    const uint32_t useTexture = texture ? 1u : 0u;
    shader.SetUIntParam("USEGRADIENTTEXTURE", useTexture);
    return useTexture;
}

void TiltShiftPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < 0.1f)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    D3D11::RenderTarget* const input = inOut;
    if (!m_shader || !input || !input->m_texture)
        return;
    BaseShader& shader = *m_shader;

    SetBlendParameters(&shader);
    const Parameters p = ComputeParameters(input->m_desc.height);
    shader.SetFloatParam("BLURSIZE", p.blurSize);
    shader.SetFloatParam("MAXSPRITESIZE", p.maxSpriteSize);
    shader.SetFloatParam("COLOURDIFFERENCETHRESHOLD", p.colourDifferenceThreshold);
    // Fetched once and then kept by the node. If the buffer could not be had, the next Render
    // tries again and this one goes on without binding it.
    if (!m_poissonSamples)
        m_poissonSamples = LensSamples::SharedBuffer();
    if (m_poissonSamples)
        shader.SetParamByName("PoissonSamplesBuffer", m_poissonSamples.Get());
    TiltShiftDetail::SetTexture(shader, "COLOURBUFFER", input->m_texture.Get());
    (void)BindGradient(shader, ctx);
    TiltShiftDetail::SetTexture(shader, "POINTSPRITETEXTURE", m_spriteTexture);

    ComputeProfileLabel section("TiltShift", this);
    // All modes but the sprite mode need one pass, and they differ here in the technique's name
    // alone.
    if (m_mode != kSprites)
    {
        (void)RenderSinglePass(inOut, ctx, m_mode == kShowGradientOnly ? "RenderGradient" : "RenderTiltShift",
                               m_quad.Get());
        return;
    }
    RenderSprites(inOut, ctx, shader);
}

void TiltShiftPostProcess::RenderSprites(D3D11::RenderTarget*& inOut, RenderContext& ctx, BaseShader& shader)
{
    using TiltShiftDetail::DrawTechnique;
    using TiltShiftDetail::ScopedTarget;

    const bool textured = m_spriteTexture != nullptr;
    // Stands as the test for sprite support as a whole: it is made before any lease, even though
    // the multi-level path draws with techniques of other names.
    if (!shader.GetTechniqueByName(textured ? "RenderPointSpritesTextured" : "RenderPointSprites"))
        return;
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!cache)
        return;
    const uint32_t w = input->m_desc.width, h = input->m_desc.height;
    BaseGeometry* const quad = m_quad.Get();
    BaseGeometry* const points = m_pointGeometry.Get();
    // In a point list one vertex is one primitive, so both counts are equal. The geometry is
    // shared by all the sprite draws, and its counts hold until the next call.
    const auto drawPoints = [&](const char* name, uint32_t count) {
        points->m_vertexCount = count;
        points->m_primitiveCount = count;
        DrawTechnique(shader, ctx, points, name);
    };

    D3D11::RenderTargetLease focus = cache->LeaseRenderTarget(w, h, TiltShiftDetail::kFocusFormat, 1);
    if (focus && shader.GetTechniqueByName("CalculateFocusWeights"))
    {
        if (ScopedTarget pushed{ctx, focus})
            DrawTechnique(shader, ctx, quad, "CalculateFocusWeights");
    }
    // The target was popped at the end of the block above, so it is no longer an output when it is
    // bound for reading. A failed lease binds null.
    TiltShiftDetail::SetTexture(shader, "FOCUSBUFFER", TiltShiftDetail::TextureOf(focus));

    D3D11::RenderTargetLease sprites;
    if (ctx.m_motionBlurSamples > 1 || ctx.m_accumulationPasses > 1)
    {
        // Several samples a frame: one full-size pass keeps them alike.
        sprites = cache->LeaseRenderTarget(w, h, TiltShiftDetail::kSpriteFormat, 1);
        if (!sprites)
            return;
        // Sprites do not cover every pixel, so the rest must start at zero in colour and alpha.
        sprites->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        TiltShiftDetail::SetTexture(shader, "COLOURBUFFER", input->m_texture.Get());
        TiltShiftDetail::SetImageSize(shader, w, h);
        if (ScopedTarget pushed{ctx, sprites})
        {
            DrawTechnique(shader, ctx, quad, "RenderInFocusAreas");
            // One point for each pixel: 1920 x 1080 makes 2073600.
            drawPoints(textured ? "RenderPointSpritesTextured" : "RenderPointSprites", w * h);
        }
    }
    else
    {
        // Two downsampled images, then sprites from the coarsest level up,
        // each finer level adding only the pixels that differ from their
        // parent.
        D3D11::RenderTargetLease levels[2];
        // Each pass reads the result of the one before: the input gives the half-size image, and
        // that one the quarter-size image.
        D3D11::RenderTarget* source = input;
        for (uint32_t i = 0; i < 2; ++i)
        {
            // The lower bound of 1 keeps a very narrow image from asking for a target of size
            // zero. 1920 x 1080 gives 960 x 540, then 480 x 270.
            const uint32_t lw = std::max(w >> (i + 1), 1u), lh = std::max(h >> (i + 1), 1u);
            levels[i] = cache->LeaseRenderTarget(lw, lh, TiltShiftDetail::kLevelFormat, 1);
            if (!levels[i])
                return;
            TiltShiftDetail::SetTexture(shader, "COLOURBUFFER", TiltShiftDetail::TextureOf(source));
            shader.SetUIntParam("IMAGEWIDTH", lw);
            if (ScopedTarget pushed{ctx, levels[i]})
                DrawTechnique(shader, ctx, quad, "DownsampleColourBuffer");
            source = levels[i];
        }
        const char* const suffix = textured ? "Textured" : "";
        // The divisors match the shifts used above, so 4 pairs with levels[1], 2 with levels[0]
        // and 1 with the input itself.
        for (uint32_t d : {4u, 2u, 1u})
        {
            const uint32_t lw = std::max(w / d, 1u), lh = std::max(h / d, 1u);
            D3D11::RenderTarget* const colour = d == 4 ? levels[1].Get() : d == 2 ? levels[0].Get() : input;
            // The parent is the next coarser image, against which a pixel's difference is judged.
            // The coarsest level has none and so draws sprites for its whole image.
            D3D11::RenderTarget* const parent = d == 4 ? nullptr : d == 2 ? levels[1].Get() : levels[0].Get();
            TiltShiftDetail::SetTexture(shader, "COLOURBUFFER", TiltShiftDetail::TextureOf(colour));
            TiltShiftDetail::SetTexture(shader, "PREVCOLOURBUFFER", TiltShiftDetail::TextureOf(parent));
            TiltShiftDetail::SetImageSize(shader, lw, lh);
            // Leased while the coarser result is still held, because the upscale reads that one
            // and writes this one.
            D3D11::RenderTargetLease level = cache->LeaseRenderTarget(lw, lh, TiltShiftDetail::kSpriteFormat, 1);
            if (!level)
                return;
            level->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            if (ScopedTarget pushed{ctx, level})
            {
                // Carries the coarser sprites into the new target before the finer ones are added;
                // at the first level there is no earlier result.
                if (d < 4 && sprites)
                {
                    TiltShiftDetail::SetTexture(shader, "PREVIOUSOUTPUTTARGET", TiltShiftDetail::TextureOf(sprites));
                    DrawTechnique(shader, ctx, quad, "UpscaleTarget");
                }
                // Sharp pixels are added at full size only, where they lose no resolution, and go
                // in before the last sprites.
                if (d == 1)
                    DrawTechnique(shader, ctx, quad, "RenderInFocusAreas");
                const std::string name =
                    std::string(d == 4 ? "RenderInitialPointSprites" : "RenderRefinePointSprites") + suffix;
                // One point per pixel of this level: 129600 at 480 x 270, though a refining pass
                // need not show them all.
                drawPoints(name.c_str(), lw * lh);
            }
            // Happens after the target is popped. The move gives the coarser result back to the
            // cache and keeps this level for the next round or the composite.
            sprites = std::move(level);
        }
    }

    if (!shader.GetTechniqueByName("CompositeTiltShiftSprites"))
        return;
    // The semantics change roles here: the untouched input goes where the loop bound the coarser
    // sprites, and the finished sprites take the colour slot.
    TiltShiftDetail::SetTexture(shader, "PREVIOUSOUTPUTTARGET", input->m_texture.Get());
    TiltShiftDetail::SetTexture(shader, "COLOURBUFFER", TiltShiftDetail::TextureOf(sprites));
    // Format and sample count follow the input, since this target takes its place in the chain.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(w, h, input->m_desc.format, input->m_desc.sampleDesc.count);
    if (!output)
        return;
    {
        // The inner block ends the scope early, so the output is off the target stack before it
        // becomes the chain image.
        ScopedTarget pushed{ctx, output};
        if (!pushed)
            return;
        DrawTechnique(shader, ctx, quad, "CompositeTiltShiftSprites");
    }
    ReplaceChainImage(*cache, inOut, output);
}

} // namespace Halvenmark::Fwd
