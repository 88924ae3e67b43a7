#pragma once

#include "Fwd/Particles/Shading/ParticleGPUVolumeShadowShadingNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FwdFX {

// "Volume Shadow Shading": the document side of volume shadow shading, its
// shader and the size, alpha and share of the particles that cast shadows;
// the light comes through the node input "Light Node".
class FwdParticleGPUVolumeShadowNode
    : public FwdParticleShadingWrapper<FwdBaseModifier, Fwd::ParticleGPUVolumeShadowShadingNode>
{
public:
    FwdParticleGPUVolumeShadowNode();
    ~FwdParticleGPUVolumeShadowNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Volume Shadow Shading"; }

private:
    float m_particleSize = 1.0f;
    float m_particleAlpha = 1.0f;
    float m_particleUseAmount = 1.0f;
};

} // namespace Halvenmark::FwdFX
