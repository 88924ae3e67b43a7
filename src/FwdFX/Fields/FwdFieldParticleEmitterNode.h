#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldParticleEmitterNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Particle Emitter" of a field: splats a particle system into the field
// through the engine node's own sorted point-sprite renderer. Most of its
// settings are that renderer's sprite appearance; "Output Velocities",
// "Intensity Scale", "Velocity Scale" and "Emit Once" are the emitter's.
// The scale curve reaches the renderer every frame.
class FwdFieldParticleEmitterNode : public FwdFieldWrapper<FwdBaseModifier, Fwd::FieldParticleEmitterNode>
{
public:
    FwdFieldParticleEmitterNode();
    ~FwdFieldParticleEmitterNode() override;

    bool Initialise() override;
    void Update(const FXBase::UpdateContext& context) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Particle Emitter"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    void WriteRenderer(Fwd::ParticleGPUSortedPointRenderNode& renderer);

    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_depthSortShader = nullptr;
    FXBase::Resource* m_texture = nullptr;
    int32_t m_outputVelocities = 1;
    float m_intensityScale = 1.0f;
    float m_velocityScale = 5.0f;
    float m_particleSize = 0.5f;
    float m_particleXScale = 1.0f;
    float m_particleYScale = 1.0f;
    // The curve and four further coefficients no property writes (all 0).
    ParticleRendererWrappers::ScaleCoefficients m_scaleCoefficients;
    float m_particleAlpha = 0.2f;
    float m_visible = 1.0f;
    float m_blurMipLevels = 3.0f;
    float m_sizeRandomness = 0.0f;
    float m_rotationRandomness = 0.0f;
    float m_luminanceRandomness = 0.0f;
    float m_screenSizeLimits[2] = {0.0f, 1.0f};
    float m_motionBlurAmount = 0.0f;
    int32_t m_useTextureAnimation = 0;
    float m_textureAnimationRate = 25.0f;
    int32_t m_framesX = 1;
    int32_t m_framesY = 1;
    int32_t m_textureStartFrameMode = 0;
    int32_t m_lit = 1;
    int32_t m_castShadows = 0;
    int32_t m_sortParticles = 1;
    int32_t m_blendMode = 0;
    int32_t m_mipmapEnabled = 1;
    int32_t m_emitOnce = 0;
};

} // namespace Halvenmark::FwdFX
