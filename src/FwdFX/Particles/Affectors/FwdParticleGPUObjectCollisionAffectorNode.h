#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUObjectCollisionAffectorNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Object Collision Affector": the document side of the affector that
// makes particles collide with linked objects through a triangle octree,
// with its collision radius and velocity scale, the switch that rebuilds
// the octree every pass, and the shader.
class FwdParticleGPUObjectCollisionAffectorNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUObjectCollisionAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUObjectCollisionAffectorNode();
    ~FwdParticleGPUObjectCollisionAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Object Collision Affector"; }

private:
    float m_particleCollisionRadius = 0.01f;
    float m_collisionVelocityScale = 1.0f;
    int32_t m_dynamicCollisionObjects = 1;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
