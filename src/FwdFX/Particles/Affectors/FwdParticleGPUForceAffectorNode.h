#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUForceAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Force Affector": the document side of the affector that
// accelerates particles inside a radius along a direction or away from or
// towards its point, with its amount, randomness, mode, the life-effect
// curve and the shader.
class FwdParticleGPUForceAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUForceAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUForceAffectorNode();
    ~FwdParticleGPUForceAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Force Affector"; }

private:
    float m_amount = 1.0f;
    float m_radius = 10.0f;
    float m_randomness = 0.0f;
    int32_t m_mode = 0;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
