/*
 * Blurs the first render layer's image by distance from the focal plane and draws bright
 * out-of-focus points as sprites. SubmitRenderJobs queues the post operation before or after the
 * transparent pass. Execute blurs focus weights and colour, splits the image into a base picture
 * and two point buffers, draws the points with indirect draws, and composites the sprites over the
 * blurred base. Its passes communicate through named shader parameters that are rebound between
 * draws, so their order matters. The composited sprites are kept for feedback in the next frame.
 */
#include "Fwd/PostProcess/Lens/BokehDepthOfFieldPostProcess.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/PostProcess/Lens/LensSamples.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kBokehDofShader;
extern const size_t kBokehDofShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace BokehDetail {

constexpr const char* kBuiltInShaderKey = "BokehDepthOfField/builtInShader";
constexpr Platform::Gpu::Format kFieldFormat = Platform::Gpu::Format::R16G16B16A16_Float;
constexpr Platform::Gpu::Format kSpriteFormat = Platform::Gpu::Format::R32G32B32A32_Float;
// The focal range never goes below this before it is inverted.
constexpr float kMinimumFocalRange = 1e-5f;

void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetTextureParam(semantic, &texture);
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Prefers the multisample view, which lets the shader read single samples; a texture without one
// gives its ordinary view, and no texture gives null.
Platform::Gpu::ShaderResourceView* SampleView(const D3D11::Texture* texture)
{
    if (!texture)
        return nullptr;
    return texture->m_multisampleView ? texture->m_multisampleView.Get() : texture->m_textureView.Get();
}

// Draws one full-screen pass. A missing technique gives false before the target is touched.
bool Draw(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, const char* name, D3D11::RenderTarget* target)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    return technique && GlowPasses::DrawInto(shader, ctx, quad, technique, target);
}

// The width and height must not be zero because they are inverted. The image width is passed
// separately since the sprite passes draw into targets whose size differs from the grid their
// points came from.
void SetImageSize(BaseShader& shader, uint32_t w, uint32_t h, uint32_t imageWidth)
{
    shader.SetParam("IMAGESIZE", Core::Vector2(float(w), float(h)));
    shader.SetParam("INVIMAGESIZE", Core::Vector2(1.0f / float(w), 1.0f / float(h)));
    shader.SetUIntParam("IMAGEWIDTH", imageWidth);
}

} // namespace BokehDetail

BokehDepthOfFieldPostProcess::BokehDepthOfFieldPostProcess()
    : m_pointGeometry(CreateStreamlessGeometry(GeometryTopology::kPointList))
{
    m_particleRenderNodes.AddAllowedNodeType(kSortedPointRendererPrime);
    // The counts of its draws come from the argument buffer; these only mark
    // it as drawable.
    m_pointGeometry->m_vertexCount = 1;
    m_pointGeometry->m_primitiveCount = 1;
    // The base may have no post operation; SubmitRenderJobs tests for it as well.
    if (m_postOperation)
        m_postOperation->m_order = kJobOrder;
}

BokehDepthOfFieldPostProcess::~BokehDepthOfFieldPostProcess()
{
    // The shader pointer may refer to the built-in effect, so it is cleared before that reference
    // is released and cannot be left dangling.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

// Fetches the effect on first use and keeps a reference. Nothing is remembered on failure, so a
// later call tries again.
BaseShader* BokehDepthOfFieldPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
    {
        RenderServices* services = RenderServices::Current();
        // The effect relies on indirect draws and on structured buffers with counters, which need
        // feature level 11.0.
        if (!services || services->Device().m_featureLevel < Platform::Gpu::FeatureLevel::Level11_0)
            return nullptr;
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(BokehDetail::kBuiltInShaderKey, EmbeddedEffectBlob::kBokehDofShader,
                                                 EmbeddedEffectBlob::kBokehDofShaderSize);
    }
    return m_builtInShader.Get();
}

Core::BaseNode* BokehDepthOfFieldPostProcess::CreateClone()
{
    return new BokehDepthOfFieldPostProcess();
}

int32_t BokehDepthOfFieldPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {&m_blurSize, &m_differenceThreshold, &m_luminanceThreshold, &m_maxSpriteLuminance, &m_spriteFeedback})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t BokehDepthOfFieldPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The particle renderers come first in the list, followed by the base's inputs in the
    // remaining capacity.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_particleRenderNodes);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void BokehDepthOfFieldPostProcess::ResetState()
{
    BasePostProcessNode::ResetState();
    // Drops the previous frame's sprites, so that the next Execute starts with a feedback of zero
    // instead of showing sprites from before the reset.
    m_previousSprites.Reset();
}

