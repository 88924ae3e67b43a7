/*
 * Holds the state collision affectors share and binds it for their collision pass. The velocity
 * scale's starting value comes from the owning affector, while the radius has a fixed default.
 * Binding reads the envelopes' current values, so these must be up to date before the call.
 */
#include "Fwd/ParticleAffectors/ParticleCollisionAffectorSupport.h"

#include <algorithm>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "Fwd/Particles/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/ParticleGPUShadingNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

CollisionAffectorState::CollisionAffectorState(float velocityScale)
    : m_collisionVelocityScale("Collision Velocity Scale", velocityScale),
      m_eventDispatchArgs(Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer))
{
    m_collisionEventInput.AddAllowedNodeType(ParticleGPUEventNode::m_nodeTypeId);
    (void)m_eventDispatchArgs->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr);
}

CollisionAffectorState::~CollisionAffectorState() = default;

bool CollisionAffectorState::IsLifeEffectOff(const float (&coeffs)[4])
{
    // One coefficient at or above the limit keeps the effect on: {0.0005, 0, 0, 0} is off,
    // {0.0005, 0.5, 0, 0} is not. The sign counts, so negative values are below the limit.
    return std::all_of(coeffs, coeffs + 4, [](float c) { return c < kMinLifeEffect; });
}

void CollisionAffectorState::AppendEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count)
{
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_particleCollisionRadius);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_collisionVelocityScale);
}

void CollisionAffectorState::BindCollisionParams(ParticleGPUAffectorNode& affector, ParticleBufferSet& buffers,
                                                 BaseShader& shader)
{
    affector.BindParticleBuffers(buffers, shader);
    SetFloat(shader, "COLLISIONVELOCITYSCALE", m_collisionVelocityScale.m_currentValue);
    // Written as "not greater" so that a NaN radius is 0 as well.
    const float radius = m_particleCollisionRadius.m_currentValue;
    SetFloat(shader, "PARTICLECOLLISIONRADIUS", radius > 0.0f ? radius : 0.0f);
    // Clears whatever event bindings the shader had before, so a caller that raises events must
    // set its own after this call.
    SetUint(shader, "COLLISIONEVENTTYPE", 0);
    SetUint(shader, "COLLISIONEVENTEMITTER", 0);
    SetWritable(shader, "RWCOLLISIONEMITINDEXBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
