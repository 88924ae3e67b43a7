/*
 * Builds a glow from a chain of ever smaller copies of the input. Render fills the chain from the
 * input downwards, then walks back up from the smallest level, blurring each level and adding it
 * into the next larger, and finally composites level 0 over the input. PlanLevels fixes the sizes
 * and ComputeBlurWeights the blur's shape beforehand. BindMaskedSource decides whether the first
 * downsample can use the scene's deferred buffers. The levels are leases local to Render, so the
 * node itself holds no images between frames.
 */
#include "Fwd/PostProcess/Glow/GlowPostProcess.h"

#include <cmath>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGlowShader;
extern const size_t kGlowShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace GlowDetail {

using Platform::Gpu::Format;

constexpr const char* kBuiltInShaderKey = "GlowPostProcess/builtInShader";
constexpr Format kLevelFormat = Format::R16G16B16A16_Float;
// Render leaves the image alone while the active value is below this.
constexpr float kActiveThreshold = 0.1f;
// The rounding does no harm: the factor is the same for all taps and cancels when they are
// normalised.
constexpr double kTwoPi = 6.28318;

void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    // The parameter is passed as the address of a pointer, and a null texture clears the binding.
    shader.SetTextureParam(semantic, &texture);
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace GlowDetail


GlowPostProcess::GlowPostProcess() = default;

GlowPostProcess::~GlowPostProcess()
{
    // m_shader may point at the effect that m_builtInShader holds, so it is cleared before that
    // reference is released and the base's destructor never sees a stale pointer. Another shader
    // is left as it is.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* GlowPostProcess::GetBuiltInShader()
{
    // Fetched on first use and then kept; if the fetch gives null, the next call tries again.
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(GlowDetail::kBuiltInShaderKey, EmbeddedEffectBlob::kGlowShader,
                                                 EmbeddedEffectBlob::kGlowShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* GlowPostProcess::CreateClone()
{
    return new GlowPostProcess();
}

// Fills half of a symmetric seven-tap Gaussian: out[3] is the centre and out[0] the tap three
// steps away. The sign of sigma doesn't matter, as only its magnitude and square are used, so a
// shift that pushes the width below zero widens the blur again.
void GlowPostProcess::ChannelWeights(float sigma, float out[4])
{
    // A vanishing width is an unblurred pass: all weight on the centre.
    if (std::fabs(sigma) < kMinBlurWidth)
    {
        // Without this case the variance could be 0 and the division below would give no usable
        // weights.
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    const double variance = double(sigma) * double(sigma);
    for (int32_t k = 0; k < 4; ++k)
    {
        const double d = double(3 - k);
        out[k] = float(std::exp(-d * d / (2.0 * variance)) / std::sqrt(GlowDetail::kTwoPi * variance));
    }
    // The seven symmetric taps sum to 1.
    const float sum = out[3] + 2.0f * (out[2] + out[1] + out[0]);
    for (int32_t k = 0; k < 4; ++k)
        out[k] /= sum;
}

// A channel with a larger sigma spreads further, which gives the glow its coloured fringe. Alpha
// keeps the unshifted shaping.
GlowPostProcess::BlurWeights GlowPostProcess::ComputeBlurWeights(float shaping, float shiftRed, float shiftGreen,
                                                                 float shiftBlue)
{
    float r[4], g[4], b[4], a[4];
    ChannelWeights(shaping + shiftRed, r);
    ChannelWeights(shaping + shiftGreen, g);
    ChannelWeights(shaping + shiftBlue, b);
    ChannelWeights(shaping, a);
    BlurWeights weights;
    // The weights are computed per channel but stored per tap, so that the shader can multiply a
    // whole colour by one vector.
    for (int32_t k = 0; k < 4; ++k)
        weights.taps[k] = Core::Vector4(r[k], g[k], b[k], a[k]);
    return weights;
}

int32_t GlowPostProcess::PlanLevels(uint32_t width, uint32_t height, int32_t count, LevelSize (&out)[kMaxLevels])
{
    int32_t made = 0;
    // Limits the count to the size of the out array. A count of zero or less plans nothing.
    const int32_t wanted = count < kMaxLevels ? count : kMaxLevels;
    for (int32_t j = 1; j <= wanted; ++j)
    {
        const LevelSize size{width >> j, height >> j};
        // An input of 1920 x 1080 gives 960 x 540, then 480 x 270, and so on. Sizes only shrink,
        // so once one is too small all later ones are too, and the entries in out stay without
        // gaps.
        if (size.width < kMinLevelSide || size.height < kMinLevelSide)
            continue;
        out[made++] = size;
    }
    return made;
}

void GlowPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void GlowPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // A video-processing mask makes its image only when someone asks.
    if (HasActiveFlag() && m_glowMaskImage.GetNumNodes() > 0)
    {
        // Only the first linked node is looked at. The request is made here, ahead of Render,
        // which reads the mask image.
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_glowMaskImage.GetNode(0)))
            video->m_outputNeeded = 1;
    }
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
}

int32_t GlowPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {&m_intensity, &m_blurScale, &m_threshold, &m_softness, &m_blurShapingX, &m_blurShapingY,
          &m_chromaticShiftRed, &m_chromaticShiftGreen, &m_chromaticShiftBlue})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t GlowPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_glowMaskImage);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjects);
    // The base's inputs follow the two above, within the remaining capacity.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

