#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUMeshAttractorNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Mesh Attractor": the document side of the affector that draws particles
// to the surfaces of linked objects, with its radius, randomness, velocity
// scale, weight, colour weight and stickiness, the spawn mode, the colour
// switch, the blend mode, the life-effect curve and the shader. Valid while
// an object is linked.
class FwdParticleGPUMeshAttractorNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUMeshAttractorNode>
{
public:
    FwdParticleGPUMeshAttractorNode();
    ~FwdParticleGPUMeshAttractorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    bool IsValid() const override { return m_node.m_objectNodesInput.GetNumNodes() > 0; }
    const char* GetNodeTypeName() const override { return "Mesh Attractor"; }

private:
    int32_t m_spawnMode = 1;
    int32_t m_useColours = 1;
    float m_radius = 10.0f;
    float m_randomness = 0.0f;
    float m_velocityScale = 1.0f;
    float m_weight = 1.0f;
    float m_colourWeight = 1.0f;
    float m_stickiness = 1.0f;
    int32_t m_blendMode = 0;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
