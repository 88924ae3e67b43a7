/*
 * Turns the current frame into slices that each sample an older frame. Render first settles the
 * slice count and keeps or drops the node's own frame ring, then leases an output of the input's
 * size, lets DrawSlices fill it slice by slice, and swaps it into the chain in place of the input.
 * The ring is fed only while no frame delay is connected, so the history grows with the renders
 * themselves. An early return in Render leaves the incoming image in the chain.
 */
#include "Fwd/PostProcess/Stylisation/SlitScanPostProcess.h"

#include <cmath>
#include <new>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSlitScanShader;
extern const size_t kSlitScanShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace SlitScanDetail {

constexpr const char* kShaderKey = "SlitScanPostProcess/builtInShader";
constexpr float kActiveThreshold = 0.1f;
// Indexed by the direction value, so the order has to follow kDirectionX to kDirectionNY:
// direction 2 picks "SlitScanNX".
constexpr const char* kTechniques[4] = {"SlitScanX", "SlitScanY", "SlitScanNX", "SlitScanNY"};

} // namespace SlitScanDetail

SlitScanPostProcess::SlitScanPostProcess()
{
    m_frameDelayInput.AddAllowedNodeType(FrameDelayPostProcessNode::m_nodeTypeId);
}

SlitScanPostProcess::~SlitScanPostProcess()
{
    // m_shader is a plain pointer that may point at the effect held by m_builtInShader. It is
    // cleared before that reference is dropped, so it can't dangle; a replacement effect is left
    // alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

Core::BaseNode* SlitScanPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(SlitScanPostProcess));
    // The clone starts with default settings, as nothing is copied here; failed allocation gives
    // null.
    return memory ? new (memory) SlitScanPostProcess() : nullptr;
}

int32_t SlitScanPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_frameDelayInput);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t SlitScanPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_numSlices, &m_delayRange, &m_gapWidth})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void SlitScanPostProcess::ResetState()
{
    BasePostProcessNode::ResetState();
    // Without this, the first slices after a reset would show frames from before it.
    m_ownFrames.Release();
}

uint32_t SlitScanPostProcess::SliceCount(float delayRange)
{
    return RoundedDelayCount(delayRange, kMaxSlices);
}

const char* SlitScanPostProcess::TechniqueOf(int32_t direction)
{
    if (direction < kDirectionX || direction > kDirectionNY)
        return nullptr;
    return SlitScanDetail::kTechniques[direction];
}

FrameDelayPostProcessNode* SlitScanPostProcess::GetFrameDelay() const
{
    return AsKind<FrameDelayPostProcessNode>(m_frameDelayInput.GetNode(0));
}

BaseShader* SlitScanPostProcess::GetBuiltInShader()
{
    // A failed request leaves the reference empty, so the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(
            SlitScanDetail::kShaderKey, EmbeddedEffectBlob::kSlitScanShader, EmbeddedEffectBlob::kSlitScanShaderSize);
    return m_builtInShader.Get();
}

void SlitScanPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself.
    ExecuteStandard(ctx, renderManager, false);
}

void SlitScanPostProcess::DrawSlices(BaseShader& shader, uint32_t count, FrameDelayPostProcessNode* source,
                                     D3D11::Texture* current, RenderContext& ctx)
{
    shader.SetParam("DELAYACTIVE", uint32_t(1));
    D3D11::Texture* last = nullptr;
    // The draw for i = count lies outside the frame; it is kept so that a
    // replacement effect sees the same sequence of slices.
    for (uint32_t i = 0; i <= count; ++i)
    {
        // When no frame comes back for this delay, the slice repeats the last one found, and
        // ISGREYSCALE rightly keeps that frame's value.
        D3D11::Texture* own = m_ownFrames.DelayFrame(i, source, current);
        if (own)
        {
            shader.SetUIntParam("ISGREYSCALE", own->m_desc.format == Platform::Gpu::Format::R8_Unorm ? 1u : 0u);
            last = own;
        }
        // Until a first frame is found nothing is drawn, and the slice stays at the transparent
        // black Render cleared to.
        if (!last)
            continue;
        SetTexture(shader, "INPUTBUFFER", last);
        SetInt(shader, "DELAYINDEX", int32_t(i));
        (void)m_quad->Draw(ctx, &shader);
    }
}

void SlitScanPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || !inOut || !inOut->m_texture || m_active.m_currentValue < SlitScanDetail::kActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!shader || !cache || !m_quad)
        return;
    FrameDelayPostProcessNode* const source = GetFrameDelay();
    const uint32_t count = SliceCount(m_delayRange.m_currentValue);
    // This runs before the early return below, so a zero count or a connected frame delay also
    // frees the ring's frames. A ring started again later begins without old history.
    if (count == 0 || source)
        m_ownFrames.Release();
    else
        m_ownFrames.Push(count, *inOut, ctx);
    // Under 0.01 there are no slices to draw: the frame passes as it is.
    if (count == 0)
        return;

    D3D11::Texture* const current = inOut->m_texture.Get();
    SetTexture(*shader, "ORIGINALINPUTBUFFER", current);
    // The slice width is a fraction of the frame and uses the rounded count, while DELAYRANGE
    // passes the raw value: a range of 2.5 gives 3 slices of width 1/3, and DrawSlices makes 4
    // draws, i = 0 to 3.
    SetFloat(*shader, "SLICEWIDTH", 1.0f / float(count));
    SetFloat(*shader, "DELAYRANGE", m_delayRange.m_currentValue);
    SetFloat(*shader, "BLENDAMOUNT", m_blendAmount.m_currentValue);
    SetFloat(*shader, "GAPWIDTH", std::max(m_gapWidth.m_currentValue, 0.0f));
    SetFloat(*shader, "CURRENTTIME", ctx.m_time);
    const char* const name = TechniqueOf(m_direction);
    D3D11::ShaderTechnique* technique = name ? shader->GetTechniqueByName(name) : nullptr;
    if (!technique)
        return;
    // This refers into the input target, so it is read only before ReplaceChainImage swaps that
    // target out.
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return;
    // Slices without a frame are skipped, so the leased target's earlier content would show
    // through if it were not cleared.
    output->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    // Made after the push, for the leased target's size; the outer record returns when Render
    // exits.
    const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
    shader->SetTechnique(technique);
    DrawSlices(*shader, count, source, current, ctx);
    (void)services->TargetStack().Pop();
    // Drops the effect's bindings to the past frame and to the input before the input leaves the
    // chain.
    SetTexture(*shader, "INPUTBUFFER", nullptr);
    SetTexture(*shader, "ORIGINALINPUTBUFFER", nullptr);
    ReplaceChainImage(*cache, inOut, output);
}

} // namespace Halvenmark::Fwd
