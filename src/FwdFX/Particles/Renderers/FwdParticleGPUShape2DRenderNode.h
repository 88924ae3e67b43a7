#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPUShape2DRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdScaledRendererWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Shape 2D Renderer": the document side of the renderer that draws
// particles as flat procedural shapes, with its shape, size, rotation and
// sorting settings and its shader.
class FwdParticleGPUShape2DRenderNode : public FwdScaledRendererWrapper<Fwd::ParticleGPUShape2DRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUShape2DRenderNode();
    ~FwdParticleGPUShape2DRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Shape 2D Renderer"; }

private:
    int32_t m_shapeType = 1;
    float m_softness = 0.0f;
    float m_innerRadius = 0.1f;
    float m_visible = 1.0f;
    float m_particleAlpha = 1.0f;
    int32_t m_blendMode = 0;
    float m_particleSize = 1.0f;
    float m_particleXScale = 1.0f;
    float m_particleYScale = 1.0f;
    float m_sizeRandomness = 0.0f;
    float m_scaleOverTime = 0.0f;
    int32_t m_scaleOverTimeMode = 0;
    int32_t m_scaleAlphaMode = 0;
    float m_rotation = 0.0f;
    float m_rotationRandomness = 0.0f;
    int32_t m_rotationFollowsDirection = 0;
    // Kept with the document only: the shapes always face the camera.
    int32_t m_alignment = 0;
    float m_luminanceRandomness = 0.0f;
    float m_sortKeyValue = 0.0f;
    int32_t m_sortParticles = 1;
    float m_depthBias = 0.0f;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
