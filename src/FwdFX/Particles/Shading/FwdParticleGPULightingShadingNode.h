#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPULightingShadingNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Lighting": the document side of lighting shading. A document node
// starts with a facing angle range of 1 degree.
class FwdParticleGPULightingShadingNode : public FwdBaseNode
{
public:
    FwdParticleGPULightingShadingNode();
    ~FwdParticleGPULightingShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Lighting"; }

    Fwd::ParticleGPULightingShadingNode& GetNode() { return m_node; }

private:
    float m_facingDirectionAmount = 0.0f;
    float m_facingAngleRange = 1.0f;
    int32_t m_blendMode = 0;
    float m_blendAmount = 1.0f;
    FXBase::Resource* m_shader = nullptr;

    Fwd::ParticleGPULightingShadingNode m_node;
};

} // namespace Halvenmark::FwdFX
