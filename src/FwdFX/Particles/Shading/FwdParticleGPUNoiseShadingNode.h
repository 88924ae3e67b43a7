#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPUNoiseShadingNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Noise Shading": the document side of noise shading. The noise's scale,
// rate, lacunarity, gain and intensity and the falloff's radii, power and
// amount are bound envelopes; the octaves, channel, colour, blend mode and
// shader are copied at initialisation and on every edit.
class FwdParticleGPUNoiseShadingNode : public FwdParticleShadingWrapper<FwdBaseNode, Fwd::ParticleGPUNoiseShadingNode>
{
public:
    FwdParticleGPUNoiseShadingNode();
    ~FwdParticleGPUNoiseShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Noise Shading"; }

private:
    int32_t m_numOctaves = 4;
    float m_noiseScale = 1.0f;
    float m_animationRate = 1.0f;
    float m_lacunarity = 2.0f;
    float m_gain = 0.5f;
    float m_intensityScale = 1.0f;
    int32_t m_inputChannel = 0;
    float m_radius = 100.0f;
    float m_innerRadius = 10.0f;
    float m_falloffPower = 2.0f;
    float m_noiseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
