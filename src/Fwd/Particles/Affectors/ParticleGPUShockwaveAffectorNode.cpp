/*
 * Pushes particles through a compute effect driven by a travelling wave's size, delay, speed and
 * offset. ApplyForces first drops out when the life coefficients are too small or there is no
 * shader, then sets the affector's clock, binds the parameters and dispatches. The render context
 * carries the state between these steps: the clock must be set before binding, because the time
 * values sent to the shader are read back from the context.
 */
#include "Fwd/Particles/Affectors/ParticleGPUShockwaveAffectorNode.h"

#include <algorithm>

#include "D3D11/RenderDevice.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleShockwaveAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUShockwaveAffectorNode::ParticleGPUShockwaveAffectorNode()
    : AffectorEffect("ParticleGPUShockwaveAffectorNode/shockwaveAffectorShader", kShaderName,
                     EmbeddedEffectText::kParticleShockwaveAffectorShaderSource)
{
    m_maskNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
}

ParticleGPUShockwaveAffectorNode::~ParticleGPUShockwaveAffectorNode() = default;

void ParticleGPUShockwaveAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    // The radius is drawn as stored, without clamping, just as BindShockwaveParams sends it; there
    // is no inner radius, hence the 0.
    DrawFalloffGizmo(ctx, 0.0f, m_radius.m_currentValue);
}

int32_t ParticleGPUShockwaveAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNodeInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUShockwaveAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_simulationSpeed, &m_radius, &m_waveSize, &m_waveDelay, &m_travelSpeed, &m_waveOffset})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUShockwaveAffectorNode::BindShockwaveParams(RenderContext& ctx, BaseShader& shader)
{
    // UpdateWorldMatrices has to follow the assignment, or matrices derived from the world matrix
    // would still belong to the previous one. This method does not put the old matrix back.
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    SetFloat(shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(shader, "ANIMATIONTIME", ctx.m_time);
    SetFloat(shader, "WAVESIZE", m_waveSize.m_currentValue);
    SetFloat(shader, "WAVEDELAY", m_waveDelay.m_currentValue);
    SetFloat(shader, "TRAVELSPEED", m_travelSpeed.m_currentValue);
    SetFloat(shader, "WAVEOFFSET", m_waveOffset.m_currentValue);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    BindMaskTexture(shader, &m_maskNodeInput);
}

void ParticleGPUShockwaveAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // One coefficient at or above kMinLifeEffect is enough to run; a value exactly equal to it
    // counts. Leaving here skips the clock and all binding for this call.
    if (std::none_of(std::begin(m_lifeEffectCoeffs), std::end(m_lifeEffectCoeffs),
                     [](float c) { return c >= kMinLifeEffect; }))
        return;
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    const ParticleAffectorLocalSpace space(ctx, m_localTransform);
    SetAffectorClock(ctx, *this, m_simulationSpeed.m_currentValue);
    BindShockwaveParams(ctx, *shader);
    // The step is read from the context after SetAffectorClock, so the dispatch gets the same
    // value that was bound as TIMEDELTA.
    if (SelectTechnique(*shader, kParticleTechnique))
        DispatchOverParticlesAtStep(*this, buffers, ctx, *shader, ctx.m_timeStep);
}

} // namespace Halvenmark::Fwd
