#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Velocity Affector": the document side of the affector that pushes,
// repels or attracts within a falloff, with its radii, spread and
// randomness, its mode and falloff shape, the life-effect curve and the
// shader.
class FwdParticleGPUVelocityAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUVelocityAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUVelocityAffectorNode();
    ~FwdParticleGPUVelocityAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Velocity Affector"; }

private:
    ParticleAffectorWrappers::FalloffRegionProperties m_region;
    int32_t m_mode = 0;
    int32_t m_falloffShape = 0;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
