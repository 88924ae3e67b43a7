#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleCollisionEvents.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class Envelope;
}

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUAffectorNode;

// What the collision affectors share beside their affector base: the
// collision radius and velocity scale, the event nodes a collision raises
// and the arguments of the event emitter's dispatch, with the bindings of
// the collision pass. Render thread only.
class CollisionAffectorState
{
public:
    // Below this on every life-effect coefficient an affector does nothing.
    static constexpr float kMinLifeEffect = 0.001f;

    // `source` says what turns the count of collision events into the
    // target emitter's dispatch; the arguments are made here.
    CollisionAffectorState(float velocityScale, ParticleCollisionEvents::DispatchSource source);
    ~CollisionAffectorState();
    CollisionAffectorState(const CollisionAffectorState&) = delete;
    CollisionAffectorState& operator=(const CollisionAffectorState&) = delete;

    // True when every coefficient is below kMinLifeEffect.
    static bool IsLifeEffectOff(const float (&coeffs)[4]);
    // "Particle Collision Radius", then "Collision Velocity Scale".
    void AppendEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count);
    // The affector's particle bindings, the radius (negative as 0), the
    // velocity scale and the event set-up of the first linked event node.
    void BindCollisionParams(ParticleGPUAffectorNode& affector, RenderContext& ctx, ParticleBufferSet& buffers,
                             BaseShader& shader);
    // After the collision dispatch: the target emitter's emission from the
    // events the effect listed.
    void EmitCollisionEvents(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    ParticleCollisionEvents& GetCollisionEvents() { return m_events; }

    Scenegraph::NodeInput m_collisionEventInput{"Collision Event Nodes", Core::kManyLinkInput};
    Scenegraph::Envelope m_particleCollisionRadius{"Particle Collision Radius", 0.01f};
    Scenegraph::Envelope m_collisionVelocityScale;

private:
    ParticleCollisionEvents m_events;
};

} // namespace Halvenmark::Fwd
