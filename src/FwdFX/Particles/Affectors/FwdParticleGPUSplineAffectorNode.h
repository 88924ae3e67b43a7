#pragma once

#include "Fwd/Particles/Affectors/ParticleGPUSplineAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Spline Attractor": the document side of the affector that draws
// particles to a linked spline and along it, with its velocity scale,
// radius, randomness, rate and parameter window, the life-effect curve and
// the shader. Valid while a linked spline is switched on.
class FwdParticleGPUSplineAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUSplineAffectorNode>
{
public:
    FwdParticleGPUSplineAffectorNode();
    ~FwdParticleGPUSplineAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    bool IsValid() const override { return m_node.HasActiveSpline(); }
    const char* GetNodeTypeName() const override { return "Spline Attractor"; }

private:
    float m_velocityScale = 1.0f;
    float m_radius = 10.0f;
    float m_randomness = 0.2f;
    float m_splineRate = 0.1f;
    float m_splineTimeMin = 0.0f;
    float m_splineTimeMax = 5.0f;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
