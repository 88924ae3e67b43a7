/*
 * Turns the layer's image into a thresholded half-float copy, blurs that copy by passing it back
 * and forth between leased full-size targets, and composites the outcome into a new target that
 * takes the input's place in the chain. Render drives these steps, while BlurCentre,
 * FindMaskTexture and TakesMaskedPath translate linked nodes and G-buffer state into shader
 * inputs. The passes share one shader and communicate through its named parameters, so each input
 * must be set before the draw that reads it. An early return from Render leaves inOut unchanged,
 * and the chain carries on with the unprocessed image.
 */
#include "Fwd/PostProcess/Glow/RadialBlurPostProcess.h"

#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/PostProcess/Glow/GlowPasses.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kRadialBlurShader;
extern const size_t kRadialBlurShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace RadialBlurDetail {

constexpr const char* kBuiltInShaderKey = "RadialBlurPostProcess/builtInShader";
// Float channels can hold values above 1, so bright parts are not clipped between passes even when
// the input has a narrower format.
constexpr Platform::Gpu::Format kBlurFormat = Platform::Gpu::Format::R16G16B16A16_Float;

// Takes the pointer by value because SetTextureParam wants the address of a pointer; this lets
// callers pass the result of an expression.
void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetTextureParam(semantic, &texture);
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace RadialBlurDetail

RadialBlurPostProcess::RadialBlurPostProcess() = default;

RadialBlurPostProcess::~RadialBlurPostProcess()
{
    // The base destructor still runs after this one, so m_shader must not keep pointing at an
    // effect whose reference is about to be given up. A shader set from elsewhere is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* RadialBlurPostProcess::GetBuiltInShader()
{
    // Fetched on first use and then held. If no effect comes back the reference stays empty, and
    // the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(RadialBlurDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kRadialBlurShader,
                                                               EmbeddedEffectBlob::kRadialBlurShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* RadialBlurPostProcess::CreateClone()
{
    // The clone starts with default values and no links; nothing of this node is copied here.
    return new RadialBlurPostProcess();
}

int32_t RadialBlurPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base fills the front of the array and count carries on from there, which keeps its
    // entries ahead of the three added here.
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_intensity, &m_blurScale, &m_threshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t RadialBlurPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_glowMaskImage);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjects);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_transformController);
    // The base gets the rest of the array: with room for 10 and three inputs written, it starts at
    // out + 3 with room for 7.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void RadialBlurPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void RadialBlurPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // A video-processing mask makes its image only when someone asks.
    if (HasActiveFlag() && m_glowMaskImage.GetNumNodes() > 0)
    {
        if (auto* video = AsKind<VideoProcessingBaseNode>(m_glowMaskImage.GetNode(0)))
            video->m_outputNeeded = 1;
    }
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
}

// Uses the translation row of the world matrix without any camera projection. A controller at x
// 0.5, y 0.25 gives (0.5, -0.25), which lies right of the middle and above it.
Core::Vector2 RadialBlurPostProcess::BlurCentre() const
{
    const Core::BaseNode* controller =
        m_transformController.GetNumNodes() > 0 ? m_transformController.GetNode(0) : nullptr;
    if (!controller)
        return Core::Vector2(0.0f, 0.0f);
    // The world position read directly as a place in the image's -1..1
    // square; the image's y runs down.
    return Core::Vector2(controller->m_worldMatrix.m[3][0], -controller->m_worldMatrix.m[3][1]);
}

D3D11::Texture* RadialBlurPostProcess::FindMaskTexture(const RenderContext& ctx) const
{
    D3D11::Texture* found = nullptr;
    // The loop does not stop at a hit, so a later link wins. A later link that is disabled,
    // outside its time window or without a texture does not erase an earlier find.
    for (int32_t i = 0; i < m_glowMaskImage.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_glowMaskImage.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            continue;
        D3D11::Texture* texture = nullptr;
        if (auto* plane = AsKind<ImagePlaneNode>(node))
            texture = plane->GetImageTexture();
        else if (auto* video = AsKind<VideoProcessingBaseNode>(node))
            texture = video->GetOutputTexture();
        if (texture)
            found = texture;
    }
    return found;
}

bool RadialBlurPostProcess::TakesMaskedPath(const RenderManager* renderManager, uint32_t objectMask)
{
    // With all objects affected there is nothing to pick out of the G-buffer. The layer count is
    // tested last, before element 0 is read below.
    if (!renderManager || !renderManager->m_deferredRendering || objectMask == GlowPasses::kAllObjects ||
        renderManager->m_renderLayers.GetCount() == 0)
        return false;
    const RenderLayer* first = renderManager->m_renderLayers[0];
    return first && first->m_colourTarget.Get() && first->m_normalTarget.Get();
}

void RadialBlurPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag())
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    D3D11::RenderTarget* const input = inOut;
    D3D11::RenderTargetCache* const cache = GlowPasses::CacheOf(ctx);
    if (!m_shader || !input || !input->m_texture || !cache)
        return;
    BaseShader& shader = *m_shader;
    RenderManager* const renderManager = ctx.m_renderManager;
    // Computed once, because both the shader parameter and the choice of source pass must be based
    // on the same mask.
    const uint32_t objectMask = GlowPasses::AffectingObjectMask(m_affectedObjects, renderManager);

    D3D11::Texture* const mask = FindMaskTexture(ctx);
    if (mask)
        RadialBlurDetail::SetTexture(shader, "GLOWMASKIMAGE", mask);

    SetBlendParameters(&shader);
    shader.SetUIntParam("AFFECTINGOBJECTMASK", objectMask);
    shader.SetFloatParam("INTENSITY", m_intensity.m_currentValue);
    shader.SetFloatParam("BLURSCALE", m_blurScale.m_currentValue);
    shader.SetFloatParam("THRESHOLD", m_threshold.m_currentValue);
    shader.SetUIntParam("LINEARSPACELIGHTING", renderManager && renderManager->m_linearSpaceLighting ? 1u : 0u);
    shader.SetParam("BLURCENTREPOSITION", BlurCentre());

    D3D11::ShaderTechnique* source = nullptr;
    if (TakesMaskedPath(renderManager, objectMask))
    {
        const RenderLayer* first = renderManager->m_renderLayers[0];
        RadialBlurDetail::SetTexture(shader, "COLOURBUFFER", RadialBlurDetail::TextureOf(first->m_colourTarget.Get()));
        RadialBlurDetail::SetTexture(shader, "NORMALBUFFER", RadialBlurDetail::TextureOf(first->m_normalTarget.Get()));
        RadialBlurDetail::SetTexture(shader, "DEPTHBUFFER", first->GetDepthTexture(ctx));
        source = shader.GetTechniqueByName("GenerateSourceMasked");
    }
    // Reached with null either when the masked path does not apply or when the shader has no
    // technique of that name; both cases threshold the plain input.
    if (!source)
        source = shader.GetTechniqueByName("GenerateSource");
    D3D11::ShaderTechnique* const blur = shader.GetTechniqueByName("RadialBlur");
    D3D11::ShaderTechnique* const output = shader.GetTechniqueByName("OutputToScreen");
    // Checked before anything is leased or drawn, so a shader lacking one of the basic techniques
    // costs no passes.
    if (!source || !blur || !output)
        return;

    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    // Scratch targets are leases that go back to the cache when they end;
    // only the result handed on stays locked, as the chain wants.
    D3D11::RenderTargetLease current =
        cache->LeaseRenderTarget(desc.width, desc.height, RadialBlurDetail::kBlurFormat, 1);
    if (!current)
        return;
    BaseGeometry* const quad = m_quad.Get();
    RadialBlurDetail::SetTexture(shader, "INPUTBUFFER", input->m_texture.Get());
    // Dividing by the image size turns the scale into texture coordinates, so it counts in pixels:
    // a scale of 2 on 1920 x 1080 gives about (0.00104, 0.00185).
    shader.SetParam("BLURSTEPSIZE", Core::Vector2(m_blurScale.m_currentValue / float(desc.width),
                                                  m_blurScale.m_currentValue / float(desc.height)));
    (void)GlowPasses::DrawInto(shader, ctx, quad, source, current);
    // Each pass reads one target and writes another, since a texture cannot be sampled while it is
    // being rendered to. The step number starts at 1; a pass count of 0 composites the thresholded
    // image unblurred.
    for (int32_t j = 1; j <= m_passCount; ++j)
    {
        D3D11::RenderTargetLease next =
            cache->LeaseRenderTarget(desc.width, desc.height, RadialBlurDetail::kBlurFormat, 1);
        // Running out of targets only shortens the blur: current still holds the last finished
        // pass and is composited.
        if (!next)
            break;
        RadialBlurDetail::SetTexture(shader, "INPUTBUFFER", RadialBlurDetail::TextureOf(current));
        shader.SetIntParam("BLURSTEP", j);
        (void)GlowPasses::DrawInto(shader, ctx, quad, blur, next);
        current = std::move(next);
    }

    D3D11::ShaderTechnique* composite = mask ? shader.GetTechniqueByName("OutputToScreenWithMask") : nullptr;
    if (!composite)
        composite = output;
    // The result takes over the input's size, format and sample count, so later effects receive
    // the same kind of target.
    if (D3D11::RenderTargetLease result =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count))
    {
        RadialBlurDetail::SetTexture(shader, "GLOWRESULTBUFFER", RadialBlurDetail::TextureOf(current));
        // The blur loop left this parameter on a scratch target, so the untouched input has to be
        // bound again for the composite.
        RadialBlurDetail::SetTexture(shader, "INPUTBUFFER", input->m_texture.Get());
        // The chain image is swapped only after a successful draw; otherwise the input stays in
        // place.
        if (GlowPasses::DrawInto(shader, ctx, m_fullScreenTriangle.Get(), composite, result))
        {
            ReplaceChainImage(*cache, inOut, result);
        }
    }
}

} // namespace Halvenmark::Fwd
