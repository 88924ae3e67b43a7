#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUVideoFeatureEmitterNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Video Feature Emitter": the document side of the emitter that spawns on
// the corners or edge points of an image or video, with its detection,
// depth and flow settings, its shader and its material. Its transform
// places the image in space.
class FwdParticleGPUVideoFeatureEmitterNode
    : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUVideoFeatureEmitterNode>,
      public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUVideoFeatureEmitterNode();
    ~FwdParticleGPUVideoFeatureEmitterNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Video Feature Emitter"; }

private:

    FXBase::Resource* m_image = nullptr;
    int32_t m_useThickness = 1;
    FXBase::Resource* m_depthVideo = nullptr;
    FXBase::Resource* m_motionVectorVideo = nullptr;
    float m_motionVectorEffect = 1.0f;
    float m_motionVectorBias[2] = {0.0f, 0.0f};
    float m_aviFps = 25.0f;
    float m_motionVectorFps = 12.5f;
    float m_timeOffset = 0.0f;
    float m_featureThreshold = 0.001f;
    float m_featureMinimumDistance = 5.0f;
    int32_t m_trackEdgeFeaturesOnly = 0;
    float m_edgeDetectThreshold = 0.1f;
    int32_t m_limitEmissionsPerPoint = 1;
    ParticleEmitterWrappers::EmissionAreaProperties m_emissionArea;
};

} // namespace Halvenmark::FwdFX
