/*
 * Emits GPU particles along a linked spline and can also push living ones along it. EmitParticles
 * and GenerateAffectorVelocities are separate passes over one effect, each choosing its own
 * technique. Both go through SetSplineParameters, which finds the spline, limits the parameter
 * range and binds the knots. Each pass swaps the context's world matrix for its dispatch and puts
 * it back before advancing the emission matrices. UnbindBuffers clears the bindings of either pass
 * after its dispatch.
 */
#include "Fwd/Particles/Emitters/ParticleGPUSplineEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleCurveEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Distance kept between the two ends of the range on an open spline, so that the minimum stays
// below the maximum.
constexpr float kOpenRangeGap = 0.0001f;

uint32_t TimeSeed(float time)
{
    // Time counts in hundredths: 1.234 gives 123, and two calls within the same hundredth share a
    // seed. Negative times become 0, because converting a negative float to unsigned is undefined.
    return static_cast<uint32_t>(std::max(time * 100.0f, 0.0f));
}

} // namespace

ParticleGPUSplineEmitterNode::ParticleGPUSplineEmitterNode()
{
    m_splineNode.AddAllowedNodeType(Scenegraph::SplineNode::m_nodeTypeId);
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect = services->SharedEffect("ParticleGPUSplineEmitterNode/splineEmitterEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleCurveEmitterShaderSource);
}

ParticleGPUSplineEmitterNode::~ParticleGPUSplineEmitterNode()
{
    m_defaultEffect.Reset();
}

int32_t ParticleGPUSplineEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_splineNode);
    // Once the caller's array is full the base class is not asked at all, so the result counts
    // what was written and not what exists.
    if (count < capacity)
        count += ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
    return count;
}

int32_t ParticleGPUSplineEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_emissionRate, &m_lifeRandomness, &m_radius, &m_radiusRandomness, &m_splineTimeMin,
          &m_splineTimeMax, &m_initialDirectionVelocity, &m_initialNormalVelocity, &m_followSplineAmount,
          &m_followSplineRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUSplineEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

BaseShader* ParticleGPUSplineEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

// Walks the links in order and separates two kinds of failure. A link that is disabled, inactive
// or of another type is passed over, but an active spline without knots ends the search. Links to
// a disabled spline, an empty one and a good one therefore give null, not the third.
SplineNode* ParticleGPUSplineEmitterNode::ChooseSpline(const RenderContext& ctx) const
{
    for (int32_t i = 0; i < m_splineNode.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_splineNode.GetNode(i);
        if (!node || !node->IsAKindOf(Scenegraph::SplineNode::m_nodeTypeId))
            continue;
        auto* spline = dynamic_cast<SplineNode*>(node);
        // Enabled, switched on and in its time window at the scene's time,
        // as every input an emitter reads.
        if (!spline || !spline->IsEnabled() || !spline->HasActiveFlag() || !spline->IsInTimeWindow(ctx.m_sceneTime))
            continue;
        // The first usable spline decides, even when it has nothing to give.
        if (!spline->GetKnotBuffer() || spline->GetNumPoints() <= 0)
            return nullptr;
        return spline;
    }
    return nullptr;
}

// Fits the range to an open spline, which has nothing past its end; a looping one keeps its
// values, as it can wrap round. The maximum is limited first because the minimum depends on it.
// With an end of 4, a range of 5 to 6 becomes 3.9999 to 4, and 1 to 2 is unchanged. A reversed
// range of 3 to 2 becomes 1.9999 to 2.
void ParticleGPUSplineEmitterNode::ClampParameterRange(bool looping, float end, float& minimum, float& maximum)
{
    if (looping)
        return;
    maximum = std::min(maximum, end);
    minimum = std::min(minimum, maximum - kOpenRangeGap);
}

bool ParticleGPUSplineEmitterNode::SetSplineParameters(const RenderContext& ctx, BaseShader& shader) const
{
    // Failure is reported before anything is bound, so callers can return without cleaning up.
    // ChooseSpline has also refused point counts of zero or less, which keeps the unsigned
    // conversion below from wrapping.
    SplineNode* spline = ChooseSpline(ctx);
    if (!spline)
        return false;
    // The knot buffer holds at least as many records as the spline has
    // points; the shader reads no further than the count.
    const uint32_t count =
        std::min(static_cast<uint32_t>(spline->GetNumPoints()), spline->GetKnotBuffer()->m_elementCount);
    SetReadable(shader, "SPLINEPOINTBUFFER", spline->GetKnotBuffer());
    SetUint(shader, "SPLINEPOINTCOUNT", count);
    SetInt(shader, "SPLINELOOPING", spline->m_looping ? 1 : 0);
    const float end = spline->GetLength();
    SetFloat(shader, "SPLINEENDTIME", end);
    // Local copies are clamped, so the envelopes keep the values the user set and a longer spline
    // later gets the full range back.
    float minimum = m_splineTimeMin.m_currentValue;
    float maximum = m_splineTimeMax.m_currentValue;
    ClampParameterRange(spline->m_looping, end, minimum, maximum);
    SetFloat(shader, "SPLINETIMEMIN", minimum);
    SetFloat(shader, "SPLINETIMEMAX", maximum);
    SetFloat(shader, "RADIUS", m_radius.m_currentValue);
    SetFloat(shader, "RADIUSRANDOMNESS", m_radiusRandomness.m_currentValue);
    SetFloat(shader, "INITIALDIRVELOCITY", m_initialDirectionVelocity.m_currentValue);
    SetFloat(shader, "INITIALNORMALVELOCITY", m_initialNormalVelocity.m_currentValue);
    D3D11::Texture* ramp = spline->m_colourSource.GetFirstTexture();
    // Without a ramp the clone count is forced to 0 and the texture is set to null, which also
    // removes a ramp left by an earlier spline.
    SetInt(shader, "COLOURCLONES", ramp ? m_colourClones : 0);
    SetTexture(shader, "COLOURRAMP", ramp);
    return true;
}

