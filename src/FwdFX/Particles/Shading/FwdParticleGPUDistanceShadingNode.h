#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPUDistanceShadingNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Distance Shading": the document side of distance shading. The radii,
// power and amount are bound envelopes; the mode, colour, switch and
// shader are copied at initialisation and on every edit.
class FwdParticleGPUDistanceShadingNode
    : public FwdParticleShadingWrapper<FwdBaseNode, Fwd::ParticleGPUDistanceShadingNode>
{
public:
    FwdParticleGPUDistanceShadingNode();
    ~FwdParticleGPUDistanceShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Distance Shading"; }

private:
    int32_t m_distanceMode = 0;
    float m_radius = 1.0f;
    float m_innerRadius = 0.0f;
    float m_falloffPower = 2.0f;
    float m_colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    int32_t m_invertDistance = 0;
};

} // namespace Halvenmark::FwdFX
