#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPUDotMatrixRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Dot Matrix Renderer": the document side of the renderer that draws
// particles as dots snapped to a screen grid, with its dot size and grid,
// sorting, blend and texture animation settings, its shaders and its dot
// texture.
class FwdParticleGPUDotMatrixRenderNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUDotMatrixRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;

    FwdParticleGPUDotMatrixRenderNode();
    ~FwdParticleGPUDotMatrixRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Dot Matrix Renderer"; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_depthSortShader = nullptr;
    FXBase::Resource* m_texture = nullptr;
    // Dots are a few pixels across, not a world unit.
    float m_particleSize = 4.0f;
    float m_particleAlpha = 1.0f;
    float m_visible = 1.0f;
    float m_dotGridSize = 8.0f;
    float m_sortKeyValue = 0.0f;
    float m_depthBias = 0.0f;
    int32_t m_useTextureAnimation = 0;
    float m_textureAnimationRate = 25.0f;
    int32_t m_framesX = 1;
    int32_t m_framesY = 1;
    int32_t m_randomiseStartFrame = 0;
    int32_t m_sortParticles = 1;
    int32_t m_blendMode = 0;
};

} // namespace Halvenmark::FwdFX
