#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleCollisionAffectorSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"

namespace Halvenmark::Fwd {

// Keeps particles outside (or, inverted, inside) one analytic shape of unit
// size placed, turned and scaled by the node's transform: a sphere, a box,
// the XY plane or a cylinder. Runs in the collision pass; a collision can
// raise the events of the first linked event node. Every pass hands the
// particle buffers a new position buffer. Render thread only.
class ParticleGPUPrimitiveCollisionAffectorNode : public ParticleGPUAffectorNode,
                                                  public AffectorEffect,
                                                  public CollisionAffectorState
{
public:
    static constexpr const char* kShaderName = "ParticlePrimitiveCollisionShader";
    static constexpr const char* kTechnique = "ApplyCollisions";
    static constexpr float kApplyOrder = 20000.0f;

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

    uint32_t m_primitiveType = kSphere;
    uint32_t m_inverted = 0;
};

} // namespace Halvenmark::Fwd
