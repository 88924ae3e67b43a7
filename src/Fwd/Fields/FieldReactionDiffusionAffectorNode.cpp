/*
 * Advances a two-channel state grid and the field's colour together, up to 64 times a call, with
 * one draw that writes both. Affect2D reads the current pair, renders into two fresh leases and
 * swaps them in, so each iteration starts from the last one's output. m_stateTarget and m_counter
 * carry over from call to call, and ResetState clears both.
 */
#include "Fwd/Fields/FieldReactionDiffusionAffectorNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldReactionDiffusionShader;
extern const size_t kFieldReactionDiffusionShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

int32_t ClampFieldIterations(int32_t iterations, int32_t most)
{
    // The cast turns -1 into 4294967295, which exceeds the limit and gives `most`. With a limit of
    // 64, 0 gives 1, 10 stays 10 and 100 gives 64.
    const uint32_t count = uint32_t(iterations);
    if (count == 0)
        return 1;
    return count > uint32_t(most) ? most : int32_t(count);
}

FieldReactionDiffusionAffectorNode::FieldReactionDiffusionAffectorNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName,
                                                           EmbeddedEffectBlob::kFieldReactionDiffusionShader,
                                                           EmbeddedEffectBlob::kFieldReactionDiffusionShaderSize))
{
}

FieldReactionDiffusionAffectorNode::~FieldReactionDiffusionAffectorNode()
{
    m_stateTarget.Reset();
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

void FieldReactionDiffusionAffectorNode::ResetState()
{
    FieldAffectorNode::ResetState();
    m_stateTarget.Reset();
    m_counter = 0;
}

int32_t FieldReactionDiffusionAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_parameterImageInput);
    return count + FieldAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t FieldReactionDiffusionAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_amount);
    return count;
}

void FieldReactionDiffusionAffectorNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field,
                                                  D3D11::RenderTargetLease&, bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!field || !field->m_texture || !cache)
        return;
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    m_iterations = ClampFieldIterations(m_iterations, kMaxIterations);
    BaseShader* shader = m_activeShader;
    if (!shader || !m_quadGeometry || !SelectTechnique(*shader, "Affect2D"))
        return;
    const auto& desc = field->m_desc;
    // A state of another size does not match the field's cells: the
    // pattern starts again.
    if (m_stateTarget && (m_stateTarget->m_desc.width != desc.width || m_stateTarget->m_desc.height != desc.height))
        m_stateTarget.Reset();
    SetFloat(*shader, "AMOUNT", m_amount.m_currentValue);
    SetTexture(*shader, "PARAMETERBUFFER", m_parameterImageInput.GetFirstTexture());
    for (int32_t i = 0; i < m_iterations; ++i)
    {
        // Both inputs are bound anew on each round, because the swap at the end of the last one
        // has replaced them.
        SetTexture(*shader, "COLOURTARGET", field->m_texture.Get());
        // With no state yet nothing is bound, and Direct3D 11 reads an unbound texture as zero,
        // which gives the (0, 0) start.
        SetTexture(*shader, "BLURREDCOLOURTARGET", m_stateTarget ? m_stateTarget->m_texture.Get() : nullptr);
        SetInt(*shader, "COUNTER", m_counter);
        D3D11::RenderTargetLease colour = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
        D3D11::RenderTargetLease state =
            cache->LeaseRenderTarget(desc.width, desc.height, Platform::Gpu::Format::R32G32_Float, 1);
        if (!colour || !state)
            break;
        // The order fixes the output slots: colour is target 0 and state is target 1, and the
        // effect's outputs have to match.
        D3D11::RenderTarget* const targets[2] = {colour.Get(), state.Get()};
        if (!PushAffectorTargets(targets, 2, desc.width, desc.height))
            break;
        const bool drawn = m_quadGeometry->Draw(ctx, shader);
        // The pop comes before the test of the draw, so a failed draw restores the previous
        // targets too.
        PopAffectorTarget();
        if (!drawn)
            break;
        // Colour and state move on together, and only after a successful draw. With m_counter at
        // 10 and three iterations, COUNTER takes 10, 11 and 12, and m_counter ends at 13.
        field = std::move(colour);
        m_stateTarget = std::move(state);
        ++m_counter;
    }
    // Reached after an early break as well, so no grid stays bound as an input when it is next
    // drawn into.
    SetTexture(*shader, "COLOURTARGET", nullptr);
    SetTexture(*shader, "BLURREDCOLOURTARGET", nullptr);
    SetTexture(*shader, "PARAMETERBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
