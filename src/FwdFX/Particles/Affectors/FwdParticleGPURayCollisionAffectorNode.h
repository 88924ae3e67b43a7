#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUCollisionAffectorNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Ray Collision Affector": the document side of the affector that makes
// particles collide with the triangles of linked objects, with its velocity
// scale and point radius, the normal switches, whether the objects move,
// and the shader.
class FwdParticleGPURayCollisionAffectorNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUCollisionAffectorNode>
{
public:
    FwdParticleGPURayCollisionAffectorNode();
    ~FwdParticleGPURayCollisionAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property*, FXBase::DrawList&, const FXBase::Rect&) override {}
    const char* GetNodeTypeName() const override { return "Collision Affector"; }

private:
    float m_collisionVelocityScale = 0.5f;
    float m_pointCollisionRadius = 0.05f;
    int32_t m_flipNormals = 0;
    int32_t m_doubleSided = 0;
    int32_t m_dynamicCollisionObjects = 1;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
