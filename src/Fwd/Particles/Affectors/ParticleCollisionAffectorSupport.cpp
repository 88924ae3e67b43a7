/*
 * Prepares a shader for a particle collision pass and turns the collisions into new emission.
 * BindCollisionParams runs before the caller's collision dispatch and ends by having
 * ParticleCollisionEvents pick the event and lease its index list; EmitCollisionEvents runs after
 * that dispatch and uses up the list.
 */
#include "Fwd/Particles/Affectors/ParticleCollisionAffectorSupport.h"

#include <algorithm>

#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

CollisionAffectorState::CollisionAffectorState(float velocityScale, ParticleCollisionEvents::DispatchSource source)
    : m_collisionVelocityScale("Collision Velocity Scale", velocityScale),
      m_events(ParticleCollisionEvents::Activity::kIgnored, source)
{
    // The result of making the dispatch arguments is ignored because Emit asks for them again
    // before using them, so a failure here only postpones the creation.
    m_collisionEventInput.AddAllowedNodeType(ParticleGPUEventNode::m_nodeTypeId);
    (void)m_events.EnsureDispatchArguments();
}

CollisionAffectorState::~CollisionAffectorState() = default;

bool CollisionAffectorState::IsLifeEffectOff(const float (&coeffs)[4])
{
    // Negative coefficients count as off, while a NaN fails the comparison and keeps the effect
    // on: {0, 0, 0.5, 0} is on, {0, 0, -1, 0} is off.
    return std::all_of(coeffs, coeffs + 4, [](float c) { return c < kMinLifeEffect; });
}

void CollisionAffectorState::AppendEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count)
{
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_particleCollisionRadius);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_collisionVelocityScale);
}

void CollisionAffectorState::BindCollisionParams(ParticleGPUAffectorNode& affector, RenderContext& ctx,
                                                 ParticleBufferSet& buffers, BaseShader& shader)
{
    affector.BindParticleBuffers(buffers, shader);
    SetFloat(shader, "COLLISIONVELOCITYSCALE", m_collisionVelocityScale.m_currentValue);
    // Written as "not greater" so that a NaN radius is 0 as well.
    const float radius = m_particleCollisionRadius.m_currentValue;
    SetFloat(shader, "PARTICLECOLLISIONRADIUS", radius > 0.0f ? radius : 0.0f);
    m_events.Setup(ctx, m_collisionEventInput, buffers, shader);
}

void CollisionAffectorState::EmitCollisionEvents(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader)
{
    m_events.Emit(ctx, buffers, shader);
}

} // namespace Halvenmark::Fwd