// Returns true only for deferred rendering with the opaque-only option on and a first layer that
// has both colour and normal targets. On false Render falls back to the plain first downsample.
bool GlowPostProcess::BindMaskedSource(RenderManager* renderManager, RenderContext& ctx)
{
    if (!renderManager || !renderManager->m_deferredRendering || !m_opaqueOnly ||
        renderManager->m_renderLayers.GetCount() == 0)
        return false;
    RenderLayer* first = renderManager->m_renderLayers[0];
    D3D11::RenderTarget* colour = first ? first->m_colourTarget.Get() : nullptr;
    D3D11::RenderTarget* normal = first ? first->m_normalTarget.Get() : nullptr;
    if (!colour || !normal)
        return false;
    BaseShader& shader = *m_shader;
    GlowDetail::SetTexture(shader, "COLOURBUFFER", GlowDetail::TextureOf(colour));
    GlowDetail::SetTexture(shader, "NORMALBUFFER", GlowDetail::TextureOf(normal));
    GlowDetail::SetTexture(shader, "DEPTHBUFFER", first->GetDepthTexture(ctx));
    shader.SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    return true;
}

void GlowPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // A shader that is already set takes precedence over the built-in one.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    // Kept apart from inOut, which is replaced at the end, while the input is still read by the
    // composite.
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!m_shader || !HasActiveFlag() || m_active.m_currentValue < GlowDetail::kActiveThreshold || !input ||
        !input->m_texture || !cache)
        return;
    BaseShader& shader = *m_shader;
    RenderManager* const renderManager = ctx.m_renderManager;

    SetBlendParameters(&shader);
    shader.SetUIntParam("AFFECTINGOBJECTMASK", GlowPasses::AffectingObjectMask(m_affectedObjects, renderManager));
    shader.SetFloatParam("INTENSITY", m_intensity.m_currentValue);
    shader.SetFloatParam("BLURSCALE", m_blurScale.m_currentValue);
    shader.SetFloatParam("THRESHOLD", m_threshold.m_currentValue);
    shader.SetFloatParam("UPSCALEBLEND", m_softness.m_currentValue);
    shader.SetUIntParam("LINEARSPACELIGHTING", renderManager && renderManager->m_linearSpaceLighting ? 1u : 0u);
    GlowDetail::SetTexture(shader, "ORIGINALCOLOURBUFFER", input->m_texture.Get());
    shader.SetIntParam("THRESHOLDMODE", m_thresholdMode);
    const float red = m_chromaticShiftRed.m_currentValue;
    const float green = m_chromaticShiftGreen.m_currentValue;
    const float blue = m_chromaticShiftBlue.m_currentValue;
    // The colour shifts are the same for both axes; only the shaping differs between horizontal
    // and vertical.
    const BlurWeights weightsX = ComputeBlurWeights(m_blurShapingX.m_currentValue, red, green, blue);
    const BlurWeights weightsY = ComputeBlurWeights(m_blurShapingY.m_currentValue, red, green, blue);
    shader.SetParam("BLURWEIGHTSX", weightsX.taps, 4u);
    shader.SetParam("BLURWEIGHTSY", weightsY.taps, 4u);

    D3D11::ShaderTechnique* first = nullptr;
    if (BindMaskedSource(renderManager, ctx))
        first = shader.GetTechniqueByName("Downsample0Masked");
    // Also catches a shader that has no masked technique, even when the buffers were bound.
    if (!first)
        first = shader.GetTechniqueByName("Downsample0");
    D3D11::ShaderTechnique* const downsample = shader.GetTechniqueByName("Downsample");

    // The chain of levels, each half the one before. Every scratch target
    // is a lease that goes back to the cache when the pass ends, whichever
    // way; only the output handed on stays locked, as the chain wants.
    LevelSize sizes[kMaxLevels];
    D3D11::RenderTargetLease levels[kMaxLevels];
    int32_t made = 0;
    if (first && downsample)
    {
        const int32_t planned = PlanLevels(input->m_desc.width, input->m_desc.height, m_downsampleCount, sizes);
        D3D11::Texture* source = input->m_texture.Get();
        // Level 0 reads the input itself and each later one the level before it. A failed lease
        // ends the chain early, and the levels made so far are still used, with made as their
        // count.
        for (int32_t j = 0; j < planned; ++j)
        {
            D3D11::RenderTargetLease level =
                cache->LeaseRenderTarget(sizes[j].width, sizes[j].height, GlowDetail::kLevelFormat, 1);
            if (!level)
                break;
            GlowDetail::SetTexture(shader, "INPUTBUFFER", source);
            (void)GlowPasses::DrawInto(shader, ctx, m_quad.Get(), j == 0 ? first : downsample, level);
            // This bare pointer outlives the move below because the target is kept by its lease in
            // levels, which lasts to the end of Render.
            source = level->m_texture.Get();
            levels[made++] = std::move(level);
        }
    }

    // Blur every level, smallest first, and add it into the next larger.
    D3D11::ShaderTechnique* const blurX = shader.GetTechniqueByName("BlurX");
    D3D11::ShaderTechnique* const blurY = shader.GetTechniqueByName("BlurY");
    D3D11::ShaderTechnique* const upsample = shader.GetTechniqueByName("Upsample");
    if (blurX && blurY && upsample)
    {
        const float blurScale = m_blurScale.m_currentValue;
        // The order matters: a level has to receive everything from the smaller ones before it is
        // blurred and passed on. With three levels, 2 is blurred and added into 1, then 1 into 0,
        // and level 0 is blurred last, holding the sum of all.
        for (int32_t j = made - 1; j >= 0; --j)
        {
            D3D11::RenderTarget* level = levels[j].Get();
            const uint32_t w = level->m_desc.width;
            const uint32_t h = level->m_desc.height;
            // The blur goes through a second target, as a texture can't be read while it is drawn
            // to: horizontally into the temporary, then vertically back into the level. Without a
            // temporary the level is passed on unblurred.
            if (const D3D11::RenderTargetLease temporary = cache->LeaseRenderTarget(w, h, GlowDetail::kLevelFormat, 1))
            {
                // The step is in texture coordinates of this level, so a scale of 1 is one texel:
                // 1/960 of the width at level 0 of a 1920 input, 1/480 at level 1. Smaller levels
                // therefore blur over a larger part of the picture.
                shader.SetParam("BLURSTEPSIZE", Core::Vector2(blurScale / float(w), blurScale / float(h)));
                GlowDetail::SetTexture(shader, "INPUTBUFFER", GlowDetail::TextureOf(level));
                (void)GlowPasses::DrawInto(shader, ctx, m_quad.Get(), blurX, temporary);
                GlowDetail::SetTexture(shader, "INPUTBUFFER", GlowDetail::TextureOf(temporary));
                (void)GlowPasses::DrawInto(shader, ctx, m_quad.Get(), blurY, level);
            }
            // Level 0 has no larger level to go into; the composite reads it.
            if (j > 0)
            {
                GlowDetail::SetTexture(shader, "INPUTBUFFER", GlowDetail::TextureOf(level));
                (void)GlowPasses::DrawInto(shader, ctx, m_quad.Get(), upsample, levels[j - 1]);
            }
        }
    }

    // The composite over the input.
    Core::Matrix uvTransform;
    bool placed = false;
    D3D11::Texture* const mask = m_glowMaskImage.GetTexture(ctx, &uvTransform, &placed);
    if (mask)
        GlowDetail::SetTexture(shader, "GLOWMASKIMAGE", mask);
    D3D11::ShaderTechnique* const composite = shader.GetTechniqueByName(mask ? "ApplyGlowWithMask" : "ApplyGlow");
    // Without a level there is no glow to read, and the input passes through unchanged.
    if (composite && made > 0)
    {
        const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
        // Matches the input in size, format and sample count, unlike the half-float levels,
        // because it takes the input's place in the chain.
        D3D11::RenderTargetLease output =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
        if (output)
        {
            GlowDetail::SetTexture(shader, "GLOWRESULTBUFFER", GlowDetail::TextureOf(levels[0].Get()));
            GlowDetail::SetTexture(shader, "ORIGINALCOLOURBUFFER", input->m_texture.Get());
            // The chain's image is replaced only after a successful draw; otherwise inOut still
            // names the input and the lease on the output simply ends.
            if (GlowPasses::DrawInto(shader, ctx, m_fullScreenTriangle.Get(), composite, output))
            {
                ReplaceChainImage(*cache, inOut, output);
            }
        }
    }
}

} // namespace Halvenmark::Fwd
