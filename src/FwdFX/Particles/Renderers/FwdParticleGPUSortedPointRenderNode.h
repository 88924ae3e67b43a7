/*
 * Keeps the settings of a sorted point-sprite renderer as plain members and offers them to the
 * engine through the overridden update and query methods. The scale curve is not among the fields:
 * the base class owns it, copies it into the engine node on every Update and draws its preview, so
 * neither of those methods is overridden here. The two private helpers take the engine node by its
 * concrete type, which means the untyped node must be resolved before they are called.
 */
#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdScaledRendererWrapper.h"

namespace Halvenmark::FXBase {
// Only pointers to this type are held below, so a forward declaration is enough and the full
// resource header stays out.
class Resource;
}

namespace Halvenmark::FwdFX {

// "Point Renderer": the document side of the sorted point-sprite renderer,
// with its sprite, size, sorting, texture-animation and lighting settings,
// its shader and its depth-sort shader.
class FwdParticleGPUSortedPointRenderNode
    : public FwdScaledRendererWrapper<Fwd::ParticleGPUSortedPointRenderNode>
{
public:
    // The stochastic, trail and volume wrappers use the same value, so changing it here alone sets
    // this renderer apart from them.
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUSortedPointRenderNode();
    ~FwdParticleGPUSortedPointRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Point Renderer"; }

private:
    void BindEnvelopes(Fwd::ParticleGPUSortedPointRenderNode& node);
    void CopyValues(Fwd::ParticleGPUSortedPointRenderNode& node);

    FXBase::Resource* m_texture = nullptr;
    float m_visible = 1.0f;
    float m_particleAlpha = 1.0f;
    int32_t m_blendMode = 0;
    float m_particleSize = 1.0f;
    float m_particleXScale = 1.0f;
    float m_particleYScale = 1.0f;
    float m_particleUseAmount = 1.0f;
    int32_t m_pixelAlignOutput = 0;
    // Lower limit first, then upper, in the same order as the Min and Max labels that
    // AnswerRendererQuery gives the size limits.
    float m_screenSizeLimits[2] = {0.0f, 1.0f};
    int32_t m_sizeLimitsInPixels = 0;
    float m_sizeRandomness = 0.0f;
    float m_scaleOverTime = 0.0f;
    int32_t m_scaleOverTimeMode = 0;
    int32_t m_scaleAlphaMode = 0;
    float m_rotation = 0.0f;
    float m_rotationRandomness = 0.0f;
    int32_t m_rotationFollowsDirection = 0;
    int32_t m_alignment = 0;
    float m_luminanceRandomness = 0.0f;
    int32_t m_renderGeometryType = 1;
    float m_blurMipLevels = 3.0f;
    float m_sortKeyValue = 0.0f;
    // Sorting starts switched on here, whereas the trail renderer starts with it off.
    int32_t m_sortParticles = 1;
    int32_t m_softDepthClipping = 0;
    int32_t m_improvedSortAccuracy = 0;
    float m_depthBias = 0.0f;
    float m_motionBlurAmount = 0.0f;
    int32_t m_mipmapEnabled = 1;
    float m_dofAmount = 0.0f;
    float m_randomiseDofAmount = 0.0f;
    int32_t m_dofTextureSize = 32;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_depthSortShader = nullptr;
    int32_t m_useTextureAnimation = 0;
    float m_textureAnimationRate = 25.0f;
    float m_textureAnimationLoopFrame = 0.0f;
    float m_textureAnimationEndFrame = 1000.0f;
    int32_t m_framesX = 1;
    int32_t m_framesY = 1;
    int32_t m_textureStartFrameMode = 0;
    int32_t m_chooseFrameByColour = 0;
    int32_t m_lit = 1;
    int32_t m_volumetricShadows = 0;
    float m_volumetricShadowAlpha = 1.0f;
    int32_t m_castShadows = 0;
    float m_shadowParticleSize = 1.0f;
    float m_shadowParticleAlpha = 1.0f;
    int32_t m_localLightingEnabled = 0;
    float m_curvature = 1.0f;
};

} // namespace Halvenmark::FwdFX
