/*
 * Rewrites a 2D velocity field from the colour field in repeated passes. Each pass reads the
 * current velocity, draws into a freshly leased target and then makes that target the velocity, so
 * the next pass builds on it. The colour is only read, and the caller's velocity lease ends up
 * holding the last finished pass. The counter carries over from one step to the next until
 * ResetState zeroes it.
 */
#include "Fwd/Fields/FieldDerivativeFeedbackAffectorNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldReactionDiffusionAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldDerivativeFeedbackShader;
extern const size_t kFieldDerivativeFeedbackShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

FieldDerivativeFeedbackAffectorNode::FieldDerivativeFeedbackAffectorNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName,
                                                           EmbeddedEffectBlob::kFieldDerivativeFeedbackShader,
                                                           EmbeddedEffectBlob::kFieldDerivativeFeedbackShaderSize))
{
}

FieldDerivativeFeedbackAffectorNode::~FieldDerivativeFeedbackAffectorNode()
{
    // The active pointer owns nothing, so it is cleared before the shared shader it may refer to
    // is released; a shader set from elsewhere is left alone.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

void FieldDerivativeFeedbackAffectorNode::ResetState()
{
    FieldAffectorNode::ResetState();
    m_counter = 0;
}

int32_t FieldDerivativeFeedbackAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_amount);
    return count;
}

void FieldDerivativeFeedbackAffectorNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field,
                                                   D3D11::RenderTargetLease& velocity, bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!field || !field->m_texture || !cache)
        return;
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // Stored back, so a setting of 0 runs one pass and stays 1, and 100 becomes 64.
    m_iterations = ClampFieldIterations(m_iterations, kMaxIterations);
    BaseShader* shader = m_activeShader;
    // The pass writes velocities: without a velocity field there is
    // nothing to rewrite.
    if (!shader || !m_quadGeometry || !velocity || !velocity->m_texture || !SelectTechnique(*shader, "Affect2D"))
        return;
    SetFloat(*shader, "AMOUNT", m_amount.m_currentValue);
    SetTexture(*shader, "COLOURTARGET", field->m_texture.Get());
    for (int32_t i = 0; i < m_iterations; ++i)
    {
        // Taken anew in each pass, since the previous pass replaced the target this refers to.
        const auto& desc = velocity->m_desc;
        SetTexture(*shader, "VELOCITYTARGET", velocity->m_texture.Get());
        SetInt(*shader, "COUNTER", m_counter);
        // A separate target is needed because the velocity being read cannot be drawn into. If
        // leasing or drawing fails, the loop stops and the passes already finished are kept.
        D3D11::RenderTargetLease next = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
        if (!next || !PushAffectorTarget(next, desc.width, desc.height))
            break;
        const bool drawn = m_quadGeometry->Draw(ctx, shader);
        PopAffectorTarget();
        if (!drawn)
            break;
        velocity = std::move(next);
        ++m_counter;
    }
    SetTexture(*shader, "COLOURTARGET", nullptr);
    SetTexture(*shader, "VELOCITYTARGET", nullptr);
}

} // namespace Halvenmark::Fwd
