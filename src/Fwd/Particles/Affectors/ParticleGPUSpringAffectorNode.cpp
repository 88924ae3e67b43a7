/*
 * Applies the spring forces in a single compute dispatch, using an effect shared through
 * RenderServices. ApplyForces first makes sure there is an effect and an emission position buffer,
 * then sets the spring values, selects the technique, binds the particle buffers and sizes the
 * dispatch from the system's capacity. Each of these steps can end the pass early only before the
 * dispatch, so velocities are never half processed.
 */
#include "Fwd/Particles/Affectors/ParticleGPUSpringAffectorNode.h"

#include <algorithm>

#include "D3D11/RenderDevice.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleSpringAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUSpringAffectorNode::ParticleGPUSpringAffectorNode()
{
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUSpringAffectorNode/springAffectorEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleSpringAffectorShaderSource);
}

ParticleGPUSpringAffectorNode::~ParticleGPUSpringAffectorNode()
{
    // This pointer may refer to the effect that m_defaultShader holds, so it is cleared before
    // that reference is released.
    m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPUSpringAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_springLength, &m_springStrength, &m_springDampening})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float ParticleGPUSpringAffectorNode::ClampDampening(float dampening)
{
    // A NaN dampening becomes 0 rather than reaching the kernel.
    if (!(dampening > 0.0f))
        return 0.0f;
    // Only positive numbers get here: 0.3 passes unchanged, while 1.0 and infinity both come out
    // as 0.9999.
    return std::min(dampening, kMaxDampening);
}

void ParticleGPUSpringAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    ParticleAffectorLocalSpace local(ctx, m_localTransform);
    // The shared effect is stored on first use and then kept; a pointer set from elsewhere takes
    // precedence.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    if (!shader || !buffers.m_emissionPosition)
        return;
    BindLifeEffectCoeffs(*shader, m_lifeEffectCoeffs);
    SetFloat(*shader, "SPRINGLENGTH", m_springLength.m_currentValue);
    SetFloat(*shader, "SPRINGSTRENGTH", m_springStrength.m_currentValue);
    SetFloat(*shader, "SPRINGDAMPENING", ClampDampening(m_springDampening.m_currentValue));
    if (!SelectTechnique(*shader, kTechnique))
        return;
    BindParticleBuffers(buffers, *shader);
    // Folded like every per-particle pass, so the largest systems reach
    // their last slot too.
    const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
    if (grid.m_groups == 0)
        return;
    // A compute kernel receives its group id but not the size of the dispatch, so the row width is
    // passed separately. It must equal the first Dispatch argument, or groups in later rows would
    // work out the wrong slots.
    SetUint(*shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    shader->Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
}

} // namespace Halvenmark::Fwd
