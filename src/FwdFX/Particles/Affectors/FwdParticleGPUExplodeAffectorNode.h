#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUExplodeAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Explode Affector": the document side of the affector that bursts newly
// spawned particles out of an explosion, with its velocity scale, spread
// angle (0 to 180 degrees), randomness, radius, mode, shape, the share of
// particles affected, the shader and the life-effect curve.
class FwdParticleGPUExplodeAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUExplodeAffectorNode>
{
public:
    static constexpr float kMaxSpreadAngle = 180.0f;

    FwdParticleGPUExplodeAffectorNode();
    ~FwdParticleGPUExplodeAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Explode Affector"; }

private:
    float m_velocityScale = 1.0f;
    float m_spreadAngle = 1.0f;
    float m_randomness = 0.0f;
    float m_affectedRadius = 10.0f;
    int32_t m_mode = 0;
    int32_t m_explodeShape = 0;
    float m_affectedParticleAmount = 1.0f;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
