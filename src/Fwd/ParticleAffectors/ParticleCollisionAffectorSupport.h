#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Scenegraph/Envelope.h"
#include "Scenegraph/NodeInput.h"

namespace Halvenmark::Core {
class Envelope;
}

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
}

namespace Halvenmark::Fwd {

class BaseShader;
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

    explicit CollisionAffectorState(float velocityScale);
    ~CollisionAffectorState();
    CollisionAffectorState(const CollisionAffectorState&) = delete;
    CollisionAffectorState& operator=(const CollisionAffectorState&) = delete;

    // True when every coefficient is below kMinLifeEffect.
    static bool IsLifeEffectOff(const float (&coeffs)[4]);
    // "Particle Collision Radius", then "Collision Velocity Scale".
    void AppendEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count);
    // The affector's particle bindings, the radius (negative as 0) and the
    // velocity scale, and the event bindings of no event.
    void BindCollisionParams(ParticleGPUAffectorNode& affector, ParticleBufferSet& buffers, BaseShader& shader);

    Scenegraph::NodeInput m_collisionEventInput{"Collision Event Nodes", Core::kManyLinkInput};
    Scenegraph::Envelope m_particleCollisionRadius{"Particle Collision Radius", 0.01f};
    Scenegraph::Envelope m_collisionVelocityScale;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_eventDispatchArgs;
};

} // namespace Halvenmark::Fwd
