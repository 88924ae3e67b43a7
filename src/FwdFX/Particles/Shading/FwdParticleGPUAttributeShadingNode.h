#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPUAttributeShadingNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Attribute Shading": the document side of attribute shading. The scale,
// bias and amount ("Attributes") and the falloff's radii and power
// ("Falloff") are bound envelopes; the colour, channel, switch, blend mode
// and shader are copied at initialisation and on every edit.
class FwdParticleGPUAttributeShadingNode
    : public FwdParticleShadingWrapper<FwdBaseNode, Fwd::ParticleGPUAttributeShadingNode>
{
public:
    static constexpr const char* kFalloff = "Falloff";

    FwdParticleGPUAttributeShadingNode();
    ~FwdParticleGPUAttributeShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Attribute Shading"; }

private:
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_inputChannel = 0;
    float m_attributeScale = 1.0f;
    float m_attributeBias = 0.0f;
    int32_t m_useAbsoluteValue = 1;
    float m_radius = 100.0f;
    float m_innerRadius = 10.0f;
    float m_falloffPower = 2.0f;
};

} // namespace Halvenmark::FwdFX
