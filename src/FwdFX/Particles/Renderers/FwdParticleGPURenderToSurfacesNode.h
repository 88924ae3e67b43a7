#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPURenderToSurfacesNode.h"
#include "FwdFX/Particles/Renderers/FwdScaledRendererWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Render Particles To Surfaces": the document side of the renderer that
// draws particles onto the surfaces of other geometry, with its output
// target, sprite, size-limit and texture-animation settings, its texture,
// its shader and its depth-sort shader.
class FwdParticleGPURenderToSurfacesNode
    : public FwdScaledRendererWrapper<Fwd::ParticleGPURenderToSurfacesNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPURenderToSurfacesNode();
    ~FwdParticleGPURenderToSurfacesNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Render Particles To Surfaces"; }

private:
    FXBase::Resource* m_texture = nullptr;
    float m_visible = 1.0f;
    int32_t m_outputTarget = 0;
    int32_t m_particleBlendMode = 0;
    float m_particleAlpha = 1.0f;
    float m_particleSize = 1.0f;
    float m_sizeRandomness = 0.0f;
    float m_particleXScale = 1.0f;
    float m_particleYScale = 1.0f;
    int32_t m_pixelAlignOutput = 0;
    float m_screenSizeLimits[2] = {0.0f, 1.0f};
    int32_t m_sizeLimitsInPixels = 0;
    float m_luminanceRandomness = 0.0f;
    float m_rotationRandomness = 0.0f;
    int32_t m_rotationFollowsDirection = 0;
    float m_sortKeyValue = 0.0f;
    float m_depthBias = 0.0f;
    float m_motionBlurAmount = 0.0f;
    int32_t m_useTextureAnimation = 0;
    float m_textureAnimationRate = 25.0f;
    int32_t m_framesX = 1;
    int32_t m_framesY = 1;
    int32_t m_randomiseStartFrame = 0;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_depthSortShader = nullptr;
};

} // namespace Halvenmark::FwdFX
