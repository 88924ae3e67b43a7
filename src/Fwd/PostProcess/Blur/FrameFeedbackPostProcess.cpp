/*
 * Keeps two images between frames, a ghost image and a previous frame, and mixes both into the
 * input. Render decides from the timeline whether they are due; if so, UpdateGhosts builds a new
 * ghost image out of repeatedly blurred copies, and a pass chosen by the mode makes the new
 * previous frame. The final pass also runs between updates, with the images as they were left.
 * Child effects work on the ghost copies and, after the final pass, on the kept previous frame.
 * Both images are locked cache targets held by plain pointers, so code that replaces one has to
 * return the old one first.
 */
#include "Fwd/PostProcess/Blur/FrameFeedbackPostProcess.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFrameFeedbackShader;
extern const size_t kFrameFeedbackShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kFrameFeedbackShaderKey = "FrameFeedbackPostProcess/builtInShader";
// Ghosts are summed here before they become an 8-bit image. A float format keeps sums above 1,
// which a Unorm target would cut off after each added ghost.
constexpr Format kAccumulationFormat = Format::R16G16B16A16_Float;
constexpr Format kGhostFormat = Format::R8G8B8A8_Unorm;
constexpr float kFeedbackMinimumActive = 0.1f;
// A time step below this, zero and negative ones included, counts as paused, and the images are
// then updated on each Render.
constexpr float kPausedStep = 0.00001f;

// Takes the pointer by reference and clears it, so a second call with the same variable does
// nothing and a target is not unlocked twice.
void ReturnTarget(D3D11::RenderTargetCache& cache, D3D11::RenderTarget*& target)
{
    if (target)
        cache.UnlockRenderTarget(target);
    target = nullptr;
}

// Draws the technique with the quad into the target; false, nothing drawn,
// without the technique or the target.
bool DrawFeedbackPass(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, const char* technique,
              D3D11::RenderTarget* target)
{
    RenderServices* services = ctx.Services();
    // The technique is selected before the target is pushed, so a missing technique leaves the
    // target stack as it was and there is nothing to pop.
    if (!services || !quad || !target || !SelectTechnique(shader, technique))
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    if (!services->Device().PushRenderTargets(targets, 1, nullptr, false))
        return false;
    (void)quad->Draw(ctx, &shader);
    (void)services->Device().PopRenderTargets();
    return true;
}

void SetTargetTexture(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    SetTexture(shader, semantic, target ? target->m_texture.Get() : nullptr);
}

} // namespace

int32_t FrameFeedbackPostProcess::GhostCount(float numGhosts)
{
    // The small addition makes up for envelope values that land just under a whole number: 2.9995
    // becomes 3.0005 and gives 3 ghosts, while 2.5 still gives 2.
    const float n = numGhosts + 0.001f;
    // Written as a negated comparison so that NaN also ends here and gives 0.
    if (!(n > 0.0f))
        return 0;
    // The limit is tested on the float, before the cast, because converting a float beyond the
    // range of int32_t is undefined.
    if (n >= float(kMaxGhosts))
        return kMaxGhosts;
    return int32_t(n);
}

FrameFeedbackPostProcess::FrameFeedbackPostProcess() = default;

FrameFeedbackPostProcess::~FrameFeedbackPostProcess()
{
    ReleaseImages();
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FrameFeedbackPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kFrameFeedbackShaderKey, EmbeddedEffectBlob::kFrameFeedbackShader,
                                                 EmbeddedEffectBlob::kFrameFeedbackShaderSize);
    return m_builtInShader.Get();
}

void FrameFeedbackPostProcess::ReleaseImages()
{
    if (!m_ghostImage && !m_previousFrame)
        return;
    // The destructor and ResetState have no render context, so the cache comes from the current
    // services. Without a cache the pointers are only cleared.
    RenderServices* services = RenderServices::Current();
    if (D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr)
    {
        ReturnTarget(*cache, m_ghostImage);
        ReturnTarget(*cache, m_previousFrame);
    }
    m_ghostImage = nullptr;
    m_previousFrame = nullptr;
}

void FrameFeedbackPostProcess::ResetState()
{
    BasePostProcessNode::ResetState();
    ReleaseImages();
}

int32_t FrameFeedbackPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_frameRate,       &m_previousFrameFeedback, &m_feedbackScaleX,
                                         &m_feedbackScaleY,  &m_feedbackOffsetX,       &m_feedbackOffsetY,
                                         &m_feedbackRotation, &m_feedbackBlend,        &m_ghostTimeOffset,
                                         &m_ghostOffsetX,    &m_ghostOffsetY,          &m_ghostAlpha,
                                         &m_ghostFeedback,   &m_numGhosts};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::BaseNode* FrameFeedbackPostProcess::CreateClone()
{
    return new FrameFeedbackPostProcess();
}

void FrameFeedbackPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, false);
}

void FrameFeedbackPostProcess::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                              Scenegraph::BaseRenderManager* rm)
{
    RenderChildrenKeepingPostProcess(ctx, rm);
}

