#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPULifeColourAffectorNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Life Colour Affector": the document side of life colour shading. Its
// four key colours, falloffs and scales are plain values copied into the
// engine node every frame (the node rebuilds its table only when one
// moved); "Weight" is an envelope.
class FwdParticleGPULifeColourAffectorNode : public FwdBaseModifier
{
public:
    FwdParticleGPULifeColourAffectorNode();
    ~FwdParticleGPULifeColourAffectorNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Life Colour Affector"; }

    Fwd::ParticleGPULifeColourAffectorNode& GetNode() { return m_node; }

private:
    float m_lifeColours[Fwd::ParticleGPULifeColourAffectorNode::kKeyCount][4] = {
        {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    float m_weights[4] = {8.0f, 8.0f, 8.0f, 8.0f};
    float m_scales[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_weight = 1.0f;
    FXBase::Resource* m_shader = nullptr;

    Fwd::ParticleGPULifeColourAffectorNode m_node;
};

} // namespace Halvenmark::FwdFX
