#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Affectors/ParticleCollisionEvents.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ObjectCollisionDatabase.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Makes particles collide with the triangles of linked objects: every
// collision pass the objects' world-space triangles are gathered into a
// collision database bucketed in a grid, and each particle's move over the
// step is traced through the grid; a particle that crosses a triangle ends
// on its near side with its velocity reflected. Collisions can raise the
// events of a linked event node. Render thread only.
class ParticleGPUCollisionAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleCollisionAffectorShader";
    static constexpr const char* kTechnique = "ApplyCollisions";
    static constexpr float kCollisionApplyOrder = 20000.0f;
    static constexpr int32_t kCollisionPass = 3;
    static constexpr int32_t kMaxLinks = 1000;
    static constexpr float kMinLifeEffect = 0.001f;

    ParticleGPUCollisionAffectorNode();
    ~ParticleGPUCollisionAffectorNode() override;

    // The next pass builds the collision database again.
    void ResetState() override;
    // "Object Node", "Collision Event Nodes", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Collision Velocity Scale", "Point Collision
    // Radius".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetApplyOrder() const override { return kCollisionApplyOrder; }
    bool RunsInPass(int32_t pass) const override { return pass == kCollisionPass; }

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    const ObjectCollisionDatabase& GetCollisionDatabase() const { return m_collisionDatabase; }
    const ParticleCollisionEvents& GetCollisionEvents() const { return m_events; }

    ObjectNodeInput m_objectNodeInput{"Object Node", kMaxLinks};
    Scenegraph::NodeInput m_collisionEventInput{"Collision Event Nodes", kMaxLinks};
    Scenegraph::Envelope m_collisionVelocityScale{"Collision Velocity Scale", 1.0f};
    Scenegraph::Envelope m_pointCollisionRadius{"Point Collision Radius", 0.05f};
    int32_t m_flipNormals = 0;
    int32_t m_doubleSided = 0;
    int32_t m_dynamicCollisionObjects = 1;
    // The wrapper's "Shader" effect, else the shared one once a pass ran;
    // not owned.
    BaseShader* m_activeShader = nullptr;

private:
    void BindCollision(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);

    ObjectCollisionDatabase m_collisionDatabase;
    ParticleCollisionEvents m_events{ParticleCollisionEvents::Activity::kRequired,
                                     ParticleCollisionEvents::DispatchSource::kGenerateDrawCall};
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
