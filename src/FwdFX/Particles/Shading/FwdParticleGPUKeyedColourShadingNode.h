#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPUKeyedColourShadingNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Keyed Colour": the document side of keyed colour shading. Its keyed
// "Colour" drives the engine's four channel envelopes, and every edit
// re-bakes the engine's table.
class FwdParticleGPUKeyedColourShadingNode
    : public FwdParticleShadingWrapper<FwdBaseModifier, Fwd::ParticleGPUKeyedColourShadingNode>
{
public:
    FwdParticleGPUKeyedColourShadingNode();
    ~FwdParticleGPUKeyedColourShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Keyed Colour"; }

private:
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_mode = 0;
    int32_t m_blendMode = 0;
};

} // namespace Halvenmark::FwdFX
