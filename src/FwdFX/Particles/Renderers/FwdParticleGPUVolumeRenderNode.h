#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPUVolumeRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Volume Renderer": the document side of the renderer that splats
// particles into a voxel volume, with its resolution, colours, fog and
// shadow settings and its shader.
class FwdParticleGPUVolumeRenderNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUVolumeRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUVolumeRenderNode();
    ~FwdParticleGPUVolumeRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Volume Renderer"; }

private:
    FXBase::Resource* m_shader = nullptr;
    int32_t m_resolution = 512;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_particleSize = 1.0f;
    float m_particleAlpha = 1.0f;
    float m_shadowAlpha = 1.0f;
    float m_absorptionColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_rotationRandomness = 0.0f;
    float m_luminanceRandomness = 0.0f;
    float m_motionBlurAmount = 0.0f;
    float m_voxelSize = 0.02f;
    int32_t m_castShadows = 0;
    float m_fogNearDistance = 10.0f;
    float m_fogRange = 100.0f;
    float m_fogColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace Halvenmark::FwdFX