// The list covers both passes: the affector velocity buffer is bound only by
// GenerateAffectorVelocities and the counter only on the emission side. A stream added to either
// pass belongs here too, since a buffer left bound for writing cannot be read by a later pass.
void ParticleGPUSplineEmitterNode::UnbindBuffers(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWAFFECTORVELOCITYBUFFER", "RWEMISSIONCOUNTERBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"RESPAWNLISTBUFFER", "COUNTERBUFFER", "SPLINEPOINTBUFFER", "POSITIONLIFEBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetTexture(shader, "COLOURRAMP", nullptr);
}

void ParticleGPUSplineEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetEffect();
    if (!shader || m_emitterActive.m_currentValue < kEmitActiveThreshold)
        return;
    const bool repeatable = buffers.m_deterministic != 0;
    // Checked before the world matrix is touched, so this return has nothing to restore.
    if (!SetSplineParameters(ctx, *shader))
        return;
    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_worldMatrix = RelativeTo(m_worldMatrix, saved);
    ctx.UpdateWorldMatrices();

    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    const uint32_t n = m_frameEmissionCount;
    if (counter && n > 0 && buffers.m_respawnList && SelectTechnique(*shader, "EmitSpline"))
    {
        SetUint(*shader, "PARTICLEMATERIALINDEX", m_materialIndex);
        SetFloat(*shader, "LIFE", m_life.m_currentValue);
        SetFloat(*shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
        SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
        SetInt(*shader, "RESPAWNEANBLED", m_respawnEnabled);
        BindEmissionColour(ctx, shader);
        // A repeatable set uses the node's seed alone, so every run draws the same numbers.
        // Otherwise time is added: seed 7 at time 1.5 gives 157. The sum is unsigned and wraps on
        // overflow.
        SetUint(*shader, "BASERANDOMSEED", m_seed + (repeatable ? 0u : TimeSeed(ctx.m_time)));
        SetUint(*shader, "USEREPEATABLERANDOMS", repeatable ? 1u : 0u);
        SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
        shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
        DispatchEmission(ctx, buffers, *shader, n);
        UnbindBuffers(*shader);
    }
    // Restored whether or not a dispatch happened, and before AdvanceEmissionMatrices, which is
    // thus called with the caller's matrix in the context.
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    AdvanceEmissionMatrices(ctx);
    // Needed for the path that skipped the dispatch; after a dispatch UnbindBuffers has already
    // cleared this slot.
    if (counter)
        SetReadable(*shader, "COUNTERBUFFER", nullptr);
}

void ParticleGPUSplineEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_emitterActive.m_currentValue < kFollowActiveThreshold ||
        m_followSplineAmount.m_currentValue < kFollowThreshold)
        return;
    BaseShader* shader = GetEffect();
    // The order of the tests counts: SetSplineParameters binds buffers, so it comes last, and a
    // missing velocity buffer or technique returns with nothing left bound.
    if (!shader || !buffers.m_affectorVelocity || !SelectTechnique(*shader, "GenerateAffectorVelocities") ||
        !SetSplineParameters(ctx, *shader))
        return;
    const Core::Matrix saved = ctx.m_worldMatrix;
    // This pass uses the node's local transform, unlike emission, which works relative to the
    // context's matrix.
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    SetUint(*shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(*shader, "LIFE", m_life.m_currentValue);
    SetFloat(*shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
    // Set by hand because this pass makes no LeaseEmission call, which is where emission hands
    // over its rate.
    SetFloat(*shader, "EMISSIONRATE", m_emissionRate.m_currentValue);
    SetFloat(*shader, "FOLLOWSPLINEAMOUNT", m_followSplineAmount.m_currentValue);
    SetFloat(*shader, "FOLLOWSPLINERATE", m_followSplineRate.m_currentValue);
    SetFloat(*shader, "TIMEDELTA", buffers.m_timeStep);
    SetFloat(*shader, "PARENTTRANSFORMWEIGHT", m_splineParentTransformWeight.m_currentValue);
    // The four coefficients travel as one vector, and an effect that does not declare the
    // parameter is left without it.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("PARENTTRANSFORMLIFECOEFFS"))
        param->Set(Core::Vector4(m_lifeCoefficients[0], m_lifeCoefficients[1], m_lifeCoefficients[2],
                                 m_lifeCoefficients[3]));
    SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
    shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    BindEmissionStreams(buffers, *shader);
    SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
    // Folded into y past one axis of groups, as every per-particle pass.
    DispatchOverSlots(ctx, *shader, buffers.m_capacity);
    // The velocities written here are input for later work on the particles, so the write binding
    // has to end with the dispatch.
    UnbindBuffers(*shader);
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    AdvanceEmissionMatrices(ctx);
}

} // namespace Halvenmark::Fwd
