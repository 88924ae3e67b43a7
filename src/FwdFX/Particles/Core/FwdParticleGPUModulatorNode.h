#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Modulator": the document side of the particle modulator, with the
// particle value it reads, the projection onto its image and the blend
// towards 1.
class FwdParticleGPUModulatorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUModulatorNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUModulatorNode();
    ~FwdParticleGPUModulatorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Modulator"; }

private:
    int32_t m_sourceChannel = 0;
    int32_t m_mappingType = 0;
    float m_blendAmount = 1.0f;
};

} // namespace Halvenmark::FwdFX
