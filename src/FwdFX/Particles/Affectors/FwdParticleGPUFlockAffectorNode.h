#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUFlockAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Flock Affector": the document side of the flocking affector, with its
// steering strengths and radii, the visibility cone, turning limit and speed
// band, the goal settings, the neighbour grid's cell size and resolution,
// the life-effect curve and the shader.
class FwdParticleGPUFlockAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUFlockAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUFlockAffectorNode();
    ~FwdParticleGPUFlockAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Flock Affector"; }

private:
    // The float properties in declaration order, "Cell Size" to "Null Goal
    // Seeking".
    float m_values[19] = {};
    int32_t m_gridResolution = 64;
    int32_t m_is2D = 0;
    int32_t m_goalAllocationMode = 0;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
