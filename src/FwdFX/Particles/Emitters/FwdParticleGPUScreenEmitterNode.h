#pragma once

#include <cstdint>

#include "Fwd/Particles/Emitters/ParticleGPUScreenEmitterNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Screen Emitter": the document side of the emitter that spawns particles
// on what a render layer drew, with its threshold, per-pixel limit,
// emission, colour and material settings and its shader.
class FwdParticleGPUScreenEmitterNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUScreenEmitterNode>,
                                        public ParticleEmitterProperties
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUScreenEmitterNode();
    ~FwdParticleGPUScreenEmitterNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    bool IsValid() const override { return true; }
    const char* GetNodeTypeName() const override { return "Screen Emitter"; }

private:
    int32_t m_flipImage = 1;
    float m_luminanceOffsetScale = 0.0f;
    int32_t m_useThickness = 0;
    int32_t m_pixelCullMode = 0;
    float m_alphaThreshold = 0.0f;
    float m_imageColourAdaption = 0.0f;
    int32_t m_useImageAlpha = 1;
    float m_emissionNormalVelocity = 0.0f;
    int32_t m_limitEmissions = 0;
    float m_maxEmissionsPerPixel = 1.0f;
    ParticleEmitterWrappers::EmissionAreaProperties m_emissionArea;
    int32_t m_colourSelectionMode = 0;
    float m_colourSelectionParameter = 1.0f;
    float m_motionVectorEffect = 1.0f;
    float m_timeOffset = 0.0f;
};

} // namespace Halvenmark::FwdFX
