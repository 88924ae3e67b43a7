#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPUImageShadingNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Shading/FwdParticleShadingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Image Shading": the document side of image shading. The image itself
// comes from the engine node's "Image Node" link; the "Image" resource is
// kept on the engine node for the document.
class FwdParticleGPUImageShadingNode
    : public FwdParticleShadingWrapper<FwdBaseModifier, Fwd::ParticleGPUImageShadingNode>
{
public:
    FwdParticleGPUImageShadingNode();
    ~FwdParticleGPUImageShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Image Shading"; }

private:
    FXBase::Resource* m_image = nullptr;
    int32_t m_wrapModeX = 0;
    int32_t m_wrapModeY = 0;
};

} // namespace Halvenmark::FwdFX
