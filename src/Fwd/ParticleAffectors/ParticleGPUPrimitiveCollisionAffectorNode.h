#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/ParticleAffectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/ParticleGPUAffectorNode.h"
#include "Scenegraph/Envelope.h"
#include "Scenegraph/NodeInput.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
}

namespace Halvenmark::Fwd {

// Keeps particles outside (or, inverted, inside) one analytic shape of unit
// size placed, turned and scaled by the node's transform: a sphere, a box,
// the XY plane or a cylinder. Runs in the collision pass; a collision can
// raise the events of the first linked event node. Every pass hands the
// particle buffers a new position buffer. Render thread only.
class ParticleGPUPrimitiveCollisionAffectorNode : public ParticleGPUAffectorNode, public AffectorEffect
{
public:
    static constexpr const char* kShaderName = "ParticlePrimitiveCollisionShader";
    static constexpr const char* kTechnique = "ApplyCollisions";
    static constexpr float kApplyOrder = 20000.0f;
    // Below this on every life-effect coefficient the affector does nothing.
    static constexpr float kMinLifeEffect = 0.001f;

    enum PrimitiveType : uint32_t
    {
        kSphere = 0,
        kBox = 1,
        kPlane = 2,
        kCylinder = 3,
    };

    ParticleGPUPrimitiveCollisionAffectorNode();
    ~ParticleGPUPrimitiveCollisionAffectorNode() override;

    // "Collision Event Nodes", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Particle Collision Radius", "Collision Velocity
    // Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetApplyOrder() const override { return kApplyOrder; }
    bool RunsInPass(int32_t pass) const override { return pass == 3; }

    // The matrix that takes the unit shape into the space of `system`'s
    // particles (the node's world matrix without a system).
    Core::Matrix GetShapeTransform(const Scenegraph::BaseNode* system) const;

    Scenegraph::NodeInput m_collisionEventInput{"Collision Event Nodes", Core::kManyLinkInput};
    Scenegraph::Envelope m_particleCollisionRadius{"Particle Collision Radius", 0.01f};
    Scenegraph::Envelope m_collisionVelocityScale{"Collision Velocity Scale", 1.0f};
    uint32_t m_primitiveType = kSphere;
    uint32_t m_inverted = 0;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_eventDispatchArgs;
};

// True when every one of the life-effect coefficients is below the
// collision affectors' threshold: such an affector does no work.
bool CollisionLifeEffectIsOff(const float (&coeffs)[4]);

// The standard particle bindings, the radius (negative as 0) and velocity
// scale, and the event bindings of no event, for a collision effect.
void BindCollisionParams(ParticleGPUAffectorNode& affector, ParticleBufferSet& buffers, BaseShader& shader,
                         float radius, float velocityScale);

} // namespace Halvenmark::Fwd