// Clamps the animated size to 0..kMaxBlurSize and then expresses it in 1024ths; a clamped size of
// 8 becomes 0.0078125.
float BokehDepthOfFieldPostProcess::BlurSizeParameter() const
{
    return std::clamp(m_blurSize.m_currentValue, 0.0f, kMaxBlurSize) / 1024.0f;
}

// The divisor for the sprite targets: 1 while motion blur or accumulation takes more than one
// sample, otherwise 2.
uint32_t BokehDepthOfFieldPostProcess::SpriteScale(const RenderContext& ctx)
{
    return ctx.m_motionBlurSamples > 1 || ctx.m_accumulationPasses > 1 ? 1u : 2u;
}

void BokehDepthOfFieldPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    // An orthographic camera gets no job, while a context without a camera still does.
    if (!renderManager || !HasActiveFlag() || (ctx.m_camera && ctx.m_camera->IsOrthographic()) || !m_postOperation)
        return;
    RenderPass* const pass = renderManager->FindRenderPass(RenderPassId::kTransparent);
    if (!pass)
        return;
    m_postOperation->m_order = kJobOrder;
    m_postOperation->m_renderLayer = nullptr;
    // As a pre-job the effect runs before transparent surfaces are drawn, so they are neither
    // blurred nor turned into sprites; as a post-job it sees them too.
    if (m_opaqueOnly)
        pass->AddPreJob(m_postOperation.Get());
    else
        pass->AddPostJob(m_postOperation.Get());
}

