#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUImageEmitterNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Image Emitter": the document side of the emitter that turns the pixels
// of an image, a movie or a linked image node into particles, with its
// thresholds, thickness, per-pixel limit, motion-vector and material
// settings and its shader.
class FwdParticleGPUImageEmitterNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUImageEmitterNode>,
                                       public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUImageEmitterNode();
    ~FwdParticleGPUImageEmitterNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Image Emitter"; }

private:
    FXBase::Resource* m_image = nullptr;
    int32_t m_flipImage = 1;
    float m_luminanceOffsetScale = 0.0f;
    int32_t m_useThickness = 0;
    float m_thickness = 1.0f;
    int32_t m_pixelCullMode = 0;
    float m_alphaThreshold = 0.1f;
    float m_imageColourAdaption = 0.0f;
    int32_t m_useImageAlpha = 1;
    int32_t m_useKinectDepths = 0;
    int32_t m_limitEmissions = 0;
    float m_maxEmissionsPerPixel = 1.0f;
    ParticleEmitterWrappers::EmissionAreaProperties m_emissionArea;
    float m_initialVelocity = 0.0f;
    int32_t m_colourSelectionMode = 0;
    float m_colourSelectionParameter = 1.0f;
    FXBase::Resource* m_depthVideo = nullptr;
    FXBase::Resource* m_motionVectorVideo = nullptr;
    float m_motionVectorEffect = 1.0f;
    float m_motionVectorScaleX = 1.0f;
    float m_motionVectorScaleY = 1.0f;
    float m_motionVectorMax = 1000.0f;
    float m_motionVectorBias[2] = {0.0f, 0.0f};
    float m_aviFps = 25.0f;
    float m_motionVectorFps = 12.5f;
    float m_timeOffset = 0.0f;
};

} // namespace Halvenmark::FwdFX
