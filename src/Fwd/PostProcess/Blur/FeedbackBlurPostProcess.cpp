/*
 * Draws a fading trail by keeping one image from frame to frame. Execute picks the target and
 * calls Render, which sets the shader's values, runs ReplaceHistory twice and then draws the kept
 * image over the input. Each ReplaceHistory pass reads the old history and writes a fresh target
 * that takes its place, so the second pass works on what the first one made. The history is a
 * lease held by the node; it goes back on ResetState, on destruction and at the start of the
 * timeline.
 */
#include "Fwd/PostProcess/Blur/FeedbackBlurPostProcess.h"

#include <utility>

#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFeedbackBlurShader;
extern const size_t kFeedbackBlurShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kFeedbackBlurShaderKey = "FeedbackBlurPostProcess/builtInShader";

// A null history clears the slot, so the first pass after a release runs with no old image bound.
void SetHistoryTexture(BaseShader& shader, D3D11::RenderTarget* history)
{
    SetTexture(shader, "PREVIOUSINPUTBUFFER", history ? history->m_texture.Get() : nullptr);
}

} // namespace

FeedbackBlurPostProcess::FeedbackBlurPostProcess() = default;

FeedbackBlurPostProcess::~FeedbackBlurPostProcess()
{
    ReleaseHistory();
    // m_shader may point at the built-in effect, so it is cleared while m_builtInShader still
    // holds that effect; after the Reset the comparison could no longer match.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FeedbackBlurPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kFeedbackBlurShaderKey, EmbeddedEffectBlob::kFeedbackBlurShader,
                                                 EmbeddedEffectBlob::kFeedbackBlurShaderSize);
    return m_builtInShader.Get();
}

void FeedbackBlurPostProcess::ReleaseHistory()
{
    m_history.Reset();
}

void FeedbackBlurPostProcess::ResetState()
{
    BasePostProcessNode::ResetState();
    ReleaseHistory();
}

int32_t FeedbackBlurPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_noiseAmount, &m_noiseIntensity,  &m_blurScale,     &m_feedback,
                                         &m_rotation,    &m_stretchPosition, &m_stretchFalloff};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t FeedbackBlurPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRamp);
    // The base writes behind the ramp input and gets just the room that is left. When nothing is
    // left it is not called, so it is not handed a zero or negative capacity.
    if (count < capacity)
        count += BasePostProcessNode::GetInputs(out + count, capacity - count);
    return count;
}

Core::BaseNode* FeedbackBlurPostProcess::CreateClone()
{
    // The clone starts without a history and builds its own trail from its first Render.
    return new FeedbackBlurPostProcess();
}

void FeedbackBlurPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The trail belongs to the scene's own image: the first layer, not
    // the one whose list the effect was found in.
    if (!renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* layer = renderManager->m_renderLayers[0];
    if (!layer)
        return;
    D3D11::RenderTargetLease& composition = layer->m_compositionBuffer;
    D3D11::RenderTarget* target = composition.Get();
    if (!target)
        return;
    // Render gets a local copy of the pointer, so the lease still names the old target afterwards
    // and the comparison below shows whether the image was replaced.
    Render(target, ctx);
    if (target == composition.Get())
        return;
    // Render gave the old target back itself and holds the new one's
    // lock, which the layer takes over.
    (void)composition.Detach();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    composition = cache ? D3D11::RenderTargetLease(*cache, cache->m_renderTargets, target)
                        : D3D11::RenderTargetLease::Unpooled(target);
}

// Render ignores the result: after a failed pass m_history still holds the older image, and the
// next step goes on with that.
bool FeedbackBlurPostProcess::ReplaceHistory(BaseShader& shader, D3D11::RenderTarget* input, const char* technique,
                                             RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services->Cache();
    if (!m_fullScreenTriangle || !SelectTechnique(shader, technique))
        return false;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    // A lease until it becomes the history.
    D3D11::RenderTargetLease next =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!next)
        return false;
    SetHistoryTexture(shader, m_history.Get());
    D3D11::RenderTarget* const targets[1] = {next.Get()};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return false;
    (void)m_fullScreenTriangle->Draw(ctx, &shader);
    (void)services->TargetStack().Pop();
    SetHistoryTexture(shader, nullptr);
    // Swapped only after the draw, because the pass samples the old history while it writes the
    // new one; one texture cannot be shader input and render target at the same time in D3D11.
    m_history = std::move(next);
    return true;
}

void FeedbackBlurPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* shader = m_shader;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* input = inOut;
    if (!shader || !cache || !input || !input->m_texture)
        return;

    SetBlendParameters(shader);
    SetFloat(*shader, "NOISEAMOUNT", m_noiseAmount.m_currentValue);
    SetFloat(*shader, "NOISEINTENSITY", m_noiseIntensity.m_currentValue);
    SetFloat(*shader, "BLURSCALE", m_blurScale.m_currentValue);
    SetFloat(*shader, "FEEDBACK", m_feedback.m_currentValue);
    SetFloat(*shader, "STRETCHROTATION", m_rotation.m_currentValue);
    SetFloat(*shader, "STRETCHPOSITION", m_stretchPosition.m_currentValue);
    SetFloat(*shader, "STRETCHFALLOFF", m_stretchFalloff.m_currentValue);
    SetTexture(*shader, "INPUTBUFFER", input->m_texture.Get());

    // The first active colour ramp, for effects given through "Shader".
    D3D11::Texture* ramp = nullptr;
    // The loop does not stop at the first hit: the textures of each ramp active at this time are
    // updated, while `ramp` keeps the first one that is not null. If the first active ramp has no
    // texture, the second one's is used.
    for (int32_t i = 0; i < m_colourRamp.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_colourRamp.GetNode(i);
        if (!node || !node->IsAKindOf(ColourRampNode::m_nodeTypeId) || !Scenegraph::IsInWindowAt(*node, ctx.m_time))
            continue;
        auto* colourRamp = dynamic_cast<ColourRampNode*>(node);
        if (!colourRamp)
            continue;
        colourRamp->UpdateRampTextures();
        if (!ramp)
            ramp = colourRamp->m_rampTexture.Get();
    }
    SetTexture(*shader, "COLOURRAMPTEXTURE", ramp);
    SetInt(*shader, "USECOLOURRAMP", ramp ? 1 : 0);

    // Must come before the two passes, so that this frame's image begins the new trail. With
    // frames at 0, 0.0167 and 0.0333 the first two start from nothing and the third keeps what the
    // second one left.
    if (ctx.m_time < kRestartTime)
        ReleaseHistory();
    (void)ReplaceHistory(*shader, input, "AddCurrentFrame", ctx);
    (void)ReplaceHistory(*shader, input, "BlurFeedback", ctx);

    // Bound again because ReplaceHistory clears the slot after its draw.
    SetHistoryTexture(*shader, m_history.Get());
    // A local pointer takes the result, so inOut changes only when the pass succeeds; otherwise
    // the caller keeps its input image.
    D3D11::RenderTarget* composite = input;
    if (m_fullScreenTriangle && RenderSinglePass(composite, ctx, "ApplyFeedbackBlur", m_fullScreenTriangle.Get()))
        inOut = composite;
    // The effect outlives this call, while the history and the input can be returned to the cache
    // and drawn into later. Clearing the slots keeps the effect from holding on to them.
    SetHistoryTexture(*shader, nullptr);
    SetTexture(*shader, "INPUTBUFFER", nullptr);
    SetTexture(*shader, "COLOURRAMPTEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
