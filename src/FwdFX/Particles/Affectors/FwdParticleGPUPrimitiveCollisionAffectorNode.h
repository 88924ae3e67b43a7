#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUPrimitiveCollisionAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Primitive Collision Affector": the document side of the affector that
// keeps particles outside (or inside) a unit sphere, box, plane or
// cylinder under the node's transform, with its collision radius and
// velocity scale, the shape, the inverted switch and the shader.
class FwdParticleGPUPrimitiveCollisionAffectorNode
    : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUPrimitiveCollisionAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUPrimitiveCollisionAffectorNode();
    ~FwdParticleGPUPrimitiveCollisionAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Primitive Collision Affector"; }

private:
    float m_particleCollisionRadius = 0.01f;
    float m_collisionVelocityScale = 1.0f;
    int32_t m_primitiveType = 1;
    int32_t m_inverted = 0;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