// Runs the whole effect on the first render layer. The layer's composition buffer is replaced only
// at the very end, so each early return leaves the image as it was.
void BokehDepthOfFieldPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    namespace bokeh = BokehDetail;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* const layer = renderManager->m_renderLayers[0];
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    D3D11::RenderTarget* const composition = layer ? layer->m_compositionBuffer.Get() : nullptr;
    if (!composition || !composition->m_texture || !cache)
        return;
    BaseShader& shader = *m_shader;
    BaseGeometry* const quad = m_quad.Get();
    const uint32_t w = composition->m_desc.width, h = composition->m_desc.height;

    if (!m_poissonSamples)
        m_poissonSamples = LensSamples::SharedBuffer();
    const float blurSize = BlurSizeParameter();
    shader.SetFloatParam("BLURSIZE", blurSize);
    if (m_poissonSamples)
        shader.SetParamByName("PoissonSamplesBuffer", m_poissonSamples.Get());
    // The entries are the depth of the focal plane, the focal range and the in-focus range, in
    // that order.
    const float* const focus = ctx.m_focusParameters;
    // Without a camera the focal range is 0: held above it, the circle of
    // confusion stays finite on the focal plane.
    const float focalRange = std::max(focus[1], bokeh::kMinimumFocalRange);
    shader.SetFloatParam("BLURFOCUSPLANEDEPTH", focus[0]);
    shader.SetFloatParam("BLURINVFOCUSRANGE", 1.0f / focalRange);
    shader.SetFloatParam("BLURFOCUSRANGE", focalRange);
    shader.SetFloatParam("BLURINFOCUSRANGE", focus[2]);
    bokeh::SetTexture(shader, "BOKEHTEXTURE", m_bokehTexture);
    shader.SetFloatParam("COLOURDIFFERENCETHRESHOLD", m_differenceThreshold.m_currentValue);
    shader.SetFloatParam("COLOURLUMINANCETHRESHOLD", m_luminanceThreshold.m_currentValue);
    shader.SetFloatParam("MAXSPRITELUMINANCE", m_maxSpriteLuminance.m_currentValue);
    shader.SetUIntParam("PARTICLESONLY", m_particlesOnly != 0 ? 1u : 0u);

    // A multisampled image is resolved first.
    D3D11::RenderTargetLease resolved;
    if (composition->m_desc.sampleDesc.count > 1)
    {
        resolved = cache->LeaseRenderTarget(w, h, composition->m_desc.format, 1);
        if (resolved && D3D11::GpuContext())
            D3D11::GpuContext()->ResolveSubresource(resolved->m_texture->m_texture.Get(), 0,
                                                    composition->m_texture->m_texture.Get(), 0,
                                                    composition->m_desc.format);
    }
    // Kept in a variable because COLOURBUFFER is rebound by the blur passes and must be set back
    // to this image. The resolved lease lives until the end of Execute, which keeps the texture
    // valid.
    D3D11::Texture* const colour = resolved ? resolved->m_texture.Get() : composition->m_texture.Get();
    bokeh::SetTexture(shader, "COLOURBUFFER", colour);
    D3D11::Texture* depth = layer->GetDepthTexture(ctx);
    // The depth is bound twice: as a view that may be multisampled, and as a plain texture under
    // another name.
    shader.SetParam("DEPTHBUFFERMS", bokeh::SampleView(depth));
    bokeh::SetTexture(shader, "BOKEHDEPTHBUFFER", depth);

    ComputeProfileLabel section("BokehDof", this);
    // Tested before any of the blur passes, since without this technique the extracted points
    // could not be drawn.
    if (!shader.GetTechniqueByName("RenderPointSprites"))
        return;
    bokeh::SetImageSize(shader, w, h, w);

    const auto lease = [&](uint32_t lw, uint32_t lh, Platform::Gpu::Format format) {
        // Keeps each side at one or more: an image 3 wide with a scale of 2 would otherwise ask
        // for 3 / 4 = 0.
        return cache->LeaseRenderTarget(std::max(lw, 1u), std::max(lh, 1u), format, 1);
    };
    D3D11::RenderTargetLease focusWeights = lease(w, h, bokeh::kFieldFormat);
    if (!focusWeights)
        return;
    (void)bokeh::Draw(shader, ctx, quad, "CalculateFocusWeights", focusWeights);
    bokeh::SetTexture(shader, "FOCUSBUFFER", bokeh::TextureOf(focusWeights));

    // The blur is separable: the X pass reads the weights and writes a temporary target, and the Y
    // pass reads that through the same FOCUSBUFFER name.
    D3D11::RenderTargetLease blurredFocus = lease(w, h, bokeh::kFieldFormat);
    {
        ComputeProfileLabel blur("BlurFocusBuffer", this);
        D3D11::RenderTargetLease across = lease(w, h, bokeh::kFieldFormat);
        if (across && blurredFocus)
        {
            (void)bokeh::Draw(shader, ctx, quad, "BlurFocusBufferX", across);
            bokeh::SetTexture(shader, "FOCUSBUFFER", bokeh::TextureOf(across));
            (void)bokeh::Draw(shader, ctx, quad, "BlurFocusBufferY", blurredFocus);
        }
        // The unblurred weights go back under their name, so later passes can read both versions.
        bokeh::SetTexture(shader, "FOCUSBUFFER", bokeh::TextureOf(focusWeights));
        bokeh::SetTexture(shader, "BLURREDFOCUSBUFFER", bokeh::TextureOf(blurredFocus));
    }
    // Blurs the source image in the same two steps. This result serves the point extraction, while
    // a second blur further down works on the generated image.
    D3D11::RenderTargetLease localBlur = lease(w, h, bokeh::kFieldFormat);
    {
        ComputeProfileLabel blur("BlurLocalColourBuffer", this);
        D3D11::RenderTargetLease across = lease(w, h, bokeh::kFieldFormat);
        if (across && localBlur)
        {
            (void)bokeh::Draw(shader, ctx, quad, "BlurLocalColourBufferX", across);
            bokeh::SetTexture(shader, "COLOURBUFFER", bokeh::TextureOf(across));
            (void)bokeh::Draw(shader, ctx, quad, "BlurLocalColourBufferY", localBlur);
        }
        // Restores the source image, which GenerateColourBuffer must read instead of the temporary
        // blur.
        bokeh::SetTexture(shader, "COLOURBUFFER", colour);
        bokeh::SetTexture(shader, "BLURREDCOLOURBUFFER", bokeh::TextureOf(localBlur));
    }

    D3D11::RenderTargetLease generated = lease(w, h, bokeh::kFieldFormat);
    // The large buffer has room for one record a pixel and the small one for a quarter of that:
    // 2,073,600 and 518,400 at 1920 x 1080. The small count is held at 1 for images of fewer than
    // four pixels.
    D3D11::StructuredBufferLease points = cache->LeaseStructuredBuffer(w * h, kPointRecordBytes, true, true);
    D3D11::StructuredBufferLease lowPoints =
        cache->LeaseStructuredBuffer(std::max(w * h / 4, 1u), kPointRecordBytes, true, true);
    if (!generated || !points || !lowPoints)
        return;
    {
        ComputeProfileLabel generate("GenerateColourBuffer", this);
        // The buffers come from the cache and may carry a count from earlier use. Both must be
        // reset before the compute pass appends, or old records would be drawn as well.
        points->ResetCounter();
        lowPoints->ResetCounter();
        (void)bokeh::Draw(shader, ctx, quad, "GenerateColourBuffer", generated);
        // The points of the blocks the image left out are appended by a
        // compute pass of the same test: the device layer gives pixel
        // passes no append buffers.
        if (D3D11::ShaderTechnique* technique = shader.GetTechniqueByName("GenerateColourBufferPoints"))
        {
            shader.SetStructuredBufferParam("RWPOINTBUFFER", points.Get());
            shader.SetStructuredBufferParam("RWLOWRESPOINTBUFFER", lowPoints.Get());
            shader.SetTechnique(technique);
            // Half the image size rounded up, then divided by 8 and rounded up again: 1920 x 1080
            // gives 960 x 540 and so 120 x 68 groups. Rounding up covers the partial groups at the
            // right and bottom edges.
            shader.Dispatch(ctx, ((w + 1) / 2 + 7) / 8, ((h + 1) / 2 + 7) / 8, 1);
            // Direct3D 11 does not allow a buffer to be bound for writing and reading at once, and
            // drawPoints reads these two next.
            shader.SetStructuredBufferParam("RWPOINTBUFFER", nullptr);
            shader.SetStructuredBufferParam("RWLOWRESPOINTBUFFER", nullptr);
        }
        // From here on the generated image, with the points taken out, stands in for the source.
        bokeh::SetTexture(shader, "COLOURBUFFER", bokeh::TextureOf(generated));
    }

    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    if (!m_drawArgs)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        // Stored only after a successful creation, so a failure ends this frame's effect and is
        // tried again in the next one.
        if (arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr))
            m_drawArgs = std::move(arguments);
    }
    if (!m_drawArgs)
        return;
    // Draws the points of one buffer into a target without reading their number back to the CPU:
    // the counter is copied to a small buffer, turned into draw arguments and used by an indirect
    // draw. A missing technique or a failed push skips the draw. The target must be cleared by the
    // caller, because several draws may add to it.
    const auto drawPoints = [&](D3D11::StructuredBuffer* buffer, const char* name, D3D11::RenderTarget* target) {
        D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
        RenderServices* services = ctx.Services();
        D3D11::RenderTarget* const targets[1] = {target};
        if (!technique || !services || !services->TargetStack().Push(targets, 1, nullptr, false))
            return;
        // One vertex a point, as many as the buffer's counter says.
        D3D11::StructuredBufferLease count = cache->LeaseStructuredBuffer(4, sizeof(uint32_t), false, false);
        if (!count)
        {
            (void)services->TargetStack().Pop();
            return;
        }
        buffer->CopyCountToBuffer(count.Get());
        m_drawCallGenerator->GenerateDraw(m_drawArgs.Get(), count.Get(), 1);
        shader.SetStructuredBufferParam("POINTBUFFER", buffer);
        shader.SetTechnique(technique);
        (void)m_pointGeometry->DrawIndirect(ctx, &shader, nullptr, m_drawArgs.Get());
        // Unbound so that the buffer can be written again once it is back in the cache.
        shader.SetStructuredBufferParam("POINTBUFFER", nullptr);
        (void)services->TargetStack().Pop();
    };

    const uint32_t scale = SpriteScale(ctx);
    // The low-resolution target has half the sides of the other. At 1920 x 1080 the two are 480 x
    // 270 and 960 x 540 with a scale of 2, or 960 x 540 and 1920 x 1080 with a scale of 1.
    D3D11::RenderTargetLease lowSprites = lease(w / (2 * scale), h / (2 * scale), bokeh::kSpriteFormat);
    D3D11::RenderTargetLease sprites = lease(w / scale, h / scale, bokeh::kSpriteFormat);
    if (!lowSprites || !sprites)
        return;
    // Sprites cover only parts of the target, so whatever a cached target held before would show
    // between them.
    lowSprites->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // The size is that of the target, while the image width is that of the grid of low-resolution
    // points, half the image whatever the scale.
    bokeh::SetImageSize(shader, lowSprites->m_desc.width, lowSprites->m_desc.height, w / 2);
    drawPoints(lowPoints.Get(), "RenderPointSprites", lowSprites);
    sprites->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    bokeh::SetImageSize(shader, sprites->m_desc.width, sprites->m_desc.height, w);
    drawPoints(points.Get(), "RenderPointSprites", sprites);
    // Holds the particle buffers until Execute returns, so none of them goes back to the cache
    // while the loop is still asking renderers for more.
    std::vector<D3D11::StructuredBufferLease> particleSprites;
    if (shader.GetTechniqueByName("RenderParticlePointSprites"))
    {
        for (int32_t i = 0; i < m_particleRenderNodes.GetNumNodes(); ++i)
        {
            auto* renderer = AsKind<ParticleGPUSortedPointRenderNode>(m_particleRenderNodes.GetNode(i));
            // Nodes of another kind and renderers that yield no buffer are passed over without
            // ending the loop.
            if (!renderer)
                continue;
            D3D11::StructuredBufferLease buffer = renderer->GenerateParticleDofSprites(ctx);
            if (!buffer)
                continue;
            // Added to the larger sprite target without a clear, on top of the points already
            // drawn from the image.
            drawPoints(buffer.Get(), "RenderParticlePointSprites", sprites);
            particleSprites.push_back(std::move(buffer));
        }
    }
    // The sprite passes left the size of their target in the shader; the remaining passes work at
    // full image size.
    bokeh::SetImageSize(shader, w, h, w);

    D3D11::RenderTargetLease blurredColour = lease(w, h, bokeh::kFieldFormat);
    {
        ComputeProfileLabel blur("BlurColourBuffer", this);
        D3D11::RenderTargetLease across = lease(w, h, bokeh::kFieldFormat);
        if (across && blurredColour)
        {
            (void)bokeh::Draw(shader, ctx, quad, "BlurColourBufferX", across);
            bokeh::SetTexture(shader, "COLOURBUFFER", bokeh::TextureOf(across));
            (void)bokeh::Draw(shader, ctx, quad, "BlurColourBufferY", blurredColour);
        }
        bokeh::SetTexture(shader, "COLOURBUFFER", bokeh::TextureOf(generated));
        bokeh::SetTexture(shader, "BLURREDCOLOURBUFFER", bokeh::TextureOf(blurredColour));
    }

    D3D11::RenderTargetLease composite = lease(w, h, bokeh::kFieldFormat);
    if (!composite)
        return;
    bokeh::SetTexture(shader, "POINTTARGET", bokeh::TextureOf(sprites));
    bokeh::SetTexture(shader, "LOWRESPOINTTARGET", bokeh::TextureOf(lowSprites));
    // For this one pass COLOURBUFFER carries the previous frame's sprites, not a scene image.
    bokeh::SetTexture(shader, "COLOURBUFFER", bokeh::TextureOf(m_previousSprites));
    // Without a previous frame the texture is null and the feedback is zero, so the first frame
    // shows only its own sprites.
    shader.SetFloatParam("SPRITEFEEDBACK", m_previousSprites ? m_spriteFeedback.m_currentValue : 0.0f);
    (void)bokeh::Draw(shader, ctx, quad, "CompositeSpriteTargets", composite);
    // Must follow the draw, which still reads the old sprites while it writes the new ones. The
    // lease then keeps the result beyond this call.
    m_previousSprites = std::move(composite);

    // The history now holds this frame's composite, which is the sprite layer for the final pass.
    bokeh::SetTexture(shader, "POINTTARGET", bokeh::TextureOf(m_previousSprites));
    bokeh::SetTexture(shader, "COLOURBUFFER", bokeh::TextureOf(generated));
    // Takes the format and sample count of the buffer it replaces, so later users of the layer
    // find the same kind of target.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(w, h, composition->m_desc.format, composition->m_desc.sampleDesc.count);
    // The layer takes the new image only after a successful draw; otherwise it keeps the old one.
    if (output && bokeh::Draw(shader, ctx, quad, "CompositeSpriteLayers", output))
        layer->m_compositionBuffer = std::move(output);
    // Releases the shader's hold on the sprite history and the generated image, which would
    // otherwise stay bound as inputs when those targets are next drawn into.
    bokeh::SetTexture(shader, "POINTTARGET", nullptr);
    bokeh::SetTexture(shader, "COLOURBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
