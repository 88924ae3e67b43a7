#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPUDisplacementNodes.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Image Displacement": the document side of image displacement. The image
// itself comes from the engine node's "Image Node" link; the "Image"
// resource is kept on the engine node for the document.
class FwdParticleGPUImageDisplacementNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUImageDisplacementNode>
{
public:
    FwdParticleGPUImageDisplacementNode();
    ~FwdParticleGPUImageDisplacementNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Image Displacement"; }

private:
    FXBase::Resource* m_image = nullptr;
    int32_t m_displacementMode = 0;
    int32_t m_displacementColourMode = 0;
    int32_t m_blendMode = 0;
    float m_blendAmount = 1.0f;
    FXBase::Resource* m_shader = nullptr;
};

// "Displace To Shape": the document side of the mapping displacement, a
// node with a transform of its own that places the shape.
class FwdParticleGPUMappingDisplacementNode
    : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUMappingDisplacementNode>
{
public:
    FwdParticleGPUMappingDisplacementNode();
    ~FwdParticleGPUMappingDisplacementNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Displace To Shape"; }

private:
    int32_t m_mappingShape = 0;
    float m_mappingScaleX = 1.0f;
    float m_mappingScaleY = 1.0f;
    float m_blendAmount = 1.0f;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