void FrameFeedbackPostProcess::ApplyChildren(D3D11::RenderTarget*& target, RenderContext& ctx)
{
    // Each child may swap the target for another one, and the next child then works on that. The
    // loop ends as soon as a child leaves no target.
    for (int32_t i = 0; i < GetNumChildren() && target; ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->IsAKindOf(m_nodeTypeId) || !child->HasActiveFlag() ||
            !Scenegraph::IsInWindowAt(*child, ctx.m_time))
            continue;
        if (auto* effect = dynamic_cast<BasePostProcessNode*>(child))
            effect->Render(target, ctx);
    }
}

void FrameFeedbackPostProcess::UpdateGhosts(BaseShader& shader, D3D11::RenderTarget* input, int32_t ghosts,
                                            RenderContext& ctx)
{
    D3D11::RenderTargetCache& cache = *ctx.Services()->Cache();
    const uint32_t width = input->m_desc.width;
    const uint32_t height = input->m_desc.height;
    // The old ghost image stays bound and locked through the whole update, because the UpdateGhost
    // pass can still read it; it is returned after that pass.
    SetTargetTexture(shader, "GHOSTBUFFER", m_ghostImage);
    // The accumulation and the new ghost are leases, back to the cache when
    // the update ends; the ghost kept for the next frames is taken out.
    const D3D11::RenderTargetLease accumulation = cache.LeaseRenderTarget(width, height, kAccumulationFormat, 1);
    if (!accumulation)
        return;
    accumulation->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    float alpha = 1.0f;
    // A plain pointer and not a lease, since child effects may return the target themselves and
    // put another in its place. The loop therefore gives back whatever the pointer names at that
    // moment.
    D3D11::RenderTarget* copy = nullptr;
    for (int32_t g = 0; g < ghosts; ++g)
    {
        D3D11::RenderTarget* next = cache.GetRenderTarget(width, height, kGhostFormat, 1);
        if (!next)
            break;
        // The first ghost is blurred from the input and each later one from the ghost before it,
        // children's changes included, so blur and child effects build up from ghost to ghost.
        SetTargetTexture(shader, "INPUTBUFFER", copy ? copy : input);
        (void)DrawFeedbackPass(shader, ctx, m_quad.Get(), "BlurGhost", next);
        ReturnTarget(cache, copy);
        copy = next;
        ApplyChildren(copy, ctx);
        if (!copy)
            break;
        // The children may have drawn with this effect; what they set is
        // set again before the next pass.
        SetTargetTexture(shader, "INPUTBUFFER", copy);
        SetFloat(shader, "GHOSTALPHA", alpha);
        (void)DrawFeedbackPass(shader, ctx, m_quad.Get(), "AccumulateGhost", accumulation);
        // The first ghost is added with weight 1, the second with kGhostFalloff, the third with
        // its square.
        alpha *= kGhostFalloff;
    }
    ReturnTarget(cache, copy);
    // If no target is to be had, the old ghost image and its update time stay as they are.
    D3D11::RenderTargetLease ghost = cache.LeaseRenderTarget(width, height, kGhostFormat, 1);
    if (ghost)
    {
        SetTargetTexture(shader, "INPUTBUFFER", accumulation);
        (void)DrawFeedbackPass(shader, ctx, m_quad.Get(), "UpdateGhost", ghost);
        ReturnTarget(cache, m_ghostImage);
        m_ghostImage = ghost.Detach();
        m_ghostUpdateTime = ctx.m_time;
    }
    // The slot still names the accumulation, whose lease ends on return, so the input is put back
    // first.
    SetTargetTexture(shader, "INPUTBUFFER", input);
}

void FrameFeedbackPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* shader = m_shader;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* input = inOut;
    if (!shader || !cache || !input || !input->m_texture || m_active.m_currentValue < kFeedbackMinimumActive)
        return;

    const float numGhosts = m_numGhosts.m_currentValue;
    const int32_t ghosts = GhostCount(numGhosts);
    // Warns only once a whole ghost is lost: half a ghost over kMaxGhosts is rounded down in any
    // case and stays silent. The flag keeps the warning from coming back each frame.
    if (numGhosts + 0.001f > float(kMaxGhosts + 1) && !m_ghostCapReported)
    {
        m_ghostCapReported = true;
        HM_REPORT(Core::Warning, "") << "Frame Feedback: \"Num Ghosts\" " << numGhosts << " is more than "
                                     << kMaxGhosts << "; " << kMaxGhosts << " ghosts are drawn.";
    }

    const float ghostAlpha = m_ghostAlpha.m_currentValue;
    SetFloat(*shader, "GHOSTALPHA", ghostAlpha);
    shader->SetParam("GHOSTOFFSET", m_ghostOffsetX.m_currentValue, m_ghostOffsetY.m_currentValue);
    // Without a kept image the feedback is 0, so the shader gives no weight to an empty slot. This
    // is settled before the update: the frame that creates the first image is still drawn with 0,
    // here and for the two previous-frame values below.
    SetFloat(*shader, "GHOSTFEEDBACK", m_ghostImage ? m_ghostFeedback.m_currentValue : 0.0f);
    SetInt(*shader, "NUMGHOSTS", ghosts);
    SetFloat(*shader, "PREVIOUSFRAMEFEEDBACK", m_previousFrame ? m_previousFrameFeedback.m_currentValue : 0.0f);
    shader->SetParam("FEEDBACKSCALE", m_feedbackScaleX.m_currentValue, m_feedbackScaleY.m_currentValue);
    shader->SetParam("FEEDBACKOFFSET", m_feedbackOffsetX.m_currentValue, m_feedbackOffsetY.m_currentValue);
    SetFloat(*shader, "FEEDBACKROTATION", m_feedbackRotation.m_currentValue);
    SetFloat(*shader, "FEEDBACKBLEND", m_previousFrame ? m_feedbackBlend.m_currentValue : 0.0f);
    SetTargetTexture(*shader, "INPUTBUFFER", input);

    // The lower bound avoids a division by zero; a rate of 0 or less gives a period of 100000
    // seconds.
    const float period = 1.0f / std::max(m_frameRate.m_currentValue, 0.00001f);
    // The absolute difference also triggers an update after a jump back in time. With a period of
    // 0.1 and the last update at 2.00, a frame at 2.05 keeps the images and one at 2.12 renews
    // them. m_lastPeriod comes from the Render before, so a changed frame rate counts from the
    // next one.
    const bool update = std::fabs(ctx.m_time - m_previousFrameUpdateTime) > m_lastPeriod || !m_previousFrame ||
                        ctx.m_timeStep < kPausedStep;
    if (update)
    {
        // The raw value is tested, not the count: at 0.5 `ghosts` is 0, yet UpdateGhosts still
        // runs, adds no copy and passes a cleared accumulation to the UpdateGhost pass.
        const bool ghosting = ghostAlpha > 0.0001f && numGhosts > 0.0001f &&
                              shader->GetTechniqueByName("UpdateGhost") &&
                              shader->GetTechniqueByName("AccumulateGhost") && shader->GetTechniqueByName("BlurGhost");
        if (ghosting)
            UpdateGhosts(*shader, input, ghosts, ctx);
        else
            ReturnTarget(*cache, m_ghostImage);

        const char* technique = nullptr;
        switch (m_previousFrameMode)
        {
        case kPreviousBlend: technique = "UpdatePreviousFrame"; break;
        case kPreviousAdd: technique = "UpdatePreviousFrameAdditive"; break;
        case kPreviousMax: technique = "UpdatePreviousFrameMax"; break;
        // Any other mode leaves the technique null, and the kept previous frame stays unchanged.
        default: break;
        }
        if (technique)
        {
            const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
            D3D11::RenderTargetLease next =
                cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
            if (next)
            {
                SetTargetTexture(*shader, "PREVIOUSFRAMEBUFFER", m_previousFrame);
                SetTargetTexture(*shader, "INPUTBUFFER", input);
                if (DrawFeedbackPass(*shader, ctx, m_quad.Get(), technique, next))
                {
                    // The old frame was an input of the pass just drawn, so it is returned only
                    // now. If the draw fails, the lease gives the new target back and the old
                    // frame and its time remain.
                    ReturnTarget(*cache, m_previousFrame);
                    m_previousFrame = next.Detach();
                    m_previousFrameUpdateTime = ctx.m_time;
                }
            }
        }
    }

    m_lastPeriod = period;
    SetFloat(*shader, "BLENDAMOUNT", m_blendAmount.m_currentValue);
    // UpdateGhosts used this parameter for the weight of each single ghost, so the envelope's
    // value has to be set again for the final pass. The textures below were changed or replaced by
    // the update as well.
    SetFloat(*shader, "GHOSTALPHA", ghostAlpha);
    SetTargetTexture(*shader, "GHOSTBUFFER", m_ghostImage);
    SetTargetTexture(*shader, "PREVIOUSFRAMEBUFFER", m_previousFrame);
    SetTargetTexture(*shader, "INPUTBUFFER", input);

    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    if (shader->GetTechniqueByName("ApplyFrameFeedback"))
    {
        D3D11::RenderTargetLease output =
            cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
        if (output)
        {
            output->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            if (DrawFeedbackPass(*shader, ctx, m_quad.Get(), "ApplyFrameFeedback", output))
            {
                ReplaceChainImage(*cache, inOut, output);
            }
        }
    }
    SetTargetTexture(*shader, "INPUTBUFFER", nullptr);
    SetTargetTexture(*shader, "GHOSTBUFFER", nullptr);
    SetTargetTexture(*shader, "PREVIOUSFRAMEBUFFER", nullptr);

    // Runs after the final pass, so the children's changes to the kept frame show from the next
    // Render on. The member itself is passed, because a child may replace the target, and
    // m_previousFrame must then name the new one.
    if (m_previousFrame)
        ApplyChildren(m_previousFrame, ctx);
}

} // namespace Halvenmark::Fwd
