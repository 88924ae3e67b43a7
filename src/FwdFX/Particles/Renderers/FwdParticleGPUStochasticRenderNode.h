#pragma once

#include <cstdint>

#include "Fwd/Particles/Renderers/ParticleGPUStochasticRenderNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Stochastic Renderer": the document side of the renderer that keeps a
// dense cloud of its own tiny particles over a sparse grid, with its
// emission, decay and scattering settings, its grid size and its shader.
class FwdParticleGPUStochasticRenderNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUStochasticRenderNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    // A grid side the renderer runs with; stored sides outside are clamped.
    static constexpr int32_t kMinGridSize = 64;
    static constexpr int32_t kMaxGridSize = 256;

    FwdParticleGPUStochasticRenderNode();
    ~FwdParticleGPUStochasticRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Stochastic Renderer"; }

private:
    float m_emissionRate = 100.0f;
    float m_decayRate = 1.0f;
    float m_alpha = 1.0f;
    float m_shadowAlpha = 1.0f;
    float m_falseColourBlend = 0.1f;
    float m_verticalAlphaFalloff = 0.0f;
    float m_volumetricFalloff = 2.0f;
    float m_volumetricBrightness = 1.0f;
    float m_volumetricAlpha = 2.5f;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 128;
    int32_t m_emitFromParticles = 0;
    int32_t m_showMetrics = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
